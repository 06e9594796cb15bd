#pragma once

#include <optional>
#include <string>

#include "stations/station_choice.h"
#include "stations/stream_lookup.h"

// A station kept outside the directory (a favourite, a recently played one): what it takes to
// play it when the directory no longer lists it.
struct RememberedStation {
    std::string name;
    // "college", "community" or "internet" (or whatever the directory said).
    std::string genre;
    std::string frequency;
    std::string stream_url;

    // Two are the same station when they have one name and one address.
    bool same_station(const RememberedStation& other) const {
        return name == other.name && stream_url == other.stream_url;
    }
    bool operator==(const RememberedStation&) const = default;
};

// The station `choice` names in `streams` (its own name and address for one kept outside the
// directory); nothing for other choices and for a key no station has.
std::optional<RememberedStation> remembered_station(const StreamLookup& streams,
                                                    const StationChoice& choice);

// The choice that plays `station`: the directory's own station when it lists one of that name
// and address, else the station by its own address.
StationChoice choice_for(const StreamLookup& streams, const RememberedStation& station);
