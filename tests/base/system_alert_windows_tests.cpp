/*
 * Tests the Windows alert sink by driving its message boxes from outside the call. Each case calls
 * show() or ask() on one thread while another thread polls for the box, reads its text or presses
 * a button with a posted WM_COMMAND, and then checks when the call returned and what it returned.
 * A box is found only by dialog class and title, so every case uses a title unique to its process.
 */
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <windows.h>

#include "base/alert.h"
#include "base/windows_text.h"

namespace {

using namespace std::chrono_literals;

// The message box's dialog class, and the id of its text.
constexpr const wchar_t* kDialogClass = L"#32770";
constexpr int kTextId = 0xFFFF;

// A title of this process's own: boxes are found by title among every process of the session,
// and the cases run in processes side by side.
std::string unique_title() {
    return "Whoops... " + std::to_string(::GetCurrentProcessId());
}

// Polls up to 1000 times, 10 ms apart, so it gives up after about 10 s and returns null.
// FindWindowW takes wide strings, so the UTF-8 title is widened first.
HWND wait_for_box(const std::string& title) {
    for (int i = 0; i < 1000; ++i) {
        if (HWND box = ::FindWindowW(kDialogClass, widen(title).c_str()))
            return box;
        std::this_thread::sleep_for(10ms);
    }
    return nullptr;
}

TEST(SystemAlertSink, ShowsABoxFromAWorkerAndReturnsOnlyWhenItIsClosed) {
    const std::unique_ptr<AlertSink> alerts = make_system_alert_sink();
    ASSERT_TRUE(alerts);
    const std::string text =
        "Error downloading stations from http://127.0.0.1:8731/xml.php. "
        "Caf\xc3\xa9 \xe2\x80\x94 please contact support.";
    const std::string title = unique_title();
    std::atomic<bool> returned{false};
    // show() blocks its thread until the box closes, and the flag records the moment it returns,
    // so the main thread can see that it is still waiting while the box is open.
    std::thread worker([&] {
        alerts->show(title, text);
        returned = true;
    });

    HWND box = wait_for_box(title);
    // Joining here would block on a show() that may never return, so the worker is detached before
    // FAIL() ends the test.
    if (!box) {
        worker.detach();
        FAIL() << "no box came up";
    }
    wchar_t shown[512] = {};
    ::GetDlgItemTextW(box, kTextId, shown, 512);
    // Narrowing the box's wide text and comparing it with the UTF-8 input checks that the
    // non-ASCII characters made the round trip unchanged.
    EXPECT_EQ(narrow(shown), text);
    // Waiting 200 ms gives a show() that returns too early time to set the flag before it is
    // checked.
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(returned) << "show() must wait for the user";

    ::PostMessageW(box, WM_COMMAND, IDOK, 0);
    // Posting IDOK closes the box and lets show() return, so the join completes; the box must no
    // longer be found afterwards.
    worker.join();
    EXPECT_TRUE(returned);
    EXPECT_FALSE(::FindWindowW(kDialogClass, widen(title).c_str()));
}

TEST(SystemAlertSink, OnTheWindowThreadItDisablesItsWindowsUntilItIsClosed) {
    const std::unique_ptr<AlertSink> alerts = make_system_alert_sink();
    ASSERT_TRUE(alerts);
    // This thread's own top-level window, standing in for the main window.
    HWND main_window = ::CreateWindowW(L"STATIC", L"main window", WS_OVERLAPPEDWINDOW, 0, 0, 100,
                                       100, nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    ASSERT_TRUE(main_window);
    const std::string title = unique_title();
    std::atomic<bool> disabled_while_shown{false};
    // show() runs on this thread and blocks, so a second thread acts as the user: it samples
    // whether the window is enabled while the box is up, then closes the box.
    std::thread user([&] {
        if (HWND box = wait_for_box(title)) {
            disabled_while_shown = !::IsWindowEnabled(main_window);
            ::PostMessageW(box, WM_COMMAND, IDOK, 0);
        }
    });
    alerts->show(title, "Hmm, I couldn't find your Chumby at 127.0.0.93.");
    user.join();
    EXPECT_TRUE(disabled_while_shown);
    // Once the box is gone, the window must be enabled again.
    EXPECT_TRUE(::IsWindowEnabled(main_window));
    ::DestroyWindow(main_window);
}

TEST(SystemAlertSink, AsksFromAWorkerAndReturnsTheAnswer) {
    const std::unique_ptr<AlertSink> alerts = make_system_alert_sink();
    ASSERT_TRUE(alerts);
    struct Case {
        const char* name;
        WPARAM command;  // the button pressed
        bool answer;
    };
    const Case cases[] = {{"Yes", IDYES, true}, {"No", IDNO, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string title = unique_title();
        // The answer starts as the opposite of the expected value, so an ask() that never stores a
        // result fails the check.
        std::atomic<bool> answer{!c.answer};
        std::thread worker([&] { answer = alerts->ask(title, "Trust this key?"); });
        HWND box = wait_for_box(title);
        if (!box) {
            worker.detach();
            FAIL() << "no box came up";
        }
        ::PostMessageW(box, WM_COMMAND, c.command, 0);
        worker.join();
        EXPECT_EQ(answer.load(), c.answer);
    }
}

}  // namespace
