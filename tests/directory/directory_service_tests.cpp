/*
 * Runs the directory service as a child process through ServiceProcess and checks it from outside,
 * over HTTP with an httplib client and through the lines it prints. Each fixture test first writes
 * stations.xml with write_directory, then starts the service with arguments(), which point it at
 * that file and the model on port 0. port() reads the first printed line to learn the chosen port,
 * so it must come before any request or other read_line. Later read_line calls pick up the
 * service's reports of rereading or refusing the file, and wait_exit collects its status when it
 * refuses to start.
 */
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <set>
#include <thread>

#include "control/chooser_list.h"
#include "directory/directory_commands.h"
#include "stations/station_directory.h"
#include "stations/stream_lookup.h"
#include "tests/directory/service_process.h"
#include "tests/support/temporary_directory.h"

namespace {

// Source-tree assets folder; xml-model.xml from it is passed as --model to each fixture-started
// service and to the download and import calls.
const std::filesystem::path kAssets = std::filesystem::path(WAVELARK_SOURCE_DIR) / "assets";

// Pastes the values in without escaping, so callers pass only names and URLs free of XML special
// characters; the frequency is fixed.
std::string station_xml(const std::string& name, const std::string& genre, const std::string& url) {
    return "<station><station_name>" + name + "</station_name><genre>" + genre +
           "</genre><frequency>1 FM</frequency><stream_url>" + url + "</stream_url></station>";
}

class DirectoryServiceTest : public ::testing::Test {
  protected:
    // Replaces the directory file in one step, as an editor that saves safely does.
    void write_directory(const std::string& stations) {
        dir_.write("next.xml", "<stations>" + stations + "</stations>");
        // The rename swaps the whole file at once, so the running service never reads a
        // half-written stations.xml and a reread sees either the old or the new directory.
        std::filesystem::rename(dir_.path() / "next.xml", file());
    }
    std::filesystem::path file() const { return dir_.path() / "stations.xml"; }
    // Port 0 lets the system pick a free port, which the service prints in its first line;
    // RefusesATakenPortAndBadOptions relies on the port value being the last element.
    std::vector<std::string> arguments() const {
        return {"--file",  file().string(),
                "--model", (kAssets / "xml-model.xml").string(),
                "--port",  "0"};
    }

    // Scratch directory holding stations.xml and next.xml for the test's lifetime.
    TemporaryDirectory dir_;
};

TEST_F(DirectoryServiceTest, ServesTheFileAndRedirectsToStreams) {
    // 'Radio K' and 'RadioK' share the key RadioK once the space is dropped, and the first one
    // keeps it; the WXYC address is wrapped in whitespace that the redirect must trim.
    write_directory(station_xml("Radio K", "college", "http://radio-k/") +
                    station_xml("RadioK", "college", "http://second/") +
                    station_xml("WXYC", "college", "\n    http://wxyc/\n  ") +
                    station_xml("Groove Salad", "internet", "http://groove/"));
    ServiceProcess service(arguments());
    httplib::Client client("127.0.0.1", service.port());

    const auto document = client.Get("/xml.php");
    ASSERT_TRUE(document);
    EXPECT_EQ(document->status, 200);
    // The body must equal the file's bytes exactly, not a re-serialisation of the parsed stations.
    EXPECT_EQ(document->body, read_file(file()));
    // The bytes go out as they are, also to a client that would take them compressed.
    const auto compressible = client.Get("/xml.php", {{"Accept-Encoding", "gzip, deflate, br"}});
    ASSERT_TRUE(compressible);
    EXPECT_EQ(compressible->get_header_value("Content-Encoding"), "");
    EXPECT_EQ(compressible->body, read_file(file()));

    // Each case gives a path, its status and its Location header, empty when none is sent; the key
    // is matched case-sensitively, so wxyc and the URL-encoded original name both miss.
    const struct {
        const char* path;
        int status;
        const char* location;
    } cases[] = {
        {"/chumby/RadioK", 302, "http://radio-k/"},
        {"/chumby/WXYC", 302, "http://wxyc/"},
        {"/chumby/GrooveSalad", 302, "http://groove/"},
        {"/chumby/Groove%20Salad", 404, ""},
        {"/chumby/wxyc", 404, ""},
        {"/chumby/", 404, ""},
        {"/elsewhere", 404, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto answer = client.Get(c.path);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, c.status);
        EXPECT_EQ(answer->get_header_value("Location"), c.location);
    }

    std::set<std::string> picked;
    for (int i = 0; i < 60; ++i) {
        const auto answer = client.Get("/chumby/random");
        ASSERT_TRUE(answer);
        ASSERT_EQ(answer->status, 302);
        picked.insert(answer->get_header_value("Location"));
    }
    const std::set<std::string> streams = {"http://radio-k/", "http://second/", "http://wxyc/",
                                           "http://groove/"};
    // std::includes needs sorted ranges, which std::set provides.
    EXPECT_TRUE(std::includes(streams.begin(), streams.end(), picked.begin(), picked.end()));
    EXPECT_GT(picked.size(), 1u);
}

TEST_F(DirectoryServiceTest, ReadsTheFileAgainWhenItChanges) {
    write_directory(station_xml("Old", "college", "http://old/"));
    ServiceProcess service(arguments());
    httplib::Client client("127.0.0.1", service.port());
    // Confirms the first directory is loaded before it is replaced.
    ASSERT_EQ(client.Get("/chumby/Old")->status, 302);

    // The file is read again off the request path, and the line says when.
    write_directory(station_xml("New One", "internet", "http://new/") +
                    station_xml("Two", "college", "http://two/"));
    // port() already consumed the startup line, so this waits up to 20 s for the reload report,
    // which also makes sure the following requests see the new directory.
    EXPECT_EQ(service.read_line(), "Read " + file().string() + " again: 2 stations");
    // The name New One is served under NewOne, its space removed.
    EXPECT_EQ(client.Get("/chumby/NewOne")->get_header_value("Location"), "http://new/");
    EXPECT_EQ(client.Get("/chumby/Old")->status, 404);

    // A broken file is reported once and the last good directory stays.
    const std::string good = read_file(file());
    // Truncated XML is written by hand because write_directory always wraps its argument in a
    // complete stations element.
    dir_.write("next.xml", "<stations><station><station_name>Half");
    std::filesystem::rename(dir_.path() / "next.xml", file());
    // The reported column equals the length of the truncated text: 37 characters here, as
    // '<stations>' gives column 10 further down.
    EXPECT_EQ(service.read_line(), "Keeping the previous directory: " + file().string() +
                                       " is not a valid station directory: no element found: "
                                       "line 1, column 37");
    const auto kept = client.Get("/xml.php");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->body, good);
    EXPECT_EQ(client.Get("/chumby/Two")->status, 302);
    // No further line within 600 ms shows the broken file is reported once rather than on every
    // later check.
    EXPECT_EQ(service.read_line(std::chrono::milliseconds(600)), "");
}

TEST_F(DirectoryServiceTest, ServesAnImportOnceItIsRead) {
    // Large enough for the answer to go out in many pieces.
    std::string stations;
    for (int i = 0; i < 4000; ++i) {
        stations += station_xml("Station " + std::to_string(i), "college",
                                "http://stream" + std::to_string(i) + ".example.org/live");
    }
    write_directory(stations);
    ServiceProcess service(arguments());
    httplib::Client client("127.0.0.1", service.port());
    const auto before = client.Get("/xml.php");
    ASSERT_TRUE(before);
    EXPECT_EQ(before->body, read_file(file()));
    // The playlist's station is absent before the import, so its redirect afterwards proves the
    // file was read again.
    EXPECT_EQ(client.Get("/chumby/WFMU91.1Freeform")->status, 404);

    std::ostringstream out;
    std::ostringstream err;
    const auto playlist =
        std::filesystem::path(WAVELARK_SOURCE_DIR) / "tests" / "data" / "import" / "extended.m3u";
    // import_stations writes the same file the running service watches; err is printed only if it
    // fails.
    ASSERT_EQ(
        import_stations({file(), kAssets / "xml-model.xml"}, {playlist.string()}, {}, out, err), 0)
        << err.str();

    // 4003 is the 4000 written stations plus the three the playlist adds.
    EXPECT_EQ(service.read_line(), "Read " + file().string() + " again: 4003 stations");
    const auto after = client.Get("/xml.php");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->body, read_file(file()));
    // A changed body shows the service does not keep serving the bytes it first read.
    EXPECT_NE(after->body, before->body);
    EXPECT_EQ(client.Get("/chumby/WFMU91.1Freeform")->get_header_value("Location"),
              "http://stream0.wfmu.org/freeform-128k");
}

TEST_F(DirectoryServiceTest, RefusesToStartWithoutAValidDirectory) {
    const struct {
        const char* what;
        std::string contents;
        std::string error;
    } cases[] = {
        {"missing file", "", "Cannot open " + file().string() + ": No such file or directory"},
        {"not well-formed", "<stations>", "no element found: line 1, column 10"},
        {"no stations", "<stations/>",
         "'`stations` has no subordinate elements (" + file().string() + ")'"},
        {"station lacks a field",
         "<stations><station><station_name>A</station_name></station></stations>",
         "'`station` is missing subordinate element `genre` (" + file().string() + ")'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removing first makes the missing-file case truly missing and clears what the previous
        // case wrote; the others are written directly since no service runs yet.
        std::filesystem::remove(file());
        if (!c.contents.empty()) {
            dir_.write("stations.xml", c.contents);
        }
        ServiceProcess service(arguments());
        // Each refusal is a single line prefixed with the program name, followed by exit status 1.
        EXPECT_EQ(service.read_line(), "wavelark-directory: " + file().string() +
                                           " is not a valid station directory: " + c.error);
        EXPECT_EQ(service.wait_exit(), 1);
    }
}

TEST_F(DirectoryServiceTest, RefusesATakenPortAndBadOptions) {
    write_directory(station_xml("A", "college", "http://a/"));
    ServiceProcess first(arguments());
    const int port = first.port();

    auto taken = arguments();
    // Replaces the trailing '0' of --port so the second service must bind the port the first
    // already holds.
    taken.back() = std::to_string(port);
    ServiceProcess second(taken);
    EXPECT_EQ(second.read_line(), "wavelark-directory: cannot listen on 127.0.0.1 port " +
                                      std::to_string(port) + ": Address already in use");
    EXPECT_EQ(second.wait_exit(), 1);

    // Bad options end with status 2, apart from the 1 of a bad directory or a taken port: a
    // non-numeric port, one above 65535, --file without a value, and an unknown option.
    for (const std::vector<std::string>& bad : {std::vector<std::string>{"--port", "http"},
                                                {"--port", "70000"},
                                                {"--file"},
                                                {"--colour", "red"}}) {
        SCOPED_TRACE(bad.front());
        ServiceProcess service(bad);
        EXPECT_EQ(service.wait_exit(), 2);
    }
}

TEST_F(DirectoryServiceTest, EndsSoonAfterItsParentBecameAnUnreapedZombie) {
    write_directory(station_xml("A", "college", "http://a/"));
    // The service's parent is a child of this test, which ends it without reaping it: a
    // zombie, which kill(pid, 0) still finds.
    const pid_t parent = ::fork();
    ASSERT_GE(parent, 0);
    // The child only sleeps in pause until it is killed.
    if (parent == 0) {
        for (;;) {
            ::pause();
        }
    }
    auto with_parent = arguments();
    with_parent.insert(with_parent.end(), {"--parent", std::to_string(parent)});
    ServiceProcess service(with_parent);
    // Waiting for the startup line makes sure the service runs before its parent dies.
    ASSERT_GT(service.port(), 0);

    ::kill(parent, SIGKILL);
    siginfo_t ended{};
    // WNOWAIT waits for the parent's exit without reaping it, so it stays a zombie and
    // kill(parent, 0) still succeeds, which is the case under test.
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(parent), &ended, WEXITED | WNOWAIT), 0);
    ASSERT_EQ(::kill(parent, 0), 0) << "the parent must still be a zombie";
    const auto zombie_since = std::chrono::steady_clock::now();
    // Status 0 means the service ended by itself; a kill by wait_exit after 20 s would give -1.
    EXPECT_EQ(service.wait_exit(), 0);
    const auto took = std::chrono::steady_clock::now() - zombie_since;
    // Records the measured delay in the test report.
    RecordProperty(
        "ended_after_ms",
        std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    EXPECT_LT(took, std::chrono::seconds(3));
    ::waitpid(parent, nullptr, 0);
}

// Without --file the service serves its sample directory, fetched here with
// download_station_directory and turned into chooser lists.
TEST(DirectoryService, WavelarkReadsTheSampleDirectoryFromIt) {
    ServiceProcess service({"--port", "0"});
    const std::string server = "http://127.0.0.1:" + std::to_string(service.port());
    const auto stations =
        download_station_directory(directory_address(server), kAssets / "xml-model.xml");
    const StationLists lists = build_station_lists(stations);
    // The 2 counts the two entries that lead each list before its stations, so the sample must
    // give at least 10 college, 5 community and 5 internet stations.
    EXPECT_GE(lists.college_stations.size(), 2u + 10);
    EXPECT_GE(lists.community_stations.size(), 2u + 5);
    EXPECT_GE(lists.internet_stations.size(), 2u + 5);
    EXPECT_EQ(lists.all_stations.size(), 3 + stations.size() - 1);
}

}  // namespace
