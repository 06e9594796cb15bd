/*
 * Exercises ProcessServices on POSIX. It covers run_piped collecting both output streams,
 * answering prompts and enforcing time limits; start returning at once and reaping; list and
 * terminate; and open_document through the opener found on PATH. It also checks kill_process and
 * format_command_line. Helpers start and end processes outside the services and poll until a
 * process is gone, so a test can tell which processes the services touched and which they left
 * alone.
 */
#include "base/process.h"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "tests/support/temporary_directory.h"

// Declared so that posix_spawn can hand the unrelated child this program's environment.
extern char** environ;

namespace {

using namespace std::chrono_literals;

// True once `id` no longer exists (ended and reaped), polling for up to five seconds.
bool ends_soon(ProcessId id) {
    // 500 polls of 10 ms give the five seconds.
    for (int i = 0; i < 500; ++i) {
        // Signal 0 only probes existence, and a zombie still exists, so this succeeds only once
        // the process has been reaped.
        if (::kill(static_cast<pid_t>(id), 0) != 0)
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// A copy of `sleep` under `name`, so that its executable path holds that name.
std::filesystem::path sleeper_named(const TemporaryDirectory& dir, const std::string& name) {
    const auto path = dir.path() / name;
    // The program is still sleep, but its executable path ends in `name`, which is what the tests
    // compare list entries against.
    std::filesystem::copy_file("/bin/sleep", path);
    return path;
}

// Starts `program` behind the services' back, as another program would.
pid_t start_unrelated(const std::filesystem::path& program) {
    const std::string path = program.string();
    // posix_spawn takes non-const argument strings, hence the casts; "30" keeps the sleeper alive
    // for thirty seconds.
    char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>("30"), nullptr};
    pid_t pid = 0;
    EXPECT_EQ(::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ), 0);
    return pid;
}

// SIGKILL followed by waitpid reaps the child, so no zombie outlives the test.
void end_unrelated(pid_t pid) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

bool listed(ProcessServices& processes, ProcessId id) {
    // Returns whether list() reports `id`, which the tests also use for processes the services did
    // not start.
    for (const ProcessEntry& entry : processes.list()) {
        if (entry.id == id)
            return true;
    }
    return false;
}

TEST(PipedProcess, CollectsMuchOutputOnBothStreamsWithoutDeadlock) {
    ProcessServices processes;
    // Both writers run at once and each sends 1 MiB, more than a pipe buffer holds, so a reader
    // that drained one stream to its end before the other would leave the second writer blocked.
    const ProcessOutput output = processes.run_piped(
        {"/bin/sh", "-c", "(yes out | head -c 1048576) & (yes err | head -c 1048576 >&2) & wait"});
    EXPECT_EQ(output.standard_output.size(), 1048576u);
    EXPECT_EQ(output.standard_error.size(), 1048576u);
    // yes repeats its argument with a newline, so the first 8 bytes are two whole lines.
    EXPECT_EQ(output.standard_output.substr(0, 8), "out\nout\n");
    EXPECT_EQ(output.standard_error.substr(0, 8), "err\nerr\n");
}

TEST(PipedProcess, GetsNoInputAndSeparatesTheStreams) {
    ProcessServices processes;
    // `cat` ends at once only if its input is at end of file.
    const ProcessOutput output =
        processes.run_piped({"/bin/sh", "-c", "cat; echo first; echo second; echo oops >&2"});
    // The two echoes arrive on standard output only, and the redirected line arrives on standard
    // error only.
    EXPECT_EQ(output.standard_output, "first\nsecond\n");
    EXPECT_EQ(output.standard_error, "oops\n");
}

TEST(PipedProcess, InheritsNoDescriptorButItsThreeStreams) {
    // ASSERT_GE makes sure the descriptor lies beyond the standard three, so a leak would show in
    // the child's listing.
    const int leaked = ::open("/dev/null", O_RDONLY);  // without close-on-exec
    ASSERT_GE(leaked, 3);
    ProcessServices processes;
    const ProcessOutput output =
        processes.run_piped({"/bin/sh", "-c", "ls /proc/self/fd | sort -n | tr '\\n' ' '"});
    ::close(leaked);
    // ls's own directory descriptor is 3; nothing of the parent's beyond the standard three.
    EXPECT_EQ(output.standard_output, "0 1 2 3 ");
}

TEST(PipedProcess, AnswersWhatTheChildAsksOnItsErrorOutput) {
    struct Case {
        const char* name;
        // Returning nullopt waits for more error output; a returned string is written to the
        // child's input, which then ends, as the cat after read shows by returning at once.
        std::function<std::optional<std::string>(const std::string&)> answer;
        const char* output;
    };
    // The child asks, waits for a line, then shows what it read and whether its input ended.
    const std::string child =
        "printf 'first part ' >&2; sleep 0.1; printf 'Proceed? (y/n) ' >&2; read -r reply; "
        "echo \"got [$reply]\"; cat; echo end";
    const Case cases[] = {
        {"answered once the question is whole",
         [](const std::string& error) -> std::optional<std::string> {
             // The child pauses between "first part " and the question, so the callback can see a
             // partial prompt first and must wait for the whole one.
             if (!error.ends_with("(y/n) "))
                 return std::nullopt;
             return "y\n";
         },
         "got [y]\nend\n"},
        {"an empty answer only ends the input", [](const std::string&) { return std::string(); },
         "got []\nend\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessServices processes;
        const ProcessOutput output = processes.run_piped({"/bin/sh", "-c", child}, 10s, c.answer);
        EXPECT_EQ(output.standard_output, c.output);
        // The prompt text stays in standard_error in full, even though it was answered.
        EXPECT_EQ(output.standard_error, "first part Proceed? (y/n) ");
        EXPECT_FALSE(output.timed_out);
    }
}

TEST(PipedProcess, EndsAChildThatOutlivesItsTimeLimit) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        // A null answer means the child's input is never answered at all.
        InputAnswer answer;
    };
    const Case cases[] = {
        {"a child that sleeps", {"/bin/sh", "-c", "echo started; exec sleep 30"}, nullptr},
        {"a child waiting for an answer never given",
         {"/bin/sh", "-c", "echo started; echo 'Proceed?' >&2; read -r reply; echo $reply"},
         [](const std::string&) { return std::nullopt; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessServices processes;
        const auto start = std::chrono::steady_clock::now();
        // The limit is 500 ms; below it checks that the run lasted at least that long and ended
        // well within five seconds.
        const ProcessOutput output = processes.run_piped(c.arguments, 500ms, c.answer);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_TRUE(output.timed_out);
        // Output written before the limit is still returned with the timed-out result.
        EXPECT_EQ(output.standard_output, "started\n");
        EXPECT_GE(took, 500ms);
        EXPECT_LT(took, 5s);
    }
    // A child that ends in time is not marked.
    ProcessServices processes;
    EXPECT_FALSE(processes.run_piped({"/bin/sh", "-c", "sleep 0.1"}, 5s).timed_out);
}

TEST(PipedProcess, AnAnswerToAChildThatHasGoneIsDropped) {
    ProcessServices processes;
    // The reader is gone before the answer is written: a pipe signal would end this program.
    const ProcessOutput output =
        processes.run_piped({"/bin/sh", "-c", "exec 0<&-; echo asked >&2; sleep 0.2"}, 5s,
                            [](const std::string&) { return std::string(1 << 20, 'y'); });
    EXPECT_EQ(output.standard_error, "asked\n");
}

TEST(ProcessStart, AMissingProgramIsReportedToTheCaller) {
    ProcessServices processes;
    EXPECT_THROW(processes.run_piped({"/nonexistent/plink"}), ProcessError);
    EXPECT_THROW(processes.start({"/nonexistent/player"}), ProcessError);
    // An empty argument list is reported the same way as a missing program.
    EXPECT_THROW(processes.start({}), ProcessError);
}

TEST(ProcessStart, StartsWithoutWaitingAndReapsTheChild) {
    ProcessServices processes;
    const auto started = std::chrono::steady_clock::now();
    const ProcessId id = processes.start({"/bin/sh", "-c", "sleep 0.3"});
    // 250 ms is less than the child's 0.3 s sleep, so a start that waited for the child would fail
    // here.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 250ms);
    // ends_soon succeeds only for a reaped child, so this catches a child left as a zombie.
    EXPECT_TRUE(ends_soon(id)) << "child left as a zombie";
}

TEST(KillProcess, EndsOnlyItsOwnMatchingChildrenInAnyLetterCase) {
    TemporaryDirectory dir;
    // The mixed-case name is matched by the lowercase "plink" passed to kill_process below.
    const auto client = sleeper_named(dir, "PLink");
    const auto other = sleeper_named(dir, "player");
    ProcessServices processes;

    const ProcessId waiting_child = processes.start({client.string(), "30"});
    const ProcessId other_child = processes.start({other.string(), "30"});
    // The same executable started by posix_spawn is not a child of the services, and it must
    // survive.
    const pid_t stranger = start_unrelated(client);
    // A client that a worker is still waiting for, as during a play request.
    auto worker = std::async(std::launch::async, [&] {
        return processes.run_piped({client.string(), "30"});
    });
    auto running_clients = [&] {
        int count = 0;
        // Each matching entry adds true, counted as 1.
        for (const ProcessEntry& entry : processes.list()) count += entry.executable == client;
        return count;
    };
    // Waits up to five seconds for all three clients (waiting child, stranger and the worker's) to
    // appear, so the kill does not race their start.
    for (int i = 0; i < 500 && running_clients() < 3; ++i) std::this_thread::sleep_for(10ms);

    kill_process(processes, "plink");

    // The worker's run_piped can return only once its client has been ended.
    EXPECT_EQ(worker.wait_for(5s), std::future_status::ready) << "the waiting worker hangs";
    EXPECT_TRUE(ends_soon(waiting_child));
    EXPECT_TRUE(listed(processes, other_child)) << "a child of another name was ended";
    EXPECT_TRUE(listed(processes, stranger)) << "another program's process was ended";
    // Ends the survivors so that nothing keeps running after the test.
    processes.terminate(other_child);
    end_unrelated(stranger);
}

TEST(OpenDocument, HandsTheFileToTheDesktopOpener) {
    TemporaryDirectory dir;
    const auto record = dir.path() / "opened.txt";
    const auto opener =
        dir.write("bin/xdg-open", "#!/bin/sh\necho \"$1\" > " + record.string() + "\n");
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    // PATH is restored right after the call, so later tests search the usual directories.
    const std::string saved_path = std::getenv("PATH");
    ::setenv("PATH", ((dir.path() / "bin").string() + ":" + saved_path).c_str(), 1);

    ProcessServices processes;
    processes.open_document("/some where/configuration.ini");
    ::setenv("PATH", saved_path.c_str(), 1);

    // The opener may run after open_document returns, so the test polls for up to five seconds for
    // the record.
    for (int i = 0; i < 500 && read_file(record).empty(); ++i) std::this_thread::sleep_for(10ms);
    // The path containing a space must arrive as one argument.
    EXPECT_EQ(read_file(record), "/some where/configuration.ini\n");
}

TEST(CommandLine, QuotesEachArgumentSoItArrivesUnchanged) {
    struct Case {
        std::vector<std::string> arguments;
        std::string line;
    };
    // Worked: "c:\dir with space\" is quoted and its final backslash is doubled, so it cannot
    // escape the closing quote; back\\"quote, with two backslashes before its quote, becomes 2×2+1
    // = 5 backslashes then the quote; an argument with no space or quote keeps its backslashes
    // unquoted; and an empty argument becomes "".
    const Case cases[] = {
        {{"plink", "10.0.0.9", "-l", "root", "chumby_set_volume 0"},
         "plink 10.0.0.9 -l root \"chumby_set_volume 0\""},
        {{"a\"b"}, "\"a\\\"b\""},
        {{"c:\\dir with space\\"}, "\"c:\\dir with space\\\\\""},
        {{"x", ""}, "x \"\""},
        {{"back\\\\\"quote"}, "\"back\\\\\\\\\\\"quote\""},
        {{"no\\quotes\\needed"}, "no\\quotes\\needed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(format_command_line(c.arguments), c.line);
    }
}

}  // namespace
