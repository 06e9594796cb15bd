/*
 * Runs the ProcessServices checks on Windows against a helper program built beside the test, whose
 * behaviour each test selects with its first argument. Copies of the helper under chosen names let
 * list and kill_process be checked by executable path. Watched holds a separate handle to each
 * started process, so a test can wait for it and read its exit code. Its destructor terminates any
 * child still running, whatever the test's outcome.
 */
#include "base/process.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <optional>

#include "tests/support/temporary_directory.h"

namespace {

// The helper program built beside this test (windows_test_child.cpp).
std::filesystem::path child_program() {
    // running_executable() is this test program, so the helper is looked up in the same build
    // directory.
    return running_executable().parent_path() / "windows_test_child.exe";
}

// A copy of the helper under `name` in `dir`, so that its executable path holds that name.
std::filesystem::path child_named(const TemporaryDirectory& dir, const std::string& name) {
    const auto path = dir.path() / name;
    // Names such as "own/PLink.exe" need their subdirectory created before the copy.
    std::filesystem::create_directories(path.parent_path());
    std::filesystem::copy_file(child_program(), path);
    return path;
}

// A handle that can wait for process `id` and read its exit code; closed at the end.
struct Watched {
    HANDLE handle;
    // Opens the process with rights to wait on it, query its exit code and terminate it; the tests
    // assert that the handle is non-null before relying on it.
    explicit Watched(ProcessId id)
        : handle(::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE,
                               FALSE, static_cast<DWORD>(id))) {}
    ~Watched() {
        if (handle) {
            ::TerminateProcess(handle, 0);  // a test that failed still leaves nothing running
            ::CloseHandle(handle);
        }
    }
    bool ends_within(DWORD milliseconds) const {
        // With 0 ms the call only polls, so it reports whether the process has already ended.
        return ::WaitForSingleObject(handle, milliseconds) == WAIT_OBJECT_0;
    }
    DWORD exit_code() const {
        DWORD code = 0;
        ::GetExitCodeProcess(handle, &code);
        return code;
    }
};

TEST(PipedProcess, CollectsMuchOutputOnBothStreamsWithoutDeadlock) {
    ProcessServices processes;
    const ProcessOutput output =
        processes.run_piped({child_program().string(), "flood", "1048576"});
    EXPECT_EQ(output.standard_output, std::string(1048576, 'o'));
    EXPECT_EQ(output.standard_error, std::string(1048576, 'e'));
}

TEST(PipedProcess, GetsNoInputAndSeparatesTheStreams) {
    ProcessServices processes;
    const ProcessOutput output = processes.run_piped({child_program().string(), "echo-input"});
    EXPECT_EQ(output.standard_output, "read 0\nsecond\n");
    EXPECT_EQ(output.standard_error, "oops\n");
}

TEST(PipedProcess, AnswersWhatTheChildAsksOnItsErrorOutput) {
    ProcessServices processes;
    const ProcessOutput output =
        processes.run_piped({child_program().string(), "ask"}, std::chrono::seconds(20),
                            [](const std::string& error) -> std::optional<std::string> {
                                if (!error.ends_with("(y/n) "))
                                    return std::nullopt;
                                return "y\n";
                            });
    // The answer's newline appears inside the brackets, unlike the POSIX case, where read strips
    // it.
    EXPECT_EQ(output.standard_output, "got [y\n]");
    EXPECT_FALSE(output.timed_out);
}

TEST(PipedProcess, EndsAChildThatOutlivesItsTimeLimit) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        InputAnswer answer;
    };
    const Case cases[] = {
        {"a child that sleeps", {child_program().string(), "sleep", "30000"}, nullptr},
        {"a child waiting for an answer never given",
         {child_program().string(), "ask"},
         [](const std::string&) { return std::nullopt; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessServices processes;
        const DWORD start = ::GetTickCount();
        const ProcessOutput output =
            processes.run_piped(c.arguments, std::chrono::milliseconds(1000), c.answer);
        // Unsigned subtraction still gives the right span if the tick count wraps once between the
        // two readings.
        const DWORD took = ::GetTickCount() - start;
        EXPECT_TRUE(output.timed_out);
        // 900 rather than 1000 leaves room for the tick counter's coarse steps; the upper bound is
        // 15 s, against the 30 s the sleeper would otherwise take.
        EXPECT_GE(took, 900u);
        EXPECT_LT(took, 15000u);
    }
}

TEST(ProcessStart, AMissingProgramIsReportedToTheCaller) {
    TemporaryDirectory dir;
    ProcessServices processes;
    EXPECT_THROW(processes.start({(dir.path() / "missing.exe").string()}), ProcessError);
    EXPECT_THROW(processes.run_piped({(dir.path() / "missing.exe").string()}), ProcessError);
    // Unlike the POSIX test, opening a missing document is expected to fail here at once.
    EXPECT_THROW(processes.open_document(dir.path() / "missing.txt"), ProcessError);
}

TEST(ProcessStart, StartsWithoutWaitingAndIsListedWithItsPath) {
    TemporaryDirectory dir;
    const auto program = child_named(dir, "Sleeper.exe");
    ProcessServices processes;
    const ProcessId id = processes.start({program.string(), "sleep", "60000"});
    Watched child(id);
    ASSERT_TRUE(child.handle);
    // A 0 ms wait checks that the child is still running right after start returned.
    EXPECT_FALSE(child.ends_within(0));
    bool found = false;
    for (const ProcessEntry& entry : processes.list()) {
        if (entry.id == id) {
            found = true;
            // equivalent compares the file itself, so a listed path spelled differently from
            // `program` still matches.
            EXPECT_TRUE(std::filesystem::equivalent(entry.executable, program))
                << entry.executable.string();
        }
    }
    EXPECT_TRUE(found);
}

TEST(KillProcess, EndsItsOwnClientOnlyWithExitCodeMinusOne) {
    TemporaryDirectory dir;
    const auto own_client = child_named(dir, "own/PLink.exe");
    const auto other_client = child_named(dir, "other/plink.exe");
    const auto player = child_named(dir, "player.exe");
    ProcessServices processes;
    // Children of this second ProcessServices are not `processes`'s own, even though their name
    // matches.
    ProcessServices someone_else;  // another program's clients, as far as ours can tell

    Watched own(processes.start({own_client.string(), "sleep", "60000"}));
    Watched other(someone_else.start({other_client.string(), "sleep", "60000"}));
    Watched not_a_client(processes.start({player.string(), "sleep", "60000"}));
    ASSERT_TRUE(own.handle && other.handle && not_a_client.handle);

    // The lowercase name must match "PLink.exe", while the identically named client of
    // someone_else must survive.
    kill_process(processes, "plink.exe");

    ASSERT_TRUE(own.ends_within(10000));
    // 0xFFFFFFFF is the DWORD form of the exit code -1 named in the test.
    EXPECT_EQ(own.exit_code(), 0xFFFFFFFFu);
    // The 200 ms wait gives a wrongful kill time to show.
    EXPECT_FALSE(other.ends_within(200)) << "another program's client was ended";
    EXPECT_FALSE(not_a_client.ends_within(0));
}

TEST(CommandLine, HostileRemoteCommandsReachTheClientUnchanged) {
    // Each command is one argument, containing quotes, backslashes, trailing backslashes, an empty
    // string, control characters and shell metacharacters, all of which must reach the helper
    // unchanged.
    const std::vector<std::string> remote_commands = {
        "btplay 'http://example.invalid/a b'",
        "btplay \"http://x/\\\"quoted\\\"\"; reboot",
        "a\\\\\"b",
        "ends with a backslash\\",
        "ends with two\\\\",
        "\"",
        "",
        "tab\tand\nnew line",
        "%PATH% ^& | < > & calc.exe",
        "caf\xc3\xa9 \xe2\x98\xba",
        "chumby_set_volume 0",
    };
    ProcessServices processes;
    for (const std::string& remote : remote_commands) {
        SCOPED_TRACE(remote);
        const std::vector<std::string> arguments = {"192.168.2.65", "-l", "root", remote};
        std::vector<std::string> line = {child_program().string(), "arguments"};
        line.insert(line.end(), arguments.begin(), arguments.end());
        const ProcessOutput output = processes.run_piped(line);
        std::string expected;
        // The expected text is each argument followed by a NUL byte, so an argument that was
        // split, merged or altered cannot match.
        for (const std::string& argument : arguments) expected += argument + '\0';
        EXPECT_EQ(output.standard_output, expected);
    }
}

}  // namespace
