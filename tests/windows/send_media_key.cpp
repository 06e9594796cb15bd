// send_media_key KEY: presses a media key (play_pause, stop, next or previous) through the
// system's keyboard input while a window of its own has the focus, as a keyboard would while
// the user works in another program. Prints the title of the window that had the focus.
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

void pump_for(DWORD milliseconds) {
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < milliseconds) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageW(&message);
        }
        Sleep(10);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const struct {
        const char* name;
        WORD key;
    } keys[] = {{"play_pause", VK_MEDIA_PLAY_PAUSE},
                {"stop", VK_MEDIA_STOP},
                {"next", VK_MEDIA_NEXT_TRACK},
                {"previous", VK_MEDIA_PREV_TRACK}};
    WORD key = 0;
    for (const auto& one : keys) {
        if (argc == 2 && std::strcmp(argv[1], one.name) == 0) {
            key = one.key;
        }
    }
    if (key == 0) {
        std::fprintf(stderr, "usage: send_media_key play_pause|stop|next|previous\n");
        return 2;
    }
    const HWND window =
        CreateWindowExW(0, L"STATIC", L"Another program", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 400,
                        300, 100, nullptr, nullptr, nullptr, nullptr);
    SetForegroundWindow(window);
    for (int i = 0; i < 100 && GetForegroundWindow() != window; ++i) {
        pump_for(20);
    }
    wchar_t title[256] = L"";
    GetWindowTextW(GetForegroundWindow(), title, 256);
    std::printf("foreground: %ls\n", title);
    INPUT input[2] = {};
    input[0].type = input[1].type = INPUT_KEYBOARD;
    input[0].ki.wVk = input[1].ki.wVk = key;
    input[0].ki.dwFlags = KEYEVENTF_EXTENDEDKEY;
    input[1].ki.dwFlags = KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP;
    const UINT sent = SendInput(2, input, sizeof(INPUT));
    pump_for(300);
    DestroyWindow(window);
    return sent == 2 ? 0 : 1;
}
