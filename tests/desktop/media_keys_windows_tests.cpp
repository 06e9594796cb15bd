/*
 * Runs the Windows media controls end to end. Each test starts them with a Recorder's commands, a
 * sink for the lines they write, and a function that runs the commands handed to it. It then sends
 * real media key presses through SendInput and pumps this thread's messages until the recorded
 * commands match. RegisterHotKey on this thread takes a key before the controls start, so they
 * find it held by another program. The tests check the line the controls write about that and
 * whether they start at all. Each test unregisters the hot keys it registered, so the next one
 * starts with every key free.
 */
#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "desktop/media_controls.h"
#include "tests/support/wait_for.h"

namespace {

// What the media controls asked for, and the lines they wrote; from any thread.
struct Recorder {
    // Guards commands, which the functions made by note() fill from whatever thread runs them;
    // seen() copies the vector under it so a test never reads while a command appends.
    std::mutex mutex;
    std::vector<std::string> commands;
    std::vector<std::string> lines;

    std::function<void()> note(std::string name) {
        // The name is captured by value, so each command keeps its own name after note returns;
        // this is captured too, so the Recorder must outlive the MediaCommands it hands out.
        return [this, name] {
            const std::lock_guard lock(mutex);
            commands.push_back(name);
        };
    }
    MediaCommands media_commands() {
        // Each key command records its own name; set_volume does nothing, as no test here sends a
        // volume.
        return {.play = note("play"),
                .stop = note("stop"),
                .play_pause = note("play_pause"),
                .next = note("next"),
                .previous = note("previous"),
                .set_volume = [](int) {}};
    }
    std::vector<std::string> seen() {
        const std::lock_guard lock(mutex);
        return commands;
    }
};

// A window of this test's own in the foreground, so that a key goes anywhere but to the
// program that listens for it.
class ForegroundWindow {
  public:
    ForegroundWindow() {
        // STATIC is a class the system registers itself, so the window needs no class of its own;
        // WS_VISIBLE lets it take the foreground.
        window_ =
            CreateWindowExW(0, L"STATIC", L"Another program", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0,
                            0, 200, 100, nullptr, nullptr, nullptr, nullptr);
        // The system may refuse to change the foreground, which is why the test asserts the result
        // afterwards.
        SetForegroundWindow(window_);
    }
    ~ForegroundWindow() { DestroyWindow(window_); }
    HWND handle() const { return window_; }

  private:
    HWND window_ = nullptr;
};

// A key pressed and let go through the system's keyboard input, as a keyboard does.
void press(WORD virtual_key) {
    // Two events: a key down, then the same key with KEYEVENTF_KEYUP; media keys are extended
    // keys, so both events carry KEYEVENTF_EXTENDEDKEY.
    INPUT keys[2] = {};
    keys[0].type = keys[1].type = INPUT_KEYBOARD;
    keys[0].ki.wVk = keys[1].ki.wVk = virtual_key;
    keys[0].ki.dwFlags = keys[1].ki.dwFlags = KEYEVENTF_EXTENDEDKEY;
    keys[1].ki.dwFlags |= KEYEVENTF_KEYUP;
    // SendInput returns how many events it inserted; anything below 2 means a press or a release
    // never reached the input stream.
    ASSERT_EQ(SendInput(2, keys, sizeof(INPUT)), 2u);
}

// Pumps this thread's messages (the foreground window's) while waiting.
bool wait_pumping(const std::function<bool()>& condition) {
    return wait_for([&] {
        MSG message;
        // Drains every queued message on each poll, so the window made on this thread keeps
        // answering while the test waits.
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageW(&message);
        }
        return condition();
    });
}

TEST(MediaKeys, EachKeyRunsItsCommandOnTheMainThreadWhileAnotherWindowHasTheFocus) {
    Recorder recorder;
    std::atomic<int> posted = 0;
    // The third function counts each command handed to it and runs it at once on the calling
    // thread, so posted tells how many went through the hand-over.
    const std::unique_ptr<MediaControls> controls = start_media_controls(
        recorder.media_commands(), [&](const std::string& line) { recorder.lines.push_back(line); },
        [&](std::function<void()> command) {
            ++posted;
            command();
        });
    ASSERT_TRUE(controls);
    // With every key free, the controls write no line.
    EXPECT_TRUE(recorder.lines.empty());
    const ForegroundWindow other;
    ASSERT_EQ(GetForegroundWindow(), other.handle());

    const struct {
        WORD key;
        const char* command;
    } cases[] = {
        {VK_MEDIA_PLAY_PAUSE, "play_pause"},
        {VK_MEDIA_STOP, "stop"},
        {VK_MEDIA_NEXT_TRACK, "next"},
        {VK_MEDIA_PREV_TRACK, "previous"},
    };
    std::vector<std::string> expected;
    for (const auto& one : cases) {
        SCOPED_TRACE(one.command);
        press(one.key);
        expected.push_back(one.command);
        // The count is awaited first and the whole list compared after, so a wrong command fails
        // the comparison rather than the wait.
        EXPECT_TRUE(wait_pumping([&] { return recorder.seen().size() == expected.size(); }));
        EXPECT_EQ(recorder.seen(), expected);
    }
    // Every command went through the hand-over to the main thread.
    EXPECT_EQ(posted, 4);
}

TEST(MediaKeys, AKeyAnotherProgramHoldsIsNamedOnceAndTheOthersStillWork) {
    // Registered on this thread with no window, Stop is taken before the controls start, so they
    // cannot have it.
    ASSERT_TRUE(RegisterHotKey(nullptr, 1, MOD_NOREPEAT, VK_MEDIA_STOP));
    Recorder recorder;
    std::unique_ptr<MediaControls> controls = start_media_controls(
        recorder.media_commands(), [&](const std::string& line) { recorder.lines.push_back(line); },
        [](std::function<void()> command) { command(); });
    ASSERT_TRUE(controls);
    // Starting still succeeds with three keys, and the single line names the key that was held.
    EXPECT_EQ(recorder.lines,
              std::vector<std::string>{"Media keys: another program holds Stop; the others work"});
    press(VK_MEDIA_NEXT_TRACK);
    EXPECT_TRUE(wait_pumping([&] { return !recorder.seen().empty(); }));
    EXPECT_EQ(recorder.seen(), std::vector<std::string>{"next"});

    // Ending the controls gives the keys back to the system.
    controls.reset();
    // Stop is freed first; registering Play/Pause then succeeds only if resetting the controls
    // released it.
    UnregisterHotKey(nullptr, 1);
    ASSERT_TRUE(RegisterHotKey(nullptr, 2, MOD_NOREPEAT, VK_MEDIA_PLAY_PAUSE));
    UnregisterHotKey(nullptr, 2);
}

TEST(MediaKeys, NothingWhenEveryKeyIsHeldElsewhere) {
    const UINT keys[] = {VK_MEDIA_PLAY_PAUSE, VK_MEDIA_STOP, VK_MEDIA_NEXT_TRACK,
                         VK_MEDIA_PREV_TRACK};
    for (int i = 0; i < 4; ++i) {
        // Ids 1 to 4, one for each of the four media keys the controls listen for.
        ASSERT_TRUE(RegisterHotKey(nullptr, i + 1, MOD_NOREPEAT, keys[i]));
    }
    Recorder recorder;
    // With all four keys held, start_media_controls returns an empty pointer, and its one line
    // says so.
    EXPECT_FALSE(start_media_controls(
        recorder.media_commands(), [&](const std::string& line) { recorder.lines.push_back(line); },
        [](std::function<void()> command) { command(); }));
    EXPECT_EQ(recorder.lines,
              std::vector<std::string>{"No media keys: another program holds them all"});
    for (int i = 0; i < 4; ++i) {
        UnregisterHotKey(nullptr, i + 1);
    }
}

}  // namespace
