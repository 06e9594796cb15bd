// Measures requests per second for GET /output.wav with parallel clients on loopback.
//
//   file_server_benchmark [--connections N] [--seconds S] [--size BYTES] [--close]
//                         [--port P --dir DIR]
//
// Without --port it serves a file of --size bytes from a fresh temporary directory with our own
// FileServer; with --port it loads a server already listening on 127.0.0.1:P (e.g. another
// server started on DIR for comparison), after writing the file into DIR. --close opens a new
// connection for every request instead of keeping connections alive.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "speech/file_server.h"

int main(int argc, char** argv) {
    int connections = 20, seconds = 10, port = 0;
    std::size_t size = 100 * 1024;
    bool keep_alive = true;
    std::string dir;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : "";
        if (flag == "--connections")
            connections = std::atoi(value), ++i;
        else if (flag == "--seconds")
            seconds = std::atoi(value), ++i;
        else if (flag == "--size")
            size = std::strtoul(value, nullptr, 10), ++i;
        else if (flag == "--port")
            port = std::atoi(value), ++i;
        else if (flag == "--dir")
            dir = value, ++i;
        else if (flag == "--close")
            keep_alive = false;
        else {
            std::fprintf(stderr, "unknown option %s\n", flag.c_str());
            return 2;
        }
    }
    if (dir.empty()) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "wavelark-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            return 1;
        dir = pattern;
    }
    const std::string body(size, 'w');
    std::ofstream(std::filesystem::path(dir) / "output.wav", std::ios::binary) << body;

    std::unique_ptr<FileServer> server;
    std::thread serving;
    if (port == 0) {
        // Every client comes from one address, which the server otherwise allows only a few.
        HttpLimits limits;
        limits.connections_per_address =
            std::max(limits.connections_per_address, static_cast<unsigned>(connections));
        limits.connections = std::max(limits.connections, limits.connections_per_address);
        server = std::make_unique<FileServer>(dir, limits);
        port = server->bind("127.0.0.1", 0);
        serving = std::thread([&] { server->serve(); });
    }

    std::atomic<bool> done{false};
    std::atomic<long> answered{0}, failed{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < connections; ++c) {
        clients.emplace_back([&] {
            httplib::Client client("127.0.0.1", port);
            client.set_keep_alive(keep_alive);
            while (!done) {
                auto answer = client.Get("/output.wav");
                (answer && answer->status == 200 && answer->body.size() == size ? answered
                                                                                : failed)++;
            }
        });
    }
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    done = true;
    for (std::thread& c : clients) c.join();
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf(
        "%d connections, %zu-byte file, keep-alive %s: %.0f requests/s (%ld answered, "
        "%ld failed, %.1f s)\n",
        connections, size, keep_alive ? "on" : "off", answered / elapsed, answered.load(),
        failed.load(), elapsed);
    if (server) {
        server->stop();
        serving.join();
        std::filesystem::remove_all(dir);
    }
    return failed == 0 ? 0 : 1;
}
