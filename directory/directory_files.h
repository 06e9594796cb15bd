#pragma once

#include <chrono>
#include <filesystem>

#include "directory/edit_lock.h"

// The two files every command of the directory service works on: the directory file and the
// model it is checked against.
struct DirectoryFiles {
    std::filesystem::path file;
    std::filesystem::path model;
    // How long an edit waits while another program edits the file.
    std::chrono::milliseconds lock_wait = kEditLockWait;
};
