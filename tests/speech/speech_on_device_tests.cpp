// A speech request in mode Chumby, end to end with real parts: espeak-ng speaks into output.wav,
// the real plink tells the test device to play http://<local_ip>/output.wav, and the file server
// on port 80 serves that address. The test runs in a network namespace of its own (see
// CMakeLists.txt), so port 80 is free and nothing leaves the machine.
#include <httplib.h>

#include <gtest/gtest.h>

#include "base/local_address.h"
#include "speech/file_server.h"
#include "speech/speech_queue.h"
#include "speech/speech_request.h"
#include "speech/synthesiser.h"
#include "targets/device_control.h"
#include "tests/speech/wav_check.h"
#include "tests/support/recording_alert_sink.h"
#include "tests/support/test_device.h"

namespace {

using namespace std::chrono_literals;

TEST(SpeechOnTheDevice, TheDevicePlaysTheSpokenFileFromThisProgramsServer) {
    TestDevice device;
    device.use_in_this_process();

    TemporaryDirectory program_dir;
    RecordingAlertSink alerts;
    Settings config;
    set_default_settings(config);
    const std::string local_ip = find_local_ip(device.address());
    ProcessServices processes;
    const StreamLookup streams;
    DeviceLink link(device.address(), program_dir.path(), processes, &alerts, streams, local_ip);
    std::shared_ptr<Synthesiser> tts = create_synthesiser();
    SpeechRequests speech(
        tts, tts->voice_names(), config, program_dir.path() / kSpeechFileName,
        [&](const std::filesystem::path&) { link.control_chumby("play", "tts"); });
    auto server = start_file_server(program_dir.path(), 80);
    ASSERT_TRUE(server) << "port 80 is taken even in this test's own network";

    speech.speak("The spoken file comes from the PC.");
    ASSERT_TRUE(device.wait_for_commands(1, 30s));
    speech.wait_until_idle();

    const std::string url = "http://" + local_ip + "/output.wav";
    const std::vector<std::vector<std::string>> expected{{"btplay", url}};
    EXPECT_EQ(device.commands(), expected);
    EXPECT_TRUE(alerts.alerts().empty());

    httplib::Client client("http://" + local_ip);
    auto response = client.Get("/output.wav");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, program_dir.read("output.wav"));
    EXPECT_GT(response->body.size(), 44u);
    EXPECT_EQ(response->body.substr(0, 4), "RIFF");
}

}  // namespace
