// The directory service named in configuration.ini, with the real program, the bundled service on
// its usual port and a second one on another loopback port.
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/program_fixture.h"
#include "tests/support/test_device.h"
#include "tests/support/wait_for.h"

namespace {

using namespace std::chrono_literals;

std::string directory_of(const std::string& name, const std::string& stream) {
    return "<?xml version=\"1.0\"?>\n<stations><station><station_name>" + name +
           "</station_name><genre>college</genre><frequency>90.1</frequency><stream_url>" + stream +
           "</stream_url></station></stations>\n";
}

constexpr int kOtherPort = 8741;

// Each test here starts the fixture's bundled service, which serves BUILTIN, and checks which
// address the program downloads its stations from.
class DirectoryChoiceTest : public ProgramFixture {
  protected:
    // The bundled directory's one station streams .../builtin, so a play of that stream would mean
    // the configured address was ignored.
    DirectoryChoiceTest() : ProgramFixture(directory_of("BUILTIN", "http://127.0.0.1:9/builtin")) {}

    void start_other_service() {
        const auto file =
            files.write("other.xml", directory_of("OTHER", "http://127.0.0.1:9/other"));
        // Runs the directory program on the OTHER file at kOtherPort, with no added environment,
        // working in files.path().
        other_service = std::make_unique<ProgramRun>(
            std::vector<std::string>{std::string(WAVELARK_PROGRAM_DIR) + "/wavelark-directory",
                                     "--file", file.string(), "--port", std::to_string(kOtherPort)},
            std::vector<std::pair<std::string, std::string>>{}, files.path());
        // ASSERT only leaves this helper, so a test calling it goes on after a failure; the
        // service's error output is shown when the port stays closed for 5 s.
        ASSERT_TRUE(wait_for([] { return accepts_connections("127.0.0.1", kOtherPort); }, 5s))
            << other_service->errors();
    }

    std::unique_ptr<ProgramRun> other_service;
};

TEST_F(DirectoryChoiceTest, TheConfiguredServiceGivesTheStations) {
    TestDevice device;
    configure(device.address());
    std::ofstream(program_dir() / "configuration.ini", std::ios::app)
        << "directory_server = http://127.0.0.1:" << kOtherPort << "/\n";
    // Both services run at once, so the stream the device receives shows which one the program
    // asked.
    start_directory_service();
    start_other_service();
    start_program(device.client_environment());
    wait_for_window();
    EXPECT_NE(wavelark->output().find("Updating the XML from http://127.0.0.1:" +
                                      std::to_string(kOtherPort) + "/xml.php..."),
              std::string::npos)
        << wavelark->output();

    choose({200, 133}, 2);  // the college chooser's first station
    ASSERT_TRUE(device.wait_for_commands(1, 20s)) << wavelark->output();
    // The OTHER stream rather than BUILTIN's proves the configured address won over the usual one.
    EXPECT_EQ(device.commands().at(0),
              (std::vector<std::string>{"btplay", "http://127.0.0.1:9/other"}));
}

TEST_F(DirectoryChoiceTest, AnAddressThatIsNotHttpIsNotUsed) {
    configure("127.0.0.93");
    std::ofstream(program_dir() / "configuration.ini", std::ios::app)
        << "directory_server = file:///etc\n";
    start_directory_service();
    start_program();
    wait_for_window();
    EXPECT_NE(
        wavelark->output().find("Not using directory_server = file:///etc from "
                                "configuration.ini: it is not an http:// or https:// address"),
        std::string::npos)
        << wavelark->output();
    EXPECT_NE(wavelark->output().find("Updating the XML from http://127.0.0.1:8731/xml.php..."),
              std::string::npos);
}

}  // namespace
