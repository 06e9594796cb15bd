#include "ui/window_alert_sink.h"

#include <future>
#include <type_traits>

#include <wx/app.h>
#include <wx/msgdlg.h>
#include <wx/thread.h>

namespace {

void show_dialog(const std::string& title, const std::string& text) {
    // Stay-on-top, or an on-top main window could hide the one dialog the user must answer.
    wxMessageDialog dialog(nullptr, wxString::FromUTF8(text), wxString::FromUTF8(title),
                           wxOK | wxICON_EXCLAMATION | wxCENTRE | wxSTAY_ON_TOP);
    dialog.ShowModal();
}

bool ask_dialog(const std::string& title, const std::string& text) {
    // No is the default: Return or a stray key press trusts nothing.
    wxMessageDialog dialog(nullptr, wxString::FromUTF8(text), wxString::FromUTF8(title),
                           wxYES_NO | wxNO_DEFAULT | wxICON_EXCLAMATION | wxCENTRE | wxSTAY_ON_TOP);
    return dialog.ShowModal() == wxID_YES;
}

// Runs `dialog` on the main thread and returns its result once it has been closed.
template <typename Dialog>
auto on_main_thread(Dialog dialog) {
    if (wxIsMainThread()) {
        return dialog();
    }
    using Result = decltype(dialog());
    std::promise<Result> closed;
    std::future<Result> done = closed.get_future();
    wxTheApp->CallAfter([&] {
        if constexpr (std::is_void_v<Result>) {
            dialog();
            closed.set_value();
        } else {
            closed.set_value(dialog());
        }
    });
    return done.get();
}

}  // namespace

void WindowAlertSink::show(const std::string& title, const std::string& text) {
    on_main_thread([&] { show_dialog(title, text); });
}

bool WindowAlertSink::ask(const std::string& title, const std::string& text) {
    return on_main_thread([&] { return ask_dialog(title, text); });
}
