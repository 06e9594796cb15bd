#include "base/output_channel.h"

#include <cstdio>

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

// Points standard output at `name` ("CONOUT$" or a file) and standard error at the same place,
// with the standard handles to match. A window program's error stream was never opened, so it
// is given standard output's descriptor rather than reopened.
bool point_output_at(const wchar_t* name, const wchar_t* mode) {
    if (!::_wfreopen(name, mode, stdout)) {
        return false;
    }
    // Without a descriptor 2 the error lines are lost, the rest still arrives.
    if (::_dup2(::_fileno(stdout), 2) == 0) {
        std::clearerr(stderr);
    }
    ::SetStdHandle(STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE>(::_get_osfhandle(1)));
    ::SetStdHandle(STD_ERROR_HANDLE, reinterpret_cast<HANDLE>(::_get_osfhandle(2)));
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
        if (point_output_at(L"CONOUT$", L"w")) {
            return OutputChannel::parent_console;
        }
        ::FreeConsole();
    }
    const std::filesystem::path log = program_dir / kLogFileName;
    rotate_log(log);
    return point_output_at(log.c_str(), L"a") ? OutputChannel::log_file : OutputChannel::none;
}
