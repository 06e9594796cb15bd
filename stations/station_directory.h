#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "stations/directory_download.h"
#include "stations/station_record.h"
#include "xmlmodel/extraction_result.h"
#include "xmlmodel/model.h"
#include "xmlmodel/xml_reader.h"

// The directory could not be fetched, or its extraction gave no list of stations. The message
// says why, e.g. "HTTP Error 404: Not Found".
class StationDirectoryError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Downloads the directory document from `address` with download_document's bounds (a body of
// kMaxDirectoryBytes, 30 s in all; see stations/directory_download.h) and extracts it against
// the model file `model_file`; the address names the document in extraction messages. Throws
// StationDirectoryError (what download_document throws, as its text, or a result that is no
// station list), XmlReadError (the model file cannot be read, either document is not
// well-formed), DataError or ModelError (whose what() is the quoted message). Every what() is
// the error's text as shown to the user.
std::vector<StationRecord> download_station_directory(const std::string& address,
                                                      const std::filesystem::path& model_file);

// The stations of an extraction result: the entry "children" of a map, a list whose items are
// maps from field name to text. Throws StationDirectoryError when the result has another shape
// (a model file that does not describe the directory).
std::vector<StationRecord> stations_from_result(quillmap::ExtractionResult result);

// Extracts `document` against `model` and returns its stations as stations_from_result would,
// turning each station into its record as soon as it is read: the stations are never held as
// both extraction results and records. Throws what Model::load_text and stations_from_result
// throw; a document that does not meet the model gives its extraction error first.
std::vector<StationRecord> extract_stations(quillmap::Model& model, std::string_view document,
                                            std::string source);

// The same for a document that `read` hands to the reader (see Model::load_with), e.g. written
// into the reader's own buffer as it downloads.
std::vector<StationRecord> extract_stations_with(
    quillmap::Model& model, std::string source,
    const std::function<void(quillmap::XmlReader& reader)>& read);

// Start-up's directory step: writes "Updating the XML from <address>...", downloads the
// directory of `directory_server` against xml-model.xml in `program_dir`, writes "Done updating
// XML" and returns the stations. On any failure it writes "Error downloading XML file... <error>"
// and throws StationDirectoryError whose what() is the text of the "Whoops..." box to show.
std::vector<StationRecord> update_stations_list(const std::string& directory_server,
                                                const std::filesystem::path& program_dir);
// The same, with its lines written through `say` instead of print_line.
std::vector<StationRecord> update_stations_list(
    const std::string& directory_server, const std::filesystem::path& program_dir,
    const std::function<void(const std::string& line)>& say);
