#include "speech/speech_request.h"

#include <exception>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "app/app_context.h"
#include "app/atomic_file.h"
#include "app/diagnostics.h"
#include "speech/speech_queue.h"
#include "speech/synthesiser.h"
#include "targets/device_control.h"
#include "targets/player_control.h"

namespace {

std::string chosen_voice(const AppContext& ctx) {
    const auto index = ctx.config.integer("voice_number");
    if (!index || *index < 0 || static_cast<std::size_t>(*index) >= ctx.voices.size()) {
        throw std::runtime_error("voice number " + ctx.config.text("voice_number", "(none)") +
                                 " is not one of the " + std::to_string(ctx.voices.size()) +
                                 " installed voices");
    }
    return ctx.voices[static_cast<std::size_t>(*index)];
}

void synthesise(Synthesiser& tts, const std::string& message, const std::filesystem::path& output) {
    // Written beside the file and renamed over it, so the device never fetches half a file.
    const std::filesystem::path temporary = temporary_sibling(output);
    try {
        tts.speak_to_wav(message, temporary);
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throw;
    }
    replace_file(temporary, output);
    remove_abandoned_temporaries(output);
}

void run_request(AppContext& ctx, const std::string& message) {
    print_line("Speaking " + message);
    try {
        if (!ctx.tts)
            throw std::runtime_error("there is no speech synthesiser");
        ctx.tts->prepare_thread();
        const std::string voice = chosen_voice(ctx);
        print_line("voice =  " + voice);
        ctx.tts->select_voice(voice);
        ctx.tts->set_volume(100);
        const std::filesystem::path output = ctx.program_dir / kSpeechFileName;
        synthesise(*ctx.tts, message, output);

        // Read only now: a mode change made during the synthesis decides the target.
        const std::string mode = ctx.config.text("mode");
        if (mode == "Chumby") {
            control_chumby(ctx, "play", "tts");
        } else if (mode == "Winamp") {
            start_player(ctx, output.string());
        } else {
            print_line("The speech was not played: mode \"" + mode +
                       "\" is neither Chumby nor Winamp");
        }
    } catch (const std::exception& error) {
        print_line(std::string("Could not speak the message: ") + error.what());
    }
}

class Turn {
  public:
    Turn(SpeechQueue& queue, SpeechQueue::Ticket ticket) : queue_(queue), ticket_(ticket) {
        queue_.wait_for_turn(ticket_);
    }
    ~Turn() { queue_.end_turn(ticket_); }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

  private:
    SpeechQueue& queue_;
    SpeechQueue::Ticket ticket_;
};

}  // namespace

void speak(AppContext& ctx, std::string message) {
    if (!ctx.speech_queue) {
        print_line("Could not speak the message: speech requests are not set up");
        return;
    }
    std::shared_ptr<SpeechQueue> queue = ctx.speech_queue;
    // The ticket is taken here, on the caller's thread, so the order is the order of the calls.
    const SpeechQueue::Ticket ticket = queue->take_ticket();
    try {
        std::thread([&ctx, queue, ticket, message = std::move(message)] {
            Turn turn(*queue, ticket);
            run_request(ctx, message);
        }).detach();
    } catch (const std::system_error& error) {
        queue->abandon(ticket);
        print_line(std::string("Could not speak the message: ") + error.what());
    }
}
