#include "targets/playlist_address.h"

#include <optional>

#include "base/diagnostics.h"
#include "base/text.h"
#include "base/web_address.h"
#include "playlists/playlist_stream.h"
#include "stations/directory_download.h"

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
    return download_document(address, DownloadLimits{.max_bytes = kMaxPlaylistDownloadBytes,
                                                     .deadline_seconds = kPlaylistDeadlineSeconds,
                                                     .document_name = "playlist"});
}

std::string PlaylistAddresses::for_device(const std::string& address) {
    if (!is_playlist_address(address)) {
        return address;
    }
    std::promise<std::string> promise;
    std::shared_future<std::string> pending;
    bool fetch_here = false;
    {
        std::lock_guard lock(mutex_);
        const auto [entry, added] = resolved_.try_emplace(address);
        if (added) {
            entry->second = promise.get_future().share();
            fetch_here = true;
        }
        pending = entry->second;
    }
    if (!fetch_here) {
        return pending.get();
    }
    std::string stream = address;
    try {
        stream = first_stream_of_playlist(address, fetch_(address));
        if (stream != address) {
            print_line("The playlist " + address_for_output(address) + " gives the stream " +
                       address_for_output(stream));
        }
    } catch (const std::exception& error) {
        print_line("Cannot read the playlist " + address_for_output(address) + ": " + error.what() +
                   "; the Chumby is given its address as it is");
        std::lock_guard lock(mutex_);
        resolved_.erase(address);
    }
    promise.set_value(stream);
    return stream;
}
