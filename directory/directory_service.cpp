#include "directory/directory_service.h"

#include <httplib.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>

#include "base/diagnostics.h"
#include "base/text.h"
#include "directory/station_catalogue.h"

namespace {

void redirect_or_404(httplib::Response& response, const std::optional<std::string>& stream) {
    const std::string location = stream ? std::string(trim(*stream)) : std::string();
    if (location.empty()) {
        response.status = 404;
        response.set_content("No such station\n", "text/plain");
        return;
    }
    response.set_redirect(location, 302);
}

}  // namespace

int serve_directory(const DirectoryFiles& files, const ServiceAddress& address) {
    std::unique_ptr<StationCatalogue> catalogue;
    try {
        catalogue = std::make_unique<StationCatalogue>(files.file, files.model);
    } catch (const std::exception& error) {
        std::cerr << "wavelark-directory: " << files.file.string()
                  << " is not a valid station directory: " << error.what() << "\n";
        return 1;
    }

    httplib::Server server;
    // The library's default adds SO_REUSEPORT, with which a second service on the same port
    // would start without complaint and take half of the requests.
    server.set_socket_options([](socket_t socket) {
        const int on = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    });
    server.Get("/xml.php", [&](const httplib::Request&, httplib::Response& response) {
        // The snapshot's bytes go to the socket as they are, with no copy per request; the
        // answer holds the snapshot, so a reload meanwhile cannot free them. A provider with a
        // known length is also never compressed per request.
        std::shared_ptr<const CatalogueSnapshot> snapshot = catalogue->current();
        const std::size_t size = snapshot->document.size();
        response.set_content_provider(
            size, "text/xml; charset=utf-8",
            [snapshot = std::move(snapshot)](std::size_t offset, std::size_t length,
                                             httplib::DataSink& sink) {
                return sink.write(snapshot->document.data() + offset, length);
            });
    });
    server.Get("/chumby/random", [&](const httplib::Request&, httplib::Response& response) {
        redirect_or_404(response, catalogue->random_stream());
    });
    server.Get("/chumby/(.+)", [&](const httplib::Request& request, httplib::Response& response) {
        redirect_or_404(response, catalogue->stream_for_key(request.matches[1].str()));
    });

    // Bound before listening, so that a taken port is reported at once.
    int port = address.port;
    if (port == 0) {
        port = server.bind_to_any_port(address.host);
    } else if (!server.bind_to_port(address.host, port)) {
        port = -1;
    }
    if (port <= 0) {
        std::cerr << "wavelark-directory: cannot listen on " << address.host << " port "
                  << address.port << ": " << std::strerror(errno) << "\n";
        return 1;
    }
    print_line("Serving " + files.file.string() + " (" +
               std::to_string(catalogue->current()->stations.size()) + " stations) at http://" +
               address.host + ":" + std::to_string(port) + "/xml.php");
    if (!server.listen_after_bind()) {
        std::cerr << "wavelark-directory: the server stopped: " << std::strerror(errno) << "\n";
        return 1;
    }
    return 0;
}
