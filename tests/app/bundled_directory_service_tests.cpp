/*
 * Tests how the bundled station directory service is started from a program folder, which each
 * test builds from a copy of the built files. start_local_directory_service can start the service
 * on a free local port, or report that one already listens there. It leaves a remote or https
 * address alone, throws a StationDirectoryError when the service file is missing, and falls back
 * on the last good stations copy when stations.xml is broken. Tests capture stdout to check the
 * start-up line and record any started process so TearDown ends it. DirectoryLoader is checked end
 * to end, from the configuration file to the built lists.
 */
#include "app/bundled_directory_service.h"

#include <gtest/gtest.h>

#include <thread>

#include "app/directory_load.h"
#include "net/host_addresses.h"
#include "stations/station_directory.h"
#include "tests/support/taken_port.h"
#include "tests/support/temporary_directory.h"

namespace fs = std::filesystem;
using std::chrono::milliseconds;

namespace {

// The optional from parse_directory_server is dereferenced without a check, so the port's server
// text must always parse.
DirectoryServer server_of(const TakenPort& port) {
    return *parse_directory_server(port.server());
}

// A program directory with the built service, the model and the sample directory.
class BundledServiceTest : public ::testing::Test {
  protected:
    // Each test gets its own copy of the service, the model and the sample stations, so removing
    // or overwriting one never touches the build folder.
    void SetUp() override {
        for (const char* name : {kDirectoryServiceFileName, "xml-model.xml", "stations.xml"}) {
            fs::copy(fs::path(WAVELARK_PROGRAM_DIR) / name, dir.path() / name);
        }
    }
    // Only a process a test stored in started is ended, and this happens even when an assertion
    // stopped the test early.
    void TearDown() override {
        if (started) {
            processes.terminate_child(*started);
        }
    }

    TemporaryDirectory dir;
    ProcessServices processes;
    // Set right after a successful start; it stays empty in tests that start nothing or kill the
    // process themselves.
    std::optional<ProcessId> started;
};

TEST_F(BundledServiceTest, StartsTheServiceWhenNothingAnswersAndServesTheDirectory) {
    TakenPort free_port;
    // Taking a port and then releasing it gives a port number that nothing listens on, so the
    // service, not the test, can bind it.
    free_port.release();
    testing::internal::CaptureStdout();
    const LocalDirectoryService service =
        start_local_directory_service(server_of(free_port), dir.path(), processes);
    const std::string output = testing::internal::GetCapturedStdout();
    // Stored before any expectation, so a failure below still lets TearDown end the service.
    started = service.process;

    EXPECT_EQ(service.state, LocalDirectoryService::State::started);
    ASSERT_TRUE(service.process.has_value());
    EXPECT_EQ(output, "Starting the station directory service on 127.0.0.1:" +
                          std::to_string(free_port.port()) + " with " +
                          (dir.path() / "stations.xml").string() + "...\n");
    const auto stations =
        download_station_directory(free_port.server() + "/xml.php", dir.path() / "xml-model.xml");
    // 33 is the number of stations in the sample stations.xml copied in SetUp.
    EXPECT_EQ(stations.size(), 33u);

    // A second remote finds it running and starts none.
    const LocalDirectoryService second =
        start_local_directory_service(server_of(free_port), dir.path(), processes);
    EXPECT_EQ(second.state, LocalDirectoryService::State::already_running);
    EXPECT_FALSE(second.process.has_value());
}

TEST_F(BundledServiceTest, LeavesWhatAlreadyListensAndAddressesElsewhereAlone) {
    // Not released, so the port is held by a listener that is not a directory service.
    TakenPort listener;
    const LocalDirectoryService taken =
        start_local_directory_service(server_of(listener), dir.path(), processes);
    EXPECT_EQ(taken.state, LocalDirectoryService::State::already_running);
    EXPECT_FALSE(taken.process.has_value());
    // What the box then says, once the download from the listener has failed.
    const std::string text =
        local_service_failure_text(server_of(listener), "No complete answer from ...");
    EXPECT_NE(text.find("127.0.0.1:" + std::to_string(listener.port())), std::string::npos);
    EXPECT_NE(text.find("not as a station directory service"), std::string::npos);
    EXPECT_NE(text.find("Close the program that uses port " + std::to_string(listener.port())),
              std::string::npos);

    // A host other than the local one, and an https address on the local host, are both classed as
    // elsewhere and get no process.
    for (const char* elsewhere : {"http://10.0.0.2:8731", "https://127.0.0.1:8731"}) {
        SCOPED_TRACE(elsewhere);
        EXPECT_EQ(
            start_local_directory_service(*parse_directory_server(elsewhere), dir.path(), processes)
                .state,
            LocalDirectoryService::State::elsewhere);
    }
}

TEST_F(BundledServiceTest, AServiceThatCannotStartSaysWhatToDo) {
    TakenPort free_port;
    free_port.release();
    struct Case {
        const char* name;
        std::function<void()> damage;
        std::string expected;
    };
    // Each case damages the copied folder in its own way and names a piece of text the thrown
    // error must contain.
    const Case cases[] = {
        {"missing service", [&] { fs::remove(dir.path() / kDirectoryServiceFileName); },
         std::string(kDirectoryServiceFileName) + " is missing from "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.damage();
        testing::internal::CaptureStdout();
        try {
            start_local_directory_service(server_of(free_port), dir.path(), processes);
            // Capture is ended on both paths, so the next case can begin its own.
            testing::internal::GetCapturedStdout();
            ADD_FAILURE() << "no error";
        } catch (const StationDirectoryError& error) {
            testing::internal::GetCapturedStdout();
            EXPECT_NE(std::string(error.what()).find(c.expected), std::string::npos)
                << error.what();
        }
        // The port must stay closed after a failed start; a 200 ms connection attempt must not
        // succeed.
        EXPECT_FALSE(tcp_connects("127.0.0.1", free_port.port(), milliseconds(200)));
    }
}

TEST_F(BundledServiceTest, ABrokenStationsFileServesTheLastGoodCopyOrNoneAndLosesNothing) {
    TakenPort free_port;
    free_port.release();
    // The station element is never closed, so the file cannot be parsed.
    const std::string broken = "<stations>\n<station>\n<station_name>Mine</station_name>\n";

    // No good start yet: no stations, and the box says so.
    dir.write("stations.xml", broken);
    testing::internal::CaptureStdout();
    const LocalDirectoryService none =
        start_local_directory_service(server_of(free_port), dir.path(), processes);
    testing::internal::GetCapturedStdout();
    // With no last good copy, there is no service to start, so no process is returned.
    EXPECT_EQ(none.state, LocalDirectoryService::State::without_stations);
    EXPECT_FALSE(none.process);
    EXPECT_NE(none.damaged_stations.find("has a mistake: line "), std::string::npos)
        << none.damaged_stations;
    EXPECT_NE(none.damaged_stations.find("goes on without stations"), std::string::npos);

    // A start that served the sample keeps a copy of it; a later broken edit is served from it.
    fs::copy(fs::path(WAVELARK_PROGRAM_DIR) / "stations.xml", dir.path() / "stations.xml",
             fs::copy_options::overwrite_existing);
    // The copy is kept after the sample is restored, so this fallback has something good to serve.
    keep_last_good_stations(dir.path());
    dir.write("stations.xml", broken);
    testing::internal::CaptureStdout();
    const LocalDirectoryService fallback =
        start_local_directory_service(server_of(free_port), dir.path(), processes);
    const std::string output = testing::internal::GetCapturedStdout();
    started = fallback.process;
    EXPECT_EQ(fallback.state, LocalDirectoryService::State::started);
    // The start-up line names the last good copy, not the broken stations.xml.
    EXPECT_NE(output.find("with " + (dir.path() / kLastGoodStationsFileName).string()),
              std::string::npos)
        << output;
    EXPECT_EQ(
        download_station_directory(free_port.server() + "/xml.php", dir.path() / "xml-model.xml")
            .size(),
        33u);
    const std::string& text = fallback.damaged_stations;
    EXPECT_NE(text.find((dir.path() / "stations.xml").string() + " has a mistake: line "),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("stations of its last good start"), std::string::npos) << text;
    // The advice keeps the user's file: no word of replacing it with the sample.
    EXPECT_EQ(text.find("sample"), std::string::npos) << text;
    // The user's broken file is left exactly as written.
    EXPECT_EQ(dir.read("stations.xml"), broken);
}

// Start-up's directory worker: it starts the bundled service, downloads and reads the directory
// and builds the lists; its lines come out in order once they are released, and a failure is
// the box's text, thrown where start-up takes the result.
TEST_F(BundledServiceTest, DirectoryLoaderGivesTheStationsListsAndLinesInOrder) {
    TakenPort free_port;
    free_port.release();
    dir.write("configuration.ini", "[general]\ndirectory_server = " + free_port.server() + "/\n");
    testing::internal::CaptureStdout();
    // take() hands back the loader's result: the server, the streams and the lists.
    LoadedDirectory loaded = DirectoryLoader(dir.path(), processes).take();
    const std::string output = testing::internal::GetCapturedStdout();
    // The loader does not put its process in started, so it is killed here by file name.
    kill_process(processes, kDirectoryServiceFileName);

    EXPECT_EQ(loaded.directory_server.text, free_port.server());
    EXPECT_EQ(loaded.streams.stations().size(), 33u);
    EXPECT_EQ(loaded.station_lists.all_stations.label(0), "All Stations");
    const StationRecord& first = loaded.streams.stations().front();
    // The index maps the key of the first station's name to position 0.
    EXPECT_EQ(loaded.streams.index().find(station_key_for_name(first.text_of("station_name"))), 0u);
    const std::string address = free_port.server() + "/xml.php";
    EXPECT_EQ(output, "Starting the station directory service on 127.0.0.1:" +
                          std::to_string(free_port.port()) + " with " +
                          (dir.path() / "stations.xml").string() + "...\nUpdating the XML from " +
                          address + "...\nDone updating XML\n");

    // Without the service file, the next loader's start fails, and take() rethrows that as a
    // StationDirectoryError.
    fs::remove(dir.path() / kDirectoryServiceFileName);
    DirectoryLoader failing(dir.path(), processes);
    testing::internal::CaptureStdout();
    EXPECT_THROW(failing.take(), StationDirectoryError);
    testing::internal::GetCapturedStdout();
}

}  // namespace
