// A playlist imported into the directory while the service runs: the real program started
// against the service lists the imported station, and choosing it plays its stream on the
// device.
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/program_fixture.h"
#include "tests/support/test_device.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kDirectory = R"(<?xml version="1.0" encoding="UTF-8"?>
<stations>
  <station><station_name>BUILTIN</station_name><genre>college</genre>
    <frequency>90.1</frequency><stream_url>http://127.0.0.1:9/builtin</stream_url></station>
</stations>
)";

class ImportedStationsTest : public ProgramFixture {
  protected:
    ImportedStationsTest() : ProgramFixture(kDirectory) {}
};

TEST_F(ImportedStationsTest, AnImportWhileTheServiceRunsIsListedAndPlays) {
    TestDevice device;
    configure(device.address());
    start_directory_service();

    const auto playlist = files.write(
        "mine.m3u", "#EXTM3U\n#EXTINF:-1,Imported Radio\nhttp://127.0.0.1:9/imported\n");
    const std::string import = "'" + std::string(WAVELARK_PROGRAM_DIR) +
                               "/wavelark-directory' import --file '" + directory_file.string() +
                               "' --genre college --frequency '99.1 FM' '" + playlist.string() +
                               "' >/dev/null";
    ASSERT_EQ(std::system(import.c_str()), 0);
    // The service notices the new file by itself and says so.
    ASSERT_TRUE(directory_service->wait_for_output(" again: 2 stations", 20s))
        << directory_service->output();

    start_program(device.client_environment());
    wait_for_window();
    // The college chooser: caption, blank, "BUILTIN - 90.1", "Imported Radio - 99.1 FM".
    choose({200, 133}, 3);
    ASSERT_TRUE(device.wait_for_commands(1, 20s)) << wavelark->output();
    EXPECT_EQ(device.commands().at(0),
              (std::vector<std::string>{"btplay", "http://127.0.0.1:9/imported"}));
}

}  // namespace
