#include "ui/window_toolkit.h"

#include <cstdio>
#include <utility>

#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>

namespace {

class WavelarkApp : public wxApp {
  public:
    // Nothing is redirected and no command line is parsed: the program takes no options.
    bool OnInit() override { return true; }
};

void print_assert(const wxString& file, int line, const wxString& function,
                  const wxString& condition, const wxString& message) {
    std::fprintf(stderr, "wx assertion failed at %s:%d in %s: %s %s\n", file.utf8_str().data(),
                 line, function.utf8_str().data(), condition.utf8_str().data(),
                 message.utf8_str().data());
    std::fflush(stderr);
}

}  // namespace

bool start_window_toolkit(int& argc, char** argv) {
    wxApp::SetInstance(new WavelarkApp);
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "Cannot start the window system: is DISPLAY set?\n");
        return false;
    }
    delete wxLog::SetActiveTarget(new wxLogStderr);
    wxSetAssertHandler(print_assert);
    wxInitAllImageHandlers();
    return wxTheApp->CallOnInit();
}

void run_on_main_thread(std::function<void()> task) {
    wxTheApp->CallAfter(std::move(task));
}
