#pragma once

#include <string>

struct AppContext;

// Speaks `message` on the current target: starts one worker for the request and returns at
// once. Requests are synthesised one at a time, in the order they were made.
void speak(AppContext& ctx, std::string message);
