#pragma once

// The commands that edit and check the directory file: import, add, remove and check. Each
// writes what it did to `out`, its errors to `err`, and returns the program's exit status.
// A command that fails leaves the directory file as it was; one that changes it replaces it in
// one step, so that a running service reads either the old or the whole new file.

#include <cstddef>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "directory/directory_files.h"
#include "playlists/playlist_import.h"

// Follows an import while it runs, for a window that shows its progress and can stop it.
class ImportProgress {
  public:
    // After each entry read from input number `input` (from 0), `entries` of them read so far.
    // Returning false stops the import: nothing is written.
    virtual bool carry_on(std::size_t input, std::size_t entries) = 0;
    // Input number `input` has been read: it held `entries` entries, `added` of them new.
    virtual void input_read(std::size_t input, std::size_t entries, std::size_t added) = 0;

  protected:
    ~ImportProgress() = default;
};

// Adds the stations of the playlists and exports `inputs` ("-" for standard input) to the
// directory file (created when there is none), each with `defaults`. Stations whose stream
// address is already in the directory or earlier in the inputs are skipped; entries without an
// http or https address are refused, each reported with its line. Returns 0 when every input
// was read (even when nothing was new), 1 when an input could not be read or is not
// well-formed, the directory file is not a valid directory, the new file cannot be written or
// `progress` stopped it: then nothing is written.
int import_stations(const DirectoryFiles& files, const std::vector<std::string>& inputs,
                    const StationDefaults& defaults, std::ostream& out, std::ostream& err,
                    ImportProgress* progress = nullptr);

// Adds one station. Returns 0 when it was added, 1 when the address is refused or already in
// the directory, or the file cannot be read or written.
int add_station(const DirectoryFiles& files, std::string_view name, std::string_view url,
                const StationDefaults& defaults, std::ostream& out, std::ostream& err);

// Removes every station whose name (without white space at its ends) is `name`. Returns 0 when
// one or more were removed, 1 when none is named so, when they are all the directory holds (the
// program refuses a directory without stations), or the file cannot be read or written.
int remove_station(const DirectoryFiles& files, std::string_view name, std::ostream& out,
                   std::ostream& err);

// Changes the first station named `name` (without white space at its ends) whose stream
// address is `url` in its place in the file: its name, address, genre and frequency become
// `new_name`, `new_url` and `kind`'s. Returns 0 when it was changed, 1 when there is no such
// station, the new address is refused or another station has it, the new name's key is another
// station's, the model refuses the station, or the file cannot be read or written.
int change_station(const DirectoryFiles& files, std::string_view name, std::string_view url,
                   std::string_view new_name, std::string_view new_url, const StationDefaults& kind,
                   std::ostream& out, std::ostream& err);

// Checks the directory file against the model as the service does and writes the result to
// `out`: the number of stations, or the first problem with its line. Returns 0 when the file
// is a valid directory, 1 otherwise.
int check_directory(const DirectoryFiles& files, std::ostream& out);
