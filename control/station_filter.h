#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "stations/text_list.h"

// `text` (UTF-8) in the form finding compares: ASCII letters in lower case, Latin letters
// with accents (U+00C0 to U+017F) as their plain lower-case letters ("Café" -> "cafe",
// "Straße" -> "strasse"), Greek and Cyrillic capitals in lower case, and control characters
// and the no-break space as a space. Every other character, and any byte that is not valid
// UTF-8, is kept as it is. Never fails.
std::string fold_for_finding(std::string_view text);

// The most of a paste that finding takes; no label is longer.
inline constexpr std::size_t kMaxPastedBytes = 256;

// Text pasted into a chooser as typed text: shown as display_text() shows a peer's text (one
// line, line breaks, tabs and runs of spaces as one space, none at either end, no controls,
// bad bytes as U+FFFD), at most kMaxPastedBytes bytes, cut between characters.
std::string clean_pasted_text(std::string_view text);

// The labels of one chooser, folded once, for finding entries by typed text.
class StationFilter {
  public:
    // Folds every label; keeps no reference to `labels`.
    explicit StationFilter(const TextList& labels);

    // The indexes, ascending, of the labels that contain `typed` (UTF-8) anywhere, compared in
    // folded form; every index when `typed` is empty; none when nothing matches.
    std::vector<std::size_t> matching_entries(std::string_view typed) const;

    std::size_t size() const { return starts_.size(); }

  private:
    // All folded labels, each followed by a NUL (which no label or typed text holds), and where
    // each starts in it.
    std::string folded_;
    std::vector<std::size_t> starts_;
};
