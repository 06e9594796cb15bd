#include "stations/station_directory.h"

#include <cstring>
#include <optional>
#include <span>
#include <string_view>

#include "base/diagnostics.h"
#include "net/http_client.h"
#include "net/web_address.h"
#include "stations/directory_download.h"
#include "stations/stream_lookup.h"
#include "xmlmodel/model.h"
#include "xmlmodel/xml_reader.h"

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

namespace {

// Takes the directory's body into the reader's own buffer when the server announces its length,
// so that expat reads it whole, without a copy or the line counting of a piecewise feed; into a
// text read in pieces otherwise.
class BodyForReader : public HttpReceiver {
  public:
    explicit BodyForReader(quillmap::XmlReader& reader) : reader_(reader) {}

    bool on_head(const HttpHead& head) override {
        if (head.content_length && *head.content_length > 0 &&
            *head.content_length <= kMaxDirectoryBytes) {
            room_ = reader_.buffer(*head.content_length);
            room_size_ = *head.content_length;
        }
        return true;
    }
    bool on_body(std::string_view piece) override {
        if (room_ && piece.size() <= room_size_ - used_) {
            std::memcpy(room_ + used_, piece.data(), piece.size());
            used_ += piece.size();
            return true;
        }
        // No length, or more than announced: the client's own bound still holds it. Room for
        // the whole bound at once: untouched room costs no memory, and growing by doubling would
        // hold the body twice while it is copied, and leave the smaller copies behind.
        if (held_.capacity() < kMaxDirectoryBytes) {
            held_.reserve(kMaxDirectoryBytes);
        }
        if (room_) {
            held_.assign(room_, used_);
            room_ = nullptr;
        }
        held_.append(piece);
        return true;
    }
    void read() {
        if (room_) {
            reader_.read_buffer(used_);
        } else {
            reader_.read_text(held_);
        }
    }

  private:
    quillmap::XmlReader& reader_;
    char* room_ = nullptr;
    std::size_t room_size_ = 0;
    std::size_t used_ = 0;
    std::string held_;
};

}  // namespace

std::vector<StationRecord> extract_stations_with(
    Model& model, std::string source, const std::function<void(quillmap::XmlReader&)>& read) {
    std::vector<StationRecord> stations;
    std::vector<StationRecord::Field> fields;
    bool is_station_list = true;
    // A station comes as its fields, straight into its record; any other item only where a model
    // shapes its stations otherwise (from attributes), or it is no station at all.
    ExtractionResult rest = model.load_with(
        std::move(source),
        [&](ExtractionResult item) {
            if (!is_station_list) {
                return;
            }
            if (std::optional<StationRecord> record = record_from_item(item, fields)) {
                stations.push_back(std::move(*record));
            } else {
                is_station_list = false;
                stations = {};
            }
        },
        [&](std::span<const StationRecord::Field> station) {
            if (is_station_list) {
                stations.emplace_back(station);
            }
        },
        read);
    // Only a document that meets the model gets as far as the shape of its result.
    if (!is_station_list) {
        throw not_a_station_list();
    }
    // A root that is a list has handed its stations over; any other leaves them in the result.
    std::vector<StationRecord> in_result = stations_from_result(std::move(rest));
    return std::move(stations.empty() ? in_result : stations);
}

std::vector<StationRecord> extract_stations(Model& model, std::string_view document,
                                            std::string source) {
    return extract_stations_with(model, std::move(source), [document](quillmap::XmlReader& reader) {
        reader.read_text(document);
    });
}

std::vector<StationRecord> download_station_directory(const std::string& address,
                                                      const std::filesystem::path& model_file) {
    std::optional<Model> model;
    try {
        model.emplace(model_file);
    } catch (const quillmap::XmlReadError&) {
        // A failed download is reported before a broken model file, as when the model came
        // second.
        try {
            download_document(address);
        } catch (const DownloadError& error) {
            throw StationDirectoryError(error.what());
        }
        throw;
    }
    return extract_stations_with(*model, address_for_output(address),
                                 [&address](quillmap::XmlReader& reader) {
                                     BodyForReader body(reader);
                                     try {
                                         download_document_to(address, body);
                                     } catch (const DownloadError& error) {
                                         throw StationDirectoryError(error.what());
                                     }
                                     body.read();
                                 });
}

std::vector<StationRecord> update_stations_list(const std::string& directory_server,
                                                const std::filesystem::path& program_dir) {
    return update_stations_list(directory_server, program_dir,
                                [](const std::string& line) { print_line(line); });
}

std::vector<StationRecord> update_stations_list(
    const std::string& directory_server, const std::filesystem::path& program_dir,
    const std::function<void(const std::string& line)>& say) {
    const std::string address = directory_address(directory_server);
    const std::string shown_address = address_for_output(address);
    say("Updating the XML from " + shown_address + "...");
    std::string error_text;
    try {
        auto stations = download_station_directory(address, program_dir / "xml-model.xml");
        say("Done updating XML");
        return stations;
    } catch (const std::exception& error) {
        error_text = error.what();
    }
    say("Error downloading XML file... " + error_text);
    throw StationDirectoryError("Error downloading stations from " + shown_address +
                                ".... Maybe no internet connection? Here's some data that might "
                                "help:\n\n     " +
                                error_text + "    ");
}
