#pragma once

#include <string>
#include <vector>

// The operating system's name resolution and sockets, as far as finding the local address needs
// them. Addresses are numeric texts ("192.168.2.10", "fe80::1").

// The addresses that `host` (a name or numeric address) resolves to for port 80, any address
// family, in the resolver's order; empty when it does not resolve.
std::vector<std::string> resolve_host(const std::string& host);

// The local end of a UDP socket connected to the first address of `peer` that allows it; empty
// when there is none. Connecting a UDP socket sends nothing.
std::string local_address_towards(const std::string& peer);

// This computer's host name; empty when it cannot be had.
std::string own_host_name();
