#include "app/startup.h"

#include <exception>

#include "app/diagnostics.h"
#include "app/local_address.h"
#include "app/process.h"
#include "app/program_directory.h"
#include "speech/file_server.h"
#include "speech/speech_queue.h"
#include "speech/synthesiser.h"
#include "stations/station_directory.h"

namespace {

constexpr const char* kVersion = ".35";

}  // namespace

void start_up(AppContext& ctx) {
    // First, so that no later step runs short of descriptors.
    raise_open_file_limit();
    set_default_settings(ctx.config);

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
    ctx.speech_queue = std::make_shared<SpeechQueue>();

    print_line(std::string("Starting Wavelark v") + kVersion);
    print_line(std::string("Please report any problems to ") + WAVELARK_SUPPORT_ADDRESS + ".");
    print_line("");
    if (!synthesiser_failure.empty()) {
        print_line("No speech: " + synthesiser_failure);
    }

    // Found before the file server starts, because the server hands out files from it.
    ctx.program_dir = program_directory();
    ctx.current_directory = with_trailing_separator(ctx.program_dir);
    start_file_server(ctx);
    ctx.directory_server = WAVELARK_DIRECTORY_SERVER;

    // Ends the process when there is no directory: the program is of no use without stations.
    ctx.radio_stations = update_stations_list(ctx);
    ctx.station_lists = build_station_lists(ctx.radio_stations);

    persistent_config_load(ctx.config, ctx.program_dir);
    // Found after the settings, because it is the address that faces the device.
    ctx.local_ip = find_local_ip(ctx.config.text("chumby_addy"));
}
