#include "tests/support/test_player.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gio/gio.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr auto kStartTimeout = std::chrono::seconds(30);
constexpr auto kStopTimeout = std::chrono::seconds(5);

std::filesystem::path find_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string directories = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= directories.size()) {
        std::size_t end = directories.find(':', start);
        if (end == std::string::npos)
            end = directories.size();
        const std::filesystem::path candidate =
            std::filesystem::path(directories.substr(start, end - start)) / name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    throw std::runtime_error(name + " is not installed (scripts/install-deps installs it)");
}

// Audacious picks the first output that starts, which on a machine without a sound card is ALSA
// writing nowhere, so time would never advance. A registry that lists only the SDL output, as
// enabled, makes it the one in use; every other plugin is then found afresh as new.
std::string plugin_registry() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib", error)) {
        const std::filesystem::path plugin = entry.path() / "audacious/Output/sdlout.so";
        struct stat info {};
        if (::stat(plugin.c_str(), &info) != 0)
            continue;
        return "format 11\noutput " + plugin.string() + "\nstamp " + std::to_string(info.st_mtime) +
               "\nversion 48\nflags 0\nname SDL Output\ndomain audacious-plugins\npriority 9\n"
               "about 1\nconfig 0\nenabled 1\n";
    }
    throw std::runtime_error("Audacious' SDL output plugin is not installed");
}

// Starts `program` as a child of this thread that the system kills when this thread ends, with
// `environment`, standard input from /dev/null and both outputs appended to `log`; descriptor
// `keep` (if not -1) stays open in the child as descriptor 3.
int spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
          const std::filesystem::path& log, int keep = -1) {
    const std::string program = find_program(arguments.front()).string();
    std::vector<char*> argv, envp;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    for (const std::string& variable : environment)
        envp.push_back(const_cast<char*>(variable.c_str()));
    envp.push_back(nullptr);
    const std::string log_path = log.string();
    const pid_t parent = ::getpid();

    const pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error(std::string("cannot fork: ") + std::strerror(errno));
    }
    if (pid == 0) {
        // Only async-signal-safe calls from here on: the parent may have other threads.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
        // Descriptor 3 first, so that the files opened below cannot take its number.
        if (keep == 3) {
            ::fcntl(3, F_SETFD, 0);
        } else if (keep >= 0 && ::dup2(keep, 3) < 0) {
            ::_exit(127);
        }
        const int null = ::open("/dev/null", O_RDONLY);
        const int out = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (null < 0 || out < 0)
            ::_exit(127);
        ::dup2(null, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    return pid;
}

// Ends `pid` with SIGTERM, then SIGKILL if it lingers, and reaps it.
void end_child(int pid) {
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + kStopTimeout;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR))
            return;
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Reads the bus address that the daemon prints on `fd`, up to its line feed.
std::string read_address(int fd) {
    std::string address;
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (address.empty() || address.back() != '\n') {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd watched{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&watched, 1, static_cast<int>(left.count())) <= 0) {
            throw std::runtime_error("the test bus did not print its address");
        }
        char buffer[256];
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count <= 0) {
            throw std::runtime_error("the test bus ended before printing its address");
        }
        address.append(buffer, static_cast<std::size_t>(count));
    }
    address.pop_back();
    return address;
}

std::vector<std::string> environment_with(const std::vector<std::string>& overrides) {
    std::vector<std::string> environment;
    for (char** variable = environ; *variable; ++variable) {
        const std::string entry = *variable;
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = name == "DBUS_SESSION_BUS_ADDRESS";
        for (const std::string& override_entry : overrides) {
            replaced = replaced || override_entry.starts_with(name + "=");
        }
        if (!replaced)
            environment.push_back(entry);
    }
    environment.insert(environment.end(), overrides.begin(), overrides.end());
    return environment;
}

}  // namespace

TestPlayer::TestPlayer() {
    home_.write("config/audacious/config",
                "[audacious]\nresume_playback_on_startup=FALSE\nsoftware_volume_control=TRUE\n");
    home_.write("config/audacious/plugin-registry", plugin_registry());
    std::filesystem::create_directories(home_.path() / "cache");
    std::filesystem::create_directories(home_.path() / "data");
    const std::filesystem::path log = home_.path() / "player.log";

    try {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            throw std::runtime_error(std::string("cannot make a pipe: ") + std::strerror(errno));
        }
        try {
            bus_pid_ = spawn({"dbus-daemon", "--session", "--nofork", "--print-address=3"},
                             environment_with({}), log, ends[1]);
        } catch (...) {
            ::close(ends[0]);
            ::close(ends[1]);
            throw;
        }
        ::close(ends[1]);
        try {
            bus_address_ = read_address(ends[0]);
        } catch (...) {
            ::close(ends[0]);
            throw;
        }
        ::close(ends[0]);

        player_pid_ = spawn({"audacious", "-H"},
                            environment_with({
                                "DBUS_SESSION_BUS_ADDRESS=" + bus_address_,
                                "XDG_CONFIG_HOME=" + config_home().string(),
                                "XDG_CACHE_HOME=" + (home_.path() / "cache").string(),
                                "XDG_DATA_HOME=" + (home_.path() / "data").string(),
                                "SDL_AUDIODRIVER=dummy",
                            }),
                            log);

        GError* error = nullptr;
        connection_ = g_dbus_connection_new_for_address_sync(
            bus_address_.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (!connection_) {
            const std::string message = error->message;
            g_error_free(error);
            throw std::runtime_error("cannot connect to the test bus: " + message);
        }
        // A call that comes while Audacious is still setting up its main loop makes it abort
        // (an assertion): call nothing of it before its media controls plugin, loaded after
        // that, has taken its name. The bus itself answers whether it has.
        const auto plugins_loaded = [this] {
            GVariant* reply = g_dbus_connection_call_sync(
                static_cast<GDBusConnection*>(connection_), "org.freedesktop.DBus",
                "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                g_variant_new("(s)", "org.mpris.MediaPlayer2.audacious"), G_VARIANT_TYPE("(b)"),
                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
            if (!reply) {
                return false;
            }
            gboolean owned = FALSE;
            g_variant_get(reply, "(b)", &owned);
            g_variant_unref(reply);
            return owned == TRUE;
        };
        // Audacious takes its bus name before it has loaded its configuration and plugins, and
        // its methods answer a moment later still: wait until the configuration written above
        // is in effect, so that no test talks to a half-started player.
        const bool answered =
            wait_for(plugins_loaded, kStartTimeout) &&
            wait_for(
                [this] {
                    try {
                        return call("ConfigGet", "('audacious', 'software_volume_control')") ==
                               "('TRUE',)";
                    } catch (const std::runtime_error&) {
                        return false;
                    }
                },
                kStartTimeout);
        // Even then it may still be busy starting, and on a loaded machine answer playback
        // calls slower than the link waits for: wait until it answers one well within that.
        const auto answers_promptly = [this] {
            const auto start = std::chrono::steady_clock::now();
            try {
                call("Stop");
            } catch (const std::runtime_error&) {
                return false;
            }
            return std::chrono::steady_clock::now() - start < std::chrono::milliseconds(500);
        };
        const bool prompt = answered && wait_for(answers_promptly, kStartTimeout);
        if (!prompt) {
            throw std::runtime_error("the test player did not answer; its output:\n" +
                                     read_file(log));
        }
    } catch (...) {
        stop();
        throw;
    }
}

TestPlayer::~TestPlayer() {
    stop();
}

void TestPlayer::stop() {
    if (connection_) {
        auto* connection = static_cast<GDBusConnection*>(connection_);
        g_dbus_connection_close_sync(connection, nullptr, nullptr);
        g_object_unref(connection);
        connection_ = nullptr;
    }
    if (player_pid_ > 0) {
        // A player that is gone before being stopped has crashed or quit: its output says why a
        // test that used it failed.
        int status = 0;
        if (::waitpid(player_pid_, &status, WNOHANG) == player_pid_) {
            std::fprintf(stderr, "The test player ended by itself (%s %d); its output:\n%s\n",
                         WIFSIGNALED(status) ? "signal" : "exit status",
                         WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status),
                         read_file(home_.path() / "player.log").c_str());
            player_pid_ = -1;
        }
    }
    end_child(player_pid_);
    player_pid_ = -1;
    end_child(bus_pid_);
    bus_pid_ = -1;
}

void TestPlayer::use_in_this_process(ScopedEnvironment& environment) const {
    environment.set("DBUS_SESSION_BUS_ADDRESS", bus_address_);
    environment.set("XDG_CONFIG_HOME", config_home().string());
    environment.set("XDG_CACHE_HOME", (home_.path() / "cache").string());
    environment.set("XDG_DATA_HOME", (home_.path() / "data").string());
    environment.set("SDL_AUDIODRIVER", "dummy");
}

std::string TestPlayer::call(const std::string& method, const std::string& arguments) const {
    if (!connection_) {
        throw std::runtime_error("the test player is stopped");
    }
    GError* error = nullptr;
    GVariant* parameters = nullptr;
    if (!arguments.empty()) {
        parameters = g_variant_parse(nullptr, arguments.c_str(), nullptr, nullptr, &error);
        if (!parameters) {
            const std::string message = error->message;
            g_error_free(error);
            throw std::runtime_error("bad arguments " + arguments + ": " + message);
        }
    }
    GVariant* reply = g_dbus_connection_call_sync(
        static_cast<GDBusConnection*>(connection_), "org.atheme.audacious", "/org/atheme/audacious",
        "org.atheme.audacious", method.c_str(), parameters, nullptr,
        G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, &error);
    if (!reply) {
        const std::string message = error->message;
        g_error_free(error);
        throw std::runtime_error("the test player did not answer " + method + ": " + message);
    }
    gchar* text = g_variant_print(reply, FALSE);
    const std::string printed = text;
    g_free(text);
    g_variant_unref(reply);
    return printed;
}

void write_tone_wav(const std::filesystem::path& path, double seconds, int sample_rate) {
    const auto frames = static_cast<std::uint32_t>(seconds * sample_rate);
    const std::uint32_t data_size = frames * 2;
    std::string bytes;
    auto put = [&bytes](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    bytes += "RIFF";
    put(36 + data_size, 4);
    bytes += "WAVEfmt ";
    put(16, 4);
    put(1, 2);  // PCM
    put(1, 2);  // mono
    put(static_cast<std::uint32_t>(sample_rate), 4);
    put(static_cast<std::uint32_t>(sample_rate) * 2, 4);
    put(2, 2);
    put(16, 2);
    bytes += "data";
    put(data_size, 4);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double sample = 8000.0 * std::sin(2.0 * M_PI * 440.0 * i / sample_rate);
        put(static_cast<std::uint16_t>(static_cast<std::int16_t>(sample)), 2);
    }
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}
