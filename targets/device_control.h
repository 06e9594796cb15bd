#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "base/alert.h"
#include "base/process.h"
#include "stations/station_choice.h"
#include "stations/stream_lookup.h"
#include "targets/playlist_address.h"
#include "targets/request_outcome.h"
#include "targets/ssh_client.h"
#include "targets/waiting_client.h"

// How long one device command may take before its client is ended and the device counts as
// unreachable: a route that swallows packets would otherwise keep it waiting for minutes.
inline constexpr std::chrono::milliseconds kDeviceCommandTimeLimit{15000};

// How long a device whose command did not finish has to answer a connection of its own before
// it counts as unreachable.
inline constexpr std::chrono::milliseconds kDeviceAnswerCheckLimit{5000};

// How much of each of the client's outputs is kept: its first lines, which is all that is shown
// or examined. The rest is read away, so a device that prints without end costs nothing.
inline constexpr std::size_t kDeviceOutputKept = 8192;

// The device over SSH: runs its commands as root through the SSH client (see
// targets/ssh_client.h). Everything it uses is handed to it once at start-up and must outlive
// it. Several threads may use it at once. Its state: the host-key question now open, so that
// requests meeting the same key wait for one answer instead of asking again, and the upstream
// connection to the device. The upstream (a client that runs no command) is started once a
// command has been answered and carries every later command without a new handshake; when it
// has gone (device restarted, network changed, client ended), the next command makes its own
// connection and a new upstream comes up after it. Once the upstream has had time for its
// handshake, one client waits connected through it for the next command (see WaitingClient), and
// a new one is started after each command that went through the upstream, so that a command
// costs neither a client's start nor a channel's opening; a command that finds none ready goes as
// before. The close sequence ends these clients with the others.
class DeviceLink {
  public:
    // `address`: the device's address (config "chumby_addy"); `program_dir`: where the SSH client
    // and configuration.ini lie; `alerts`: where "Whoops..." messages go (nullptr: one line on
    // standard output instead); `streams`: the directory's stations; `local_ip`: the address the
    // device fetches spoken text from; `speech_port`: the port this PC's file server listens on
    // (80 keeps it out of the address), 0 when it could not start (speech is then not sent).
    DeviceLink(std::string address, std::filesystem::path program_dir, ProcessServices& processes,
               AlertSink* alerts, const StreamLookup& streams, std::string local_ip,
               int speech_port = 80);
    // Ends the upstream connection and the client waiting for a command.
    ~DeviceLink();
    DeviceLink(const DeviceLink&) = delete;
    DeviceLink& operator=(const DeviceLink&) = delete;

    // The description's entry point: decodes the text parameter once and runs play() or
    // set_volume(). Actions: "volume" with a level of digits ("0" to "100"); "play" with a
    // station key, "STOP", a key containing "random" in any letter case that is not a station's,
    // or "tts" (see decode_station_parameter). Any other action or level sends nothing and
    // writes one line saying why.
    void control_chumby(std::string_view action, std::string_view parameter);

    // Runs btplay on the device with the chosen station's stream address, STOP, the directory
    // service's random stream or the spoken file on this PC's file server, quoted for the
    // device's shell, and returns when the client has ended; `report` is told how it ended. A
    // playlist address is given as the first stream of its playlist (see PlaylistAddresses).
    // Once `still_wanted` says false before the command is sent (checked while the playlist is
    // fetched, which then goes on by itself for the next choice), sends nothing, writes one
    // line and reports superseded.
    void play(const StationChoice& choice, const OutcomeReport& report = {},
              const StillWanted& still_wanted = {});
    // The stream address the device is given for the station address `url`: for a playlist
    // address its first stream (fetched once for the run, as play() does), else `url` itself.
    // Safe to call from any thread; may wait for the playlist's fetch.
    std::string stream_for(const std::string& url) { return playlist_addresses_->for_device(url); }
    // Runs "chumby_set_volume <level>" for `level` from 0 to 100 the same way.
    void set_volume(int level, const OutcomeReport& report = {});
    // Runs "true", which changes nothing on the device, the same way: whether the device answers
    // at this address, as a play would find it.
    void check_connection(const OutcomeReport& report = {});
    // An unreachable device then only gets its message, without configuration.ini opened: for
    // a link that checks an address the user is editing elsewhere.
    void leave_configuration_closed() { opens_configuration_ = false; }
    // The device is no longer the target (the mode changed): ends the client waiting for the
    // next command. The next command that goes through the upstream starts one again.
    void set_aside();
    // Whether a client waits, connected, for the next command.
    bool client_waiting();

    // What play() and set_volume() do with the client.
    // Writes the client's command line, then the first line of its output and of its error
    // output. When the client's own error lines report a failure (see ssh_failure), shows the
    // "Whoops..." message for its cause (blocking until it is closed): an unreachable address, a
    // refused connection, a refused login, a changed host key, or a device silent for the time
    // limit. Where the address is the likely cause (unreachable, silent) it then opens
    // configuration.ini in the program directory as a document, once per link at most. Sends
    // nothing, and writes one line saying why, for an unknown action, a level that is not digits, a
    // key that matches no station, or a client that is missing or cannot be started. Tells the
    // report the outcome before any message is shown. Throws nothing of its own.
    //
    // A client still running after kDeviceCommandTimeLimit is ended and one line names the
    // time-out. A device that then answers a connection of its own (within
    // kDeviceAnswerCheckLimit) did not finish the command: its outcome is unknown and a message
    // says so, without the configuration; one that does not counts as unreachable. A connection
    // that dropped or that the device closed gives the outcome unknown and a message saying the
    // command may or may not have run. When the client meets a device key it has not cached, asks
    // (through `alerts`) whether to trust the key shown; Yes lets the client store exactly that key
    // in its own cache and run the command, No stores and runs nothing. A key that differs from the
    // cached one gives a warning and runs nothing, unless a second question (default No) says to
    // replace it. Either way the key is stored only if the device still offers the one shown;
    // otherwise the user is told and nothing is stored. Requests that meet a key whose question is
    // open wait for its answer and follow it.

  private:
    // One host-key question and its answer, shared by every request that met the same key.
    struct OpenQuestion {
        bool answered = false;
        bool trusted = false;
    };

    using Tell = std::function<void(RequestOutcome)>;
    // The address the device is given for `url` (see PlaylistAddresses::for_device); nothing
    // when `still_wanted` turned false first.
    std::optional<std::string> device_stream(const std::string& url,
                                             const StillWanted& still_wanted);
    // Runs `command` on the device through the client; tells how it ended.
    void run_command(const std::string& command, const Tell& tell);
    // Runs the client and prints its response; returns its output.
    ProcessOutput run_client(const std::vector<std::string>& arguments, const InputAnswer& answer);
    // Hands `command` to the client waiting for it, when one is ready, and tells how it ended;
    // returns false, having sent nothing, when none was there to take it.
    bool run_waiting(const std::filesystem::path& client, const std::string& command,
                     const Tell& tell);
    // Writes the first line of each of the client's outputs.
    void print_response(const ProcessOutput& output);
    // Tells how `output` of the client run with `arguments` ended, then reports the failures in
    // it a user must see (time-out, dropped or no connection).
    void report_failure(const ProcessOutput& output, const std::vector<std::string>& arguments,
                        const Tell& tell);
    // Whether the device answers a connection of its own through `client` now.
    bool device_answers(const std::filesystem::path& client);
    // Deals with a host-key question the client asked for `arguments`; tells how it ended.
    void settle_host_key(const HostKeyQuestion& question, const std::vector<std::string>& arguments,
                         const Tell& tell);
    // Whether the user trusts the offered key: asks, or waits for the same question already open.
    bool trusted(const HostKeyQuestion& question);
    // Asks the user about `question`; returns whether the key may be stored.
    bool ask_user(const HostKeyQuestion& question);
    // The host-key question the client asks over a connection that runs nothing, when it asks
    // one; `took` is how long the command's own run took.
    std::optional<HostKeyQuestion> client_question(const std::filesystem::path& client,
                                                   std::chrono::milliseconds took);
    // Whether the upstream connection runs and has had time to finish its handshake.
    bool upstream_running();
    // Starts the upstream through `client` unless it runs; `handshake` is how long the command
    // that just ended took over a connection of its own or the upstream.
    void keep_upstream(const std::filesystem::path& client, std::chrono::milliseconds handshake);
    // Ends the upstream, if any, and the client waiting through it.
    void end_upstream();
    // Has a waiting client started at `due` (or once the upstream is usable, if later); the
    // caller holds upstream_mutex_.
    void start_waiting_client_at(std::chrono::steady_clock::time_point due);
    // The thread that starts the waiting clients when they are due, until the link ends.
    void start_clients_ahead();
    // Whether the upstream connection offers itself for sharing now (asks the client).
    bool upstream_offers_itself(const std::filesystem::path& client);

    std::string address_;
    std::filesystem::path program_dir_;
    ProcessServices& processes_;
    AlertSink* alerts_;
    const StreamLookup& streams_;
    std::string local_ip_;
    int speech_port_;
    bool opens_configuration_ = true;
    // Shared with the fetches a superseded request left running.
    std::shared_ptr<PlaylistAddresses> playlist_addresses_ = std::make_shared<PlaylistAddresses>();

    std::mutex questions_mutex_;
    std::condition_variable question_answered_;
    // Keyed by the device's address and the offered key's kind and fingerprint line.
    std::map<std::string, std::shared_ptr<OpenQuestion>> questions_;

    // configuration.ini is opened once a run at most.
    std::atomic<bool> configuration_opened_ = false;

    std::mutex upstream_mutex_;
    std::optional<ProcessId> upstream_;
    std::chrono::steady_clock::time_point upstream_usable_;
    // The client the upstream was started through.
    std::filesystem::path upstream_client_;
    // The client waiting for the next command, and when the next one is to start.
    std::unique_ptr<WaitingClient> waiting_;
    std::optional<std::chrono::steady_clock::time_point> waiting_due_;
    // False from set_aside() until the next command.
    bool waiting_wanted_ = false;
    bool closing_ = false;
    std::condition_variable waiting_wake_;
    std::thread waiting_starter_;
};
