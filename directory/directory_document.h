#pragma once

// The directory file as text to edit: its stations with where they stand, so that stations can
// be added and removed while everything else in the file (comments, layout, other fields) stays
// as it was written.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "playlists/playlist_import.h"

namespace quillmap {
class ElementChecker;
class Model;
}  // namespace quillmap

// What is wrong with a directory file. what() is the reason; position() is the place in the
// file it concerns, at line 0 when it concerns no place (e.g. the model file cannot be read).
class DirectoryProblem : public std::runtime_error {
  public:
    DirectoryProblem(TextPosition position, const std::string& reason)
        : std::runtime_error(reason), position_(position) {}
    TextPosition position() const { return position_; }

  private:
    TextPosition position_;
};

// One station element of the file: its fields' texts as they stand (entities decoded), and the
// bytes [begin, end) of the element.
struct DirectoryStation {
    std::string name;
    std::string stream_url;
    std::size_t line = 0;
    std::size_t begin = 0;
    std::size_t end = 0;
};

struct DirectoryDocument {
    std::string text;
    std::vector<DirectoryStation> stations;
    // The byte offset of the root element's end tag, where new stations go.
    std::size_t root_end = 0;
    // The encoding named in the XML declaration; empty when it names none.
    std::string encoding;
};

// Checks directory text `text` against the model file `model_file` as the service does, and
// finds its stations. `source` names the text in the model's messages. Throws DirectoryProblem
// at the first problem: not well-formed XML (the line and column the XML reader gives), a
// station that does not meet the model (the station's line, with the model's message), a root
// without stations (the root's line), or a model file that cannot be read or used (line 0).
DirectoryDocument parse_directory(std::string text, const std::filesystem::path& model_file,
                                  const std::string& source);

// The check of parse_directory() alone, for text that need not be edited further.
void validate_directory(const std::string& text, const std::filesystem::path& model_file,
                        const std::string& source);

// Checks stations before they go into the file against the model's station template (the
// first child of its root), as the service checks each station of the file; cheaper than
// checking the whole new file.
class StationChecker {
  public:
    // Throws DirectoryProblem (at line 0) when the model file cannot be read or has no template.
    explicit StationChecker(const std::filesystem::path& model_file);
    ~StationChecker();
    // Why the model refuses `station`, in its words; empty when it takes it.
    std::string refusal(const StationEntry& station);

  private:
    std::unique_ptr<quillmap::Model> model_;
    // Built once: an import checks every new station.
    std::unique_ptr<quillmap::ElementChecker> check_;
};

// A directory without stations, to add the first ones to. Not valid as it stands: the model
// asks for at least one station.
DirectoryDocument empty_directory();

// Appends `text` to `xml` with the XML markup characters &, < and > (and quotes) replaced by
// references.
void append_escaped(std::string& xml, std::string_view text);

// Appends the XML text of one station element to `xml`: its texts escaped, indented like the
// sample directory, with a line feed at its end.
void append_station_element(std::string& xml, const StationEntry& station);

// How many bytes append_station_element() appends for `station`.
std::size_t station_element_size(const StationEntry& station);

// The document's text with `elements` (see append_station_element) before the root's end tag.
std::string with_elements_added(const DirectoryDocument& document, std::string_view elements);

// The document's text without the stations at `indices` (positions in document.stations, in
// increasing order); a station's line goes with it when nothing else is on it.
std::string without_stations(const DirectoryDocument& document,
                             const std::vector<std::size_t>& indices);

// The form of a stream address under which two addresses count as the same station: without
// white space at its ends, scheme and host in lower case, an empty path as "/" (as the address
// parser reads it). Text that is not an address stays as it is, trimmed.
std::string address_key(std::string_view address);
// The same into `key`, whose storage is reused.
void assign_address_key(std::string& key, std::string_view address);
