#pragma once

// The HTTP side of the directory service: the directory file at /xml.php, a redirect to a random
// station's stream at /chumby/random and to the stream of the first station whose name without
// spaces is the key at /chumby/<key>; 404 for any other path, 405 for any method but GET and
// HEAD. Range headers are not answered: every GET of /xml.php gets the whole file.

#include <chrono>
#include <cstddef>
#include <string>

#include "directory/directory_files.h"

struct ServiceAddress {
    std::string host = "127.0.0.1";
    int port = 8731;  // 0: any free port
};

// The bounds that keep peers on the network from tying up the service (it may face the LAN):
// each small, yet far above what the program's download needs.
struct ServiceLimits {
    // Connections served at once; further ones wait in the system's queue until one ends.
    unsigned connections = 64;
    // Of those, connections from one peer address; further ones are closed at once.
    unsigned connections_per_address = 8;
    // A connection that sends and receives nothing for this long is closed.
    std::chrono::seconds idle{5};
    // The request line and headers must have arrived this long after the connection opened or
    // its previous answer was sent, or the connection is closed.
    std::chrono::seconds request_head{10};
    // Bytes of memory per connection for the request's head and the answer's headers; a request
    // whose head does not fit gets 414 or 431 and the connection closes. Bodies are never read.
    std::size_t connection_memory = 16 * 1024;
};

// Reads the directory, listens on `address` and serves until the process is ended; the file is
// read again by a thread of its own when it changes (see StationCatalogue), never on a request.
// Prints "Serving FILE (N stations) at http://HOST:PORT/xml.php" once it listens. Returns 1
// (after a message on standard error) when the directory is not valid, the address cannot be
// listened on, or serving cannot start.
int serve_directory(const DirectoryFiles& files, const ServiceAddress& address,
                    const ServiceLimits& limits = {});
