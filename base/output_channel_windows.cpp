#include "base/output_channel.h"

#include <cstdio>

#include "base/diagnostics.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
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

// Sends the program's lines to `name` ("CONOUT$" or a file). A window program's standard
// streams lead nowhere and cannot be reopened reliably, so the lines get a stream of their own.
bool send_lines_to_file(const wchar_t* name, const wchar_t* mode) {
    std::FILE* file = ::_wfopen(name, mode);
    if (!file) {
        return false;
    }
    send_lines_to(file);
    return true;
}

}  // namespace

OutputChannel route_output(const std::filesystem::path& program_dir) {
    // Started with its output redirected (a pipe, "> file"): that is where the lines belong.
    if (has_standard_handle(STD_OUTPUT_HANDLE)) {
        return OutputChannel::inherited;
    }
    // Started from a console: a window program gets none of its own, but may write to that one.
    // Wine hands the starter's console to a window program too, so AttachConsole finds one there
    // already (ERROR_ACCESS_DENIED): it is the same console, and the lines belong in it as well.
    const bool attached = ::AttachConsole(ATTACH_PARENT_PROCESS);
    if (attached || ::GetLastError() == ERROR_ACCESS_DENIED) {
        if (send_lines_to_file(L"CONOUT$", L"w")) {
            return OutputChannel::parent_console;
        }
        if (attached) {
            ::FreeConsole();
        }
    }
    const std::filesystem::path log = program_dir / kLogFileName;
    rotate_log(log);
    return send_lines_to_file(log.c_str(), L"a") ? OutputChannel::log_file : OutputChannel::none;
}
