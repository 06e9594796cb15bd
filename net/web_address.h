#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// An absolute web address taken apart by libcurl's URL parser, the one parser every library
// uses to check or split an address, so that every place follows the same rules: the scheme is
// compared without regard to case, as URLs are, and a host is required. (Plain addresses are
// taken apart without the library, to the same result: see parse_plain_web_address.)
struct WebAddress {
    std::string scheme;    // in lower case ("http")
    std::string user;      // empty when the address names none
    std::string password;  // empty when the address names none
    std::string host;      // as written; an IPv6 address keeps its brackets
    std::string port;      // empty when the address names none
    std::string path;      // as written, "/" when the address has none
    std::string query;     // without its '?', empty when none
    std::string fragment;  // without its '#', empty when none

    // Whether the scheme is http or https.
    bool is_http() const;
    // scheme://host[:port], which names a server in messages; never holds user or password.
    std::string origin() const;
    // The whole address again, with the password (if any) left out.
    std::string without_password() const;
};

// `text` taken apart; nullopt when it is not an absolute address with a scheme and a host, or
// when it holds white space or control characters. Any scheme is accepted: callers check it.
std::optional<WebAddress> parse_web_address(std::string_view text);

// The two ways parse_web_address() takes: a plain address (http or https, a lower-case host
// name, a port that is not the scheme's, a path, query and fragment of unreserved and
// sub-delimiter characters) is taken apart here, as libcurl would, without the library;
// nullopt for any other text, which goes to libcurl's parser.
std::optional<WebAddress> parse_plain_web_address(std::string_view text);

// Where the parts of a plain address (see above) begin in its text; nothing for other text.
// host_end == port_begin when it names no port; query_begin and fragment_begin are just after
// their '?' and '#', npos when there is none.
struct PlainAddressParts {
    std::size_t host_begin = 0;  // 7 for http, 8 for https
    std::size_t host_end = 0;
    std::size_t port_begin = 0;
    std::size_t path_begin = 0;
    std::size_t query_begin = std::string_view::npos;
    std::size_t fragment_begin = std::string_view::npos;
};
std::optional<PlainAddressParts> plain_address_parts(std::string_view text);
std::optional<WebAddress> parse_web_address_with_libcurl(std::string_view text);

// `text` fit for an output line: a parsable address without its password; anything else with
// whatever stands between "://" and an '@' (where a password would be) left out.
std::string address_for_output(std::string_view text);

// Whether `text` is a host name (letters, digits and hyphens in dot-separated labels of at most
// 63 characters, 253 in all, none beginning with a hyphen) or a numeric IPv4 or IPv6 address.
bool is_host_name_or_address(std::string_view text);
