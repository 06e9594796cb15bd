/*
 * Holds the parts of EditLock that are the same on every system: the lock file's name and the busy
 * message.
 */
#include "directory/edit_lock.h"

#include "base/utf8_path.h"

std::filesystem::path EditLock::lock_file(const std::filesystem::path& directory_file) {
    std::filesystem::path lock = directory_file;
    lock += ".lock";
    return lock;
}

std::string EditLock::busy_reason(const std::filesystem::path& file,
                                  std::chrono::milliseconds wait) {
    // Whole seconds print as seconds and other waits print in milliseconds: 10000 gives 10 s, and
    // 1500 gives 1500 ms.
    const std::string waited = wait.count() % 1000 == 0 ? std::to_string(wait.count() / 1000) + " s"
                                                        : std::to_string(wait.count()) + " ms";
    return "it still held " + path_text(file) + " after " + waited;
}
