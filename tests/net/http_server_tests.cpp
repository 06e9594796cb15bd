/*
 * Checks the HTTP server as ordinary clients see it. ServerUnderTest wraps a handler and gives a
 * port and an httplib client, while RawPeer writes raw bytes, so tests can check exact status
 * lines, closes, and the absence of any answer. Requests go from the peer through the server,
 * which refuses every method but GET and HEAD itself, to the handler, whose HttpResponse sets the
 * status, headers, body or a file range. The last test covers bind, stop and serve, and expects
 * serve to throw ServerError when nothing was bound.
 */
#include <atomic>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <httplib.h>

#include "net/http_server.h"
#include "tests/net/server_under_test.h"
#include "tests/support/raw_peer.h"
#include "tests/support/temporary_directory.h"

namespace {

using std::chrono::milliseconds;

// What the handler saw, answered as the body: "PATH|X-Test header|GET or HEAD".
HttpResponse echo(const HttpRequest& request) {
    // The three fields are joined with '|', so GET /some/path?query=1 with X-Test: given yields
    // "/some/path|given|GET". The query is left out of path(), and the lookup of "x-test" is
    // expected to match the client's "X-Test".
    HttpResponse response = text_response(std::string(request.path()) + "|" +
                                          std::string(request.header("x-test").value_or("none")) +
                                          "|" + (request.is_head() ? "HEAD" : "GET"));
    response.headers = {{"Content-Type", "text/plain"}, {"X-Answer", "yes"}};
    return response;
}

TEST(HttpServer, AnswersGetAndHeadThroughTheHandler) {
    ServerUnderTest server(echo);
    httplib::Client client = server.client();
    // Keep-alive lets the HEAD below reuse the GET's connection.
    client.set_keep_alive(true);

    auto answer = client.Get("/some/path?query=1", {{"X-Test", "given"}});
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, "/some/path|given|GET");
    EXPECT_EQ(answer->get_header_value("X-Answer"), "yes");
    EXPECT_EQ(answer->get_header_value("Content-Type"), "text/plain");

    // HEAD still runs the handler: Content-Length is the 15-byte body the handler built, but no
    // body bytes are sent.
    answer = client.Head("/head");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->get_header_value("Content-Length"), "15");  // "/head|none|HEAD"
    EXPECT_EQ(answer->body, "");

    // Several requests on one connection, each answered in turn.
    RawPeer peer(server.port());
    // Each request goes out only after the previous reply has arrived. The requests carry no
    // Connection header, so this shows that one connection stays open for several requests.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(peer.send("GET /again HTTP/1.1\r\nHost: x\r\n\r\n"));
        const std::string reply = peer.receive_answer(milliseconds(2000));
        EXPECT_EQ(status_line(reply), "HTTP/1.1 200 OK");
        EXPECT_TRUE(reply.ends_with("/again|none|GET"));
    }
}

// Every method but GET and HEAD gets 405 from the server itself; the handler never sees it.
// Bodies are never read.
TEST(HttpServer, OtherMethodsGet405AndBodiesAreNeverRead) {
    std::atomic<int> calls{0};
    ServerUnderTest server([&](const HttpRequest& request) {
        ++calls;
        return echo(request);
    });
    // Each method gets a fresh peer, because the server closes after a 405. BREW makes sure that
    // unknown methods are refused as well as known ones.
    for (const char* method : {"POST", "PUT", "DELETE", "OPTIONS", "PATCH", "BREW"}) {
        SCOPED_TRACE(method);
        RawPeer peer(server.port());
        ASSERT_TRUE(peer.send(std::string(method) + " /x HTTP/1.1\r\nHost: x\r\n\r\n"));
        const std::string reply = peer.receive(milliseconds(2000));
        EXPECT_EQ(status_line(reply), "HTTP/1.1 405 Method Not Allowed");
        EXPECT_NE(reply.find("Allow: GET, HEAD\r\n"), std::string::npos) << reply;
        EXPECT_TRUE(peer.closed_within(milliseconds(0)));
    }
    // Zero calls shows that every refusal happened before the handler was reached.
    EXPECT_EQ(calls, 0);
    // A GET with a body is answered at once, before the body, which is never read: the
    // connection closes after the answer.
    RawPeer peer(server.port());
    // Content-Length says 9, but no body bytes follow. The answer must not wait for them, and the
    // close that follows means they are never parsed as a next request.
    ASSERT_TRUE(peer.send("GET /x HTTP/1.1\r\nHost: x\r\nContent-Length: 9\r\n\r\n"));
    EXPECT_EQ(status_line(peer.receive(milliseconds(2000))), "HTTP/1.1 200 OK");
    EXPECT_TRUE(peer.closed_within(milliseconds(0)));
}

TEST(HttpServer, StatusesHeadersAndFilesComeFromTheHandler) {
    TemporaryDirectory dir;
    dir.write("sent.bin", "0123456789");
    ServerUnderTest server([&](const HttpRequest& request) {
        if (request.path() == "/part") {
            HttpResponse response;
            response.status = 206;
            // With first 3 and length 4, bytes 3 to 6 of "0123456789" are sent, which gives
            // "3456".
            response.file = open_file_to_send(dir.path() / "sent.bin");
            response.first = 3;
            response.length = 4;
            return response;
        }
        if (request.path() == "/missing") {
            return text_response("", 404);
        }
        if (request.path() == "/broken-header") {
            HttpResponse response = text_response("never sent");
            // The CR LF inside the value would start a new header line. The test expects the
            // server to send nothing at all rather than this header.
            response.headers = {{"Location", "http://a/\r\nSet-Cookie: x=1"}};
            return response;
        }
        throw std::runtime_error("a handler's failure");
    });
    httplib::Client client = server.client();

    auto answer = client.Get("/part");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 206);
    EXPECT_EQ(answer->body, "3456");
    answer = client.Get("/missing");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 404);
    EXPECT_EQ(answer->body, "");

    // A header that would split the answer, or a handler that throws: no answer at all.
    for (const char* path : {"/broken-header", "/throws"}) {
        SCOPED_TRACE(path);
        RawPeer peer(server.port());
        ASSERT_TRUE(peer.send("GET " + std::string(path) + " HTTP/1.1\r\nHost: x\r\n\r\n"));
        // The connection closes within 2 s with no bytes sent, not even an error status.
        EXPECT_TRUE(peer.closed_within(milliseconds(2000)));
        EXPECT_EQ(peer.receive(milliseconds(0)), "");
    }
    // The server goes on answering.
    EXPECT_TRUE(client.Get("/part"));
}

TEST(HttpServer, FilesOpenOnlyWhenRegular) {
    TemporaryDirectory dir;
    EXPECT_FALSE(open_file_to_send(dir.path() / "absent"));
    // Neither a missing path nor a directory yields a file, only a regular one. size() then
    // reports its 5 bytes.
    EXPECT_FALSE(open_file_to_send(dir.path()));
    const FileToSend file = open_file_to_send(dir.write("five", "12345"));
    ASSERT_TRUE(file);
    EXPECT_EQ(file.size(), 5u);
}

TEST(HttpServer, StoppedBeforeServingItReturnsAtOnce) {
    HttpServer unbound(echo);
    EXPECT_THROW(unbound.serve(), ServerError);

    HttpServer server(echo);
    // Port 0 lets the system choose a free port. bind returns that port, and port() reports the
    // same one.
    const int port = server.bind(kLoopback, 0);
    EXPECT_GT(port, 0);
    EXPECT_EQ(server.port(), port);
    // A stop() made before serve() is kept, so the serve() that follows returns instead of
    // blocking the test.
    server.stop();
    server.serve();  // returns: it was stopped before
}

}  // namespace
