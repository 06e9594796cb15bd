#pragma once

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

// The server could not be set up or stopped serving; the message is the reason.
class FileServerError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A small HTTP server that hands the spoken file to the device: it answers GET and HEAD for
// "/output.wav" with the file from `program_dir` (type audio/wav) and 404 for every other path,
// so nothing else on the PC is published. A file being replaced while it is sent is sent whole,
// in its old or its new version.
class FileServer {
  public:
    explicit FileServer(std::filesystem::path program_dir);
    ~FileServer();
    FileServer(const FileServer&) = delete;
    FileServer& operator=(const FileServer&) = delete;

    // Binds TCP `port` on `host` ("0.0.0.0" for all IPv4 addresses); port 0 takes any free
    // port. Returns the port bound. Fails at once, throwing FileServerError with the system's
    // reason, when the port is taken or may not be opened.
    int bind(const std::string& host, int port);
    // Serves requests on the calling thread until stop(). Call after bind(). Throws
    // FileServerError when serving fails for another reason.
    void serve();
    // Makes serve() return; safe from any thread, also before serve() has begun.
    void stop();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The reason text for a failed bind of `port` with errno `error`: the system's text, and for a
// refused privileged port the hint that it needs root or the bind capability.
std::string bind_failure_reason(int error, int port);

// Starts the file-server worker: writes "Launching the webserver on port <port>..." and an
// empty line, binds `port` on `host` (all addresses by default) on the calling thread, then
// serves on a detached worker for the rest of the run. When the bind or the serving fails it
// writes "Whoops, webserver couldn't initialize. " and the reason, and only the worker ends.
// Returns the running server, so a caller may stop it, or nullptr when it could not start.
std::shared_ptr<FileServer> start_file_server(const std::filesystem::path& program_dir,
                                              int port = 80, const std::string& host = "0.0.0.0");
