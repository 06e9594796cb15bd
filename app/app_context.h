#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/directory_load.h"
#include "base/alert.h"
#include "base/process.h"
#include "control/chooser_list.h"
#include "control/control_actions.h"
#include "control/favourites.h"
#include "control/now_playing.h"
#include "control/play_history.h"
#include "control/program_menu.h"
#include "control/settings_editing.h"
#include "control/sleep_timer.h"
#include "control/status_report.h"
#include "settings/settings.h"
#include "speech/speech_request.h"
#include "speech/synthesiser.h"
#include "stations/stream_lookup.h"
#include "targets/current_device.h"
#include "targets/player_control.h"

// The program's objects for one run, built once by start-up and wired together here; nothing
// below app/ sees this whole. Afterwards only `config` changes (it has its own lock).
struct AppContext {
    Settings config;
    // The program directory, where every file of the program lives.
    std::filesystem::path program_dir;
    // The address the device is told to fetch spoken text from.
    std::string local_ip;
    // The station directory service (e.g. "http://127.0.0.1:8731"), taken apart once.
    DirectoryServer directory_server;

    StreamLookup streams;
    StationLists station_lists;
    // Fetches and reads the station directory on a worker from the start of main; start-up
    // takes its stations, lists and service from it.
    std::unique_ptr<DirectoryLoader> directory_loader;

    std::shared_ptr<Synthesiser> tts;
    std::vector<std::string> voices;

    ProcessServices processes;
    AlertSink* alerts = nullptr;

    // The outcome of the last device or player action, shown by the window's status light.
    std::unique_ptr<StatusReport> status;
    // Reads the title of the station playing from its stream and hands it to `status`.
    std::unique_ptr<NowPlaying> now_playing;

    // The targets, built last, once the address, the stations and the local address are known.
    // The device link for the address in force; the settings dialog may change it.
    std::unique_ptr<CurrentDevice> device;
    std::unique_ptr<PlayerControl> player;
    std::unique_ptr<SpeechRequests> speech;
    // What the window's controls do: sends each request to the target of the mode.
    std::unique_ptr<ControlActions> actions;

    // The program menu and what it keeps: favourites, recently played and the titles heard
    // (the user's files beside pickled.ini), and the sleep timer.
    std::unique_ptr<Favourites> favourites;
    std::unique_ptr<PlayHistory> history;
    std::unique_ptr<SleepTimer> sleep_timer;
    std::unique_ptr<ProgramMenu> menu;
    // What the settings dialog edits, and what start-up found in configuration.ini.
    SettingsEditing settings_editing;
};
