// The MPRIS media controls and the desktop notifications on a private session bus, driven with
// gdbus as a desktop would, with recorded commands in place of the program's.
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "desktop/media_controls.h"
#include "desktop/notifications.h"
#include "tests/support/fake_notification_service.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/test_session_bus.h"
#include "tests/support/wait_for.h"

namespace {

using namespace std::chrono_literals;

// The controls' well-known name and object path, shared by every gdbus call and introspection
// below.
constexpr const char* kDestination =
    "--dest org.mpris.MediaPlayer2.wavelark --object-path /org/mpris/MediaPlayer2";

// Runs GLib's default main context on a thread of its own, as the toolkit's loop does in the
// program: the controls' calls from the bus are dispatched there.
class DefaultMainLoop {
  public:
    // Passing `nullptr` builds the loop on the default context, so the default context's sources
    // dispatch on `thread_`. `loop_` is declared before `thread_`, so it exists before the thread
    // starts running it.
    DefaultMainLoop()
        : loop_(g_main_loop_new(nullptr, FALSE)), thread_([this] { g_main_loop_run(loop_); }) {}
    ~DefaultMainLoop() {
        // The thread returns from `g_main_loop_run` only after quit. The loop is unreffed after
        // the join, so it is never freed while running.
        g_main_loop_quit(loop_);
        thread_.join();
        g_main_loop_unref(loop_);
    }

  private:
    GMainLoop* loop_;
    std::thread thread_;
};

class MediaControlsTest : public ::testing::Test {
  protected:
    // Set before any test calls `start()`, so the controls and notifications connect to the
    // private bus.
    MediaControlsTest() { environment.set("DBUS_SESSION_BUS_ADDRESS", bus.address()); }

    // Starts the controls with commands that record their names (and levels).
    void start() {
        // Commands arrive on task threads while the test reads `recorded()` from its own, so each
        // name is added under the mutex.
        const auto record = [this](std::string name) { return [this, name] { add(name); }; };
        // The third argument runs each task on a new thread and joins it at once, so tasks run in
        // order, one at a time, and never on the bus's thread.
        controls = start_media_controls(
            {.play = record("play"),
             .stop = record("stop"),
             .play_pause = record("play_pause"),
             .next = record("next"),
             .previous = record("previous"),
             .set_volume = [this](int percent) { add("volume " + std::to_string(percent)); }},
            [this](const std::string& line) { lines.push_back(line); },
            [this](std::function<void()> task) {
                // The program's main thread: tasks run in order, on another thread than the
                // bus's.
                std::thread(std::move(task)).join();
            });
        // When start fails, the first reported line says why.
        ASSERT_TRUE(controls) << (lines.empty() ? "" : lines.front());
    }

    void add(const std::string& command) {
        const std::lock_guard lock(mutex);
        commands.push_back(command);
    }
    // Returns a copy taken under the lock, so the caller compares a stable snapshot.
    std::vector<std::string> recorded() {
        const std::lock_guard lock(mutex);
        return commands;
    }

    // gdbus's printed reply comes back as text; a failed call surfaces as std::runtime_error, as
    // the EXPECT_THROWs below rely on.
    std::string call(const std::string& method, const std::string& arguments = "") {
        return bus.gdbus(std::string("call --session ") + kDestination + " --method " + method +
                         " " + arguments);
    }
    std::string player_property(const std::string& name) {
        return call("org.freedesktop.DBus.Properties.Get", "org.mpris.MediaPlayer2.Player " + name);
    }

    // Members are destroyed in reverse order, so the controls go while the loop still runs and the
    // bus still exists. The main loop stops before the environment and the bus go away.
    TestSessionBus bus;
    ScopedEnvironment environment;
    DefaultMainLoop main_loop;
    std::vector<std::string> lines;
    std::mutex mutex;
    std::vector<std::string> commands;
    std::unique_ptr<MediaControls> controls;
};

TEST_F(MediaControlsTest, OffersBothInterfacesWithWhatIsKnownAtStart) {
    ASSERT_NO_FATAL_FAILURE(start());
    const std::string introspection =
        bus.gdbus(std::string("introspect --session ") + kDestination);
    EXPECT_NE(introspection.find("interface org.mpris.MediaPlayer2 {"), std::string::npos);
    EXPECT_NE(introspection.find("interface org.mpris.MediaPlayer2.Player {"), std::string::npos);

    const std::string root =
        call("org.freedesktop.DBus.Properties.GetAll", "org.mpris.MediaPlayer2");
    EXPECT_NE(root.find("'Identity': <'Wavelark'>"), std::string::npos) << root;
    EXPECT_NE(root.find("'DesktopEntry': <'wavelark'>"), std::string::npos) << root;

    const std::string player =
        call("org.freedesktop.DBus.Properties.GetAll", "org.mpris.MediaPlayer2.Player");
    for (const char* expected :
         {"'PlaybackStatus': <'Stopped'>", "'CanPlay': <true>", "'CanPause': <true>",
          "'CanGoNext': <true>", "'CanGoPrevious': <true>", "'CanControl': <true>",
          "'CanSeek': <false>", "objectpath '/org/mpris/MediaPlayer2/TrackList/NoTrack'"}) {
        EXPECT_NE(player.find(expected), std::string::npos) << expected << " in " << player;
    }
    // No level is known before one has been set: the volume is left out rather than made up.
    EXPECT_EQ(player.find("'Volume'"), std::string::npos) << player;
    // Getting Volume on its own fails as well, matching its absence from GetAll.
    EXPECT_THROW(player_property("Volume"), std::runtime_error);
    // A successful start reports no lines.
    EXPECT_TRUE(lines.empty());
}

TEST_F(MediaControlsTest, MethodsAndTheVolumeRunTheProgramsCommands) {
    ASSERT_NO_FATAL_FAILURE(start());
    // Both Pause and Stop run the stop command.
    const std::vector<std::pair<std::string, std::string>> calls = {
        {"Play", "play"}, {"Pause", "stop"},        {"Stop", "stop"}, {"PlayPause", "play_pause"},
        {"Next", "next"}, {"Previous", "previous"},
    };
    std::vector<std::string> expected;
    for (const auto& [method, command] : calls) {
        call("org.mpris.MediaPlayer2.Player." + method);
        expected.push_back(command);
    }
    // Out of range is clamped as MPRIS says; the level is a percentage.
    const std::vector<std::pair<std::string, std::string>> volumes = {
        {"0.3", "volume 30"}, {"0.304", "volume 30"}, {"-0.5", "volume 0"}, {"1.7", "volume 100"}};
    // -0.5 clamps to 0 and 1.7 to 100, and 0.304 yields the same 30 as 0.3.
    for (const auto& [volume, command] : volumes) {
        call("org.freedesktop.DBus.Properties.Set",
             "org.mpris.MediaPlayer2.Player Volume '<" + volume + ">'");
        expected.push_back(command);
    }
    // Commands are recorded on task threads after the gdbus calls return, so this waits until as
    // many have arrived.
    EXPECT_TRUE(wait_for([&] { return recorded().size() >= expected.size(); }, 10s));
    EXPECT_EQ(recorded(), expected);

    // What the controls cannot do answers so and runs nothing: an address from the bus is never
    // played, a volume must be a number.
    EXPECT_THROW(call("org.mpris.MediaPlayer2.Player.OpenUri", "'http://127.0.0.1:9/x'"),
                 std::runtime_error);
    EXPECT_THROW(call("org.freedesktop.DBus.Properties.Set",
                      "org.mpris.MediaPlayer2.Player Volume \"<'loud'>\""),
                 std::runtime_error);
    // Seek is answered without an error but runs nothing, as CanSeek is false.
    call("org.mpris.MediaPlayer2.Player.Seek", "10");
    // Neither the rejected OpenUri, the non-number volume nor Seek added a command.
    EXPECT_EQ(recorded(), expected);
}

TEST_F(MediaControlsTest, EveryChangeIsAnnouncedAndOnlyWhatChanged) {
    ASSERT_NO_FATAL_FAILURE(start());
    // A watcher as the desktop has one: every PropertiesChanged of the controls' object.
    std::mutex signals_mutex;
    std::vector<std::string> signals;
    // A separate connection, so the signals are seen as another bus client sees them.
    GDBusConnection* watcher = g_dbus_connection_new_for_address_sync(
        bus.address().c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    ASSERT_TRUE(watcher);
    // The lambda has no captures, so it converts to the C callback. It runs in the default main
    // context the test thread subscribed from, which is on DefaultMainLoop's thread, hence the
    // mutex.
    const auto on_signal = [](GDBusConnection*, const gchar*, const gchar*, const gchar*,
                              const gchar*, GVariant* parameters, gpointer data) {
        auto* self = static_cast<std::pair<std::mutex*, std::vector<std::string>*>*>(data);
        gchar* text = g_variant_print(parameters, FALSE);
        const std::lock_guard lock(*self->first);
        self->second->push_back(text);
        g_free(text);
    };
    std::pair<std::mutex*, std::vector<std::string>*> sink{&signals_mutex, &signals};
    const guint subscription = g_dbus_connection_signal_subscribe(
        watcher, nullptr, "org.freedesktop.DBus.Properties", "PropertiesChanged",
        "/org/mpris/MediaPlayer2", nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_signal, &sink, nullptr);
    // The subscription is in place once a call on the same connection has come back.
    g_dbus_connection_call_sync(watcher, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                "org.freedesktop.DBus", "GetId", nullptr, nullptr,
                                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);

    struct Step {
        MediaState state;
        std::vector<std::string> announced;  // texts the one signal holds; empty: no signal
        std::vector<std::string> left_out;   // texts it must not hold
    };
    // Builds a MediaState with a level that may be unknown; `std::nullopt` means no level has been
    // set.
    const auto state = [](bool playing, std::string station, std::string title,
                          std::optional<int> volume) {
        MediaState made;
        made.playing = playing;
        made.station = std::move(station);
        made.title = std::move(title);
        made.volume = volume;
        return made;
    };
    // In order: starting to play shows the station as title and artist, and a new song changes
    // only Metadata. A level of 30 announces only Volume, printed as 0.2999… for the double 0.3.
    // The same state again announces nothing. Stopping announces the status and the NoTrack path
    // with no xesam fields.
    const std::vector<Step> steps = {
        {state(true, "KLOOP", "", std::nullopt),
         {"'PlaybackStatus': <'Playing'>", "'xesam:title': <'KLOOP'>",
          "'xesam:artist': <['KLOOP']>"},
         {"Volume"}},
        {state(true, "KLOOP", "Artist - Song", std::nullopt),
         {"'xesam:title': <'Artist - Song'>", "'xesam:artist': <['KLOOP']>"},
         {"PlaybackStatus", "Volume"}},
        {state(true, "KLOOP", "Artist - Song", 30),
         {"'Volume': <0.2999"},
         {"PlaybackStatus", "Metadata"}},
        {state(true, "KLOOP", "Artist - Song", 30), {}, {}},
        {state(false, "", "", 30),
         {"'PlaybackStatus': <'Stopped'>", "NoTrack"},
         {"Volume", "xesam"}},
    };
    std::size_t expected_signals = 0;
    for (const Step& step : steps) {
        // The state is pushed whole; only the properties that differ from the last state are
        // expected in the signal.
        controls->update(step.state);
        if (step.announced.empty()) {
            continue;
        }
        ++expected_signals;
        // Signals arrive on the loop thread, so this waits until one signal per changed step so
        // far has come.
        ASSERT_TRUE(wait_for(
            [&] {
                const std::lock_guard lock(signals_mutex);
                return signals.size() >= expected_signals;
            },
            10s));
        const std::lock_guard lock(signals_mutex);
        // Each changed step is checked against its own signal, so an extra signal would shift
        // every later check.
        const std::string& signal = signals.at(expected_signals - 1);
        for (const std::string& text : step.announced) {
            EXPECT_NE(signal.find(text), std::string::npos) << text << " in " << signal;
        }
        for (const std::string& text : step.left_out) {
            EXPECT_EQ(signal.find(text), std::string::npos) << text << " in " << signal;
        }
    }
    // The step without a change announced nothing: the last signal was the stop's.
    {
        const std::lock_guard lock(signals_mutex);
        // Had the repeated state emitted a signal, the count would be one higher.
        EXPECT_EQ(signals.size(), expected_signals);
    }
    EXPECT_EQ(player_property("PlaybackStatus"), "(<'Stopped'>,)\n");
    // Eight characters cover "(<0.2999", so only the start of the printed double is compared.
    EXPECT_EQ(player_property("Volume").substr(0, 8), "(<0.2999");

    // Unsubscribing before close keeps the callback from touching `sink` after this function
    // returns.
    g_dbus_connection_signal_unsubscribe(watcher, subscription);
    g_dbus_connection_close_sync(watcher, nullptr, nullptr);
    g_object_unref(watcher);
}

TEST_F(MediaControlsTest, ASecondProgramTakesAnInstanceNameOfItsOwn) {
    ASSERT_NO_FATAL_FAILURE(start());
    // The first controls stay alive, so the second start finds the main name already taken.
    std::unique_ptr<MediaControls> first = std::move(controls);
    ASSERT_NO_FATAL_FAILURE(start());
    const std::string names = bus.gdbus(
        "call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus "
        "--method org.freedesktop.DBus.ListNames");
    EXPECT_NE(names.find("'org.mpris.MediaPlayer2.wavelark'"), std::string::npos) << names;
    // The second program's name is the main one with ".instance" and its process id added.
    EXPECT_NE(
        names.find("'org.mpris.MediaPlayer2.wavelark.instance" + std::to_string(::getpid()) + "'"),
        std::string::npos)
        << names;
}

TEST(MediaControlsWithoutBusTest, SayWhyInOneLineAndOfferNothing) {
    // Covers both no address at all and an address gdbus cannot connect through.
    for (const char* address : {static_cast<const char*>(nullptr), "disabled:"}) {
        SCOPED_TRACE(address ? address : "no address");
        ScopedEnvironment environment;
        if (address) {
            environment.set("DBUS_SESSION_BUS_ADDRESS", address);
        } else {
            environment.unset("DBUS_SESSION_BUS_ADDRESS");
        }
        // Unset too, so no default bus under the runtime directory is found instead.
        environment.unset("XDG_RUNTIME_DIR");
        std::vector<std::string> lines;
        const auto report = [&](const std::string& line) { lines.push_back(line); };
        // The task runner drops tasks, since nothing should start without a bus.
        EXPECT_FALSE(start_media_controls({}, report, [](std::function<void()>) {}));
        EXPECT_FALSE(start_desktop_notifications(report));
        // One line each from the controls and the notifications, in the order they were started.
        EXPECT_EQ(lines,
                  (std::vector<std::string>{"No desktop media controls: there is no session bus",
                                            "No title notices: there is no session bus"}));
    }
}

// Reuses the private bus and main loop; the controls are never started here.
class DesktopNotificationsTest : public MediaControlsTest {};

TEST_F(DesktopNotificationsTest, ShowThroughTheServiceEachReplacingTheLast) {
    {
        // Before a service is there: one line, no notices.
        const ShowNotification none =
            start_desktop_notifications([this](const std::string& line) { lines.push_back(line); });
        // Nothing on the bus owns the notification service yet, so an empty function comes back
        // along with its line.
        EXPECT_FALSE(none);
        EXPECT_EQ(lines, (std::vector<std::string>{
                             "No title notices: nothing on the session bus shows notifications "
                             "(org.freedesktop.Notifications)"}));
    }
    // Owns the notification service on the private bus until the end of the test.
    FakeNotificationService service(bus.address());
    lines.clear();
    const ShowNotification show =
        start_desktop_notifications([this](const std::string& line) { lines.push_back(line); });
    ASSERT_TRUE(show);
    EXPECT_TRUE(lines.empty());
    // The title is the summary and the station is the body.
    show("Artist - Song", "KLOOP");
    ASSERT_TRUE(wait_for([&] { return service.notices().size() == 1; }, 10s));
    // Bytes a stream may send that are not UTF-8 still make a notice.
    show("Artist - \xff\xfe", "KLOOP");
    ASSERT_TRUE(wait_for([&] { return service.notices().size() == 2; }, 10s));

    const std::vector<FakeNotificationService::Notice> notices = service.notices();
    EXPECT_EQ(notices[0].app_name, "Wavelark");
    EXPECT_EQ(notices[0].summary, "Artist - Song");
    EXPECT_EQ(notices[0].body, "KLOOP");
    // 0 means this notice replaces none.
    EXPECT_EQ(notices[0].replaces_id, 0u);
    // The two bytes that are not UTF-8 come back as two identical three-byte sequences, one per
    // bad byte.
    EXPECT_EQ(notices[1].summary, "Artist - \xef\xbf\xbd\xef\xbf\xbd");
    // The second replaces the first, which the service called 1.
    EXPECT_EQ(notices[1].replaces_id, 1u);
}

}  // namespace
