#pragma once

#include <functional>

// How a target ended one request: done (the device answered, the player took it), the device
// could not be reached, nothing was sent (an unknown action or station, a bad level, no client
// or player to send it with), a later request took its place before it was sent (nothing was
// sent and there is nothing to show for it), or unknown: the device answered but the command
// may or may not have run (the connection dropped while it ran, or it did not finish in time).
enum class RequestOutcome { done, unreachable, not_sent, superseded, unknown };

// Told once how a request ended, on the thread that ran it and before any message about it is
// shown (a message may stay up for long); must not throw. May be empty.
using OutcomeReport = std::function<void(RequestOutcome)>;

// Whether the request a target runs is still the latest of its kind: false once a later one
// has superseded it, so the target sends nothing it has not sent yet. Cheap, callable from any
// thread, never throws. May be empty (always wanted).
using StillWanted = std::function<bool()>;
