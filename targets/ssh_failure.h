#pragma once

#include <string>

// Why the SSH client could not run a command on the device, as far as its error output tells.
enum class SshFailureCause {
    none,              // the client reported no failure of its own
    unreachable,       // no way to the address (no route, no such host, network down)
    refused,           // something at the address refused the connection: no SSH server runs
    silent,            // nothing answered within the time limit
    login_refused,     // the device answered but refused the login (key refused, no method)
    host_key_changed,  // the device offers another key than the one the client knows for it
    dropped,           // the connection dropped while the command ran
    other,             // another failure of the client's own
};

// One failure of the client: its cause and the client's own line about it, e.g. "FATAL ERROR:
// Connection refused" (empty for none and silent).
struct SshFailure {
    SshFailureCause cause = SshFailureCause::none;
    std::string line;
};

// The failure the client reports in its error output `standard_error`. Only the client's own
// lines count: its failure line ("FATAL ERROR: ...", or "Unable to open connection:" with the
// reason on the next line) must come first, after nothing but its own progress lines ("Using
// username ...", "Server refused our key", ...). A failure line after any other text (the
// device's own error output) is the device's, and gives none. A timed-out run is not told
// here: the caller knows it (silent).
SshFailure ssh_failure(const std::string& standard_error);

// Whether the device's address (config "chumby_addy") is the likely cause of `cause`, so that
// the user is sent to the configuration file: true for unreachable and silent only.
bool address_is_likely_cause(SshFailureCause cause);

// The message that tells the user what happened with the device at `address` and what to do;
// `configuration_file` is the full path of configuration.ini, named where the address is the
// likely cause. `time_limit_seconds` is the limit a silent device missed. Empty for none.
std::string ssh_failure_message(const SshFailure& failure, const std::string& address,
                                const std::string& configuration_file, int time_limit_seconds);

// `key_line` (a key's type, size and fingerprint, e.g. "ssh-ed25519 255 SHA256:XZJ5Ew9m/...")
// as a message shows it: in one piece that a dialog never wraps in its middle, its spaces
// non-breaking (U+00A0) and a word joiner (U+2060) after each punctuation mark, where a line
// breaker would otherwise break. It reads the same.
std::string unbroken_key_line(const std::string& key_line);
