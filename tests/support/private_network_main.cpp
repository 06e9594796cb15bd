// The main of every Linux test executable that starts the program, a server or the device
// stand-in: each process, and so each test case under ctest, enters a network and mount
// namespace of its own before anything else runs (see private_network.h).
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "tests/support/private_network.h"

int main(int argc, char** argv) {
    if (const std::string problem = enter_private_network(); !problem.empty()) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        return 1;
    }
    // Scripts the tests run see that they are in a private network already.
    ::setenv("WAVELARK_PRIVATE_NETWORK", "1", 1);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
