#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

// Stations often give a playlist as their stream address, and the device's player plays only
// audio streams. These turn such an address into the first stream address the playlist holds
// (read by playlists/playlist_stream.h).

// The largest playlist fetched, in bytes (1 MiB): real ones are a few hundred bytes.
inline constexpr std::size_t kMaxPlaylistDownloadBytes = std::size_t{1} << 20;
// The whole resolution of one playlist address, in seconds: its fetch (redirects included) and
// its reading together. A choice waits for it.
inline constexpr long kPlaylistDeadlineSeconds = 10;

// Whether `address` is an http or https address whose path ends in .pls, .m3u, .xspf or .asx
// in any letter case (its query and fragment aside). HLS playlists (.m3u8) are not: the device
// plays them as they are.
bool is_playlist_address(std::string_view address);

// Fetches the body of a playlist address; throws std::runtime_error saying why it could not.
using PlaylistFetch = std::function<std::string(const std::string& address)>;

// The bounded HTTP download (net/http_client.h): kMaxPlaylistDownloadBytes,
// kPlaylistDeadlineSeconds, 5 s to connect, at least 1 KB/s over any 5 s, 64 KiB of header lines,
// at most 10 redirects to http and https only.
std::string download_playlist(const std::string& address);

// The addresses the device is given for stream addresses, kept for the run: each playlist is
// fetched once, however often and from however many threads its station is chosen.
class PlaylistAddresses {
  public:
    // `time_limit` bounds each resolution, fetch and reading together.
    explicit PlaylistAddresses(
        PlaylistFetch fetch = download_playlist,
        std::chrono::milliseconds time_limit = std::chrono::seconds(kPlaylistDeadlineSeconds))
        : fetch_(std::move(fetch)), time_limit_(time_limit) {}

    // The first stream of the playlist at `address` when it is a playlist address; `address`
    // itself for any other address (without a fetch), for an HLS playlist, and, after one line
    // saying why, for a playlist that cannot be fetched or read within the time limit. A
    // failure is not kept: the next choice tries again. Safe to call from several threads.
    std::string for_device(const std::string& address);

  private:
    PlaylistFetch fetch_;
    std::chrono::milliseconds time_limit_;
    std::mutex mutex_;
    // A fetch under way is shared by the requests that wait for it.
    std::map<std::string, std::shared_future<std::string>> resolved_;
};
