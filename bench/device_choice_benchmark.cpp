// Station choice to the command running on the device, through the control actions and the
// device link as the program wires them, beside a bare client run of the same command in the
// same run. The device is the test device (a real sshd on loopback) and the client the real
// plink. Run by hand (docs/performance.md):
//     build-bench/bench/device_choice_benchmark [choices]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/process.h"
#include "control/chooser_list.h"
#include "control/control_actions.h"
#include "settings/settings.h"
#include "stations/stream_lookup.h"
#include "targets/device_control.h"
#include "targets/ssh_client.h"
#include "tests/support/private_network.h"
#include "tests/support/temporary_directory.h"
#include "tests/support/test_device.h"

namespace {

using Clock = std::chrono::system_clock;

// Milliseconds since the epoch, as the device's `date +%s%N` gives them in nanoseconds.
double now_ms() {
    return std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count();
}

// The arrival times the device has written so far, in milliseconds.
std::vector<double> arrivals(const std::filesystem::path& file) {
    std::vector<double> times;
    std::ifstream in(file);
    for (long long nanoseconds = 0; in >> nanoseconds;) {
        times.push_back(static_cast<double>(nanoseconds) / 1e6);
    }
    return times;
}

// Waits until the device has written `count` arrivals; returns the last.
double arrival(const std::filesystem::path& file, std::size_t count) {
    for (;;) {
        const std::vector<double> times = arrivals(file);
        if (times.size() >= count) {
            return times[count - 1];
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    const int choices = argc > 1 ? std::stoi(argv[1]) : 10;
    // Its plink connections must not meet those of a test run or another checkout.
    if (const std::string problem = enter_private_network(); !problem.empty()) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        return 1;
    }
    TestDevice device;
    device.use_in_this_process();
    const std::filesystem::path stamps = device.directory() / "arrivals";
    device.set_reaction("btplay", "date +%s%N >> '" + stamps.string() + "'");

    TemporaryDirectory program_dir;
    Settings config;
    set_default_settings(config);
    config.set("mode", "Chumby");
    ProcessServices processes;
    const std::vector<StationRecord> records = {
        {{"station_name", "KZSU"}, {"genre", "college"}, {"stream_url", "http://kzsu.example/"}}};
    const StreamLookup streams(records, *parse_directory_server("http://192.0.2.1:8731"));
    DeviceLink link(device.address(), program_dir.path(), processes, nullptr, streams,
                    "192.0.2.10");
    ControlActions actions(
        config,
        ControlTargets{.chumby = {.play =
                                      [&](const StationChoice& choice, const OutcomeReport& report,
                                          const StillWanted& still_wanted) {
                                          link.play(choice, report, still_wanted);
                                      },
                                  .set_volume = {}},
                       .winamp = {},
                       .speak = {},
                       .close = {}});
    const StationChoice kzsu = *build_station_lists(records).college_stations.choice(2);
    const std::vector<std::string> bare = ssh_client_arguments(
        *find_ssh_client(program_dir.path()), device.address(), "btplay 'http://kzsu.example/'");

    std::size_t arrived = 0;
    std::vector<double> choice_ms, bare_ms;
    double first_choice = 0;
    // The link's lines go to standard output; the figures to standard error.
    for (int i = 0; i <= choices; ++i) {
        double start = now_ms();
        actions.on_station(kzsu);
        const double took = arrival(stamps, ++arrived) - start;
        if (i == 0) {
            first_choice = took;
        } else {
            choice_ms.push_back(took);
        }
        // Between choices, as a user's come. After the first, the link's upstream comes up and
        // is used once it has had twice that choice's time for its handshake.
        std::this_thread::sleep_for(
            std::chrono::milliseconds(i == 0 ? static_cast<int>(3 * took) + 600 : 500));
        if (i > 0) {
            start = now_ms();
            processes.run_piped(bare);
            bare_ms.push_back(arrival(stamps, ++arrived) - start);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }
    const double choice_median = median(choice_ms), bare_median = median(bare_ms);
    std::fprintf(stderr,
                 "first choice %.0f ms; median of the next %d choices %.0f ms (%.0f to %.0f); "
                 "bare plink run median %.0f ms (%.0f to %.0f); ratio %.2f\n",
                 first_choice, choices, choice_median,
                 *std::min_element(choice_ms.begin(), choice_ms.end()),
                 *std::max_element(choice_ms.begin(), choice_ms.end()), bare_median,
                 *std::min_element(bare_ms.begin(), bare_ms.end()),
                 *std::max_element(bare_ms.begin(), bare_ms.end()), choice_median / bare_median);
}
