#include "stations/station_directory.h"

#include <optional>
#include <string_view>

#include "base/diagnostics.h"
#include "net/web_address.h"
#include "stations/directory_download.h"
#include "stations/stream_lookup.h"
#include "xmlmodel/model.h"

using quillmap::ExtractionResult;
using quillmap::Model;

namespace {

StationDirectoryError not_a_station_list() {
    return StationDirectoryError("The model file does not describe a list of stations");
}

// The record of one item of the directory's list, a map from field name to text; nothing for
// any other item. `fields` is scratch space, kept between calls.
std::optional<StationRecord> record_from_item(const ExtractionResult& item,
                                              std::vector<StationRecord::Field>& fields) {
    if (!item.holds<ExtractionResult::Map>()) {
        return std::nullopt;
    }
    fields.clear();
    for (const auto& [field, value] : item.as<ExtractionResult::Map>()) {
        if (!value.holds<std::string>()) {
            return std::nullopt;
        }
        fields.emplace_back(field, value.as<std::string>());
    }
    return StationRecord(fields);
}

}  // namespace

std::vector<StationRecord> stations_from_result(ExtractionResult result) {
    if (!result.holds<ExtractionResult::Map>()) {
        throw not_a_station_list();
    }
    auto& top = result.as<ExtractionResult::Map>();
    const auto children = top.find("children");
    if (children == top.end() || !children->second.holds<ExtractionResult::List>()) {
        throw not_a_station_list();
    }
    std::vector<StationRecord> stations;
    std::vector<StationRecord::Field> fields;
    for (const ExtractionResult& item : children->second.as<ExtractionResult::List>()) {
        std::optional<StationRecord> record = record_from_item(item, fields);
        if (!record) {
            throw not_a_station_list();
        }
        stations.push_back(std::move(*record));
    }
    return stations;
}

std::vector<StationRecord> extract_stations(Model& model, std::string_view document,
                                            std::string source) {
    std::vector<StationRecord> stations;
    std::vector<StationRecord::Field> fields;
    bool is_station_list = true;
    ExtractionResult rest =
        model.load_text(document, std::move(source), [&](ExtractionResult item) {
            if (!is_station_list) {
                return;
            }
            if (std::optional<StationRecord> record = record_from_item(item, fields)) {
                stations.push_back(std::move(*record));
            } else {
                is_station_list = false;
                stations = {};
            }
        });
    // Only a document that meets the model gets as far as the shape of its result.
    if (!is_station_list) {
        throw not_a_station_list();
    }
    // A root that is a list has handed its stations over; any other leaves them in the result.
    std::vector<StationRecord> in_result = stations_from_result(std::move(rest));
    return std::move(stations.empty() ? in_result : stations);
}

std::vector<StationRecord> download_station_directory(const std::string& address,
                                                      const std::filesystem::path& model_file) {
    std::string body;
    try {
        body = download_document(address);
    } catch (const DownloadError& error) {
        throw StationDirectoryError(error.what());
    }
    Model model(model_file);
    return extract_stations(model, body, address_for_output(address));
}

std::vector<StationRecord> update_stations_list(const std::string& directory_server,
                                                const std::filesystem::path& program_dir) {
    const std::string address = directory_address(directory_server);
    const std::string shown_address = address_for_output(address);
    print_line("Updating the XML from " + shown_address + "...");
    std::string error_text;
    try {
        auto stations = download_station_directory(address, program_dir / "xml-model.xml");
        print_line("Done updating XML");
        return stations;
    } catch (const std::exception& error) {
        error_text = error.what();
    }
    print_line("Error downloading XML file... " + error_text);
    throw StationDirectoryError("Error downloading stations from " + shown_address +
                                ".... Maybe no internet connection? Here's some data that might "
                                "help:\n\n     " +
                                error_text + "    ");
}
