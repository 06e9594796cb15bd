// Stands in for the player on Windows: a top-level window of class "Winamp v1.x" that answers
// the player's messages and writes one line per message to the log file given as its argument:
//   user ID DATA | command ID | copy KIND COUNT HEX-BYTES
// It ends on WM_CLOSE.
#include <cstdio>
#include <string>

#include <windows.h>

namespace {

std::FILE* logged = nullptr;

void log_line(const std::string& line) {
    std::fputs((line + "\n").c_str(), logged);
    std::fflush(logged);
}

LRESULT answer_user(WPARAM data, LPARAM id) {
    switch (id) {
        case 0:
            return 0x5066;  // version 5.066
        case 104:
            return 3;  // paused
        case 105:
            return data == 1 ? 215 : 42000;  // length in seconds, position in milliseconds
        case 124:
            return 7;
        case 126:
            return data == 0 ? 44 : data == 1 ? 128 : 2;
        default:
            return 0;
    }
}

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM first, LPARAM second) {
    switch (message) {
        case WM_USER:
            log_line("user " + std::to_string(second) + " " + std::to_string(first));
            return answer_user(first, second);
        case WM_COMMAND:
            log_line("command " + std::to_string(first) + " " + std::to_string(second));
            return 0;
        case WM_COPYDATA: {
            const auto* record = reinterpret_cast<const COPYDATASTRUCT*>(second);
            std::string line = "copy " + std::to_string(record->dwData) + " " +
                               std::to_string(record->cbData) + " ";
            const auto* bytes = static_cast<const unsigned char*>(record->lpData);
            for (DWORD i = 0; i < record->cbData; ++i) {
                char hex[3];
                std::snprintf(hex, sizeof hex, "%02x", bytes[i]);
                line += hex;
            }
            log_line(line);
            return TRUE;
        }
        case WM_DESTROY:
            ::PostQuitMessage(0);
            return 0;
        default:
            return ::DefWindowProcW(window, message, first, second);
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2)
        return 2;
    logged = ::_wfopen(argv[1], L"wb");
    if (!logged)
        return 2;
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = window_procedure;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"Winamp v1.x";
    if (!::RegisterClassW(&window_class))
        return 3;
    HWND window = ::CreateWindowW(L"Winamp v1.x", L"1. Test Track - Winamp", WS_OVERLAPPEDWINDOW, 0,
                                  0, 275, 116, nullptr, nullptr, window_class.hInstance, nullptr);
    if (!window)
        return 3;
    log_line("ready");
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    return 0;
}
