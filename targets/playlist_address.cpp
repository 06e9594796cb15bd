#include "targets/playlist_address.h"

#include <array>
#include <optional>
#include <stdexcept>

#include "base/diagnostics.h"
#include "base/text.h"
#include "net/web_address.h"
#include "playlists/playlist_import.h"
#include "stations/directory_download.h"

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
