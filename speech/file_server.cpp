#include "speech/file_server.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <thread>

#include <httplib.h>

#include "base/diagnostics.h"
#include "speech/speech_request.h"

namespace {

constexpr const char* kFailureLine = "Whoops, webserver couldn't initialize. ";

// Everything is read through one open: a rename over the file during the read cannot mix two
// versions, because the open file stays the version it was when opened.
void answer_with_file(const std::filesystem::path& file, httplib::Response& response) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) {
        response.status = 404;
        return;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        response.status = 404;
        return;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    std::string body(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
    if (size < 0 || !in.read(body.data(), static_cast<std::streamsize>(body.size()))) {
        response.status = 500;
        return;
    }
    response.status = 200;
    response.body = std::move(body);
    response.set_header("Content-Type", "audio/wav");
}

}  // namespace

struct FileServer::Impl {
    std::filesystem::path program_dir;
    httplib::Server server;
    std::atomic<bool> stopping{false};
    std::atomic<bool> serving{false};
};

FileServer::FileServer(std::filesystem::path program_dir) : impl_(std::make_unique<Impl>()) {
    impl_->program_dir = std::move(program_dir);
#ifdef WAVELARK_LINUX
    // SO_REUSEADDR only: the library's default there, SO_REUSEPORT, lets a second server bind a
    // port that is already taken and then silently receive half of its requests.
    impl_->server.set_socket_options([](socket_t socket) {
        int yes = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
#else
    // SO_EXCLUSIVEADDRUSE only: with the library's default, SO_REUSEADDR, Windows lets a second
    // server bind a port that is already in use and take over its requests.
    impl_->server.set_socket_options([](socket_t socket) {
        BOOL yes = TRUE;
        ::setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes),
                     sizeof yes);
    });
#endif
    const std::filesystem::path file = impl_->program_dir / kSpeechFileName;
    // Routes are regular expressions: the dot must not match any character.
    impl_->server.Get(R"(/output\.wav)",
                      [file](const httplib::Request&, httplib::Response& response) {
                          answer_with_file(file, response);
                      });
}

FileServer::~FileServer() = default;

int FileServer::bind(const std::string& host, int port) {
    errno = 0;
    int bound = port;
    if (port == 0) {
        bound = impl_->server.bind_to_any_port(host);
        if (bound < 0)
            bound = 0;
    } else if (!impl_->server.bind_to_port(host, port)) {
        bound = 0;
    }
    if (bound == 0) {
        throw FileServerError(bind_failure_reason(errno, port));
    }
    return bound;
}

void FileServer::serve() {
    impl_->serving = true;
    const bool ended_well = impl_->stopping || impl_->server.listen_after_bind();
    impl_->serving = false;
    if (!ended_well && !impl_->stopping) {
        throw FileServerError("the server stopped accepting connections");
    }
}

void FileServer::stop() {
    impl_->stopping = true;
    // The library ignores a stop that comes before its loop runs: wait for the loop first.
    while (impl_->serving && !impl_->server.is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    impl_->server.stop();
}

std::string bind_failure_reason(int error, int port) {
    std::string reason = error ? std::strerror(error) : "cannot open the port";
    if ((error == EACCES || error == EPERM) && port > 0 && port < 1024) {
        reason += " (port " + std::to_string(port) +
                  " needs root, or the bind capability: setcap 'cap_net_bind_service=+ep' on the "
                  "program)";
    }
    return reason;
}

std::shared_ptr<FileServer> start_file_server(const std::filesystem::path& program_dir, int port,
                                              const std::string& host) {
    print_line("Launching the webserver on port " + std::to_string(port) + "...");
    print_line("");
    auto server = std::make_shared<FileServer>(program_dir);
    try {
        server->bind(host, port);
    } catch (const FileServerError& error) {
        print_line(std::string(kFailureLine) + error.what());
        return nullptr;
    }
    try {
        std::thread([server] {
            try {
                server->serve();
            } catch (const FileServerError& error) {
                print_line(std::string(kFailureLine) + error.what());
            }
        }).detach();
    } catch (const std::system_error& error) {
        print_line(std::string(kFailureLine) + error.what());
        return nullptr;
    }
    return server;
}
