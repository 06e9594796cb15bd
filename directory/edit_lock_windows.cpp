/*
 * Takes the edit lock with LockFileEx on a lock file that CreateFileW opens or creates. A try that
 * fails at once repeats every kRetry until the wait ends, and closing the handle in the destructor
 * drops the lock.
 */
#include <windows.h>

#include <string>
#include <thread>

#include "base/utf8_path.h"
#include "base/windows_text.h"
#include "directory/edit_lock.h"

EditLock::EditLock(const std::filesystem::path& directory_file, std::chrono::milliseconds wait,
                   const std::function<void()>& waiting) {
    const std::filesystem::path file = lock_file(directory_file);
    // Shared for reading and writing, so that every editor can open it and then wait its turn.
    const HANDLE handle = ::CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        throw EditLockError("cannot open the lock file " + path_text(file) + ": " +
                            system_error_text(::GetLastError()));
    }
    const auto deadline = std::chrono::steady_clock::now() + wait;
    bool told = false;
    for (;;) {
        // The OVERLAPPED is zeroed on each try, so the locked range starts at offset 0; with
        // MAXDWORD as both halves of the length, it covers every byte the file could hold.
        OVERLAPPED whole{};
        if (::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                         MAXDWORD, &whole)) {
            break;
        }
        const DWORD error = ::GetLastError();
        // Both codes count as another holder's lock and lead to a retry; any other error closes
        // the handle and throws with the system's text.
        if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) {
            ::CloseHandle(handle);
            throw EditLockError("cannot lock " + path_text(file) + ": " + system_error_text(error));
        }
        // This is checked only after a failed try, so a wait of 0 still makes one attempt before
        // EditLockBusy.
        if (std::chrono::steady_clock::now() >= deadline) {
            ::CloseHandle(handle);
            throw EditLockBusy(busy_reason(file, wait));
        }
        if (!told && waiting) {
            waiting();
        }
        told = true;
        std::this_thread::sleep_for(kRetry);
    }
    // The HANDLE is stored as an integer, and the destructor casts it back.
    handle_ = reinterpret_cast<std::intptr_t>(handle);
}

EditLock::~EditLock() {
    ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}
