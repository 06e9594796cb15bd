#pragma once

#include <sys/types.h>
#include <string>
#include <vector>

// A private X server (Xvfb, 1024x768, 24-bit) on a display number the server picks itself, so
// parallel test processes never collide. Stopped, and waited for, when the object goes.
class VirtualDisplay {
  public:
    // Starts the server and waits until it accepts clients. Throws std::runtime_error when it
    // cannot be started.
    VirtualDisplay();
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // The DISPLAY value for clients, e.g. ":12".
    const std::string& name() const { return name_; }

  private:
    pid_t pid_ = -1;
    std::string name_;
};

// Runs `command` through the shell with DISPLAY set to `display` and returns what it wrote on
// standard output, with the trailing line feed removed. Throws std::runtime_error when it
// cannot be run or exits with a failure.
std::string run_on_display(const std::string& display, const std::string& command);

// The top-level window (a child of the root window) under screen point (x, y) of `display`, after
// moving the pointer there; 0 when the point is on the root window itself. Throws
// std::runtime_error when the display cannot be opened.
unsigned long top_window_at(const std::string& display, int x, int y);

// A window shown over the others without a window manager's help (override-redirect), such as
// an open drop-down list or a tooltip.
struct PopupWindow {
    unsigned long id = 0;
    bool tooltip = false;
    bool menu = false;
};
// The popup windows `display` shows now. Throws std::runtime_error when the display cannot be
// opened.
std::vector<PopupWindow> popup_windows(const std::string& display);
// How many pop-up menus (a menu and each open submenu) `display` shows now.
int open_popup_menus(const std::string& display);

// A top-level window the window system places (not override-redirect), shown now, with its name.
struct ShownWindow {
    unsigned long id = 0;
    std::string name;
    // Whether it stands for another window (WM_TRANSIENT_FOR), as a dialog does.
    bool transient = false;
};
// The shown top-level windows of `display` that are not popups. Throws std::runtime_error when
// the display cannot be opened.
std::vector<ShownWindow> shown_windows(const std::string& display);

// Asks top-level window `window` of `display` to close, as a window manager does for Alt+F4 (a
// WM_DELETE_WINDOW message). Throws std::runtime_error when the display cannot be opened.
void request_close(const std::string& display, unsigned long window);

// A plain window over the whole screen of `display`, as another program's would be, shown in
// front of the others while the object lives. Throws std::runtime_error when the display cannot
// be opened.
class CoveringWindow {
  public:
    explicit CoveringWindow(const std::string& display);
    ~CoveringWindow();
    CoveringWindow(const CoveringWindow&) = delete;
    CoveringWindow& operator=(const CoveringWindow&) = delete;

  private:
    void* connection_ = nullptr;
};
