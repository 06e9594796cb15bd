#pragma once

#include <string>
#include <vector>

// Moves this process into a network and a mount namespace of its own (root only), so that a test
// keeps to itself: only a loopback interface, which is up, so the program's fixed ports (80,
// 8080, 8731) are free and nothing leaves the machine; and a private, empty plink connection
// share folder (a tmpfs, mode 0700, over /tmp/putty-connshare.USER), so that no plink started
// here rides another run's shared connection to 127.0.0.2:22, and none started elsewhere rides
// ours. Mounts made afterwards stay in this process and its children and go when they end.
// Call it before any thread starts: a multi-threaded process cannot enter a mount namespace.
// Returns an empty string when done, else why it failed (e.g. not running as root).
std::string enter_private_network();

// The plink connection share folders this process's plink could use: PuTTY names the folder
// after getlogin() when that user is the real user, else after the real user's own name.
std::vector<std::string> plink_share_folders();
