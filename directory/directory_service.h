#pragma once

// The HTTP side of the directory service: the directory file at /xml.php, a redirect to a random
// station's stream at /chumby/random and to the stream of the first station whose name without
// spaces is the key at /chumby/<key>; 404 for any other path, 405 for any method but GET and
// HEAD. Range headers are not answered: every GET of /xml.php gets the whole file.

#include <string>

#include "directory/directory_files.h"
#include "net/http_server.h"

struct ServiceAddress {
    std::string host = "127.0.0.1";
    int port = 8731;  // 0: any free port
};

// The bounds that keep peers on the network from tying up the service (it may face the LAN):
// each small, yet far above what the program's download needs; 16 KiB per connection for the
// request's head and the answer's headers. Bodies are never read.
inline constexpr HttpLimits kServiceLimits{.connection_memory = 16 * 1024};

// Reads the directory, listens on `address` and serves until the process is ended; the file is
// read again by a thread of its own when it changes (see StationCatalogue), never on a request.
// Prints "Serving FILE (N stations) at http://HOST:PORT/xml.php" once it listens. Returns 1
// (after a message on standard error) when the directory is not valid, the address cannot be
// listened on, or serving cannot start.
int serve_directory(const DirectoryFiles& files, const ServiceAddress& address,
                    const HttpLimits& limits = kServiceLimits);
