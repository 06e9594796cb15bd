#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// `text` from a peer (a reason phrase, a stream title, a station name or address) made fit
// to print or show: valid UTF-8 (bad bytes become U+FFFD), without C0 and C1 controls, DEL,
// bidirectional controls (U+061C, U+200E, U+200F, U+202A-U+202E, U+2066-U+2069),
// zero-width characters (U+200B-U+200D, U+2060, U+FEFF) ; at most `max_characters` code
// points, a longer text cut and ended with "…". Never fails.
//
// White space that could start a line or a column (tab, line feed, vertical tab, form feed,
// carriage return, U+0085, U+2028, U+2029) counts as a space, every run of spaces becomes one,
// and there is none at either end: "  Artist\r\n-\tTitle\n" is shown as "Artist - Title".
std::string display_text(std::string_view text, std::size_t max_characters = 200);

// The longest output line, in characters (code points).
inline constexpr std::size_t kMaxLineCharacters = 2000;

// `text` made safe to write as output lines, whatever peer text it holds: valid UTF-8 (bad bytes
// become U+FFFD), without the characters display_text drops (carriage returns and other
// controls among them) but for line feeds, which part the program's own lines, and tabs; each
// line at most `max_characters` code points (a longer one cut and ended with "…"). Unlike
// display_text it keeps every space where it stands, so the program's own lines stay as they
// are. Never fails.
std::string printable_line(std::string_view text, std::size_t max_characters = kMaxLineCharacters);
