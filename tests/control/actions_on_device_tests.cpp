// The control actions driving a real device: a real sshd on loopback and the real plink.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "base/process.h"
#include "control/chooser_list.h"
#include "control/control_actions.h"
#include "control/status_report.h"
#include "settings/settings.h"
#include "speech/wav_file.h"
#include "stations/stream_lookup.h"
#include "targets/device_control.h"
#include "tests/support/temporary_directory.h"
#include "tests/support/test_device.h"
#include "tests/support/wait_for.h"

using namespace std::chrono_literals;

namespace {

// A playlist server on loopback that holds every answer until the test lets it go.
class SlowPlaylistServer {
  public:
    explicit SlowPlaylistServer(std::string stream) {
        server_.Get("/slow.pls", [this, stream](const httplib::Request&, httplib::Response& reply) {
            std::unique_lock lock(mutex_);
            ++asked_;
            changed_.notify_all();
            changed_.wait(lock, [&] { return released_; });
            reply.set_content("[playlist]\nNumberOfEntries=1\nFile1=" + stream + "\n",
                              "audio/x-scpls");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        worker_ = std::thread([this] { server_.listen_after_bind(); });
        // stop() is lost on a server that is not running yet.
        wait_for([this] { return server_.is_running(); });
    }
    ~SlowPlaylistServer() {
        release();
        server_.stop();
        worker_.join();
    }

    std::string address() const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/slow.pls";
    }
    // Waits up to 10 s until the playlist was asked for.
    bool wait_until_asked() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return asked_ > 0; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

  private:
    httplib::Server server_;
    std::thread worker_;
    int port_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    int asked_ = 0;
    bool released_ = false;
};

// Waits up to 10 s until `status` shows `station` playing.
bool plays(const StatusReport& status, const std::string& station) {
    return wait_for([&] {
        const StatusView view = status.view();
        return view.light == StatusLight::done && view.playing == station;
    });
}

constexpr const char* kLocalIp = "192.0.2.10";
const std::vector<std::string> kKzsu = {"btplay", "http://kzsu.example/stream.mp3"};
const std::vector<std::string> kWxyc = {"btplay", "http://wxyc.example/live"};
const std::vector<std::string> kSpokenFile = {"btplay", "http://192.0.2.10/output.wav"};

class ActionsOnDeviceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        device.use_in_this_process();
        set_default_settings(config);
        config.set("mode", "Chumby");
    }

    ControlTargets targets() { return targets(link); }
    // The targets with `device_link` as the device, which must outlive every request.
    ControlTargets targets(DeviceLink& device_link) {
        return ControlTargets{
            .chumby = {.play =
                           [&device_link](const StationChoice& choice, const OutcomeReport& report,
                                          const StillWanted& still_wanted) {
                               device_link.play(choice, report, still_wanted);
                           },
                       .set_volume =
                           [this, &device_link](int level, const OutcomeReport& report) {
                               device_link.set_volume(level, report);
                               ++volumes_set;
                           }},
            .winamp = {},
            .speak = {},
            .close = {},
        };
    }

    // A spoken file that plays for `length`.
    std::filesystem::path spoken_file(std::chrono::milliseconds length) {
        const int rate = 16000;
        const std::vector<std::int16_t> silence(rate * length.count() / 1000);
        return directory.write("output.wav", encode_wav(silence, rate));
    }

    // The station entry of the All Stations chooser called `label`.
    StationChoice entry(std::string_view label) const {
        for (std::size_t i = 0; i < lists.all_stations.size(); ++i) {
            if (lists.all_stations.label(i) == label) {
                return *lists.all_stations.choice(i);
            }
        }
        throw std::runtime_error("no entry " + std::string(label));
    }

    TestDevice device;
    TemporaryDirectory directory;
    Settings config;
    ProcessServices processes;
    const std::vector<StationRecord> records = {
        {{"station_name", "KZSU"}, {"genre", "internet"}, {"stream_url", kKzsu[1]}},
        {{"station_name", "WXYC"}, {"genre", "internet"}, {"stream_url", kWxyc[1]}},
    };
    const StreamLookup streams{records, *parse_directory_server("http://192.0.2.1:8731")};
    const StationLists lists = build_station_lists(records);
    DeviceLink link{device.address(), directory.path(), processes, nullptr, streams, kLocalIp};
    // Volume changes the worker has finished with: it must be done with the link before it goes.
    std::atomic<int> volumes_set = 0;
    ControlActions actions{config, targets()};
};

TEST_F(ActionsOnDeviceTest, QuickVolumeChangesBehindASlowDeviceSendTheLast) {
    // Slow for the first level only, so that the last one has ended before the test does.
    device.set_reaction("chumby_set_volume", "[ \"$1\" != 10 ] || sleep 1");
    testing::internal::CaptureStdout();
    actions.on_volume(10);
    ASSERT_TRUE(device.wait_for_commands(1, 10s));
    // The device is busy with the first; these queue, and each replaces the one before.
    actions.on_volume(20);
    actions.on_volume(30);
    actions.on_volume(40);
    ASSERT_TRUE(device.wait_for_commands(2, 10s));
    // The worker sends in order: once a later change has come, none of the replaced ones can.
    actions.on_volume(50);
    ASSERT_TRUE(device.wait_for_commands(3, 10s));
    EXPECT_TRUE(wait_for([&] { return volumes_set == 3; }));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(device.commands(),
              (std::vector<std::vector<std::string>>{{"chumby_set_volume", "10"},
                                                     {"chumby_set_volume", "40"},
                                                     {"chumby_set_volume", "50"}}));
}

TEST_F(ActionsOnDeviceTest, TheStationComesBackAfterTheSpokenFileUnlessAnotherChoiceCame) {
    const std::chrono::milliseconds length = 1500ms;
    const std::filesystem::path file = spoken_file(length);

    actions.on_station(entry("KZSU - Internet"));
    ASSERT_TRUE(device.wait_for_commands(1, 10s));
    const auto spoken_at = std::chrono::steady_clock::now();
    actions.play_spoken_file(file);
    ASSERT_TRUE(device.wait_for_commands(3, length + kResumeMargin + 10s));
    // Not before the spoken file has ended.
    EXPECT_GE(std::chrono::steady_clock::now() - spoken_at, length);
    EXPECT_EQ(device.commands(),
              (std::vector<std::vector<std::string>>{kKzsu, kSpokenFile, kKzsu}));

    // A choice made while the speech plays wins.
    actions.play_spoken_file(file);
    actions.on_station(entry("WXYC - Internet"));
    ASSERT_TRUE(device.wait_for_commands(5, 10s));
    EXPECT_EQ(device.commands().back(), kWxyc);
    // Speech once more brings back WXYC at its end, after the first would have brought back KZSU.
    actions.play_spoken_file(file);
    ASSERT_TRUE(device.wait_for_commands(7, length + kResumeMargin + 10s));
    EXPECT_EQ(device.commands(),
              (std::vector<std::vector<std::string>>{kKzsu, kSpokenFile, kKzsu, kSpokenFile, kWxyc,
                                                     kSpokenFile, kWxyc}));

    // And with resume_after_speech = 0 the device stays with the speech: nothing follows once
    // its time has passed (that time is the behaviour under test).
    config.set("resume_after_speech", std::int64_t{0});
    actions.play_spoken_file(file);
    ASSERT_TRUE(device.wait_for_commands(8, 10s));
    std::this_thread::sleep_for(length + kResumeMargin + 1s);
    EXPECT_EQ(device.commands().size(), 8u);
    EXPECT_EQ(device.commands().back(), kSpokenFile);
}

TEST_F(ActionsOnDeviceTest, ALaterChoiceWinsOverASlowPlaylistChosenFirst) {
    SlowPlaylistServer playlist("http://slow.example/stream.mp3");
    const std::vector<StationRecord> stations = {
        {{"station_name", "Slow"}, {"genre", "internet"}, {"stream_url", playlist.address()}},
        records[1],
    };
    const StreamLookup slow_streams{stations, *parse_directory_server("http://192.0.2.1:8731")};
    DeviceLink slow_link{device.address(), directory.path(), processes,
                         nullptr,          slow_streams,     kLocalIp};
    StatusReport status(device.address());
    ControlActions choosing{config, targets(slow_link), &status};

    testing::internal::CaptureStdout();
    choosing.on_station(StationChoice::station("Slow"));
    ASSERT_TRUE(playlist.wait_until_asked());
    choosing.on_station(StationChoice::station("WXYC"));
    // The plain station plays while the playlist server still holds its answer.
    EXPECT_TRUE(plays(status, "WXYC"));
    playlist.release();
    const std::string lines = testing::internal::GetCapturedStdout();
    EXPECT_EQ(device.commands(), std::vector<std::vector<std::string>>{kWxyc});
    EXPECT_EQ(window_title(status.view()), "WXYC - Wavelark");
    EXPECT_NE(lines.find("A later choice came before \"Slow\" was sent; nothing sent to the "
                         "Chumby for it"),
              std::string::npos)
        << lines;
}

TEST_F(ActionsOnDeviceTest, DoubleChoicesFiftyMillisecondsApartEndOnTheLaterOne) {
    StatusReport status(device.address());
    ControlActions choosing{config, targets(), &status};
    const StationChoice kzsu = StationChoice::station("KZSU");
    const StationChoice wxyc = StationChoice::station("WXYC");
    testing::internal::CaptureStdout();
    int later_won = 0;
    for (int trial = 0; trial < 20; ++trial) {
        // Alternately, so that each trial ends somewhere else than the one before.
        const bool kzsu_first = trial % 2 == 0;
        choosing.on_station(kzsu_first ? kzsu : wxyc);
        std::this_thread::sleep_for(50ms);
        choosing.on_station(kzsu_first ? wxyc : kzsu);
        const std::string later = kzsu_first ? "WXYC" : "KZSU";
        if (plays(status, later) && device.commands().back() == (kzsu_first ? kWxyc : kKzsu) &&
            window_title(status.view()) == later + " - Wavelark") {
            ++later_won;
        }
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(later_won, 20);
}

}  // namespace
