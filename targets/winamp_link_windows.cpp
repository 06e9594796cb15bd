#include <windows.h>

#include "base/windows_text.h"
#include "targets/winamp_link.h"

namespace {

// The link's message numbers are the system's own.
static_assert(kWmCommand == WM_COMMAND && kWmUser == WM_USER && kWmCopyData == WM_COPYDATA);

// The player's executable and folder, where an installation puts them.
constexpr const wchar_t* kPlayerFolder = L"c:\\program files\\winamp";

// A hung player must not hold the caller (the window's thread) for ever.
constexpr UINT kAnswerTimeoutMs = 5000;

class WinampWindow : public PlayerWindow {
  public:
    explicit WinampWindow(HWND window) : window_(window) {}

    PlayerAnswer send_user(int id, PlayerAnswer data) override {
        return send(kWmUser, static_cast<WPARAM>(data), static_cast<LPARAM>(id));
    }

    PlayerAnswer send_command(int identifier) override {
        return send(kWmCommand, static_cast<WPARAM>(identifier), 0);
    }

    std::string title() override {
        const PlayerAnswer length = send(WM_GETTEXTLENGTH, 0, 0);
        std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
        const PlayerAnswer copied = send(WM_GETTEXT, static_cast<WPARAM>(text.size()),
                                         reinterpret_cast<LPARAM>(text.data()));
        text.resize(static_cast<std::size_t>(copied));
        return narrow(text);
    }

    void copy_data(std::uint32_t kind, const std::string& bytes) override {
        COPYDATASTRUCT record{};
        record.dwData = kind;
        record.cbData = static_cast<DWORD>(bytes.size());
        record.lpData = const_cast<char*>(bytes.data());
        send(kWmCopyData, 0, reinterpret_cast<LPARAM>(&record));
    }

  private:
    PlayerAnswer send(UINT message, WPARAM first, LPARAM second) {
        DWORD_PTR answer = 0;
        if (!::SendMessageTimeoutW(window_, message, first, second, SMTO_ABORTIFHUNG,
                                   kAnswerTimeoutMs, &answer)) {
            throw WinampLinkError("the player does not answer: " +
                                  system_error_text(::GetLastError()));
        }
        return static_cast<PlayerAnswer>(answer);
    }

    HWND window_;
};

}  // namespace

std::unique_ptr<PlayerWindow> find_player_window() {
    HWND window = ::FindWindowW(L"Winamp v1.x", nullptr);
    if (!window) {
        throw WinampLinkError(
            "no media player is running: there is no window of class "
            "\"Winamp v1.x\"");
    }
    return std::make_unique<WinampWindow>(window);
}

std::filesystem::path player_executable() {
    return std::filesystem::path(kPlayerFolder) / L"winamp.exe";
}

std::filesystem::path dumped_playlist_path() {
    return std::filesystem::path(kPlayerFolder) / L"winamp.m3u";
}
