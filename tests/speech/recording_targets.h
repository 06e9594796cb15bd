#pragma once

#include <functional>
#include <string>
#include <vector>

// Stands in for the device and the player: control_chumby and start_player record each call,
// with what output.wav in the program directory held at that moment.
struct TargetCall {
    std::string function;  // "control_chumby" or "start_player"
    std::vector<std::string> arguments;
    std::string output_file;  // the bytes of output.wav when the call came
};

// The calls so far, in order.
std::vector<TargetCall> recorded_target_calls();
// Forgets the calls, and sets `on_call` to run inside every later call (e.g. to fetch the file
// as the device would).
void reset_target_calls(std::function<void()> on_call = {});
