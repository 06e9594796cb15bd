#include "targets/device_control.h"

#include <algorithm>
#include <optional>
#include <string>

#include "app/app_context.h"
#include "app/diagnostics.h"
#include "app/lower_case.h"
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
std::optional<std::string> play_url(const AppContext& ctx, std::string_view key) {
    if (key == "tts") {
        return "http://" + ctx.local_ip + "/output.wav";
    }
    if (lower_case(key).find("random") != std::string::npos) {
        return random_stream_address(ctx.directory_server);
    }
    return find_stream_url(ctx.radio_stations, key);
}

// The command the device runs, or nothing (after one line saying why) when none can be formed.
std::optional<std::string> remote_command(const AppContext& ctx, std::string_view action,
                                          std::string_view parameter) {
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
        const std::optional<std::string> url = play_url(ctx, parameter);
        if (!url) {
            print_line("No station matches \"" + std::string(parameter) +
                       "\"; nothing sent to the Chumby");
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

void report_unreachable(AppContext& ctx, const std::string& address) {
    const std::string text = "Hmm, I couldn't find your Chumby at " + address +
                             ". If that's the wrong IP address, you should fix it in " +
                             ctx.current_directory +
                             "configuration.ini and restart this program. And make sure the SSH "
                             "server is running in your Chumby...     ";
    if (ctx.alerts) {
        ctx.alerts->show("Whoops...", text);
    } else {
        print_line(text);
    }
    try {
        ctx.processes.open_document(ctx.program_dir / kConfigurationFileName);
    } catch (const ProcessError& error) {
        print_line(std::string("Cannot open configuration.ini: ") + error.what());
    }
}

}  // namespace

void control_chumby(AppContext& ctx, std::string_view action, std::string_view parameter) {
    const std::optional<std::string> command = remote_command(ctx, action, parameter);
    if (!command) {
        return;
    }
    const std::optional<std::filesystem::path> client = find_ssh_client(ctx.program_dir);
    if (!client) {
        print_line("Cannot reach the Chumby: no SSH client (plink) in " + ctx.program_dir.string() +
                   " or on PATH");
        return;
    }
    const std::string address = ctx.config.text("chumby_addy");
    const std::vector<std::string> arguments = ssh_client_arguments(*client, address, *command);
    print_line(format_command_line(arguments));

    ProcessOutput output;
    try {
        output = ctx.processes.run_piped(arguments);
    } catch (const ProcessError& error) {
        print_line(std::string("Cannot run the SSH client: ") + error.what());
        return;
    }
    const std::string error_line = first_line(output.standard_error);
    // One write, so that the answers of overlapping requests stay together.
    print_line("Stdout response = " + first_line(output.standard_output) +
               "\nStderr response = " + error_line + "\n");
    if (says_unreachable(error_line)) {
        report_unreachable(ctx, address);
    }
}
