#include <windows.h>

#include <optional>
#include <system_error>
#include <vector>

#include "base/windows_text.h"
#include "targets/winamp_link.h"

namespace {

// The link's message numbers are the system's own.
static_assert(kWmCommand == WM_COMMAND && kWmUser == WM_USER && kWmCopyData == WM_COPYDATA);

// The player's executable, and the folder its classic installation puts it in.
constexpr const wchar_t* kPlayerProgram = L"winamp.exe";
constexpr const wchar_t* kClassicPlayerFolder = L"c:\\program files\\winamp";
// Where the player's installer registers its executable for the shell.
constexpr const wchar_t* kPlayerAppPathsKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\winamp.exe";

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

namespace {

std::optional<std::wstring> environment_text(const wchar_t* name) {
    const DWORD size = ::GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0)
        return std::nullopt;
    std::wstring value(size, L'\0');
    value.resize(::GetEnvironmentVariableW(name, value.data(), size));
    return value;
}

// The default value of the player's App Paths key under `root`: its executable, with any
// environment references expanded and any quotes removed.
std::optional<std::filesystem::path> registered_player(HKEY root) {
    DWORD bytes = 0;
    // REG_SZ takes an expandable string too, expanded; naming REG_EXPAND_SZ here is refused.
    const DWORD kinds = RRF_RT_REG_SZ;
    if (::RegGetValueW(root, kPlayerAppPathsKey, nullptr, kinds, nullptr, nullptr, &bytes) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
    bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    if (::RegGetValueW(root, kPlayerAppPathsKey, nullptr, kinds, nullptr, value.data(), &bytes) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    value.resize(value.find(L'\0'));
    if (value.size() >= 2 && value.front() == L'"' && value.back() == L'"')
        value = value.substr(1, value.size() - 2);
    if (value.empty())
        return std::nullopt;
    return std::filesystem::path(value);
}

// The places the player may be installed in, most likely first: the classic folder, both
// Program Files folders (a 32-bit player on 64-bit Windows goes to the "(x86)" one), then where
// its installer registered it.
std::vector<std::filesystem::path> player_locations() {
    std::vector<std::filesystem::path> places{std::filesystem::path(kClassicPlayerFolder) /
                                              kPlayerProgram};
    for (const wchar_t* folder : {L"ProgramFiles", L"ProgramW6432", L"ProgramFiles(x86)"}) {
        if (auto value = environment_text(folder); value && !value->empty())
            places.push_back(std::filesystem::path(*value) / L"Winamp" / kPlayerProgram);
    }
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        if (auto registered = registered_player(root))
            places.push_back(*registered);
    }
    return places;
}

}  // namespace

std::filesystem::path player_executable() {
    for (const auto& place : player_locations()) {
        std::error_code error;
        if (std::filesystem::is_regular_file(place, error))
            return place;
    }
    return kPlayerProgram;
}

std::filesystem::path dumped_playlist_path() {
    const std::filesystem::path executable = player_executable();
    const std::filesystem::path folder =
        executable.has_parent_path() ? executable.parent_path() : kClassicPlayerFolder;
    return folder / L"winamp.m3u";
}
