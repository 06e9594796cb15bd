#include "base/diagnostics.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "base/display_text.h"

namespace {

// Set once at the start of main, before any other thread exists, and only read afterwards.
std::atomic<std::FILE*> line_destination{nullptr};
std::atomic<std::FILE*> second_destination{nullptr};

std::FILE* lines_file() {
    std::FILE* file = line_destination.load();
    return file ? file : stdout;
}

}  // namespace

void print_line(std::string_view line) {
    static std::mutex output_mutex;
    // Lines carry peer texts (reason phrases, titles, addresses): none may move the terminal's
    // cursor, retitle it, or fill a screen on one line.
    std::string whole = printable_line(line);
    whole += '\n';
    std::lock_guard lock(output_mutex);
    std::FILE* out = lines_file();
    std::fwrite(whole.data(), 1, whole.size(), out);
    std::fflush(out);
    if (std::FILE* also = second_destination.load()) {
        std::fwrite(whole.data(), 1, whole.size(), also);
        std::fflush(also);
    }
}

void send_lines_to(std::FILE* file) {
    line_destination = file;
}

void also_send_lines_to(std::FILE* file) {
    second_destination = file;
}

void end_program() {
    std::fflush(stdout);
    std::fflush(lines_file());
    std::_Exit(1);
}
