#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "settings/setting_value.h"

// The line end the state file is written with: CR LF on Windows, LF elsewhere.
#ifdef WAVELARK_WINDOWS
inline constexpr std::string_view kStateFileLineEnd = "\r\n";
#else
inline constexpr std::string_view kStateFileLineEnd = "\n";
#endif

// The largest state file the program reads, in bytes. A real one is a few hundred bytes.
inline constexpr std::size_t kStateFileMaxBytes = std::size_t{1} << 20;

// The most a decoded state file may hold, in bytes: its keys and text values together, a text
// repeated through a memo reference counted each time.
inline constexpr std::size_t kStateFileMaxDecodedBytes = std::size_t{1} << 20;

// Encodes `entries` in the state file's form: a pickled dictionary, protocol 0, with "S" texts
// (each remembered in its own memo slot), "I" integers, "I01"/"I00" truth values, entries in
// key order, and no line end after the closing full stop.
std::string encode_state_file(const SettingsMap& entries,
                              std::string_view line_end = kStateFileLineEnd);

// Decodes a state file. Besides what the encoder writes it takes "g" memo references, "L"
// long integers (within 64 bits), "V" texts with backslash-u escapes, and LF or CR LF line ends.
// Texts come out as UTF-8. Returns nothing when the bytes are not one such dictionary of texts
// to texts, integers or truth values, or when it would hold more than kStateFileMaxDecodedBytes:
// a bad file is never partly decoded. Any input takes time linear in its size and memory of at
// most a small multiple of it (a memo reference copies nothing until the result is built).
std::optional<SettingsMap> decode_state_file(std::string_view bytes);
