/*
 * Checks rotate_log with a 100-byte limit: for each starting size of the log, whether the log is
 * moved to its ".1" name and what both files then hold.
 */
#include "base/output_channel.h"

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/temporary_directory.h"

namespace {

std::string read_all(const std::filesystem::path& file) {
    // Binary mode, so the file's bytes are compared exactly.
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(RotateLog, MovesTheLogAsideOnlyOnceItReachesTheLimit) {
    struct Case {
        const char* name;
        std::size_t size;  // of the log before; SIZE_MAX: no log
        bool moved;
    };
    const Case cases[] = {
        {"no log", SIZE_MAX, false},
        {"below the limit", 99, false},
        {"at the limit", 100, true},
        {"above it", 150, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory dir;
        const auto log = dir.path() / kLogFileName;
        const auto older = dir.path() / (std::string(kLogFileName) + ".1");
        // An older log from before is replaced, never appended to.
        dir.write(older.filename().string(), "older run\n");
        // SIZE_MAX means no log is written at all, so rotation finds nothing to move.
        if (c.size != SIZE_MAX) {
            dir.write(kLogFileName, std::string(c.size, 'x'));
        }
        // Worked: at 99 bytes nothing moves and ".1" keeps "older run\n"; at 100 or 150 the log
        // leaves its name and ".1" then holds exactly those 100 or 150 'x' bytes.
        EXPECT_EQ(rotate_log(log, 100), c.moved);
        if (c.moved) {
            EXPECT_FALSE(std::filesystem::exists(log));
            EXPECT_EQ(read_all(older), std::string(c.size, 'x'));
        } else {
            EXPECT_EQ(read_all(older), "older run\n");
            EXPECT_EQ(std::filesystem::exists(log), c.size != SIZE_MAX);
        }
    }
}

}  // namespace
