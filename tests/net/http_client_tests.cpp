/*
 * Exercises the HTTP client against real servers on the loopback address: an httplib server
 * started per test, a raw stream server for a hand-written status line, and a refusing port posing
 * as a proxy. Each test builds a request with request_for, then calls http_get_body, which returns
 * the body or throws HttpError, or http_get with a receiver whose on_body answer or exception
 * steers the exchange. A LoopbackServer needs its routes set before start(), and its destructor
 * stops the server before joining the worker thread.
 */
#include "net/http_client.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "tests/support/scoped_environment.h"
#include "tests/support/test_stream_server.h"
#include "tests/support/wait_for.h"
#include "tests/targets/loopback_web_server.h"

namespace {

// An httplib server on a free port of 127.0.0.1 for one test, with the handlers a test sets.
class LoopbackServer {
  public:
    // Binding here, before any route exists, fixes the port so origin() is usable while the test
    // is still adding handlers.
    LoopbackServer() { port_ = server_.bind_to_any_port("127.0.0.1"); }

    ~LoopbackServer() {
        // listen_after_bind returns only after stop(), so joining without stopping first would
        // block forever.
        server_.stop();
        if (worker_.joinable()) {
            worker_.join();
        }
    }

    httplib::Server& routes() { return server_; }

    // Starts answering; call after the routes are set.
    void start() {
        // listen_after_bind blocks for the server's life, hence its own thread; the lambda holds
        // this, which stays valid because the destructor joins before members go.
        worker_ = std::thread([this] { server_.listen_after_bind(); });
        // stop() is lost on a server that is not running yet.
        wait_for([this] { return server_.is_running(); });
    }

    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

  private:
    httplib::Server server_;
    std::thread worker_;
    int port_ = 0;
};

// A nullopt bound means the body may grow without limit; body_name is the word the too-large error
// uses ("The playlist from ...").
HttpRequest request_for(std::string address, std::optional<std::size_t> max_body_bytes) {
    HttpRequest request;
    request.address = std::move(address);
    request.limits.max_body_bytes = max_body_bytes;
    request.body_name = "playlist";
    return request;
}

// Ends the exchange after its first piece of body.
class FirstPiece : public HttpReceiver {
  public:
    // Returning false asks the client to end the exchange; the piece is copied because the view
    // need not outlive the call.
    bool on_body(std::string_view piece) override {
        first = piece;
        return false;
    }
    std::string first;
};

// With a bound of 100, a 100-byte body passes and 101 bytes fails, so the bound is inclusive; the
// failure must hold both when Content-Length announces the size and when a chunked body reveals it
// only in passing.
TEST(HttpClient, KeepsTheBodyWithinItsBoundAnnouncedOrNot) {
    constexpr std::size_t kBound = 100;
    LoopbackServer server;
    // Makes one handler per size: announced bodies go out with set_content, the rest as a single
    // chunk followed by done().
    const auto body_of = [](std::size_t size, bool announced) {
        return [size, announced](const httplib::Request&, httplib::Response& response) {
            const std::string body(size, 'b');
            if (announced) {
                response.set_content(body, "text/plain");
                return;
            }
            // Chunked: the size is known only once too much has come.
            response.set_chunked_content_provider("text/plain",
                                                  [body](std::size_t, httplib::DataSink& sink) {
                                                      sink.write(body.data(), body.size());
                                                      sink.done();
                                                      return true;
                                                  });
        };
    };
    server.routes().Get("/exact", body_of(kBound, true));
    server.routes().Get("/over", body_of(kBound + 1, true));
    server.routes().Get("/over-chunked", body_of(kBound + 1, false));
    server.start();
    EXPECT_EQ(http_get_body(request_for(server.origin() + "/exact", kBound)),
              std::string(kBound, 'b'));
    for (const char* path : {"/over", "/over-chunked"}) {
        SCOPED_TRACE(path);
        try {
            http_get_body(request_for(server.origin() + path, kBound));
            ADD_FAILURE() << "no error";
        } catch (const HttpError& error) {
            EXPECT_EQ(error.kind(), HttpError::Kind::body_too_large);
            EXPECT_STREQ(
                error.what(),
                ("The playlist from " + server.origin() + " is larger than 100 bytes").c_str());
        }
    }
}

// The server streams 4096-byte chunks forever and the request sets no bound, so only the receiver
// can end the exchange.
TEST(HttpClient, AnUnboundedBodyIsEndedByItsReceiver) {
    LoopbackServer server;
    // Atomic because the server thread writes it and the test thread reads it.
    std::atomic<bool> hung_up = false;
    server.routes().Get("/endless", [&](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("audio/mpeg",
                                              [&](std::size_t, httplib::DataSink& sink) {
                                                  const std::string chunk(4096, 'a');
                                                  if (!sink.write(chunk.data(), chunk.size())) {
                                                      hung_up = true;
                                                      return false;
                                                  }
                                                  return true;
                                              });
    });
    server.start();
    FirstPiece receiver;
    http_get(request_for(server.origin() + "/endless", std::nullopt), receiver);
    EXPECT_FALSE(receiver.first.empty());
    // The server learns of the hang-up only when a later write fails, so the test waits for it
    // rather than checking at once.
    EXPECT_TRUE(wait_for([&] { return hung_up.load(); }));
}

// An exception thrown in on_body must reach the caller with its own type and message, not wrapped
// in HttpError.
TEST(HttpClient, CarriesTheReceiversExceptionOut) {
    LoopbackServer server;
    server.routes().Get("/", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("body", "text/plain");
    });
    server.start();
    class Throwing : public HttpReceiver {
        bool on_body(std::string_view) override { throw std::length_error("receiver full"); }
    } receiver;
    EXPECT_THROW(
        {
            try {
                http_get(request_for(server.origin() + "/", 1000), receiver);
            } catch (const std::length_error& error) {
                EXPECT_STREQ(error.what(), "receiver full");
                // Rethrown so EXPECT_THROW still sees the type after the message has been checked.
                throw;
            }
        },
        std::length_error);
}

TEST(HttpClient, SendsItsHeaderLinesAndNamesTheFinalStatus) {
    LoopbackServer server;
    std::mutex mutex;
    httplib::Headers seen;
    // Runs on the server thread, hence the mutex around seen; it records the headers of the
    // request that arrives after the redirect.
    server.routes().Get("/gone", [&](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(mutex);
        seen = request.headers;
        response.status = 410;
        response.set_content("an error page", "text/html");
    });
    server.routes().Get("/moved", [](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("/gone");
    });
    server.start();
    HttpRequest request = request_for(server.origin() + "/moved", 1000);
    request.header_lines = {"Icy-MetaData: 1"};
    request.user_agent = "Wavelark";
    try {
        http_get_body(request);
        ADD_FAILURE() << "no error";
    } catch (const HttpError& error) {
        // The redirect from /moved is followed, so the reported status is the final 410, and the
        // message carries the reason phrase, not the error page's body.
        EXPECT_EQ(error.kind(), HttpError::Kind::status);
        EXPECT_EQ(error.status(), 410);
        EXPECT_STREQ(error.what(), "HTTP Error 410: Gone");
    }
    std::lock_guard lock(mutex);
    const auto header = [&](const char* name) {
        const auto found = seen.find(name);
        return found == seen.end() ? std::string("(none)") : found->second;
    };
    EXPECT_EQ(header("Icy-MetaData"), "1");
    EXPECT_EQ(header("User-Agent"), "Wavelark");
}

TEST(HttpClient, AHostileReasonPhraseReachesTheErrorTextDisarmed) {
    // A reason phrase that would retitle a terminal, ring its bell, clear it and turn the text
    // around, were the error text printed or shown as it came.
    TestStreamServer server({.status_line = "HTTP/1.0 500 \x1B]0;owned\x07"
                                            "Bad\x1B[2J \xE2\x80\xAE"
                                            "gateway"});
    try {
        http_get_body(request_for(server.address(), 1000));
        ADD_FAILURE() << "no error";
    } catch (const HttpError& error) {
        EXPECT_EQ(error.status(), 500);
        // The expected text drops the escape and bell bytes and the three-byte sequence before
        // "gateway" while keeping the printable characters between them.
        EXPECT_STREQ(error.what(), "HTTP Error 500: ]0;ownedBad[2J gateway");
    }
}

TEST(HttpClient, TakesNoProxyFromTheEnvironment) {
    LoopbackServer server;
    server.routes().Get("/", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("direct", "text/plain");
    });
    server.start();
    // A proxy that refuses: a client that used it could not connect.
    const RefusingPort refusing;
    const std::string proxy = "http://127.0.0.3:" + std::to_string(refusing.port());
    ScopedEnvironment environment;
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "all_proxy", "ALL_PROXY"}) {
        environment.set(name, proxy);
    }
    // Unsetting both spellings keeps the loopback origin from being exempted, so only a client
    // ignoring the proxy variables can answer "direct".
    environment.unset("no_proxy");
    environment.unset("NO_PROXY");
    EXPECT_EQ(http_get_body(request_for(server.origin() + "/", 1000)), "direct");
}

// Names match whole and without regard to case, the last matching line wins (16000 over 8192),
// spaces around the value are trimmed, and a line without a colon yields no value.
TEST(HttpHead, GivesTheValueOfTheLastLineWithTheName) {
    HttpHead head;
    head.lines = {"Content-Type: audio/mpeg", "icy-metaint:8192", "ICY-MetaInt: 16000 ",
                  "icy-metaint-x: 1", "icy-name"};
    const struct {
        const char* name;
        std::optional<std::string> value;
    } cases[] = {
        {"icy-metaint", "16000"},   {"content-type", "audio/mpeg"}, {"icy-metaint-x", "1"},
        {"icy-name", std::nullopt}, {"icy", std::nullopt},          {"location", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(head.value(c.name), c.value);
    }
}

}  // namespace
