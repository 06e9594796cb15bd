// wavelark-directory's command line through a POSIX shell: its exit statuses, its usage errors
// and standard input.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "stations/station_directory.h"
#include "tests/support/temporary_directory.h"
#include "xmlmodel/model.h"

namespace {

// The model the command line is given with --model, taken from the source tree.
const std::filesystem::path kModel =
    std::filesystem::path(WAVELARK_SOURCE_DIR) / "assets" / "xml-model.xml";
// The built wavelark-directory program.
const std::filesystem::path kService =
    std::filesystem::path(WAVELARK_PROGRAM_DIR) / "wavelark-directory";
// One valid station; the file is compared byte for byte with this text to prove that a command
// left it alone.
const std::string kDirectory = R"(<?xml version="1.0" encoding="UTF-8"?>
<stations>
  <station><station_name>WFMU</station_name><genre>community</genre><frequency>91.1 FM</frequency><stream_url>http://wfmu.example.org/</stream_url></station>
</stations>
)";

class DirectoryCommandLineTest : public ::testing::Test {
  protected:
    std::filesystem::path file() const { return dir_.path() / "stations.xml"; }
    // Reads the file back through the model, the way the program extracts its stations.
    std::vector<StationRecord> stations() const {
        quillmap::Model model(kModel);
        return stations_from_result(model.load(file()));
    }

    TemporaryDirectory dir_;
};

TEST_F(DirectoryCommandLineTest, GivesExitStatusesAndReadsStandardInput) {
    dir_.write("stations.xml", kDirectory);
    // Paths are single-quoted for the shell, and both output streams go to /dev/null, so only the
    // exit status is looked at.
    const std::string common =
        " --file '" + file().string() + "' --model '" + kModel.string() + "' >/dev/null 2>&1";
    // Usage errors exit with 2, a command that runs but fails exits with 1, and success exits with
    // 0.
    const struct {
        const char* arguments;
        int status;
    } cases[] = {
        {"check", 0},
        {"serve --genre college", 2},
        {"check --port 80", 2},
        {"import", 2},
        {"import --genre pop x.m3u", 2},
        {"import --frequency ' ' x.m3u", 2},
        {"add OnlyAName", 2},
        {"remove", 2},
        {"check extra", 2},
        {"play", 2},
        {"remove Nobody", 1},
        {"import /nonexistent.m3u", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        // On POSIX, std::system returns the shell's wait status, which WIFEXITED and WEXITSTATUS
        // take apart.
        const int status = std::system((kService.string() + " " + c.arguments + common).c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.status);
    }
    // No case, failing or succeeding, may have changed the file.
    EXPECT_EQ(read_file(file()), kDirectory);

    // "-" reads standard input.
    FILE* pipe = ::popen((kService.string() + " import --genre community -" + common).c_str(), "w");
    // The pipe is the service's standard input. pclose closes it so the service reads to the end
    // of its input, then waits for the service and returns its status.
    ASSERT_NE(pipe, nullptr);
    std::fputs("#EXTM3U\n#EXTINF:-1,From a pipe\nhttp://pipe.example.org/\n", pipe);
    const int status = ::pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The piped entry becomes the last station and carries the genre given on the command line.
    EXPECT_EQ(stations().back().text_of("station_name"), "From a pipe");
    EXPECT_EQ(stations().back().text_of("genre"), "community");
}

TEST_F(DirectoryCommandLineTest, AddGivesUpOnALockHeldForEver) {
    dir_.write("stations.xml", kDirectory);
    const std::string lock = file().string() + ".lock";
    // O_CLOEXEC keeps this descriptor out of the shell and service that popen starts, so the lock
    // is held only through this process's own open file.
    const int held = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(held, 0);
    // flock locks belong to an open file description, so the service's own open of the lock file
    // conflicts with this one and it has to wait.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    const auto started = std::chrono::steady_clock::now();
    FILE* pipe = ::popen((kService.string() + " add Late http://late.example.org/ --file '" +
                          file().string() + "' --model '" + kModel.string() + "' 2>&1")
                             .c_str(),
                         "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    // Reads until end of file, which comes when the service exits and its output closes.
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        output.append(buffer, got);
    }
    const int status = ::pclose(pipe);
    const auto took = std::chrono::steady_clock::now() - started;
    ::close(held);

    // The service gives up after 10 s, as its message says; 30 s allows for a slow machine but
    // still fails if the service waited without end.
    EXPECT_LT(took, std::chrono::seconds(30));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(output, "Waiting for another program that is editing the stations...\n" +
                          file().string() +
                          ": another program is editing the stations (it still held " + lock +
                          " after 10 s); it is unchanged\n");
    // The add that gave up wrote nothing.
    EXPECT_EQ(read_file(file()), kDirectory);
}

}  // namespace
