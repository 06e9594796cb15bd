/*
 * Puts a program icon in the Windows notification area through Shell_NotifyIconW, with a hidden
 * window receiving its mouse messages. create_tray_icon loads the icon file and builds the object,
 * then add() makes the window and adds the icon, returning nullptr on either failure. The window
 * procedure finds the object through the window's user data. A left click on the icon calls
 * show_window, and a right click opens the program menu. One NOTIFYICONDATAW is kept for the
 * object's life; each later call changes a few of its fields and names them in the flags.
 */
#include "ui/tray_icon.h"

#include <windows.h>

#include <shellapi.h>

#include <cwchar>
#include <utility>

#include <wx/menu.h>

#include "base/diagnostics.h"
#include "base/windows_text.h"
#include "ui/program_menu_popup.h"

// Plain Win32 (Shell_NotifyIconW): the toolkit's own tray icon is left out of the Windows build.

namespace {

// The icon's callback message lies in the application range, so it cannot clash with system
// messages; handle() also checks that wparam is kIconId.
constexpr UINT kIconMessage = WM_APP + 1;
constexpr UINT kIconId = 1;
constexpr const wchar_t* kWindowClass = L"WavelarkTrayIcon";

// `text` in a fixed field of `capacity` characters, ended with a NUL, never cut inside a
// surrogate pair.
template <std::size_t capacity>
void copy_to(wchar_t (&field)[capacity], const std::string& text) {
    std::wstring wide = widen(text);
    // Example: with capacity 4 and five wide units where the third is a high surrogate, length
    // drops from 3 to 2, so the pair is not split.
    if (wide.size() >= capacity) {
        std::size_t length = capacity - 1;
        // The length > 0 test keeps a one-character field from indexing before its start.
        if (length > 0 && wide[length - 1] >= 0xD800 && wide[length - 1] <= 0xDBFF) {
            --length;
        }
        wide.resize(length);
    }
    // The + 1 copies the terminating NUL, and after the resize the size is at most capacity - 1,
    // so it always fits.
    std::wmemcpy(field, wide.c_str(), wide.size() + 1);
}

class NotificationAreaIcon : public TrayIcon {
  public:
    NotificationAreaIcon(HICON icon, TrayIconActions actions)
        : icon_(icon), actions_(std::move(actions)) {}

    // Makes the hidden window the icon reports to and adds the icon; false when either fails.
    bool add(const std::string& tooltip) {
        const HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSW window_class = {};
        window_class.lpfnWndProc = &NotificationAreaIcon::window_procedure;
        window_class.hInstance = instance;
        window_class.lpszClassName = kWindowClass;
        RegisterClassW(&window_class);
        // A hidden top-level window, not a message-only one: only top-level windows hear that
        // the task bar was made again (Explorer restarted), and a menu needs one to own it.
        window_ = CreateWindowExW(0, kWindowClass, L"Wavelark tray icon", WS_POPUP, 0, 0, 0, 0,
                                  nullptr, nullptr, instance, nullptr);
        if (!window_) {
            return false;
        }
        // Messages sent while CreateWindowExW runs arrive before this pointer is set, so
        // window_procedure passes them to DefWindowProcW.
        SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        // RegisterWindowMessageW gives 0 on failure, and handle() tests for that so that message 0
        // never counts as the task bar's.
        taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
        // These fields stay in data_, so a re-add after the task bar is rebuilt shows the same
        // icon and tooltip.
        copy_to(data_.szTip, tooltip);
        data_.cbSize = sizeof(data_);
        data_.hWnd = window_;
        data_.uID = kIconId;
        data_.uCallbackMessage = kIconMessage;
        data_.hIcon = icon_;
        return Shell_NotifyIconW(NIM_ADD, with_flags(NIF_MESSAGE | NIF_ICON | NIF_TIP));
    }

    void set_tooltip(const std::string& text) override {
        copy_to(data_.szTip, text);
        Shell_NotifyIconW(NIM_MODIFY, with_flags(NIF_TIP));
    }

    void show_notice(const std::string& summary, const std::string& body) override {
        copy_to(data_.szInfoTitle, summary);
        copy_to(data_.szInfo, body);
        // NIIF_INFO shows the balloon with the information icon.
        data_.dwInfoFlags = NIIF_INFO;
        Shell_NotifyIconW(NIM_MODIFY, with_flags(NIF_INFO));
    }

    ~NotificationAreaIcon() override {
        if (window_) {
            // Deleting needs only hWnd and uID, so no other field is flagged.
            Shell_NotifyIconW(NIM_DELETE, with_flags(0));
            DestroyWindow(window_);
        }
        // The icon is owned from construction, so it is destroyed even when add() failed and
        // create_tray_icon dropped the object.
        DestroyIcon(icon_);
    }

  private:
    // The flags tell the shell which members of the shared data_ to read, and each call overwrites
    // the previous flags.
    NOTIFYICONDATAW* with_flags(UINT flags) {
        data_.uFlags = flags;
        return &data_;
    }

    void open_menu() {
        ProgramMenuPopup popup = build_program_menu(actions_.menu_entries(), 1);
        POINT where;
        GetCursorPos(&where);
        // Without the foreground the menu would not close when the user clicks elsewhere.
        SetForegroundWindow(window_);
        // TPM_RETURNCMD makes the call return the chosen command, or 0 when the menu is dismissed,
        // instead of posting WM_COMMAND; TPM_NONOTIFY suppresses the menu's notification messages.
        const int chosen =
            TrackPopupMenu(static_cast<HMENU>(popup.menu->GetHMenu()),
                           TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON | TPM_BOTTOMALIGN,
                           where.x, where.y, 0, window_, nullptr);
        // A posted message after the menu is the usual pairing with SetForegroundWindow, so that
        // the window's queue moves on once the menu is gone.
        PostMessageW(window_, WM_NULL, 0, 0);
        // The choice runs only after the menu has closed and TrackPopupMenu has returned.
        popup.run(chosen);
    }

    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam) {
        // With no notify-icon version set, lparam's low word holds the mouse message.
        if (message == kIconMessage && wparam == kIconId) {
            switch (LOWORD(lparam)) {
                case WM_LBUTTONUP:
                    actions_.show_window();
                    break;
                case WM_RBUTTONUP:
                    open_menu();
                    break;
            }
            return 0;
        }
        if (message == taskbar_created_ && taskbar_created_ != 0) {
            // After Explorer restarts, its task bar has lost the icon, so it is added again from
            // the unchanged data_.
            Shell_NotifyIconW(NIM_ADD, with_flags(NIF_MESSAGE | NIF_ICON | NIF_TIP));
            return 0;
        }
        return DefWindowProcW(window_, message, wparam, lparam);
    }

    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam,
                                             LPARAM lparam) {
        // The pointer is null until add() stores it.
        auto* icon =
            reinterpret_cast<NotificationAreaIcon*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        return icon ? icon->handle(message, wparam, lparam)
                    : DefWindowProcW(window, message, wparam, lparam);
    }

    const HICON icon_;
    const TrayIconActions actions_;
    HWND window_ = nullptr;
    UINT taskbar_created_ = 0;
    NOTIFYICONDATAW data_ = {};
};

}  // namespace

// The icon is loaded from the file at the system's small-icon size.
std::unique_ptr<TrayIcon> create_tray_icon(const std::filesystem::path& icon_file,
                                           const std::string& tooltip, TrayIconActions actions) {
    const auto icon = static_cast<HICON>(
        LoadImageW(nullptr, icon_file.wstring().c_str(), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                   GetSystemMetrics(SM_CYSMICON), LR_LOADFROMFILE));
    if (!icon) {
        print_line("No tray icon: cannot load the icon " + narrow(icon_file.wstring()));
        return nullptr;
    }
    auto tray = std::make_unique<NotificationAreaIcon>(icon, std::move(actions));
    if (!tray->add(tooltip)) {
        print_line("No tray icon: the notification area did not take it");
        return nullptr;
    }
    print_line("The tray icon is in the notification area");
    return tray;
}
