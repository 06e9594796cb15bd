/*
 * Size-based log rotation: a log at or past the limit is renamed to "<log>.1", replacing any older
 * one.
 */
#include "base/output_channel.h"

#include <system_error>

bool rotate_log(const std::filesystem::path& log, std::uintmax_t limit) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(log, error);
    if (error || size < limit) {
        return false;
    }
    std::filesystem::path older = log;
    older += ".1";
    std::filesystem::rename(log, older, error);
    return !error;
}
