#pragma once

#include <filesystem>
#include <string_view>

// Replaces `path` with `contents` so that a reader, or a crash, sees either the old file or the
// whole new one: the bytes go to a temporary file in the same directory, which is then renamed
// over `path`. Throws std::runtime_error (with the system's reason) when the file cannot be
// written; the old file is then left as it was.
void write_file_atomically(const std::filesystem::path& path, std::string_view contents);

// Writes `contents` to a new file `file` (replacing any there) and flushes it to the disk.
// Throws std::runtime_error with the system's reason; a partly written file is removed.
void write_new_file(const std::filesystem::path& file, std::string_view contents);

// Renames an already complete file `from` over `to` in one step (same directory). Throws
// std::runtime_error on failure.
void replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// A temporary name beside `path`, unique within this process and among processes.
std::filesystem::path temporary_sibling(const std::filesystem::path& path);

// Removes the temporaries beside `path` (see temporary_sibling) that writers killed before their
// rename left behind: those of processes that no longer run. Never fails.
void remove_abandoned_temporaries(const std::filesystem::path& path);
