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
#ifdef __WXGTK__
    // Nothing here draws with OpenGL, yet GDK opens the system's GL driver with the display to
    // choose its visuals: on Mesa's software driver that loads LLVM, half the program's resident
    // memory and a good part of its start. A GDK_GL the user set is kept.
    setenv("GDK_GL", "disable", 0);
#endif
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
