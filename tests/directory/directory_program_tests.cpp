// The built wavelark-directory program as a user and the remote start it, on every system: its
// commands on a directory file, its service on a loopback port, and its end with its parent.

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/bundled_directory_service.h"
#include "base/process.h"
#include "base/utf8_path.h"
#include "tests/support/taken_port.h"
#include "tests/support/temporary_directory.h"
#include "tests/support/wait_for.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class DirectoryProgramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"xml-model.xml", "stations.xml"}) {
            fs::copy(fs::path(WAVELARK_PROGRAM_DIR) / name, dir.path() / name);
        }
    }
    void TearDown() override {
        for (const ProcessId id : started) {
            processes.terminate_child(id);
        }
    }

    // The program with `arguments`, then the test's directory file and model.
    std::vector<std::string> command(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(),
                         path_text(fs::path(WAVELARK_PROGRAM_DIR) / kDirectoryServiceFileName));
        for (const char* option : {"--file", "--model"}) {
            arguments.push_back(option);
            arguments.push_back(path_text(
                dir.path() / (option == std::string("--file") ? "stations.xml" : "xml-model.xml")));
        }
        return arguments;
    }
    std::string run(std::vector<std::string> arguments) {
        const ProcessOutput output = processes.run_piped(command(std::move(arguments)), 60s);
        EXPECT_FALSE(output.timed_out);
        return output.standard_output + output.standard_error;
    }
    ProcessId start(std::vector<std::string> arguments) {
        const ProcessId id = processes.start(command(std::move(arguments)));
        started.push_back(id);
        return id;
    }

    TemporaryDirectory dir;
    ProcessServices processes;
    std::vector<ProcessId> started;
};

TEST_F(DirectoryProgramTest, CommandsEditTheFileWithNamesBeyondAscii) {
    const std::string before = run({"check"});
    ASSERT_NE(before.find("a valid station directory of "), std::string::npos) << before;

    // A name outside every ANSI code page reaches the file as the UTF-8 it was given.
    const std::string name = "Radio \xc3\xa9t\xc3\xa9 \xe2\x98\x85";
    const std::string added = run({"add", name, "http://127.0.0.1:9/ete"});
    EXPECT_NE(added.find("Added " + name + " (http://127.0.0.1:9/ete)"), std::string::npos)
        << added;
    EXPECT_NE(dir.read("stations.xml").find(name), std::string::npos);
    EXPECT_NE(run({"check"}), before);

    const std::string refused = run({"add", "Other", "not an address"});
    EXPECT_EQ(refused.find("Added"), std::string::npos) << refused;
    const std::string removed = run({"remove", name});
    EXPECT_NE(removed.find("Removed"), std::string::npos) << removed;
    EXPECT_EQ(run({"check"}), before);
}

TEST_F(DirectoryProgramTest, ServesOnLoopbackAndEndsWhenItsParentEnds) {
    run({"add", "STOP", "http://127.0.0.1:9/stop"});
    TakenPort free_port;
    free_port.release();
    // The parent is any process this test can end: a second service on a port of its own.
    const ProcessId parent = start({"serve", "--port", "0"});
    const ProcessId service = start(
        {"serve", "--port", std::to_string(free_port.port()), "--parent", std::to_string(parent)});

    httplib::Client client("127.0.0.1", free_port.port());
    client.set_connection_timeout(2s);
    ASSERT_TRUE(wait_for([&] { return static_cast<bool>(client.Get("/xml.php")); }, 20s));
    const httplib::Result directory = client.Get("/xml.php");
    ASSERT_TRUE(directory);
    EXPECT_EQ(directory->status, 200);
    EXPECT_EQ(directory->body, dir.read("stations.xml"));
    // "STOP" names a station here: the service has no stop.
    const httplib::Result stop = client.Get("/chumby/STOP");
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->status, 302);
    EXPECT_EQ(stop->get_header_value("Location"), "http://127.0.0.1:9/stop");
    EXPECT_EQ(client.Get("/chumby/NoSuchStation")->status, 404);

    processes.terminate_child(parent);
    EXPECT_TRUE(wait_for([&] { return !process_exists(service); }, 20s));
    EXPECT_FALSE(client.Get("/xml.php"));
}

}  // namespace
