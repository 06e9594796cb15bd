/*
 * Picks the local address for reaching a peer by falling back step by step: the connected-socket
 * answer, then the host name's addresses with non-loopback ones preferred, then 127.0.0.1.
 */
#include "net/local_address.h"

#include "net/host_addresses.h"

namespace {

bool is_loopback(const std::string& address) {
    return address.rfind("127.", 0) == 0 || address == "::1";
}

std::string address_of_host_name() {
    const std::string host = own_host_name();
    if (host.empty())
        return "";
    std::string first;
    for (const std::string& address : resolve_host(host)) {
        if (!is_loopback(address))
            return address;
        if (first.empty())
            first = address;
    }
    return first;
}

}  // namespace

std::string find_local_ip(const std::string& peer) {
    // Resolving the host name gives 127.0.1.1 on Debian; the device cannot fetch from that.
    std::string address = local_address_towards(peer);
    if (address.empty())
        address = address_of_host_name();
    if (address.empty())
        address = "127.0.0.1";
    return address;
}
