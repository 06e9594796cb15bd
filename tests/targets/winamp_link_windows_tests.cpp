#include "targets/winamp_link.h"

#include <chrono>
#include <fstream>
#include <optional>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include "base/process.h"
#include "tests/support/temporary_directory.h"

namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// The stand-in player (winamp_test_window.cpp) in a process of its own, closed at the end.
class TestPlayerWindow {
  public:
    // Polls up to 1000 times at 10 ms each, about 10 s, for a window of the class. If none
    // appears, the constructor returns anyway and the later checks fail.
    explicit TestPlayerWindow(const TemporaryDirectory& dir) : log_(dir.path() / "messages.log") {
        const auto program = running_executable().parent_path() / "winamp_test_window.exe";
        processes_.start({program.string(), log_.string()});
        for (int i = 0; i < 1000 && !::FindWindowW(L"Winamp v1.x", nullptr); ++i) {
            std::this_thread::sleep_for(10ms);
        }
    }
    ~TestPlayerWindow() {
        if (HWND window = ::FindWindowW(L"Winamp v1.x", nullptr))
            ::SendMessageTimeoutW(window, WM_CLOSE, 0, 0, SMTO_ABORTIFHUNG, 5000, nullptr);
    }
    // The messages it took since the last call.
    std::vector<std::string> messages() {
        // The whole file is reread each time, and seen_ counts the lines already returned, so an
        // unchanged log gives an empty vector.
        std::vector<std::string> all = lines_of(read_file(log_));
        std::vector<std::string> fresh(all.begin() + static_cast<long>(seen_), all.end());
        seen_ = all.size();
        return fresh;
    }

  private:
    std::filesystem::path log_;
    ProcessServices processes_;
    std::size_t seen_ = 0;
};

// All in one case: every link finds any window of the class, so two cases must not run at once.
TEST(WinampLinkWindows, TalksToThePlayersWindowInAnotherProcess) {
    EXPECT_THROW(WinampLink(), WinampLinkError) << "a link without a player window";

    TemporaryDirectory dir;
    TestPlayerWindow player(dir);
    WinampLink link;
    EXPECT_THAT(player.messages(), ElementsAre("ready", "user 0 0"));
    EXPECT_EQ(link.getVersion(), "5.066");

    EXPECT_EQ(link.getPlayingStatus(), "paused");
    // 105 with data 1 answers 215, scaled to 215000; with data 0 it answers 42000, passed through.
    EXPECT_EQ(link.getTrackStatus(), std::make_pair(PlayerAnswer{215000}, PlayerAnswer{42000}));
    EXPECT_EQ(link.getNumTracks(), 7);
    EXPECT_EQ(link.getCurrentTrackName(), "1. Test Track - Winamp");
    link.setVolume(255);
    EXPECT_THAT(player.messages(), ElementsAre("user 104 0", "user 105 1", "user 105 0",
                                               "user 124 0", "user 122 255"));

    link.play();
    EXPECT_THROW(link.command("louder"), NoSuchWinampCommand);
    EXPECT_THAT(player.messages(), ElementsAre("command 40045 0"));

    // Stop, clear, then the path as Latin-1 with its zero byte, counted.
    link.open("C:\\Musik\\Caf\xc3\xa9.mp3");
    // The copy line holds kind, byte count and hex bytes. The path has 17 characters once its
    // two-byte character becomes one byte, and the zero byte makes 18.
    EXPECT_THAT(player.messages(), ElementsAre("command 40047 0", "user 101 0",
                                               "copy 100 18 433a5c4d7573696b5c436166e92e6d703300"));
}

// The player's App Paths entry in this user's registry, removed at the end.
class RegisteredPlayer {
  public:
    // Stored as an expandable string, and the size counts the terminating wide character.
    explicit RegisteredPlayer(const std::wstring& value) {
        ::RegSetKeyValueW(HKEY_CURRENT_USER, kKey, nullptr, REG_EXPAND_SZ, value.c_str(),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    }
    // Removes the key together with anything beneath it.
    ~RegisteredPlayer() { ::RegDeleteTreeW(HKEY_CURRENT_USER, kKey); }

  private:
    static constexpr const wchar_t* kKey =
        L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\winamp.exe";
};

// Sets an environment variable the way Windows programs read it, and puts it back at the end.
class ScopedVariable {
  public:
    ScopedVariable(const wchar_t* name, const std::filesystem::path& value) : name_(name) {
        // A return of 0 leaves old_ empty, and the destructor then passes null, which removes the
        // variable instead of restoring a value.
        std::wstring old(32768, L'\0');
        const DWORD size = ::GetEnvironmentVariableW(name, old.data(), 32768);
        if (size > 0)
            old_ = old.substr(0, size);
        ::SetEnvironmentVariableW(name, value.c_str());
    }
    ~ScopedVariable() { ::SetEnvironmentVariableW(name_, old_ ? old_->c_str() : nullptr); }

  private:
    const wchar_t* name_;
    std::optional<std::wstring> old_;
};

std::filesystem::path make_player(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    // Only the file's existence matters here, so a tiny file is enough.
    std::ofstream(folder / "winamp.exe") << "MZ";
    return folder / "winamp.exe";
}

// One case: the steps share the process's environment and this user's registry.
TEST(WinampLinkWindows, FindsThePlayerInBothProgramFilesFoldersThenInTheRegistry) {
    TemporaryDirectory dir;
    const auto programs = dir.path() / "Program Files";
    const auto programs_x86 = dir.path() / "Program Files (x86)";
    ScopedVariable program_files(L"ProgramFiles", programs);
    ScopedVariable program_w6432(L"ProgramW6432", programs);
    ScopedVariable program_files_x86(L"ProgramFiles(x86)", programs_x86);

    // With no player in either folder and no registry entry, the bare file name is returned.
    EXPECT_EQ(player_executable(), std::filesystem::path("winamp.exe")) << "nowhere: bare name";

    const auto registered = make_player(dir.path() / "Elsewhere");
    ScopedVariable elsewhere(L"WAVELARK_TEST_ELSEWHERE", registered.parent_path());
    // The value is quoted and refers to a variable set just above, so the expected result shows
    // both expansion and unquoting.
    RegisteredPlayer entry(L"\"%WAVELARK_TEST_ELSEWHERE%\\winamp.exe\"");
    EXPECT_EQ(player_executable(), registered) << "the App Paths entry, expanded, unquoted";
    // The dumped playlist is expected beside whichever executable was found.
    EXPECT_EQ(dumped_playlist_path(), dir.path() / "Elsewhere" / "winamp.m3u");

    const auto player_x86 = make_player(programs_x86 / "Winamp");
    // A player under the x86 folder wins over the registry entry, and the next step shows one
    // under ProgramFiles winning over both.
    EXPECT_EQ(player_executable(), player_x86) << "a 32-bit player on 64-bit Windows";

    const auto player_64 = make_player(programs / "Winamp");
    EXPECT_EQ(player_executable(), player_64) << "the system's own Program Files first";
    EXPECT_EQ(dumped_playlist_path(), programs / "Winamp" / "winamp.m3u");
}

}  // namespace
