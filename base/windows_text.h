#pragma once

#include <string>
#include <string_view>

// Text at the Windows API boundary: the program keeps UTF-8 inside and hands wide (UTF-16)
// strings to Windows. Built on Windows only.

// `utf8` as UTF-16; invalid sequences become U+FFFD.
std::wstring widen(std::string_view utf8);

// `wide` as UTF-8; unpaired surrogates become U+FFFD.
std::string narrow(std::wstring_view wide);

// The system's text for error code `code` (a GetLastError value), without a trailing line end,
// e.g. "The system cannot find the file specified."
std::string system_error_text(unsigned long code);
