#pragma once

// The HTTP side of the directory service: the directory file at /xml.php, a redirect to a random
// station's stream at /chumby/random and to the stream of the first station whose name without
// spaces is the key at /chumby/<key>.

#include <string>

#include "directory/directory_files.h"

struct ServiceAddress {
    std::string host = "127.0.0.1";
    int port = 8731;  // 0: any free port
};

// Reads the directory, listens on `address` and serves until the process is ended, reading the
// file again when it changes. Prints "Serving FILE (N stations) at http://HOST:PORT/xml.php" once
// it listens. Returns 1 (after a message on standard error) when the directory is not valid, the
// address cannot be listened on, or serving stops.
int serve_directory(const DirectoryFiles& files, const ServiceAddress& address);
