/*
 * Implements the OS-independent half of the player link. WinampLink owns a PlayerWindow backend,
 * gets it from find_player_window unless one is given, and sends every operation through it. It
 * reads the player's version once, at construction. The free helpers look up menu command
 * identifiers in winamp_commands, turn answers into version and status texts, encode paths as
 * Latin-1 for the copy-data record, and split the playlist file that dumpList makes the player
 * write.
 */
#include "targets/winamp_link.h"

#include <cstdio>
#include <fstream>
#include <iterator>

#include "base/utf8.h"

std::optional<int> winamp_command_id(std::string_view name) {
    // A linear search of the ten-entry table, returning the first matching name.
    for (const auto& [command_name, identifier] : winamp_commands) {
        if (command_name == name) {
            return identifier;
        }
    }
    return std::nullopt;
}

std::string version_text(PlayerAnswer answer) {
    // Two hexadecimal digits per byte of PlayerAnswer, plus the terminating zero, hold any value.
    // An answer of 0 prints "0" and gives "0.", with nothing after the full stop.
    char digits[2 * sizeof(PlayerAnswer) + 1];
    std::snprintf(digits, sizeof digits, "%llx",
                  static_cast<unsigned long long>(static_cast<std::uintptr_t>(answer)));
    const std::string hex(digits);
    return hex.substr(0, 1) + "." + hex.substr(1);
}

std::string playing_status_text(PlayerAnswer answer) {
    switch (answer) {
        case 1:
            return "playing";
        case 3:
            return "paused";
        default:
            return "stopped";
    }
}

std::string encode_latin1(std::string_view utf8) {
    std::string latin1;
    for (std::size_t i = 0; i < utf8.size();) {
        const Utf8Character character = decode_utf8(utf8, i);
        // Latin-1 holds U+0000..U+00FF, each as the byte of its value.
        if (!character.valid || character.code > 0xFF) {
            throw WinampLinkError("the text \"" + std::string(utf8) +
                                  "\" holds a character that Latin-1 cannot encode");
        }
        // "é" arrives as two UTF-8 bytes and leaves as the single byte 0xE9.
        latin1 += static_cast<char>(character.code);
        i += character.size;
    }
    return latin1;
}

WinampLink::WinampLink() : WinampLink(find_player_window()) {}

WinampLink::WinampLink(std::unique_ptr<PlayerWindow> window) : window_(std::move(window)) {
    // Asking for the version here makes construction throw when the backend's send_user does, so a
    // link that exists has had one answer.
    version_ = version_text(usercommand(kUserVersion));
}

PlayerAnswer WinampLink::usercommand(int id, PlayerAnswer data) {
    return window_->send_user(id, data);
}

PlayerAnswer WinampLink::command(std::string_view name) {
    const std::optional<int> identifier = winamp_command_id(name);
    if (!identifier) {
        throw NoSuchWinampCommand();
    }
    return window_->send_command(*identifier);
}

std::string WinampLink::getPlayingStatus() {
    return playing_status_text(usercommand(kUserPlayingStatus));
}

std::pair<PlayerAnswer, PlayerAnswer> WinampLink::getTrackStatus() {
    // The length is asked in seconds and scaled: 215 seconds gives 215000 ms. The two answers come
    // from separate messages, so the position is read after the length.
    const PlayerAnswer length_seconds = usercommand(kUserTrackTime, 1);
    const PlayerAnswer position = usercommand(kUserTrackTime, 0);
    return {length_seconds * 1000, position};
}

PlayerAnswer WinampLink::setCurrentTrack(PlayerAnswer iTrackNumber) {
    return usercommand(kUserSetPlaylistPosition, iTrackNumber);
}

PlayerAnswer WinampLink::getCurrentTrack() {
    return usercommand(kUserPlaylistPosition);
}

std::string WinampLink::getCurrentTrackName() {
    return window_->title();
}

PlayerAnswer WinampLink::seekWithinTrack(PlayerAnswer iPositionMsecs) {
    return usercommand(kUserSeek, iPositionMsecs);
}

PlayerAnswer WinampLink::setVolume(PlayerAnswer iVolumeLevel) {
    return usercommand(kUserSetVolume, iVolumeLevel);
}

PlayerAnswer WinampLink::getNumTracks() {
    return usercommand(kUserPlaylistLength);
}

std::tuple<PlayerAnswer, PlayerAnswer, PlayerAnswer> WinampLink::C() {
    const PlayerAnswer sample_rate = usercommand(kUserTrackInfo, 0);
    const PlayerAnswer bit_rate = usercommand(kUserTrackInfo, 1);
    const PlayerAnswer channels = usercommand(kUserTrackInfo, 2);
    return {sample_rate, bit_rate, channels};
}

PlayerAnswer WinampLink::dumpList() {
    return usercommand(kUserWritePlaylist);
}

PlayerAnswer WinampLink::playlist_clear() {
    return usercommand(kUserClearPlaylist, 0);
}

void WinampLink::open(std::string_view path) {
    // The stop and the clear are sent before encoding, so a path that cannot be encoded still
    // leaves the player stopped and its playlist empty. The zero byte is added because copy_data
    // expects the bytes to end in one.
    stop();
    usercommand(kUserClearPlaylist);
    std::string bytes = encode_latin1(path);
    bytes += '\0';
    window_->copy_data(kCopyDataPlayFile, bytes);
}

std::vector<std::string> getTrackList(const std::filesystem::path& sPlaylistFilepath) {
    std::ifstream in(sPlaylistFilepath, std::ios::binary);
    if (!in) {
        throw WinampLinkError("cannot read the playlist " + sPlaylistFilepath.string());
    }
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};

    std::vector<std::string> entries;
    std::size_t start = 0;
    // "a\r\n#EXTINF:1,x\r\nb" gives "a" and "b". "a\n\nb" gives "a", "", "b". A terminator at the
    // very end adds no empty entry, because the loop stops at the end of the text.
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        std::size_t next = end;
        if (end == std::string::npos) {
            end = next = text.size();
        } else if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') {
            next = end + 2;
        } else {
            next = end + 1;
        }
        const std::string line = text.substr(start, end - start);
        if (!line.starts_with("#")) {
            entries.push_back(line);
        }
        start = next;
    }
    return entries;
}
