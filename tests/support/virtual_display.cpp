/*
 * Test helpers that start a private X server and inspect or drive its windows through Xlib. The
 * constructor forks Xvfb with -displayfd and reads the display number it writes to a pipe; the
 * destructor sends SIGTERM and reaps the process. Each free function opens its own connection to
 * the named display, does one job and closes it before returning, so no connection is shared
 * between calls or threads. The window listings install an error handler that ignores X errors and
 * sync before restoring the previous one, so errors about windows that vanished during the scan
 * arrive while it is still in place.
 */
#include "tests/support/virtual_display.h"

#include <csignal>
#include <cstdio>
#include <stdexcept>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

VirtualDisplay::VirtualDisplay() {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) {
        throw std::runtime_error("cannot create a pipe for Xvfb");
    }
    // Made before the fork: the child may only make async-signal-safe calls.
    const std::string fd = std::to_string(pipe_fds[1]);
    // The child keeps only the pipe's write end, under the number passed with -displayfd. The
    // parent closes its copy of that end after the fork, so a read sees end of file once Xvfb
    // exits.
    pid_ = ::fork();
    if (pid_ < 0) {
        throw std::runtime_error("cannot start Xvfb");
    }
    // In the child, execlp returns only when Xvfb could not be run. _exit(127) then ends this copy
    // of the test process without running its destructors or flushing its stdio buffers.
    if (pid_ == 0) {
        // A test that crashes must not leave its server behind.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::close(pipe_fds[0]);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24",
                 "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipe_fds[1]);
    // Xvfb writes its display number once it accepts clients.
    std::string number;
    // Each byte waits up to 20 s. The loop ends on a timeout, an error, end of file (Xvfb exited)
    // or the line feed. Example: Xvfb writes "12\n", number becomes "12" and name_ becomes ":12".
    pollfd waiting{pipe_fds[0], POLLIN, 0};
    char c = 0;
    while (::poll(&waiting, 1, 20000) > 0 && ::read(pipe_fds[0], &c, 1) == 1 && c != '\n') {
        number += c;
    }
    ::close(pipe_fds[0]);
    // No digits arrived before a timeout or end of file. The child is killed and reaped so no
    // stray server or zombie stays behind; because the constructor throws, the destructor never
    // runs.
    if (number.empty()) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        throw std::runtime_error("Xvfb did not start");
    }
    name_ = ":" + number;
}

// pid_ always names a started child here, because a failed fork or start throws before the object
// exists. waitpid blocks until Xvfb has exited.
VirtualDisplay::~VirtualDisplay() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
}

std::string run_on_display(const std::string& display, const std::string& command) {
    // DISPLAY is put in front of the command as a shell assignment, and popen runs the whole line
    // through /bin/sh. The command is therefore shell text that may use pipes and quoting.
    const std::string line = "DISPLAY=" + display + " " + command;
    FILE* pipe = ::popen(line.c_str(), "r");
    if (!pipe) {
        throw std::runtime_error("cannot run " + command);
    }
    std::string output;
    char buffer[4096];
    // fread returns 0 at end of file or on an error, which ends the loop. All output is read
    // before pclose, so the command never blocks on a full pipe.
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) {
        output.append(buffer, n);
    }
    // pclose returns the shell's wait status. Any nonzero value, whether a failing exit or a
    // signal, becomes an exception.
    if (::pclose(pipe) != 0) {
        throw std::runtime_error("failed: " + command);
    }
    // Every trailing line feed is stripped, and only those: "a\n\n" becomes "a", while a carriage
    // return stays.
    while (!output.empty() && output.back() == '\n') {
        output.pop_back();
    }
    return output;
}

unsigned long top_window_at(const std::string& display, int x, int y) {
    Display* connection = XOpenDisplay(display.c_str());
    if (!connection) {
        throw std::runtime_error("cannot open display " + display);
    }
    const Window root = DefaultRootWindow(connection);
    // The pointer is warped first, so the query below reports the child of the root under (x, y).
    // That child is 0 (None) when no top-level window lies there.
    XWarpPointer(connection, None, root, 0, 0, 0, 0, x, y);
    Window pointer_root = 0, child = 0;
    int root_x = 0, root_y = 0, window_x = 0, window_y = 0;
    unsigned int buttons = 0;
    // The server picks the child by the windows' shapes, as it does for real input.
    XQueryPointer(connection, root, &pointer_root, &child, &root_x, &root_y, &window_x, &window_y,
                  &buttons);
    // XQueryPointer is a round trip, so the warp had been sent and handled before the connection
    // closes.
    XCloseDisplay(connection);
    return child;
}

namespace {

// A window listed a moment ago may be gone when it is asked about: that is no failure here.
int ignore_x_error(Display*, XErrorEvent*) {
    // Installing any handler replaces Xlib's default one, which would end the process on an X
    // error. This handler does nothing.
    return 0;
}

}  // namespace

std::vector<PopupWindow> popup_windows(const std::string& display) {
    Display* connection = XOpenDisplay(display.c_str());
    if (!connection) {
        throw std::runtime_error("cannot open display " + display);
    }
    // The atoms are interned with only_if_exists False, so they exist even when no window has set
    // them yet, and the comparisons below stay valid.
    const Atom type = XInternAtom(connection, "_NET_WM_WINDOW_TYPE", False);
    const Atom tooltip = XInternAtom(connection, "_NET_WM_WINDOW_TYPE_TOOLTIP", False);
    const Atom menu = XInternAtom(connection, "_NET_WM_WINDOW_TYPE_POPUP_MENU", False);
    const auto previous_handler = XSetErrorHandler(ignore_x_error);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    std::vector<PopupWindow> popups;
    // Only direct children of the root are scanned, in the bottom-to-top stacking order that
    // XQueryTree returns.
    if (XQueryTree(connection, DefaultRootWindow(connection), &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count; ++i) {
            XWindowAttributes attributes{};
            // A popup here is a child that is viewable and has override_redirect set. When
            // XGetWindowAttributes fails, as it does for a window that is already gone, the window
            // is skipped.
            if (!XGetWindowAttributes(connection, children[i], &attributes) ||
                attributes.map_state != IsViewable || !attributes.override_redirect) {
                continue;
            }
            Atom actual = 0;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            Atom window_type = 0;
            // At most one 32-bit item of _NET_WM_WINDOW_TYPE is read, as an atom. With no
            // property, or an item count other than 1, window_type stays 0 and the window is
            // listed with neither flag set.
            if (XGetWindowProperty(connection, children[i], type, 0, 1, False, XA_ATOM, &actual,
                                   &format, &items, &after, &data) == Success &&
                data) {
                window_type = items == 1 ? *reinterpret_cast<Atom*>(data) : 0;
                XFree(data);
            }
            popups.push_back({children[i], window_type == tooltip, window_type == menu});
        }
        XFree(children);
    }
    // XSync before restoring the handler makes any errors caused by the requests above arrive
    // while ignore_x_error is still installed.
    XSync(connection, False);
    XSetErrorHandler(previous_handler);
    XCloseDisplay(connection);
    return popups;
}

int open_popup_menus(const std::string& display) {
    int menus = 0;
    for (const PopupWindow& popup : popup_windows(display)) {
        // A bool adds as 0 or 1, so this counts the windows typed as popup menu.
        menus += popup.menu;
    }
    return menus;
}

namespace {

// The window's _NET_WM_NAME (UTF-8, as GTK sets it), else its WM_NAME.
std::string window_name(Display* connection, Window window) {
    // This asks for up to 1024 32-bit units of _NET_WM_NAME typed UTF8_STRING. For its 8-bit
    // format, items is the byte count, so every byte is kept as given. When data stays null,
    // WM_NAME is tried instead.
    const Atom net_name = XInternAtom(connection, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(connection, "UTF8_STRING", False);
    Atom actual = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::string name;
    if (XGetWindowProperty(connection, window, net_name, 0, 1024, False, utf8, &actual, &format,
                           &items, &after, &data) == Success &&
        data) {
        name.assign(reinterpret_cast<const char*>(data), items);
        XFree(data);
        return name;
    }
    char* plain = nullptr;
    // XFetchName returns nonzero only when WM_NAME is set. The string it allocates is freed right
    // after being copied.
    if (XFetchName(connection, window, &plain) && plain) {
        name = plain;
        XFree(plain);
    }
    return name;
}

}  // namespace

std::vector<ShownWindow> shown_windows(const std::string& display) {
    Display* connection = XOpenDisplay(display.c_str());
    if (!connection) {
        throw std::runtime_error("cannot open display " + display);
    }
    const auto previous_handler = XSetErrorHandler(ignore_x_error);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    std::vector<ShownWindow> shown;
    if (XQueryTree(connection, DefaultRootWindow(connection), &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count; ++i) {
            XWindowAttributes attributes{};
            if (!XGetWindowAttributes(connection, children[i], &attributes) ||
                attributes.map_state != IsViewable || attributes.override_redirect) {
                continue;
            }
            Window owner = 0;
            // A window counts as transient only when the hint exists and names a nonzero owner.
            const bool transient =
                XGetTransientForHint(connection, children[i], &owner) && owner != 0;
            shown.push_back({children[i], window_name(connection, children[i]), transient});
        }
        XFree(children);
    }
    XSync(connection, False);
    XSetErrorHandler(previous_handler);
    XCloseDisplay(connection);
    return shown;
}

void request_close(const std::string& display, unsigned long window) {
    Display* connection = XOpenDisplay(display.c_str());
    if (!connection) {
        throw std::runtime_error("cannot open display " + display);
    }
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(connection, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    // WM_DELETE_WINDOW goes in the first data long of a format-32 WM_PROTOCOLS message, which is
    // the event a window manager sends. The window itself decides whether to close.
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(connection, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask and no propagation, XSendEvent delivers the event to the client
    // that created the window. XSync then makes sure it was sent before the connection closes.
    XSendEvent(connection, window, False, NoEventMask, &event);
    XSync(connection, False);
    XCloseDisplay(connection);
}

CoveringWindow::CoveringWindow(const std::string& display) {
    Display* connection = XOpenDisplay(display.c_str());
    if (!connection) {
        throw std::runtime_error("cannot open display " + display);
    }
    const Window root = DefaultRootWindow(connection);
    // The window covers screen 0 from the origin at the screen's full width and height, with no
    // border.
    const Window window = XCreateSimpleWindow(connection, root, 0, 0, DisplayWidth(connection, 0),
                                              DisplayHeight(connection, 0), 0, 0, 0);
    // It is mapped raised, so it lies above the top-level windows already shown. XFlush sends the
    // requests without waiting for a reply.
    XMapRaised(connection, window);
    XFlush(connection);
    // The connection stays open for the object's lifetime, because the window lasts only as long
    // as the connection that created it.
    connection_ = connection;
}

CoveringWindow::~CoveringWindow() {
    // Closing the connection destroys the window.
    XCloseDisplay(static_cast<Display*>(connection_));
}
