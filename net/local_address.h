#pragma once

#include <string>

// The address this PC uses to reach `peer` (a numeric address or host name): the local end of a
// UDP socket connected to it, which sends nothing. When that fails, the first non-loopback
// address that the host name resolves to, else its first address, else "127.0.0.1".
std::string find_local_ip(const std::string& peer);
