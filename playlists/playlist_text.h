#pragma once

// The text of playlists as the readers take it: its encoding, its lines and places in it.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "playlists/playlist_entries.h"

// `bytes` without a byte-order mark, in UTF-8 as far as the mark says: UTF-16 with its mark
// (either byte order, as Windows editors save "Unicode" text) is converted into `storage`,
// which the result then views; other bytes are viewed as they are. Linear in the bytes.
std::string_view playlist_text(std::string_view bytes, std::string& storage);

// The offset of the first '\r' or '\n' of `text` from `offset` on; npos when there is none.
// (string_view::find_first_of calls memchr for every byte.)
std::size_t next_line_break(std::string_view text, std::size_t offset);

// Lines of text ended by "\r\n", "\n" or "\r" in any mix, numbered from 1.
class LineReader {
  public:
    explicit LineReader(std::string_view text) : text_(text) {}
    // The next line without its ending; nothing at the end of the text.
    std::optional<std::string_view> next();
    std::size_t number() const { return number_; }

  private:
    std::string_view text_;
    std::size_t offset_ = 0;
    std::size_t number_ = 0;
};

// Line and column (in characters) of byte offsets of one text. Offsets asked in increasing
// order cost only the bytes between them; an earlier offset counts again from the start.
class PositionCounter {
  public:
    explicit PositionCounter(std::string_view text) : text_(text) {}
    TextPosition at(std::size_t offset);

  private:
    std::string_view text_;
    std::size_t offset_ = 0;
    TextPosition position_{1, 1};
};
