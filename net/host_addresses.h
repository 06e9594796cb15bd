#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

struct sockaddr;

// The operating system's name resolution and sockets, as far as finding the local address and
// probing a local service need them. Addresses are numeric texts ("192.168.2.10", "fe80::1").

// The addresses that `host` (a name or numeric address) resolves to for port 80, any address
// family, in the resolver's order; empty when it does not resolve.
std::vector<std::string> resolve_host(const std::string& host);

// The local end of a UDP socket connected to the first address of `peer` that allows it; empty
// when there is none. Connecting a UDP socket sends nothing.
std::string local_address_towards(const std::string& peer);

// This computer's host name; empty when it cannot be had.
std::string own_host_name();

// The numeric text of a socket address ("192.168.2.65", "fe80::1"); an IPv4 address mapped into
// IPv6 is given as the IPv4 address. Empty when it cannot be written.
std::string numeric_address(const sockaddr* address, std::size_t length);

// Whether `host` (a numeric address or a name) accepts a TCP connection on `port` within
// `limit`. The connection is closed at once; nothing is sent on it.
bool tcp_connects(const std::string& host, int port, std::chrono::milliseconds limit);
