/*
 * Copies the child program into a temporary directory and runs it with a pipe, checking that its
 * three lines reach both the pipe and the log beside the copy, after the lines already in that
 * log.
 */
#include "base/output_channel.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "base/process.h"
#include "tests/support/temporary_directory.h"

namespace {

TEST(OutputChannel, LinuxWritesTheLogBesideTheProgramAndStandardOutputToo) {
    TemporaryDirectory dir;
    const auto child = dir.path() / "output_channel_child";
    // The copy is what puts the log in dir rather than beside the build output.
    std::filesystem::copy_file(std::filesystem::path(OUTPUT_CHANNEL_CHILD), child);
    // An older run's lines stay: the log is appended to.
    dir.write(kLogFileName, "older run\n");

    ProcessServices processes;
    const ProcessOutput output = processes.run_piped({child.string(), "3"});
    const std::string lines = "line 1\nline 2\nline 3\n";
    EXPECT_EQ(output.standard_output, lines);
    EXPECT_EQ(read_file(dir.path() / kLogFileName), "older run\n" + lines);
}

}  // namespace
