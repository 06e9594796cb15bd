#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

// The player cannot be reached (none runs, or it stopped answering), a text cannot be handed to
// it, or a playlist file cannot be read; the message says which.
class WinampLinkError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A command name that is not in `winamp_commands`; its message is "NoSuchWinampCommand".
class NoSuchWinampCommand : public std::runtime_error {
  public:
    NoSuchWinampCommand() : std::runtime_error("NoSuchWinampCommand") {}
};

// The player's answer to one message, as it comes.
using PlayerAnswer = std::intptr_t;

// The running player's message interface: the one seam between the link and the operating
// system, with one implementation per OS. The answers and units are those of the Windows
// player's own messages; a backend for another player converts to them.
class PlayerWindow {
  public:
    virtual ~PlayerWindow() = default;

    // Sends the user message number `id` with `data` and returns the answer. Throws
    // WinampLinkError when the player does not answer, or when this backend has no equivalent
    // of `id`.
    virtual PlayerAnswer send_user(int id, PlayerAnswer data) = 0;
    // Sends the menu command `identifier` and returns the answer. Throws WinampLinkError as
    // send_user does.
    virtual PlayerAnswer send_command(int identifier) = 0;
    // The title of the player's window: the current track's name. Throws WinampLinkError when
    // the player does not answer.
    virtual std::string title() = 0;
    // Hands `bytes` (which end in their zero byte) to the player as a copy-data record of kind
    // `kind`. Throws WinampLinkError when the player does not take them.
    virtual void copy_data(std::uint32_t kind, const std::string& bytes) = 0;
};

// Finds the running player. Throws WinampLinkError, saying so, when none runs.
std::unique_ptr<PlayerWindow> find_player_window();

// The player's executable: a full path, or the bare program name when it cannot be found
// (starting it then fails with the system's reason). On Windows the classic folder is tried
// first, then both Program Files folders, then the player's App Paths entry (user, machine).
std::filesystem::path player_executable();

// The file that `WinampLink::dumpList` makes the player write its playlist to.
std::filesystem::path dumped_playlist_path();

// The numbers of the player's message interface, named once for the link and its backends.
// Window messages (the standard Windows values).
inline constexpr int kWmCommand = 273;
inline constexpr int kWmUser = 1024;
inline constexpr int kWmCopyData = 74;

// User messages (`WinampLink::usercommand`); the data each takes is that of the link operation
// that sends it.
inline constexpr int kUserVersion = 0;
inline constexpr int kUserClearPlaylist = 101;
inline constexpr int kUserPlayingStatus = 104;
inline constexpr int kUserTrackTime = 105;  // data 0: position in ms; 1: length in seconds
inline constexpr int kUserSeek = 106;
inline constexpr int kUserWritePlaylist = 120;
inline constexpr int kUserSetPlaylistPosition = 121;
inline constexpr int kUserSetVolume = 122;
inline constexpr int kUserPlaylistLength = 124;
inline constexpr int kUserPlaylistPosition = 125;
inline constexpr int kUserTrackInfo = 126;  // data 0: sample rate; 1: bit rate; 2: channels

// Menu commands (`WinampLink::command`).
inline constexpr int kCommandPrev = 40044;
inline constexpr int kCommandPlay = 40045;
inline constexpr int kCommandPause = 40046;
inline constexpr int kCommandStop = 40047;
inline constexpr int kCommandNext = 40048;
inline constexpr int kCommandRaiseVolume = 40058;
inline constexpr int kCommandLowerVolume = 40059;
inline constexpr int kCommandRewind = 40144;
inline constexpr int kCommandForward = 40148;
inline constexpr int kCommandFadeOut = 40157;

// The copy-data kind of a file or address to load.
inline constexpr std::uint32_t kCopyDataPlayFile = 100;

// The player's menu commands by name, sent by `WinampLink::command`.
inline constexpr std::array<std::pair<std::string_view, int>, 10> winamp_commands{{
    {"prev", kCommandPrev},
    {"next", kCommandNext},
    {"play", kCommandPlay},
    {"pause", kCommandPause},
    {"stop", kCommandStop},
    {"fadeout", kCommandFadeOut},
    {"forward", kCommandForward},
    {"rewind", kCommandRewind},
    {"raisevol", kCommandRaiseVolume},
    {"lowervol", kCommandLowerVolume},
}};

// The identifier of command `name`, or nothing when the table has no such name.
std::optional<int> winamp_command_id(std::string_view name);

// The version text for the player's answer to user message 0: the answer in lower-case
// hexadecimal, with a full stop after its first digit (0x566 gives "5.66").
std::string version_text(PlayerAnswer answer);

// The status text for the answer to user message 104: 1 "playing", 3 "paused", anything else
// "stopped".
std::string playing_status_text(PlayerAnswer answer);

// `utf8` as Latin-1 bytes. Throws WinampLinkError when it is not valid UTF-8 or holds a
// character beyond U+00FF.
std::string encode_latin1(std::string_view utf8);

// A link to the running player, sending its messages synchronously; each operation returns the
// player's answer unchecked, and throws WinampLinkError when the player cannot be reached or
// (with a player other than the Windows one) has no equivalent of the message. One thread at a
// time may use a link.
// Original operation names (getPlayingStatus, C, setVolume...) stay: callers and scripts use them.
class WinampLink {
  public:
    // Links to the running player and reads its version. Throws WinampLinkError when no player
    // runs or it does not answer.
    WinampLink();
    // Links through `window` (another OS's player, or a stand-in in tests) and reads its version.
    // Throws WinampLinkError when it does not answer.
    explicit WinampLink(std::unique_ptr<PlayerWindow> window);

    // Sends user message `id` with `data`; returns the answer.
    PlayerAnswer usercommand(int id, PlayerAnswer data = 0);
    // Sends the menu command `name` of `winamp_commands`; returns the answer. Throws
    // NoSuchWinampCommand for a name the table lacks.
    PlayerAnswer command(std::string_view name);

    // One operation per command name, each sending that command.
    PlayerAnswer prev() { return command("prev"); }
    PlayerAnswer next() { return command("next"); }
    PlayerAnswer play() { return command("play"); }
    PlayerAnswer pause() { return command("pause"); }
    PlayerAnswer stop() { return command("stop"); }
    PlayerAnswer fadeout() { return command("fadeout"); }
    PlayerAnswer forward() { return command("forward"); }
    PlayerAnswer rewind() { return command("rewind"); }
    PlayerAnswer raisevol() { return command("raisevol"); }
    PlayerAnswer lowervol() { return command("lowervol"); }

    // The player's version text, read when the link was made (e.g. "5.66").
    const std::string& getVersion() const { return version_; }
    // "playing", "paused" or "stopped".
    std::string getPlayingStatus();
    // The current track's (length, position), both in milliseconds.
    std::pair<PlayerAnswer, PlayerAnswer> getTrackStatus();
    // Makes playlist entry `iTrackNumber` (from 0) the current one.
    PlayerAnswer setCurrentTrack(PlayerAnswer iTrackNumber);
    // The current playlist entry's number, from 0.
    PlayerAnswer getCurrentTrack();
    // The current track's name, as the player's window title shows it.
    std::string getCurrentTrackName();
    // Moves within the current track to `iPositionMsecs` milliseconds.
    PlayerAnswer seekWithinTrack(PlayerAnswer iPositionMsecs);
    // Sets the volume; `iVolumeLevel` runs from 0 (silent) to 255 (full).
    PlayerAnswer setVolume(PlayerAnswer iVolumeLevel);
    // The number of playlist entries.
    PlayerAnswer getNumTracks();
    // The current track's (sample rate in Hz, bit rate in kbit/s, channel count).
    std::tuple<PlayerAnswer, PlayerAnswer, PlayerAnswer> C();
    // Makes the player write its playlist to dumped_playlist_path(); returns the answer.
    PlayerAnswer dumpList();
    // Empties the playlist.
    PlayerAnswer playlist_clear();
    // Stops playback, empties the playlist and loads `path` (a file path or an address, in
    // UTF-8) without starting it; send play() to hear it. Throws WinampLinkError when `path`
    // cannot be encoded as Latin-1, after the stop and the clear were sent.
    void open(std::string_view path);

  private:
    std::unique_ptr<PlayerWindow> window_;
    std::string version_;
};

// The entries of the playlist file at `sPlaylistFilepath`, in file order: every line that does
// not begin with "#", without its line terminator ("\n", "\r\n" or "\r"); an empty line gives
// an empty entry, and a last line without a terminator is kept whole. Throws WinampLinkError
// when the file cannot be read.
std::vector<std::string> getTrackList(const std::filesystem::path& sPlaylistFilepath);
