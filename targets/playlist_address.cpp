#include "targets/playlist_address.h"

#include <optional>
#include <stdexcept>
#include <thread>

#include "base/diagnostics.h"
#include "base/text.h"
#include "net/http_client.h"
#include "net/web_address.h"
#include "playlists/playlist_stream.h"

bool is_playlist_address(std::string_view address) {
    const std::optional<WebAddress> parsed = parse_web_address(address);
    if (!parsed || !parsed->is_http()) {
        return false;
    }
    const std::string path = lower_case(parsed->path);
    for (const std::string_view extension : {".pls", ".m3u", ".xspf", ".asx"}) {
        if (path.ends_with(extension)) {
            return true;
        }
    }
    return false;
}

std::string download_playlist(const std::string& address) {
    return http_get_body(HttpRequest{
        .address = address,
        .limits =
            {
                .max_body_bytes = kMaxPlaylistDownloadBytes,
                .max_header_bytes = std::size_t{64} << 10,
                .connect_time = std::chrono::seconds(5),
                .deadline = std::chrono::seconds(kPlaylistDeadlineSeconds),
                .minimum_bytes_per_second = 1024,
                .slow_time = std::chrono::seconds(5),
                .max_redirects = 10,
            },
        .body_name = "playlist",
    });
}

namespace {

// Fetches and reads on a thread of its own, so that the choice waiting for it can give up at the
// time limit however long the fetch or the reading runs on; the thread holds copies only.
std::shared_future<std::string> resolve_in_background(const PlaylistFetch& fetch,
                                                      const std::string& address) {
    std::packaged_task<std::string()> task(
        [fetch, address] { return first_stream_of_playlist(address, fetch(address)); });
    std::shared_future<std::string> resolved = task.get_future().share();
    std::thread(std::move(task)).detach();
    return resolved;
}

std::string duration_text(std::chrono::milliseconds duration) {
    if (duration.count() % 1000 == 0) {
        return std::to_string(duration.count() / 1000) + " seconds";
    }
    return std::to_string(duration.count()) + " ms";
}

}  // namespace

std::string PlaylistAddresses::for_device(const std::string& address) {
    if (!is_playlist_address(address)) {
        return address;
    }
    const auto deadline = std::chrono::steady_clock::now() + time_limit_;
    std::shared_future<std::string> pending;
    bool started_here = false;
    {
        std::lock_guard lock(mutex_);
        auto entry = resolved_.find(address);
        if (entry == resolved_.end()) {
            // Started before it is kept, so that a thread that cannot start leaves nothing behind.
            entry = resolved_.emplace(address, resolve_in_background(fetch_, address)).first;
            started_here = true;
        }
        pending = entry->second;
    }
    // The choice that started the resolution says how it went; the others only wait for it.
    std::string why;
    if (pending.wait_until(deadline) == std::future_status::timeout) {
        why = "no stream address within " + duration_text(time_limit_);
    } else {
        try {
            std::string stream = pending.get();
            if (started_here && stream != address) {
                print_line("The playlist " + address_for_output(address) + " gives the stream " +
                           address_for_output(stream));
            }
            return stream;
        } catch (const std::exception& error) {
            why = error.what();
        }
    }
    if (started_here) {
        print_line("Cannot read the playlist " + address_for_output(address) + ": " + why +
                   "; the Chumby is given its address as it is");
        std::lock_guard lock(mutex_);
        resolved_.erase(address);
    }
    return address;
}
