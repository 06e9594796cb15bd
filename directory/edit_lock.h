#pragma once

// Edits of one directory file, by several commands run at once, one after the other: each holds
// a lock on a lock file beside the directory file ("stations.xml.lock") from before it reads the
// file until after it has replaced it, so no edit works on a version another has already
// replaced. The lock file is left in place (removing it would let two holders lock two files).
// One implementation per system: flock on Linux, LockFileEx on Windows; the system drops the
// lock when its holder ends, however it ends.

#include <cstdint>
#include <filesystem>
#include <stdexcept>

class EditLockError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class EditLock {
  public:
    // Waits until the lock on `directory_file`'s lock file is ours. Throws EditLockError with
    // the system's reason when the lock file cannot be opened or locked.
    explicit EditLock(const std::filesystem::path& directory_file);
    ~EditLock();
    EditLock(const EditLock&) = delete;
    EditLock& operator=(const EditLock&) = delete;

    // The lock file beside `directory_file`.
    static std::filesystem::path lock_file(const std::filesystem::path& directory_file);

  private:
    // A descriptor on Linux, a HANDLE on Windows.
    std::intptr_t handle_;
};
