/*
 * Decodes playlist bytes to UTF-8 text, then walks that text by lines and by positions. "\r\n",
 * "\n" and a lone "\r" each count as one line ending throughout.
 */
#include "playlists/playlist_text.h"

#include <algorithm>

#include "base/utf8.h"

std::string_view playlist_text(std::string_view bytes, std::string& storage) {
    constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
    if (bytes.starts_with(kUtf8Mark)) {
        return bytes.substr(kUtf8Mark.size());
    }
    if (const std::optional<ByteOrder> order = utf16_byte_order_mark(bytes)) {
        // The two mark bytes are dropped before conversion; storage owns the converted text, so it
        // must outlive the returned view.
        storage = utf8_from_utf16(bytes.substr(2), *order);
        return storage;
    }
    return bytes;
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
        // A "\r\n" pair is skipped as one ending, and the bounds check keeps a final "\r" from
        // reading past the text: "a\r\nb" gives "a", then "b".
        offset_ =
            end + (text_[end] == '\r' && end + 1 < text_.size() && text_[end + 1] == '\n' ? 2 : 1);
    }
    ++number_;
    return line;
}

TextPosition PositionCounter::at(std::size_t offset) {
    offset = std::min(offset, text_.size());
    // Counts are only kept going forward, so an earlier offset restarts from the start of the
    // text.
    if (offset < offset_) {
        offset_ = 0;
        position_ = {1, 1};
    }
    for (; offset_ < offset; ++offset_) {
        const char c = text_[offset_];
        // A '\r' counts as a break only when no '\n' follows it, so "\r\n" moves the line on once,
        // at the '\n'.
        if (c == '\n' ||
            (c == '\r' && (offset_ + 1 >= text_.size() || text_[offset_ + 1] != '\n'))) {
            ++position_.line;
            position_.column = 1;
        } else if (c != '\r' && !is_utf8_continuation(c)) {
            ++position_.column;
        }
    }
    return position_;
}
