#include "directory/edit_lock.h"

std::filesystem::path EditLock::lock_file(const std::filesystem::path& directory_file) {
    std::filesystem::path lock = directory_file;
    lock += ".lock";
    return lock;
}
