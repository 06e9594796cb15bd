#include <linux/capability.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "net/http_server.h"
#include "net/listening_socket.h"
#include "tests/net/server_under_test.h"
#include "tests/support/taken_port.h"

namespace {

TEST(ListeningSocket, ATakenPortFailsAtOnceWithTheSystemsReason) {
    TakenPort taken;
    try {
        HttpServer([](const HttpRequest&) { return HttpResponse{}; }).bind(kLoopback, taken.port());
        FAIL() << "a second server bound the port in use";
    } catch (const ServerError& error) {
        EXPECT_STREQ(error.what(), "Address already in use");
    }
}

TEST(ListeningSocket, ServesOnIpv6TooWhereTheSystemHasIt) {
    HttpServer server([](const HttpRequest&) { return text_response("over IPv6"); });
    int port = 0;
    try {
        port = server.bind("::1", 0);
    } catch (const ServerError& error) {
        GTEST_SKIP() << "no IPv6 loopback here: " << error.what();
    }
    std::thread serving([&] { server.serve(); });
    auto answer = httplib::Client("::1", port).Get("/");
    server.stop();
    serving.join();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, "over IPv6");
}

TEST(ListeningSocket, ReasonsNameTheCauseAndThePortEightyRemedy) {
    struct Case {
        int error;
        int port;
        bool remedy;
    };
    const Case cases[] = {{EACCES, 80, true}, {EADDRINUSE, 80, false}, {EACCES, 8080, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.error) + " on " + std::to_string(c.port));
        const std::string reason = listen_failure_reason(c.error, c.port);
        EXPECT_EQ(reason.rfind(std::strerror(c.error), 0), 0u) << reason;
        EXPECT_EQ(reason.find("cap_net_bind_service") != std::string::npos, c.remedy) << reason;
    }
}

// Listens on port 80 in a private network namespace (so no other process's port 80 is
// involved) with the bind capability dropped, writes the failure to standard error and ends
// the process.
[[noreturn]] void listen_on_port_eighty_without_the_right() {
    if (::unshare(CLONE_NEWNET) != 0) {
        ::_exit(2);
    }
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0) {
        ::_exit(3);
    }
    data[0].effective &= ~(1u << CAP_NET_BIND_SERVICE);
    if (::syscall(SYS_capset, &header, data) != 0) {
        ::_exit(4);
    }
    try {
        listen_on("0.0.0.0", 80);
    } catch (const ServerError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        ::_exit(0);
    }
    ::_exit(5);
}

TEST(ListeningSocket, PortEightyWithoutTheRightSaysWhatItNeeds) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to make a private network namespace";
    }
    EXPECT_EXIT(listen_on_port_eighty_without_the_right(), ::testing::ExitedWithCode(0),
                "Permission denied .port 80 needs root");
}

}  // namespace
