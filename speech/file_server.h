#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "net/http_server.h"

// A small HTTP server that hands the spoken file to the device: it answers GET and HEAD for
// "/output.wav" with the file from `program_dir` (type audio/wav) and 404 for every other path,
// so nothing else on the PC is published. A file being replaced while it is sent is sent whole,
// in its old or its new version. A GET with one byte range (after overlapping and adjacent
// ranges are merged) gets that part (206); a range that lies wholly past the end gets 416; any
// other range request gets the whole file. It runs on the HTTP server core (net/http_server.h):
// other methods get 405 without their body being read, and slow or idle peers never delay the
// others, within `limits`; its defaults are the file server's (8 KiB of head per connection).
class FileServer {
  public:
    explicit FileServer(std::filesystem::path program_dir, HttpLimits limits = {});
    ~FileServer();
    FileServer(const FileServer&) = delete;
    FileServer& operator=(const FileServer&) = delete;

    // Binds TCP `port` on the numeric address `host` ("0.0.0.0" for all IPv4 addresses) and
    // listens; port 0 takes any free port. Returns the port bound. Fails at once, throwing
    // ServerError with the system's reason, when the port is taken or may not be opened.
    int bind(const std::string& host, int port);
    // Serves requests until stop(), blocking the calling thread (which enforces the request-head
    // time; the requests are handled on a thread of the server's own). Call once, after bind().
    // Throws ServerError when the server cannot start.
    void serve();
    // Makes serve() return; safe from any thread, also before serve() has begun.
    void stop();
    // The port bound, or 0 before bind().
    int port() const;
    // From now on accepts connections only from `peers` (numeric addresses, e.g. the device's
    // resolved addresses); any other peer's connection is closed at accept, before a byte is
    // read, so other hosts cannot use up the connections the device needs. Until it is called
    // every peer is accepted. Safe from any thread.
    void allow_only(std::vector<std::string> peers);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Starts the file-server worker: writes "Launching the webserver on port <port>..." and an
// empty line, binds `port` on `host` (all addresses by default) on the calling thread, then
// serves on a detached worker for the rest of the run. When `port` cannot be bound and
// `fallback_port` is another port (not 0), writes one line saying so and binds that instead:
// port 80 needs root on Linux. When no bind or the serving fails it writes "Whoops, webserver
// couldn't initialize. " and the reason, and only the worker ends. Returns the running server
// (its port() tells which one it listens on), so a caller may stop it, or nullptr when it
// could not start.
std::shared_ptr<FileServer> start_file_server(const std::filesystem::path& program_dir,
                                              int port = 80, const std::string& host = "0.0.0.0",
                                              int fallback_port = 0);
