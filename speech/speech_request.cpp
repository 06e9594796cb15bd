/*
 * Runs each speech request on its own detached thread, ordered through the shared SpeechQueue.
 * speak takes a ticket, the worker's Turn waits for that ticket and ends it when destroyed, and
 * run_request synthesises into a temporary sibling that then replaces the spoken file before play_
 * gets it. Failures inside a request are printed, not thrown.
 */
#include "speech/speech_request.h"

#include <exception>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "base/atomic_file.h"
#include "base/diagnostics.h"

namespace {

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

class Turn {
  public:
    Turn(SpeechQueue& queue, SpeechQueue::Ticket ticket) : queue_(queue), ticket_(ticket) {
        queue_.wait_for_turn(ticket_);
    }
    // Ending the turn here lets the next ticket run once this worker's request returns, whether it
    // spoke or failed.
    ~Turn() { queue_.end_turn(ticket_); }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

  private:
    SpeechQueue& queue_;
    SpeechQueue::Ticket ticket_;
};

}  // namespace

SpeechRequests::SpeechRequests(std::shared_ptr<Synthesiser> tts, std::vector<std::string> voices,
                               const Settings& config, std::filesystem::path spoken_file, Play play)
    : tts_(std::move(tts)),
      voices_(std::move(voices)),
      config_(config),
      spoken_file_(std::move(spoken_file)),
      play_(std::move(play)) {}

std::string SpeechRequests::chosen_voice() const {
    const auto index = config_.integer("voice_number");
    // Rejects a missing, negative or too large index: with 3 voices, voice_number 3 throws "voice
    // number 3 is not one of the 3 installed voices".
    if (!index || *index < 0 || static_cast<std::size_t>(*index) >= voices_.size()) {
        throw std::runtime_error("voice number " + config_.text("voice_number", "(none)") +
                                 " is not one of the " + std::to_string(voices_.size()) +
                                 " installed voices");
    }
    return voices_[static_cast<std::size_t>(*index)];
}

void SpeechRequests::run_request(const std::string& message) {
    print_line("Speaking " + message);
    try {
        if (!tts_)
            throw std::runtime_error("there is no speech synthesiser");
        tts_->prepare_thread();
        const std::string voice = chosen_voice();
        print_line("voice =  " + voice);
        tts_->select_voice(voice);
        tts_->set_volume(100);
        synthesise(*tts_, message, spoken_file_);
        play_(spoken_file_);
    } catch (const std::exception& error) {
        print_line(std::string("Could not speak the message: ") + error.what());
    }
}

void SpeechRequests::speak(std::string message) {
    // The ticket is taken here, on the caller's thread, so the order is the order of the calls.
    const SpeechQueue::Ticket ticket = queue_->take_ticket();
    try {
        std::thread([this, queue = queue_, ticket, message = std::move(message)] {
            Turn turn(*queue, ticket);
            run_request(message);
        }).detach();
    } catch (const std::system_error& error) {
        // The thread could not start, so the ticket is abandoned; otherwise every later request
        // would wait for it forever.
        queue_->abandon(ticket);
        print_line(std::string("Could not speak the message: ") + error.what());
    }
}
