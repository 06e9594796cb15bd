/*
 * Answers the directory service's HTTP requests from a StationCatalogue. serve_directory builds
 * the catalogue from the files, gives the HTTP server a handler that routes each request through
 * answer(), then binds, starts and serves. answer() uses only the catalogue's current snapshot and
 * its stream lookups, and turns each result into a document, a redirect or a plain-text answer.
 */
#include "directory/directory_service.h"

#include <iostream>
#include <memory>
#include <optional>
#include <string_view>

#include "base/diagnostics.h"
#include "base/text.h"
#include "base/utf8_path.h"
#include "directory/station_catalogue.h"

namespace {

constexpr std::string_view kStationPrefix = "/chumby/";

// The body and its Content-Type are set only for non-empty text, so text_answer(302) gives a bare
// status with no body for the redirect to add its Location to.
HttpResponse text_answer(unsigned status, std::string_view text = {}) {
    HttpResponse answer;
    answer.status = status;
    if (!text.empty()) {
        answer.headers.emplace_back("Content-Type", "text/plain");
        answer.body = std::make_shared<const std::string>(text);
    }
    return answer;
}

// The snapshot's bytes go to the socket as they are, with no copy per request; the response
// holds the snapshot, so a reload meanwhile cannot free them.
HttpResponse document_answer(std::shared_ptr<const CatalogueSnapshot> snapshot) {
    HttpResponse answer;
    answer.headers.emplace_back("Content-Type", "text/xml; charset=utf-8");
    // This is the aliasing constructor: the pointer is to the snapshot's document, but it shares
    // ownership of the whole snapshot.
    answer.body = std::shared_ptr<const std::string>(snapshot, &snapshot->document);
    return answer;
}

HttpResponse redirect(const std::optional<std::string>& stream) {
    // A stream address of only white space trims to empty and is answered like a missing station.
    const std::string location = stream ? std::string(trim(*stream)) : std::string();
    // A header value cannot hold a line break.
    if (location.empty() || location.find_first_of("\r\n") != std::string::npos) {
        return text_answer(404, "No such station\n");
    }
    HttpResponse answer = text_answer(302);
    answer.headers.emplace_back("Location", location);
    return answer;
}

HttpResponse answer(StationCatalogue& catalogue, const HttpRequest& request) {
    const std::string_view path = request.path();
    if (path == "/xml.php") {
        return document_answer(catalogue.current());
    }
    // This is tested before the prefix, so random is never looked up as a station key; /chumby/
    // alone fails the size test below and gets a bare 404.
    if (path == "/chumby/random") {
        return redirect(catalogue.random_stream());
    }
    if (path.starts_with(kStationPrefix) && path.size() > kStationPrefix.size()) {
        return redirect(catalogue.stream_for_key(path.substr(kStationPrefix.size())));
    }
    return text_answer(404);
}

}  // namespace

int serve_directory(const DirectoryFiles& files, const ServiceAddress& address,
                    const HttpLimits& limits) {
    std::unique_ptr<StationCatalogue> catalogue;
    try {
        catalogue = std::make_unique<StationCatalogue>(files.file, files.model);
    } catch (const std::exception& error) {
        std::cerr << "wavelark-directory: " << path_text(files.file)
                  << " is not a valid station directory: " << error.what() << "\n";
        return 1;
    }
    // The handler refers to the catalogue object itself, which lives until serve_directory returns
    // because its unique_ptr is declared before the server.
    HttpServer server([&catalogue = *catalogue](
                          const HttpRequest& request) { return answer(catalogue, request); },
                      limits);
    int port = 0;
    try {
        // bind() returns the port actually taken, which is the one printed below and differs from
        // address.port when that is 0.
        port = server.bind(address.host, address.port);
    } catch (const ServerError& error) {
        std::cerr << "wavelark-directory: cannot listen on " << address.host << " port "
                  << address.port << ": " << error.what() << "\n";
        return 1;
    }
    try {
        server.start();
    } catch (const ServerError& error) {
        std::cerr << "wavelark-directory: " << error.what() << "\n";
        return 1;
    }
    print_line("Serving " + path_text(files.file) + " (" +
               std::to_string(catalogue->current()->stations.stations().size()) +
               " stations) at http://" + address.host + ":" + std::to_string(port) + "/xml.php");
    // Nothing stops the server: it serves until the process is ended.
    server.serve();
    return 0;
}
