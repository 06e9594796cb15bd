/*
 * Isolates a test process on Linux. After checking for root, it unshares the network and mount
 * namespaces, makes all existing mounts private, brings up loopback, and covers each plink share
 * folder with an empty tmpfs. Every helper returns an empty string on success and a message
 * otherwise, and the first failure ends enter_private_network.
 */
#include "tests/support/private_network.h"

#include <net/if.h>
#include <pwd.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// It must be called right after the failing call, before anything else can change errno.
std::string failure(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// It reads lo's flags, adds IFF_UP and writes them back, so the other flags are kept. If the read
// fails, the write is skipped and false is returned.
bool bring_up_loopback() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    ifreq request{};
    // Copying at most IFNAMSIZ - 1 bytes leaves the zeroed last byte of the name as its
    // terminator.
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP;
    up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    ::close(fd);
    return up;
}

// Mounts an empty tmpfs, owned by the real user and mode 0700 as PuTTY demands, over `folder`,
// creating the mount point in the shared /tmp first (as plink itself would).
std::string hide_share_folder(const std::string& folder) {
    // EEXIST is accepted so that an existing folder is reused.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return failure("cannot create " + folder);
    }
    struct stat status {};
    // lstat does not follow links, so a symlink or file at this path is refused rather than
    // mounted over.
    if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        return folder + " is not a directory";
    }
    const std::string options = "mode=0700,size=1m,uid=" + std::to_string(::getuid()) +
                                ",gid=" + std::to_string(::getgid());
    if (::mount("wavelark-test", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) !=
        0) {
        return failure("cannot mount a private folder over " + folder);
    }
    return "";
}

}  // namespace

std::vector<std::string> plink_share_folders() {
    std::vector<std::string> names;
    // The real user's name comes first. The getlogin() name is added only when it maps to the same
    // uid and differs from the first name, so the list holds at most two folders with no
    // duplicate.
    if (const passwd* user = ::getpwuid(::getuid())) {
        names.emplace_back(user->pw_name);
    }
    if (const char* login = ::getlogin()) {
        const passwd* user = ::getpwnam(login);
        if (user && user->pw_uid == ::getuid() && (names.empty() || names.front() != login)) {
            names.emplace_back(login);
        }
    }
    std::vector<std::string> folders;
    for (const std::string& name : names) {
        folders.push_back("/tmp/putty-connshare." + name);
    }
    return folders;
}

std::string enter_private_network() {
    if (::geteuid() != 0) {
        return "these tests need root: each runs in a network and mount namespace of its own, "
               "so that it takes no port and no plink connection of another run on this machine";
    }
    if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) {
        return failure("cannot enter a private network and mount namespace");
    }
    // Mounts made from here on must not reach the machine's own namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return failure("cannot make the mounts private");
    }
    if (!bring_up_loopback()) {
        return failure("cannot bring up the private loopback interface");
    }
    // The tmpfs mounts come after the mounts were made private, so they stay within this
    // namespace.
    for (const std::string& folder : plink_share_folders()) {
        if (std::string problem = hide_share_folder(folder); !problem.empty()) {
            return problem;
        }
    }
    return "";
}
