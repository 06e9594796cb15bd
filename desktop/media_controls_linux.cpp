// The system's media controls on Linux: the MPRIS interface on the session bus, through GDBus.
// Calls from the bus are dispatched by the main context of the thread that starts the controls
// (the toolkit's main loop in the program), and every command is posted to the main thread.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>
#include <vector>

#include "desktop/media_controls.h"
#include "desktop/session_bus_linux.h"

namespace {

constexpr const char* kBusName = "org.mpris.MediaPlayer2.wavelark";
constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
constexpr const char* kRootInterface = "org.mpris.MediaPlayer2";
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
// The track id MPRIS reserves for "nothing plays".
constexpr const char* kNoTrack = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

constexpr const char* kIntrospection = R"(<node>
  <interface name="org.mpris.MediaPlayer2">
    <method name="Raise"/>
    <method name="Quit"/>
    <property name="CanQuit" type="b" access="read"/>
    <property name="CanRaise" type="b" access="read"/>
    <property name="HasTrackList" type="b" access="read"/>
    <property name="Identity" type="s" access="read"/>
    <property name="DesktopEntry" type="s" access="read"/>
    <property name="SupportedUriSchemes" type="as" access="read"/>
    <property name="SupportedMimeTypes" type="as" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Next"/>
    <method name="Previous"/>
    <method name="Pause"/>
    <method name="PlayPause"/>
    <method name="Stop"/>
    <method name="Play"/>
    <method name="Seek"><arg name="Offset" type="x" direction="in"/></method>
    <method name="SetPosition">
      <arg name="TrackId" type="o" direction="in"/>
      <arg name="Position" type="x" direction="in"/>
    </method>
    <method name="OpenUri"><arg name="Uri" type="s" direction="in"/></method>
    <signal name="Seeked"><arg name="Position" type="x"/></signal>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="Rate" type="d" access="readwrite"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Volume" type="d" access="readwrite"/>
    <property name="Position" type="x" access="read"/>
    <property name="MinimumRate" type="d" access="read"/>
    <property name="MaximumRate" type="d" access="read"/>
    <property name="CanGoNext" type="b" access="read"/>
    <property name="CanGoPrevious" type="b" access="read"/>
    <property name="CanPlay" type="b" access="read"/>
    <property name="CanPause" type="b" access="read"/>
    <property name="CanSeek" type="b" access="read"/>
    <property name="CanControl" type="b" access="read"/>
  </interface>
</node>)";

struct NodeInfoDeleter {
    void operator()(GDBusNodeInfo* info) const { g_dbus_node_info_unref(info); }
};

// Asks the bus for `name` without queueing for it; true when this connection owns it now.
bool request_name(GDBusConnection* connection, const std::string& name, std::string& why_not) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", name.c_str(), 4u /* DO_NOT_QUEUE */),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (!reply) {
        why_not = std::string("the session bus refused the name ") + name + ": " + error->message;
        g_error_free(error);
        return false;
    }
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
    // 1: now the primary owner; 4: already was.
    if (result != 1 && result != 4) {
        why_not = name + " is taken";
        return false;
    }
    return true;
}

class Mpris final : public MediaControls {
  public:
    Mpris(SessionBus connection, MediaCommands commands,
          std::function<void(std::function<void()>)> run_on_main)
        : connection_(std::move(connection)),
          commands_(std::move(commands)),
          run_on_main_(std::move(run_on_main)) {}

    ~Mpris() override {
        for (const guint id : registrations_) {
            g_dbus_connection_unregister_object(connection_.get(), id);
        }
    }

    // Registers both interfaces and takes the bus name (that of another instance when a
    // program already runs). False, with `why_not`, when either fails.
    bool start(std::string& why_not) {
        GError* error = nullptr;
        node_.reset(g_dbus_node_info_new_for_xml(kIntrospection, &error));
        if (!node_) {
            why_not = std::string("bad interface description: ") + error->message;
            g_error_free(error);
            return false;
        }
        static const GDBusInterfaceVTable vtable = {
            &Mpris::on_method_call, &Mpris::on_get_property, &Mpris::on_set_property, {}};
        for (GDBusInterfaceInfo** interface = node_->interfaces; *interface; ++interface) {
            const guint id = g_dbus_connection_register_object(
                connection_.get(), kObjectPath, *interface, &vtable, this, nullptr, &error);
            if (id == 0) {
                why_not = std::string("cannot offer ") + (*interface)->name + ": " + error->message;
                g_error_free(error);
                return false;
            }
            registrations_.push_back(id);
        }
        if (request_name(connection_.get(), kBusName, why_not)) {
            return true;
        }
        // MPRIS' way for a second instance: a name of its own beside the first one's.
        std::string second_why_not;
        return request_name(connection_.get(),
                            std::string(kBusName) + ".instance" + std::to_string(::getpid()),
                            second_why_not);
    }

    void update(const MediaState& state) override {
        GVariantBuilder changed;
        g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
        bool any = false;
        {
            const std::lock_guard lock(mutex_);
            const MediaState before = std::exchange(state_, state);
            if (state_.playing != before.playing) {
                g_variant_builder_add(&changed, "{sv}", "PlaybackStatus", playback_status(state_));
                any = true;
            }
            if (state_.playing != before.playing || state_.station != before.station ||
                state_.title != before.title) {
                ++track_;
                g_variant_builder_add(&changed, "{sv}", "Metadata", metadata());
                any = true;
            }
            if (state_.volume && state_.volume != before.volume) {
                g_variant_builder_add(&changed, "{sv}", "Volume",
                                      g_variant_new_double(*state_.volume / 100.0));
                any = true;
            }
        }
        if (!any) {
            g_variant_builder_clear(&changed);
            return;
        }
        g_dbus_connection_emit_signal(
            connection_.get(), nullptr, kObjectPath, "org.freedesktop.DBus.Properties",
            "PropertiesChanged", g_variant_new("(sa{sv}as)", kPlayerInterface, &changed, nullptr),
            nullptr);
    }

  private:
    static GVariant* playback_status(const MediaState& state) {
        return g_variant_new_string(state.playing ? "Playing" : "Stopped");
    }

    // Under the lock.
    GVariant* metadata() const {
        GVariantBuilder entries;
        g_variant_builder_init(&entries, G_VARIANT_TYPE("a{sv}"));
        if (!state_.playing) {
            g_variant_builder_add(&entries, "{sv}", "mpris:trackid",
                                  g_variant_new_object_path(kNoTrack));
            return g_variant_builder_end(&entries);
        }
        // A new id for every station and title, so that the desktop takes each as a new track.
        const std::string track = "/org/wavelark/track/" + std::to_string(track_);
        g_variant_builder_add(&entries, "{sv}", "mpris:trackid",
                              g_variant_new_object_path(track.c_str()));
        g_variant_builder_add(&entries, "{sv}", "xesam:title",
                              utf8_variant(state_.title.empty() ? state_.station : state_.title));
        GVariantBuilder artists;
        g_variant_builder_init(&artists, G_VARIANT_TYPE("as"));
        g_variant_builder_add_value(&artists, utf8_variant(state_.station));
        g_variant_builder_add(&entries, "{sv}", "xesam:artist", g_variant_builder_end(&artists));
        return g_variant_builder_end(&entries);
    }

    // Runs `command` on the main thread, if the program gave one.
    void post(const std::function<void()>& command) {
        if (command) {
            run_on_main_(command);
        }
    }

    void method_call(const std::string& interface, const std::string& method, GVariant* parameters,
                     GDBusMethodInvocation* invocation) {
        if (interface == kPlayerInterface) {
            if (method == "Play") {
                post(commands_.play);
            } else if (method == "Pause" || method == "Stop") {
                // A radio has nothing to pause.
                post(commands_.stop);
            } else if (method == "PlayPause") {
                post(commands_.play_pause);
            } else if (method == "Next") {
                post(commands_.next);
            } else if (method == "Previous") {
                post(commands_.previous);
            } else if (method == "OpenUri") {
                // Only the directory's stations play: an address from the bus plays nothing.
                g_dbus_method_invocation_return_dbus_error(
                    invocation, "org.freedesktop.DBus.Error.NotSupported",
                    "Wavelark plays only the stations of its directory");
                return;
            }
            // Seek and SetPosition: a stream has no position (CanSeek is false).
        }
        // Raise and Quit: CanRaise and CanQuit are false.
        (void)parameters;
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    GVariant* property(const std::string& interface, const std::string& name, GError** error) {
        if (interface == kRootInterface) {
            if (name == "Identity") {
                return g_variant_new_string("Wavelark");
            }
            if (name == "DesktopEntry") {
                return g_variant_new_string("wavelark");
            }
            if (name == "SupportedUriSchemes" || name == "SupportedMimeTypes") {
                return g_variant_new_strv(nullptr, 0);
            }
            return g_variant_new_boolean(FALSE);
        }
        const std::lock_guard lock(mutex_);
        if (name == "PlaybackStatus") {
            return playback_status(state_);
        }
        if (name == "Metadata") {
            return metadata();
        }
        if (name == "Volume") {
            if (!state_.volume) {
                // Left out of GetAll until a level is known: MPRIS has no "unknown" level.
                g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_FAILED,
                            "The volume is not known until it has been set");
                return nullptr;
            }
            return g_variant_new_double(*state_.volume / 100.0);
        }
        if (name == "Position") {
            return g_variant_new_int64(0);
        }
        if (name == "Rate" || name == "MinimumRate" || name == "MaximumRate") {
            return g_variant_new_double(1.0);
        }
        return g_variant_new_boolean(name != "CanSeek");
    }

    bool set_property(const std::string& name, GVariant* value, GError** error) {
        if (name == "Rate") {
            // A stream plays at its own rate; MPRIS lets a player ignore other rates.
            return true;
        }
        const double volume = g_variant_get_double(value);
        if (!std::isfinite(volume)) {
            g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "Not a volume");
            return false;
        }
        // MPRIS: a negative volume means 0.0; there is nothing above full.
        const int percent = static_cast<int>(std::lround(std::clamp(volume, 0.0, 1.0) * 100.0));
        if (commands_.set_volume) {
            run_on_main_([set_volume = commands_.set_volume, percent] { set_volume(percent); });
        }
        return true;
    }

    static void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar* interface,
                               const gchar* method, GVariant* parameters,
                               GDBusMethodInvocation* invocation, gpointer self) {
        static_cast<Mpris*>(self)->method_call(interface, method, parameters, invocation);
    }

    static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*,
                                     const gchar* interface, const gchar* name, GError** error,
                                     gpointer self) {
        return static_cast<Mpris*>(self)->property(interface, name, error);
    }

    static gboolean on_set_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                    const gchar* name, GVariant* value, GError** error,
                                    gpointer self) {
        return static_cast<Mpris*>(self)->set_property(name, value, error) ? TRUE : FALSE;
    }

    SessionBus connection_;
    const MediaCommands commands_;
    const std::function<void(std::function<void()>)> run_on_main_;
    std::unique_ptr<GDBusNodeInfo, NodeInfoDeleter> node_;
    std::vector<guint> registrations_;
    std::mutex mutex_;
    MediaState state_;
    unsigned long long track_ = 0;
};

}  // namespace

std::unique_ptr<MediaControls> start_media_controls(
    MediaCommands commands, std::function<void(const std::string&)> report_line,
    std::function<void(std::function<void()>)> run_on_main) {
    std::string why_not;
    SessionBus connection = connect_session_bus(why_not);
    if (!connection) {
        report_line("No desktop media controls: " + why_not);
        return nullptr;
    }
    auto controls =
        std::make_unique<Mpris>(std::move(connection), std::move(commands), std::move(run_on_main));
    if (!controls->start(why_not)) {
        report_line("No desktop media controls: " + why_not);
        return nullptr;
    }
    return controls;
}
