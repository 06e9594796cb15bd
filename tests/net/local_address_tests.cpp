#include "net/local_address.h"

#include <gtest/gtest.h>

namespace {

TEST(LocalAddress, IsTheAddressThatFacesThePeer) {
    // The local end towards a loopback peer is a loopback address; towards a peer that does not
    // resolve (an empty name is refused without asking a name server), some address of this host
    // is still given.
    EXPECT_EQ(find_local_ip("127.0.0.1"), "127.0.0.1");
    EXPECT_FALSE(find_local_ip("").empty());
}

}  // namespace
