#include "stations/station_directory.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "tests/support/temporary_directory.h"
#include "xmlmodel/model.h"

using quillmap::ExtractionResult;

namespace {

const std::filesystem::path kModelFile =
    std::filesystem::path(WAVELARK_SOURCE_DIR) / "assets" / "xml-model.xml";
const std::filesystem::path kSampleDirectory =
    std::filesystem::path(WAVELARK_SOURCE_DIR) / "assets" / "stations.xml";

// A listening loopback socket that never accepts: connections succeed and then hear nothing.
class SilentListener {
  public:
    SilentListener() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(fd_, 8) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("cannot listen on loopback");
        }
        port_ = ntohs(address.sin_port);
    }
    ~SilentListener() { ::close(fd_); }
    int port() const { return port_; }

  private:
    int fd_;
    int port_ = 0;
};

// A loopback port on which nothing listens.
int closed_port() {
    return SilentListener().port();
}

// Serves `/xml.php` with whatever document the test sets, on a free loopback port.
class DirectoryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        server_.Get("/xml.php", [this](const httplib::Request&, httplib::Response& response) {
            std::lock_guard lock(mutex_);
            response.set_content(document_, "text/xml");
        });
        server_.Get("/moved", [](const httplib::Request&, httplib::Response& response) {
            response.set_redirect("/xml.php");
        });
        server_.Get("/huge", [](const httplib::Request&, httplib::Response& response) {
            response.set_content_provider(
                "text/xml", [sent = std::size_t{0}](std::size_t, httplib::DataSink& sink) mutable {
                    static const std::string chunk(1 << 20, ' ');
                    if (sent > kMaxDirectoryBytes) {
                        sink.done();
                        return true;
                    }
                    sent += chunk.size();
                    return sink.write(chunk.data(), chunk.size());
                });
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        ASSERT_GT(port_, 0);
        worker_ = std::thread([this] { server_.listen_after_bind(); });
        // stop() is lost on a server that is not running yet.
        while (!server_.is_running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        model_dir_.write("xml-model.xml", read_file(kModelFile));
    }

    void TearDown() override {
        server_.stop();
        worker_.join();
    }

    void serve(std::string document) {
        std::lock_guard lock(mutex_);
        document_ = std::move(document);
    }

    std::string server() const { return "http://127.0.0.1:" + std::to_string(port_); }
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
    ASSERT_GE(stations.size(), 24u);
    EXPECT_EQ(stations.front(),
              (StationRecord{{"station_name", "WXYC"},
                             {"genre", "college"},
                             {"frequency", "89.3 FM"},
                             {"stream_url", "http://audio-mp3.ibiblio.org:8000/wxyc.mp3"}}));
    const StationLists lists = build_station_lists(stations);
    const auto has = [](const std::vector<std::string>& list, const char* label) {
        return std::find(list.begin(), list.end(), label) != list.end();
    };
    EXPECT_TRUE(has(lists.college_stations, "Radio K - 770 AM"));
    EXPECT_TRUE(has(lists.community_stations, "KEXP - 90.3 FM"));
    EXPECT_TRUE(has(lists.internet_stations, "Groove Salad"));
    EXPECT_TRUE(has(lists.all_stations, "Groove Salad - Internet"));
    // One station of another genre is in the directory and in no list.
    EXPECT_EQ(lists.all_stations.size(), stations.size() - 1 + 3);
}

TEST_F(DirectoryTest, FollowsRedirectsAndKeepsTextsAsTheyStand) {
    serve(
        "<list><s><station_name>A B</station_name><genre>internet</genre>"
        "<frequency>-</frequency><stream_url>\n  http://a/\n</stream_url><extra/></s></list>");
    const auto stations = download_station_directory(server() + "/moved", model_file());
    ASSERT_EQ(stations.size(), 1u);
    EXPECT_EQ(stations[0].at("station_name"), "A B");
    EXPECT_EQ(stations[0].at("stream_url"), "\n  http://a/\n");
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
        {"not an address", "127.0.0.1/xml.php", "", "Not an HTTP address: 127.0.0.1/xml.php"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        serve(c.document);
        try {
            download_station_directory(c.address, model_file());
            ADD_FAILURE() << "no error";
        } catch (const std::exception& error) {
            EXPECT_EQ(error.what(), c.expected);
        }
    }
}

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
    std::string program = DIRECTORY_STEP_CHILD, server = directory_server,
                directory = program_dir.string();
    char* const arguments[] = {program.data(), server.data(), directory.data(), nullptr};
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) {
        throw std::runtime_error("pipe");
    }
    std::fflush(stdout);
    const pid_t child = ::fork();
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
    for (ssize_t got; (got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) {
        run.output.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipe_ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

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
    SilentListener silent;
    const std::string silent_server = "http://127.0.0.1:" + std::to_string(silent.port());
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
