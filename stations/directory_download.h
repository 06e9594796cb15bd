#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

// net/http_client.h; not included here, as its names clash with the HTTP server's.
class HttpReceiver;

// A document could not be downloaded. The message says why as the user reads it, e.g. "HTTP
// Error 404: Not Found" or "Cannot connect to http://10.0.0.2:8731"; it never holds a password
// from the address.
class DownloadError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The largest directory document accepted, in bytes (64 MiB): real directories are a few MB,
// and a broken or hostile server must not fill the memory.
inline constexpr std::size_t kMaxDirectoryBytes = std::size_t{64} << 20;

// What one download may cost.
struct DownloadLimits {
    // The largest body accepted, in bytes.
    std::size_t max_bytes = kMaxDirectoryBytes;
    // The whole exchange with its redirections, in seconds.
    long deadline_seconds = 30;
    // What the document is, in error texts ("The directory from ... is larger than 64 MiB").
    std::string_view document_name = "directory";
};

// Downloads the body of `address` (an http:// or https:// address, scheme in any case; up to 10
// redirections are followed, to http and https only) with a status of 200, over the bounded
// HTTP client (net/http_client.h). Bounds besides `limits`: 5 s to connect, at least 1 KB/s over
// any 5 s, 64 KiB of header lines in all. No proxy from the environment. Throws DownloadError
// (not an http address, no connection, a time-out or a bound passed, a status other than 200).
// Safe to call from several threads.
std::string download_document(const std::string& address, const DownloadLimits& limits = {});

// The same download, with the body handed to `receiver` as it arrives (its head first, with the
// announced length) instead of returned. Throws DownloadError as download_document does.
void download_document_to(const std::string& address, HttpReceiver& receiver,
                          const DownloadLimits& limits = {});
