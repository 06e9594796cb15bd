/*
 * Rebuilds the arguments from the wide command line, converting each one to UTF-8 through narrow.
 * When Windows cannot split the command line, it falls back to the ANSI argv.
 */
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "base/windows_text.h"
#include "directory/arguments.h"

std::vector<std::string> utf8_arguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr) {
        return std::vector<std::string>(argv, argv + argc);
    }
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) {
        arguments.push_back(narrow(wide[i]));
    }
    ::LocalFree(wide);
    return arguments;
}
