/*
 * Checks find_on_path against PATH values built case by case from the fixture's directories. Each
 * case sets PATH through the ScopedEnvironment, searches for a name, and compares any result with
 * the expected directory's tool by file identity. The fixture builds its tree in a
 * TemporaryDirectory and moves the working directory into "work" for the test's lifetime. A search
 * that wrongly falls back to the working directory therefore finds work/tool there and fails its
 * case.
 */
#include "base/executable_search.h"

#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/scoped_environment.h"
#include "tests/support/temporary_directory.h"

namespace {

namespace fs = std::filesystem;

// Directories for PATH: "yes" and "also" hold an executable "tool", "plain" a tool that may not
// be executed, "folder" a directory named tool, "none" nothing. The working directory holds an
// executable tool too, so a search that falls back to it is caught.
struct PathSearch : ::testing::Test {
    PathSearch() {
        // "folder/tool" creates "folder" with a directory named tool inside it, so the PATH entry
        // "folder" offers a non-file match.
        for (const char* name : {"yes", "also", "plain", "folder/tool", "none", "work"}) {
            fs::create_directories(root.path() / name);
        }
        for (const char* name : {"yes/tool", "also/tool", "plain/tool", "work/tool"}) {
            root.write(name, "#!/bin/sh\n");
            // All four files get every owner permission first; the next step then takes the
            // execute bit away from plain/tool only.
            fs::permissions(root.path() / name, fs::perms::owner_all);
        }
        fs::permissions(root.path() / "plain/tool", fs::perms::owner_read | fs::perms::owner_write);
        previous_directory = fs::current_path();
        // Being inside "work" is what lets the "." entry find work/tool, and what an empty entry
        // must not find.
        fs::current_path(root.path() / "work");
    }
    // The destructor body runs before the members are destroyed, so the working directory is left
    // before root removes the tree.
    ~PathSearch() override { fs::current_path(previous_directory); }

    // Builds a PATH entry for one fixture directory as an absolute string.
    std::string dir(const char* name) const { return (root.path() / name).string(); }

    TemporaryDirectory root;
    ScopedEnvironment environment;
    fs::path previous_directory;
};

TEST_F(PathSearch, FindsTheFirstExecutableRegularFileInPathOrder) {
    const struct {
        const char* what;
        std::string path;
        const char* program;
        const char* found_in;  // nullptr: nothing found
    } cases[] = {
        {"found", dir("yes"), "tool", "yes"},
        {"first directory wins", dir("also") + ":" + dir("yes"), "tool", "also"},
        {"not found", dir("none") + ":" + dir("yes"), "other", nullptr},
        {"non-executable file skipped", dir("plain") + ":" + dir("yes"), "tool", "yes"},
        {"directory of that name skipped", dir("folder") + ":" + dir("yes"), "tool", "yes"},
        {"missing directory skipped", dir("gone") + ":" + dir("yes"), "tool", "yes"},
        {"empty entries skipped", "::" + dir("yes") + ":", "tool", "yes"},
        {"empty entries never mean the working directory", ":" + dir("none") + "::", "tool",
         nullptr},
        {"empty PATH", "", "tool", nullptr},
        {"an explicit relative entry is used", ".", "tool", "work"},
        {"a name with a slash is no PATH search", root.path().string(), "yes/tool", nullptr},
        {"empty name", dir("yes"), "", nullptr},
    };
    // In the slash case, PATH is the root itself, so root/yes/tool would be found only if
    // "yes/tool" were wrongly searched along PATH.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        environment.set("PATH", c.path);
        const std::optional<fs::path> found = find_on_path(c.program);
        if (c.found_in) {
            ASSERT_TRUE(found.has_value());
            // The path must be absolute even for the "." entry, so a relative entry is resolved
            // against the working directory.
            EXPECT_TRUE(found->is_absolute()) << *found;
            // equivalent compares the files themselves, so a result spelled through "." still
            // matches work/tool.
            EXPECT_TRUE(fs::equivalent(*found, root.path() / c.found_in / "tool")) << *found;
        } else {
            // gtest builds the message only when the expectation fails, that is, only when found
            // holds a value.
            EXPECT_FALSE(found.has_value()) << *found;
        }
    }
}

TEST_F(PathSearch, FindsNothingWithoutPath) {
    environment.unset("PATH");
    EXPECT_FALSE(find_on_path("tool").has_value());
}

}  // namespace
