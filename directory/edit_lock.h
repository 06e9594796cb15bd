#pragma once

// Edits of one directory file, by several commands run at once, one after the other: each holds
// a lock on a lock file beside the directory file ("stations.xml.lock") from before it reads the
// file until after it has replaced it, so no edit works on a version another has already
// replaced. The lock file is left in place (removing it would let two holders lock two files).
// One implementation per system: flock on Linux, LockFileEx on Windows; the system drops the
// lock when its holder ends, however it ends.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

// How long an edit waits for another holder of the lock before it gives up.
inline constexpr std::chrono::milliseconds kEditLockWait{10000};

class EditLockError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Another process held the lock for the whole wait.
class EditLockBusy : public EditLockError {
  public:
    using EditLockError::EditLockError;
};

class EditLock {
  public:
    // Takes the lock on `directory_file`'s lock file. When another process holds it, calls
    // `waiting` once (may be empty) and tries again until `wait` has passed, then throws
    // EditLockBusy. Throws EditLockError with the system's reason when the lock file cannot be
    // opened or locked.
    explicit EditLock(const std::filesystem::path& directory_file,
                      std::chrono::milliseconds wait = kEditLockWait,
                      const std::function<void()>& waiting = {});
    ~EditLock();
    EditLock(const EditLock&) = delete;
    EditLock& operator=(const EditLock&) = delete;

    // The lock file beside `directory_file`.
    static std::filesystem::path lock_file(const std::filesystem::path& directory_file);

    // How often a waiting edit tries again: the systems have no lock wait with a time limit.
    static constexpr std::chrono::milliseconds kRetry{50};

  private:
    // What EditLockBusy says after `wait` for `file`.
    static std::string busy_reason(const std::filesystem::path& file,
                                   std::chrono::milliseconds wait);

    // A descriptor on Linux, a HANDLE on Windows.
    std::intptr_t handle_;
};
