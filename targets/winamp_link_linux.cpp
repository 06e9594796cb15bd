// The player link on Linux: Audacious, driven through its D-Bus interface. Each message of the
// Windows player is translated into the calls that do the same here, and the answers are
// converted back to that player's units.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include <glib.h>

#include "base/atomic_file.h"
#include "base/executable_search.h"
#include "base/utf8.h"
#include "targets/audacious_bus_linux.h"
#include "targets/winamp_link.h"

namespace {

// How long a newly handed file may take to show in the playlist.
constexpr auto kAddTimeout = std::chrono::seconds(3);
// The Windows player's forward and rewind commands move by five seconds.
constexpr std::int64_t kSkipMs = 5000;
// One step of the volume commands, on Audacious' 0..100 scale.
constexpr int kVolumeStep = 2;
constexpr int kFadeSteps = 10;
constexpr auto kFadeStepTime = std::chrono::milliseconds(50);

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Audacious answers with positions as unsigned numbers, "none" being the largest; the Windows
// player says -1.
PlayerAnswer from_position(guint32 position) {
    return static_cast<PlayerAnswer>(static_cast<gint32>(position));
}

// The argument of the calls that take a playlist entry or a time.
GVariant* position_argument(PlayerAnswer position) {
    return g_variant_new("(u)", static_cast<guint32>(position));
}

guint32 clamp_to_u32(PlayerAnswer value) {
    return static_cast<guint32>(std::clamp<PlayerAnswer>(value, 0, G_MAXINT32));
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

bool is_uri(const std::string& text) {
    const std::size_t colon = text.find("://");
    return colon != std::string::npos && colon > 0 &&
           std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
               return g_ascii_isalnum(c) || c == '+' || c == '-' || c == '.';
           });
}

// `text` as Audacious takes it: an address as it is, a path as a file URI (a plain path is
// dropped without a word). Throws WinampLinkError when the path has no URI.
std::string uri_for(const std::string& text) {
    if (is_uri(text)) {
        return text;
    }
    const std::string absolute = std::filesystem::absolute(text).string();
    g_autoptr(GError) error = nullptr;
    g_autofree gchar* uri = g_filename_to_uri(absolute.c_str(), nullptr, &error);
    if (!uri) {
        throw WinampLinkError("cannot hand " + text + " to Audacious: " + error->message);
    }
    return uri;
}

// One playlist entry: a local file's path or else the address, its title, its length in seconds.
struct PlaylistEntry {
    std::string location;
    std::string title;
    PlayerAnswer seconds;
};

// Writes `entries` to `file` as an extended M3U playlist, creating its folder. Throws
// WinampLinkError when the file cannot be written.
void write_m3u(const std::filesystem::path& file, const std::vector<PlaylistEntry>& entries) {
    std::string m3u = "#EXTM3U\n";
    for (const PlaylistEntry& entry : entries) {
        m3u += "#EXTINF:" + std::to_string(entry.seconds) + "," + entry.title + "\n" +
               entry.location + "\n";
    }
    try {
        std::filesystem::create_directories(file.parent_path());
        write_file_atomically(file, m3u);
    } catch (const std::exception& error) {
        throw WinampLinkError("cannot write the playlist " + file.string() + ": " + error.what());
    }
}

class AudaciousWindow : public PlayerWindow {
  public:
    PlayerAnswer send_user(int id, PlayerAnswer data) override {
        switch (id) {
            case kUserVersion:
                return version_answer(bus_.call_for_text("Version"));
            case kUserClearPlaylist:
                bus_.call("Clear");
                return 0;
            case kUserPlayingStatus: {
                const std::string status = bus_.call_for_text("Status");
                return status == "playing" ? 1 : status == "paused" ? 3 : 0;
            }
            case kUserTrackTime:
                if (data == 0) {
                    return bus_.call_for_unsigned("Time");
                }
                if (data == 1) {
                    const PlayerAnswer position = current_position();
                    if (position < 0)
                        return -1;
                    return bus_.call_for_int("SongLength", position_argument(position));
                }
                break;
            case kUserSeek:
                bus_.call("Seek", position_argument(clamp_to_u32(data)));
                return 0;
            case kUserWritePlaylist:
                write_m3u(dumped_playlist_path(), playlist());
                return current_position();
            case kUserSetPlaylistPosition:
                // Jumping beyond the playlist would stop playback instead of being ignored.
                if (data >= 0 && data < bus_.call_for_int("Length")) {
                    bus_.call("Jump", position_argument(data));
                }
                return 0;
            case kUserSetVolume: {
                const PlayerAnswer level = std::clamp<PlayerAnswer>(data, 0, 255);
                const int percent = static_cast<int>(std::lround(level * 100.0 / 255.0));
                set_volume(percent, percent);
                return 0;
            }
            case kUserPlaylistLength:
                return bus_.call_for_int("Length");
            case kUserPlaylistPosition:
                return current_position();
            case kUserTrackInfo: {
                // Audacious answers (bit rate in bit/s, sample rate, channels).
                const std::vector<std::int32_t> info = bus_.call_for_ints("Info", 3);
                if (data == 0)
                    return info[1];
                if (data == 1)
                    return info[0] / 1000;
                if (data == 2)
                    return info[2];
                break;
            }
        }
        throw WinampLinkError("Audacious has no equivalent of user message " + std::to_string(id) +
                              " with data " + std::to_string(data));
    }

    PlayerAnswer send_command(int identifier) override {
        switch (identifier) {
            case kCommandPrev:
                bus_.call("Reverse");
                return 0;
            case kCommandNext:
                bus_.call("Advance");
                return 0;
            case kCommandPlay:
                bus_.call("Play");
                return 0;
            case kCommandPause:
                bus_.call("Pause");
                return 0;
            case kCommandStop:
                bus_.call("Stop");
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
        return bus_.call_for_text("SongTitle", position_argument(position));
    }

    void copy_data(std::uint32_t kind, const std::string& bytes) override {
        if (kind != kCopyDataPlayFile) {
            throw WinampLinkError("Audacious has no equivalent of copy-data kind " +
                                  std::to_string(kind));
        }
        const std::string uri =
            uri_for(utf8_from_latin1(std::string_view(bytes).substr(0, bytes.find('\0'))));
        // The entry is added by a worker of the player after the call has returned; wait for
        // it, so that a play sent next finds it there, as it would on Windows.
        const PlayerAnswer before = bus_.call_for_int("Length");
        bus_.call("AddUrl", g_variant_new("(s)", uri.c_str()));
        const auto deadline = std::chrono::steady_clock::now() + kAddTimeout;
        while (bus_.call_for_int("Length") <= before) {
            if (std::chrono::steady_clock::now() > deadline) {
                throw WinampLinkError("Audacious did not add " + uri + " to its playlist");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

  private:
    PlayerAnswer current_position() { return from_position(bus_.call_for_unsigned("Position")); }

    std::pair<int, int> volume() {
        const std::vector<std::int32_t> left_right = bus_.call_for_ints("Volume", 2);
        return {left_right[0], left_right[1]};
    }

    void set_volume(int left, int right) {
        bus_.call("SetVolume", g_variant_new("(ii)", left, right));
    }

    void step_volume(int step) {
        const auto [left, right] = volume();
        set_volume(std::clamp(left + step, 0, 100), std::clamp(right + step, 0, 100));
    }

    void skip(std::int64_t milliseconds) {
        bus_.call("Seek",
                  position_argument(clamp_to_u32(bus_.call_for_unsigned("Time") + milliseconds)));
    }

    // Lowers the volume to silence, stops, and puts the volume back for the next track, as the
    // Windows player's fade-out does.
    void fade_out() {
        const auto [left, right] = volume();
        for (int step = kFadeSteps - 1; step >= 0; --step) {
            set_volume(left * step / kFadeSteps, right * step / kFadeSteps);
            std::this_thread::sleep_for(kFadeStepTime);
        }
        bus_.call("Stop");
        set_volume(left, right);
    }

    // Audacious has no call that writes its playlist out, so the link writes it from the
    // entries it reports, local files as paths and everything else as the address.
    std::vector<PlaylistEntry> playlist() {
        std::vector<PlaylistEntry> entries;
        const PlayerAnswer length = bus_.call_for_int("Length");
        for (PlayerAnswer i = 0; i < length; ++i) {
            PlaylistEntry entry{bus_.call_for_text("SongFilename", position_argument(i)),
                                bus_.call_for_text("SongTitle", position_argument(i)),
                                bus_.call_for_int("SongLength", position_argument(i))};
            g_autofree gchar* path = g_filename_from_uri(entry.location.c_str(), nullptr, nullptr);
            if (path) {
                entry.location = path;
            }
            entries.push_back(std::move(entry));
        }
        return entries;
    }

    AudaciousBus bus_;
};

}  // namespace

std::unique_ptr<PlayerWindow> find_player_window() {
    return std::make_unique<AudaciousWindow>();
}

std::filesystem::path player_executable() {
    return find_on_path("audacious").value_or("audacious");
}

std::filesystem::path dumped_playlist_path() {
    std::filesystem::path config = environment("XDG_CONFIG_HOME");
    if (config.empty() || !config.is_absolute()) {
        config = std::filesystem::path(environment("HOME")) / ".config";
    }
    return config / "audacious" / "winamp.m3u";
}
