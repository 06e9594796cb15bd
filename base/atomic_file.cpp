/*
 * Writes a file through a uniquely named temporary beside it, which is then renamed over the
 * target, and sweeps up temporaries that dead writers left behind. The name temporary_sibling
 * builds, ".NAME.PID.COUNT.tmp", is the one temporary_owner parses back to decide whose a leftover
 * is.
 */
#include "base/atomic_file.h"

#include <atomic>
#include <charconv>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/process.h"

std::filesystem::path temporary_sibling(const std::filesystem::path& path) {
    // Shared by every thread; the atomic increment keeps two threads of one process from taking
    // the same name.
    static std::atomic<unsigned> counter{0};
    // The leading dot and the process id let the sweep tell whose file it is: for "a.txt" in
    // process 42 the first name is ".a.txt.42.0.tmp".
    std::string name = "." + path.filename().string() + "." + std::to_string(current_process_id()) +
                       "." + std::to_string(counter++) + ".tmp";
    return path.parent_path() / name;
}

void write_file_atomically(const std::filesystem::path& path, std::string_view contents) {
    const std::filesystem::path temporary = temporary_sibling(path);
    try {
        write_new_file(temporary, contents);
    } catch (const std::runtime_error& error) {
        // Only the write is wrapped here: replace_file already names the target in its own
        // message.
        throw std::runtime_error("cannot write " + path.string() + ": " + error.what());
    }
    replace_file(temporary, path);
    remove_abandoned_temporaries(path);
}

namespace {

// The process id in a temporary's name ".NAME.PID.COUNT.tmp" for `prefix` ".NAME.", if it is one.
std::optional<ProcessId> temporary_owner(const std::string& file_name, const std::string& prefix) {
    const std::string suffix = ".tmp";
    if (file_name.size() <= prefix.size() + suffix.size() || file_name.rfind(prefix, 0) != 0 ||
        file_name.compare(file_name.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return std::nullopt;
    }
    const std::string_view numbers(file_name.data() + prefix.size(),
                                   file_name.size() - prefix.size() - suffix.size());
    ProcessId id = 0;
    unsigned count = 0;
    const auto [id_end, id_error] =
        std::from_chars(numbers.data(), numbers.data() + numbers.size(), id);
    // The id must be followed by a dot and the count: "42.0" gives 42, while "42" or "x.0" is not
    // a temporary.
    if (id_error != std::errc() || id_end == numbers.data() + numbers.size() || *id_end != '.') {
        return std::nullopt;
    }
    const auto [count_end, count_error] =
        std::from_chars(id_end + 1, numbers.data() + numbers.size(), count);
    if (count_error != std::errc() || count_end != numbers.data() + numbers.size()) {
        return std::nullopt;
    }
    return id;
}

}  // namespace

void remove_abandoned_temporaries(const std::filesystem::path& path) {
    try {
        const std::string prefix = "." + path.filename().string() + ".";
        const std::filesystem::path directory =
            path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
        std::error_code error;
        for (std::filesystem::directory_iterator it(directory, error), end; !error && it != end;
             it.increment(error)) {
            const auto owner = temporary_owner(it->path().filename().string(), prefix);
            // This process's own temporaries are kept, since another thread may be writing one
            // right now.
            if (owner && *owner != current_process_id() && !process_exists(*owner)) {
                std::error_code ignored;
                std::filesystem::remove(it->path(), ignored);
            }
        }
    } catch (const std::exception&) {
        // Leftovers only take room; they never stop a write that succeeded.
    }
}
