// Where no directory service is built, playlists are read without the station-export readers
// and their libraries: an export is then an input of no known format.
#include "playlists/playlist_readers.h"

PlaylistFormat read_json_export(std::string_view, std::size_t, StationCollector&) {
    throw PlaylistError({1, 0}, "station exports are read by the directory service only");
}

PlaylistFormat read_csv_export(std::string_view, bool, StationCollector&) {
    throw PlaylistError({1, 0}, "station exports are read by the directory service only");
}
