#include "targets/device_control.h"

#include <algorithm>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "base/diagnostics.h"
#include "base/program_directory.h"
#include "base/text.h"
#include "net/web_address.h"
#include "settings/settings.h"
#include "targets/ssh_client.h"
#include "targets/ssh_failure.h"

namespace {

// The text up to the first line feed, without it (and without a carriage return before it).
std::string first_line(const std::string& output) {
    std::string line = output.substr(0, output.find('\n'));
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

// The address btplay is given for a play request, or nothing when it names no station.
std::optional<std::string> play_url(const StreamLookup& streams, const std::string& local_ip,
                                    int speech_port, const StationChoice& choice) {
    switch (choice.kind) {
        case StationChoice::Kind::spoken_text: {
            // An IPv6 address needs its brackets in a URL; port 80 stays out of it.
            const bool ipv6 = local_ip.find(':') != std::string::npos;
            return "http://" + (ipv6 ? "[" + local_ip + "]" : local_ip) +
                   (speech_port == 80 ? "" : ":" + std::to_string(speech_port)) + "/output.wav";
        }
        case StationChoice::Kind::stop:
            return "STOP";
        case StationChoice::Kind::random:
            return streams.random_stream_for_remote_player();
        case StationChoice::Kind::station:
            break;
    }
    return streams.stream_url(choice);
}

// Whether btplay may be given `url`: STOP, or a stream address it can fetch. Anything else (an
// address beginning with "-" would be read as an option) is refused.
bool is_playable_address(std::string_view url) {
    return url == "STOP" || is_stream_address(url);
}

// The level of a volume request's text parameter: a plain number of up to three digits, since it
// becomes part of a shell command; nothing (after one line) for anything else.
std::optional<int> volume_level(std::string_view parameter) {
    if (parameter.empty() || parameter.size() > 3 ||
        !std::all_of(parameter.begin(), parameter.end(),
                     [](unsigned char c) { return std::isdigit(c); })) {
        print_line("Not a volume level: \"" + std::string(parameter) +
                   "\"; nothing sent to the Chumby");
        return std::nullopt;
    }
    return std::stoi(std::string(parameter));
}

void show_or_print(AlertSink* alerts, const std::string& text) {
    if (alerts) {
        alerts->show("Whoops...", text);
    } else {
        print_line(text);
    }
}

// Each key on a line of its own, which the dialog never wraps: a fingerprint is compared
// character by character.
std::string key_lines(const HostKeyQuestion& question) {
    std::string lines;
    if (!question.stored_key.empty()) {
        lines += "Stored key:\n    " + unbroken_key_line(question.stored_key) + "\n";
    }
    return lines + (question.stored_key.empty() ? "Key:\n    " : "New key:\n    ") +
           unbroken_key_line(question.offered_key) + "\n";
}

std::string question_key(const std::string& address, const HostKeyQuestion& question) {
    return address + '\n' + (question.kind == HostKeyQuestion::Kind::changed ? "changed" : "new") +
           '\n' + question.offered_key;
}

}  // namespace

DeviceLink::DeviceLink(std::string address, std::filesystem::path program_dir,
                       ProcessServices& processes, AlertSink* alerts, const StreamLookup& streams,
                       std::string local_ip, int speech_port)
    : address_(std::move(address)),
      program_dir_(std::move(program_dir)),
      processes_(processes),
      alerts_(alerts),
      streams_(streams),
      local_ip_(std::move(local_ip)),
      speech_port_(speech_port) {}

DeviceLink::~DeviceLink() {
    {
        std::lock_guard lock(upstream_mutex_);
        closing_ = true;
    }
    waiting_wake_.notify_all();
    if (waiting_starter_.joinable()) {
        waiting_starter_.join();
    }
    end_upstream();
}

void DeviceLink::set_aside() {
    std::lock_guard lock(upstream_mutex_);
    waiting_wanted_ = false;
    waiting_due_.reset();
    waiting_.reset();
}

bool DeviceLink::client_waiting() {
    std::lock_guard lock(upstream_mutex_);
    return waiting_ && waiting_->ready();
}

void DeviceLink::control_chumby(std::string_view action, std::string_view parameter) {
    if (action == "volume") {
        if (const std::optional<int> level = volume_level(parameter)) {
            set_volume(*level);
        }
    } else if (action == "play") {
        play(streams_.decode(parameter, RandomKeys::any_case));
    } else {
        print_line("Unknown Chumby action \"" + std::string(action) + "\"; nothing sent");
    }
}

void DeviceLink::play(const StationChoice& choice, const OutcomeReport& report,
                      const StillWanted& still_wanted) {
    const Tell tell = [&](RequestOutcome outcome) {
        if (report) {
            report(outcome);
        }
    };
    if (choice.kind == StationChoice::Kind::spoken_text && speech_port_ == 0) {
        print_line(
            "The Chumby cannot fetch the speech: this PC's webserver is not running; "
            "nothing sent to the Chumby");
        tell(RequestOutcome::not_sent);
        return;
    }
    const std::optional<std::string> url = play_url(streams_, local_ip_, speech_port_, choice);
    if (!url) {
        print_line("No station matches \"" + choice.key + "\"; nothing sent to the Chumby");
        tell(RequestOutcome::not_sent);
        return;
    }
    if (!is_playable_address(*url)) {
        print_line("The stream address of \"" + choice.key +
                   "\" is not an http, https or mms address; nothing sent to the Chumby");
        tell(RequestOutcome::not_sent);
        return;
    }
    // The device's player plays streams, not the playlists many stations give as their address.
    const std::optional<std::string> stream = device_stream(*url, still_wanted);
    if (!stream || (still_wanted && !still_wanted())) {
        print_line("A later choice came before \"" + choice.key +
                   "\" was sent; nothing sent to the Chumby for it");
        tell(RequestOutcome::superseded);
        return;
    }
    run_command("btplay " + quote_for_posix_shell(*stream), tell);
}

std::optional<std::string> DeviceLink::device_stream(const std::string& url,
                                                     const StillWanted& still_wanted) {
    if (!is_playlist_address(url) || !still_wanted) {
        return playlist_addresses_->for_device(url);
    }
    // On a thread of its own, so that a later choice need not wait for a slow playlist server;
    // what it finds is kept for the next time the station is chosen.
    auto found = std::make_shared<std::promise<std::string>>();
    std::future<std::string> stream = found->get_future();
    std::thread([addresses = playlist_addresses_, url, found] {
        try {
            found->set_value(addresses->for_device(url));
        } catch (...) {
            found->set_exception(std::current_exception());
        }
    }).detach();
    while (stream.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
        if (!still_wanted()) {
            return std::nullopt;
        }
    }
    return stream.get();
}

void DeviceLink::set_volume(int level, const OutcomeReport& report) {
    const Tell tell = [&](RequestOutcome outcome) {
        if (report) {
            report(outcome);
        }
    };
    if (level < 0 || level > 100) {
        print_line("Not a volume level: \"" + std::to_string(level) +
                   "\"; nothing sent to the Chumby");
        tell(RequestOutcome::not_sent);
        return;
    }
    run_command("chumby_set_volume " + std::to_string(level), tell);
}

void DeviceLink::check_connection(const OutcomeReport& report) {
    run_command("true", [&](RequestOutcome outcome) {
        if (report) {
            report(outcome);
        }
    });
}

void DeviceLink::run_command(const std::string& command, const Tell& tell) {
    // The address is the client's first argument: one beginning with "-" would be read as an
    // option (some of which run commands on this PC). Anything but a host name or an address is
    // told in one line, never put into a dialog (a long one would be wider than the screen).
    if (!is_host_name_or_address(address_)) {
        constexpr std::size_t kShownCharacters = 80;
        const std::string shown = address_.size() > kShownCharacters
                                      ? address_.substr(0, kShownCharacters) + "..."
                                      : address_;
        print_line("Not a device address: \"" + shown + "\"; nothing sent to the Chumby");
        tell(RequestOutcome::not_sent);
        return;
    }
    // The client waiting for its command reads it as one line, which a line break would cut.
    // The address check lets one through inside a stream address, though no real one has it.
    if (command.find_first_of("\r\n") != std::string::npos) {
        print_line("The Chumby command holds a line break; nothing sent to the Chumby");
        tell(RequestOutcome::not_sent);
        return;
    }
    const std::optional<std::filesystem::path> client = find_ssh_client(program_dir_);
    if (!client) {
        print_line("Cannot reach the Chumby: no SSH client (plink) in " + program_dir_.string() +
                   " or on PATH");
        tell(RequestOutcome::not_sent);
        return;
    }
    {
        std::lock_guard lock(upstream_mutex_);
        waiting_wanted_ = true;
    }
    // A device that answered keeps (or gets) the upstream connection for the next commands; one
    // that did not loses it, so that the next command tries a connection of its own.
    const auto started = std::chrono::steady_clock::now();
    const Tell told = [&](RequestOutcome outcome) {
        tell(outcome);
        if (outcome == RequestOutcome::done) {
            keep_upstream(*client, std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::steady_clock::now() - started));
        } else if (outcome == RequestOutcome::unreachable) {
            end_upstream();
        }
    };
    if (run_waiting(*client, command, told)) {
        return;
    }
    // Only through an upstream of this link's own: a command that made its own connection with
    // "-share" would become an upstream itself, and other commands would lean on a connection
    // that may still wait for a host-key answer.
    const bool through_upstream = upstream_running();
    const std::vector<std::string> arguments =
        ssh_client_arguments(*client, address_, command, through_upstream);
    print_line(format_command_line(arguments));

    ProcessOutput output;
    try {
        output = run_client(arguments, nullptr);
    } catch (const ProcessError& error) {
        print_line(std::string("Cannot run the SSH client: ") + error.what());
        told(RequestOutcome::not_sent);
        return;
    }
    // Without an answer on its input the client gives up at a host-key question, before anything
    // runs on the device; but the device's own output can hold the same text. A command through
    // the upstream checks no key at all (the upstream did); one over its own connection is asked
    // again over a connection that runs nothing, where only the client can ask.
    if (!through_upstream && host_key_question(output.standard_error)) {
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - started);
        if (const std::optional<HostKeyQuestion> question = client_question(*client, took)) {
            settle_host_key(*question, arguments, told);
            return;
        }
        print_line(
            "The Chumby's output looks like an SSH key question, but plink asked none: "
            "it is the device's own text, and nothing was asked");
    }
    report_failure(output, arguments, told);
}

std::optional<HostKeyQuestion> DeviceLink::client_question(const std::filesystem::path& client,
                                                           std::chrono::milliseconds took) {
    // A client that gets past the key check waits with its idle connection until the limit:
    // the key is trusted then. One that meets a question gives up at once, as the command's did,
    // so a few times that run's length is plenty.
    const std::chrono::milliseconds limit =
        std::min(kDeviceCommandTimeLimit, 3 * took + std::chrono::milliseconds(2000));
    try {
        const ProcessOutput check = processes_.run_piped(ssh_key_check_arguments(client, address_),
                                                         limit, nullptr, kDeviceOutputKept);
        if (check.timed_out) {
            return std::nullopt;
        }
        return host_key_question(check.standard_error);
    } catch (const ProcessError& error) {
        print_line(std::string("Cannot run the SSH client: ") + error.what());
        return std::nullopt;
    }
}

bool DeviceLink::upstream_running() {
    std::lock_guard lock(upstream_mutex_);
    return upstream_ && processes_.child_running(*upstream_) &&
           std::chrono::steady_clock::now() >= upstream_usable_;
}

void DeviceLink::keep_upstream(const std::filesystem::path& client,
                               std::chrono::milliseconds handshake) {
    std::lock_guard lock(upstream_mutex_);
    if (upstream_ && processes_.child_running(*upstream_)) {
        if (!waiting_) {
            start_waiting_client_at(std::chrono::steady_clock::now());
        }
        return;
    }
    upstream_.reset();
    // One that waited through the upstream that has gone has gone with it (or, started as that
    // upstream went, stands in for it): the new upstream must find none.
    waiting_.reset();
    try {
        upstream_ = processes_.start(ssh_upstream_arguments(client, address_));
        upstream_client_ = client;
        // A command that leans on an upstream still in its handshake can wait on it for good;
        // until the upstream has had twice a whole command's time, commands connect themselves.
        // (A command that waited for a host-key answer counts for no more than 5 s.)
        upstream_usable_ = std::chrono::steady_clock::now() +
                           2 * std::min(handshake, std::chrono::milliseconds(5000)) +
                           std::chrono::milliseconds(500);
        start_waiting_client_at(upstream_usable_);
    } catch (const ProcessError& error) {
        // Commands still make connections of their own.
        print_line(std::string("No upstream connection to the Chumby: ") + error.what());
    }
}

void DeviceLink::end_upstream() {
    std::lock_guard lock(upstream_mutex_);
    waiting_due_.reset();
    waiting_.reset();
    if (upstream_) {
        try {
            processes_.terminate_child(*upstream_);
        } catch (const ProcessError&) {
            // Gone already.
        }
        upstream_.reset();
    }
}

void DeviceLink::start_waiting_client_at(std::chrono::steady_clock::time_point due) {
    if (!waiting_wanted_ || closing_) {
        return;
    }
    waiting_due_ = std::max(due, upstream_usable_);
    if (!waiting_starter_.joinable()) {
        waiting_starter_ = std::thread([this] { start_clients_ahead(); });
    }
    waiting_wake_.notify_all();
}

bool DeviceLink::upstream_offers_itself(const std::filesystem::path& client) {
    try {
        const ProcessOutput answer = processes_.run_piped(
            ssh_share_check_arguments(client, address_), std::chrono::milliseconds(5000));
        return answer.exit_status == 0;
    } catch (const ProcessError&) {
        return false;
    }
}

void DeviceLink::start_clients_ahead() {
    std::unique_lock lock(upstream_mutex_);
    while (!closing_) {
        if (!waiting_due_) {
            waiting_wake_.wait(lock);
            continue;
        }
        if (std::chrono::steady_clock::now() < *waiting_due_) {
            waiting_wake_.wait_until(lock, *waiting_due_);
            continue;
        }
        waiting_due_.reset();
        // Only beside an upstream of this link's own that has had its time to offer itself: a
        // client that found none would become an upstream of its own.
        if (waiting_ || !waiting_wanted_ || !upstream_ || !processes_.child_running(*upstream_)) {
            continue;
        }
        // plink has no switch for "only through an upstream": one started while the upstream
        // does not offer itself yet (its handshake is slow) would become an upstream of its own,
        // which its command's end would not end. So it is asked first, off the lock.
        const std::filesystem::path client = upstream_client_;
        lock.unlock();
        const bool offered = upstream_offers_itself(client);
        lock.lock();
        if (closing_ || waiting_ || !waiting_wanted_ || !upstream_ ||
            !processes_.child_running(*upstream_)) {
            continue;
        }
        if (!offered) {
            // Asked again shortly while the upstream is young; later the next command asks.
            const auto now = std::chrono::steady_clock::now();
            if (!waiting_due_ && now < upstream_usable_ + std::chrono::seconds(20)) {
                waiting_due_ = now + std::chrono::milliseconds(250);
            }
            continue;
        }
        try {
            waiting_ = std::make_unique<WaitingClient>(processes_, upstream_client_, address_);
        } catch (const ProcessError& error) {
            // Commands still start clients of their own.
            print_line(std::string("No SSH client waits for the next Chumby command: ") +
                       error.what());
        }
    }
}

bool DeviceLink::run_waiting(const std::filesystem::path& client, const std::string& command,
                             const Tell& tell) {
    std::unique_ptr<WaitingClient> waiting;
    {
        std::lock_guard lock(upstream_mutex_);
        if (waiting_ && (!upstream_ || !processes_.child_running(*upstream_))) {
            waiting_.reset();  // it went with the upstream it waited through
        }
        // One not ready yet may still be connecting, or stuck behind an upstream that is: the
        // command goes as it would without it, which it stays for the next one.
        if (!waiting_ || !waiting_->ready()) {
            return false;
        }
        waiting = std::move(waiting_);
    }
    // Shown as the same command through the upstream would be, which is what it amounts to.
    const std::vector<std::string> arguments =
        ssh_client_arguments(client, address_, command, true);
    print_line(format_command_line(arguments));
    const std::optional<ProcessOutput> output =
        waiting->run(command, kDeviceCommandTimeLimit, kDeviceOutputKept);
    if (!output) {
        print_line(
            "The SSH client waiting for the command ended before the Chumby read it; the command "
            "goes by a client of its own");
        return false;
    }
    print_response(*output);
    report_failure(*output, arguments, tell);
    return true;
}

ProcessOutput DeviceLink::run_client(const std::vector<std::string>& arguments,
                                     const InputAnswer& answer) {
    ProcessOutput output =
        processes_.run_piped(arguments, kDeviceCommandTimeLimit, answer, kDeviceOutputKept);
    print_response(output);
    return output;
}

void DeviceLink::print_response(const ProcessOutput& output) {
    // One write, so that the answers of overlapping requests stay together.
    print_line("Stdout response = " + first_line(output.standard_output) +
               "\nStderr response = " + first_line(output.standard_error) + "\n");
}

void DeviceLink::report_failure(const ProcessOutput& output,
                                const std::vector<std::string>& arguments, const Tell& tell) {
    SshFailure failure = ssh_failure(output.standard_error);
    if (output.timed_out) {
        print_line("The SSH client did not finish within " +
                   std::to_string(kDeviceCommandTimeLimit.count() / 1000) +
                   " s; ended it and gave up on the Chumby at " + address_);
        // A client that never gets through and one whose command never returns look alike:
        // only a fresh connection tells a device that is there from one that is not.
        if (!device_answers(arguments.front())) {
            failure = {SshFailureCause::silent, {}};
        } else {
            tell(RequestOutcome::unknown);
            show_or_print(alerts_, "Hmm, your Chumby at " + address_ +
                                       " did not finish the command within " +
                                       std::to_string(kDeviceCommandTimeLimit.count() / 1000) +
                                       " seconds, so it was given up: it may or may not have "
                                       "run. Try again in a moment...     ");
            return;
        }
    }
    if (failure.cause == SshFailureCause::none) {
        tell(RequestOutcome::done);
        return;
    }
    if (failure.cause == SshFailureCause::dropped) {
        tell(RequestOutcome::unknown);
        const bool shared =
            std::find(arguments.begin(), arguments.end(), "-share") != arguments.end();
        show_or_print(alerts_,
                      shared ? "Hmm, the connection to your Chumby at " + address_ +
                                   " dropped while the command ran, so it may or may not have "
                                   "run. Try again in a moment...     "
                             : "Hmm, your Chumby at " + address_ +
                                   " closed the connection, so the command may or may not have "
                                   "run. It may be restarting, or its SSH server may refuse this "
                                   "PC's key: try again in a moment...     ");
        return;
    }
    tell(RequestOutcome::unreachable);
    const std::filesystem::path configuration = program_dir_ / kConfigurationFileName;
    show_or_print(
        alerts_, ssh_failure_message(failure, address_,
                                     with_trailing_separator(program_dir_) + kConfigurationFileName,
                                     static_cast<int>(kDeviceCommandTimeLimit.count() / 1000)));
    // Only where the address may be wrong, and once a run: a user who has seen it needs no
    // second editor window for every later choice.
    if (opens_configuration_ && address_is_likely_cause(failure.cause) &&
        !configuration_opened_.exchange(true)) {
        try {
            processes_.open_document(configuration);
        } catch (const ProcessError& error) {
            print_line(std::string("Cannot open configuration.ini: ") + error.what());
        }
    }
}

bool DeviceLink::device_answers(const std::filesystem::path& client) {
    try {
        const ProcessOutput check =
            processes_.run_piped(ssh_answer_check_arguments(client, address_),
                                 kDeviceAnswerCheckLimit, nullptr, kDeviceOutputKept);
        const SshFailureCause cause = ssh_failure(check.standard_error).cause;
        // A refused login or key shows the device is there as well as a clean exit does.
        return !check.timed_out &&
               (cause == SshFailureCause::none || cause == SshFailureCause::login_refused ||
                cause == SshFailureCause::host_key_changed);
    } catch (const ProcessError& error) {
        print_line(std::string("Cannot run the SSH client: ") + error.what());
        return false;
    }
}

void DeviceLink::settle_host_key(const HostKeyQuestion& question,
                                 const std::vector<std::string>& arguments, const Tell& tell) {
    if (!trusted(question)) {
        print_line("The Chumby's SSH key was not trusted: nothing stored, nothing sent to " +
                   address_);
        tell(RequestOutcome::not_sent);
        return;
    }
    // A second run, answering the client's own question: it stores the key and carries on, but
    // only if it is still the one the user accepted.
    std::optional<HostKeyQuestion> asked;
    bool accepted = false;
    const InputAnswer answer =
        [&](const std::string& standard_error) -> std::optional<std::string> {
        if (!awaits_host_key_answer(standard_error)) {
            return std::nullopt;
        }
        asked = host_key_question(standard_error);
        accepted =
            asked && asked->kind == question.kind && asked->offered_key == question.offered_key;
        // Closing its input without "y" abandons the connection; "n" would connect once.
        return accepted ? "y\n" : "";
    };
    ProcessOutput output;
    try {
        output = run_client(arguments, answer);
    } catch (const ProcessError& error) {
        print_line(std::string("Cannot run the SSH client: ") + error.what());
        tell(RequestOutcome::not_sent);
        return;
    }
    if (accepted) {
        print_line("Stored the Chumby's SSH key in plink's cache: " + question.offered_key);
    } else if (asked || awaits_host_key_answer(output.standard_error)) {
        const std::string offered = asked ? asked->offered_key : "a key plink did not name";
        print_line("The Chumby at " + address_ + " now offers another SSH key (" + offered +
                   "); nothing stored, nothing sent");
        tell(RequestOutcome::not_sent);
        show_or_print(alerts_, "Careful: your Chumby at " + address_ +
                                   " now offers another SSH key than the one you accepted.\n\n"
                                   "Accepted:\n    " +
                                   unbroken_key_line(question.offered_key) +
                                   "\nNow offered:\n    " + unbroken_key_line(offered) +
                                   "\n\nNothing was stored and nothing was sent. Choose "
                                   "a station again to see the new key.");
        return;
    }
    report_failure(output, arguments, tell);
}

bool DeviceLink::trusted(const HostKeyQuestion& question) {
    const std::string key = question_key(address_, question);
    std::shared_ptr<OpenQuestion> open;
    {
        std::unique_lock lock(questions_mutex_);
        if (const auto found = questions_.find(key); found != questions_.end()) {
            open = found->second;
            question_answered_.wait(lock, [&] { return open->answered; });
            return open->trusted;
        }
        open = std::make_shared<OpenQuestion>();
        questions_.emplace(key, open);
    }
    const bool answer = ask_user(question);
    {
        std::lock_guard lock(questions_mutex_);
        open->answered = true;
        open->trusted = answer;
        // Later requests ask afresh: a No now need not be the answer for ever.
        questions_.erase(key);
    }
    question_answered_.notify_all();
    return answer;
}

bool DeviceLink::ask_user(const HostKeyQuestion& question) {
    if (!alerts_) {
        print_line("The Chumby at " + address_ + " offers an SSH key plink has not stored (" +
                   question.offered_key + "); no window to ask in, so it is not trusted");
        return false;
    }
    const std::string host = question.host.empty() ? address_ : question.host;
    if (question.kind == HostKeyQuestion::Kind::unknown) {
        return alerts_->ask(
            "Whoops...",
            "This PC has not talked to your Chumby at " + host +
                " before, so it cannot tell whether this SSH key is really your Chumby's:\n\n" +
                key_lines(question) +
                "\nTrust this key? Yes stores it in plink's key cache and sends the command; No "
                "stores nothing and sends nothing.");
    }
    alerts_->show("Whoops...", "WARNING: your Chumby at " + host +
                                   " offers an SSH key that differs from the one stored for it. "
                                   "Someone may be pretending to be your Chumby, or its key was "
                                   "changed.\n\n" +
                                   key_lines(question) +
                                   "\nNothing was stored and nothing was sent.");
    return alerts_->ask("Whoops...",
                        "Replace the stored SSH key of your Chumby at " + host + " with\n    " +
                            unbroken_key_line(question.offered_key) +
                            "\n?\n\nOnly say Yes if you changed your Chumby's key yourself.");
}
