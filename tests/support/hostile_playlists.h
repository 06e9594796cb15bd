#pragma once

#include <cstddef>
#include <string>

// Playlists of about `bytes` bytes made to cost a reader as much as they can: many tags, keys
// and lines that nearly match (an unended <ref, an href without quotes, a key past any number,
// an unclosed quote), and, last of all, one entry with the stream kHostileStream. For showing
// that the readers stay linear, in a test and in a benchmark.
inline constexpr const char* kHostileStream = "http://127.0.0.1:9/last";

std::string hostile_asx(std::size_t bytes);
std::string hostile_pls(std::size_t bytes);
std::string hostile_m3u(std::size_t bytes);
std::string hostile_xspf(std::size_t bytes);
