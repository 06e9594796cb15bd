#include "directory/directory_commands.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <unordered_map>
#include <utility>

#include "base/atomic_file.h"
#include "base/large_memory.h"
#include "base/text.h"
#include "base/utf8_path.h"
#include "directory/directory_document.h"
#include "directory/edit_lock.h"
#include "directory/text_table.h"
#include "stations/station_choice.h"
#include "stations/station_directory.h"

namespace {

std::string input_name(const std::string& input) {
    return input == "-" ? "standard input" : input;
}

std::string count_of(std::size_t count, std::string_view one, std::string_view many) {
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// "FILE: line 3, column 7: reason", or "FILE: reason" for a problem without a place.
std::string located(const std::string& name, TextPosition position, const std::string& reason) {
    const std::string place = describe(position);
    return name + ": " + (place.empty() ? "" : place + ": ") + reason;
}

// The directory file's text; nothing when it does not exist. Throws DirectoryProblem when it
// cannot be read or is larger than the program downloads.
std::optional<std::string> directory_text(const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::exists(file, error) && !error) {
        return std::nullopt;
    }
    if (const auto size = std::filesystem::file_size(file, error);
        !error && size > kMaxDirectoryBytes) {
        throw DirectoryProblem({}, "it is larger than " + std::to_string(kMaxDirectoryBytes >> 20) +
                                       " MiB, more than the program downloads");
    }
    try {
        // A directory file named "-" is a file, not standard input.
        return std::string(
            read_playlist_bytes(file == "-" ? "./-" : file, kMaxDirectoryBytes).text());
    } catch (const PlaylistError& problem) {
        throw DirectoryProblem({}, problem.what());
    }
}

// The directory to edit: the file's, or an empty one when there is no file and `create` is
// set. Nothing (after a message on `err`) when it cannot be used.
std::optional<DirectoryDocument> directory_to_edit(const DirectoryFiles& files, bool create,
                                                   std::ostream& err) {
    const std::string name = path_text(files.file);
    try {
        std::optional<std::string> text = directory_text(files.file);
        if (!text) {
            if (create) {
                return empty_directory();
            }
            err << name << ": there is no such directory file\n";
            return std::nullopt;
        }
        DirectoryDocument document = parse_directory(std::move(*text), files.model, name);
        if (!document.encoding.empty() && document.encoding != "UTF-8" &&
            document.encoding != "utf-8") {
            err << name << ": it is encoded in " << document.encoding
                << "; only UTF-8 directories are edited here\n";
            return std::nullopt;
        }
        return document;
    } catch (const DirectoryProblem& problem) {
        err << located(name, problem.position(), problem.what())
            << "\nIt is not a valid station directory; correct it first (see: "
               "wavelark-directory check).\n";
        return std::nullopt;
    }
}

// Puts the new text in place of the directory file; false (after a message on `err`) when it
// would be too large for the program or cannot be written.
bool replace_directory(const DirectoryFiles& files, const std::string& text, std::ostream& err) {
    const std::string name = path_text(files.file);
    if (text.size() > kMaxDirectoryBytes) {
        err << name << ": the directory would be " << (text.size() >> 20)
            << " MiB, more than the program downloads (" << (kMaxDirectoryBytes >> 20)
            << " MiB); it is unchanged\n";
        return false;
    }
    try {
        write_file_atomically(files.file, text);
    } catch (const std::exception& error) {
        err << name << ": " << error.what() << "\n";
        return false;
    }
    return true;
}

// 1999990 as "1,999,990".
std::string with_thousands(std::size_t count) {
    std::string digits = std::to_string(count);
    for (std::size_t at = digits.size(); at > 3; at -= 3) {
        digits.insert(at - 3, ",");
    }
    return digits;
}

// Output lines of one kind, the first kShownLines of them written and the rest only counted,
// so that an input of millions of bad entries prints a screenful, not gigabytes.
class BoundedLines {
  public:
    static constexpr std::size_t kShownLines = 200;

    bool wants_more() const { return lines_.size() < kShownLines; }
    bool empty() const { return lines_.empty() && unshown_ == 0; }
    void add(std::string line) {
        if (wants_more()) {
            lines_.push_back(std::move(line));
        } else {
            ++unshown_;
        }
    }
    // Counts one more without its text (when wants_more() is false).
    void count() { ++unshown_; }
    void write(std::ostream& out, const std::string& name) {
        for (const std::string& line : lines_) {
            out << line << "\n";
        }
        if (unshown_ > 0) {
            out << name << ": and " << with_thousands(unshown_) << " more like it\n";
        }
        lines_.clear();
        unshown_ = 0;
    }

  private:
    std::vector<std::string> lines_;
    std::size_t unshown_ = 0;
};

// At most this much of an address goes into an output line.
constexpr std::size_t kShownAddressBytes = 200;

std::string shortened(std::string text) {
    if (text.size() > kShownAddressBytes) {
        std::size_t cut = kShownAddressBytes;
        // Not inside a UTF-8 sequence.
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        text.resize(cut);
        text += "...";
    }
    return text;
}

// The keys of a directory's stations (a station's name without spaces, by which the remote asks
// for its stream), and names for new stations whose key is taken: "Radio K (2)", "(3)", ...
class StationKeys {
  public:
    // The key of `name` as the remote reads it: the name as the file gives it, cleaned.
    static std::string key_of(std::string_view name) {
        return station_key_for_name(clean_text(name));
    }

    // The name and line of the first station of a key.
    struct Holder {
        std::string first;
        std::size_t second = 0;
    };

    // Where `key` is taken; nothing when it is free.
    std::optional<Holder> holder(std::string_view key) const {
        TextTable::Entry entry;
        if (!taken_.find(key, entry)) {
            return std::nullopt;
        }
        return Holder{std::string(entry.value), static_cast<std::size_t>(entry.number)};
    }

    void reserve(std::size_t count) { taken_.reserve(count); }
    std::size_t size() const { return taken_.size(); }

    // Takes `key` for `name` when it is free (true); else leaves it to its holder (false).
    bool take_if_free(std::string_view key, std::string_view name) {
        return taken_.insert(key, name, 0).second;
    }

    void take(std::string_view key, std::string_view name, std::size_t line) {
        taken_.insert(key, name, line);
    }

    // `name`, or when its key is taken the first of "name (2)", "name (3)", ... whose key is
    // free.
    std::string free_name(const std::string& name) { return free_name(name, key_of(name)); }

    // The same for a name whose key is `key`.
    std::string free_name(const std::string& name, const std::string& key) {
        if (!taken_.contains(key)) {
            return name;
        }
        // Many stations of one name must not each try 2, 3, ... again.
        unsigned& next = next_suffix_.try_emplace(key, 2).first->second;
        for (;; ++next) {
            std::string candidate = name + " (" + std::to_string(next) + ")";
            if (!taken_.contains(key_of(candidate))) {
                ++next;
                return candidate;
            }
        }
    }

  private:
    // Key to the name and line of its first station.
    TextTable taken_;
    std::unordered_map<std::string, unsigned> next_suffix_;
};

StationKeys keys_of(const DirectoryDocument& document) {
    StationKeys keys;
    keys.reserve(document.stations.size());
    for (const DirectoryStation& station : document.stations) {
        keys.take(StationKeys::key_of(station.name), clean_text(station.name), station.line);
    }
    return keys;
}

// An edit that stopped: what to tell, on the error stream, before "it is unchanged".
struct EditStopped {
    std::string message;
};

// Runs one edit of the directory file under its lock, so that edits run at once by several
// commands happen one after the other. No exception leaves it: one that escapes the edit (out
// of memory above all) is reported in one line, and the file is then unchanged.
template <typename Edit>
int edit_under_lock(const DirectoryFiles& files, std::ostream& err, Edit edit) {
    const std::string name = path_text(files.file);
    try {
        const EditLock lock(files.file, files.lock_wait, [&] {
            err << "Waiting for another program that is editing the stations..." << std::endl;
        });
        return edit();
    } catch (const EditStopped& stopped) {
        err << stopped.message << "\n";
    } catch (const EditLockBusy& error) {
        err << name << ": another program is editing the stations (" << error.what()
            << "); it is unchanged\n";
    } catch (const EditLockError& error) {
        err << name << ": " << error.what() << "; it is unchanged\n";
    } catch (const std::bad_alloc&) {
        err << name << ": out of memory; it is unchanged\n";
    } catch (const std::exception& error) {
        err << name << ": " << error.what() << "; it is unchanged\n";
    }
    return 1;
}

// Stations kept compactly until their elements are written: their four texts one after the
// other in blocks of a few MiB, which never move (a third of the memory of the elements).
class StationStore {
  public:
    void add(const StationEntry& station) {
        const std::string_view texts[] = {station.name, station.url, station.genre,
                                          station.frequency};
        std::size_t need = 0;
        for (const std::string_view text : texts) {
            need += sizeof(std::uint32_t) + text.size();
        }
        if (blocks_.empty() || block_size_ - used_ < need) {
            block_size_ = std::max(kBlock, need);
            blocks_.push_back({std::make_unique_for_overwrite<char[]>(block_size_), 0});
            prefer_large_pages(blocks_.back().first.get(), block_size_);
            used_ = 0;
        }
        char* at = blocks_.back().first.get() + used_;
        for (const std::string_view text : texts) {
            const auto size = static_cast<std::uint32_t>(text.size());
            std::memcpy(at, &size, sizeof size);
            at = std::copy(text.begin(), text.end(), at + sizeof size);
        }
        used_ += need;
        blocks_.back().second = used_;
    }

    // Calls `take` with each station in the order they were added (positions left out).
    template <typename Take>
    void each(Take take) const {
        StationEntry station;
        for (const auto& [block, used] : blocks_) {
            for (const char* at = block.get(); at < block.get() + used;) {
                for (std::string* text :
                     {&station.name, &station.url, &station.genre, &station.frequency}) {
                    std::uint32_t size = 0;
                    std::memcpy(&size, at, sizeof size);
                    text->assign(at + sizeof size, size);
                    at += sizeof size + size;
                }
                take(station);
            }
        }
    }

  private:
    static constexpr std::size_t kBlock = std::size_t{4} << 20;
    // Each block and how much of it is used.
    std::vector<std::pair<std::unique_ptr<char[]>, std::size_t>> blocks_;
    std::size_t block_size_ = 0;
    std::size_t used_ = 0;
};

// Takes an input's entries as they are read: new stations are kept (compactly) and the size
// of their elements counted at once, refusals are counted and the first few kept for the
// output. The memory it holds is the new stations (bounded by the directory's size limit) and
// one key per new station; the elements are made only once every input is read.
class ImportSink : public PlaylistSink {
  public:
    ImportSink(const DirectoryFiles& files, const DirectoryDocument& document,
               StationChecker& checker, ImportProgress* progress)
        : files_(files),
          checker_(checker),
          progress_(progress),
          keys_(keys_of(document)),
          base_size_(document.text.size()) {
        addresses_.reserve(document.stations.size());
        for (const DirectoryStation& station : document.stations) {
            addresses_.insert(address_key(station.stream_url), {}, 1);
        }
    }

    void start(const std::string& input) {
        input_ = input;
        entries_ = 0;
        added_before_ = added_;
    }

    void station(StationEntry&& station) override {
        ++entries_;
        follow_progress();
        // One look-up: the address is taken, or found with whether the directory has it.
        assign_address_key(key_, station.url);
        if (const auto [found, added] = addresses_.insert(key_, {}, 0); !added) {
            ++(found.number != 0 ? already_there_ : repeated_);
            return;
        }
        if (const std::string refusal = checker_.refusal(station); !refusal.empty()) {
            throw EditStopped{located(input_name(input_), station.place(),
                                      "the model refuses this station: " + refusal) +
                              "\nNothing was imported; " + path_text(files_.file) +
                              " is unchanged."};
        }
        // The name is clean already (make_station), so its key is its text without spaces.
        std::string& name_key = name_key_;
        assign_station_key(name_key, station.name);
        if (!keys_.take_if_free(name_key, station.name)) {
            std::string name = keys_.free_name(station.name, name_key);
            ++renamed_;
            if (renames_.wants_more()) {
                const auto holder = keys_.holder(name_key);
                renames_.add(located(
                    input_name(input_), station.place(),
                    "renamed " + station.name + " to " + name + ": its key is taken by " +
                        holder->first +
                        (holder->second > 0 ? " (line " + std::to_string(holder->second) + ")"
                                            : std::string())));
            } else {
                renames_.count();
            }
            station.name = std::move(name);
            keys_.take(StationKeys::key_of(station.name), station.name, 0);
        }
        // Only the element's size for now: its text is made once the inputs are all read, and
        // not at all when the directory would be too large.
        elements_size_ += station_element_size(station);
        ++added_;
        if (base_size_ + elements_size_ > kMaxDirectoryBytes) {
            throw EditStopped{path_text(files_.file) + ": the directory would be more than " +
                              std::to_string(kMaxDirectoryBytes >> 20) +
                              " MiB, more than the program downloads; it is unchanged"};
        }
        added_stations_.add(station);
    }

    void refused(RefusedEntry&& entry) override {
        ++entries_;
        follow_progress();
        ++refused_;
        if (!refusals_.wants_more()) {
            refusals_.count();
            return;
        }
        const std::string what =
            entry.address.empty() ? "refused" : "refused " + shortened(std::move(entry.address));
        refusals_.add(located(input_name(input_), entry.place(), what + ": " + entry.reason));
    }

    // The input's lines: its format and size, then its refusals and renames.
    void report(PlaylistFormat format, std::ostream& out) {
        const std::string name = input_name(input_);
        out << name << ": " << format_name(format) << ", " << count_of(entries_, "entry", "entries")
            << "\n";
        refusals_.write(out, name);
        renames_.write(out, name);
        if (progress_) {
            progress_->input_read(inputs_read_, entries_, added_ - added_before_);
        }
        ++inputs_read_;
    }

    // The new stations' elements, in the order they came.
    std::string elements() const {
        std::string elements;
        elements.reserve(elements_size_);
        added_stations_.each(
            [&](const StationEntry& station) { append_station_element(elements, station); });
        return elements;
    }

    std::string summary() const {
        std::string summary =
            "Added " + count_of(added_, "station", "stations") + " to " + path_text(files_.file);
        if (renamed_ > 0) {
            summary += " (" + std::to_string(renamed_) + " renamed, their keys being taken)";
        }
        std::string reasons;
        for (const auto& [count, reason] :
             {std::pair{already_there_, "already in the directory"},
              std::pair{repeated_, "repeated in the input"},
              std::pair{refused_, "without an http or https address"}}) {
            if (count > 0) {
                reasons += (reasons.empty() ? "" : ", ") + std::to_string(count) + " " + reason;
            }
        }
        if (!reasons.empty()) {
            summary += "; skipped " + std::to_string(already_there_ + repeated_ + refused_) + ": " +
                       reasons;
        }
        return summary;
    }

    std::size_t added() const { return added_; }
    // Whether the inputs held entries and every one was refused: not one could be taken.
    bool all_refused() const {
        return refused_ > 0 && added_ == 0 && already_there_ == 0 && repeated_ == 0;
    }
    std::size_t refused_count() const { return refused_; }

  private:
    void follow_progress() {
        if (progress_ && !progress_->carry_on(inputs_read_, entries_)) {
            throw EditStopped{"The import was stopped; " + path_text(files_.file) +
                              " is unchanged."};
        }
    }

    const DirectoryFiles& files_;
    StationChecker& checker_;
    ImportProgress* progress_;
    std::size_t inputs_read_ = 0;
    std::size_t added_before_ = 0;
    StationKeys keys_;
    const std::size_t base_size_;
    // The address keys of the directory's stations (number 1) and of those imported (0).
    TextTable addresses_;
    // The current station's address key and name key, their storage kept between stations.
    std::string key_;
    std::string name_key_;
    // The new stations, and the size of their elements in the file.
    StationStore added_stations_;
    std::size_t elements_size_ = 0;
    std::string input_;
    std::size_t entries_ = 0;
    BoundedLines refusals_;
    BoundedLines renames_;
    std::size_t added_ = 0;
    std::size_t renamed_ = 0;
    std::size_t already_there_ = 0;
    std::size_t repeated_ = 0;
    std::size_t refused_ = 0;
};

}  // namespace

int import_stations(const DirectoryFiles& files, const std::vector<std::string>& inputs,
                    const StationDefaults& defaults, std::ostream& out, std::ostream& err,
                    ImportProgress* progress) {
    return edit_under_lock(files, err, [&] {
        const std::string name = path_text(files.file);
        std::optional<DirectoryDocument> document = directory_to_edit(files, true, err);
        if (!document) {
            return 1;
        }
        std::optional<StationChecker> checker;
        try {
            checker.emplace(files.model);
        } catch (const DirectoryProblem& problem) {
            err << path_text(files.model) << ": " << problem.what() << "\n";
            return 1;
        }
        ImportSink sink(files, *document, *checker, progress);
        for (const std::string& input : inputs) {
            sink.start(input);
            PlaylistFormat format;
            try {
                format = read_playlist(read_playlist_bytes(utf8_path(input)), defaults, sink);
            } catch (const PlaylistError& error) {
                err << input_name(input) << ": " << error.what() << "\nNothing was imported; "
                    << name << " is unchanged.\n";
                return 1;
            }
            sink.report(format, out);
        }
        if (sink.all_refused()) {
            err << "No station could be taken: "
                << count_of(sink.refused_count(), "entry", "entries")
                << " refused, for the reasons above; " << name << " is unchanged.\n";
            return 1;
        }
        if (sink.added() == 0) {
            out << sink.summary() << "; the file is unchanged.\n";
            return 0;
        }
        if (!replace_directory(files, with_elements_added(*document, sink.elements()), err)) {
            return 1;
        }
        out << sink.summary() << ".\n";
        return 0;
    });
}

int add_station(const DirectoryFiles& files, std::string_view name, std::string_view url,
                const StationDefaults& defaults, std::ostream& out, std::ostream& err) {
    auto made = make_station(name, url, defaults, {});
    if (const auto* refusal = std::get_if<RefusedEntry>(&made)) {
        err << "Refused " << refusal->address << ": " << refusal->reason << "\n";
        return 1;
    }
    StationEntry& station = std::get<StationEntry>(made);
    return edit_under_lock(files, err, [&] {
        std::optional<DirectoryDocument> document = directory_to_edit(files, true, err);
        if (!document) {
            return 1;
        }
        const std::string key = address_key(station.url);
        for (const DirectoryStation& present : document->stations) {
            if (address_key(present.stream_url) == key) {
                err << station.url << " is already in " << path_text(files.file) << " as "
                    << clean_text(present.name) << " (line " << present.line << ")\n";
                return 1;
            }
        }
        try {
            if (const std::string refusal = StationChecker(files.model).refusal(station);
                !refusal.empty()) {
                err << "The model refuses this station: " << refusal << "\n";
                return 1;
            }
        } catch (const DirectoryProblem& problem) {
            err << path_text(files.model) << ": " << problem.what() << "\n";
            return 1;
        }
        StationKeys keys = keys_of(*document);
        std::string renamed;
        if (const std::string free = keys.free_name(station.name); free != station.name) {
            const auto holder = keys.holder(StationKeys::key_of(station.name));
            renamed = ", renamed from " + station.name + ": its key is taken by " + holder->first +
                      " (line " + std::to_string(holder->second) + ")";
            station.name = free;
        }
        std::string element;
        append_station_element(element, station);
        if (!replace_directory(files, with_elements_added(*document, element), err)) {
            return 1;
        }
        out << "Added " << station.name << " (" << station.url << ") to " << path_text(files.file)
            << renamed << "\n";
        return 0;
    });
}

int remove_station(const DirectoryFiles& files, std::string_view name, std::ostream& out,
                   std::ostream& err) {
    return edit_under_lock(files, err, [&] {
        std::optional<DirectoryDocument> document = directory_to_edit(files, false, err);
        if (!document) {
            return 1;
        }
        const std::string wanted = clean_text(name);
        std::vector<std::size_t> named;
        for (std::size_t i = 0; i < document->stations.size(); ++i) {
            if (clean_text(document->stations[i].name) == wanted) {
                named.push_back(i);
            }
        }
        if (named.empty()) {
            err << "There is no station named " << wanted << " in " << path_text(files.file)
                << "\n";
            return 1;
        }
        if (named.size() == document->stations.size()) {
            err << wanted << " is all that " << path_text(files.file)
                << " holds, and a directory without stations is not valid; add another station "
                   "first\n";
            return 1;
        }
        const std::string text = without_stations(*document, named);
        try {
            validate_directory(text, files.model, path_text(files.file));
        } catch (const DirectoryProblem& problem) {
            err << located(path_text(files.file), problem.position(), problem.what())
                << "\nThe directory would not be valid without it; it is unchanged.\n";
            return 1;
        }
        if (!replace_directory(files, text, err)) {
            return 1;
        }
        out << "Removed " << count_of(named.size(), "station", "stations") << " named " << wanted
            << " from " << path_text(files.file) << "\n";
        return 0;
    });
}

int change_station(const DirectoryFiles& files, std::string_view name, std::string_view url,
                   std::string_view new_name, std::string_view new_url, const StationDefaults& kind,
                   std::ostream& out, std::ostream& err) {
    auto made = make_station(new_name, new_url, kind, {});
    if (const auto* refusal = std::get_if<RefusedEntry>(&made)) {
        err << "Refused " << refusal->address << ": " << refusal->reason << "\n";
        return 1;
    }
    StationEntry& station = std::get<StationEntry>(made);
    return edit_under_lock(files, err, [&] {
        std::optional<DirectoryDocument> document = directory_to_edit(files, false, err);
        if (!document) {
            return 1;
        }
        const std::string wanted = clean_text(name);
        const std::string wanted_address = address_key(url);
        const auto& stations = document->stations;
        const auto changed = std::find_if(stations.begin(), stations.end(), [&](const auto& s) {
            return clean_text(s.name) == wanted && address_key(s.stream_url) == wanted_address;
        });
        if (changed == stations.end()) {
            err << "There is no station named " << wanted << " with the address "
                << shortened(std::string(url)) << " in " << path_text(files.file) << "\n";
            return 1;
        }
        const std::string new_address = address_key(station.url);
        const std::string new_key = StationKeys::key_of(station.name);
        for (const DirectoryStation& other : stations) {
            if (&other == &*changed) {
                continue;
            }
            if (address_key(other.stream_url) == new_address) {
                err << station.url << " is already in " << path_text(files.file) << " as "
                    << clean_text(other.name) << " (line " << other.line << ")\n";
                return 1;
            }
            // A station is asked for by its key: a second one of that key could not be chosen.
            if (StationKeys::key_of(other.name) == new_key) {
                err << "The name " << station.name << " is taken: its key is that of "
                    << clean_text(other.name) << " (line " << other.line << ")\n";
                return 1;
            }
        }
        try {
            if (const std::string refusal = StationChecker(files.model).refusal(station);
                !refusal.empty()) {
                err << "The model refuses this station: " << refusal << "\n";
                return 1;
            }
        } catch (const DirectoryProblem& problem) {
            err << path_text(files.model) << ": " << problem.what() << "\n";
            return 1;
        }
        std::string element;
        append_station_element(element, station);
        // The element as it stands in the file: its indentation and line end are the file's.
        element = std::string(trim(element));
        const std::string& text = document->text;
        std::string result = text.substr(0, changed->begin) + element + text.substr(changed->end);
        if (!replace_directory(files, result, err)) {
            return 1;
        }
        out << "Changed " << wanted << " to " << station.name << " (" << station.url << ") in "
            << path_text(files.file) << "\n";
        return 0;
    });
}

int check_directory(const DirectoryFiles& files, std::ostream& out) {
    const std::string name = path_text(files.file);
    try {
        std::optional<std::string> text = directory_text(files.file);
        if (!text) {
            out << name << ": there is no such directory file\n";
            return 1;
        }
        const DirectoryDocument document = parse_directory(std::move(*text), files.model, name);
        out << name << ": a valid station directory of "
            << count_of(document.stations.size(), "station", "stations") << "\n";
        // Stations whose keys collide: the remote asks for a stream by key, and gets the first.
        StationKeys keys;
        BoundedLines collisions;
        for (const DirectoryStation& station : document.stations) {
            const std::string key = StationKeys::key_of(station.name);
            const std::string station_name = clean_text(station.name);
            if (const auto holder = keys.holder(key)) {
                collisions.add(name + ": line " + std::to_string(station.line) + ": " +
                               station_name + " has the key of " + holder->first + " (line " +
                               std::to_string(holder->second) + "), " + key +
                               ": choosing it plays " + holder->first);
            } else {
                keys.take(key, station_name, station.line);
            }
        }
        if (!collisions.empty()) {
            collisions.write(out, name);
            out << "Rename one station of each pair: a station's key is its name without "
                   "spaces.\n";
            return 1;
        }
        return 0;
    } catch (const DirectoryProblem& problem) {
        out << located(name, problem.position(), problem.what()) << "\n";
        return 1;
    } catch (const std::bad_alloc&) {
        out << name << ": out of memory\n";
        return 1;
    }
}
