// XSPF playlists: <playlist><trackList><track> elements, each with a <location> (the stream)
// and an optional <title>; and this program's own directory format (stations.xml,
// favourites.xml): <stations><station> elements with <station_name>, <genre>, <frequency> and
// <stream_url>. Read with Quillmap's XML reader, under its limits; elements are matched by local
// name, since some programs leave the XSPF namespace (or its prefix) out.

#include <string>
#include <vector>

#include "base/text.h"
#include "playlists/playlist_readers.h"
#include "xmlmodel/xml_reader.h"

using quillmap::XmlReader;
using quillmap::XmlReadError;

namespace {

// Handles callbacks from the XML reader in document order. It keeps the local names of the open
// elements in open_ and sends character data to whichever field text_ points at. When a track or
// station closes, it hands that entry to the collector, or refuses it when it has no location.
class XspfHandler : public quillmap::XmlContentHandler {
  public:
    explicit XspfHandler(StationCollector& stations) : stations_(stations) {}

    void read(std::string_view bytes) {
        XmlReader reader(*this);
        // here() asks the reader for the current place through reader_, which points at a local
        // and is valid only while read_text runs.
        reader_ = &reader;
        reader.read_text(bytes);
    }

    bool start_element(const char* tag, const char** attributes) override {
        std::string local = local_name(tag);
        // Only the root element, seen when nothing is open, decides between the two formats; any
        // other root throws.
        if (open_.empty()) {
            directory_ = local == "stations";
            if (!directory_ && local != "playlist") {
                throw PlaylistError(here(), "an XML document whose root element is <" + local +
                                                ">, neither an XSPF playlist nor a station "
                                                "directory");
            }
        }
        // Depth is the number of open ancestors: the root is at 0, trackList at 1, track at 2 and
        // its children at 3.
        const std::size_t depth = open_.size();
        bool wanted = false;
        if (directory_) {
            wanted = start_directory_element(local, depth);
        } else if (depth == 2 && local == "track" && open_[1] == "trackList") {
            location_.clear();
            title_.clear();
            genre_.clear();
            frequency_.clear();
            has_location_ = false;
            track_ = here();
        } else if (depth == 3 && open_[2] == "track" && local == "location" && !has_location_) {
            text_ = &location_;
            wanted = true;
        } else if (depth == 3 && open_[2] == "track" && local == "title") {
            title_.clear();
            text_ = &title_;
            wanted = true;
        } else if (depth >= 3 && open_[2] == "track") {
            wanted = start_track_detail(local, attributes);
        }
        open_.push_back(std::move(local));
        return wanted;
    }

    void text(const char* data, std::size_t size) override {
        if (text_ != nullptr) {
            text_->append(data, size);
        }
    }

    void end_element() override {
        // A location marks the track as located when it closes, even when its text was empty.
        if (text_ == &location_) {
            has_location_ = true;
        }
        // Text of a nested element inside a wanted one is appended as well, until the first end
        // tag clears text_.
        text_ = nullptr;
        // open_ still holds the closing element here and is popped last, so a size of 2 means a
        // <station> directly under the root.
        if (directory_ && open_.size() == 2 && open_[1] == "station") {
            if (has_location_) {
                stations_.add(title_, location_, genre_, frequency_, track_);
            } else {
                stations_.refuse(track_, "", "a station without a stream_url");
            }
        } else if (!directory_ && open_.size() == 3 && open_[2] == "track") {
            if (has_location_) {
                stations_.add(title_, location_, genre_, frequency_, track_);
            } else {
                stations_.refuse(track_, "", "a track without a location");
            }
        }
        open_.pop_back();
    }

    PlaylistFormat format() const {
        return directory_ ? PlaylistFormat::station_directory : PlaylistFormat::xspf;
    }

  private:
    // A track's genre and frequency, which XSPF has no element for: programs write them as
    // <meta rel="...genre">, or as <genre> and <frequency> elements of their own (inside an
    // <extension> among others). Several genres are kept as a list of tags.
    bool start_track_detail(std::string_view local, const char** attributes) {
        std::string_view rel;
        // Attributes arrive as name and value pairs ended by a null name; when rel appears more
        // than once, the last one wins.
        for (const char** attribute = attributes; attribute && *attribute; attribute += 2) {
            if (local_name(attribute[0]) == "rel") {
                rel = attribute[1];
            }
        }
        // Matches an element of that name, or a <meta> whose rel ends with the field name in any
        // case, such as a rel ending in "Genre".
        const auto names = [&](std::string_view field) {
            return local == field ||
                   (local == "meta" && rel.size() >= field.size() &&
                    equals_ignoring_case(rel.substr(rel.size() - field.size()), field));
        };
        if (names("genre")) {
            // Genres are joined with commas: <genre>rock</genre><genre>jazz</genre> gives
            // "rock,jazz".
            if (!genre_.empty()) {
                genre_ += ',';
            }
            text_ = &genre_;
        } else if (names("frequency")) {
            // Only the last frequency is kept.
            frequency_.clear();
            text_ = &frequency_;
        } else {
            return false;
        }
        return true;
    }

    // <stations><station><station_name>, <genre>, <frequency>, <stream_url>.
    bool start_directory_element(std::string_view local, std::size_t depth) {
        // A station's start resets all its fields; the <station> element holds no text that is
        // wanted.
        if (depth == 1 && local == "station") {
            location_.clear();
            title_.clear();
            genre_.clear();
            frequency_.clear();
            has_location_ = false;
            track_ = here();
            return false;
        }
        // Only direct children of a <station> are read as fields.
        if (depth != 2 || open_[1] != "station") {
            return false;
        }
        if (local == "stream_url" && !has_location_) {
            text_ = &location_;
        } else if (local == "station_name") {
            text_ = &title_;
        } else if (local == "genre") {
            text_ = &genre_;
        } else if (local == "frequency") {
            text_ = &frequency_;
        } else {
            return false;
        }
        // In a directory, each field is replaced by its last element, genre included; stream_url
        // is the exception and keeps its first.
        text_->clear();
        return true;
    }

    static std::string local_name(std::string_view tag) {
        // Drops any namespace prefix: "xspf:track" gives "track".
        const std::size_t colon = tag.rfind(':');
        return std::string(colon == std::string_view::npos ? tag : tag.substr(colon + 1));
    }

    TextPosition here() const {
        const quillmap::XmlPlace place = reader_->place();
        // One is added to the reader's column, in the same way as the error positions in
        // read_xspf.
        return {place.line, place.column + 1};
    }

    StationCollector& stations_;
    const XmlReader* reader_ = nullptr;
    // Local names of the open elements, the root first.
    std::vector<std::string> open_;
    std::string location_;
    std::string title_;
    std::string genre_;
    std::string frequency_;
    bool has_location_ = false;
    bool directory_ = false;
    TextPosition track_;
    std::string* text_ = nullptr;
};

}  // namespace

PlaylistFormat read_xspf(std::string_view bytes, StationCollector& stations) {
    XspfHandler handler(stations);
    try {
        handler.read(bytes);
        return handler.format();
    } catch (const XmlReadError& error) {
        // An unreadable input has no place, so its error carries an empty position.
        if (error.kind() == XmlReadError::Kind::unreadable) {
            throw PlaylistError({}, error.reason());
        }
        // Only not-well-formed errors get the prefix; other kinds keep their reason alone.
        const std::string prefix =
            error.kind() == XmlReadError::Kind::not_well_formed ? "not well-formed XML: " : "";
        throw PlaylistError({error.line(), error.column() + 1}, prefix + error.reason());
    }
}
