// A speech request in mode Chumby, end to end with real parts: espeak-ng speaks into output.wav,
// the real plink tells the test device to play http://<local_ip>/output.wav, and the file server
// on port 80 serves that address. The test runs in a network namespace of its own (see
// CMakeLists.txt), so port 80 is free and nothing leaves the machine.
#include <httplib.h>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "net/local_address.h"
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

// As a user without root's right to port 80: the server falls back to port 8080 and the device
// is told that port in the address it fetches.
TEST(SpeechOnTheDevice, WithoutTheRightToPortEightyTheDeviceFetchesFromTheFallbackPort) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    ASSERT_EQ(::syscall(SYS_capget, &header, data), 0);
    data[0].effective &= ~(1u << CAP_NET_BIND_SERVICE);
    ASSERT_EQ(::syscall(SYS_capset, &header, data), 0);
    // The right stays permitted: the next test gets it back.
    struct Restore {
        __user_cap_header_struct header;
        __user_cap_data_struct data[2];
        ~Restore() {
            data[0].effective |= 1u << CAP_NET_BIND_SERVICE;
            ::syscall(SYS_capset, &header, data);
        }
    } restore{header, {data[0], data[1]}};

    TestDevice device;
    device.use_in_this_process();
    TemporaryDirectory program_dir;
    RecordingAlertSink alerts;
    Settings config;
    set_default_settings(config);
    const std::string local_ip = find_local_ip(device.address());
    auto server = start_file_server(program_dir.path(), 80, "0.0.0.0", 8080);
    ASSERT_TRUE(server);
    ASSERT_EQ(server->port(), 8080);
    server->allow_only({device.address()});
    ProcessServices processes;
    const StreamLookup streams;
    DeviceLink link(device.address(), program_dir.path(), processes, &alerts, streams, local_ip,
                    server->port());
    std::shared_ptr<Synthesiser> tts = create_synthesiser();
    SpeechRequests speech(
        tts, tts->voice_names(), config, program_dir.path() / kSpeechFileName,
        [&](const std::filesystem::path&) { link.control_chumby("play", "tts"); });

    speech.speak("The spoken file comes from another port.");
    ASSERT_TRUE(device.wait_for_commands(1, 30s));
    speech.wait_until_idle();
    const std::string url = "http://" + local_ip + ":8080/output.wav";
    EXPECT_EQ(device.commands(), (std::vector<std::vector<std::string>>{{"btplay", url}}));

    // The device's fetch, from the device's own address.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in from{}, to{};
    from.sin_family = to.sin_family = AF_INET;
    ::inet_pton(AF_INET, device.address().c_str(), &from.sin_addr);
    ::inet_pton(AF_INET, local_ip.c_str(), &to.sin_addr);
    to.sin_port = htons(8080);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    const std::string request = "GET /output.wav HTTP/1.0\r\n\r\n";
    ASSERT_EQ(::write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
    std::string answer;
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK", 0), 0u) << answer.substr(0, 200);
    EXPECT_EQ(answer.substr(answer.find("\r\n\r\n") + 4), program_dir.read("output.wav"));
}

}  // namespace
