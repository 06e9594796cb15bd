/*
 * Converts between the two forms of a station. remembered_station turns a choice into a kept name,
 * genre, frequency and address; choice_for turns a kept station back into a choice.
 */
#include "control/remembered_station.h"

std::optional<RememberedStation> remembered_station(const StreamLookup& streams,
                                                    const StationChoice& choice) {
    if (choice.kind != StationChoice::Kind::station) {
        return std::nullopt;
    }
    if (!choice.own_stream_url.empty()) {
        // A station of its own carries no genre or frequency. That empty genre is what makes
        // ProgramMenu::resolve look for a kept entry.
        return RememberedStation{choice.own_name, {}, {}, choice.own_stream_url};
    }
    const std::optional<StationRecord> record = streams.station(choice);
    if (!record) {
        return std::nullopt;
    }
    return RememberedStation{
        std::string(record->text_of("station_name")), std::string(record->text_of("genre")),
        std::string(record->text_of("frequency")), std::string(record->text_of("stream_url"))};
}

StationChoice choice_for(const StreamLookup& streams, const RememberedStation& station) {
    const std::string key = station_key_for_name(station.name);
    if (const std::optional<std::uint32_t> place = streams.index().find(key)) {
        const StationRecord& record = streams.stations()[*place];
        // The directory's station is used only if its name and address both still match. A station
        // renamed or moved in the directory plays by its kept address instead.
        if (record.text_of("station_name") == station.name &&
            record.text_of("stream_url") == station.stream_url) {
            return StationChoice::station(station.name, place);
        }
    }
    return StationChoice::own_station(station.name, station.stream_url);
}
