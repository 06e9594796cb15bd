/*
 * Checks how ssh_failure sorts an SSH client's standard error text into a SshFailureCause, how
 * ssh_failure_message words each failure and when it points at the configuration file, and that
 * unbroken_key_line keeps a key readable while leaving a line breaker no place to break. Each
 * table row runs under SCOPED_TRACE, so a failing row names its own input.
 */
#include "targets/ssh_failure.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each row pairs a whole standard error text with its expected cause. A refused key followed by a
// closed connection gives login_refused rather than dropped. A device line before a fatal line, a
// lone refused-key line and empty text must all give none.
TEST(SshFailure, PlinksOwnLinesGiveTheCause) {
    const struct {
        const char* standard_error;
        SshFailureCause cause;
    } cases[] = {
        // As plink 0.78 words them.
        {"Unable to open connection:\nNetwork is unreachable\n", SshFailureCause::unreachable},
        {"FATAL ERROR: Network error: No route to host\n", SshFailureCause::unreachable},
        {"Unable to open connection:\nHost does not exist\n", SshFailureCause::unreachable},
        {"FATAL ERROR: Connection refused\n", SshFailureCause::refused},
        {"FATAL ERROR: Network error: Connection refused\r\n", SshFailureCause::refused},
        {"Server refused our key\nFATAL ERROR: No supported authentication methods available "
         "(server sent: publickey)\n",
         SshFailureCause::login_refused},
        {"FATAL ERROR: No supported authentication methods available (server sent: publickey)\n",
         SshFailureCause::login_refused},
        {"Using username \"root\".\nServer refused our key\nFATAL ERROR: Server closed "
         "network connection\n",
         SshFailureCause::login_refused},
        {"FATAL ERROR: Host key not in manually configured list\n",
         SshFailureCause::host_key_changed},
        {"FATAL ERROR: Remote side unexpectedly closed network connection\n",
         SshFailureCause::dropped},
        {"FATAL ERROR: Something new\n", SshFailureCause::other},
        // Not plink's: the device's own error output, or nothing at all.
        {"btplay: cannot play\nFATAL ERROR: Connection refused\n", SshFailureCause::none},
        {"Server refused our key\n", SshFailureCause::none},
        {"", SshFailureCause::none},
    };
    for (const auto& c : cases) {
        // The trace carries the full input text, so a failure shows exactly which output was
        // misread.
        SCOPED_TRACE(c.standard_error);
        EXPECT_EQ(ssh_failure(c.standard_error).cause, c.cause);
    }
}

// Each listed cause must give a message naming the host, and must name the configuration file
// exactly when address_is_likely_cause holds for that cause; dropped and none are left out of the
// list.
TEST(SshFailure, OnlyAnAddressFaultPointsAtTheConfigurationFile) {
    const std::string file = "/home/me/wavelark/configuration.ini";
    for (const SshFailureCause cause :
         {SshFailureCause::unreachable, SshFailureCause::silent, SshFailureCause::refused,
          SshFailureCause::login_refused, SshFailureCause::host_key_changed,
          SshFailureCause::other}) {
        SCOPED_TRACE(static_cast<int>(cause));
        // Every call gets the same standard error text, so only the cause can decide whether the
        // file path appears.
        const std::string message =
            ssh_failure_message({cause, "FATAL ERROR: x"}, "10.0.0.5", file, 15);
        EXPECT_NE(message.find("10.0.0.5"), std::string::npos) << message;
        EXPECT_EQ(message.find(file) != std::string::npos, address_is_likely_cause(cause))
            << message;
    }
    // These pin the predicate itself, so the loop above cannot pass just because message and
    // predicate agree on a wrong answer.
    EXPECT_TRUE(address_is_likely_cause(SshFailureCause::unreachable));
    EXPECT_TRUE(address_is_likely_cause(SshFailureCause::silent));
    EXPECT_FALSE(address_is_likely_cause(SshFailureCause::login_refused));
}

// Removing every joiner and turning each no-break sequence back into a space must restore the key
// exactly. No plain space may remain, and at least one of each listed mark must be followed by a
// joiner.
TEST(UnbrokenKeyLine, ReadsTheSameButOffersNoPlaceToBreak) {
    const std::string key = "ssh-ed25519 255 SHA256:XZJ5Ew9mJ/fvmsQlwjylEVmAmPzME+yN65WpXGsNn38";
    const std::string shown = unbroken_key_line(key);
    std::string read_back = shown;
    for (const std::string joiner : {"\xe2\x81\xa0"}) {
        // The search restarts from the front after each erase, so adjacent joiners are all
        // removed.
        for (std::size_t at; (at = read_back.find(joiner)) != std::string::npos;)
            read_back.erase(at, joiner.size());
    }
    // Two bytes become one space, and the search again restarts from the front.
    for (std::size_t at; (at = read_back.find("\xc2\xa0")) != std::string::npos;)
        read_back.replace(at, 2, " ");
    EXPECT_EQ(read_back, key);
    EXPECT_EQ(shown.find(' '), std::string::npos);
    // Each mark where a line breaker may break is held to what follows.
    for (const std::string mark : {"-", "/", "+", ":"}) {
        EXPECT_NE(shown.find(mark + "\xe2\x81\xa0"), std::string::npos) << mark;
    }
}

}  // namespace
