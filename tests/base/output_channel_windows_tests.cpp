#include "base/output_channel.h"

#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <windows.h>

#include "base/windows_text.h"
#include "tests/support/temporary_directory.h"

namespace {

std::string read_all(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A copy of the window program built beside this test (output_channel_child.cpp) in `dir`, so
// that its log lands there and cases running side by side never share one.
std::filesystem::path child_in(const TemporaryDirectory& dir) {
    wchar_t self[MAX_PATH];
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    const auto child = dir.path() / "output_channel_child.exe";
    std::filesystem::copy_file(std::filesystem::path(self).parent_path() / child.filename(), child);
    return child;
}

// Runs `program` with `arguments` and `flags`, its standard handles set to `output` (none: as a
// desktop start gives them); returns its exit code once it has ended, or -1.
int run(const std::filesystem::path& program, const std::string& arguments, DWORD flags,
        HANDLE output = nullptr) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = startup.hStdError = output;
    std::wstring command_line = L"\"" + program.wstring() + L"\" " + widen(arguments);
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, output != nullptr,
                          flags, nullptr, nullptr, &startup, &process)) {
        return -1;
    }
    ::CloseHandle(process.hThread);
    DWORD code = static_cast<DWORD>(-1);
    if (::WaitForSingleObject(process.hProcess, 20000) == WAIT_OBJECT_0) {
        ::GetExitCodeProcess(process.hProcess, &code);
    } else {
        ::TerminateProcess(process.hProcess, 1);
    }
    ::CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

constexpr int kInherited = 10 + static_cast<int>(OutputChannel::inherited);
constexpr int kParentConsole = 10 + static_cast<int>(OutputChannel::parent_console);
constexpr int kLogFile = 10 + static_cast<int>(OutputChannel::log_file);

TEST(OutputChannel, StartedFromTheDesktopItWritesTheLogBesideItselfAndRotatesIt) {
    TemporaryDirectory dir;
    const auto child = child_in(dir);
    const auto log = dir.path() / kLogFileName;
    // Text mode, as on every Windows console.
    const std::string lines = "line 1\r\nline 2\r\nline 3\r\n";

    ASSERT_EQ(run(child, "3", DETACHED_PROCESS), kLogFile);
    EXPECT_EQ(read_all(log), lines);
    // A second start below the limit appends.
    ASSERT_EQ(run(child, "3", DETACHED_PROCESS), kLogFile);
    EXPECT_EQ(read_all(log), lines + lines);

    // A full log is moved aside first: the two files never grow past one limit plus a run.
    dir.write(kLogFileName, std::string(kLogRotateBytes, 'x'));
    ASSERT_EQ(run(child, "3", DETACHED_PROCESS), kLogFile);
    EXPECT_EQ(read_all(log), lines);
    EXPECT_EQ(std::filesystem::file_size(dir.path() / (std::string(kLogFileName) + ".1")),
              kLogRotateBytes);
}

TEST(OutputChannel, StartedWithAPipeItKeepsThePipe) {
    TemporaryDirectory dir;
    const auto child = child_in(dir);
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    ASSERT_TRUE(::CreatePipe(&read_end, &write_end, &inheritable, 0));
    ::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    const int code = run(child, "2", DETACHED_PROCESS, write_end);
    ::CloseHandle(write_end);
    std::string output;
    char buffer[4096];
    for (DWORD n = 0; ::ReadFile(read_end, buffer, sizeof buffer, &n, nullptr) && n > 0;) {
        output.append(buffer, n);
    }
    ::CloseHandle(read_end);
    EXPECT_EQ(code, kInherited);
    EXPECT_EQ(output, "line 1\r\nline 2\r\n");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / kLogFileName));
}

// What console `console` shows on its first `rows` rows, each row's trailing blanks removed.
std::string console_text(HANDLE console, int rows) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    ::GetConsoleScreenBufferInfo(console, &info);
    std::string text;
    for (short row = 0; row < rows; ++row) {
        std::wstring line(static_cast<std::size_t>(info.dwSize.X), L' ');
        DWORD read = 0;
        ::ReadConsoleOutputCharacterW(console, line.data(), static_cast<DWORD>(line.size()),
                                      COORD{0, row}, &read);
        line.resize(read);
        line.erase(line.find_last_not_of(L' ') + 1);
        text += narrow(line) + "\n";
    }
    return text;
}

// Windows attaches the child to this console through AttachConsole; Wine has given it the console
// already, and AttachConsole says so. Either way the lines must appear on the screen.
TEST(OutputChannel, StartedFromAConsoleItWritesToThatConsole) {
    // A console of this test's own, as a command prompt has; the test's own output keeps going
    // where it went, since the C runtime holds the handles it started with.
    ::FreeConsole();
    ASSERT_TRUE(::AllocConsole());
    HANDLE console =
        ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(console, INVALID_HANDLE_VALUE);
    TemporaryDirectory dir;
    const auto child = child_in(dir);
    // No standard handles, as a command prompt starts a window program.
    const int code = run(child, "2", 0);
    const std::string shown = console_text(console, 3);
    ::CloseHandle(console);
    ::FreeConsole();
    EXPECT_EQ(code, kParentConsole);
    EXPECT_EQ(shown, "line 1\nline 2\n\n");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / kLogFileName));
}

}  // namespace
