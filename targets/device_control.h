#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/alert.h"
#include "base/process.h"
#include "stations/station_list.h"

// How one device command ended: the device answered, could not be reached, or nothing was sent
// (an unknown action or key, a bad level, no SSH client).
enum class DeviceResult { answered, unreachable, not_sent };

// Told how each device command ended, on the thread that ran it; must not throw.
using DeviceObserver =
    std::function<void(std::string_view action, std::string_view parameter, DeviceResult result)>;

// The device over SSH: runs its commands as root through the SSH client (see
// targets/ssh_client.h). Everything it uses is handed to it once at start-up and must outlive
// it; it keeps no state of its own, so several threads may use it at once.
class DeviceLink {
  public:
    // `address`: the device's address (config "chumby_addy"); `program_dir`: where the SSH client
    // and configuration.ini lie; `alerts`: where "Whoops..." messages go (nullptr: one line on
    // standard output instead); `streams`: the directory's stations; `local_ip`: the address the
    // device fetches spoken text from; `observer` (optional): told how each command ended.
    DeviceLink(std::string address, std::filesystem::path program_dir, ProcessServices& processes,
               AlertSink* alerts, const StreamLookup& streams, std::string local_ip,
               DeviceObserver observer = {});

    // Runs one command on the device and returns when the client has ended. Actions:
    //   "volume" with a level of digits ("0" to "100"): runs "chumby_set_volume <level>";
    //   "play" with a station key, "STOP", a key containing "random" in any letter case that is
    //   not a station's, or "tts": runs btplay with the station's stream address, STOP, the
    //   directory service's random stream or the spoken file on this PC's file server, quoted
    //   for the device's shell.
    // Writes the client's command line, then the first line of its output and of its error
    // output. When the first error line says the device cannot be reached, shows the "Whoops..."
    // message (blocking until it is closed) and then opens configuration.ini in the program
    // directory as a document. Sends nothing, and writes one line saying why, for an unknown
    // action, a level that is not digits, a key that matches no station, or a client that is
    // missing or cannot be started. Tells the observer the result before any message is shown.
    // Throws nothing of its own.
    void control_chumby(std::string_view action, std::string_view parameter);

  private:
    std::string address_;
    std::filesystem::path program_dir_;
    ProcessServices& processes_;
    AlertSink* alerts_;
    const StreamLookup& streams_;
    std::string local_ip_;
    DeviceObserver observer_;
};

// Whether a play request's key asks the device for the random stream: it holds "random" in any
// letter case. Checked only for keys that name no station, so every station plays itself.
bool is_random_key_for_device(std::string_view key);
