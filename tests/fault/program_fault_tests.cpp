// The real program under faults: killed while it closes, a read-only program directory, a
// directory server that breaks off or never stops, a taken port 80, a device that hangs up or a
// client killed from outside, and a burst of station choices. Each process has a private network
// (tests/support/private_network.h), so the fixed ports are ours and the cases run in parallel.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "settings/state_file.h"
#include "tests/support/program_fixture.h"
#include "tests/support/test_device.h"
#include "tests/support/virtual_display.h"
#include "tests/support/wait_for.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Client points of the controls, inside each control's place.
const std::pair<int, int> kCollege{200, 133}, kVolume{185, 333}, kClose{331, 333};

// Twelve college stations (sorted by name, after the caption and the stop entry); the streams
// stay on loopback.
std::string directory_document() {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<stations>\n";
    for (int i = 10; i < 22; ++i) {
        xml += "  <station><station_name>K" + std::to_string(i) +
               "</station_name><genre>college</genre><frequency>" + std::to_string(i) +
               ".1 FM</frequency><stream_url>http://127.0.0.1:9/k" + std::to_string(i) +
               ".mp3</stream_url></station>\n";
    }
    return xml + "</stations>\n";
}

int listening_socket(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 16) != 0) {
        ::close(fd);
        throw std::runtime_error("cannot listen on port " + std::to_string(port));
    }
    return fd;
}

// A directory server that answers every request with a 200 and the headers and body bytes
// given, then closes the connection: a body shorter than its Content-Length is one cut off.
class BrokenDirectoryServer {
  public:
    BrokenDirectoryServer(std::string headers, std::size_t body_bytes)
        : listener_(listening_socket(kDirectoryPort)),
          headers_(std::move(headers)),
          body_bytes_(body_bytes),
          thread_([this] { serve(); }) {}
    ~BrokenDirectoryServer() {
        stopping_ = true;
        thread_.join();
        ::close(listener_);
    }

  private:
    void serve() {
        while (!stopping_) {
            pollfd waiting{listener_, POLLIN, 0};
            if (::poll(&waiting, 1, 100) <= 0) {
                continue;
            }
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                continue;
            }
            char request[4096];
            (void)!::read(client, request, sizeof request);
            bool open = ::send(client, headers_.data(), headers_.size(), MSG_NOSIGNAL) > 0;
            const std::string chunk(64 * 1024, 'x');
            for (std::size_t sent = 0; open && !stopping_ && sent < body_bytes_;) {
                const std::size_t n = std::min(chunk.size(), body_bytes_ - sent);
                const ssize_t written = ::send(client, chunk.data(), n, MSG_NOSIGNAL);
                open = written > 0;
                sent += open ? static_cast<std::size_t>(written) : 0;
            }
            ::close(client);
        }
    }

    int listener_;
    std::string headers_;
    std::size_t body_bytes_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// The ids of the living children of process `parent`, and how many of them are zombies.
struct Children {
    std::vector<pid_t> ids;
    int zombies = 0;
};

Children children_of(pid_t parent) {
    Children children;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        // "pid (comm) state ppid ...": the name may hold spaces, so read from its last ')'.
        const std::string stat = read_file(entry.path() / "stat");
        const auto end = stat.rfind(')');
        if (end == std::string::npos) {
            continue;
        }
        std::istringstream rest(stat.substr(end + 1));
        char state = 0;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent) {
            children.ids.push_back(std::stoi(name));
            children.zombies += state == 'Z' ? 1 : 0;
        }
    }
    return children;
}

// The same without the device link's kept clients, which live until the close sequence ends
// them: the upstream connection (a client that runs no command, "-N") and the client waiting for
// the next command (whose remote shell says it is ready for one).
Children command_children_of(pid_t parent) {
    Children children;
    const Children all = children_of(parent);
    children.zombies = all.zombies;
    for (const pid_t child : all.ids) {
        const std::string command_line = read_file("/proc/" + std::to_string(child) + "/cmdline");
        if (command_line.find(std::string("\0-N\0", 4)) == std::string::npos &&
            command_line.find("ready for one command") == std::string::npos) {
            children.ids.push_back(child);
        }
    }
    return children;
}

std::string process_name(pid_t pid) {
    std::string name = read_file("/proc/" + std::to_string(pid) + "/comm");
    while (!name.empty() && name.back() == '\n') {
        name.pop_back();
    }
    return name;
}

int thread_count(pid_t pid) {
    int count = 0;
    std::error_code error;
    for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error);
         !error && it != fs::directory_iterator(); it.increment(error)) {
        ++count;
    }
    return count;
}

// The process's peak resident memory (VmHWM) in KiB; 0 when it cannot be read.
long peak_resident_kib(pid_t pid) {
    std::istringstream status(read_file("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return 0;
}

// Makes `directory` read-only for this process and its children by binding it onto itself;
// the binding goes with the object (or with this process's private mount namespace).
class ReadOnlyBinding {
  public:
    explicit ReadOnlyBinding(const fs::path& directory) : directory_(directory) {
        if (::mount(directory.c_str(), directory.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            throw std::runtime_error("cannot bind " + directory.string());
        }
        if (::mount(nullptr, directory.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                    nullptr) != 0) {
            ::umount2(directory.c_str(), MNT_DETACH);
            throw std::runtime_error("cannot make " + directory.string() + " read-only");
        }
    }
    ~ReadOnlyBinding() { ::umount2(directory_.c_str(), MNT_DETACH); }
    ReadOnlyBinding(const ReadOnlyBinding&) = delete;
    ReadOnlyBinding& operator=(const ReadOnlyBinding&) = delete;

  private:
    fs::path directory_;
};

class ProgramFaultTest : public ProgramFixture {
  protected:
    ProgramFaultTest() : ProgramFixture(directory_document()) {}
};

TEST_F(ProgramFaultTest, AKillAtAnyPointOfTheCloseLeavesTheOldOrTheNewSettingsWhole) {
    configure("127.0.0.93");
    start_directory_service();
    // The old file holds less than the program saves, so the two contents always differ.
    const std::string old_contents = encode_state_file({{"mode", std::string("Winamp")}});
    const fs::path saved = program_dir() / "pickled.ini";

    // An undisturbed close gives the new contents.
    std::ofstream(saved, std::ios::binary) << old_contents;
    start_program();
    wait_for_window();
    const auto requested = std::chrono::steady_clock::now();
    request_close(display.name(), std::stoul(window));
    ASSERT_EQ(wavelark->wait_for_exit(10s), 1) << wavelark->output();
    const auto close_time = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - requested);
    const std::string new_contents = read_file(saved);
    ASSERT_TRUE(decode_state_file(new_contents));
    ASSERT_NE(new_contents, old_contents);

    // Kills spread evenly over the time the undisturbed close took (which includes up to 20 ms of
    // polling), from before the request is handled to after the program has gone.
    constexpr int kRounds = 12;
    int kept_old = 0, got_new = 0;
    for (int round = 0; round < kRounds; ++round) {
        const auto delay = close_time * round / (kRounds - 1);
        SCOPED_TRACE("killed " + std::to_string(delay.count()) + " us after the close request");
        std::ofstream(saved, std::ios::binary | std::ios::trunc) << old_contents;
        start_program();
        wait_for_window();
        request_close(display.name(), std::stoul(window));
        std::this_thread::sleep_for(delay);
        ::kill(wavelark->pid(), SIGKILL);
        wavelark->wait_for_exit(10s);
        const std::string contents = read_file(saved);
        EXPECT_TRUE(contents == old_contents || contents == new_contents)
            << "partial settings file: " << contents.size() << " bytes";
        kept_old += contents == old_contents;
        got_new += contents == new_contents;
    }
    const auto leftovers = [&] {
        int count = 0;
        for (const auto& entry : fs::directory_iterator(program_dir())) {
            count += entry.path().filename().string().rfind(".pickled.ini.", 0) == 0;
        }
        return count;
    };
    std::cout << "temporary files left by the kills: " << leftovers() << "\n";
    std::cout << "undisturbed close: " << close_time.count()
              << " us; kills that kept the old file: " << kept_old
              << ", that found the new one: " << got_new << "\n";

    // The next close that completes clears what the killed ones left.
    start_program();
    wait_for_window();
    request_close(display.name(), std::stoul(window));
    ASSERT_EQ(wavelark->wait_for_exit(10s), 1) << wavelark->output();
    EXPECT_EQ(read_file(saved), new_contents);
    EXPECT_EQ(leftovers(), 0);
}

TEST_F(ProgramFaultTest, AReadOnlyProgramDirectoryStillClosesWithStatusOneAndSaysWhy) {
    configure("127.0.0.93");
    const std::string old_contents = encode_state_file({{"mode", std::string("Winamp")}});
    std::ofstream(program_dir() / "pickled.ini", std::ios::binary) << old_contents;
    start_directory_service();
    start_program();
    wait_for_window();
    ReadOnlyBinding read_only(program_dir());
    ASSERT_FALSE(std::ofstream(program_dir() / "probe")) << "the directory is still writable";

    click(kClose);
    EXPECT_EQ(wavelark->wait_for_exit(10s), 1) << wavelark->output();
    EXPECT_NE(wavelark->output().find("Could not save the settings: cannot write " +
                                      (program_dir() / "pickled.ini").string() +
                                      ": Read-only file system"),
              std::string::npos)
        << wavelark->output();
    EXPECT_EQ(read_file(program_dir() / "pickled.ini"), old_contents);
}

TEST_F(ProgramFaultTest, ADirectoryCutOffOrEndlessShowsTheBoxAndExitsWithBoundedMemory) {
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    struct Case {
        const char* name;
        std::size_t announced;  // Content-Length; 0: none, the body ends with the connection
        std::size_t sent;
        const char* reason;
    };
    const Case cases[] = {
        {"cut off mid-body", 4 * kMiB, kMiB, "No complete answer from http://127.0.0.1:8731"},
        {"200 MB announced", 200 * kMiB, 200 * kMiB, "larger than 64 MiB"},
        {"200 MB unannounced", 0, 200 * kMiB, "larger than 64 MiB"},
    };
    configure("127.0.0.93");
    long small_body_peak_kib = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string headers = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n";
        headers += c.announced ? "Content-Length: " + std::to_string(c.announced) + "\r\n"
                               : std::string("Connection: close\r\n");
        BrokenDirectoryServer server(headers + "\r\n", c.sent);
        start_program();
        ASSERT_TRUE(wavelark->wait_for_output("Error downloading XML file... ", 30s))
            << wavelark->output();
        EXPECT_NE(wavelark->output().find(c.reason), std::string::npos) << wavelark->output();
        // The box is up while the program still runs, so its peak memory can be read.
        const std::string box = xdotool("search --sync --onlyvisible --name '^Whoops...$'");
        const long peak_kib = peak_resident_kib(wavelark->pid());
        std::cout << c.name << ": peak resident memory " << peak_kib / 1024 << " MiB\n";
        // Measured against the program with a 1 MiB body (the first case), whatever the build:
        // the download stops at 64 MiB, which with the blocks its growth left behind (kept for a
        // while by the sanitizer build) stays under 160 MiB; a 200 MiB body held whole would not.
        if (small_body_peak_kib == 0) {
            small_body_peak_kib = peak_kib;
        } else {
            EXPECT_LT(peak_kib - small_body_peak_kib, 160 * 1024);
        }
        EXPECT_THROW(xdotool("search --onlyvisible --name '^Wavelark$'"), std::runtime_error);
        xdotool("windowfocus --sync " + box + " key Return");
        EXPECT_EQ(wavelark->wait_for_exit(10s), 1) << wavelark->output();
    }
}

TEST_F(ProgramFaultTest, APort80TakenByAnotherProgramStillGivesTheWindow) {
    const int taken = listening_socket(80);
    configure("127.0.0.93");
    start_directory_service();
    start_program();
    wait_for_window();
    EXPECT_NE(wavelark->output().find("The webserver cannot open port 80 (Address already in use): "
                                      "it listens on port 8080 instead"),
              std::string::npos)
        << wavelark->output();
    click(kClose);
    EXPECT_EQ(wavelark->wait_for_exit(10s), 1) << wavelark->output();
    ::close(taken);
}

TEST_F(ProgramFaultTest, AnInterruptedDeviceCommandLeavesTheWindowUsableForTheNext) {
    struct Case {
        const char* name;
        // Shell text run on the device while the station command runs.
        const char* reaction;
        // Whether the client is killed from this side once the command has arrived.
        bool kill_client;
        // Whether the client says it lost the device, which brings up the "Whoops..." dialog.
        bool says_lost;
    };
    const Case cases[] = {
        // The session's own server process goes: the client sees the connection drop.
        {"the device hangs up",
         "p=$PPID; while [ \"$p\" -gt 1 ] && [ \"$(cat /proc/$p/comm)\" != sshd ]; do "
         "p=$(sed 's/.*) . //' /proc/$p/stat | cut -d' ' -f1); done; kill -9 $p; sleep 30",
         false, true},
        {"the client is killed", "sleep 30", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestDevice device;
        device.set_reaction("btplay", c.reaction);
        configure(device.address());
        // Each case starts afresh: the volume an earlier case chose would be kept.
        fs::remove(program_dir() / "pickled.ini");
        if (!directory_service) {
            start_directory_service();
        }
        start_program(device.client_environment());
        wait_for_window();

        choose(kCollege, 2);
        ASSERT_TRUE(device.wait_for_commands(1, 20s)) << wavelark->output();
        if (c.kill_client) {
            std::vector<pid_t> clients;
            ASSERT_TRUE(wait_for(
                [&] {
                    clients.clear();
                    for (pid_t child : children_of(wavelark->pid()).ids) {
                        if (process_name(child) == "plink") {
                            clients.push_back(child);
                        }
                    }
                    return !clients.empty();
                },
                5s));
            for (pid_t client : clients) {
                ::kill(client, SIGKILL);
            }
        }
        // The station request's worker reports how its client ended.
        ASSERT_TRUE(wavelark->wait_for_output("Stderr response = ", 20s)) << wavelark->output();
        EXPECT_EQ(wavelark->output().find("FATAL ERROR") != std::string::npos, c.says_lost)
            << wavelark->output();
        if (c.says_lost) {
            answer_whoops();
        }

        choose(kVolume, 3);
        ASSERT_TRUE(device.wait_for_commands(2, 20s)) << wavelark->output();
        EXPECT_EQ(device.commands().at(1), (std::vector<std::string>{"chumby_set_volume", "80"}));
        // The window is still there (its title names the station playing).
        EXPECT_NE(xdotool("search --onlyvisible --name 'Wavelark$'").find(window),
                  std::string::npos);
        click(kClose);
        EXPECT_EQ(wavelark->wait_for_exit(10s), 1) << wavelark->output();
    }
}

TEST_F(ProgramFaultTest, TenStationChoicesInASecondAllEndAndLeaveNoZombie) {
    TestDevice device;
    // Each command outlasts the burst, so the choices queue behind the one the device runs.
    device.set_reaction("btplay", "sleep 1");
    configure(device.address());
    start_directory_service();
    start_program(device.client_environment());
    wait_for_window();
    choose(kCollege, 2);
    ASSERT_TRUE(device.wait_for_commands(1, 20s)) << wavelark->output();
    ASSERT_TRUE(wait_for([&] { return command_children_of(wavelark->pid()).ids.empty(); }, 10s));
    const int threads_before = thread_count(wavelark->pid());

    // Down on the closed chooser, which keeps the focus, steps through its entries, one choice
    // a step (the wheel no longer chooses).
    xdotool("key --repeat 10 --delay 100 Down");
    const std::vector<std::string> last = {"btplay", "http://127.0.0.1:9/k20.mp3"};
    EXPECT_TRUE(wait_for([&] { return device.commands().back() == last; }, 30s))
        << device.commands().size() << " commands\n"
        << wavelark->output();
    // In the order chosen; of those that waited behind a busy device only the last went out.
    const auto commands = device.commands();
    std::vector<std::vector<std::string>> burst(commands.begin() + 1, commands.end());
    std::vector<std::vector<std::string>> in_order = burst;
    std::sort(in_order.begin(), in_order.end());
    EXPECT_EQ(burst, in_order);
    EXPECT_LT(burst.size(), 10u);
    EXPECT_TRUE(wait_for(
        [&] {
            return command_children_of(wavelark->pid()).ids.empty() &&
                   thread_count(wavelark->pid()) <= threads_before;
        },
        20s))
        << command_children_of(wavelark->pid()).ids.size() << " children ("
        << command_children_of(wavelark->pid()).zombies << " zombies), "
        << thread_count(wavelark->pid()) << " threads against " << threads_before;
    // The window is still there (its title names the station playing).
    EXPECT_NE(xdotool("search --onlyvisible --name 'Wavelark$'").find(window), std::string::npos);
    click(kClose);
    EXPECT_EQ(wavelark->wait_for_exit(10s), 1) << wavelark->output();
}

}  // namespace
