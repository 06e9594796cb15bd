/*
 * Runs the HTTP server through Windows sockets. The first test binds one loopback port twice and
 * expects the second bind to throw a ServerError with a non-empty message. The second test serves
 * on a thread while a raw Winsock peer keeps adding header lines until the server drops it, then
 * stops and joins the thread.
 */
#include <chrono>
#include <string>
#include <thread>

#include <winsock2.h>

#include <gtest/gtest.h>

#include "net/http_server.h"

namespace {

constexpr const char* kLoopback = "127.0.0.1";

HttpResponse nothing(const HttpRequest&) {
    return {};
}

TEST(HttpServerOnWindows, ATakenPortFailsAtOnceWithTheSystemsReason) {
    HttpServer first(nothing);
    const int port = first.bind(kLoopback, 0);
    HttpServer second(nothing);
    try {
        second.bind(kLoopback, port);
        FAIL() << "a second server bound the port in use";
    } catch (const ServerError& error) {
        EXPECT_STRNE(error.what(), "");
    }
}

// The request-head limit cuts off a peer that keeps sending header lines, through the
// Windows socket calls.
TEST(HttpServerOnWindows, APeerThatNeverEndsItsRequestHeadIsCutOff) {
    using namespace std::chrono;
    HttpLimits limits;
    limits.idle = seconds(1);
    limits.request_head = seconds(2);
    HttpServer server(nothing, limits);
    const int port = server.bind(kLoopback, 0);
    // serve() blocks, so it runs on its own thread until the stop() and join() below.
    std::thread serving([&] { server.serve(); });

    const SOCKET peer = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(peer, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The start line is sent only once and header lines follow it, so the head never ends.
    const std::string start_line = "GET /output.wav HTTP/1.1\r\n", header = "X-Slow: 1\r\n";
    ::send(peer, start_line.data(), static_cast<int>(start_line.size()), 0);
    const auto start = steady_clock::now();
    bool cut = false;
    // Each round sends one more header line, then waits up to 250 ms for the socket to become
    // readable. A failed send, or a recv on a readable socket that returns 0 or an error, means
    // the server closed the connection.
    while (!cut && steady_clock::now() - start < seconds(6)) {
        cut = ::send(peer, header.data(), static_cast<int>(header.size()), 0) <= 0;
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(peer, &readable);
        // Winsock ignores select's first argument, so 0 is passed.
        timeval wait{0, 250 * 1000};
        char byte;
        cut = cut || (::select(0, &readable, nullptr, nullptr, &wait) == 1 &&
                      ::recv(peer, &byte, 1, 0) <= 0);
    }
    const auto took = duration_cast<milliseconds>(steady_clock::now() - start);
    ::closesocket(peer);
    server.stop();
    serving.join();
    EXPECT_TRUE(cut);
    // The idle limit is 1 s and the head limit 2 s. A cut after more than 1.5 s shows that the
    // stream of header lines kept the idle limit from firing first.
    EXPECT_GT(took, milliseconds(1500));
}

}  // namespace
