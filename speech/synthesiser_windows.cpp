#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

#include <objbase.h>
#include <sapi.h>

#include "base/windows_text.h"
#include "speech/synthesiser.h"

// MinGW's libsapi.a lacks the format identifier of a stream described by a WAVEFORMATEX.
const GUID SPDFID_WaveFormatEx = {
    0xc31adbae, 0x527f, 0x4ff5, {0xa2, 0x30, 0xf6, 0x2b, 0xb6, 0x1f, 0xf7, 0x0c}};

namespace {

void check(HRESULT result, const char* what) {
    if (FAILED(result)) {
        throw std::runtime_error(std::string(what) + ": " +
                                 system_error_text(static_cast<unsigned long>(result)));
    }
}

// Holds one COM interface and releases it when it goes.
template <typename Interface>
class ComPtr {
  public:
    ComPtr() = default;
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ComPtr(ComPtr&& other) noexcept : pointer_(other.pointer_) { other.pointer_ = nullptr; }
    ~ComPtr() {
        if (pointer_)
            pointer_->Release();
    }
    Interface* operator->() const { return pointer_; }
    Interface* get() const { return pointer_; }
    Interface** out() { return &pointer_; }
    void** out_void() { return reinterpret_cast<void**>(&pointer_); }

  private:
    Interface* pointer_ = nullptr;
};

struct Voice {
    std::string name;
    ComPtr<ISpObjectToken> token;
};

// SAPI 5 through COM. The voice object lives in the process's multithreaded apartment, so that
// every worker that has called prepare_thread() may use it directly; the main thread belongs to
// the window toolkit's single-threaded apartment and never touches it after creation.
class SapiSynthesiser : public Synthesiser {
  public:
    // Runs on a thread of the multithreaded apartment.
    void create() {
        check(
            ::CoCreateInstance(CLSID_SpVoice, nullptr, CLSCTX_ALL, IID_ISpVoice, voice_.out_void()),
            "cannot create the speech voice");
        ComPtr<ISpObjectTokenCategory> category;
        check(::CoCreateInstance(CLSID_SpObjectTokenCategory, nullptr, CLSCTX_ALL,
                                 IID_ISpObjectTokenCategory, category.out_void()),
              "cannot list the voices");
        check(category->SetId(SPCAT_VOICES, FALSE), "cannot list the voices");
        ComPtr<IEnumSpObjectTokens> tokens;
        check(category->EnumTokens(nullptr, nullptr, tokens.out()), "cannot list the voices");
        for (;;) {
            ComPtr<ISpObjectToken> token;
            if (tokens->Next(1, token.out(), nullptr) != S_OK)
                break;
            wchar_t* id = nullptr;
            if (FAILED(token->GetId(&id)))
                continue;
            // A token's identifier is a registry path; its last component names the voice.
            std::wstring identifier(id);
            ::CoTaskMemFree(id);
            voices_.push_back(
                {narrow(identifier.substr(identifier.rfind(L'\\') + 1)), std::move(token)});
        }
    }

    std::vector<std::string> voice_names() override {
        std::vector<std::string> names;
        for (const Voice& voice : voices_) names.push_back(voice.name);
        return names;
    }

    void select_voice(const std::string& name) override {
        for (const Voice& voice : voices_) {
            if (voice.name == name) {
                check(voice_->SetVoice(voice.token.get()), "cannot select the voice");
                return;
            }
        }
        throw std::runtime_error("there is no voice named " + name);
    }

    void set_volume(int volume) override {
        const auto clamped = static_cast<USHORT>(volume < 0 ? 0 : volume > 100 ? 100 : volume);
        check(voice_->SetVolume(clamped), "cannot set the speech volume");
    }

    void speak_to_wav(const std::string& text, const std::filesystem::path& path) override {
        // SAPI's usual file format: 22,050 samples a second, 16-bit, mono PCM.
        WAVEFORMATEX format{};
        format.wFormatTag = WAVE_FORMAT_PCM;
        format.nChannels = 1;
        format.nSamplesPerSec = 22050;
        format.wBitsPerSample = 16;
        format.nBlockAlign = format.nChannels * format.wBitsPerSample / 8;
        format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;

        ComPtr<ISpStream> stream;
        check(::CoCreateInstance(CLSID_SpStream, nullptr, CLSCTX_ALL, IID_ISpStream,
                                 stream.out_void()),
              "cannot create the speech file");
        check(stream->BindToFile(path.wstring().c_str(), SPFM_CREATE_ALWAYS, &SPDFID_WaveFormatEx,
                                 &format, 0),
              "cannot create the speech file");
        HRESULT spoken = voice_->SetOutput(stream.get(), TRUE);
        // The typed text is spoken as it is, never read as speech markup.
        if (SUCCEEDED(spoken))
            spoken = voice_->Speak(widen(text).c_str(), SPF_DEFAULT | SPF_IS_NOT_XML, nullptr);
        if (SUCCEEDED(spoken))
            spoken = voice_->WaitUntilDone(INFINITE);
        voice_->SetOutput(nullptr, TRUE);
        const HRESULT closed = stream->Close();
        check(spoken, "cannot speak");
        check(closed, "cannot write the speech file");
    }

    void prepare_thread() override {
        // S_FALSE (already initialised) is fine; a thread in another apartment cannot use it.
        check(::CoInitializeEx(nullptr, COINIT_MULTITHREADED), "cannot prepare the thread");
    }

  private:
    ComPtr<ISpVoice> voice_;
    std::vector<Voice> voices_;
};

}  // namespace

std::unique_ptr<Synthesiser> create_synthesiser() {
    // Keeps the multithreaded apartment, and so the voice, alive for the whole run, whichever
    // threads come and go.
    CO_MTA_USAGE_COOKIE cookie{};
    check(::CoIncrementMTAUsage(&cookie), "cannot start COM");
    auto synthesiser = std::make_unique<SapiSynthesiser>();
    std::exception_ptr failure;
    std::thread([&] {
        try {
            synthesiser->prepare_thread();
        } catch (...) {
            failure = std::current_exception();
            return;
        }
        try {
            synthesiser->create();
        } catch (...) {
            failure = std::current_exception();
        }
        ::CoUninitialize();
    }).join();
    if (failure)
        std::rethrow_exception(failure);
    return synthesiser;
}
