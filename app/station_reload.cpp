/*
 * Re-reads the stations after stations.xml has changed. download_changed_stations extracts what
 * the file holds, then downloads the served directory every 100 ms until the two match or the wait
 * runs out. install_stations then swaps the result into the stream index and the chooser lists.
 */
#include "app/station_reload.h"

#include <fstream>
#include <sstream>
#include <thread>

#include "base/diagnostics.h"
#include "stations/station_directory.h"
#include "xmlmodel/model.h"

namespace {

// The stations the file holds, as the service would serve them; nothing when it cannot be
// read as a directory (the service then keeps serving its last good version).
std::optional<std::vector<StationRecord>> stations_in_file(const std::filesystem::path& file,
                                                           const std::filesystem::path& model) {
    // Any exception from loading the model or extracting the stations becomes nullopt.
    try {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        quillmap::Model checker(model);
        return extract_stations(checker, text.str(), file.string());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

std::vector<StationRecord> download_changed_stations(const DirectoryServer& directory_server,
                                                     const std::filesystem::path& program_dir,
                                                     std::chrono::milliseconds wait) {
    const std::filesystem::path model = program_dir / "xml-model.xml";
    const std::string address = directory_address(directory_server.text);
    const std::optional<std::vector<StationRecord>> expected =
        stations_in_file(program_dir / "stations.xml", model);
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        std::vector<StationRecord> served = download_station_directory(address, model);
        // Without a readable expected list, the first download is taken at once. Exceptions from a
        // download leave the loop and reach the caller.
        if (!expected || served == *expected) {
            print_line("Updated the stations from " + address + ": " +
                       std::to_string(served.size()) + " stations");
            return served;
        }
        // The deadline is checked only after a mismatch, so at least one download happens even
        // with a zero wait. A 5000 ms wait gives about 50 tries plus the download time.
        if (std::chrono::steady_clock::now() >= deadline) {
            print_line("The directory service at " + address +
                       " does not serve the changed stations.xml; showing the stations it serves");
            return served;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

void install_stations(AppContext& ctx, std::vector<StationRecord> stations) {
    // The lists are built before the stations are moved into streams; the other order would build
    // them from a moved-from vector.
    StationLists lists = build_station_lists(stations);
    ctx.streams.replace_stations(std::move(stations));
    ctx.station_lists = std::move(lists);
}
