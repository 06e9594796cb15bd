// The directory service and its commands against hostile peers and inputs: each case runs the
// real program (the service on a loopback port, peers from other 127.x addresses; the commands
// as child processes) and records its figures as test properties for docs/reliability.md. What
// the service shares with every server of the program (slow, idle, endless and never-reading
// peers) is tested on the server core in tests/net.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <atomic>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "tests/directory/service_process.h"
#include "tests/support/raw_peer.h"
#include "tests/support/temporary_directory.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;  // memory figures and address-space limits mean nothing then
#else
constexpr bool kSanitized = false;
#endif

const std::filesystem::path kModel =
    std::filesystem::path(WAVELARK_SOURCE_DIR) / "assets" / "xml-model.xml";

std::string station_xml(const std::string& name, const std::string& url) {
    return "  <station><station_name>" + name +
           "</station_name><genre>college</genre><frequency>1 FM</frequency><stream_url>" + url +
           "</stream_url></station>\n";
}

std::string directory_of(std::size_t stations) {
    std::string text = "<stations>\n";
    for (std::size_t i = 0; i < stations; ++i) {
        text += station_xml("Station " + std::to_string(i),
                            "http://stream" + std::to_string(i) + ".example.org/live");
    }
    return text + "</stations>\n";
}

std::string source(int index) {
    return "127.0.0." + std::to_string(2 + index);
}

class HostileServiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_.write("stations.xml", directory_of(stations_));
        service_.emplace(std::vector<std::string>{"--file", file().string(), "--model",
                                                  kModel.string(), "--port", "0"});
        port_ = service_->port();
        ASSERT_GT(port_, 0);
    }

    std::filesystem::path file() const { return dir_.path() / "stations.xml"; }

    // How long a normal GET /xml.php from 127.0.0.1 takes to be answered whole; -1 when it is
    // not answered within 30 s.
    long normal_fetch_ms() {
        httplib::Client client("127.0.0.1", port_);
        client.set_connection_timeout(30);
        client.set_read_timeout(30);
        const auto start = Clock::now();
        const auto answer = client.Get("/xml.php");
        const long took = std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
        return answer && answer->status == 200 && answer->body.size() == document_size() ? took
                                                                                         : -1;
    }

    std::size_t document_size() const { return std::filesystem::file_size(file()); }

    std::size_t stations_ = 100;
    TemporaryDirectory dir_;
    std::optional<ServiceProcess> service_;
    int port_ = 0;
};

// Ranges: twelve peers ask for 1,300 ranges each and never read; one range set is answered
// whole (200) and never with a made-up Content-Range.
TEST_F(HostileServiceTest, RangesAreAnsweredWholeOrNotAtAll) {
    std::string many = "bytes=0-";
    for (int i = 1; i < 1300; ++i) {
        many += ",0-";
    }
    std::vector<RawPeer> greedy;
    for (int i = 0; i < 12; ++i) {
        greedy.emplace_back(port_, source(i / 4), 4096);
        greedy.back().send("GET /xml.php HTTP/1.1\r\nHost: x\r\nRange: " + many + "\r\n\r\n");
    }
    const long took = normal_fetch_ms();
    RecordProperty("normal_fetch_ms", std::to_string(took));
    EXPECT_GE(took, 0);

    httplib::Client client("127.0.0.1", port_);
    for (const char* range : {"bytes=0-0,5-5", "bytes=0-10", "bytes=99999999-", "bytes=-5"}) {
        SCOPED_TRACE(range);
        const auto answer = client.Get("/xml.php", {{"Range", range}});
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200);
        EXPECT_EQ(answer->body.size(), document_size());
        EXPECT_FALSE(answer->has_header("Content-Range"));
    }
}

// A reload of a large directory happens off the request path: requests meanwhile are answered
// from the last good document.
TEST_F(HostileServiceTest, ARequestNeverWaitsForAReload) {
    dir_.write("next.xml", directory_of(60000));
    std::filesystem::rename(dir_.path() / "next.xml", file());
    httplib::Client client("127.0.0.1", port_);
    long slowest = 0;
    int answered = 0;
    const auto end = Clock::now() + std::chrono::seconds(20);
    std::string line;
    std::atomic<bool> reloaded = false;
    std::thread reader([&] {
        // Reading 60,000 stations takes seconds in a Debug build, many more on a loaded machine.
        line = service_->read_line(std::chrono::seconds(120));
        reloaded = true;
    });
    while (!reloaded && Clock::now() < end && answered < 2000) {
        const auto start = Clock::now();
        const auto answer = client.Get("/chumby/random");
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 302);
        slowest = std::max<long>(
            slowest, std::chrono::duration_cast<milliseconds>(Clock::now() - start).count());
        ++answered;
    }
    reader.join();
    EXPECT_EQ(line, "Read " + file().string() + " again: 60000 stations");
    RecordProperty("answers_during_reload", std::to_string(answered));
    RecordProperty("slowest_answer_ms", std::to_string(slowest));
}

// The commands as child processes: exit status, output and peak memory.
struct CommandRun {
    int status = -1;
    std::string out;
    std::string err;
    long peak_kib = 0;
};

CommandRun run_command(const std::vector<std::string>& arguments, const std::filesystem::path& work,
                       rlim_t address_space = RLIM_INFINITY) {
    const auto out_file = work / "out.txt";
    const auto err_file = work / "err.txt";
    std::vector<std::string> argv_text = arguments;
    argv_text.insert(argv_text.begin(), directory_program().string());
    std::vector<char*> argv;
    for (std::string& argument : argv_text) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int out = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        if (address_space != RLIM_INFINITY) {
            const rlimit limit{address_space, address_space};
            ::setrlimit(RLIMIT_AS, &limit);
        }
        ::execv(argv[0], argv.data());
        std::_Exit(127);
    }
    CommandRun run;
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.peak_kib = usage.ru_maxrss;
    std::ifstream out(out_file);
    std::ifstream err(err_file);
    std::ostringstream out_text;
    std::ostringstream err_text;
    out_text << out.rdbuf();
    err_text << err.rdbuf();
    run.out = out_text.str();
    run.err = err_text.str();
    return run;
}

class HostileImportTest : public ::testing::Test {
  protected:
    void SetUp() override { dir_.write("stations.xml", directory_of(3)); }
    std::filesystem::path file() const { return dir_.path() / "stations.xml"; }
    std::vector<std::string> on_file(std::vector<std::string> arguments) const {
        arguments.insert(arguments.end(), {"--file", file().string(), "--model", kModel.string()});
        return arguments;
    }
    std::string contents() const {
        std::ifstream in(file());
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    TemporaryDirectory dir_;
};

// Writes `head`, then `piece` until at least `bytes` are written, then `tail`, without holding
// the whole in memory: the commands' peak memory is read from the kernel, which counts the
// test process's own memory at the fork into it.
void write_input(const std::filesystem::path& file, std::string_view head, std::string_view piece,
                 std::size_t bytes, std::string_view tail) {
    std::ofstream out(file, std::ios::binary);
    out << head;
    std::string block;
    while (block.size() < 64 * 1024) {
        block += piece;
    }
    for (std::size_t written = 0; written < bytes; written += block.size()) {
        out << block;
    }
    out << tail;
}

// Inputs of millions of tiny refused entries: the memory stays within a small multiple of the
// input, and the output within a screenful.
TEST_F(HostileImportTest, TinyRefusedEntriesCostNoMemoryEach) {
    constexpr std::size_t kInput = std::size_t{20} << 20;
    const struct {
        const char* what;
        std::string_view head;
        std::string_view piece;
        std::string_view tail;
        int status;
    } cases[] = {
        // Every entry refused: the import fails, the file unchanged.
        {"json_numbers", "[", "0,", "0]", 1},        {"json_empty_objects", "[", "{},", "{}]", 1},
        {"m3u_junk", "", "junk\n", "", 1},           {"csv_commas", "name,url\n", ",", "\n", 1},
        {"xspf_nested", "<playlist>", "<a>", "", 1},
    };
    const long base = run_command(on_file({"check"}), dir_.path()).peak_kib;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto input = dir_.path() / "input";
        write_input(input, c.head, c.piece, kInput, c.tail);
        const std::string before = contents();
        const CommandRun run = run_command(on_file({"import", input.string()}), dir_.path());
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(contents(), before);
        const long rise_kib = run.peak_kib - base;
        const std::size_t lines = std::count(run.out.begin(), run.out.end(), '\n');
        RecordProperty(std::string("memory_rise_mib_") + c.what, std::to_string(rise_kib >> 10));
        RecordProperty(std::string("output_lines_") + c.what, std::to_string(lines));
        RecordProperty(std::string("output_bytes_") + c.what, std::to_string(run.out.size()));
        EXPECT_LE(lines, 210u);
        if (!kSanitized) {
            // The input itself, and for JSON the reader's index of its structure (up to four
            // bytes for each byte of input).
            EXPECT_LT(rise_kib << 10, 6 * static_cast<long>(kInput));
        }
    }
}

// Millions of good addresses: the import stops where the directory would pass its limit.
TEST_F(HostileImportTest, AnImportPastTheDirectoryLimitStopsThere) {
    {
        std::ofstream many(dir_.path() / "many.m3u");
        for (int i = 0; i < 2'000'000; ++i) {
            many << "http://s" << i << ".example/\n";
        }
    }
    const std::string before = contents();
    const long base = run_command(on_file({"check"}), dir_.path()).peak_kib;
    const CommandRun run =
        run_command(on_file({"import", (dir_.path() / "many.m3u").string()}), dir_.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("the directory would be more than 64 MiB"), std::string::npos)
        << run.err;
    EXPECT_EQ(contents(), before);
    RecordProperty("input_mib",
                   std::to_string(std::filesystem::file_size(dir_.path() / "many.m3u") >> 20));
    RecordProperty("memory_rise_mib", std::to_string((run.peak_kib - base) >> 10));
}

// Out of memory (the address space limited) is one clear line, exit 1, the file unchanged.
TEST_F(HostileImportTest, RunningOutOfMemoryLeavesTheFileAsItWas) {
    if (kSanitized) {
        GTEST_SKIP() << "sanitizers reserve more address space than any limit allows";
    }
    const auto big = dir_.path() / "big.m3u";
    { std::ofstream(big) << ""; }
    std::filesystem::resize_file(big, std::size_t{200} << 20);
    const std::string before = contents();
    const CommandRun run =
        run_command(on_file({"import", big.string()}), dir_.path(), rlim_t{160} << 20);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.err, file().string() + ": out of memory; it is unchanged\n");
    EXPECT_EQ(contents(), before);
}

// 20 adds at once, each a process of its own: every one is in the file afterwards.
TEST_F(HostileImportTest, ConcurrentAddsLoseNothing) {
    constexpr int kAdds = 20;
    std::vector<std::thread> adders;
    std::vector<CommandRun> runs(kAdds);
    for (int i = 0; i < kAdds; ++i) {
        std::filesystem::create_directory(dir_.path() / std::to_string(i));
        adders.emplace_back([&, i] {
            runs[i] = run_command(on_file({"add", "Added " + std::to_string(i),
                                           "http://added" + std::to_string(i) + ".example/"}),
                                  dir_.path() / std::to_string(i));
        });
    }
    for (std::thread& adder : adders) {
        adder.join();
    }
    int said_added = 0;
    for (const CommandRun& run : runs) {
        said_added += run.status == 0 && run.out.starts_with("Added ");
    }
    const std::string text = contents();
    int in_file = 0;
    for (int i = 0; i < kAdds; ++i) {
        in_file += text.find("http://added" + std::to_string(i) + ".example/") != std::string::npos;
    }
    RecordProperty("said_added", std::to_string(said_added));
    RecordProperty("in_the_file", std::to_string(in_file));
    EXPECT_EQ(said_added, kAdds);
    EXPECT_EQ(in_file, kAdds);
    EXPECT_EQ(run_command(on_file({"check"}), dir_.path()).status, 0);
}

}  // namespace
