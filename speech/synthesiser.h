#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// The platform's speech synthesiser. One object serves the whole run; it speaks one request at
// a time (callers serialise). Failures throw std::runtime_error with the reason.
class Synthesiser {
  public:
    virtual ~Synthesiser() = default;
    // The installed voices' names, in the same order on every run. Variants of a voice are not
    // listed; each name is the last component of the voice's identifier.
    virtual std::vector<std::string> voice_names() = 0;
    // Makes voice `name` (one of voice_names()) the one used from now on. Throws when no voice
    // has that name.
    virtual void select_voice(const std::string& name) = 0;
    // Sets the volume on a scale of 0 to 100, where 100 is the loudest undistorted level;
    // values outside the scale are clamped.
    virtual void set_volume(int volume) = 0;
    // Synthesises the whole of `text` (UTF-8) into a new WAV file at `path`, replacing any file
    // there; returns when the file is complete and closed. Empty text gives a valid file with
    // no speech. Throws when the engine fails or the file cannot be written.
    virtual void speak_to_wav(const std::string& text, const std::filesystem::path& path) = 0;
    // Prepares the calling thread for the synthesiser; call once at the start of every worker.
    virtual void prepare_thread() {}
};

// Creates the platform's synthesiser. Throws std::runtime_error when there is none.
std::unique_ptr<Synthesiser> create_synthesiser();
