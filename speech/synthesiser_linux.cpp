#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <espeak-ng/speak_lib.h>

#include "base/atomic_file.h"
#include "speech/synthesiser.h"
#include "speech/wav_file.h"

namespace {

// The voice espeak-ng speaks when none is chosen (its identifier is "gmw/en").
constexpr const char* kDefaultVoice = "en";

struct Voice {
    std::string name;
    std::string identifier;
};

// The engine is one per process and not thread-safe: it is initialised once, and every call
// into it holds `mutex`.
struct Engine {
    std::mutex mutex;
    int sample_rate = 0;
    std::vector<Voice> voices;
};

Engine& engine() {
    static Engine* const started = [] {
        // DONT_EXIT: without its data the engine would otherwise end the whole process.
        const int rate =
            espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
        if (rate <= 0) {
            return static_cast<Engine*>(nullptr);
        }
        auto* created = new Engine;
        created->sample_rate = rate;
        // ListVoices(NULL) already leaves out variants and mbrola voices, sorted by the engine.
        const espeak_VOICE** listed = espeak_ListVoices(nullptr);
        for (; listed && *listed; ++listed) {
            const std::string identifier = (*listed)->identifier ? (*listed)->identifier : "";
            if (identifier.empty())
                continue;
            created->voices.push_back({identifier.substr(identifier.rfind('/') + 1), identifier});
        }
        // The engine's own default voice first: a fresh install (voice number 0) then speaks
        // English, not the alphabetically first language. The others keep the engine's order.
        std::stable_partition(created->voices.begin(), created->voices.end(),
                              [](const auto& voice) { return voice.name == kDefaultVoice; });
        return created;
    }();
    if (!started) {
        throw std::runtime_error(
            "the espeak-ng speech engine cannot start (is espeak-ng-data "
            "installed?)");
    }
    return *started;
}

struct Capture {
    std::vector<std::int16_t> samples;
    bool failed = false;
};

int collect_samples(short* wav, int count, espeak_EVENT* events) {
    auto* capture = static_cast<Capture*>(events ? events->user_data : nullptr);
    if (!capture)
        return 0;
    if (wav && count > 0) {
        try {
            capture->samples.insert(capture->samples.end(), wav, wav + count);
        } catch (...) {
            capture->failed = true;
            return 1;  // aborts the synthesis
        }
    }
    return 0;
}

class EspeakSynthesiser : public Synthesiser {
  public:
    EspeakSynthesiser() : engine_(engine()) {}

    std::vector<std::string> voice_names() override {
        std::vector<std::string> names;
        for (const Voice& voice : engine_.voices) names.push_back(voice.name);
        return names;
    }

    void select_voice(const std::string& name) override {
        const auto found = std::find_if(engine_.voices.begin(), engine_.voices.end(),
                                        [&](const Voice& voice) { return voice.name == name; });
        if (found == engine_.voices.end()) {
            throw std::runtime_error("no installed voice is named \"" + name + "\"");
        }
        identifier_ = found->identifier;
    }

    void set_volume(int volume) override { volume_ = std::clamp(volume, 0, 100); }

    void speak_to_wav(const std::string& text, const std::filesystem::path& path) override {
        Capture capture;
        {
            std::lock_guard lock(engine_.mutex);
            // The engine's settings are shared by every object, so each request sets its own.
            if (!identifier_.empty() && espeak_SetVoiceByName(identifier_.c_str()) != EE_OK) {
                throw std::runtime_error("the speech engine cannot load voice " + identifier_);
            }
            // The engine's own scale runs to 200, but above 100 it clips.
            espeak_SetParameter(espeakVOLUME, volume_, 0);
            espeak_SetSynthCallback(collect_samples);
            const espeak_ERROR result =
                espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8,
                             nullptr, &capture);
            if (result != EE_OK || capture.failed) {
                throw std::runtime_error("the speech engine failed to synthesise the text");
            }
        }
        try {
            write_new_file(path, encode_wav(capture.samples, engine_.sample_rate));
        } catch (const std::runtime_error& error) {
            throw std::runtime_error("cannot write " + path.string() + ": " + error.what());
        }
    }

  private:
    Engine& engine_;
    std::string identifier_;
    int volume_ = 100;
};

}  // namespace

std::unique_ptr<Synthesiser> create_synthesiser() {
    return std::make_unique<EspeakSynthesiser>();
}
