#include "stations/directory_download.h"

#include <chrono>

#include "net/http_client.h"

namespace {

HttpRequest download_request(const std::string& address, const DownloadLimits& limits) {
    // A slow or endless server must not hold start-up for long: the whole exchange, redirects
    // included, has one deadline, and a transfer that stays under the minimum rate ends earlier.
    return HttpRequest{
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
}

}  // namespace

std::string download_document(const std::string& address, const DownloadLimits& limits) {
    try {
        return http_get_body(download_request(address, limits));
    } catch (const HttpError& error) {
        throw DownloadError(error.what());
    }
}

void download_document_to(const std::string& address, HttpReceiver& receiver,
                          const DownloadLimits& limits) {
    try {
        http_get(download_request(address, limits), receiver);
    } catch (const HttpError& error) {
        throw DownloadError(error.what());
    }
}
