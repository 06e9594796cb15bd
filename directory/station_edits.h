#pragma once

// What the window's station dialogs do to the directory file. Each edit runs the directory
// commands (the edit lock, the checks, the atomic replacement, unique keys); the dialogs also
// need to know which of their fields a refusal concerns, so the file is looked at first to tie
// a refusal to its field, and the command under the lock decides.

#include <cstddef>
#include <string>
#include <vector>

#include "directory/directory_commands.h"
#include "directory/directory_files.h"

// A station as a dialog holds it. An empty frequency stands for none ("-" in the file).
struct StationForm {
    std::string name = {};
    std::string address = {};
    // "college", "community" or "internet".
    std::string genre = "internet";
    std::string frequency = {};
};

// The field of a dialog that an outcome concerns.
enum class FormField { none, name, address };

struct EditOutcome {
    bool done = false;
    // Where to say `message` when the edit was refused.
    FormField field = FormField::none;
    // What the command said: its line when done, else why not.
    std::string message;
};

// Whether a form may be offered for adding: a name that is not blank and an http:// or https://
// address (scheme in any letter case).
bool form_is_complete(const StationForm& form);

// Adds the form's station. Refused (nothing written): an address that is not usable or that a
// station of the directory already has (FormField::address), a name whose key another station
// has (FormField::name), or what the add command refuses.
EditOutcome add_station_from_form(const DirectoryFiles& files, const StationForm& form);

// Changes the station `before` (its name and address as the directory lists them) into `after`,
// in its place. Refused as add_station_from_form is, not counting the station itself.
EditOutcome change_station_from_form(const DirectoryFiles& files, const StationForm& before,
                                     const StationForm& after);

// Removes the stations named `station.name`, as the remove command does.
EditOutcome remove_station_from_form(const DirectoryFiles& files, const StationForm& station);

struct ImportSummary {
    // Whether stations.xml was replaced.
    bool written = false;
    bool stopped = false;
    // One line: "Added 44 of 44 stations from pyradio.csv", or why nothing was imported.
    std::string headline;
    // What the import command wrote: each input's format line, its refusals and renames, the
    // summary or the error.
    std::string details;
};

// Imports the playlists and station exports at `paths` (UTF-8) with the import command's
// defaults. `progress` (may be null) follows it and can stop it.
ImportSummary import_station_files(const DirectoryFiles& files,
                                   const std::vector<std::string>& paths, ImportProgress* progress);
