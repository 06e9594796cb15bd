/*
 * Tests the device link that turns a play or volume choice into one SSH command on the device,
 * through control_chumby and DeviceLink. ControlChumbyTest builds the link's parts in a temporary
 * directory and puts a recording document opener first on PATH. RealDeviceTest adds a real SSH
 * server and client, UntrustedDeviceTest adds client settings that trust no host key, and
 * SharedConnectionTest keeps one link for a whole test and finds its upstream and waiting clients
 * through /proc. The tests read what the link printed by capturing standard output, what the
 * device ran from the device's command log, and the messages it showed from a recording alert
 * sink.
 */
#include "targets/device_control.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/close_sequence.h"
#include "base/alert.h"
#include "base/process.h"
#include "settings/settings.h"
#include "stations/stream_lookup.h"
#include "targets/ssh_client.h"
#include "targets/ssh_failure.h"
#include "tests/support/process_memory.h"
#include "tests/support/recording_alert_sink.h"
#include "tests/support/temporary_directory.h"
#include "tests/support/test_device.h"
#include "tests/support/wait_for.h"
#include "tests/targets/loopback_web_server.h"

using namespace std::chrono_literals;

namespace {

// A directory service on the network: its random address is one the device can reach itself.
constexpr const char* kDirectoryServer = "http://192.0.2.1:8731";
constexpr const char* kLocalIp = "192.0.2.10";

// The start of the message for each cause, as the user reads it.
std::string unreachable_start(const std::string& address) {
    // Only the start of the message is fixed here, because the client's own error text follows it
    // in brackets.
    return "Hmm, I couldn't reach your Chumby at " + address;
}

// The complete wording for a device that never answers. The directory argument is the program
// directory with its trailing slash, as current_directory holds it.
std::string silent_text(const std::string& address, const std::string& directory) {
    return "Hmm, your Chumby at " + address +
           " did not answer within 15 seconds. Check that it is switched on and connected to "
           "your network. If that is the wrong address, fix chumby_addy in " +
           directory + "configuration.ini and restart this program.";
}

// Running plink processes whose PUTTYDIR is `putty_dir`: the clients of one test.
std::vector<int> running_clients(const std::filesystem::path& putty_dir) {
    std::vector<int> found;
    // Entries that are not processes, or processes that are gone or unreadable, make read_symlink
    // fail, and error skips them.
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::error_code error;
        const auto executable = std::filesystem::read_symlink(entry.path() / "exe", error);
        if (error || executable.filename() != "plink")
            continue;
        const std::string stat = read_file(entry.path() / "stat");
        // The state letter follows the last ')' and a space. Example: "812 (plink) Z 1 ..." gives
        // rfind at the ')' and substr(paren + 2, 1) == "Z". Using rfind keeps this working when
        // the command name itself contains ')'. Zombies are skipped because they run nothing.
        const std::size_t paren = stat.rfind(')');
        if (paren == std::string::npos || stat.substr(paren + 2, 1) == "Z")
            continue;
        // Each entry in environ ends with a NUL. Putting one more NUL in front means the searched
        // text must be a whole entry. Example: PUTTYDIR=/tmp/a does not match an entry
        // PUTTYDIR=/tmp/ab or XPUTTYDIR=/tmp/a.
        const std::string environment = '\0' + read_file(entry.path() / "environ");
        if (environment.find('\0' + ("PUTTYDIR=" + putty_dir.string()) + '\0') !=
            std::string::npos) {
            // The /proc entry's name is the process id.
            found.push_back(std::stoi(entry.path().filename().string()));
        }
    }
    return found;
}

// What one test's device link is built from; the fields may change between requests.
struct LinkParts {
    Settings config;
    std::filesystem::path program_dir;
    // control_chumby never passes this to DeviceLink. Tests use it to build the wording they
    // expect in messages.
    std::string current_directory;
    DirectoryServer directory_server;
    std::string local_ip;
    std::vector<StationRecord> radio_stations;
    ProcessServices processes;
    // Not owned. The fixtures point it at their recording sink.
    AlertSink* alerts = nullptr;
};

// One request through a device link built from `parts` as they are now, as start-up builds it.
void control_chumby(LinkParts& parts, std::string_view action, std::string_view parameter) {
    // A new lookup and link are built for every call, so state a DeviceLink keeps between requests
    // (which the single-link tests below depend on) never carries over from one call to the next.
    const StreamLookup streams(parts.radio_stations, parts.directory_server);
    DeviceLink link(parts.config.text("chumby_addy"), parts.program_dir, parts.processes,
                    parts.alerts, streams, parts.local_ip);
    link.control_chumby(action, parameter);
}

// A context for one request, with a stand-in document opener first on PATH that records what
// it was asked to open.
class ControlChumbyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* path = std::getenv("PATH");
        old_path_ = path ? path : "";
        // The opener script appends its first argument as one line to the opened file.
        // opened_documents then counts and compares the lines.
        directory_.write("bin/xdg-open",
                         "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened_file().string() + "'\n");
        // owner_all gives the owner read, write and execute, which is enough to run the script.
        std::filesystem::permissions(directory_.path() / "bin/xdg-open",
                                     std::filesystem::perms::owner_all);
        // Putting the script directory first makes it win over any real opener on PATH. TearDown
        // restores the saved PATH.
        set_path((directory_.path() / "bin").string() + ":" + old_path_);

        ctx_.program_dir = directory_.path() / "program";
        std::filesystem::create_directories(ctx_.program_dir);
        ctx_.current_directory = ctx_.program_dir.string() + "/";
        ctx_.directory_server = *parse_directory_server(kDirectoryServer);
        ctx_.local_ip = kLocalIp;
        // Each entry serves a lookup rule: tts is hidden by the speech stream, WXYC's address
        // holds shell characters, Random Access has "random" in its name, and Dash and Local carry
        // addresses the link must refuse.
        ctx_.radio_stations = {
            {{"station_name", "KZSU"}, {"stream_url", "http://kzsu.example/stream.mp3"}},
            {{"station_name", "tts"}, {"stream_url", "http://tts.example/not-this"}},
            {{"station_name", "WXYC"}, {"stream_url", "http://wxyc.example/live?a=1&b=2"}},
            {{"station_name", "Radio K"}, {"stream_url", "http://radio-k.example/"}},
            {{"station_name", "Random Access"}, {"stream_url", "http://random-access.example/"}},
            {{"station_name", "Dash"}, {"stream_url", "-o /etc/passwd"}},
            {{"station_name", "Local"}, {"stream_url", "file:///etc/passwd"}},
        };
        ctx_.alerts = &alerts_;
    }

    void TearDown() override {
        // PUTTYDIR is cleared here because several tests point it at settings of their own, and
        // the environment is shared by the whole process.
        set_path(old_path_);
        ::unsetenv("PUTTYDIR");
    }

    static void set_path(const std::string& path) { ::setenv("PATH", path.c_str(), 1); }

    std::filesystem::path opened_file() const { return directory_.path() / "opened"; }

    // The documents opened so far, waiting up to 10 s for `expected` of them: the opener runs
    // on its own.
    std::vector<std::string> opened_documents(std::size_t expected) const {
        // This returns as soon as `expected` lines exist, or after 10 s with whatever is there.
        // With expected 0 it returns at once, giving whatever had been opened by then.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (lines_of(read_file(opened_file())).size() < expected &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
        }
        return lines_of(read_file(opened_file()));
    }

    // Runs one request and returns the lines it wrote.
    std::vector<std::string> run(std::string_view action, std::string_view parameter) {
        // CaptureStdout redirects the process's standard output, so everything the link prints
        // during the request is collected. Each capture must end with GetCapturedStdout before
        // another one starts.
        testing::internal::CaptureStdout();
        control_chumby(ctx_, action, parameter);
        return lines_of(testing::internal::GetCapturedStdout());
    }

    // Installs a stand-in client beside the program that records its arguments and writes the
    // given outputs.
    void install_stand_in_client(const std::string& output, const std::string& error) {
        // The outputs go into files that the script prints on every run, so a later call changes
        // what the next request sees.
        directory_.write("client-output", output);
        directory_.write("client-error", error);
        const auto client = directory_.write(
            // The shared upstream the link starts after an answered command runs nothing: it
            // must not overwrite the command's arguments.
            "program/plink",
            "#!/bin/sh\ncase \" $* \" in *' -N '*) exit 0 ;; esac\n"
            "printf '%s\\n' \"$@\" > '" +
                (directory_.path() / "client-arguments").string() + "'\ncat '" +
                (directory_.path() / "client-output").string() + "'\ncat '" +
                (directory_.path() / "client-error").string() + "' >&2\n");
        // The script sits at program/plink, where the link looks before PATH. Its arguments file
        // records the last command that was not an upstream.
        std::filesystem::permissions(client, std::filesystem::perms::owner_all);
    }

    TemporaryDirectory directory_;
    std::string old_path_;
    RecordingAlertSink alerts_;
    LinkParts ctx_;
};

// The same, with a real SSH server as the device and the real plink as the client.
class RealDeviceTest : public ControlChumbyTest {
  protected:
    void SetUp() override {
        ControlChumbyTest::SetUp();
        // The device is started and used before its address goes into the configuration, so every
        // request in the test targets it.
        device_.emplace();
        device_->use_in_this_process();
        ctx_.config.set("chumby_addy", device_->address());
    }

    void TearDown() override {
        // The device is stopped first, then the base class restores PATH and clears PUTTYDIR.
        device_.reset();
        ControlChumbyTest::TearDown();
    }

    // This dereferences the lookup result, so it holds only while an SSH client can be found
    // beside the program or on PATH.
    std::filesystem::path client() const { return *find_ssh_client(ctx_.program_dir); }

    // Runs `prepare` in a child process, then the close sequence there, which ends that process;
    // expects it to end with status 1 and no SSH client of the device to be left running.
    // `prepare` returns 0 when it is ready, another exit status to say which step went wrong.
    void expect_the_close_to_leave_no_client(const std::function<int()>& prepare) {
        const std::filesystem::path putty_dir = device_->putty_dir();
        // Waiting for the child alone (not for the pipes the clients inherited) shows whether
        // the clients went with it.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // In the child, a nonzero result from prepare ends the process at once with that
            // status. _Exit skips the destructors and exit handlers of the test state the child
            // copied.
            if (const int failed = prepare()) {
                std::_Exit(failed);
            }
            run_close_sequence(ctx_.config, ctx_.processes, ctx_.program_dir);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        // Status 1 comes from the close sequence. A prepare failure shows its own code here
        // instead, such as 3 or 4.
        EXPECT_EQ(WEXITSTATUS(status), 1);
        // The clients were sent SIGKILL; give the kernel a moment to deliver it.
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (!running_clients(putty_dir).empty() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
        }
        EXPECT_TRUE(running_clients(putty_dir).empty());
    }

    std::optional<TestDevice> device_;
};

TEST_F(RealDeviceTest, VolumeRunsSetVolumeWithTheLevel) {
    // Both ends of the range and a middle value. Each request must add its command as the device's
    // latest one.
    for (const std::string level : {"0", "100", "40"}) {
        SCOPED_TRACE(level);
        run("volume", level);
        ASSERT_FALSE(device_->commands().empty());
        EXPECT_EQ(device_->commands().back(),
                  (std::vector<std::string>{"chumby_set_volume", level}));
    }
    EXPECT_TRUE(alerts_.alerts().empty());
}

TEST_F(RealDeviceTest, WritesTheCommandLineAndFirstResponseLines) {
    device_->set_reaction("chumby_set_volume",
                          "echo \"volume now $1\"; echo second; echo 'careful' >&2; echo more >&2");

    // The reaction writes two lines to each stream. Only the first line of each is reported:
    // "second" and "more" are dropped, and an empty line ends the output.
    const std::vector<std::string> lines = run("volume", "0");

    // In the echoed command line, the whole remote command is wrapped in double quotes as one
    // argument.
    EXPECT_EQ(lines,
              (std::vector<std::string>{
                  client().string() + " " + device_->address() + " -l root \"chumby_set_volume 0\"",
                  "Stdout response = volume now 0",
                  "Stderr response = careful",
                  "",
              }));
}

TEST_F(RealDeviceTest, PlayGivesBtplayTheRightAddress) {
    struct Case {
        const char* name;
        const char* key;
        std::string url;
    };
    const std::string random = std::string(kDirectoryServer) + "/chumby/random";
    // The speech stream wins even over a station named tts, and station keys come before the
    // random rule. Spaces are dropped from names to form keys (Radio K gives RadioK). Any other
    // key holding "random" in any letter case gives the directory's random address, and STOP
    // passes through unchanged.
    const Case cases[] = {
        {"station key", "KZSU", "http://kzsu.example/stream.mp3"},
        {"address with shell characters", "WXYC", "http://wxyc.example/live?a=1&b=2"},
        {"random entry", "Random!", random},
        {"random in another letter case", "myRaNdOmKey", random},
        {"a name with a space", "RadioK", "http://radio-k.example/"},
        {"a station whose name holds random", "RandomAccess", "http://random-access.example/"},
        {"stop", "STOP", "STOP"},
        {"speech, even with a station named tts", "tts",
         std::string("http://") + kLocalIp + "/output.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = device_->commands().size();
        const std::vector<std::string> lines = run("play", c.key);
        ASSERT_EQ(device_->commands().size(), before + 1);
        EXPECT_EQ(device_->commands().back(), (std::vector<std::string>{"btplay", c.url}));
        ASSERT_FALSE(lines.empty());
        // The first printed line must equal the command line built by the link's own helpers, with
        // the address quoted for a POSIX shell.
        EXPECT_EQ(lines.front(),
                  format_command_line(ssh_client_arguments(
                      client(), device_->address(), "btplay " + quote_for_posix_shell(c.url))));
    }
}

TEST_F(RealDeviceTest, HostileAddressesArriveAsOneUnchangedArgument) {
    // canary is a file that any of these addresses would create if the device's shell interpreted
    // it.
    const std::string canary = (directory_.path() / "canary").string();
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"double quote", "http://h/a\"b\"c"},
        {"single quote", "http://h/it's"},
        {"quote breakout", "http://h/'; touch " + canary + "; echo '"},
        {"semicolon", "http://h/a;touch " + canary},
        {"spaces and tab", "http://h/a b  c\td"},
        {"command substitution", "http://h/$(touch " + canary + ")"},
        {"backticks", "http://h/`touch " + canary + "`"},
        {"backslashes", "http://h/a\\'b\\\"c\\"},
        {"redirection and glob", "http://h/* > " + canary},
        {"variables", "http://h/$HOME${PATH}"},
        {"non-ASCII", "http://h/\xc3\x9cml\xc3\xa4ut/\xe6\x97\xa5\xe6\x9c\xac"},
    };
    // Each address becomes a station of its own, named Hostile0, Hostile1 and so on, in the order
    // of the cases.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        ctx_.radio_stations.push_back(
            {{"station_name", "Hostile" + std::to_string(i)}, {"stream_url", cases[i].second}});
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].first);
        const std::size_t before = device_->commands().size();
        run("play", "Hostile" + std::to_string(i));
        ASSERT_EQ(device_->commands().size(), before + 1);
        // The device must receive the address byte for byte as btplay's one argument, and the
        // canary file must never appear.
        EXPECT_EQ(device_->commands().back(),
                  (std::vector<std::string>{"btplay", cases[i].second}));
        EXPECT_FALSE(std::filesystem::exists(canary));
    }
}

// The device's command prints the client's host-key question on standard error and then waits for
// an answer. The link must not take this for the client asking.
TEST_F(RealDeviceTest, WhatTheDevicePrintsCannotPoseAsTheClientsKeyQuestion) {
    // A trusted device whose command prints the client's question, word for word.
    device_->set_reaction(
        "btplay",
        "printf '%s\\n' 'The host key is not cached for this server:' "
        "'  127.0.0.2 (port 22)' 'The server'\\''s ssh-ed25519 key fingerprint is:' "
        "'  ssh-ed25519 255 SHA256:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA' >&2; "
        "printf 'Store key in cache? (y/n, Return cancels connection, i for more "
        "info) ' >&2; read answer; echo \"got $answer\"");
    const std::vector<std::string> lines = run("play", "KZSU");
    // The message is built only when the expectation fails, that is when alerts() is not empty, so
    // front() always has an element.
    EXPECT_TRUE(alerts_.alerts().empty()) << alerts_.alerts().front().text;
    EXPECT_EQ(device_->commands().size(), 1u) << "the command ran once";
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "The Chumby's output looks like an SSH key question, but plink asked none: "
                        "it is the device's own text, and nothing was asked"),
              lines.end());
    // No line starts with "Stored", so nothing was taken as a stored key.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.find("Stored") == 0; }),
              0);
}

TEST_F(RealDeviceTest, AGigabyteOfOutputIsReadAwayWithoutKeepingIt) {
    // One line of 1 GB on standard output, and 100 MB on standard error.
    device_->set_reaction("chumby_set_volume",
                          "head -c 100000000 /dev/zero | tr '\\0' e >&2 & "
                          "head -c 1000000000 /dev/zero | tr '\\0' o; wait");
    // VmHWM is the process's peak resident size in KiB. Although about 1.1 GB arrives (1e9 bytes
    // on standard output and 1e8 on standard error), the peak may rise by less than 64 MiB.
    const long peak_before = status_kib("VmHWM");
    const auto started = std::chrono::steady_clock::now();
    const std::vector<std::string> lines = run("volume", "5");
    const auto took = std::chrono::steady_clock::now() - started;
    RecordProperty(
        "took_ms",
        std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    RecordProperty("peak_rise_kib", std::to_string(status_kib("VmHWM") - peak_before));

    // Whatever the device prints, the bound holds (with a moment to end the client).
    EXPECT_LT(took, kDeviceCommandTimeLimit + 5s);
    EXPECT_LT(status_kib("VmHWM") - peak_before, 64 * 1024) << "KiB more at the peak";
    ASSERT_GE(lines.size(), 3u);
    // A reported line may exceed kDeviceOutputKept by at most 20 characters, which leaves room for
    // the 18-character "Stdout response = " prefix.
    EXPECT_LE(lines[1].size(), kDeviceOutputKept + 20);
    EXPECT_TRUE(lines[1].starts_with("Stdout response = ooo")) << lines[1].substr(0, 40);
    EXPECT_TRUE(lines[2].starts_with("Stderr response = eee")) << lines[2].substr(0, 40);
}

TEST_F(RealDeviceTest, RequestsThatFormNoCommandSendNothing) {
    struct Case {
        const char* action;
        const char* parameter;
        const char* line;
    };
    // Station keys match case-sensitively, so kzsu finds no station even though KZSU does. Volume
    // must be a bare level, so text with a shell separator or an empty string is refused.
    // Addresses that are not http, https or mms are also refused.
    const Case cases[] = {
        {"play", "NoSuchStation",
         "No station matches \"NoSuchStation\"; nothing sent to the Chumby"},
        {"play", "kzsu", "No station matches \"kzsu\"; nothing sent to the Chumby"},
        {"volume", "5; reboot", "Not a volume level: \"5; reboot\"; nothing sent to the Chumby"},
        {"volume", "", "Not a volume level: \"\"; nothing sent to the Chumby"},
        {"reboot", "now", "Unknown Chumby action \"reboot\"; nothing sent"},
        {"play", "Dash",
         "The stream address of \"Dash\" is not an http, https or mms address; nothing sent to "
         "the Chumby"},
        {"play", "Local",
         "The stream address of \"Local\" is not an http, https or mms address; nothing sent to "
         "the Chumby"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.action) + " " + c.parameter);
        EXPECT_EQ(run(c.action, c.parameter), std::vector<std::string>{c.line});
    }
    // The client waiting for a command reads it as one line, so a line break in a command would
    // cut it there. The address check lets one through inside an address (the shell quoting kept
    // it one harmless argument, but no stream address holds one): the command is refused.
    for (const char* address : {"http://a.example/x\nreboot", "http://a.example/x\rreboot",
                                "http://a.example/x\r\nreboot"}) {
        SCOPED_TRACE(testing::PrintToString(address));
        ctx_.radio_stations.push_back({{"station_name", "Broken"}, {"stream_url", address}});
        EXPECT_EQ(run("play", "Broken"),
                  std::vector<std::string>{
                      "The Chumby command holds a line break; nothing sent to the Chumby"});
        ctx_.radio_stations.pop_back();
    }
    // An address starting with '-' would reach the client as an option, so it is refused before
    // any client runs.
    ctx_.config.set("chumby_addy", "-proxycmd=touch /tmp/wavelark-canary");
    EXPECT_EQ(run("play", "KZSU"),
              std::vector<std::string>{"Not a device address: \"-proxycmd=touch "
                                       "/tmp/wavelark-canary\"; nothing sent to the Chumby"});
    // None of the cases above reached the device, and none of them raised an alert.
    EXPECT_TRUE(device_->commands().empty());
    EXPECT_TRUE(alerts_.alerts().empty());
}

TEST_F(RealDeviceTest, RandomWithTheServiceOnThisPcGivesTheDeviceAStationsOwnStream) {
    // On the device, 127.0.0.1 is the device itself: it must get a stream it can fetch.
    ctx_.directory_server = *parse_directory_server("http://127.0.0.1:8731");
    std::vector<std::string> streams;
    // The random choice must resolve to one of the configured addresses, never to one on
    // 127.0.0.1. Five tries give several chances to catch a wrong one.
    for (const StationRecord& record : ctx_.radio_stations) {
        streams.emplace_back(record.text_of("stream_url"));
    }
    for (int i = 0; i < 5; ++i) {
        run("play", "Random!");
    }
    ASSERT_EQ(device_->commands().size(), 5u);
    for (const std::vector<std::string>& command : device_->commands()) {
        ASSERT_EQ(command.size(), 2u);
        EXPECT_EQ(command[0], "btplay");
        EXPECT_NE(std::find(streams.begin(), streams.end(), command[1]), streams.end())
            << command[1];
    }
}

TEST_F(RealDeviceTest, OverlappingPlayRequestsEachReachTheDevice) {
    // Each command takes 0.3 s on the device, so the two requests from separate threads overlap.
    // Sorting removes the order in which they arrived before comparing.
    device_->set_reaction("btplay", "sleep 0.3");
    std::thread first([this] { control_chumby(ctx_, "play", "KZSU"); });
    std::thread second([this] { control_chumby(ctx_, "play", "WXYC"); });
    first.join();
    second.join();

    std::vector<std::vector<std::string>> commands = device_->commands();
    std::sort(commands.begin(), commands.end());
    EXPECT_EQ(commands, (std::vector<std::vector<std::string>>{
                            {"btplay", "http://kzsu.example/stream.mp3"},
                            {"btplay", "http://wxyc.example/live?a=1&b=2"},
                        }));
}

TEST_F(RealDeviceTest, PlaylistAddressesReachTheDeviceAsTheStreamInside) {
    LoopbackWebServer server;
    server.serve("/stream.mp3", "ICY-AUDIO", "audio/mpeg");
    server.serve("/listen.pls",
                 "[playlist]\nNumberOfEntries=1\nFile1=" + server.address("/stream.mp3") + "\n",
                 "audio/x-scpls");
    // An HLS playlist goes to the device unchanged. The link does not fetch it, so its only
    // request comes from the device.
    server.serve("/live.m3u8", "#EXTM3U\n#EXT-X-VERSION:3\nchunk.ts\n", "application/x-mpegurl");
    const RefusingPort closed;
    const std::string unreachable =
        "http://127.0.0.3:" + std::to_string(closed.port()) + "/listen.pls";
    ctx_.radio_stations = {
        {{"station_name", "Listen"}, {"stream_url", server.address("/listen.pls")}},
        {{"station_name", "Live"}, {"stream_url", server.address("/live.m3u8")}},
        {{"station_name", "Gone"}, {"stream_url", unreachable}},
    };
    // The device's player fetches what it is given.
    device_->set_reaction("btplay", "curl -s --noproxy '*' --max-time 5 \"$1\"");
    const StreamLookup streams(ctx_.radio_stations, ctx_.directory_server);
    // One link serves all the plays, so its resolution of Listen is reused by the second choice.
    DeviceLink link(ctx_.config.text("chumby_addy"), ctx_.program_dir, ctx_.processes, ctx_.alerts,
                    streams, ctx_.local_ip);
    const auto play = [&](std::string_view key) {
        testing::internal::CaptureStdout();
        link.control_chumby("play", key);
        return lines_of(testing::internal::GetCapturedStdout());
    };
    const auto has = [](const std::vector<std::string>& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };

    std::vector<std::string> lines = play("Listen");
    EXPECT_TRUE(has(lines, "Stdout response = ICY-AUDIO")) << testing::PrintToString(lines);
    // A second choice plays it again without fetching the playlist again.
    lines = play("Listen");
    EXPECT_TRUE(has(lines, "Stdout response = ICY-AUDIO")) << testing::PrintToString(lines);
    EXPECT_EQ(server.requests("/listen.pls"), 1);

    play("Live");
    EXPECT_EQ(server.requests("/live.m3u8"), 1);  // by the device alone

    // For Gone, the first line reports the read failure, and the unresolved playlist address still
    // goes to the device, as the command list below shows.
    lines = play("Gone");
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.front().starts_with("Cannot read the playlist " + unreachable + ": "))
        << lines.front();

    EXPECT_EQ(device_->commands(), (std::vector<std::vector<std::string>>{
                                       {"btplay", server.address("/stream.mp3")},
                                       {"btplay", server.address("/stream.mp3")},
                                       {"btplay", server.address("/live.m3u8")},
                                       {"btplay", unreachable},
                                   }));
    EXPECT_TRUE(alerts_.alerts().empty());
}

// The device with client settings that trust no key, as on a PC that never connected: host
// keys plink stores go to its cache in the directory PUTTYDIR names.
class UntrustedDeviceTest : public RealDeviceTest {
  protected:
    void SetUp() override {
        RealDeviceTest::SetUp();
        const std::string settings =
            read_file(device_->putty_dir() / "sessions" / "Default%20Settings");
        // The device's settings are copied up to the SSHManualHostKeys= entry, so the entry and
        // everything after it are dropped. Without pinned keys the client asks. If that entry is
        // absent, find gives npos and the whole file is copied.
        putty_.write("sessions/Default%20Settings",
                     settings.substr(0, settings.find("SSHManualHostKeys=")));
        ::setenv("PUTTYDIR", putty_.path().c_str(), 1);
    }

    // The client's host-key cache file in the test's own settings directory. It reads as empty
    // until a key is stored.
    std::string key_cache() const { return read_file(putty_.path() / "sshhostkeys"); }

    // Whether plink, run as from a terminal with its input at end of file, now runs a command
    // on the device without asking.
    bool terminal_client_connects() {
        const std::size_t before = device_->commands().size();
        // This succeeds only when the command reached the device as its latest one. A client that
        // would ask about the key meets end of file and gives up, adding nothing.
        ctx_.processes.run_piped(
            {client().string(), device_->address(), "-l", "root", "chumby_set_volume 7"});
        return device_->commands().size() == before + 1 &&
               device_->commands().back() == std::vector<std::string>{"chumby_set_volume", "7"};
    }

    // Trusts the device's present key through the question.
    void trust_present_key() {
        // Every question is answered yes. The check afterwards proves the key was stored, because
        // a client run outside the link connects without asking.
        alerts_.answer_with([](const RecordingAlertSink::Alert&) { return true; });
        run("volume", "1");
        ASSERT_TRUE(terminal_client_connects());
    }

    // The offered key's line as the messages show it: in one piece a dialog never wraps.
    std::string offered_key_line(const std::string& fingerprint) const {
        return unbroken_key_line("ssh-ed25519 255 " + fingerprint);
    }

    TemporaryDirectory putty_;
};

TEST_F(UntrustedDeviceTest, AsksWithTheFingerprintAndFollowsTheAnswer) {
    const std::string fingerprint = device_->host_key_fingerprint();
    // No comes first: its checks for no commands and an empty cache hold only before the Yes pass
    // stores the key and plays.
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        alerts_.answer_with([yes](const RecordingAlertSink::Alert&) { return yes; });
        const std::size_t before = alerts_.questions().size();

        const std::vector<std::string> lines = run("play", "KZSU");

        ASSERT_EQ(alerts_.questions().size(), before + 1);
        const std::string question = alerts_.questions().back().text;
        EXPECT_NE(
            question.find(device_->address() + " (port " + std::to_string(device_->port()) + ")"),
            std::string::npos)
            << question;
        // The question shows the key line on a line of its own, indented by four spaces.
        EXPECT_NE(question.find("\n    " + offered_key_line(fingerprint) + "\n"), std::string::npos)
            << question;
        if (yes) {
            EXPECT_EQ(device_->commands(), (std::vector<std::vector<std::string>>{
                                               {"btplay", "http://kzsu.example/stream.mp3"}}));
            EXPECT_TRUE(terminal_client_connects());
        } else {
            EXPECT_TRUE(device_->commands().empty());
            EXPECT_EQ(key_cache(), "");
            EXPECT_NE(std::find(lines.begin(), lines.end(),
                                "The Chumby's SSH key was not trusted: nothing stored, nothing "
                                "sent to " +
                                    device_->address()),
                      lines.end());
        }
    }
    // Only questions: no other message was shown.
    EXPECT_EQ(alerts_.alerts().size(), 2u);
}

TEST_F(UntrustedDeviceTest, NoAtTheFirstUseLeavesNoClientAndYesBringsTheUpstream) {
    // One link serves the whole test, so the Yes choice can leave its upstream behind for the next
    // command.
    const StreamLookup streams(ctx_.radio_stations, ctx_.directory_server);
    DeviceLink link(device_->address(), ctx_.program_dir, ctx_.processes, &alerts_, streams,
                    ctx_.local_ip);
    testing::internal::CaptureStdout();
    alerts_.answer_with([](const RecordingAlertSink::Alert&) { return false; });
    link.control_chumby("play", "KZSU");
    EXPECT_EQ(alerts_.questions().size(), 1u);
    EXPECT_TRUE(device_->commands().empty());
    // A client left running from here would also show as a second one below.
    EXPECT_TRUE(wait_for([&] { return running_clients(putty_.path()).empty(); }));

    alerts_.answer_with([](const RecordingAlertSink::Alert&) { return true; });
    link.control_chumby("play", "KZSU");
    link.control_chumby("volume", "10");
    const std::string printed = testing::internal::GetCapturedStdout();
    // Two questions in all: the one answered No, and the one for the first choice answered Yes.
    // The volume command asks nothing.
    EXPECT_EQ(alerts_.questions().size(), 2u) << "asked once for the first command only";
    EXPECT_EQ(device_->commands().size(), 2u) << printed;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (running_clients(putty_.path()).empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    // The loop waits up to 5 s for the upstream to appear. Exactly one client, the upstream, stays
    // with this settings directory.
    EXPECT_EQ(running_clients(putty_.path()).size(), 1u) << printed;
}

TEST_F(UntrustedDeviceTest, AKeySwappedWhileTheQuestionIsOpenIsNotStored) {
    std::string new_fingerprint;
    // The answer swaps the device's key while the question is still open. The link must then store
    // and use neither key, and must show a second alert, not a question, that names the new key.
    alerts_.answer_with([&](const RecordingAlertSink::Alert&) {
        new_fingerprint = device_->change_host_key();
        return true;
    });

    run("play", "KZSU");

    EXPECT_TRUE(device_->commands().empty());
    EXPECT_EQ(key_cache(), "");
    const std::vector<RecordingAlertSink::Alert> alerts = alerts_.alerts();
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_FALSE(alerts[1].question);
    EXPECT_NE(alerts[1].text.find(offered_key_line(new_fingerprint)), std::string::npos)
        << alerts[1].text;
}

TEST_F(UntrustedDeviceTest, AChangedKeyWarnsAndReplacesOnlyOnASecondYes) {
    // The first key is stored before the passes. Each pass swaps the key: first a warning, then a
    // question. Only Yes replaces the stored key, after which a terminal client connects without
    // asking.
    ASSERT_NO_FATAL_FAILURE(trust_present_key());
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "replace" : "keep");
        const std::string new_fingerprint = device_->change_host_key();
        alerts_.answer_with([replace](const RecordingAlertSink::Alert&) { return replace; });
        const std::size_t alerts_before = alerts_.alerts().size();
        const std::size_t commands_before = device_->commands().size();

        run("play", "KZSU");

        const std::vector<RecordingAlertSink::Alert> alerts = alerts_.alerts();
        ASSERT_EQ(alerts.size(), alerts_before + 2);
        const RecordingAlertSink::Alert& warning = alerts[alerts_before];
        EXPECT_FALSE(warning.question);
        EXPECT_NE(warning.text.find("differs from the one stored"), std::string::npos);
        EXPECT_NE(warning.text.find(offered_key_line(new_fingerprint)), std::string::npos);
        EXPECT_TRUE(alerts[alerts_before + 1].question);
        EXPECT_EQ(device_->commands().size(), commands_before + (replace ? 1 : 0));
        EXPECT_EQ(terminal_client_connects(), replace);
    }
}

TEST_F(UntrustedDeviceTest, QuickChoicesMeetingOneKeyShareOneQuestion) {
    std::atomic<int> asked = 0;
    // The answer holds the question open until every choice has met the new key. All three
    // requests must share this one question.
    alerts_.answer_with([&](const RecordingAlertSink::Alert&) {
        ++asked;
        // Open until the other choices have met the key too: each choice's command and its
        // check of the question gave up during the handshake, and no client runs any more.
        const auto handshakes_given_up = [&] {
            const std::string log = read_file(device_->directory() / "sshd.log");
            std::size_t count = 0;
            for (std::size_t at = 0; (at = log.find("[preauth]", at)) != std::string::npos; ++at) {
                ++count;
            }
            // Three choices, each with a command and a question check, give the six handshakes the
            // device logs as [preauth] before the question closes.
            return count >= 6 && running_clients(putty_.path()).empty();
        };
        EXPECT_TRUE(wait_for(handshakes_given_up, 30s));
        return true;
    });
    const StreamLookup streams(ctx_.radio_stations, ctx_.directory_server);
    DeviceLink link(device_->address(), ctx_.program_dir, ctx_.processes, &alerts_, streams,
                    ctx_.local_ip);
    std::vector<std::thread> choices;
    for (const char* key : {"KZSU", "WXYC", "RadioK"}) {
        choices.emplace_back([&link, key] { link.control_chumby("play", key); });
    }
    for (std::thread& choice : choices) {
        choice.join();
    }

    // One Yes covers all three choices, and all three commands then reach the device.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(alerts_.alerts().size(), 1u);
    EXPECT_EQ(device_->commands().size(), 3u);
}

TEST_F(RealDeviceTest, ACommandThatNeverEndsIsGivenUpWithoutBlamingTheAddress) {
    // sleep 600 far outlasts the command time limit. The link ends the client, says so, and raises
    // one alert, but opens no configuration because the address was right.
    device_->set_reaction("btplay", "sleep 600");
    const auto started = std::chrono::steady_clock::now();
    const std::vector<std::string> lines = run("play", "KZSU");
    RecordProperty("took_ms", std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                 std::chrono::steady_clock::now() - started)
                                                 .count()));
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "The SSH client did not finish within 15 s; ended it and gave up on the "
                        "Chumby at " +
                            device_->address()),
              lines.end())
        << testing::PrintToString(lines);
    ASSERT_EQ(alerts_.alerts().size(), 1u);
    EXPECT_EQ(alerts_.alerts()[0].text,
              "Hmm, your Chumby at " + device_->address() +
                  " did not finish the command within 15 seconds, so it was given up: it may or "
                  "may not have run. Try again in a moment...     ");
    EXPECT_TRUE(opened_documents(0).empty());
}

TEST_F(RealDeviceTest, CloseSequenceEndsAClientStillWaiting) {
    device_->set_reaction("btplay", "sleep 600");
    const std::filesystem::path putty_dir = device_->putty_dir();
    // In the child, prepare starts a request on a detached thread. It returns 3 when the device
    // gets no command within 30 s, 4 when no client of the device runs, and 0 to let the close
    // sequence meet the client waiting on sleep 600.
    expect_the_close_to_leave_no_client([&] {
        std::thread([this] { control_chumby(ctx_, "play", "KZSU"); }).detach();
        if (!device_->wait_for_commands(1, 30s))
            return 3;
        return running_clients(putty_dir).empty() ? 4 : 0;
    });
    // After the child's close sequence, the program directory holds the state file.
    EXPECT_TRUE(std::filesystem::exists(ctx_.program_dir / kStateFileName));
}

// The device with one link for the whole test, as the program has it.
class SharedConnectionTest : public RealDeviceTest {
  protected:
    void SetUp() override {
        RealDeviceTest::SetUp();
        // streams_ is built before link_, which is given it. TearDown resets link_ before the base
        // TearDown stops the device.
        streams_.emplace(ctx_.radio_stations, ctx_.directory_server);
        link_.emplace(device_->address(), ctx_.program_dir, ctx_.processes, &alerts_, *streams_,
                      ctx_.local_ip);
    }
    void TearDown() override {
        link_.reset();
        RealDeviceTest::TearDown();
    }

    // The running upstream clients: those that run no command.
    std::vector<int> upstreams() const {
        std::vector<int> found;
        for (const int id : running_clients(device_->putty_dir())) {
            const std::string command_line = read_file("/proc/" + std::to_string(id) + "/cmdline");
            // The arguments in cmdline are separated by NULs. The four-character string including
            // NULs matches a whole "-N" argument, never a substring of another one.
            if (command_line.find(std::string("\0-N\0", 4)) != std::string::npos) {
                found.push_back(id);
            }
        }
        return found;
    }
    // The running clients started ahead of their command.
    std::vector<int> waiting_clients() const {
        std::vector<int> found;
        for (const int id : running_clients(device_->putty_dir())) {
            const std::string command_line = read_file("/proc/" + std::to_string(id) + "/cmdline");
            // Waiting clients are recognised by the first ten characters of kWaitingClientReady in
            // their command line.
            if (command_line.find(kWaitingClientReady.substr(0, 10)) != std::string::npos) {
                found.push_back(id);
            }
        }
        return found;
    }
    // Waits until the link has a client connected and waiting for the next command.
    bool client_waits() {
        // Both must hold within 20 s: the link's own flag, and exactly one matching process.
        return wait_for([&] { return link_->client_waiting() && waiting_clients().size() == 1; },
                        20s);
    }
    // How many connections the device has accepted since it last started.
    std::size_t logins() const {
        const std::string log = read_file(device_->directory() / "sshd.log");
        std::size_t count = 0;
        // Each find starts one character past the last match, so every "Accepted publickey" line
        // is counted once.
        for (std::size_t at = 0; (at = log.find("Accepted publickey", at)) != std::string::npos;
             ++at) {
            ++count;
        }
        return count;
    }
    // Waits up to 10 s until one upstream runs and the device has accepted `expected_logins`.
    bool upstream_up(std::size_t expected_logins) const {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            // At least expected_logins are required, not exactly that many. One upstream process
            // must also be running.
            if (upstreams().size() == 1 && logins() >= expected_logins) {
                return true;
            }
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    void play(std::string_view key) {
        testing::internal::CaptureStdout();
        link_->control_chumby("play", key);
        // The output is captured only so it can be thrown away.
        testing::internal::GetCapturedStdout();
    }

    std::optional<StreamLookup> streams_;
    std::optional<DeviceLink> link_;
};

TEST_F(SharedConnectionTest, LaterCommandsShareOneUpstreamAndANewOneFollowsAKilledOne) {
    const auto started = std::chrono::steady_clock::now();
    play("KZSU");
    const auto handshake = std::chrono::steady_clock::now() - started;
    ASSERT_EQ(device_->commands().size(), 1u);
    // The command's own connection, then the upstream's, which the link uses once it has had
    // twice that command's time (and half a second) for its handshake.
    ASSERT_TRUE(upstream_up(2));
    // The first command took handshake time, and its upstream started after it. The upstream is
    // usable once a further twice that time and 0.5 s have passed, at started + 3×handshake + 500
    // ms. Example: a 200 ms command makes it usable at 1.1 s, and the test wakes at 1.2 s.
    std::this_thread::sleep_until(started + 3 * handshake + 600ms);
    const int first_upstream = upstreams().front();
    play("WXYC");
    link_->control_chumby("volume", "30");
    ASSERT_EQ(device_->commands().size(), 3u);
    // Two logins mean WXYC and the volume command travelled through the upstream instead of
    // opening connections of their own.
    EXPECT_EQ(logins(), 2u) << "the later commands made connections of their own";

    ::kill(first_upstream, SIGKILL);
    // After SIGKILL the upstream is waited out of /proc for up to 5 s, so the next play finds it
    // gone.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!upstreams().empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    play("KZSU");
    EXPECT_EQ(device_->commands(), (std::vector<std::vector<std::string>>{
                                       {"btplay", "http://kzsu.example/stream.mp3"},
                                       {"btplay", "http://wxyc.example/live?a=1&b=2"},
                                       {"chumby_set_volume", "30"},
                                       {"btplay", "http://kzsu.example/stream.mp3"},
                                   }));
    // Four logins: the first command, the first upstream, the last KZSU command's own connection,
    // and the new upstream.
    ASSERT_TRUE(upstream_up(4));
    EXPECT_NE(upstreams().front(), first_upstream);
    EXPECT_TRUE(alerts_.alerts().empty());
}

TEST_F(SharedConnectionTest, LaterCommandsFindTheirClientWaitingAndANewOneFollowsEach) {
    play("KZSU");
    ASSERT_TRUE(upstream_up(2));
    // The device's answers reach the program as they do from a client started for the command.
    device_->set_reaction("btplay", "echo \"playing $1\"; echo 'from the device' >&2; exit 3");
    // The reaction exits 3 and writes to both streams. It still reaches the program as plain
    // output, with no alert, as checked at the end.
    std::vector<std::string> lines;
    for (const std::string key : {"WXYC", "RadioK", "KZSU"}) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(client_waits());
        const int waiting = waiting_clients().front();
        testing::internal::CaptureStdout();
        link_->control_chumby("play", key);
        lines = lines_of(testing::internal::GetCapturedStdout());
        // Four lines: the command line, the standard output line, the standard error line, and an
        // empty one.
        ASSERT_EQ(lines.size(), 4u) << testing::PrintToString(lines);
        EXPECT_TRUE(lines[1].starts_with("Stdout response = playing http://")) << lines[1];
        EXPECT_EQ(lines[2], "Stderr response = from the device");
        // That client ran the command and ended; another waits for the next one.
        EXPECT_TRUE(wait_for([&] { return !process_exists(waiting); }, 5s));
    }
    ASSERT_TRUE(client_waits());
    EXPECT_EQ(device_->commands(), (std::vector<std::vector<std::string>>{
                                       {"btplay", "http://kzsu.example/stream.mp3"},
                                       {"btplay", "http://wxyc.example/live?a=1&b=2"},
                                       {"btplay", "http://radio-k.example/"},
                                       {"btplay", "http://kzsu.example/stream.mp3"},
                                   }));
    // Still two logins: each waiting client ran its command over the upstream.
    EXPECT_EQ(logins(), 2u) << "later commands made connections of their own";

    // When the device is no longer the target, nothing waits on it; the next command starts
    // one again.
    link_->set_aside();
    // set_aside ends the waiting client before it returns, since this check does not wait.
    EXPECT_TRUE(waiting_clients().empty());
    link_->control_chumby("volume", "30");
    EXPECT_TRUE(client_waits());
    EXPECT_EQ(device_->commands().back(), (std::vector<std::string>{"chumby_set_volume", "30"}));
    EXPECT_TRUE(alerts_.alerts().empty());
}

TEST_F(SharedConnectionTest, AWaitingClientThatDiedFallsBackAndOneThatTookItIsNotRerun) {
    play("KZSU");
    ASSERT_TRUE(upstream_up(2));

    // Died before the choice: the command goes by a client of its own, once.
    ASSERT_TRUE(client_waits());
    ::kill(waiting_clients().front(), SIGKILL);
    // The waiting client is gone before the choice, so the command goes by a client of its own,
    // and exactly once.
    ASSERT_TRUE(wait_for([&] { return waiting_clients().empty(); }, 5s));
    testing::internal::CaptureStdout();
    link_->control_chumby("play", "WXYC");
    const std::string fell_back = testing::internal::GetCapturedStdout();
    EXPECT_NE(fell_back.find("The SSH client waiting for the command ended before the Chumby read "
                             "it; the command goes by a client of its own"),
              std::string::npos)
        << fell_back;
    ASSERT_EQ(device_->commands().size(), 2u);

    // Died after it took the command, while the device ran it: it is not run again.
    ASSERT_TRUE(client_waits());
    device_->set_reaction("btplay", "sleep 1");
    const int waiting = waiting_clients().front();
    std::thread request([this] { play("RadioK"); });
    // wait_for_commands(3, ...) sees the device start RadioK. The waiting client that took it is
    // then killed during the 1 s sleep.
    const bool running = device_->wait_for_commands(3, 10s);
    ::kill(waiting, SIGKILL);
    request.join();
    ASSERT_TRUE(running);
    // The reaction is cleared. In the final list, RadioK appears once, so the killed client's
    // command was not run again.
    device_->set_reaction("btplay", "");
    play("KZSU");
    EXPECT_EQ(device_->commands(), (std::vector<std::vector<std::string>>{
                                       {"btplay", "http://kzsu.example/stream.mp3"},
                                       {"btplay", "http://wxyc.example/live?a=1&b=2"},
                                       {"btplay", "http://radio-k.example/"},
                                       {"btplay", "http://kzsu.example/stream.mp3"},
                                   }));
}

TEST_F(SharedConnectionTest, AnUpstreamKilledWhileACommandRunsLeavesItsResultUnknown) {
    const auto started = std::chrono::steady_clock::now();
    play("KZSU");
    const auto handshake = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(upstream_up(2));
    std::this_thread::sleep_until(started + 3 * handshake + 600ms);
    const int upstream = upstreams().front();
    device_->set_reaction("btplay", "sleep 1");

    testing::internal::CaptureStdout();
    std::thread request([this] { link_->control_chumby("play", "WXYC"); });
    const bool running = device_->wait_for_commands(2, 10s);
    // The upstream is killed only once the device runs the command, so the drop happens
    // mid-command.
    if (running) {
        ::kill(upstream, SIGKILL);
    }
    request.join();
    // The capture ends before the fatal assertion, which returns from the test and would otherwise
    // leave standard output redirected.
    const std::string lines = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(running);

    // Two logins show the command went through the upstream and not through a connection of its
    // own.
    EXPECT_EQ(logins(), 2u) << "the command went through the upstream";
    ASSERT_EQ(alerts_.alerts().size(), 1u) << lines;
    EXPECT_EQ(alerts_.alerts()[0].text,
              "Hmm, the connection to your Chumby at " + device_->address() +
                  " dropped while the command ran, so it may or may not have run. Try again in "
                  "a moment...     ");
    EXPECT_TRUE(opened_documents(0).empty());
}

TEST_F(SharedConnectionTest, AfterTheDeviceRestartedTheNextChoicePlaysAndTheUpstreamReturns) {
    play("KZSU");
    ASSERT_TRUE(upstream_up(2));
    device_->restart();
    // The device ended the upstream's connection; the client notices at once.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!upstreams().empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    play("WXYC");
    ASSERT_EQ(device_->commands().size(), 2u);
    EXPECT_EQ(device_->commands().back(),
              (std::vector<std::string>{"btplay", "http://wxyc.example/live?a=1&b=2"}));
    // The log counts from the restart: WXYC's own connection and the new upstream make two.
    EXPECT_TRUE(upstream_up(2));
    EXPECT_TRUE(alerts_.alerts().empty());
}

TEST_F(SharedConnectionTest, TheCloseSequenceEndsTheUpstreamToo) {
    // prepare returns 3 when no upstream comes up and 4 when no client is waiting. Both must end
    // with the close sequence.
    expect_the_close_to_leave_no_client([&] {
        link_->control_chumby("volume", "20");
        if (!upstream_up(2)) {
            return 3;
        }
        return client_waits() ? 0 : 4;
    });
}

TEST_F(RealDeviceTest, EachFailureSaysItsCauseAndOnlyAnAddressFaultOpensTheConfiguration) {
    const RefusingPort refusing;
    const std::string device_settings =
        read_file(device_->putty_dir() / "sessions" / "Default%20Settings");
    // plink's settings without the key file: it has no key to offer at all.
    TemporaryDirectory keyless;
    std::string without_key = device_settings;
    // This erases from "PublicKeyFile=" through its line feed. The length is the line feed's
    // position minus the start, plus one: a 20-byte entry line removes 21 bytes.
    without_key.erase(without_key.find("PublicKeyFile="),
                      without_key.find('\n', without_key.find("PublicKeyFile=")) -
                          without_key.find("PublicKeyFile=") + 1);
    keyless.write("sessions/Default%20Settings", without_key);
    TemporaryDirectory refused_port;
    refused_port.write("sessions/Default%20Settings",
                       "Protocol=ssh\nPortNumber=" + std::to_string(refusing.port()) + "\n");

    const struct {
        const char* name;
        std::string address;
        std::function<void()> prepare;
        std::filesystem::path putty_dir;
        std::string message_start;
        bool opens_configuration;
    } cases[] = {
        // Only loopback exists in the test's network: any other address has no route.
        {"unreachable address", "10.9.9.9", [] {}, device_->putty_dir(),
         unreachable_start("10.9.9.9") + " (plink: \"Unable to open connection: Network is "
                                         "unreachable\")",
         true},
        {"device on, SSH off", "127.0.0.3", [] {}, refused_port.path(),
         "Hmm, something at 127.0.0.3 refused the SSH connection (plink: \"Connection "
         "refused\"): your Chumby seems to be on, but its SSH server is not running.",
         false},
        {"no key to offer", device_->address(), [] {}, keyless.path(),
         "Hmm, your Chumby at " + device_->address() +
             " answered, but it refused the login as root (plink: \"No supported "
             "authentication methods available (server sent: publickey)\"). Set up the SSH "
             "login",
         false},
        {"the key refused", device_->address(),
         [&] { std::ofstream(device_->directory() / "authorized_keys", std::ios::trunc); },
         device_->putty_dir(),
         "Hmm, your Chumby at " + device_->address() +
             " answered, but it refused the login as root (plink: \"No supported "
             "authentication methods available (server sent: publickey)\")",
         false},
        {"host key changed", device_->address(), [&] { device_->change_host_key(); },
         device_->putty_dir(),
         "Careful: your Chumby at " + device_->address() +
             " offers another SSH key than the one plink knows for it (plink: \"Host key not "
             "in manually configured list\"), so nothing was sent.",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(opened_file());
        // Preparations persist from case to case. The last case runs with authorized_keys already
        // emptied, which does not affect it, because the host key is checked before any login.
        c.prepare();
        ::setenv("PUTTYDIR", c.putty_dir.c_str(), 1);
        ctx_.config.set("chumby_addy", c.address);
        const std::size_t before = alerts_.alerts().size();

        run("volume", "50");

        ASSERT_EQ(alerts_.alerts().size(), before + 1);
        EXPECT_EQ(alerts_.alerts().back().title, "Whoops...");
        EXPECT_TRUE(alerts_.alerts().back().text.starts_with(c.message_start))
            << alerts_.alerts().back().text;
        // Only the unreachable address opens the configuration. For the other cases,
        // opened_documents(0) returns at once with no lines.
        EXPECT_EQ(opened_documents(c.opens_configuration ? 1 : 0).size(),
                  c.opens_configuration ? 1u : 0u);
    }
    EXPECT_TRUE(device_->commands().empty());
}

TEST_F(ControlChumbyTest, TheConfigurationOpensOnceARunWhateverFails) {
    ::setenv("PUTTYDIR", directory_.path().c_str(), 1);
    const StreamLookup streams(ctx_.radio_stations, ctx_.directory_server);
    // One link serves both requests, so the opening of the configuration is remembered between
    // them.
    DeviceLink link("10.9.9.9", ctx_.program_dir, ctx_.processes, &alerts_, streams, ctx_.local_ip);
    testing::internal::CaptureStdout();
    link.control_chumby("volume", "50");
    link.control_chumby("play", "KZSU");
    testing::internal::GetCapturedStdout();

    // Both requests fail with an alert each, but the configuration is opened only for the first.
    ASSERT_EQ(alerts_.alerts().size(), 2u);
    EXPECT_TRUE(alerts_.alerts()[1].text.starts_with(unreachable_start("10.9.9.9")));
    // A marker opened after both requests: once it is in, any opening they asked for, started
    // before it, is in too.
    ctx_.processes.open_document("marker");
    EXPECT_EQ(
        opened_documents(2),
        (std::vector<std::string>{(ctx_.program_dir / "configuration.ini").string(), "marker"}));
}

TEST_F(ControlChumbyTest, ADeviceThatSwallowsPacketsIsGivenUpAfterTheTimeLimit) {
    // In a network namespace of its own (root only), where a route through loopback to an
    // address nobody has drops every packet, as a lost device on a real network would.
    constexpr const char* kLost = "198.51.100.7";
    TemporaryDirectory putty;
    // Port 22 on an address whose packets are all dropped: the connection neither succeeds nor is
    // refused.
    putty.write("sessions/Default%20Settings", "Protocol=ssh\nPortNumber=22\n");
    ::setenv("PUTTYDIR", putty.path().c_str(), 1);
    ctx_.config.set("chumby_addy", kLost);

    struct Outcome {
        bool isolated = false;
        std::chrono::steady_clock::duration took{};
    };
    Outcome outcome;
    std::vector<std::string> lines;
    testing::internal::CaptureStdout();
    std::thread isolated([&] {
        // unshare() moves only this thread; what it starts inherits the namespace.
        if (::unshare(CLONE_NEWNET) != 0)
            return;
        // Any error text from ip means the route is missing. The thread then returns with isolated
        // false, and the test fails with the root hint.
        const ProcessOutput set_up = ctx_.processes.run_piped(
            {"sh", "-c", std::string("ip link set lo up && ip route add ") + kLost + "/32 dev lo"});
        if (!set_up.standard_error.empty())
            return;
        outcome.isolated = true;
        const auto start = std::chrono::steady_clock::now();
        // Two choices at once, each on a worker as the window starts them: neither waits for
        // the other.
        std::thread first([&] { control_chumby(ctx_, "play", "KZSU"); });
        std::thread second([&] { control_chumby(ctx_, "volume", "20"); });
        first.join();
        second.join();
        outcome.took = std::chrono::steady_clock::now() - start;
    });
    isolated.join();
    lines = lines_of(testing::internal::GetCapturedStdout());
    ASSERT_TRUE(outcome.isolated) << "needs root for a network namespace and ip(8)";

    // Both requests finish between the limit and the limit plus 10 s, so they ran side by side.
    // Run one after the other, two 15 s waits would pass the upper bound.
    EXPECT_GE(outcome.took, kDeviceCommandTimeLimit);
    EXPECT_LT(outcome.took, kDeviceCommandTimeLimit + 10s);
    ASSERT_EQ(alerts_.alerts().size(), 2u);
    EXPECT_EQ(alerts_.alerts()[0].text, silent_text(kLost, ctx_.current_directory));
    EXPECT_EQ(alerts_.alerts()[1].text, silent_text(kLost, ctx_.current_directory));
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         std::string("The SSH client did not finish within 15 s; ended it and gave "
                                     "up on the Chumby at ") +
                             kLost),
              2);
    // Every client that was given up has ended.
    EXPECT_TRUE(running_clients(putty.path()).empty());
}

TEST_F(ControlChumbyTest, ADroppedConnectionHasItsOwnWording) {
    ctx_.config.set("chumby_addy", "192.0.2.99");
    // The script's error line makes the request look like a connection the device closed after
    // answering.
    install_stand_in_client("",
                            "FATAL ERROR: Remote side unexpectedly closed network connection\n");

    run("volume", "50");

    ASSERT_EQ(alerts_.alerts().size(), 1u);
    EXPECT_TRUE(alerts_.alerts()[0].text.starts_with(
        "Hmm, your Chumby at 192.0.2.99 closed the connection, so the command may or may not "
        "have run."))
        << alerts_.alerts()[0].text;
    // The address was right: the configuration stays closed.
    EXPECT_TRUE(opened_documents(0).empty());
}

TEST_F(ControlChumbyTest, OnlyThePlinksOwnLinesDecideTheDialog) {
    struct Case {
        const char* name;
        const char* output;
        const char* error;
        bool dialog;
    };
    // A fatal line decides the dialog only when it comes from the client itself: on standard
    // error, with no device text before it. The client's own progress lines before a fatal line
    // still count as the client's.
    const Case cases[] = {
        {"fatal error", "", "FATAL ERROR: Network error: Connection timed out\n", true},
        {"cannot open", "", "Unable to open connection:\nHost does not exist\n", true},
        {"fatal error after the device's own text", "",
         "btplay: no such stream\nFATAL ERROR: Remote side unexpectedly closed\n", false},
        {"fatal error after plink's own progress lines", "",
         "Using username \"root\".\nServer refused our key\nFATAL ERROR: No supported "
         "authentication methods available (server sent: publickey)\n",
         true},
        {"fatal error on standard output", "FATAL ERROR: from the device\n", "", false},
        {"quiet success", "", "", false},
    };
    ctx_.config.set("chumby_addy", "192.0.2.99");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        install_stand_in_client(c.output, c.error);
        const std::size_t before = alerts_.alerts().size();
        run("volume", "50");
        EXPECT_EQ(alerts_.alerts().size(), before + (c.dialog ? 1 : 0));
    }
    // Of the three dialogs, the two connection failures open the configuration and the refused
    // login does not, giving two openings.
    EXPECT_EQ(opened_documents(2).size(), 2u);
}

TEST_F(ControlChumbyTest, ClientBesideTheProgramGetsAddressLoginAndCommand) {
    ctx_.config.set("chumby_addy", "192.0.2.99");
    // The client prints "playing\r\nmore". Only the first line is reported, without its carriage
    // return, and the empty standard error still gets its line.
    install_stand_in_client("playing\r\nmore\n", "");

    const std::vector<std::string> lines = run("play", "WXYC");

    EXPECT_EQ(lines_of(read_file(directory_.path() / "client-arguments")),
              (std::vector<std::string>{"192.0.2.99", "-l", "root",
                                        "btplay 'http://wxyc.example/live?a=1&b=2'"}));
    // The client receives the address, -l, root and the remote command as separate arguments. The
    // stream address is single-quoted inside that command.
    EXPECT_EQ(lines,
              (std::vector<std::string>{
                  ctx_.program_dir.string() +
                      "/plink 192.0.2.99 -l root \"btplay 'http://wxyc.example/live?a=1&b=2'\"",
                  "Stdout response = playing",
                  "Stderr response = ",
                  "",
              }));
}

TEST_F(ControlChumbyTest, MissingOrBrokenClientAbandonsTheRequest) {
    TemporaryDirectory empty_path;
    // PATH is set to an empty directory, so no client is found beside the program or on PATH.
    // TearDown restores PATH.
    set_path(empty_path.path().string());
    ctx_.config.set("chumby_addy", "192.0.2.99");

    std::vector<std::string> lines = run("volume", "50");
    EXPECT_EQ(lines, std::vector<std::string>{"Cannot reach the Chumby: no SSH client (plink) in " +
                                              ctx_.program_dir.string() + " or on PATH"});

    // A client beside the program that cannot be run.
    directory_.write("program/plink", "not a program");
    // A file named like the client, but not runnable, is found. The command line is printed, then
    // the failure to run it, and no alert appears.
    lines = run("play", "KZSU");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[1].starts_with("Cannot run the SSH client: ")) << lines[1];
    EXPECT_TRUE(alerts_.alerts().empty());
}

TEST_F(RealDeviceTest, AConnectionCheckRunsNothingTheDeviceLogsAndSaysItAnswered) {
    const StreamLookup streams(ctx_.radio_stations, ctx_.directory_server);
    DeviceLink link(ctx_.config.text("chumby_addy"), ctx_.program_dir, ctx_.processes, ctx_.alerts,
                    streams, ctx_.local_ip);
    std::optional<RequestOutcome> outcome;
    // The callback has already run when check_connection returns, so outcome can be checked right
    // away.
    link.check_connection([&](RequestOutcome ended) { outcome = ended; });
    EXPECT_EQ(outcome, RequestOutcome::done);
    EXPECT_TRUE(device_->commands().empty());
    EXPECT_TRUE(alerts_.alerts().empty());
}

TEST_F(ControlChumbyTest, AConnectionCheckLeftWithTheConfigurationClosedOnlySaysSo) {
    const RefusingPort port;
    TemporaryDirectory putty;
    putty.write("sessions/Default%20Settings",
                "Protocol=ssh\nPortNumber=" + std::to_string(port.port()) + "\n");
    ::setenv("PUTTYDIR", putty.path().c_str(), 1);
    const StreamLookup streams(ctx_.radio_stations, ctx_.directory_server);
    DeviceLink link("127.0.0.3", ctx_.program_dir, ctx_.processes, ctx_.alerts, streams,
                    ctx_.local_ip);
    // With the configuration left closed, the refused connection gives an unreachable outcome and
    // one alert, but nothing is opened.
    link.leave_configuration_closed();
    std::optional<RequestOutcome> outcome;
    testing::internal::CaptureStdout();
    link.check_connection([&](RequestOutcome ended) { outcome = ended; });
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(outcome, RequestOutcome::unreachable);
    EXPECT_EQ(alerts_.alerts().size(), 1u);
    EXPECT_TRUE(opened_documents(0).empty());
}

}  // namespace
