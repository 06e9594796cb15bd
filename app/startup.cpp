#include "app/startup.h"

#include "app/diagnostics.h"
#include "app/local_address.h"
#include "app/program_directory.h"
#include "stations/station_directory.h"

namespace {

constexpr const char* kVersion = ".35";

}  // namespace

void start_up(AppContext& ctx) {
    set_default_settings(ctx.config);

    print_line(std::string("Starting Wavelark v") + kVersion);
    print_line(std::string("Please report any problems to ") + WAVELARK_SUPPORT_ADDRESS + ".");
    print_line("");

    ctx.program_dir = program_directory();
    ctx.current_directory = with_trailing_separator(ctx.program_dir);
    ctx.directory_server = WAVELARK_DIRECTORY_SERVER;

    // Ends the process when there is no directory: the program is of no use without stations.
    ctx.radio_stations = update_stations_list(ctx);
    ctx.station_lists = build_station_lists(ctx.radio_stations);

    persistent_config_load(ctx.config, ctx.program_dir);
    // Found after the settings, because it is the address that faces the device.
    ctx.local_ip = find_local_ip(ctx.config.text("chumby_addy"));
}
