#pragma once

#include <functional>

// How a target ended one request: done (the device answered, the player took it), the device
// could not be reached, or nothing was sent (an unknown action or station, a bad level, no
// client or player to send it with).
enum class RequestOutcome { done, unreachable, not_sent };

// Told once how a request ended, on the thread that ran it and before any message about it is
// shown (a message may stay up for long); must not throw. May be empty.
using OutcomeReport = std::function<void(RequestOutcome)>;
