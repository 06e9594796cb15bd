#include "targets/device_control.h"

#include <algorithm>
#include <optional>
#include <string>

#include "base/diagnostics.h"
#include "base/lower_case.h"
#include "base/program_directory.h"
#include "settings/settings.h"
#include "targets/ssh_client.h"

namespace {

// The text up to the first line feed, without it (and without a carriage return before it).
std::string first_line(const std::string& output) {
    std::string line = output.substr(0, output.find('\n'));
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

// The address btplay is given for a play request, or nothing when the key matches no station.
std::optional<std::string> play_url(const StreamLookup& streams, const std::string& local_ip,
                                    std::string_view key) {
    if (key == "tts") {
        // An IPv6 address needs its brackets in a URL.
        const bool ipv6 = local_ip.find(':') != std::string::npos;
        return "http://" + (ipv6 ? "[" + local_ip + "]" : local_ip) + "/output.wav";
    }
    if (!streams.names_station(key) && is_random_key_for_device(key)) {
        return streams.random_stream_for_remote_player();
    }
    return streams.stream_url(key);
}

// Whether btplay may be given `url`: STOP, or a stream address it can fetch. Anything else (an
// address beginning with "-" would be read as an option) is refused.
bool is_playable_address(std::string_view url) {
    if (url == "STOP") {
        return true;
    }
    const std::string lowered = lower_case(url.substr(0, 8));
    return lowered.starts_with("http://") || lowered.starts_with("https://") ||
           lowered.starts_with("mms://");
}

// The command the device runs, or nothing (after one line saying why) when none can be formed.
std::optional<std::string> remote_command(const StreamLookup& streams, const std::string& local_ip,
                                          std::string_view action, std::string_view parameter) {
    if (action == "volume") {
        // The level becomes part of a shell command: only a plain number may get there.
        if (parameter.empty() || parameter.size() > 3 ||
            !std::all_of(parameter.begin(), parameter.end(),
                         [](unsigned char c) { return std::isdigit(c); })) {
            print_line("Not a volume level: \"" + std::string(parameter) +
                       "\"; nothing sent to the Chumby");
            return std::nullopt;
        }
        return "chumby_set_volume " + std::string(parameter);
    }
    if (action == "play") {
        const std::optional<std::string> url = play_url(streams, local_ip, parameter);
        if (!url) {
            print_line("No station matches \"" + std::string(parameter) +
                       "\"; nothing sent to the Chumby");
            return std::nullopt;
        }
        if (!is_playable_address(*url)) {
            print_line("The stream address of \"" + std::string(parameter) +
                       "\" is not an http, https or mms address; nothing sent to the Chumby");
            return std::nullopt;
        }
        return "btplay " + quote_for_posix_shell(*url);
    }
    print_line("Unknown Chumby action \"" + std::string(action) + "\"; nothing sent");
    return std::nullopt;
}

bool says_unreachable(const std::string& error_line) {
    return error_line.find("FATAL ERROR") != std::string::npos ||
           error_line.find("Unable to open connection") != std::string::npos;
}

void report_unreachable(AlertSink* alerts, ProcessServices& processes,
                        const std::filesystem::path& program_dir, const std::string& address) {
    const std::string text = "Hmm, I couldn't find your Chumby at " + address +
                             ". If that's the wrong IP address, you should fix it in " +
                             with_trailing_separator(program_dir) +
                             "configuration.ini and restart this program. And make sure the SSH "
                             "server is running in your Chumby...     ";
    if (alerts) {
        alerts->show("Whoops...", text);
    } else {
        print_line(text);
    }
    try {
        processes.open_document(program_dir / kConfigurationFileName);
    } catch (const ProcessError& error) {
        print_line(std::string("Cannot open configuration.ini: ") + error.what());
    }
}

}  // namespace

bool is_random_key_for_device(std::string_view key) {
    return lower_case(key).find("random") != std::string::npos;
}

DeviceLink::DeviceLink(std::string address, std::filesystem::path program_dir,
                       ProcessServices& processes, AlertSink* alerts, const StreamLookup& streams,
                       std::string local_ip, DeviceObserver observer)
    : address_(std::move(address)),
      program_dir_(std::move(program_dir)),
      processes_(processes),
      alerts_(alerts),
      streams_(streams),
      local_ip_(std::move(local_ip)),
      observer_(std::move(observer)) {}

void DeviceLink::control_chumby(std::string_view action, std::string_view parameter) {
    const auto tell = [&](DeviceResult result) {
        if (observer_) {
            observer_(action, parameter, result);
        }
    };
    const std::optional<std::string> command =
        remote_command(streams_, local_ip_, action, parameter);
    if (!command) {
        tell(DeviceResult::not_sent);
        return;
    }
    // The address is the client's first argument: one beginning with "-" would be read as an
    // option (some of which run commands on this PC).
    if (address_.empty() || address_.front() == '-') {
        print_line("Not a device address: \"" + address_ + "\"; nothing sent to the Chumby");
        return;
    }
    const std::optional<std::filesystem::path> client = find_ssh_client(program_dir_);
    if (!client) {
        print_line("Cannot reach the Chumby: no SSH client (plink) in " + program_dir_.string() +
                   " or on PATH");
        tell(DeviceResult::not_sent);
        return;
    }
    const std::vector<std::string> arguments = ssh_client_arguments(*client, address_, *command);
    print_line(format_command_line(arguments));

    ProcessOutput output;
    try {
        output = processes_.run_piped(arguments);
    } catch (const ProcessError& error) {
        print_line(std::string("Cannot run the SSH client: ") + error.what());
        tell(DeviceResult::not_sent);
        return;
    }
    const std::string error_line = first_line(output.standard_error);
    // One write, so that the answers of overlapping requests stay together.
    print_line("Stdout response = " + first_line(output.standard_output) +
               "\nStderr response = " + error_line + "\n");
    const bool unreachable = says_unreachable(error_line);
    tell(unreachable ? DeviceResult::unreachable : DeviceResult::answered);
    if (unreachable) {
        report_unreachable(alerts_, processes_, program_dir_, address_);
    }
}
