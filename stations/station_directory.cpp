#include "stations/station_directory.h"

#include <httplib.h>

#include <cstdio>
#include <cstdlib>

#include "app/app_context.h"
#include "app/diagnostics.h"
#include "xmlmodel/model.h"

using quillmap::ExtractionResult;
using quillmap::Model;

namespace {

constexpr time_t kTimeoutSeconds = 5;

struct SplitAddress {
    std::string scheme_host_port;
    std::string path;
};

SplitAddress split_address(const std::string& address) {
    const auto scheme_end = address.find("://");
    if (scheme_end == std::string::npos) {
        throw StationDirectoryError("Not an HTTP address: " + address);
    }
    const auto path_start = address.find('/', scheme_end + 3);
    if (path_start == std::string::npos) {
        return {address, "/"};
    }
    return {address.substr(0, path_start), address.substr(path_start)};
}

std::string failure_text(httplib::Error error, const std::string& host) {
    switch (error) {
        case httplib::Error::Connection:
            return "Cannot connect to " + host;
        case httplib::Error::ConnectionTimeout:
            return "No connection to " + host + " within 5 seconds";
        case httplib::Error::Read:
            return "No complete answer from " + host +
                   " (nothing arrived for 5 seconds, or the connection was closed)";
        case httplib::Error::Write:
            return "Cannot send the request to " + host;
        case httplib::Error::Canceled:
            return "The directory from " + host + " is larger than " +
                   std::to_string(kMaxDirectoryBytes >> 20) + " MiB";
        case httplib::Error::ExceedRedirectCount:
            return "Too many redirections from " + host;
        default:
            return "Download from " + host + " failed (" + httplib::to_string(error) + ")";
    }
}

std::string fetch(const std::string& address) {
    const SplitAddress split = split_address(address);
    httplib::Client client(split.scheme_host_port);
    if (!client.is_valid()) {
        throw StationDirectoryError("Not a usable HTTP address: " + address);
    }
    client.set_connection_timeout(kTimeoutSeconds, 0);
    client.set_read_timeout(kTimeoutSeconds, 0);
    client.set_write_timeout(kTimeoutSeconds, 0);
    client.set_follow_location(true);

    std::string body;
    auto result = client.Get(split.path, [&](const char* data, std::size_t length) {
        // Returning false cancels the transfer; the error then reads "larger than".
        if (length > kMaxDirectoryBytes - body.size()) {
            return false;
        }
        body.append(data, length);
        return true;
    });
    if (!result) {
        throw StationDirectoryError(failure_text(result.error(), split.scheme_host_port));
    }
    if (result->status != 200) {
        throw StationDirectoryError("HTTP Error " + std::to_string(result->status) + ": " +
                                    result->reason);
    }
    return body;
}

}  // namespace

std::vector<StationRecord> stations_from_result(ExtractionResult result) {
    const auto not_stations = [] {
        return StationDirectoryError("The model file does not describe a list of stations");
    };
    if (!result.holds<ExtractionResult::Map>()) {
        throw not_stations();
    }
    auto& top = result.as<ExtractionResult::Map>();
    const auto children = top.find("children");
    if (children == top.end() || !children->second.holds<ExtractionResult::List>()) {
        throw not_stations();
    }
    std::vector<StationRecord> stations;
    for (ExtractionResult& item : children->second.as<ExtractionResult::List>()) {
        if (!item.holds<ExtractionResult::Map>()) {
            throw not_stations();
        }
        StationRecord record;
        for (auto& [field, value] : item.as<ExtractionResult::Map>()) {
            if (!value.holds<std::string>()) {
                throw not_stations();
            }
            record.emplace(field, std::move(value.as<std::string>()));
        }
        stations.push_back(std::move(record));
    }
    return stations;
}

std::vector<StationRecord> download_station_directory(const std::string& address,
                                                      const std::filesystem::path& model_file) {
    const std::string body = fetch(address);
    Model model(model_file);
    return stations_from_result(model.load_text(body, address));
}

std::vector<StationRecord> update_stations_list(AppContext& ctx) {
    const std::string address = directory_address(ctx.directory_server);
    print_line("Updating the XML from " + address + "...");
    std::string error_text;
    try {
        auto stations = download_station_directory(address, ctx.program_dir / "xml-model.xml");
        print_line("Done updating XML");
        return stations;
    } catch (const std::exception& error) {
        error_text = error.what();
    }
    print_line("Error downloading XML file... " + error_text);
    if (ctx.alerts) {
        ctx.alerts->show("Whoops...", "Error downloading stations from " + address +
                                          ".... Maybe no internet connection? Here's some data "
                                          "that might help:\n\n     " +
                                          error_text + "    ");
    }
    std::fflush(stdout);
    std::_Exit(1);
}
