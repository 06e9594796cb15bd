#include "ui/window_alert_sink.h"

#include <future>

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

}  // namespace

void WindowAlertSink::show(const std::string& title, const std::string& text) {
    if (wxIsMainThread()) {
        show_dialog(title, text);
        return;
    }
    std::promise<void> closed;
    std::future<void> done = closed.get_future();
    wxTheApp->CallAfter([&] {
        show_dialog(title, text);
        closed.set_value();
    });
    done.wait();
}
