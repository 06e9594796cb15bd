#pragma once

#include <string>

struct AppContext;

inline constexpr const char* kSpeechFileName = "output.wav";

// Speaks `message` on the current target: starts one worker for the request and returns at
// once. Requests run one at a time, in the order they were made (through ctx.speech_queue).
// The worker writes "Speaking <message>" and "voice =  <name>", synthesises with voice
// ctx.voices[config "voice_number"] into output.wav in the program directory (replaced
// atomically), then reads config "mode": "Chumby" has the device play the file, "Winamp" starts
// the player with its full path. A failure ends that request with one line; later requests
// are not affected.
void speak(AppContext& ctx, std::string message);
