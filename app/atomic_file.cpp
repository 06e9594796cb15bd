/*
 * Writes a file through a hidden temporary in the same directory, named from the target, the
 * process id and a counter, then moves it into place with replace_file; a failed write is reported
 * under the target's path.
 */
#include "app/atomic_file.h"

#include <atomic>
#include <stdexcept>
#include <string>

#include "app/process.h"

std::filesystem::path temporary_sibling(const std::filesystem::path& path) {
    // Atomic, so two threads of this process never take one name.
    static std::atomic<unsigned> counter{0};
    std::string name = "." + path.filename().string() + "." + std::to_string(current_process_id()) +
                       "." + std::to_string(counter++) + ".tmp";
    return path.parent_path() / name;
}

void write_file_atomically(const std::filesystem::path& path, std::string_view contents) {
    const std::filesystem::path temporary = temporary_sibling(path);
    try {
        write_new_file(temporary, contents);
    } catch (const std::runtime_error& error) {
        throw std::runtime_error("cannot write " + path.string() + ": " + error.what());
    }
    replace_file(temporary, path);
}
