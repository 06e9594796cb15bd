#pragma once

#include <chrono>
#include <functional>

// Checks `condition` every 20 ms until it holds or `timeout` has passed; returns whether it held.
bool wait_for(const std::function<bool()>& condition,
              std::chrono::milliseconds timeout = std::chrono::seconds(10));
