#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include <microhttpd.h>

// The system calls the file server needs, one implementation per OS. Internal to the server.

// A TCP socket bound to `port` on the numeric address `host` (port 0: any free port) and
// listening, not inherited by child processes. Only this server may use the port: no option
// lets a second server share it. Stores the port bound in `bound_port`. Throws FileServerError
// with the system's reason when the address is not numeric or the port is taken or may not be
// opened.
MHD_socket open_listening_socket(const std::string& host, int port, int& bound_port);

// Closes a socket from open_listening_socket that the server never took over.
void close_listening_socket(MHD_socket socket);

// Ends both directions of connection `socket` without closing it, so that the thread serving
// it sees the end and closes it. Safe while another thread waits on the socket.
void cut_off_connection(MHD_socket socket);

// Opens the regular file `file` for reading, not inherited by child processes, and stores its
// size in bytes in `size`. Returns the descriptor, or -1 when it is missing, not a regular file
// or unreadable.
int open_file_to_send(const std::filesystem::path& file, std::uint64_t& size);

// A response with the `length` bytes at `first` of the file open as `fd`, which it takes over:
// whatever happens to the file by name, it sends the version that was opened. nullptr (with
// the descriptor closed) when out of memory or the file cannot be read.
MHD_Response* respond_with_file(int fd, std::uint64_t first, std::uint64_t length);

// Closes a descriptor from open_file_to_send that no response took over.
void close_file_to_send(int fd);
