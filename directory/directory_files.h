#pragma once

#include <filesystem>

// The two files every command of the directory service works on: the directory file and the
// model it is checked against.
struct DirectoryFiles {
    std::filesystem::path file;
    std::filesystem::path model;
};
