/*
 * Reads, sets aside and writes the user's own files. Reading throws when a file exists but cannot
 * be taken, so the caller can hand it to set_aside_damaged_file(); writing only reports a failure,
 * and the program runs on with what it holds.
 */
#include "control/user_file.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "base/atomic_file.h"
#include "base/diagnostics.h"
#include "base/utf8_path.h"

std::optional<std::string> read_user_file(const std::filesystem::path& file) {
    std::error_code error;
    // With an error code, exists() returns false on error too, so a file that cannot even be
    // checked counts as absent.
    if (!std::filesystem::exists(file, error)) {
        return std::nullopt;
    }
    // The size is checked before reading, so an oversized file is never loaded into memory.
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error) {
        throw std::runtime_error("cannot read it: " + error.message());
    }
    if (size > kMaxUserFileBytes) {
        // Shifting by 20 gives whole MiB: 8 * 1024 * 1024 >> 20 = 8.
        throw std::runtime_error("it is larger than " + std::to_string(kMaxUserFileBytes >> 20) +
                                 " MiB");
    }
    std::ifstream in(file, std::ios::binary);
    std::string contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        throw std::runtime_error("cannot read it");
    }
    return contents;
}

void set_aside_damaged_file(const std::filesystem::path& file, std::string_view reason) {
    std::filesystem::path aside = file;
    aside += ".damaged";
    std::error_code error;
    // The error code keeps a failed rename from throwing; it is reported in the line below
    // instead.
    std::filesystem::rename(file, aside, error);
    const std::string name = path_text(file.filename());
    if (error) {
        print_line(name + " is damaged (" + std::string(reason) + ") and could not be set aside (" +
                   error.message() + "); starting without it");
    } else {
        print_line(name + " is damaged (" + std::string(reason) + "); set aside as " +
                   path_text(aside.filename()) + ", starting without it");
    }
}

void write_user_file(const std::filesystem::path& file, std::string_view contents) {
    try {
        // Any exception from the atomic write is caught and printed, so a failed save never ends
        // the program.
        write_file_atomically(file, contents);
    } catch (const std::exception& error) {
        print_line("Cannot save " + path_text(file.filename()) + ": " + error.what());
    }
}
