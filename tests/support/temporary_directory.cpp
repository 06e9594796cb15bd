/*
 * Creates a uniquely named directory that only its owner may use, writes and reads files inside
 * it, and removes it with everything in it when the object goes; read_file() and lines_of() serve
 * any file.
 */
#include "tests/support/temporary_directory.h"

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

TemporaryDirectory::TemporaryDirectory() {
    // create_directory() fails on a name that exists, so two test processes never share one.
    std::random_device random;
    const auto base = std::filesystem::temp_directory_path();
    // Tries up to 100 random names of 8 hex digits, such as "wavelark-test-0000002a", before
    // giving up; access is narrowed to the owner only after the directory exists.
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[32];
        std::snprintf(name, sizeof name, "wavelark-test-%08x", static_cast<unsigned>(random()));
        std::error_code error;
        if (std::filesystem::create_directory(base / name, error)) {
            path_ = base / name;
            std::filesystem::permissions(path_, std::filesystem::perms::owner_all, error);
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary directory");
}

// Owner permissions are added back first so that a directory whose rights a test removed can still
// be deleted. Errors are ignored so the destructor never throws.
TemporaryDirectory::~TemporaryDirectory() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TemporaryDirectory::write(const std::string& name,
                                                const std::string& contents) const {
    const std::filesystem::path file = path_ / name;
    // Creates parent directories for nested names such as "reactions/btplay"; this overload throws
    // std::filesystem::error on failure.
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out << contents;
    return file;
}

std::string TemporaryDirectory::read(const std::string& name) const {
    return read_file(path_ / name);
}

// When the file cannot be opened, inserting its empty buffer inserts nothing and the result is
// empty.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// "a\nb" gives {"a", "b"}, "a\n" gives {"a"} and "" gives nothing; a carriage return stays part of
// its line.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}
