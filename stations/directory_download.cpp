#include "stations/directory_download.h"

#include <chrono>

#include "net/http_client.h"

std::string download_document(const std::string& address, const DownloadLimits& limits) {
    // A slow or endless server must not hold start-up for long: the whole exchange, redirects
    // included, has one deadline, and a transfer that stays under the minimum rate ends earlier.
    const HttpRequest request{
        .address = address,
        .limits =
            {
                .max_body_bytes = limits.max_bytes,
                .max_header_bytes = std::size_t{64} << 10,
                .connect_time = std::chrono::seconds(5),
                .deadline = std::chrono::seconds(limits.deadline_seconds),
                .minimum_bytes_per_second = 1024,
                .slow_time = std::chrono::seconds(5),
                .max_redirects = 10,
            },
        .body_name = limits.document_name,
    };
    try {
        return http_get_body(request);
    } catch (const HttpError& error) {
        throw DownloadError(error.what());
    }
}
