#pragma once

#include <chrono>
#include <functional>
#include <string>

// In-process window tests share one private X server and one started window toolkit per test
// process, set up before the first test and stopped after the last.

// The test display's DISPLAY value.
const std::string& test_display();

// Handles window events until `done` holds or 5 s have passed; returns whether it holds.
bool pump_until(const std::function<bool()>& done);

// Handles window events for `duration`, for input whose effect has no sign to wait for.
void pump_for(std::chrono::milliseconds duration);

// Runs xdotool with `arguments` on the test display and returns its output. Throws
// std::runtime_error when it fails.
std::string xdotool(const std::string& arguments);
