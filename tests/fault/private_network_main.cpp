// Every fault test process runs in a network and a mount namespace of its own (it needs root):
// the program's fixed ports (80 and the directory service's) are always free there, nothing can
// leave loopback, and a mount made by a test goes when the process ends, whatever happens.
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include <gtest/gtest.h>

namespace {

bool bring_up_loopback() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        return false;
    }
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP;
    up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    ::close(fd);
    return up;
}

}  // namespace

int main(int argc, char** argv) {
    // Before any thread starts: a multi-threaded process cannot enter a new mount namespace.
    if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) {
        std::perror("fault tests need root for a private network and mount namespace");
        return 1;
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 || !bring_up_loopback()) {
        std::perror("cannot set up the private namespaces");
        return 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
