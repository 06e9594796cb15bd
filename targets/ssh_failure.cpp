/*
 * Reads plink's error output to find why a command on the device failed, and turns that cause into
 * a message for the user. ssh_failure walks the output line by line and skips plink's progress
 * lines. The first other line decides the result: a client failure line is classified by cause_of,
 * and any other text means the device's own output, which gives no failure. ssh_failure_message
 * builds the text for a cause and quotes plink's line through reason_of. The quote loses plink's
 * prefixes and passes through display_text.
 */
#include "targets/ssh_failure.h"

#include <array>
#include <cctype>
#include <sstream>
#include <string_view>
#include <vector>

#include "base/display_text.h"
#include "base/text.h"

namespace {

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// Lines plink writes before it has a session, none of which is a failure by itself: a refused
// key is followed by the failure that ends the login, or by another method that works.
constexpr std::array<std::string_view, 7> kProgressLines = {
    "Using username ",
    "Server refused our key",
    "Authenticating with public key ",
    "Access denied",
    "Further authentication required",
    "Keyboard-interactive authentication prompts from server:",
    "End of keyboard-interactive prompts from server",
};

// A prefix match, so a line such as "Using username \"root\"." counts whatever follows the listed
// start.
bool is_progress_line(std::string_view line) {
    for (std::string_view start : kProgressLines) {
        if (line.starts_with(start)) {
            return true;
        }
    }
    return false;
}

// The first matching group wins, so the order of the checks decides the cause. A line naming both
// "authentication" and "host key" gives login_refused, because the login check comes before the
// host-key check.
SshFailureCause cause_of(std::string_view failure) {
    // Refused first: "Connection refused" is also what some resolvers say, but never of a route.
    if (contains(failure, "Connection refused")) {
        return SshFailureCause::refused;
    }
    if (contains(failure, "No supported authentication methods") ||
        contains(failure, "Server refused our key") || contains(failure, "Access denied") ||
        contains(failure, "authentication") || contains(failure, "Authentication")) {
        return SshFailureCause::login_refused;
    }
    if (contains(failure, "manually configured list") ||
        contains(failure, "POTENTIAL SECURITY BREACH") || contains(failure, "host key")) {
        return SshFailureCause::host_key_changed;
    }
    if (contains(failure, "Remote side unexpectedly closed network connection")) {
        return SshFailureCause::dropped;
    }
    // Checked last, so a line that matches none of these phrases, and none of the earlier ones,
    // gives other.
    constexpr std::array<std::string_view, 8> kUnreachable = {
        "Unable to open connection", "Network is unreachable", "No route to host",
        "Host does not exist",       "Host is down",           "Name or service not known",
        "name resolution",           "Connection timed out",
    };
    for (std::string_view phrase : kUnreachable) {
        if (contains(failure, phrase)) {
            return SshFailureCause::unreachable;
        }
    }
    return SshFailureCause::other;
}

// What plink said, without its prefixes, for quoting in a message.
std::string reason_of(std::string_view line) {
    // The prefixes are removed in this order, so "FATAL ERROR: Network error: Connection refused"
    // loses both and quotes "Connection refused". In the reverse order, "Network error: " would
    // stay.
    for (std::string_view prefix : {"FATAL ERROR: ", "Network error: "}) {
        if (line.starts_with(prefix)) {
            line.remove_prefix(prefix.size());
        }
    }
    // The device's side of the exchange can put any text here: none of it may reshape a dialog.
    return display_text(std::string(line));
}

}  // namespace

SshFailure ssh_failure(const std::string& standard_error) {
    const std::vector<std::string> lines = lines_of(standard_error);
    bool key_refused = false;
    // Every path through the body past a progress line returns, so only the first non-progress
    // line is ever classified.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (is_progress_line(line)) {
            // Once set, it stays set: a refused key earlier in the login still counts when a later
            // method is tried.
            key_refused = key_refused || line.starts_with("Server refused our key");
            continue;
        }
        std::string failure;
        if (line.starts_with("FATAL ERROR")) {
            failure = line;
        } else if (line.starts_with("Unable to open connection")) {
            // plink puts the reason on the next line, and the two are joined so that cause_of sees
            // both. "Unable to open connection" followed by "Connection refused" gives refused,
            // because that check comes first. As the last line, it stands alone and gives
            // unreachable.
            failure = i + 1 < lines.size() ? line + " " + lines[i + 1] : line;
        } else {
            // Not the client's: what follows is the device's own output.
            return {};
        }
        SshFailureCause cause = cause_of(failure);
        // A login that ends after the key was refused ended because of it.
        if (key_refused && cause == SshFailureCause::other) {
            cause = SshFailureCause::login_refused;
        }
        return {cause, failure};
    }
    // Empty output, or output made only of progress lines, gives none with an empty line.
    return {};
}

bool address_is_likely_cause(SshFailureCause cause) {
    return cause == SshFailureCause::unreachable || cause == SshFailureCause::silent;
}

std::string ssh_failure_message(const SshFailure& failure, const std::string& address,
                                const std::string& configuration_file, int time_limit_seconds) {
    // Built for every cause, though none and dropped never use it.
    const std::string plink_says = " (plink: \"" + reason_of(failure.line) + "\")";
    const std::string wrong_address = "If that is the wrong address, fix chumby_addy in " +
                                      configuration_file + " and restart this program.";
    switch (failure.cause) {
        // Both causes fall through to the empty message at the end.
        case SshFailureCause::none:
        case SshFailureCause::dropped:
            break;
        case SshFailureCause::unreachable:
            return "Hmm, I couldn't reach your Chumby at " + address + plink_says + ". " +
                   wrong_address +
                   " If the address is right, check that the Chumby is switched on and connected "
                   "to your network.";
        case SshFailureCause::silent:
            return "Hmm, your Chumby at " + address + " did not answer within " +
                   std::to_string(time_limit_seconds) +
                   " seconds. Check that it is switched on and connected to your network. " +
                   wrong_address;
        case SshFailureCause::refused:
            return "Hmm, something at " + address + " refused the SSH connection" + plink_says +
                   ": your Chumby seems to be on, but its SSH server is not running. Start the "
                   "SSH server on the Chumby, then choose again.";
        case SshFailureCause::login_refused:
            return "Hmm, your Chumby at " + address +
                   " answered, but it refused the login as root" + plink_says +
                   ". Set up the SSH login: put this PC's public key into "
                   "/root/.ssh/authorized_keys on the Chumby and give plink the private key (the "
                   "README's first-start section shows how). The address is right: nothing to "
                   "change in configuration.ini.";
        case SshFailureCause::host_key_changed:
            return "Careful: your Chumby at " + address +
                   " offers another SSH key than the one plink knows for it" + plink_says +
                   ", so nothing was sent. If you reset the Chumby or changed its key yourself, "
                   "remove the old key from plink's settings and choose again to be asked about "
                   "the new one; if not, another machine may be answering in its place.";
        case SshFailureCause::other:
            return "Hmm, plink could not run the command on your Chumby at " + address +
                   plink_says + ". Try again in a moment.";
    }
    return {};
}

// Works byte by byte. "ssh-rsa 2048 SHA256:ab" gets a word joiner after '-' and after ':', and
// each space becomes U+00A0. The final character gets no joiner, even when it is punctuation.
std::string unbroken_key_line(const std::string& key_line) {
    constexpr std::string_view kNoBreakSpace = "\xc2\xa0";
    constexpr std::string_view kWordJoiner = "\xe2\x81\xa0";
    std::string unbroken;
    for (std::size_t i = 0; i < key_line.size(); ++i) {
        const char c = key_line[i];
        if (c == ' ') {
            unbroken += kNoBreakSpace;
            continue;
        }
        unbroken += c;
        const bool last = i + 1 == key_line.size();
        // The cast to unsigned char keeps bytes above 0x7F, such as those of a UTF-8 character, in
        // the range that std::ispunct accepts.
        if (!last && std::ispunct(static_cast<unsigned char>(c))) {
            unbroken += kWordJoiner;
        }
    }
    return unbroken;
}
