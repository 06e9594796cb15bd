// ASX playlists: <asx><entry><ref href="..."/></entry></asx>, in the lenient reading of their
// players. Every search here goes forward only, so that a hostile file of many unended or
// near-miss <ref tags costs one pass over it.

#include <array>
#include <utility>

#include "net/web_address.h"
#include "playlists/playlist_readers.h"

namespace {

// The offset of `word` (ASCII) in `text` from `from` on, in any letter case; npos when absent.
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

// The first http or https address among the quoted values after each "href" of one <ref ...>
// tag, without its closing '>'.
std::optional<std::string> first_stream_of_ref(std::string_view tag) {
    for (std::size_t href = find_ignoring_case(tag, "href", 0); href != std::string_view::npos;) {
        const std::size_t quote = tag.find_first_of("\"'", href + 4);
        if (quote == std::string_view::npos) {
            break;
        }
        const std::size_t end = tag.find(tag[quote], quote + 1);
        if (end == std::string_view::npos) {
            break;
        }
        std::string address(trim(decode_references(tag.substr(quote + 1, end - quote - 1))));
        // Most values that are no stream address are told without the parser.
        if (starts_with_ignoring_case(address, "http")) {
            if (const auto parsed = parse_web_address(address); parsed && parsed->is_http()) {
                return address;
            }
        }
        href = find_ignoring_case(tag, "href", end + 1);
    }
    return std::nullopt;
}

}  // namespace

bool is_asx(std::string_view text) {
    return text.starts_with('<') && find_ignoring_case(text, "<asx", 0) != std::string_view::npos;
}

std::optional<std::string> first_asx_stream(std::string_view text) {
    for (std::size_t ref = find_ignoring_case(text, "<ref", 0); ref != std::string_view::npos;) {
        // The tag ends at its first '>', quoted or not, as its players read it.
        const std::size_t close = text.find('>', ref + 4);
        const std::size_t end = close == std::string_view::npos ? text.size() : close;
        if (std::optional<std::string> stream =
                first_stream_of_ref(text.substr(ref + 4, end - ref - 4))) {
            return stream;
        }
        ref = find_ignoring_case(text, "<ref", end);
    }
    return std::nullopt;
}
