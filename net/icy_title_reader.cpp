#include "net/icy_title_reader.h"

#include <curl/curl.h>

#include <memory>

#include "base/text.h"
#include "net/web_address.h"

namespace {

// A stream sends audio without end, so only the whole read's deadline and a minimum rate stop a
// server that drips or stalls; the read needs a few tens of KB, which a working stream sends
// within a second or two.
constexpr long kConnectSeconds = 3;
constexpr long kDeadlineSeconds = 8;
constexpr long kMinimumBytesPerSecond = 512;
constexpr long kSlowSeconds = 4;
constexpr long kMaxRedirects = 5;
constexpr std::size_t kReceiveBufferBytes = std::size_t{32} << 10;

// What libcurl's callbacks learn about one read.
struct Read {
    enum class Stage { audio, length, block };
    enum class Stop { none, headers_too_large, not_ok, no_metaint, bad_metaint, block_read };

    CURL* handle = nullptr;
    const ReadCancelled* cancelled = nullptr;
    std::size_t header_bytes = 0;
    std::size_t bytes_read = 0;
    // Of the latest response: its status (known at the end of its headers) and its icy-metaint
    // header as written.
    long status = 0;
    std::optional<std::string> metaint_text;
    std::size_t interval = 0;

    Stage stage = Stage::audio;
    std::size_t audio_left = 0;
    std::size_t block_left = 0;
    std::string block;
    Stop stop = Stop::none;
};

bool is_status_line(std::string_view line) {
    return line.starts_with("HTTP/") || line.starts_with("ICY ");
}

// The interval an icy-metaint value announces, or 0 when it is not a whole number from 1 to
// kMaxMetadataInterval.
std::size_t interval_of(std::string_view text) {
    if (text.empty() || text.size() > 9) {
        return 0;
    }
    std::size_t value = 0;
    for (const char digit : text) {
        if (digit < '0' || digit > '9') {
            return 0;
        }
        value = value * 10 + static_cast<std::size_t>(digit - '0');
    }
    return value <= kMaxMetadataInterval ? value : 0;
}

// Called with the blank line that ends the headers of the answer that carries the stream (a
// redirection's answer never gets here with status 200): decides whether to read on.
bool accept_headers(Read& read) {
    if (read.status != 200) {
        read.stop = Read::Stop::not_ok;
        return false;
    }
    if (!read.metaint_text) {
        read.stop = Read::Stop::no_metaint;
        return false;
    }
    read.interval = interval_of(*read.metaint_text);
    if (read.interval == 0) {
        read.stop = Read::Stop::bad_metaint;
        return false;
    }
    read.audio_left = read.interval;
    return true;
}

// libcurl hands over one whole header line per call; a count other than `length` ends the read.
std::size_t on_header(char* data, std::size_t, std::size_t length, void* user) {
    auto& read = *static_cast<Read*>(user);
    if (length > kMaxStreamHeaderBytes - read.header_bytes) {
        read.stop = Read::Stop::headers_too_large;
        return 0;
    }
    read.header_bytes += length;
    read.bytes_read += length;
    const std::string_view line(data, length);
    if (is_status_line(line)) {
        read.metaint_text.reset();
        return length;
    }
    if (trim(line).empty()) {
        if (curl_easy_getinfo(read.handle, CURLINFO_RESPONSE_CODE, &read.status) != CURLE_OK) {
            read.status = 0;
        }
        // The redirections libcurl follows are 3xx; only the final answer is checked.
        if (read.status >= 300 && read.status < 400) {
            return length;
        }
        return accept_headers(read) ? length : 0;
    }
    constexpr std::string_view name = "icy-metaint:";
    if (starts_with_ignoring_case(line, name)) {
        read.metaint_text = std::string(trim(line.substr(name.size())));
    }
    return length;
}

// Skips the audio, takes the length byte and the block, then ends the transfer.
std::size_t on_body(char* data, std::size_t, std::size_t length, void* user) {
    auto& read = *static_cast<Read*>(user);
    read.bytes_read += length;
    std::size_t at = 0;
    while (at < length) {
        switch (read.stage) {
            case Read::Stage::audio: {
                const std::size_t skipped = std::min(read.audio_left, length - at);
                read.audio_left -= skipped;
                at += skipped;
                if (read.audio_left == 0) {
                    read.stage = Read::Stage::length;
                }
                break;
            }
            case Read::Stage::length:
                read.block_left = static_cast<unsigned char>(data[at]) * std::size_t{16};
                ++at;
                if (read.block_left == 0) {
                    read.stop = Read::Stop::block_read;
                    return 0;
                }
                read.block.reserve(read.block_left);
                read.stage = Read::Stage::block;
                break;
            case Read::Stage::block: {
                const std::size_t taken = std::min(read.block_left, length - at);
                read.block.append(data + at, taken);
                read.block_left -= taken;
                at += taken;
                if (read.block_left == 0) {
                    read.stop = Read::Stop::block_read;
                    return 0;
                }
                break;
            }
        }
    }
    return length;
}

// A stream server sends as fast as the connection takes; the receive buffer sets how much of
// that is under way when the read hangs up. The system's default lets several MB cross on a fast
// link for a read that needs a few tens of KB.
int on_socket(void*, curl_socket_t socket, curlsocktype) {
    const int size = static_cast<int>(kReceiveBufferBytes);
    // A buffer that cannot be made smaller costs bytes, not the read.
    setsockopt(socket, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&size), sizeof size);
    return CURL_SOCKOPT_OK;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto& read = *static_cast<Read*>(user);
    return read.cancelled && *read.cancelled && (*read.cancelled)() ? 1 : 0;
}

StreamTitleRead failed(std::string detail, const Read& read) {
    StreamTitleRead result;
    result.outcome = StreamTitleRead::Outcome::failed;
    result.detail = std::move(detail);
    result.bytes_read = read.bytes_read;
    return result;
}

StreamTitleRead outcome_of(CURLcode code, const Read& read, const char* detail) {
    StreamTitleRead result;
    result.bytes_read = read.bytes_read;
    switch (read.stop) {
        case Read::Stop::block_read:
            result.outcome = StreamTitleRead::Outcome::title;
            result.title = stream_title_from_metadata(read.block).value_or("");
            return result;
        case Read::Stop::no_metaint:
            result.outcome = StreamTitleRead::Outcome::no_metadata;
            result.detail = "the stream announces no metadata";
            return result;
        case Read::Stop::bad_metaint:
            result.outcome = StreamTitleRead::Outcome::no_metadata;
            // The value is shown only when it is short; it is the server's text.
            result.detail = "the stream announces a metadata interval that is not from 1 to " +
                            std::to_string(kMaxMetadataInterval) + " bytes";
            if (read.metaint_text->size() <= 20) {
                result.detail += " (" + clean_stream_title(*read.metaint_text) + ")";
            }
            return result;
        case Read::Stop::headers_too_large:
            return failed("the answer has more than " +
                              std::to_string(kMaxStreamHeaderBytes >> 10) + " KiB of header lines",
                          read);
        case Read::Stop::not_ok:
            return failed("HTTP status " + std::to_string(read.status), read);
        case Read::Stop::none:
            break;
    }
    if (code == CURLE_ABORTED_BY_CALLBACK) {
        return failed("cancelled", read);
    }
    if (code == CURLE_OPERATION_TIMEDOUT) {
        return failed("no title within the time allowed", read);
    }
    if (code == CURLE_OK) {
        // The stream ended before its first block.
        return failed("the stream ended before its first metadata", read);
    }
    return failed(*detail ? detail : curl_easy_strerror(code), read);
}

}  // namespace

StreamTitleRead read_stream_title(const std::string& address, const ReadCancelled& cancelled) {
    Read read;
    read.cancelled = &cancelled;
    const std::optional<WebAddress> parsed = parse_web_address(address);
    if (!parsed || !parsed->is_http()) {
        // Asking again would not change the address.
        StreamTitleRead result = failed("not an HTTP address", read);
        result.outcome = StreamTitleRead::Outcome::no_metadata;
        return result;
    }
    // Once per process, before the first handle; thread-safe as a function-local static.
    static const CURLcode global_init = curl_global_init(CURL_GLOBAL_DEFAULT);
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(
        global_init == CURLE_OK ? curl_easy_init() : nullptr, &curl_easy_cleanup);
    if (!handle) {
        return failed("cannot start the HTTP client", read);
    }
    read.handle = handle.get();
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
        curl_slist_append(nullptr, "Icy-MetaData: 1"), &curl_slist_free_all);
    // The oldest stream servers answer "ICY 200 OK", which is not an HTTP status line.
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> ok_aliases(
        curl_slist_append(nullptr, "ICY 200 OK"), &curl_slist_free_all);
    if (!headers || !ok_aliases) {
        throw std::bad_alloc();
    }
    char detail[CURL_ERROR_SIZE] = "";
    CURL* const h = handle.get();
    // Every option carries a bound or the read's meaning: one that does not take means no read.
    bool options_set = true;
    const auto set = [&](CURLoption option, auto value) {
        options_set = options_set && curl_easy_setopt(h, option, value) == CURLE_OK;
    };
    set(CURLOPT_URL, address.c_str());
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, kMaxRedirects);
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    set(CURLOPT_HTTPHEADER, headers.get());
    set(CURLOPT_HTTP200ALIASES, ok_aliases.get());
    set(CURLOPT_USERAGENT, "Wavelark");
    // No proxy from the environment, as for the directory: streams are reached directly.
    set(CURLOPT_PROXY, "");
    set(CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
    set(CURLOPT_TIMEOUT, kDeadlineSeconds);
    set(CURLOPT_LOW_SPEED_LIMIT, kMinimumBytesPerSecond);
    set(CURLOPT_LOW_SPEED_TIME, kSlowSeconds);
    // Signals cannot time out name resolution in a program with threads.
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_ERRORBUFFER, detail);
    set(CURLOPT_HEADERFUNCTION, &on_header);
    set(CURLOPT_HEADERDATA, &read);
    set(CURLOPT_WRITEFUNCTION, &on_body);
    set(CURLOPT_WRITEDATA, &read);
    set(CURLOPT_SOCKOPTFUNCTION, &on_socket);
    set(CURLOPT_NOPROGRESS, 0L);
    set(CURLOPT_XFERINFOFUNCTION, &on_progress);
    set(CURLOPT_XFERINFODATA, &read);
    if (!options_set) {
        return failed("the HTTP client lacks a needed option", read);
    }
    const CURLcode code = curl_easy_perform(h);
    return outcome_of(code, read, detail);
}

std::optional<std::string> stream_title_from_metadata(std::string_view block) {
    constexpr std::string_view key = "StreamTitle='";
    const std::size_t key_at = block.find(key);
    if (key_at == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view value = block.substr(key_at + key.size());
    const std::size_t end = value.find("';");
    if (end != std::string_view::npos) {
        value = value.substr(0, end);
    } else {
        // A block is padded with NUL bytes to a multiple of 16.
        while (!value.empty() && (value.back() == '\0' || value.back() == '\'')) {
            value.remove_suffix(1);
        }
    }
    return clean_stream_title(value);
}

namespace {

// The length of the UTF-8 sequence at the start of `text`, or 0 when it is not a valid one
// (overlong forms, surrogates and values past U+10FFFF are not).
std::size_t utf8_sequence_length(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    char32_t minimum = 0;
    char32_t value = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, minimum = 0x80, value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, minimum = 0x800, value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, minimum = 0x10000, value = lead & 0x07;
    } else {
        return 0;
    }
    if (text.size() < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            return 0;
        }
        value = (value << 6) | (byte(i) & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return 0;
    }
    return length;
}

bool is_valid_utf8(std::string_view text) {
    while (!text.empty()) {
        const std::size_t length = utf8_sequence_length(text);
        if (length == 0) {
            return false;
        }
        text.remove_prefix(length);
    }
    return true;
}

std::string utf8_from_latin1(std::string_view text) {
    std::string converted;
    converted.reserve(text.size() * 2);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            converted += c;
        } else {
            converted += static_cast<char>(0xC0 | (byte >> 6));
            converted += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return converted;
}

// Whether the valid UTF-8 sequence `character` is a control character: C0, DEL or C1.
bool is_control(std::string_view character) {
    const auto lead = static_cast<unsigned char>(character[0]);
    if (character.size() == 1) {
        return lead < 0x20 || lead == 0x7F;
    }
    // U+0080 to U+009F are C2 80 to C2 9F.
    return character.size() == 2 && lead == 0xC2 && static_cast<unsigned char>(character[1]) < 0xA0;
}

}  // namespace

std::string clean_stream_title(std::string_view raw) {
    const std::string text = is_valid_utf8(raw) ? std::string(raw) : utf8_from_latin1(raw);
    std::string cleaned;
    std::size_t characters = 0;
    std::string_view rest = text;
    while (!rest.empty() && characters < kMaxTitleCharacters) {
        const std::string_view character = rest.substr(0, utf8_sequence_length(rest));
        rest.remove_prefix(character.size());
        if (character == "\t" || character == "\n" || character == "\r") {
            // A line break between artist and title still parts them.
            if (!cleaned.empty() && cleaned.back() != ' ') {
                cleaned += ' ';
                ++characters;
            }
        } else if (!is_control(character)) {
            cleaned += character;
            ++characters;
        }
    }
    return std::string(trim(cleaned));
}
