#include "playlists/playlist_import.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "base/text.h"
#include "net/web_address.h"
#include "playlists/playlist_readers.h"

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The field of a CSV line that begins at `offset` (quotes removed, doubled quotes kept doubled:
// only its look matters here); `offset` is moved past the comma after it, or to npos at the
// end of the line.
std::string_view csv_field(std::string_view line, std::size_t& offset) {
    std::size_t start = line.find_first_not_of(" \t", offset);
    if (start == std::string_view::npos) {
        offset = std::string_view::npos;
        return {};
    }
    std::size_t end;
    std::string_view field;
    if (line[start] == '"') {
        end = start + 1;
        while ((end = line.find('"', end)) != std::string_view::npos && end + 1 < line.size() &&
               line[end + 1] == '"') {
            end += 2;
        }
        if (end == std::string_view::npos) {
            offset = std::string_view::npos;
            return line.substr(start + 1);
        }
        field = line.substr(start + 1, end - start - 1);
        end = line.find(',', end);
    } else {
        end = line.find(',', start);
        field = trim(line.substr(start, end == std::string_view::npos ? end : end - start));
    }
    offset = end == std::string_view::npos ? end : end + 1;
    return field;
}

// The first line from `start` on that is neither blank nor a '#' comment; empty when none is.
std::string_view first_data_line(std::string_view text, std::size_t start) {
    LineReader lines(text.substr(start));
    while (const auto line = lines.next()) {
        const std::string_view content = trim(*line);
        if (!content.empty() && content.front() != '#') {
            return content;
        }
    }
    return {};
}

// Text of the line-based formats: UTF-8 when it is valid UTF-8, else Windows-1252, in which
// Windows programs save their playlists.
std::string as_utf8(std::string_view text) {
    if (!first_invalid_utf8(text)) {
        return std::string(text);
    }
    return utf8_from_windows_1252(text);
}

}  // namespace

bool is_csv_header(std::string_view line) {
    if (line.find(',') == std::string_view::npos) {
        return false;
    }
    for (std::size_t offset = 0; offset != std::string_view::npos;) {
        const std::string_view column = csv_field(line, offset);
        if (equals_ignoring_case(column, "url") || equals_ignoring_case(column, "url_resolved")) {
            return true;
        }
    }
    return false;
}

bool is_csv_station_line(std::string_view line) {
    std::size_t offset = 0;
    const std::string_view name = csv_field(line, offset);
    if (offset == std::string_view::npos || name.find("://") != std::string_view::npos) {
        return false;
    }
    // Any scheme: a list's file: or javascript: entry is refused for what it is, as a station.
    const std::string_view address = trim(csv_field(line, offset));
    const std::size_t colon = address.find(':');
    return colon != std::string_view::npos && colon >= 2 && colon + 1 < address.size() &&
           std::isalpha(static_cast<unsigned char>(address.front())) &&
           address.find_first_not_of(
               "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
               "0123456789+-.") == colon &&
           address.find_first_of(" \t") == std::string_view::npos;
}

std::string describe(TextPosition position) {
    if (position.line == 0) {
        return {};
    }
    std::string text = "line " + std::to_string(position.line);
    if (position.column != 0) {
        text += ", column " + std::to_string(position.column);
    }
    return text;
}

std::string_view format_name(PlaylistFormat format) {
    switch (format) {
        case PlaylistFormat::m3u:
            return "M3U playlist";
        case PlaylistFormat::extended_m3u:
            return "extended M3U playlist";
        case PlaylistFormat::pls:
            return "PLS playlist";
        case PlaylistFormat::xspf:
            return "XSPF playlist";
        case PlaylistFormat::json_export:
            return "JSON station export";
        case PlaylistFormat::csv_export:
            return "CSV station export";
        case PlaylistFormat::csv_list:
            return "CSV station list";
    }
    return "playlist";
}

PlaylistError::PlaylistError(TextPosition position, const std::string& reason)
    : std::runtime_error(position.line == 0 ? reason : describe(position) + ": " + reason),
      position_(position) {}

PlaylistFormat read_playlist(const PlaylistBytes& bytes, const StationDefaults& defaults,
                             PlaylistSink& sink) {
    StationCollector stations(defaults, sink);
    std::string_view text = bytes.text();
    if (text.starts_with(kByteOrderMark)) {
        text.remove_prefix(kByteOrderMark.size());
    }
    const std::size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) {
        throw PlaylistError({1, 0}, "the input is empty");
    }
    switch (text[start]) {
        case '<':
            return read_xspf(bytes.text(), stations);
        case '[':
            if (!starts_with_ignoring_case(text.substr(start), "[playlist]")) {
                return read_json_export(text, bytes.slack(), stations);
            }
            break;
        case '{':
            return read_json_export(text, bytes.slack(), stations);
        default:
            break;
    }
    // The line-based formats.
    std::string converted;
    if (first_invalid_utf8(text)) {
        converted = utf8_from_windows_1252(text);
        text = converted;
    }
    if (text[start] == '[') {
        return read_pls(text, stations);
    }
    // CSV is told from M3U by its first line that is no comment: a header naming a url
    // column, or a name and then an address.
    const std::string_view first_line = text.substr(start, next_line_break(text, start) - start);
    if (!starts_with_ignoring_case(first_line, "#EXTM3U")) {
        const std::string_view data_line = first_data_line(text, start);
        if (is_csv_header(data_line)) {
            return read_csv_export(text, true, stations);
        }
        if (is_csv_station_line(data_line)) {
            return read_csv_export(text, false, stations);
        }
    }
    return read_m3u(text, stations);
}

PlaylistContents read_playlist(const PlaylistBytes& bytes, const StationDefaults& defaults) {
    struct Gatherer : PlaylistSink {
        void station(StationEntry&& station) override {
            contents.stations.push_back(std::move(station));
        }
        void refused(RefusedEntry&& entry) override {
            contents.refused.push_back(std::move(entry));
        }
        PlaylistContents contents;
    } gatherer;
    gatherer.contents.format = read_playlist(bytes, defaults, gatherer);
    return std::move(gatherer.contents);
}

std::string address_refusal(std::string_view address) {
    if (address.empty()) {
        return "no address";
    }
    if (first_invalid_utf8(address)) {
        return "not valid UTF-8 text";
    }
    for (const char c : address) {
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) {
            return "contains white space or control characters";
        }
    }
    if (const std::optional<WebAddress> parts = parse_web_address(address)) {
        if (!parts->is_http()) {
            return "its scheme is " + parts->scheme + ":, not http or https";
        }
        return {};
    }
    // Not an address the parser takes: name what it lacks.
    const std::size_t colon = address.find(':');
    const std::string_view scheme = address.substr(0, colon);
    const bool has_scheme =
        colon != std::string_view::npos && colon > 0 &&
        std::isalpha(static_cast<unsigned char>(scheme.front())) &&
        scheme.find_first_not_of(
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.") ==
            std::string_view::npos;
    if (!has_scheme) {
        return "a relative address, not http or https";
    }
    if (!equals_ignoring_case(scheme, "http") && !equals_ignoring_case(scheme, "https")) {
        return "its scheme is " + lower_case(scheme) + ":, not http or https";
    }
    const std::string_view rest = address.substr(colon + 1);
    if (!rest.starts_with("//") || rest.size() == 2 || rest.find_first_of("/?#@", 2) == 2) {
        return "has no host name";
    }
    return "not a well-formed web address";
}

std::string host_name(std::string_view address) {
    const std::optional<WebAddress> parts = parse_web_address(address);
    if (!parts) {
        return {};
    }
    std::string_view host = parts->host;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    return std::string(host);
}

std::string clean_text(std::string_view raw) {
    const std::string utf8 = as_utf8(raw);
    const std::string_view text = utf8;
    std::string clean;
    clean.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F) {
            clean += ' ';
        } else if (byte == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) < 0xA0) {
            // U+0080 to U+009F: controls, mostly Windows-1252 text mistaken for Latin-1.
            clean += ' ';
            ++i;
        } else if (text.substr(i, 3) == "\xEF\xBF\xBE" || text.substr(i, 3) == "\xEF\xBF\xBF") {
            i += 2;  // U+FFFE and U+FFFF, which no XML document may hold
        } else {
            clean += static_cast<char>(byte);
        }
    }
    return std::string(trim(clean));
}

std::variant<StationEntry, RefusedEntry> make_station(std::string_view name,
                                                      std::string_view address,
                                                      const StationDefaults& defaults,
                                                      TextPosition position) {
    address = trim(address);
    const std::string refusal = address_refusal(address);
    if (!refusal.empty()) {
        return RefusedEntry{position, clean_text(address), refusal};
    }
    StationEntry station{clean_text(name), std::string(address), defaults.genre, defaults.frequency,
                         position};
    if (station.name.empty()) {
        station.name = clean_text(host_name(address));
    }
    return station;
}

void StationCollector::add(std::string_view name, std::string_view address, TextPosition position) {
    auto made = make_station(name, address, defaults_, position);
    if (auto* station = std::get_if<StationEntry>(&made)) {
        sink_.station(std::move(*station));
    } else {
        sink_.refused(std::get<RefusedEntry>(std::move(made)));
    }
}

void StationCollector::refuse(TextPosition position, std::string_view address, std::string reason) {
    sink_.refused({position, clean_text(address), std::move(reason)});
}

std::size_t next_line_break(std::string_view text, std::size_t offset) {
    for (std::size_t i = offset; i < text.size(); ++i) {
        if (text[i] == '\n' || text[i] == '\r') {
            return i;
        }
    }
    return std::string_view::npos;
}

std::optional<std::string_view> LineReader::next() {
    if (offset_ >= text_.size()) {
        return std::nullopt;
    }
    const std::size_t end = next_line_break(text_, offset_);
    const std::string_view line = text_.substr(offset_, end - offset_);
    if (end == std::string_view::npos) {
        offset_ = text_.size();
    } else {
        offset_ =
            end + (text_[end] == '\r' && end + 1 < text_.size() && text_[end + 1] == '\n' ? 2 : 1);
    }
    ++number_;
    return line;
}

std::optional<std::size_t> first_invalid_utf8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;   // overlong forms
            high = lead == 0xED ? 0x9F : 0xBF;  // surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;  // over U+10FFFF
        } else {
            return i;
        }
        if (i + length > size || bytes[i + 1] < low || bytes[i + 1] > high) {
            return i;
        }
        for (std::size_t k = 2; k < length; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80) {
                return i;
            }
        }
        i += length;
    }
    return std::nullopt;
}

std::string utf8_from_windows_1252(std::string_view text) {
    // 0x80 to 0x9F; the rest of the upper half is Latin-1.
    static constexpr char16_t kHigh[32] = {
        0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
    std::string utf8;
    utf8.reserve(text.size() + text.size() / 8);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const char16_t code = byte >= 0x80 && byte < 0xA0 ? kHigh[byte - 0x80] : byte;
        if (code < 0x80) {
            utf8 += static_cast<char>(code);
        } else if (code < 0x800) {
            utf8 += static_cast<char>(0xC0 | (code >> 6));
            utf8 += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            utf8 += static_cast<char>(0xE0 | (code >> 12));
            utf8 += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return utf8;
}

TextPosition PositionCounter::at(std::size_t offset) {
    offset = std::min(offset, text_.size());
    if (offset < offset_) {
        offset_ = 0;
        position_ = {1, 1};
    }
    for (; offset_ < offset; ++offset_) {
        const char c = text_[offset_];
        if (c == '\n' ||
            (c == '\r' && (offset_ + 1 >= text_.size() || text_[offset_ + 1] != '\n'))) {
            ++position_.line;
            position_.column = 1;
        } else if (c != '\r' && (static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++position_.column;
        }
    }
    return position_;
}
