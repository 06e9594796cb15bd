/*
 * Checks that WindowAlertSink shows its "Whoops..." dialog on the main thread and returns only
 * once the user closes it, whether called from a worker or from the main thread, and that its
 * question defaults to No. In each test a user thread polls for the visible dialog, records what
 * it saw and sends keys, while the main thread pumps events through pump_until. The threads share
 * atomic flags, and the main thread must join the worker and user threads before checking them. A
 * last test sends the toolkit's log errors and failed assertions to standard error, with no window
 * shown.
 */
#include "ui/window_alert_sink.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>
#include <wx/debug.h>
#include <wx/log.h>

#include "tests/ui/window_test_environment.h"

namespace {

using namespace std::chrono_literals;

// The dialog's X window once it is shown, or empty.
std::string shown_dialog() {
    // A search that finds no window throws, as the last test relies on; that becomes an empty
    // string.
    try {
        return xdotool("search --onlyvisible --name '^Whoops...$'");
    } catch (const std::exception&) {
        return "";
    }
}

// A user who waits for the dialog, notes whether `flag` was already set when it came, and
// closes it with the Enter key. The main thread meanwhile sits in the dialog's modal loop.
std::thread close_dialog_when_shown(std::atomic<bool>& shown, const std::atomic<bool>& flag,
                                    std::atomic<bool>& flag_when_shown) {
    return std::thread([&] {
        std::string dialog;
        // At most 250 polls 20 ms apart, so about 5 s to wait for the dialog.
        for (int i = 0; i < 250 && (dialog = shown_dialog()).empty(); ++i) {
            std::this_thread::sleep_for(20ms);
        }
        shown = !dialog.empty();
        // This pause gives a show() that did not block time to set the flag before it is read, so
        // an early return is caught.
        std::this_thread::sleep_for(200ms);
        flag_when_shown = flag.load();
        if (shown) {
            xdotool("windowfocus --sync " + dialog + " key Return");
        }
    });
}

TEST(WindowAlertSink, AWorkerWaitsUntilTheDialogOnTheMainThreadIsClosed) {
    WindowAlertSink alerts;
    std::atomic<bool> returned = false, shown = false, returned_while_shown = false;
    std::thread user = close_dialog_when_shown(shown, returned, returned_while_shown);
    std::thread worker([&] {
        alerts.show("Whoops...", "Hmm, I couldn't find your Chumby at 10.0.0.1.");
        returned = true;
    });
    // The dialog lives on the main thread, so it must pump events here while the worker waits in
    // show().
    EXPECT_TRUE(pump_until([&] { return returned.load(); }));
    worker.join();
    user.join();
    EXPECT_TRUE(shown);
    EXPECT_FALSE(returned_while_shown) << "the worker must wait for the user";
    EXPECT_TRUE(pump_until([] { return shown_dialog().empty(); }));
}

TEST(WindowAlertSink, OnTheMainThreadItShowsTheDialogAtOnce) {
    std::atomic<bool> returned = false, shown = false, returned_while_shown = false;
    std::thread user = close_dialog_when_shown(shown, returned, returned_while_shown);
    // This call returns only after the user thread closes the dialog, so `returned` is still false
    // when that thread reads it.
    WindowAlertSink().show("Whoops...", "Error downloading stations from somewhere");
    returned = true;
    user.join();
    EXPECT_TRUE(shown);
    EXPECT_FALSE(returned_while_shown);
}

TEST(WindowAlertSink, AsksOnTheMainThreadWithNoAsTheDefault) {
    struct Case {
        const char* name;
        const char* keys;  // what the user types into the dialog
        bool answer;
    };
    const Case cases[] = {
        {"Return takes the default", "Return", false},
        {"the Yes button by its mnemonic", "alt+y", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowAlertSink alerts;
        // The answer starts opposite to the expected one, so an answer that is never written fails
        // the check.
        std::atomic<bool> done = false, answer = !c.answer;
        std::thread worker([&] {
            answer = alerts.ask("Whoops...", "Trust this key?");
            done = true;
        });
        // The main thread sits in the dialog's modal loop meanwhile.
        std::thread user([&] {
            std::string dialog;
            for (int i = 0; i < 250 && (dialog = shown_dialog()).empty(); ++i) {
                std::this_thread::sleep_for(20ms);
            }
            if (!dialog.empty()) {
                xdotool("windowfocus --sync " + dialog + " key " + c.keys);
            }
        });
        EXPECT_TRUE(pump_until([&] { return done.load(); }));
        user.join();
        worker.join();
        EXPECT_EQ(answer.load(), c.answer);
        EXPECT_TRUE(pump_until([] { return shown_dialog().empty(); }));
    }
}

TEST(WindowToolkit, ItsLogMessagesAndAssertionsGoToStandardErrorWithoutADialog) {
    ::testing::internal::CaptureStderr();
    wxLogError("the toolkit complains");
    wxLog::FlushActive();
    wxFAIL_MSG("a broken promise");
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("the toolkit complains"), std::string::npos) << errors;
    EXPECT_NE(errors.find("a broken promise"), std::string::npos) << errors;
    // Pumping gives any dialog the log or assertion queued time to appear before the search below.
    pump_for(200ms);
    EXPECT_THROW(xdotool("search --onlyvisible --name ."), std::runtime_error)
        << "no window may pop up";
}

}  // namespace
