#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/alert.h"
#include "app/process.h"
#include "app/settings.h"
#include "stations/station_list.h"

class Synthesiser;
class SpeechQueue;

// Everything the program shares across its parts for one run. Start-up fills it; afterwards only
// `config` changes (it has its own lock). Tests build their own.
struct AppContext {
    Settings config;
    // The program directory, where every file of the program lives, and the same as text with
    // a trailing separator.
    std::filesystem::path program_dir;
    std::string current_directory;
    // The address the device is told to fetch spoken text from.
    std::string local_ip;
    // Scheme and host of the station directory service, e.g. "http://127.0.0.1:8731".
    std::string directory_server;

    std::vector<StationRecord> radio_stations;
    StationLists station_lists;

    std::shared_ptr<Synthesiser> tts;
    std::vector<std::string> voices;
    std::shared_ptr<SpeechQueue> speech_queue;

    ProcessServices processes;
    AlertSink* alerts = nullptr;
};
