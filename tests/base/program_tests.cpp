/*
 * Checks that program_directory returns the absolute, canonical directory of the running
 * executable even from another working directory, and that with_trailing_separator adds exactly
 * one separator, never a second.
 */
#include <gtest/gtest.h>

#include "base/process.h"
#include "base/program_directory.h"

namespace {

TEST(ProgramDirectory, ComesFromTheExecutableWhateverTheWorkingDirectory) {
    const auto saved = std::filesystem::current_path();
    std::filesystem::current_path("/");
    const auto directory = program_directory();
    // The working directory is restored at once, so later tests are not left running in "/".
    std::filesystem::current_path(saved);
    EXPECT_EQ(directory, std::filesystem::canonical(running_executable()).parent_path());
    EXPECT_TRUE(directory.is_absolute());
    const std::string separator(1, static_cast<char>(std::filesystem::path::preferred_separator));
    EXPECT_EQ(with_trailing_separator(directory), directory.string() + separator);
    EXPECT_EQ(with_trailing_separator(directory.string() + separator),
              directory.string() + separator);
}

}  // namespace
