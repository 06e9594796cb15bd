#include "app/startup.h"

#include <chrono>
#include <exception>
#include <stdexcept>
#include <thread>

#include "app/control_targets.h"
#include "app/settings_wiring.h"
#include "base/diagnostics.h"
#include "base/process.h"
#include "base/program_directory.h"
#include "net/host_addresses.h"
#include "net/local_address.h"
#include "settings/mode.h"
#include "settings/startup_settings.h"
#include "speech/file_server.h"
#include "stations/station_directory.h"

namespace {

// After a start of the bundled service: keeps a copy of a stations.xml it served, or says what
// is wrong with a broken one. The box comes once the window is up (a worker waits for it), so
// the program is there to use while the user reads it.
void report_stations_served(const LocalDirectoryService& service,
                            const std::filesystem::path& program_dir, AlertSink* alerts) {
    if (!service.damaged_stations.empty()) {
        // One line: the box's paragraphs run on with a space between them.
        std::string line = service.damaged_stations;
        for (std::size_t at = line.find("\n\n"); at != std::string::npos; at = line.find("\n\n")) {
            line.replace(at, 2, " ");
        }
        print_line(line);
        if (alerts) {
            std::thread([alerts, text = service.damaged_stations] {
                alerts->show("Whoops...", text);
            }).detach();
        }
    } else if (service.state == LocalDirectoryService::State::started) {
        keep_last_good_stations(program_dir);
    }
}

void start_steps(AppContext& ctx) {
    // First, so that no later step runs short of descriptors.
    raise_open_file_limit();
    set_default_settings(ctx.config);
    if (!ctx.directory_loader) {
        ctx.directory_loader =
            std::make_unique<DirectoryLoader>(program_directory(), ctx.processes);
    }

    // The synthesiser comes up before anything is printed; without one the program still runs
    // and each speech request says why it cannot speak.
    std::string synthesiser_failure;
    try {
        ctx.tts = create_synthesiser();
        ctx.voices = ctx.tts->voice_names();
    } catch (const std::exception& error) {
        ctx.tts.reset();
        synthesiser_failure = error.what();
    }

    // The banner shows the minor version with its leading full stop (".35" for 0.35).
    const std::string version = WAVELARK_VERSION;
    print_line("Starting Wavelark v" + version.substr(version.find('.')));
    print_line(std::string("Please report any problems to ") + WAVELARK_SUPPORT_ADDRESS + ".");
    print_line("");
    if (!synthesiser_failure.empty()) {
        print_line("No speech: " + synthesiser_failure);
    }
    // The directory's lines, held while the banner was due.
    ctx.directory_loader->release_lines();

    // Found before the file server starts, because the server hands out files from it.
    ctx.program_dir = program_directory();
    // Read once, ahead of the settings files: the file server and the directory come first.
    const StartupSettings startup = read_startup_settings(ctx.program_dir);
    const std::shared_ptr<FileServer> file_server =
        start_file_server(ctx.program_dir, 80, "0.0.0.0", startup.speech_fallback_port);

    persistent_config_load(ctx.config, ctx.program_dir, startup.configuration);
    // Each also in the one box the window shows once it is up.
    for (const std::string& finding : startup.findings) {
        print_line(finding);
    }

    ctx.status = std::make_unique<StatusReport>(
        ctx.config.text("chumby_addy"), [&streams = ctx.streams](const StationChoice& choice) {
            return streams.station_name(choice);
        });
    // The program menu's files, read at start-up; a damaged one is set aside with one line.
    ctx.favourites = std::make_unique<Favourites>(ctx.program_dir / kFavouritesFileName,
                                                  ctx.program_dir / "xml-model.xml");
    ctx.history = std::make_unique<PlayHistory>(ctx.program_dir / kHistoryFileName);
    // The title worker follows what the targets report playing; the song history keeps what
    // it reads.
    ctx.now_playing = std::make_unique<NowPlaying>(
        [&config = ctx.config] { return now_playing_enabled(config); },
        [status = ctx.status.get(), history = ctx.history.get()](const std::string& station,
                                                                 const std::string& title) {
            status->now_playing(station, title);
            history->heard(station, title, std::chrono::system_clock::now());
        },
        kNowPlayingInterval,
        // A playlist station's title is in the stream the device was given, not in the
        // playlist; the player reads its playlists itself.
        [&ctx](const std::string& address) {
            return current_mode(ctx.config) == Mode::chumby ? ctx.device->stream_for(address)
                                                            : address;
        });
    ctx.status->set_playing_observer(
        [&ctx](const std::optional<StationChoice>& station, const std::string& name) {
            if (ctx.menu) {
                ctx.menu->station_playing(station);
            }
            const std::optional<std::string> address =
                station ? ctx.streams.stream_url(*station) : std::nullopt;
            if (address) {
                ctx.now_playing->playing(name, *address);
            } else {
                ctx.now_playing->stopped();
            }
        });
    // Found after the settings, because it is the address that faces the device; only the
    // device fetches the spoken file, so other hosts must not fill the server's connections.
    ctx.device = std::make_unique<CurrentDevice>(
        [&ctx, file_server](const std::string& address) {
            return make_device_link(ctx, file_server, address);
        },
        ctx.config.text("chumby_addy"));
    ctx.player = std::make_unique<PlayerControl>(ctx.processes, ctx.streams,
                                                 ctx.program_dir / kSpeechFileName);
    ctx.speech = std::make_unique<SpeechRequests>(ctx.tts, ctx.voices, ctx.config,
                                                  ctx.program_dir / kSpeechFileName,
                                                  [&ctx](const std::filesystem::path& spoken_file) {
                                                      ctx.actions->play_spoken_file(spoken_file);
                                                  });
    ctx.actions =
        std::make_unique<ControlActions>(ctx.config, real_control_targets(ctx), ctx.status.get());
    ctx.sleep_timer = std::make_unique<SleepTimer>(
        [&ctx] { ctx.actions->on_station(StationChoice::stop()); },
        [&ctx] { return sleep_target_name(current_mode(ctx.config)); });
    ctx.menu = std::make_unique<ProgramMenu>(*ctx.actions, ctx.streams, *ctx.favourites,
                                             *ctx.history, *ctx.sleep_timer);
    ctx.settings_editing =
        settings_editing(ctx, file_server, startup.findings, startup.directory_server.value_or(""));
}

}  // namespace

void take_station_directory(AppContext& ctx) {
    try {
        LoadedDirectory loaded = ctx.directory_loader->take();
        ctx.directory_server = std::move(loaded.directory_server);
        ctx.streams = std::move(loaded.streams);
        ctx.station_lists = std::move(loaded.station_lists);
        report_stations_served(loaded.service, ctx.program_dir, ctx.alerts);
    } catch (const StationDirectoryError& error) {
        end_program_with_alert(ctx.alerts, "Whoops...", error.what());
    }
}

void start_up(AppContext& ctx) {
    try {
        start_steps(ctx);
    } catch (const std::exception& error) {
        const std::string text = std::string("Wavelark could not start: ") + error.what();
        print_line(text);
        end_program_with_alert(ctx.alerts, "Whoops...", text);
    }
}
