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

std::optional<WebAddress> parse_web_address(std::string_view text) {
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
