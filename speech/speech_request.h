#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "settings/settings.h"
#include "speech/speech_queue.h"
#include "speech/synthesiser.h"

inline constexpr const char* kSpeechFileName = "output.wav";

// Speech requests: each synthesises one message into the spoken file and then hands the file to
// the current target through the play callback. Requests run one at a time, in the order they
// were made, each on a detached worker; the object must outlive every request it starts.
class SpeechRequests {
  public:
    // Plays the complete spoken file on the current target; called on the request's worker
    // after the synthesis, so a mode change made meanwhile decides the target. May throw: the
    // request then ends with one line.
    using Play = std::function<void(const std::filesystem::path& spoken_file)>;

    // `tts`: the synthesiser, or nullptr when there is none (each request then says so);
    // `voices`: its voice names; `config`: read for "voice_number" when a request runs;
    // `spoken_file`: where the speech goes (output.wav in the program directory).
    SpeechRequests(std::shared_ptr<Synthesiser> tts, std::vector<std::string> voices,
                   const Settings& config, std::filesystem::path spoken_file, Play play);

    // Speaks `message` on the current target: starts one worker for the request and returns at
    // once. The worker writes "Speaking <message>" and "voice =  <name>", synthesises with voice
    // voices[config "voice_number"] into the spoken file (replaced atomically), then plays it.
    // A failure ends that request with one line; later requests are not affected.
    void speak(std::string message);

    // Blocks until every request made so far has ended.
    void wait_until_idle() { queue_->wait_until_idle(); }

  private:
    void run_request(const std::string& message);
    std::string chosen_voice() const;

    std::shared_ptr<Synthesiser> tts_;
    std::vector<std::string> voices_;
    const Settings& config_;
    std::filesystem::path spoken_file_;
    Play play_;
    std::shared_ptr<SpeechQueue> queue_ = std::make_shared<SpeechQueue>();
};
