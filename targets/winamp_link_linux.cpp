// The player link on Linux: Audacious, driven through its D-Bus interface with GDBus. Each
// message of the Windows player is translated into the calls that do the same here, and the
// answers are converted back to that player's units.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include <gio/gio.h>
#include <unistd.h>

#include "app/atomic_file.h"
#include "targets/winamp_link.h"

namespace {

constexpr const char* kBusName = "org.atheme.audacious";
constexpr const char* kObjectPath = "/org/atheme/audacious";
constexpr const char* kInterface = "org.atheme.audacious";
// A player that takes longer than this to answer is treated as hung, so the window that asked
// is blocked no longer.
constexpr int kCallTimeoutMs = 3000;
// Audacious owns its bus name a moment before its methods answer.
constexpr auto kStartUpGrace = std::chrono::seconds(2);
// How long a newly handed file may take to show in the playlist.
constexpr auto kAddTimeout = std::chrono::seconds(3);
// The Windows player's forward and rewind commands move by five seconds.
constexpr std::int64_t kSkipMs = 5000;
// One step of the volume commands, on Audacious' 0..100 scale.
constexpr int kVolumeStep = 2;
constexpr int kFadeSteps = 10;
constexpr auto kFadeStepTime = std::chrono::milliseconds(50);

struct GObjectDeleter {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct GVariantDeleter {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};
struct GErrorDeleter {
    void operator()(GError* error) const { g_error_free(error); }
};
struct GFreeDeleter {
    void operator()(gpointer memory) const { g_free(memory); }
};
using Connection = std::unique_ptr<GDBusConnection, GObjectDeleter>;
using Reply = std::unique_ptr<GVariant, GVariantDeleter>;
using Error = std::unique_ptr<GError, GErrorDeleter>;
using GText = std::unique_ptr<gchar, GFreeDeleter>;

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The session bus of this environment, read afresh for every link. GLib's own lookup is not
// used because, without an address, it may start a new bus daemon of its own.
std::string session_bus_address() {
    std::string address = environment("DBUS_SESSION_BUS_ADDRESS");
    if (!address.empty()) {
        return address;
    }
    const std::string runtime_dir = environment("XDG_RUNTIME_DIR");
    if (!runtime_dir.empty() && std::filesystem::exists(runtime_dir + "/bus")) {
        return "unix:path=" + runtime_dir + "/bus";
    }
    throw WinampLinkError("no media player is running: there is no session bus");
}

bool is_no_player(const GError* error) {
    return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER);
}

bool is_not_ready(const GError* error) {
    return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE);
}

// Audacious answers with positions as unsigned numbers, "none" being the largest; the Windows
// player says -1.
PlayerAnswer from_position(guint32 position) {
    return static_cast<PlayerAnswer>(static_cast<gint32>(position));
}

// "4.2" is answered as 0x42, so the link's version text reads "4.2" again.
PlayerAnswer version_answer(const std::string& version) {
    PlayerAnswer answer = 0;
    for (char c : version) {
        if (c == '.')
            continue;
        if (c < '0' || c > '9')
            break;
        answer = answer * 16 + (c - '0');
    }
    return answer;
}

std::string latin1_to_utf8(std::string_view latin1) {
    std::string utf8;
    for (char c : latin1) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            utf8 += c;
        } else {
            utf8 += static_cast<char>(0xC0 | (byte >> 6));
            utf8 += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return utf8;
}

bool is_uri(const std::string& text) {
    const std::size_t colon = text.find("://");
    return colon != std::string::npos && colon > 0 &&
           std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
               return g_ascii_isalnum(c) || c == '+' || c == '-' || c == '.';
           });
}

class AudaciousWindow : public PlayerWindow {
  public:
    explicit AudaciousWindow(Connection connection) : connection_(std::move(connection)) {}

    ~AudaciousWindow() override {
        g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr);
    }

    // Waits out the moment between the player taking its name and answering its methods.
    void wait_until_ready() {
        const auto deadline = std::chrono::steady_clock::now() + kStartUpGrace;
        for (;;) {
            GError* raw_error = nullptr;
            Reply reply(call_raw("Version", nullptr, "(s)", &raw_error));
            if (reply) {
                return;
            }
            Error error(raw_error);
            if (!is_not_ready(error.get()) || std::chrono::steady_clock::now() > deadline) {
                throw failure("Version", error.get());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    PlayerAnswer send_user(int id, PlayerAnswer data) override {
        switch (id) {
            case kUserVersion:
                return version_answer(text("Version"));
            case kUserClearPlaylist:
                call("Clear");
                return 0;
            case kUserPlayingStatus: {
                const std::string status = text("Status");
                return status == "playing" ? 1 : status == "paused" ? 3 : 0;
            }
            case kUserTrackTime:
                if (data == 0) {
                    return unsigned_number("Time");
                }
                if (data == 1) {
                    const PlayerAnswer position = current_position();
                    if (position < 0)
                        return -1;
                    return number("SongLength",
                                  g_variant_new("(u)", static_cast<guint32>(position)));
                }
                break;
            case kUserSeek:
                call("Seek", g_variant_new("(u)", clamp_to_u32(data)));
                return 0;
            case kUserWritePlaylist:
                write_playlist();
                return current_position();
            case kUserSetPlaylistPosition:
                // Jumping beyond the playlist would stop playback instead of being ignored.
                if (data >= 0 && data < number("Length")) {
                    call("Jump", g_variant_new("(u)", static_cast<guint32>(data)));
                }
                return 0;
            case kUserSetVolume: {
                const PlayerAnswer level = std::clamp<PlayerAnswer>(data, 0, 255);
                const int percent = static_cast<int>(std::lround(level * 100.0 / 255.0));
                set_volume(percent, percent);
                return 0;
            }
            case kUserPlaylistLength:
                return number("Length");
            case kUserPlaylistPosition:
                return current_position();
            case kUserTrackInfo: {
                Reply reply = call("Info", nullptr, "(iii)");
                gint32 bit_rate = 0, sample_rate = 0, channels = 0;
                g_variant_get(reply.get(), "(iii)", &bit_rate, &sample_rate, &channels);
                if (data == 0)
                    return sample_rate;
                if (data == 1)
                    return bit_rate / 1000;
                if (data == 2)
                    return channels;
                break;
            }
        }
        throw WinampLinkError("Audacious has no equivalent of user message " + std::to_string(id) +
                              " with data " + std::to_string(data));
    }

    PlayerAnswer send_command(int identifier) override {
        switch (identifier) {
            case kCommandPrev:
                call("Reverse");
                return 0;
            case kCommandNext:
                call("Advance");
                return 0;
            case kCommandPlay:
                call("Play");
                return 0;
            case kCommandPause:
                call("Pause");
                return 0;
            case kCommandStop:
                call("Stop");
                return 0;
            case kCommandFadeOut:
                fade_out();
                return 0;
            case kCommandForward:
                skip(kSkipMs);
                return 0;
            case kCommandRewind:
                skip(-kSkipMs);
                return 0;
            case kCommandRaiseVolume:
                step_volume(kVolumeStep);
                return 0;
            case kCommandLowerVolume:
                step_volume(-kVolumeStep);
                return 0;
        }
        throw WinampLinkError("Audacious has no equivalent of command " +
                              std::to_string(identifier));
    }

    std::string title() override {
        const PlayerAnswer position = current_position();
        if (position < 0) {
            return "";
        }
        return text("SongTitle", g_variant_new("(u)", static_cast<guint32>(position)));
    }

    void copy_data(std::uint32_t kind, const std::string& bytes) override {
        if (kind != kCopyDataPlayFile) {
            throw WinampLinkError("Audacious has no equivalent of copy-data kind " +
                                  std::to_string(kind));
        }
        const std::string text =
            latin1_to_utf8(std::string_view(bytes).substr(0, bytes.find('\0')));
        // Audacious drops a plain path without a word, so a path becomes a file URI.
        std::string uri = text;
        if (!is_uri(text)) {
            const std::string absolute = std::filesystem::absolute(text).string();
            GError* raw_error = nullptr;
            GText converted(g_filename_to_uri(absolute.c_str(), nullptr, &raw_error));
            if (!converted) {
                Error error(raw_error);
                throw WinampLinkError("cannot hand " + text + " to Audacious: " + error->message);
            }
            uri = converted.get();
        }
        // The entry is added by a worker of the player after the call has returned; wait for
        // it, so that a play sent next finds it there, as it would on Windows.
        const PlayerAnswer before = number("Length");
        call("AddUrl", g_variant_new("(s)", uri.c_str()));
        const auto deadline = std::chrono::steady_clock::now() + kAddTimeout;
        while (number("Length") <= before) {
            if (std::chrono::steady_clock::now() > deadline) {
                throw WinampLinkError("Audacious did not add " + uri + " to its playlist");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

  private:
    // Takes ownership of `parameters` (a floating reference); returns the reply or nothing with
    // `error` set.
    GVariant* call_raw(const char* method, GVariant* parameters, const char* reply_type,
                       GError** error) {
        return g_dbus_connection_call_sync(connection_.get(), kBusName, kObjectPath, kInterface,
                                           method, parameters, G_VARIANT_TYPE(reply_type),
                                           G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr,
                                           error);
    }

    static WinampLinkError failure(const char* method, const GError* error) {
        if (is_no_player(error)) {
            return WinampLinkError("no media player is running (nothing answers as " +
                                   std::string(kBusName) + " on the session bus)");
        }
        return WinampLinkError(std::string("the media player did not answer ") + method + ": " +
                               error->message);
    }

    Reply call(const char* method, GVariant* parameters = nullptr, const char* reply_type = "()") {
        GError* raw_error = nullptr;
        Reply reply(call_raw(method, parameters, reply_type, &raw_error));
        if (!reply) {
            Error error(raw_error);
            throw failure(method, error.get());
        }
        return reply;
    }

    PlayerAnswer number(const char* method, GVariant* parameters = nullptr) {
        Reply reply = call(method, parameters, "(i)");
        gint32 value = 0;
        g_variant_get(reply.get(), "(i)", &value);
        return value;
    }

    PlayerAnswer unsigned_number(const char* method) {
        Reply reply = call(method, nullptr, "(u)");
        guint32 value = 0;
        g_variant_get(reply.get(), "(u)", &value);
        return value;
    }

    std::string text(const char* method, GVariant* parameters = nullptr) {
        Reply reply = call(method, parameters, "(s)");
        const gchar* value = nullptr;
        g_variant_get(reply.get(), "(&s)", &value);
        return value;
    }

    PlayerAnswer current_position() {
        Reply reply = call("Position", nullptr, "(u)");
        guint32 value = 0;
        g_variant_get(reply.get(), "(u)", &value);
        return from_position(value);
    }

    static guint32 clamp_to_u32(PlayerAnswer value) {
        return static_cast<guint32>(std::clamp<PlayerAnswer>(value, 0, G_MAXINT32));
    }

    std::pair<int, int> volume() {
        Reply reply = call("Volume", nullptr, "(ii)");
        gint32 left = 0, right = 0;
        g_variant_get(reply.get(), "(ii)", &left, &right);
        return {left, right};
    }

    void set_volume(int left, int right) { call("SetVolume", g_variant_new("(ii)", left, right)); }

    void step_volume(int step) {
        const auto [left, right] = volume();
        set_volume(std::clamp(left + step, 0, 100), std::clamp(right + step, 0, 100));
    }

    void skip(std::int64_t milliseconds) {
        call("Seek", g_variant_new("(u)", clamp_to_u32(unsigned_number("Time") + milliseconds)));
    }

    // Lowers the volume to silence, stops, and puts the volume back for the next track, as the
    // Windows player's fade-out does.
    void fade_out() {
        const auto [left, right] = volume();
        for (int step = kFadeSteps - 1; step >= 0; --step) {
            set_volume(left * step / kFadeSteps, right * step / kFadeSteps);
            std::this_thread::sleep_for(kFadeStepTime);
        }
        call("Stop");
        set_volume(left, right);
    }

    // Audacious has no call that writes its playlist out, so the M3U is written here from the
    // entries it reports, local files as paths and everything else as the address.
    void write_playlist() {
        std::string m3u = "#EXTM3U\n";
        const PlayerAnswer length = number("Length");
        for (PlayerAnswer i = 0; i < length; ++i) {
            const std::string entry =
                text("SongFilename", g_variant_new("(u)", static_cast<guint32>(i)));
            const std::string title =
                text("SongTitle", g_variant_new("(u)", static_cast<guint32>(i)));
            const PlayerAnswer seconds =
                number("SongLength", g_variant_new("(u)", static_cast<guint32>(i)));
            std::string line = entry;
            if (GText path{g_filename_from_uri(entry.c_str(), nullptr, nullptr)}) {
                line = path.get();
            }
            m3u += "#EXTINF:" + std::to_string(seconds) + "," + title + "\n" + line + "\n";
        }
        const std::filesystem::path file = dumped_playlist_path();
        try {
            std::filesystem::create_directories(file.parent_path());
            write_file_atomically(file, m3u);
        } catch (const std::exception& error) {
            throw WinampLinkError("cannot write the playlist " + file.string() + ": " +
                                  error.what());
        }
    }

    Connection connection_;
};

}  // namespace

std::unique_ptr<PlayerWindow> find_player_window() {
    const std::string address = session_bus_address();
    GError* raw_error = nullptr;
    Connection connection(g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &raw_error));
    if (!connection) {
        Error error(raw_error);
        throw WinampLinkError("no media player is running: cannot reach the session bus at " +
                              address + ": " + error->message);
    }
    auto window = std::make_unique<AudaciousWindow>(std::move(connection));
    window->wait_until_ready();
    return window;
}

std::filesystem::path player_executable() {
    const std::string path = environment("PATH");
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(':', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string directory = path.substr(start, end - start);
        const std::filesystem::path candidate =
            std::filesystem::path(directory.empty() ? "." : directory) / "audacious";
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error) &&
            ::access(candidate.c_str(), X_OK) == 0) {
            return std::filesystem::absolute(candidate, error);
        }
        start = end + 1;
    }
    return "audacious";
}

std::filesystem::path dumped_playlist_path() {
    std::filesystem::path config = environment("XDG_CONFIG_HOME");
    if (config.empty() || !config.is_absolute()) {
        config = std::filesystem::path(environment("HOME")) / ".config";
    }
    return config / "audacious" / "winamp.m3u";
}
