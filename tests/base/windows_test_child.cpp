// A small Windows program that the process tests start:
//   flood BYTES    writes BYTES to standard output and as many to standard error, interleaved
//   echo-input     reads standard input to its end, then writes two lines out and one to error
//   arguments      writes the arguments that CommandLineToArgvW finds in its command line
//                  (after its own name and the mode), UTF-8, each followed by a zero byte
//   sleep MS       waits MS milliseconds
//   ask            writes "Proceed? (y/n) " to standard error, reads standard input to its end,
//                  then writes "got [INPUT]" to standard output
#include <cstdio>
#include <cstdlib>
#include <string>

#include <windows.h>

#include <shellapi.h>

#include "base/windows_text.h"

namespace {

void write_all(HANDLE to, const std::string& bytes) {
    DWORD written = 0;
    for (std::size_t done = 0; done < bytes.size(); done += written) {
        if (!::WriteFile(to, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &written,
                         nullptr)) {
            std::exit(3);
        }
    }
}

// Standard input up to its end.
std::string read_all_input() {
    char buffer[256];
    DWORD count = 0;
    std::string input;
    while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &count, nullptr) &&
           count > 0) {
        input.append(buffer, count);
    }
    return input;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    const std::string mode = argv[1];
    HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
    if (mode == "flood" && argc == 3) {
        const long total = std::atol(argv[2]);
        const std::string out_chunk(4096, 'o'), err_chunk(4096, 'e');
        for (long done = 0; done < total; done += 4096) {
            write_all(out, out_chunk);
            write_all(err, err_chunk);
        }
        return 0;
    }
    if (mode == "echo-input") {
        const std::string input = read_all_input();
        write_all(out, "read " + std::to_string(input.size()) + "\nsecond\n");
        write_all(err, "oops\n");
        return 0;
    }
    if (mode == "ask") {
        write_all(err, "Proceed? (y/n) ");
        const std::string input = read_all_input();
        write_all(out, "got [" + input + "]");
        return 0;
    }
    if (mode == "arguments") {
        int count = 0;
        wchar_t** arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
        std::string all;
        for (int i = 2; i < count; ++i) {
            all += narrow(arguments[i]);
            all += '\0';
        }
        ::LocalFree(arguments);
        write_all(out, all);
        return 0;
    }
    if (mode == "sleep" && argc == 3) {
        ::Sleep(static_cast<DWORD>(std::atol(argv[2])));
        return 0;
    }
    return 2;
}
