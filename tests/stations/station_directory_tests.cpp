/*
 * Tests the download of the station directory against a local httplib server, DirectoryTest, which
 * serves whatever document a test sets, along with redirections, a refusal and an oversized body.
 * RawServer, a bare-socket peer, plays servers that trickle bytes, flood headers or redirect
 * slowly. SilentListener and FullListener give connections that hear nothing or never complete.
 * The tests compare error texts and bound the time and memory each failure takes. The remaining
 * tests cover stations_from_result and extract_stations, and run start-up's directory step in a
 * child process, comparing its standard output and exit status.
 */
#include "stations/station_directory.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "stations/stream_lookup.h"
#include "tests/support/temporary_directory.h"
#include "xmlmodel/model.h"

using quillmap::ExtractionResult;

namespace {

// The model as kept in the source tree; DirectoryTest copies it into model_dir_, so that a test
// can pass a program directory that holds it.
const std::filesystem::path kModelFile =
    std::filesystem::path(WAVELARK_SOURCE_DIR) / "assets" / "xml-model.xml";
const std::filesystem::path kSampleDirectory =
    std::filesystem::path(WAVELARK_SOURCE_DIR) / "assets" / "stations.xml";

// A listening loopback socket that never accepts: connections succeed and then hear nothing.
class SilentListener {
  public:
    // The zeroed address leaves the port at 0, so bind takes any free loopback port; getsockname
    // then reads back the one the kernel chose.
    explicit SilentListener(int backlog = 8)
        : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The checks short-circuit, so the first failing step, from socket to getsockname, throws
        // and the later ones are not tried.
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(fd_, backlog) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("cannot listen on loopback");
        }
        // The port comes back in network byte order, so it is converted before it is kept.
        port_ = ntohs(address.sin_port);
    }
    ~SilentListener() { ::close(fd_); }
    int fd() const { return fd_; }
    int port() const { return port_; }

  private:
    int fd_;
    int port_ = 0;
};

// A loopback port on which nothing listens.
int closed_port() {
    // The temporary listener closes its socket at the end of this expression, so the port is left
    // with nothing listening, and a connection to it is refused.
    return SilentListener().port();
}

// A listener whose queue of unaccepted connections is already full: the kernel drops further
// connection attempts, so they never complete.
class FullListener {
  public:
    // A backlog of 0, filled by the three connections below, so that further connection attempts
    // are left unanswered.
    FullListener() : listener_(0) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The fillers connect to the listener's own port, converted back to network byte order.
        address.sin_port = htons(static_cast<std::uint16_t>(listener_.port()));
        for (int& filler : fillers_) {
            // Non-blocking sockets, so each connect returns at once instead of waiting for a
            // connection that may not complete; its result is not looked at.
            filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
        }
    }
    // The fillers close here, and listener_ closes afterwards in its own destructor.
    ~FullListener() {
        for (const int filler : fillers_) {
            ::close(filler);
        }
    }
    int port() const { return listener_.port(); }

  private:
    SilentListener listener_;
    // Zero-initialised before the constructor fills in each socket.
    int fillers_[3] = {};
};

// One accepted connection of a RawServer. Every call gives false once the client has hung up
// or the server is stopping, so that a responder ends soon after either.
class RawConnection {
  public:
    // stopping_ refers to the owning RawServer's flag, which outlives every connection made in its
    // serve loop.
    RawConnection(int fd, const std::atomic<bool>& stopping) : fd_(fd), stopping_(stopping) {}

    // Reads one request head and gives its path.
    bool read_request(std::string& path) {
        // Reads until the blank line that ends the head, or until 64 KiB has arrived, and takes
        // the path as the text between the first two spaces: "GET /xml.php HTTP/1.1" gives
        // "/xml.php".
        std::string head;
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
            char buffer[4096];
            if (!wait_for(POLLIN)) {
                return false;
            }
            // MSG_DONTWAIT keeps a wake-up with nothing to read from blocking; EAGAIN and EINTR
            // just go round again, while 0 means the client closed the connection.
            const ssize_t got = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
                return false;
            }
            // A failed recv that is retried appends nothing.
            head.append(buffer, got > 0 ? static_cast<std::size_t>(got) : 0);
        }
        const auto path_start = head.find(' ') + 1;
        path = head.substr(path_start, head.find(' ', path_start) - path_start);
        return true;
    }

    bool send(std::string_view data) {
        while (!data.empty()) {
            if (!wait_for(POLLOUT)) {
                return false;
            }
            // MSG_NOSIGNAL makes a send to a client that has gone away fail with an error instead
            // of raising SIGPIPE in the test process.
            const ssize_t sent = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent < 0 && errno != EAGAIN && errno != EINTR) {
                return false;
            }
            // A partial send leaves the rest of data for the next round.
            data.remove_prefix(sent > 0 ? static_cast<std::size_t>(sent) : 0);
        }
        return true;
    }

    // With no events asked for, only a hang-up or an error ends the wait early, so this sleeps for
    // the whole duration while the client stays. It gives true only if the client is still there
    // and the server is not stopping.
    bool pause(std::chrono::milliseconds duration) {
        wait_for(0, duration);
        return !hung_up_ && !stopping_;
    }

  private:
    // Waits up to `longest` for `events`, in short steps so that a stopping server is noticed;
    // false on a hang-up, a stop or the time running out.
    bool wait_for(short events, std::chrono::milliseconds longest = std::chrono::hours(1)) {
        // The default of an hour makes the wait bounded in practice only by a hang-up or a stop.
        const auto end = std::chrono::steady_clock::now() + longest;
        while (!stopping_ && std::chrono::steady_clock::now() < end) {
            pollfd entry{fd_, static_cast<short>(events | POLLRDHUP), 0};
            // Each poll lasts at most 100 ms, so stopping_ is seen about ten times a second.
            if (::poll(&entry, 1, 100) > 0) {
                // A hang-up is checked before readiness, so a poll that reports both counts as a
                // hang-up.
                if (entry.revents & (POLLRDHUP | POLLHUP | POLLERR)) {
                    hung_up_ = true;
                    return false;
                }
                return true;
            }
        }
        return false;
    }

    int fd_;
    const std::atomic<bool>& stopping_;
    bool hung_up_ = false;
};

// A loopback HTTP peer written with bare sockets, to play servers that misbehave on purpose:
// for each request it calls `respond`, which writes what it likes; false closes the
// connection. One connection at a time, several requests on each.
class RawServer {
  public:
    using Responder = std::function<bool(RawConnection&, const std::string& path)>;

    // worker_ is declared last and so constructed last: listener_, stopping_ and respond_ already
    // exist when the thread starts serve.
    explicit RawServer(Responder respond)
        : respond_(std::move(respond)), worker_([this] { serve(); }) {}
    // Setting stopping_ ends both serve's poll loop and any wait_for in a responder within about
    // 100 ms, so join returns soon.
    ~RawServer() {
        stopping_ = true;
        worker_.join();
    }
    std::string server() const { return "http://127.0.0.1:" + std::to_string(listener_.port()); }

  private:
    // Takes one connection at a time and answers its requests until a read fails or the responder
    // gives false, then closes it; a second client waits in the listener's backlog meanwhile.
    void serve() {
        while (!stopping_) {
            pollfd entry{listener_.fd(), POLLIN, 0};
            // The 100 ms time-out lets a stop be noticed while no client connects.
            if (::poll(&entry, 1, 100) <= 0) {
                continue;
            }
            const int fd = ::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                continue;
            }
            RawConnection connection(fd, stopping_);
            // All the work is in the condition; a responder that gives false ends this connection
            // without another read.
            for (std::string path; connection.read_request(path) && respond_(connection, path);) {
            }
            ::close(fd);
        }
    }

    SilentListener listener_;
    std::atomic<bool> stopping_{false};
    Responder respond_;
    std::thread worker_;
};

// error stays "no error" when the download succeeds, and seconds covers success and failure alike.
struct Outcome {
    std::string error;
    double seconds = 0;
};

// Downloads from `address` and gives the error's text and how long it took.
Outcome try_download(const std::string& address) {
    Outcome outcome{"no error"};
    const auto started = std::chrono::steady_clock::now();
    try {
        // Uses the model in the source tree directly; the stations are dropped, and only the error
        // and the time count.
        download_station_directory(address, kModelFile);
    } catch (const std::exception& error) {
        outcome.error = error.what();
    }
    outcome.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return outcome;
}

// Serves `/xml.php` with whatever document the test sets, on a free loopback port.
class DirectoryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The handler runs on the server's thread while the test thread calls serve, so document_
        // is read under the mutex.
        server_.Get("/xml.php", [this](const httplib::Request&, httplib::Response& response) {
            std::lock_guard lock(mutex_);
            response.set_content(document_, "text/xml");
        });
        // A relative redirection, to check that the download follows it to the served document.
        server_.Get("/moved", [](const httplib::Request&, httplib::Response& response) {
            response.set_redirect("/xml.php");
        });
        server_.Get("/to-file", [](const httplib::Request&, httplib::Response& response) {
            // A redirection to a scheme other than HTTP, which must be refused.
            response.set_redirect("file:///etc/passwd");
        });
        server_.Get("/loop", [](const httplib::Request&, httplib::Response& response) {
            // Redirects to itself without end, so only a limit on the number of redirections stops
            // the client.
            response.set_redirect("/loop");
        });
        server_.Get("/refused", [](const httplib::Request&, httplib::Response& response) {
            // A refusal that still carries a well-formed body, so the error must come from the
            // status and not from parsing the body.
            response.status = 403;
            response.set_content("<list></list>", "text/xml");
        });
        server_.Get("/huge", [](const httplib::Request&, httplib::Response& response) {
            // Streams 1 MiB chunks of spaces until more than kMaxDirectoryBytes has gone out, then
            // ends. With a 64 MiB limit, the 64th chunk brings sent only up to the limit, so a
            // 65th follows before done().
            response.set_content_provider(
                "text/xml", [sent = std::size_t{0}](std::size_t, httplib::DataSink& sink) mutable {
                    static const std::string chunk(1 << 20, ' ');
                    if (sent > kMaxDirectoryBytes) {
                        sink.done();
                        return true;
                    }
                    sent += chunk.size();
                    // A failed write, as when the client hangs up, gives false and ends the
                    // stream.
                    return sink.write(chunk.data(), chunk.size());
                });
        });
        // bind_to_any_port chooses a free port and gives a value of 0 or less when it cannot bind,
        // which the assertion catches.
        port_ = server_.bind_to_any_port("127.0.0.1");
        ASSERT_GT(port_, 0);
        // listen_after_bind blocks in the worker until TearDown calls stop().
        worker_ = std::thread([this] { server_.listen_after_bind(); });
        // stop() is lost on a server that is not running yet.
        while (!server_.is_running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Tests that pass model_dir_ as the program directory find the model there under its
        // expected name.
        model_dir_.write("xml-model.xml", read_file(kModelFile));
    }

    // stop() must come first, or join would wait for ever on the listening thread.
    void TearDown() override {
        server_.stop();
        worker_.join();
    }

    // Takes effect for every later request to /xml.php.
    void serve(std::string document) {
        std::lock_guard lock(mutex_);
        document_ = std::move(document);
    }

    std::string server() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // The server with "/xml.php" appended, as StationAddresses.FormedFromTheServer checks.
    std::string address() const { return directory_address(server()); }
    std::filesystem::path model_file() const { return model_dir_.path() / "xml-model.xml"; }

    TemporaryDirectory model_dir_;

  private:
    httplib::Server server_;
    std::thread worker_;
    int port_ = 0;
    std::mutex mutex_;
    std::string document_;
};

TEST_F(DirectoryTest, SampleDirectoryGivesItsStationsInOrder) {
    serve(read_file(kSampleDirectory));
    const std::vector<StationRecord> stations = download_station_directory(address(), model_file());
    // Only a lower bound on the count; the exact number belongs to the asset.
    ASSERT_GE(stations.size(), 24u);
    EXPECT_EQ(stations.front(),
              (StationRecord{{"station_name", "WXYC"},
                             {"genre", "college"},
                             {"frequency", "89.3 FM"},
                             {"stream_url", "http://audio-mp3.ibiblio.org:8000/wxyc.mp3"}}));
}

// The document comes through /moved, so the redirection is followed. The leading and trailing
// whitespace of stream_url survives, and the unknown <extra/> element leaves a single record.
TEST_F(DirectoryTest, FollowsRedirectsAndKeepsTextsAsTheyStand) {
    serve(
        "<list><s><station_name>A B</station_name><genre>internet</genre>"
        "<frequency>-</frequency><stream_url>\n  http://a/\n</stream_url><extra/></s></list>");
    const auto stations = download_station_directory(server() + "/moved", model_file());
    ASSERT_EQ(stations.size(), 1u);
    EXPECT_EQ(stations[0].text_of("station_name"), "A B");
    EXPECT_EQ(stations[0].text_of("stream_url"), "\n  http://a/\n");
}

TEST_F(DirectoryTest, OtherFailuresSayWhatWentWrong) {
    const struct {
        const char* what;
        std::string address;
        std::string document;
        std::string expected;
    } cases[] = {
        {"station lacks a field", address(),
         "<list><s><station_name>A</station_name><genre>college</genre>"
         "<stream_url>u</stream_url></s></list>",
         "'`s` is missing subordinate element `frequency` (" + address() + ")'"},
        {"no such document", server() + "/nothing", "", "HTTP Error 404: Not Found"},
        {"directory too large", server() + "/huge", "",
         "The directory from " + server() + " is larger than 64 MiB"},
        {"refused with a body", server() + "/refused", "", "HTTP Error 403: Forbidden"},
        {"redirection to a file", server() + "/to-file", "",
         "A redirection from " + server() + " leads to an address that is not HTTP"},
        {"endless redirections", server() + "/loop", "", "Too many redirections from " + server()},
        {"not an address", "127.0.0.1/xml.php", "", "Not an HTTP address: 127.0.0.1/xml.php"},
        {"another scheme", "file:///etc/passwd", "", "Not an HTTP address: file:///etc/passwd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Cases that do not fetch /xml.php serve an empty document, which they never read.
        serve(c.document);
        try {
            download_station_directory(c.address, model_file());
            // Reached only when no exception was thrown.
            ADD_FAILURE() << "no error";
        } catch (const std::exception& error) {
            EXPECT_EQ(error.what(), c.expected);
        }
    }
}

// A slow server must be cut off within a bound on the time. The bounds are generous because the
// four downloads run at once and the machine may be slow.
TEST(HostileDirectoryServer, SlowServersAreCutOffInTime) {
    // Sends the head, then one byte every 4 seconds, until the client hangs up. Each byte comes
    // within 5 seconds, so only the rule on a rate below 1 KB/s can end the download. The
    // responder always gives false, closing the connection.
    const auto trickle = [](std::string head) {
        return [head](RawConnection& connection, const std::string&) {
            if (!connection.send(head)) {
                return false;
            }
            while (connection.send("x") && connection.pause(std::chrono::seconds(4))) {
            }
            return false;
        };
    };
    // Each redirection comes within the per-read time, the whole chain does not.
    const auto slow_redirections = [](RawConnection& connection, const std::string& path) {
        // The path "/7" gives hop 7, which waits 4 s and then redirects to "/8". Twenty hops at 4
        // s each would take 80 s, past the 30 s allowed for the whole answer, so the client must
        // give up first; hop 20 closes the connection.
        const int hop = std::stoi(path.substr(1));
        return hop < 20 && connection.pause(std::chrono::seconds(4)) &&
               connection.send("HTTP/1.1 302 Found\r\nLocation: /" + std::to_string(hop + 1) +
                               "\r\nContent-Length: 0\r\n\r\n");
    };
    RawServer slow_body(trickle("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n"));
    // A status line with no blank line after it, so the head never ends.
    RawServer slow_headers(trickle("HTTP/1.1 200 OK\r\n"));
    RawServer redirecting(slow_redirections);
    // Its full backlog leaves the connection uncompleted, which gives the 5 second connection
    // time-out.
    FullListener full;
    const std::string unreachable = "http://127.0.0.1:" + std::to_string(full.port());
    const struct {
        const char* what;
        std::string address;
        std::string error;
        double longest_seconds;
    } cases[] = {
        {"body one byte every 4 s", slow_body.server() + "/xml.php",
         "The answer from " + slow_body.server() + " came slower than 1 KB/s for 5 seconds", 20},
        {"headers one byte every 4 s", slow_headers.server() + "/xml.php",
         "The answer from " + slow_headers.server() + " came slower than 1 KB/s for 5 seconds", 20},
        {"20 redirections 4 s apart", redirecting.server() + "/0",
         "No complete answer from " + redirecting.server() + " within 30 seconds", 45},
        {"connection never completes", unreachable + "/xml.php",
         "No connection to " + unreachable + " within 5 seconds", 20},
    };
    // Side by side: the test then takes as long as its slowest case.
    std::vector<std::future<Outcome>> outcomes;
    for (const auto& c : cases) {
        // Each download runs on a thread of its own, and the futures keep the order of cases, so
        // index i pairs each outcome with its case.
        outcomes.push_back(std::async(std::launch::async, try_download, c.address));
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        // Blocks until that case's download has returned.
        const Outcome outcome = outcomes[i].get();
        EXPECT_EQ(outcome.error, cases[i].error);
        EXPECT_LT(outcome.seconds, cases[i].longest_seconds);
    }
}

// This process's resident memory in bytes: "VmRSS" now, or "VmHWM" its peak since the last
// reset_peak_resident().
std::size_t resident_bytes(std::string_view field) {
    // Reads a line such as "VmRSS:   1234 kB": stoul skips the blanks and stops at " kB", and the
    // kilobytes are turned into bytes. The check for ':' right after the name keeps a longer field
    // that starts with the same letters from matching.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':') {
            return std::stoul(line.substr(field.size() + 1)) * 1024;
        }
    }
    throw std::runtime_error("no " + std::string(field) + " in /proc/self/status");
}

void reset_peak_resident() {
    // On Linux, writing 5 to clear_refs resets the peak resident size, VmHWM, to the current one,
    // so the peak read later belongs to this download.
    std::ofstream("/proc/self/clear_refs") << "5";
}

// A server offering up to 1000 MiB of header must be stopped at 64 KiB of header lines, with the
// memory it costs and the bytes it sends both staying well below 64 MiB.
TEST(HostileDirectoryServer, EndlessHeadersKeepTheMemorySmall) {
    constexpr std::size_t kOffered = std::size_t{1000} << 20;
    std::string many_lines;
    // Each line takes 9 + 1000 + 2 = 1011 bytes; 64 lines make 64704, short of 65536, so the chunk
    // holds 65 lines, 65715 bytes.
    while (many_lines.size() < 65536) {
        many_lines += "X-Flood: " + std::string(1000, 'f') + "\r\n";
    }
    const struct {
        const char* what;
        std::string head;
        std::string chunk;
    } cases[] = {
        {"many header lines", "HTTP/1.1 200 OK\r\n", many_lines},
        {"one endless header line", "HTTP/1.1 200 OK\r\nX-Flood: ", std::string(65536, 'f')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Atomic because the responder adds to it on the server's thread. Declared before flood,
        // it outlives the server's thread, which is joined when flood is destroyed.
        std::atomic<std::size_t> sent = 0;
        RawServer flood([&](RawConnection& connection, const std::string&) {
            if (!connection.send(c.head)) {
                return false;
            }
            // Stops when the client hangs up, or once kOffered bytes have gone out.
            while (sent < kOffered && connection.send(c.chunk)) {
                sent += c.chunk.size();
            }
            return false;
        });
        // Measured before the peak is reset, so the difference below is what the download added.
        const std::size_t before = resident_bytes("VmRSS");
        reset_peak_resident();
        const Outcome outcome = try_download(flood.server() + "/xml.php");
        const std::size_t peak = resident_bytes("VmHWM");
        EXPECT_EQ(outcome.error,
                  "The answer from " + flood.server() + " has more than 64 KiB of header lines");
        // Clamped at 0, since the peak can be no higher than the earlier reading.
        EXPECT_LT(peak > before ? peak - before : 0, std::size_t{64} << 20);
        // The client hung up instead of reading on.
        EXPECT_LT(sent, std::size_t{64} << 20);
    }
}

// Only a Map whose "children" is a List of Maps with text values gives records. A bare text, a Map
// without children, children that are a Map, a List item that is a text, and a value that is a
// number all throw.
TEST(StationsFromResult, RejectsResultsOfAnotherShape) {
    using Map = ExtractionResult::Map;
    using List = ExtractionResult::List;
    EXPECT_EQ(stations_from_result(Map{{"children", List{Map{{"genre", "college"}}}}}),
              (std::vector<StationRecord>{{{"genre", "college"}}}));
    for (const ExtractionResult& result :
         {ExtractionResult("text"), ExtractionResult(Map{}),
          ExtractionResult(Map{{"children", Map{}}}),
          ExtractionResult(Map{{"children", List{"a"}}}),
          ExtractionResult(Map{{"children", List{Map{{"frequency", 91}}}}})}) {
        SCOPED_TRACE(describe(result));
        EXPECT_THROW(stations_from_result(result), StationDirectoryError);
    }
}

// Records are made while the document is read; what comes out, and which error wins, is what
// stations_from_result gives for the whole extraction.
TEST(ExtractStations, GivesTheRecordsAndErrorsOfTheWholeExtraction) {
    // Builds a model from the given text and extracts the document named "d.xml" with it.
    const auto extract = [](const char* model_text, const char* document) {
        quillmap::Model model(quillmap::parse_xml_text(model_text));
        return extract_stations(model, document, "d.xml");
    };
    const char* two_fields =
        "<s qm-nest='nest'><t><station_name>+</station_name><genre>+</genre>"
        "</t></s>";
    // Both the <t> and the <u> item become records, and the order of the fields inside each makes
    // no difference to the result.
    EXPECT_EQ(extract(two_fields,
                      "<s><t><genre>college</genre><station_name>A</station_name></t>"
                      "<u><station_name>B</station_name><genre>x</genre></u></s>"),
              (std::vector<StationRecord>{{{"station_name", "A"}, {"genre", "college"}},
                                          {{"station_name", "B"}, {"genre", "x"}}}));
    // Items that are no records, then a violation of the model: the violation is reported.
    const char* numbers = "<s qm-nest='nest'><t><n>int</n></t></s>";
    // The second item's "x" breaks the model's int, so the model's DataError comes out rather than
    // a StationDirectoryError.
    EXPECT_THROW(extract(numbers, "<s><t><n>5</n></t><t><n>x</n></t></s>"), quillmap::DataError);
    // Both items fit the model, but their values are numbers and not station texts, so
    // stations_from_result rejects them.
    EXPECT_THROW(extract(numbers, "<s><t><n>5</n></t><t><n>6</n></t></s>"), StationDirectoryError);
    // A root that is not a list gives no stations at all.
    EXPECT_THROW(extract("<s><t><station_name>+</station_name></t></s>",
                         "<s><t><station_name>A</station_name></t></s>"),
                 StationDirectoryError);
}

// exit_status stays -1 unless the child exited normally.
struct ChildRun {
    int exit_status = -1;
    std::string output;
};

// Runs start-up's directory step in a process of its own (it ends the process when it fails)
// and returns what that process wrote to standard output and its exit status. The child execs
// at once: the directory server's threads may hold locks at the fork (the allocator's, under
// AddressSanitizer), and a forked child that went on to use them could hang for ever.
ChildRun run_directory_step(const std::string& directory_server,
                            const std::filesystem::path& program_dir) {
    // execv takes non-const char pointers, so the arguments are copied into strings that can be
    // written.
    std::string program = DIRECTORY_STEP_CHILD, server = directory_server,
                directory = program_dir.string();
    char* const arguments[] = {program.data(), server.data(), directory.data(), nullptr};
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) {
        throw std::runtime_error("pipe");
    }
    std::fflush(stdout);
    const pid_t child = ::fork();
    // The child only redirects its standard output into the pipe, closes both ends and execs. If
    // the exec fails, _exit(127) ends it without running exit handlers or flushing buffers copied
    // from the parent.
    if (child == 0) {
        ::dup2(pipe_ends[1], STDOUT_FILENO);
        ::close(pipe_ends[0]);
        ::close(pipe_ends[1]);
        ::execv(arguments[0], arguments);
        ::_exit(127);
    }
    ::close(pipe_ends[1]);
    ChildRun run;
    char buffer[4096];
    // Reads until end of file, which comes only once every write end is closed. That is why the
    // parent closes its own write end before this loop.
    for (ssize_t got; (got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) {
        run.output.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipe_ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child killed by a signal gives -1, as ChildRun's default does.
    run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The step's two lines come first; the count is checked against a direct download of the same
// served document.
TEST_F(DirectoryTest, StartUpStepWritesItsLinesAndReturnsTheStations) {
    serve(read_file(kSampleDirectory));
    const ChildRun run = run_directory_step(server(), model_dir_.path());
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.output,
              "Updating the XML from " + address() + "...\nDone updating XML\n" + "[returned] " +
                  std::to_string(download_station_directory(address(), model_file()).size()) +
                  "\n");
}

TEST_F(DirectoryTest, StartUpStepFailureShowsTheBoxAndExits1) {
    TemporaryDirectory no_model;
    // Kept alive for the whole loop, so its port goes on accepting into the backlog and never
    // answers.
    SilentListener silent;
    const std::string silent_server = "http://127.0.0.1:" + std::to_string(silent.port());
    // closed_port's listener is already gone, so connections to this port are refused.
    const std::string refused_server = "http://127.0.0.1:" + std::to_string(closed_port());
    const struct {
        const char* what;
        std::string server;
        std::filesystem::path program_dir;
        std::string document;
        std::string error;
    } cases[] = {
        {"root without children", server(), model_dir_.path(), "<stations>\n</stations>",
         "'`stations` has no subordinate elements (" + address() + ")'"},
        {"not well-formed", server(), model_dir_.path(), "<stations><station></stations>",
         "mismatched tag: line 1, column 21"},
        {"missing model file", server(), no_model.path(), read_file(kSampleDirectory),
         "Cannot open " + (no_model.path() / "xml-model.xml").string() +
             ": No such file or directory"},
        {"refused connection", refused_server, model_dir_.path(), "",
         "Cannot connect to " + refused_server},
        {"server never answers", silent_server, model_dir_.path(), "",
         "No complete answer from " + silent_server +
             " (nothing arrived for 5 seconds, or the connection was closed)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        serve(c.document);
        const auto started = std::chrono::steady_clock::now();
        const ChildRun run = run_directory_step(c.server, c.program_dir);
        const auto seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const std::string shown_address = directory_address(c.server);
        // Every failure ends the child with status 1. The error text appears twice: in the step's
        // own line and again inside the box.
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_EQ(run.output, "Updating the XML from " + shown_address + "...\n" +
                                  "Error downloading XML file... " + c.error + "\n" +
                                  "[box] Whoops... | Error downloading stations from " +
                                  shown_address +
                                  ".... Maybe no internet connection? Here's some data that "
                                  "might help:\n\n     " +
                                  c.error + "    \n");
        // Only a hang beyond the time-out is a fault here; the time is not measured.
        EXPECT_LT(seconds, 60.0);
    }
}

}  // namespace
