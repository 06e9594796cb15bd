/*
 * Keeps the recently played stations and the titles heard, newest first, and stores them as a
 * line-based text of two bracketed sections. history_document writes that text and
 * read_history_document parses it back into the same two lists, with tabs between fields. A
 * PlayHistory loads the file once when it is built; played and heard change the lists under mutex_
 * and rewrite the whole file through save each time. heard counts a title once per play: played,
 * or a title from another station, resets playing_ and heard_in_play_. The songs observer is
 * copied under the lock and called after the lock is released.
 */
#include "control/play_history.h"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <stdexcept>

#include "control/sleep_timer.h"
#include "control/user_file.h"

namespace {

constexpr std::string_view kRecentSection = "[recently_played]";
constexpr std::string_view kSongsSection = "[song_history]";
constexpr std::string_view kStationKey = "station = ";
constexpr std::string_view kSongKey = "song = ";

// One field of a line: tabs separate the fields and a line feed ends the line, so neither (nor
// any other control character) may stand in a field.
void append_field(std::string& line, std::string_view text) {
    // Casting to unsigned char keeps bytes of 0x80 and above, such as UTF-8, while tabs, line
    // feeds, other control bytes and DEL become spaces. A title "A\tB" is written as "A B", so
    // split_fields still finds the right number of fields.
    for (const char c : text) {
        line += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? ' ' : c;
    }
}

// Always returns at least one field, and empty ones are kept: "a\t\tb" gives "a", "", "b", and ""
// gives one empty field. When no tab is left, tab - start is huge but substr clamps it to the rest
// of the text.
std::vector<std::string_view> split_fields(std::string_view value) {
    std::vector<std::string_view> fields;
    for (std::size_t start = 0;;) {
        const std::size_t tab = value.find('\t', start);
        fields.push_back(value.substr(start, tab - start));
        if (tab == std::string_view::npos) {
            return fields;
        }
        start = tab + 1;
    }
}

}  // namespace

std::string song_time(const HeardSong& song) {
    return local_time_text(song.time, "%Y-%m-%d %H:%M");
}

std::string song_line(const HeardSong& song) {
    return song_time(song) + '\t' + song.station + '\t' + song.title;
}

std::string history_document(const std::vector<RememberedStation>& recent,
                             const std::vector<HeardSong>& songs) {
    // The reader skips lines starting with ';', so these three header lines are read back as
    // comments.
    std::string text =
        "; Wavelark's recently played stations and the titles heard, newest first.\n"
        "; station = name<TAB>genre<TAB>frequency<TAB>stream address\n"
        "; song = seconds since 1970 (UTC)<TAB>station<TAB>title\n";
    text += kRecentSection;
    text += '\n';
    for (const RememberedStation& station : recent) {
        text += kStationKey;
        // The fields are written in the order the reader expects: name, genre, frequency, address.
        // A tab goes before each field but the first, which is found by its address rather than
        // its text.
        for (const std::string* field :
             {&station.name, &station.genre, &station.frequency, &station.stream_url}) {
            if (field != &station.name) {
                text += '\t';
            }
            append_field(text, *field);
        }
        text += '\n';
    }
    text += kSongsSection;
    text += '\n';
    for (const HeardSong& song : songs) {
        text += kSongKey;
        // duration_cast truncates, so fractions of a second are lost. The shown minutes survive a
        // write and read back.
        text += std::to_string(
            std::chrono::duration_cast<std::chrono::seconds>(song.time.time_since_epoch()).count());
        text += '\t';
        append_field(text, song.station);
        text += '\t';
        append_field(text, song.title);
        text += '\n';
    }
    return text;
}

void read_history_document(std::string_view document, std::vector<RememberedStation>& recent,
                           std::vector<HeardSong>& songs) {
    // Stays empty until a section header is read, so an entry line before any header fails.
    std::string_view section;
    std::size_t number = 0;
    while (!document.empty()) {
        ++number;
        const std::size_t end = document.find('\n');
        std::string_view line = document.substr(0, end);
        // A last line with no final line feed is still read.
        document = end == std::string_view::npos ? std::string_view() : document.substr(end + 1);
        // Strips a trailing carriage return, so a file saved with CRLF line ends reads the same.
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        // Reports the 1-based line number, counting blank and comment lines too.
        const auto fail = [&] {
            throw std::runtime_error("line " + std::to_string(number) + " is not understood");
        };
        if (line.empty() || line.starts_with(';')) {
            continue;
        }
        if (line == kRecentSection || line == kSongsSection) {
            section = line;
            continue;
        }
        if (section == kRecentSection && line.starts_with(kStationKey)) {
            const auto fields = split_fields(line.substr(kStationKey.size()));
            // The name and address must not be empty, while genre and frequency may be. Lines
            // beyond the limit are still checked but not kept.
            if (fields.size() != 4 || fields[0].empty() || fields[3].empty()) {
                fail();
            }
            if (recent.size() < kRecentStations) {
                recent.push_back({std::string(fields[0]), std::string(fields[1]),
                                  std::string(fields[2]), std::string(fields[3])});
            }
        } else if (section == kSongsSection && line.starts_with(kSongKey)) {
            const auto fields = split_fields(line.substr(kSongKey.size()));
            long long seconds = 0;
            // from_chars must use the whole first field. The separate empty check is needed
            // because for "" the returned ptr already equals the end; "12x" fails the ptr test.
            if (fields.size() != 3 ||
                std::from_chars(fields[0].data(), fields[0].data() + fields[0].size(), seconds)
                        .ptr != fields[0].data() + fields[0].size() ||
                fields[0].empty()) {
                fail();
            }
            if (songs.size() < kSongHistoryLength) {
                songs.push_back(
                    {std::chrono::system_clock::time_point(std::chrono::seconds(seconds)),
                     std::string(fields[1]), std::string(fields[2])});
            }
        } else {
            fail();
        }
    }
}

// Any exception while reading also empties whatever read_history_document had appended so far. The
// damaged file is moved aside, so a later save starts a new file. An absent file leaves both lists
// empty.
PlayHistory::PlayHistory(std::filesystem::path file) : file_(std::move(file)) {
    try {
        if (const std::optional<std::string> document = read_user_file(file_)) {
            read_history_document(*document, recent_, songs_);
        }
    } catch (const std::exception& error) {
        recent_.clear();
        songs_.clear();
        set_aside_damaged_file(file_, error.what());
    }
}

std::vector<RememberedStation> PlayHistory::recently_played() const {
    const std::lock_guard lock(mutex_);
    return recent_;
}

std::vector<HeardSong> PlayHistory::songs() const {
    const std::lock_guard lock(mutex_);
    return songs_;
}

// Removing every entry with the same name and address before inserting keeps each station once.
// For example, [A, B, C] with B played becomes [B, A, C], and an eleventh station drops the
// oldest.
void PlayHistory::played(const RememberedStation& station) {
    const std::lock_guard lock(mutex_);
    std::erase_if(recent_,
                  [&](const RememberedStation& kept) { return kept.same_station(station); });
    recent_.insert(recent_.begin(), station);
    if (recent_.size() > kRecentStations) {
        recent_.resize(kRecentStations);
    }
    playing_ = station.name;
    heard_in_play_.clear();
    save();
}

void PlayHistory::heard(const std::string& station, const std::string& title,
                        std::chrono::system_clock::time_point time) {
    std::function<void()> observer;
    {
        const std::lock_guard lock(mutex_);
        if (station.empty() || title.empty()) {
            return;
        }
        // A title of another station than the one played last (a station not kept as played)
        // begins a play of its own.
        if (station != playing_) {
            playing_ = station;
            heard_in_play_.clear();
        }
        // A title already heard in this play is not kept, saved or reported. An example is the
        // same title returned by a later read of the stream.
        if (!heard_in_play_.insert(title).second) {
            return;
        }
        songs_.insert(songs_.begin(), HeardSong{time, station, title});
        if (songs_.size() > kSongHistoryLength) {
            songs_.resize(kSongHistoryLength);
        }
        save();
        // The observer is copied here and called after the lock is released, so it may call
        // songs() without deadlocking.
        observer = songs_observer_;
    }
    if (observer) {
        observer();
    }
}

void PlayHistory::set_songs_observer(std::function<void()> observer) {
    const std::lock_guard lock(mutex_);
    songs_observer_ = std::move(observer);
}

// Called only with mutex_ held. A history built without a file has an empty file_ and never
// writes.
void PlayHistory::save() const {
    if (!file_.empty()) {
        write_user_file(file_, history_document(recent_, songs_));
    }
}
