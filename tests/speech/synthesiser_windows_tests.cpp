#include "speech/synthesiser.h"

#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

namespace {

TEST(SapiSynthesiser, ListsTheInstalledVoicesByTheLastPartOfTheirTokenInAStableOrder) {
    const auto tts = create_synthesiser();
    const std::vector<std::string> voices = tts->voice_names();
    ASSERT_FALSE(voices.empty());
    for (const std::string& name : voices) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(name.empty());
        EXPECT_EQ(name.find('\\'), std::string::npos);
    }
    EXPECT_EQ(create_synthesiser()->voice_names(), voices);
}

TEST(SapiSynthesiser, AWorkerUsesTheSharedSynthesiserAndAnUnknownVoiceIsRefused) {
    // Created on this thread, used from a worker as the speech requests do. (Wine's voice
    // cannot change voice, volume or speak; those are checked on Windows itself.)
    const std::shared_ptr<Synthesiser> tts = create_synthesiser();
    std::string failure;
    std::thread([&] {
        try {
            tts->prepare_thread();
            EXPECT_FALSE(tts->voice_names().empty());
            try {
                tts->select_voice("NoSuchVoice");
                failure = "an unknown voice was selected";
            } catch (const std::runtime_error&) {
            }
        } catch (const std::exception& error) {
            failure = error.what();
        }
    }).join();
    EXPECT_EQ(failure, "");
}

}  // namespace
