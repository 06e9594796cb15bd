#include "net/web_address.h"

#include <curl/curl.h>

#include <cctype>
#include <memory>

namespace {

struct UrlHandleDeleter {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};

// One part of a parsed address; empty when the address has none.
std::string url_part(CURLU* handle, CURLUPart part) {
    char* text = nullptr;
    if (curl_url_get(handle, part, &text, 0) != CURLUE_OK || text == nullptr) {
        return {};
    }
    std::string copy(text);
    curl_free(text);
    return copy;
}

}  // namespace

bool WebAddress::is_http() const {
    return scheme == "http" || scheme == "https";
}

std::string WebAddress::origin() const {
    return scheme + "://" + host + (port.empty() ? "" : ":" + port);
}

std::string WebAddress::without_password() const {
    std::string text = scheme + "://";
    if (!user.empty()) {
        text += user + "@";
    }
    text += host + (port.empty() ? "" : ":" + port) + path;
    if (!query.empty()) {
        text += "?" + query;
    }
    if (!fragment.empty()) {
        text += "#" + fragment;
    }
    return text;
}

namespace {

bool is_lower_or_digit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Characters of a path, query or fragment that libcurl (without CURLU_URLENCODE, with
// CURLU_PATH_AS_IS) hands back exactly as written: unreserved and sub-delimiter characters.
bool is_plain_part_character(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        return true;
    }
    switch (c) {
        case '-':
        case '.':
        case '_':
        case '~':
        case '/':
        case '!':
        case '$':
        case '&':
        case '\'':
        case '(':
        case ')':
        case '*':
        case '+':
        case ',':
        case ';':
        case '=':
        case ':':
            return true;
        default:
            return false;
    }
}

}  // namespace

std::optional<PlainAddressParts> plain_address_parts(std::string_view text) {
    PlainAddressParts parts;
    std::size_t at = 0;
    if (text.starts_with("http://")) {
        at = 7;
    } else if (text.starts_with("https://")) {
        at = 8;
    } else {
        return std::nullopt;
    }
    parts.host_begin = at;
    // Host: labels of lower-case letters, digits and hyphens, the last starting with a letter
    // (so that it is no numeric IPv4 form, which libcurl rewrites).
    std::size_t label_start = at;
    for (; at < text.size() && text[at] != ':' && text[at] != '/' && text[at] != '?' &&
           text[at] != '#';
         ++at) {
        const char c = text[at];
        if (c == '.') {
            if (at == label_start) {
                return std::nullopt;
            }
            label_start = at + 1;
        } else if (!is_lower_or_digit(c) && c != '-') {
            return std::nullopt;
        }
    }
    if (at == label_start || at - parts.host_begin > 253 || text[label_start] < 'a' ||
        text[label_start] > 'z') {
        return std::nullopt;
    }
    parts.host_end = at;
    parts.port_begin = at;
    if (at < text.size() && text[at] == ':') {
        // A port of 1 to 5 digits without leading zeros, not the scheme's own.
        parts.port_begin = ++at;
        unsigned value = 0;
        for (; at < text.size() && text[at] >= '0' && text[at] <= '9' && at - parts.port_begin < 5;
             ++at) {
            value = value * 10 + static_cast<unsigned>(text[at] - '0');
        }
        if (at == parts.port_begin || text[parts.port_begin] == '0' || value > 65535 ||
            value == (parts.host_begin == 7 ? 80u : 443u) ||
            (at < text.size() && text[at] != '/' && text[at] != '?' && text[at] != '#')) {
            return std::nullopt;
        }
    }
    parts.path_begin = at;
    // The path, then the query and the fragment, each of plain characters and not empty when
    // marked; a dot segment ("/./", "/../") is left to libcurl.
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '?' && parts.query_begin == std::string_view::npos &&
            parts.fragment_begin == std::string_view::npos) {
            parts.query_begin = at + 1;
        } else if (c == '#' && parts.fragment_begin == std::string_view::npos) {
            parts.fragment_begin = at + 1;
        } else if (c == '?' || is_plain_part_character(c)) {
            if (c == '.' && text[at - 1] == '/' && parts.query_begin == std::string_view::npos &&
                parts.fragment_begin == std::string_view::npos) {
                return std::nullopt;
            }
            continue;
        } else {
            return std::nullopt;
        }
        if (at + 1 == text.size() || text[at + 1] == '#') {
            // An empty query or fragment.
            return std::nullopt;
        }
    }
    return parts;
}

std::optional<WebAddress> parse_plain_web_address(std::string_view text) {
    const std::optional<PlainAddressParts> parts = plain_address_parts(text);
    if (!parts) {
        return std::nullopt;
    }
    constexpr std::size_t npos = std::string_view::npos;
    WebAddress address;
    address.scheme = parts->host_begin == 7 ? "http" : "https";
    address.host.assign(text, parts->host_begin, parts->host_end - parts->host_begin);
    if (parts->port_begin != parts->host_end) {
        address.port.assign(text, parts->port_begin, parts->path_begin - parts->port_begin);
    }
    const std::size_t path_end = parts->query_begin != npos      ? parts->query_begin - 1
                                 : parts->fragment_begin != npos ? parts->fragment_begin - 1
                                                                 : text.size();
    address.path.assign(text, parts->path_begin, path_end - parts->path_begin);
    if (address.path.empty()) {
        address.path = "/";
    }
    if (parts->query_begin != npos) {
        const std::size_t query_end =
            parts->fragment_begin != npos ? parts->fragment_begin - 1 : text.size();
        address.query.assign(text, parts->query_begin, query_end - parts->query_begin);
    }
    if (parts->fragment_begin != npos) {
        address.fragment.assign(text, parts->fragment_begin, npos);
    }
    return address;
}

std::optional<WebAddress> parse_web_address(std::string_view text) {
    // Most addresses are plain; they need no library parser (which costs some microseconds).
    if (std::optional<WebAddress> plain = parse_plain_web_address(text)) {
        return plain;
    }
    return parse_web_address_with_libcurl(text);
}

std::optional<WebAddress> parse_web_address_with_libcurl(std::string_view text) {
    for (const unsigned char c : text) {
        // libcurl would take some of these apart quietly; an address never holds them.
        if (c <= ' ' || c == 0x7f) {
            return std::nullopt;
        }
    }
    std::unique_ptr<CURLU, UrlHandleDeleter> handle(curl_url());
    if (!handle) {
        return std::nullopt;
    }
    // Any scheme, so that callers can name the one they refuse; the path as written, since the
    // address is handed on to servers and players as the user gave it.
    const std::string copy(text);
    if (curl_url_set(handle.get(), CURLUPART_URL, copy.c_str(),
                     CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS) != CURLUE_OK) {
        return std::nullopt;
    }
    WebAddress address;
    address.scheme = url_part(handle.get(), CURLUPART_SCHEME);
    address.user = url_part(handle.get(), CURLUPART_USER);
    address.password = url_part(handle.get(), CURLUPART_PASSWORD);
    address.host = url_part(handle.get(), CURLUPART_HOST);
    address.port = url_part(handle.get(), CURLUPART_PORT);
    address.path = url_part(handle.get(), CURLUPART_PATH);
    address.query = url_part(handle.get(), CURLUPART_QUERY);
    address.fragment = url_part(handle.get(), CURLUPART_FRAGMENT);
    if (address.scheme.empty() || address.host.empty()) {
        return std::nullopt;
    }
    // libcurl also reads "http:/host" and "http:///host" as naming the host "host"; an
    // absolute address names its host right after "://".
    const std::string_view after_scheme = text.substr(address.scheme.size());
    if (!after_scheme.starts_with("://") || after_scheme.substr(3).starts_with('/')) {
        return std::nullopt;
    }
    if (address.path.empty()) {
        address.path = "/";
    }
    return address;
}

std::string address_for_output(std::string_view text) {
    if (const auto address = parse_web_address(text)) {
        return address->without_password();
    }
    const std::size_t scheme_end = text.find("://");
    const std::size_t start = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
    const std::size_t at = text.find('@', start);
    if (at == std::string_view::npos || text.find_first_of("/?#", start) < at) {
        return std::string(text);
    }
    return std::string(text.substr(0, start)) + std::string(text.substr(at + 1));
}

bool is_host_name_or_address(std::string_view text) {
    if (text.empty() || text.size() > 253) {
        return false;
    }
    if (text.find(':') != std::string_view::npos) {
        // IPv6: hexadecimal groups and colons, an embedded IPv4 part's dots, a zone after '%'.
        const std::string_view address = text.substr(0, text.find('%'));
        return address.find_first_not_of("0123456789abcdefABCDEF:.") == std::string_view::npos;
    }
    std::size_t label = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '.') {
            if (label == 0 || label > 63 || text[i - label] == '-') {
                return false;
            }
            label = 0;
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!std::isalnum(c) && c != '-') {
            return false;
        }
        ++label;
    }
    return true;
}
