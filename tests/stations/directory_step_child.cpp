// Start-up's directory step in a process of its own, as in the program, whose process it ends
// when the download fails:  directory_step_child DIRECTORY_SERVER PROGRAM_DIR
// Writes the step's lines, each message as a "[box] TITLE | TEXT" line, and on success
// "[returned] N" with the number of stations.
#include <string>

#include "base/alert.h"
#include "base/diagnostics.h"
#include "stations/station_directory.h"

namespace {

// Prints each message as one line, so that the test sees it in order with the other lines.
class PrintingAlertSink : public AlertSink {
  public:
    void show(const std::string& title, const std::string& text) override {
        print_line("[box] " + title + " | " + text);
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        return 2;
    }
    PrintingAlertSink alerts;
    try {
        const auto stations = update_stations_list(argv[1], argv[2]);
        print_line("[returned] " + std::to_string(stations.size()));
    } catch (const StationDirectoryError& error) {
        // As start-up does with a failed directory step.
        end_program_with_alert(&alerts, "Whoops...", error.what());
    }
    return 0;
}
