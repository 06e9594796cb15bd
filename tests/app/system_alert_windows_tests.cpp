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
        worker.detach();
        FAIL() << "no box came up";
    }
    wchar_t shown[512] = {};
    ::GetDlgItemTextW(box, kTextId, shown, 512);
    EXPECT_EQ(narrow(shown), text);
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(returned) << "show() must wait for the user";

    ::PostMessageW(box, WM_COMMAND, IDOK, 0);
    worker.join();
    EXPECT_TRUE(returned);
    EXPECT_FALSE(::FindWindowW(kDialogClass, L"Whoops..."));
}

}  // namespace
