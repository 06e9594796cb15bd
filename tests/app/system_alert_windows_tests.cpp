/*
 * Tests the Windows message box from make_system_alert_sink. Called from a worker, show() blocks
 * until the box is closed and shows the UTF-8 text it was given. Called on a thread that owns a
 * window, it disables that window while the box is open and enables it again afterwards. The tests
 * find the box by dialog class and title, read its text by control id, and close it by posting
 * IDOK.
 */
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>
#include <windows.h>

#include "app/alert.h"
#include "app/windows_text.h"

namespace {

using namespace std::chrono_literals;

// The message box's dialog class, and the id of its text.
constexpr const wchar_t* kDialogClass = L"#32770";
constexpr int kTextId = 0xFFFF;

// Polls for up to about ten seconds; returns null if no box with that title appeared.
HWND wait_for_box(const wchar_t* title) {
    for (int i = 0; i < 1000; ++i) {
        if (HWND box = ::FindWindowW(kDialogClass, title))
            return box;
        std::this_thread::sleep_for(10ms);
    }
    return nullptr;
}

TEST(SystemAlertSink, ShowsABoxFromAWorkerAndReturnsOnlyWhenItIsClosed) {
    const std::unique_ptr<AlertSink> alerts = make_system_alert_sink();
    ASSERT_TRUE(alerts);
    const std::string text = "Error downloading stations from http://127.0.0.1:8731/xml.php. "
                             "Caf\xc3\xa9 \xe2\x80\x94 please contact support.";
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        alerts->show("Whoops...", text);
        returned = true;
    });

    HWND box = wait_for_box(L"Whoops...");
    if (!box) {
        // Detached because show() may never return, and destroying a joinable std::thread would
        // terminate the process.
        worker.detach();
        FAIL() << "no box came up";
    }
    wchar_t shown[512] = {};
    ::GetDlgItemTextW(box, kTextId, shown, 512);
    EXPECT_EQ(narrow(shown), text);
    // Gives a show() that returned early time to set the flag before it is checked.
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(returned) << "show() must wait for the user";

    ::PostMessageW(box, WM_COMMAND, IDOK, 0);
    worker.join();
    EXPECT_TRUE(returned);
    // Closing through IDOK must remove the box, not just hide it.
    EXPECT_FALSE(::FindWindowW(kDialogClass, L"Whoops..."));
}

TEST(SystemAlertSink, OnTheWindowThreadItDisablesItsWindowsUntilItIsClosed) {
    const std::unique_ptr<AlertSink> alerts = make_system_alert_sink();
    ASSERT_TRUE(alerts);
    // This thread's own top-level window, standing in for the main window.
    HWND main_window = ::CreateWindowW(L"STATIC", L"main window", WS_OVERLAPPEDWINDOW, 0, 0, 100,
                                       100, nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    ASSERT_TRUE(main_window);
    std::atomic<bool> disabled_while_shown{false};
    // show() blocks this thread, so another thread plays the user and closes the box.
    std::thread user([&] {
        if (HWND box = wait_for_box(L"Whoops...")) {
            // Read while the box is still up, before it is closed.
            disabled_while_shown = !::IsWindowEnabled(main_window);
            ::PostMessageW(box, WM_COMMAND, IDOK, 0);
        }
    });
    alerts->show("Whoops...", "Hmm, I couldn't find your Chumby at 127.0.0.93.");
    user.join();
    EXPECT_TRUE(disabled_while_shown);
    // After show() returns, the window must be enabled again.
    EXPECT_TRUE(::IsWindowEnabled(main_window));
    ::DestroyWindow(main_window);
}

}  // namespace
