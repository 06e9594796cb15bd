// Start-up's directory step in a process of its own, as in the program, whose process it ends
// when the download fails:  directory_step_child DIRECTORY_SERVER PROGRAM_DIR
// Writes the step's lines, each message as a "[box] TITLE | TEXT" line, and on success
// "[returned] N" with the number of stations.
#include <string>

#include "app/alert.h"
#include "app/app_context.h"
#include "app/diagnostics.h"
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
    AppContext ctx;
    ctx.directory_server = argv[1];
    ctx.program_dir = argv[2];
    ctx.alerts = &alerts;
    const auto stations = update_stations_list(ctx);
    print_line("[returned] " + std::to_string(stations.size()));
    return 0;
}
