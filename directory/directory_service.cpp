#include "directory/directory_service.h"

#include <microhttpd.h>

#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "base/diagnostics.h"
#include "base/text.h"
#include "base/utf8_path.h"
#include "directory/listening_socket.h"
#include "directory/station_catalogue.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kStationPrefix = "/chumby/";

MHD_Result queue(MHD_Connection* connection, unsigned status, MHD_Response* response) {
    if (response == nullptr) {
        return MHD_NO;
    }
    const MHD_Result queued = MHD_queue_response(connection, status, response);
    MHD_destroy_response(response);
    return queued;
}

MHD_Response* text_response(std::string_view text) {
    MHD_Response* response = MHD_create_response_from_buffer(
        text.size(), const_cast<char*>(text.data()), MHD_RESPMEM_PERSISTENT);
    if (response != nullptr && !text.empty()) {
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "text/plain");
    }
    return response;
}

bool has_body(MHD_Connection* connection) {
    const char* length =
        MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
    return (length != nullptr && std::string_view(length) != "0") ||
           MHD_lookup_connection_value(connection, MHD_HEADER_KIND,
                                       MHD_HTTP_HEADER_TRANSFER_ENCODING) != nullptr;
}

MHD_socket socket_of(MHD_Connection* connection) {
    return MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD)->connect_fd;
}

class DirectoryService {
  public:
    DirectoryService(StationCatalogue& catalogue, const ServiceLimits& limits)
        : catalogue_(catalogue), limits_(limits) {}

    // Closes, every second, the connections whose request head is late. The library has no
    // such limit, only one for silence: a peer that sends a header line now and then would
    // hold its connection for ever.
    [[noreturn]] void cut_off_late_heads() {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            const Clock::time_point now = Clock::now();
            // The library closes a socket only after it has said so to on_connection(), under
            // this mutex: a socket shut down here is still this connection's.
            std::lock_guard lock(mutex_);
            for (auto waiting = awaiting_head_.begin(); waiting != awaiting_head_.end();) {
                if (waiting->second.due <= now) {
                    shut_down_connection(static_cast<std::intptr_t>(waiting->second.socket));
                    waiting = awaiting_head_.erase(waiting);
                } else {
                    ++waiting;
                }
            }
        }
    }

    static MHD_Result on_request(void* service, MHD_Connection* connection, const char* url,
                                 const char* method, const char*, const char*, std::size_t*,
                                 void** request) {
        return static_cast<DirectoryService*>(service)->answer(connection, url, method, request);
    }

    static void on_connection(void* service, MHD_Connection* connection, void**,
                              MHD_ConnectionNotificationCode event) {
        auto* self = static_cast<DirectoryService*>(service);
        if (event == MHD_CONNECTION_NOTIFY_STARTED) {
            self->await_head(connection);
        } else {
            self->stop_awaiting_head(connection);
        }
    }

    // A request ended; on a connection that stays open the next one may follow.
    static void on_request_done(void* service, MHD_Connection* connection, void**,
                                MHD_RequestTerminationCode) {
        static_cast<DirectoryService*>(service)->await_head(connection);
    }

  private:
    struct Waiting {
        MHD_socket socket;
        Clock::time_point due;
    };

    void await_head(MHD_Connection* connection) {
        std::lock_guard lock(mutex_);
        awaiting_head_.insert_or_assign(
            connection, Waiting{socket_of(connection), Clock::now() + limits_.request_head});
    }

    void stop_awaiting_head(MHD_Connection* connection) {
        std::lock_guard lock(mutex_);
        awaiting_head_.erase(connection);
    }

    MHD_Result answer(MHD_Connection* connection, std::string_view url, std::string_view method,
                      void** request) {
        const bool get = method == MHD_HTTP_METHOD_GET;
        const bool head = method == MHD_HTTP_METHOD_HEAD;
        if (*request == nullptr) {
            *request = this;
            stop_awaiting_head(connection);
            // A GET or HEAD without a body is answered on the library's next call, which keeps
            // the connection open for further requests. Anything else is answered now: the
            // library then never reads the body and closes the connection after the answer.
            if ((get || head) && !has_body(connection)) {
                return MHD_YES;
            }
        }
        if (!get && !head) {
            MHD_Response* response = text_response({});
            if (response != nullptr) {
                MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
            }
            return queue(connection, MHD_HTTP_METHOD_NOT_ALLOWED, response);
        }
        if (url == "/xml.php") {
            return send_document(connection);
        }
        if (url == "/chumby/random") {
            return redirect(connection, catalogue_.random_stream());
        }
        if (url.starts_with(kStationPrefix) && url.size() > kStationPrefix.size()) {
            return redirect(connection,
                            catalogue_.stream_for_key(url.substr(kStationPrefix.size())));
        }
        return queue(connection, MHD_HTTP_NOT_FOUND, text_response({}));
    }

    // The snapshot's bytes go to the socket as they are, with no copy per request; the
    // response holds the snapshot, so a reload meanwhile cannot free them.
    MHD_Result send_document(MHD_Connection* connection) {
        auto held =
            std::make_unique<std::shared_ptr<const CatalogueSnapshot>>(catalogue_.current());
        const std::string& document = (*held)->document;
        MHD_Response* response = MHD_create_response_from_buffer_with_free_callback_cls(
            document.size(), const_cast<char*>(document.data()),
            [](void* snapshot) {
                delete static_cast<std::shared_ptr<const CatalogueSnapshot>*>(snapshot);
            },
            held.get());
        if (response == nullptr) {
            return MHD_NO;
        }
        held.release();
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "text/xml; charset=utf-8");
        return queue(connection, MHD_HTTP_OK, response);
    }

    MHD_Result redirect(MHD_Connection* connection, const std::optional<std::string>& stream) {
        const std::string location = stream ? std::string(trim(*stream)) : std::string();
        if (!location.empty()) {
            MHD_Response* response = text_response({});
            // The library refuses a header value with a line break in it.
            if (response != nullptr && MHD_add_response_header(response, MHD_HTTP_HEADER_LOCATION,
                                                               location.c_str()) == MHD_YES) {
                return queue(connection, MHD_HTTP_FOUND, response);
            }
            if (response != nullptr) {
                MHD_destroy_response(response);
            }
        }
        return queue(connection, MHD_HTTP_NOT_FOUND, text_response("No such station\n"));
    }

    StationCatalogue& catalogue_;
    const ServiceLimits limits_;
    std::mutex mutex_;
    std::unordered_map<MHD_Connection*, Waiting> awaiting_head_;
};

}  // namespace

int serve_directory(const DirectoryFiles& files, const ServiceAddress& address,
                    const ServiceLimits& limits) {
    std::unique_ptr<StationCatalogue> catalogue;
    try {
        catalogue = std::make_unique<StationCatalogue>(files.file, files.model);
    } catch (const std::exception& error) {
        std::cerr << "wavelark-directory: " << path_text(files.file)
                  << " is not a valid station directory: " << error.what() << "\n";
        return 1;
    }
    ListeningSocket listening{};
    try {
        listening = listen_on(address);
    } catch (const ListenError& error) {
        std::cerr << "wavelark-directory: cannot listen on " << address.host << " port "
                  << address.port << ": " << error.what() << "\n";
        return 1;
    }
    DirectoryService service(*catalogue, limits);
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_AUTO | MHD_USE_ITC;
    if (listening.ipv6) {
        flags |= MHD_USE_IPv6;
    }
    MHD_Daemon* daemon = MHD_start_daemon(
        flags, 0, nullptr, nullptr, &DirectoryService::on_request, &service,
        MHD_OPTION_LISTEN_SOCKET, static_cast<MHD_socket>(listening.handle),
        MHD_OPTION_CONNECTION_LIMIT, limits.connections, MHD_OPTION_PER_IP_CONNECTION_LIMIT,
        limits.connections_per_address, MHD_OPTION_CONNECTION_TIMEOUT,
        static_cast<unsigned>(limits.idle.count()), MHD_OPTION_CONNECTION_MEMORY_LIMIT,
        limits.connection_memory, MHD_OPTION_NOTIFY_CONNECTION, &DirectoryService::on_connection,
        &service, MHD_OPTION_NOTIFY_COMPLETED, &DirectoryService::on_request_done, &service,
        MHD_OPTION_END);
    if (daemon == nullptr) {
        std::cerr << "wavelark-directory: the server could not start serving\n";
        return 1;
    }
    print_line("Serving " + path_text(files.file) + " (" +
               std::to_string(catalogue->current()->stations.stations().size()) +
               " stations) at http://" + address.host + ":" + std::to_string(listening.port) +
               "/xml.php");
    service.cut_off_late_heads();
}
