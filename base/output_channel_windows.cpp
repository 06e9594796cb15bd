#include "base/output_channel.h"

#include <cstdio>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace {

// Whether the standard handle `which` leads somewhere: a file or pipe the starter handed on.
bool has_standard_handle(DWORD which) {
    const HANDLE handle = ::GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    const DWORD type = ::GetFileType(handle);
    return type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE || type == FILE_TYPE_CHAR;
}

// Points the C streams at `name` ("CONOUT$" or a file), unbuffered line by line as before.
bool reopen_streams(const wchar_t* name, const wchar_t* mode) {
    FILE* out = nullptr;
    FILE* err = nullptr;
    if (::_wfreopen_s(&out, name, mode, stdout) != 0 ||
        ::_wfreopen_s(&err, name, mode, stderr) != 0) {
        return false;
    }
    // Both streams share one file: each write must land at the end.
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    return true;
}

}  // namespace

OutputChannel route_output(const std::filesystem::path& program_dir) {
    // Started with its output redirected (a pipe, "> file"): that is where the lines belong.
    if (has_standard_handle(STD_OUTPUT_HANDLE)) {
        return OutputChannel::inherited;
    }
    // Started from a console: a window program gets none of its own, but may write to that one.
    if (::AttachConsole(ATTACH_PARENT_PROCESS)) {
        if (reopen_streams(L"CONOUT$", L"w")) {
            return OutputChannel::parent_console;
        }
        ::FreeConsole();
    }
    const std::filesystem::path log = program_dir / kLogFileName;
    rotate_log(log);
    return reopen_streams(log.c_str(), L"a") ? OutputChannel::log_file : OutputChannel::none;
}
