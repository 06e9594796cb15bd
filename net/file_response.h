#pragma once

#include <cstdint>

#include <microhttpd.h>

// The file body of a response, one implementation per system. Internal to the server core.

// A response with the `length` bytes at `first` of the file open as `fd`, which it takes over.
// nullptr (with the descriptor closed) when out of memory or the file cannot be read.
MHD_Response* respond_with_file(int fd, std::uint64_t first, std::uint64_t length);
