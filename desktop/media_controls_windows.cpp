#include "desktop/media_controls.h"

#include <windows.h>

#include <array>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// The keyboard's media keys as global hot keys. The system media transport controls would also
// show what plays, but they are a WinRT API (Windows.Media), which MinGW-w64's headers and
// compiler do not reach (no C++/WinRT projection for GCC); hot keys are plain Win32 since Windows
// 2000 and reach the program whichever window has the focus.

namespace {

struct MediaKey {
    UINT virtual_key;
    const char* name;
    std::function<void()> MediaCommands::*command;
};

const std::array<MediaKey, 4> kMediaKeys = {{
    {VK_MEDIA_PLAY_PAUSE, "Play/Pause", &MediaCommands::play_pause},
    {VK_MEDIA_STOP, "Stop", &MediaCommands::stop},
    {VK_MEDIA_NEXT_TRACK, "Next", &MediaCommands::next},
    {VK_MEDIA_PREV_TRACK, "Previous", &MediaCommands::previous},
}};

class MediaHotKeys : public MediaControls {
  public:
    MediaHotKeys(MediaCommands commands, std::function<void(std::function<void()>)> run_on_main)
        : commands_(std::move(commands)), run_on_main_(std::move(run_on_main)) {}

    // Registers the keys on a thread of its own and returns the names of those another program
    // holds already.
    std::vector<std::string> start() {
        std::promise<std::vector<std::string>> refused;
        std::future<std::vector<std::string>> result = refused.get_future();
        thread_ = std::thread([this, &refused] { run(refused); });
        return result.get();
    }

    // The keys are the same whatever plays.
    void update(const MediaState&) override {}

    ~MediaHotKeys() override {
        PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
        thread_.join();
    }

  private:
    // Hot keys registered without a window belong to the thread that registered them: it gets
    // their WM_HOTKEY in its own queue, so this thread needs a window of no kind.
    void run(std::promise<std::vector<std::string>>& refused) {
        MSG message;
        // Makes the thread's queue before anyone may post WM_QUIT to it.
        PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
        thread_id_ = GetCurrentThreadId();
        std::vector<std::string> taken;
        for (std::size_t i = 0; i < kMediaKeys.size(); ++i) {
            if (!RegisterHotKey(nullptr, static_cast<int>(i + 1), MOD_NOREPEAT,
                                kMediaKeys[i].virtual_key)) {
                taken.push_back(kMediaKeys[i].name);
            }
        }
        refused.set_value(taken);
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            if (message.message != WM_HOTKEY || message.wParam < 1 ||
                message.wParam > kMediaKeys.size()) {
                continue;
            }
            const std::function<void()>& command =
                commands_.*(kMediaKeys[message.wParam - 1].command);
            if (command) {
                run_on_main_(command);
            }
        }
        for (std::size_t i = 0; i < kMediaKeys.size(); ++i) {
            UnregisterHotKey(nullptr, static_cast<int>(i + 1));
        }
    }

    const MediaCommands commands_;
    const std::function<void(std::function<void()>)> run_on_main_;
    std::thread thread_;
    DWORD thread_id_ = 0;
};

}  // namespace

std::unique_ptr<MediaControls> start_media_controls(
    MediaCommands commands, std::function<void(const std::string&)> report_line,
    std::function<void(std::function<void()>)> run_on_main) {
    auto keys = std::make_unique<MediaHotKeys>(std::move(commands), std::move(run_on_main));
    const std::vector<std::string> taken = keys->start();
    if (taken.size() == kMediaKeys.size()) {
        report_line("No media keys: another program holds them all");
        return nullptr;
    }
    if (!taken.empty()) {
        std::string names;
        for (const std::string& name : taken) {
            names += (names.empty() ? "" : ", ") + name;
        }
        report_line("Media keys: another program holds " + names + "; the others work");
    }
    return keys;
}
