#include "targets/playlist_address.h"

#include <array>
#include <optional>
#include <stdexcept>
#include <thread>

#include "base/diagnostics.h"
#include "base/text.h"
#include "net/http_client.h"
#include "net/web_address.h"
#include "playlists/playlist_import.h"

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// `body` without a byte-order mark and the white space before its first line.
std::string_view content_start(std::string_view body) {
    if (body.starts_with(kByteOrderMark)) {
        body.remove_prefix(kByteOrderMark.size());
    }
    const std::size_t start = body.find_first_not_of(" \t\r\n");
    return start == std::string_view::npos ? std::string_view{} : body.substr(start);
}

// An HLS playlist: the device's player reads it itself, and its entries are segments, not
// streams.
bool is_hls(std::string_view text) {
    if (!starts_with_ignoring_case(text, "#EXTM3U")) {
        return false;
    }
    for (std::size_t line = 0; line < text.size();) {
        if (starts_with_ignoring_case(text.substr(line), "#EXT-X-")) {
            return true;
        }
        const std::size_t end = text.find('\n', line);
        if (end == std::string_view::npos) {
            break;
        }
        line = end + 1;
    }
    return false;
}

std::size_t find_ignoring_case(std::string_view text, std::string_view word, std::size_t from) {
    for (std::size_t i = from; i + word.size() <= text.size(); ++i) {
        if (equals_ignoring_case(text.substr(i, word.size()), word)) {
            return i;
        }
    }
    return std::string_view::npos;
}

// The XML character references ASX writers use in addresses.
std::string decode_references(std::string_view text) {
    constexpr std::array<std::pair<std::string_view, char>, 5> references = {
        {{"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&lt;", '<'}, {"&gt;", '>'}}};
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool replaced = false;
        for (const auto& [reference, character] : references) {
            if (starts_with_ignoring_case(text.substr(i), reference)) {
                decoded.push_back(character);
                i += reference.size() - 1;
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            decoded.push_back(text[i]);
        }
    }
    return decoded;
}

// The first http or https <ref href="..."> of an ASX playlist. ASX is read leniently, as its
// players do: its element names are in any case and real ones are often not well-formed XML.
std::optional<std::string> first_asx_stream(std::string_view text) {
    for (std::size_t ref = find_ignoring_case(text, "<ref", 0); ref != std::string_view::npos;
         ref = find_ignoring_case(text, "<ref", ref + 4)) {
        const std::size_t close = text.find('>', ref);
        const std::string_view element = text.substr(ref, close - ref);
        const std::size_t href = find_ignoring_case(element, "href", 4);
        const std::size_t quote = element.find_first_of("\"'", href);
        if (href == std::string_view::npos || quote == std::string_view::npos) {
            continue;
        }
        const std::size_t end = element.find(element[quote], quote + 1);
        if (end == std::string_view::npos) {
            continue;
        }
        const std::string address =
            std::string(trim(decode_references(element.substr(quote + 1, end - quote - 1))));
        if (const auto parsed = parse_web_address(address); parsed && parsed->is_http()) {
            return address;
        }
    }
    return std::nullopt;
}

}  // namespace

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

std::string first_stream_of_playlist(const std::string& address, std::string_view body) {
    const std::string_view text = content_start(body);
    if (is_hls(text)) {
        return address;
    }
    if (text.starts_with('<') && find_ignoring_case(text, "<asx", 0) != std::string_view::npos) {
        if (std::optional<std::string> stream = first_asx_stream(text)) {
            return *std::move(stream);
        }
        throw std::runtime_error("the ASX playlist holds no http or https stream address");
    }
    PlaylistContents contents;
    try {
        contents = read_playlist(PlaylistBytes(std::string(body)), StationDefaults{});
    } catch (const PlaylistError& error) {
        throw std::runtime_error(std::string("not a playlist (") + error.what() + ")");
    }
    switch (contents.format) {
        case PlaylistFormat::m3u:
        case PlaylistFormat::extended_m3u:
        case PlaylistFormat::pls:
        case PlaylistFormat::xspf:
            break;
        default:
            throw std::runtime_error("it is a " + std::string(format_name(contents.format)) +
                                     ", not a playlist");
    }
    if (contents.stations.empty()) {
        throw std::runtime_error("the " + std::string(format_name(contents.format)) +
                                 " holds no http or https stream address");
    }
    return contents.stations.front().url;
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
