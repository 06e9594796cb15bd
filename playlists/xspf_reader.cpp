// XSPF playlists: <playlist><trackList><track> elements, each with a <location> (the stream)
// and an optional <title>. Read with Quillmap's XML reader, under its limits; elements are
// matched by local name, since some programs leave the XSPF namespace (or its prefix) out.

#include <string>
#include <vector>

#include "playlists/playlist_readers.h"
#include "xmlmodel/xml_reader.h"

using quillmap::XmlReader;
using quillmap::XmlReadError;

namespace {

class XspfHandler : public quillmap::XmlContentHandler {
  public:
    explicit XspfHandler(StationCollector& stations) : stations_(stations) {}

    void read(std::string_view bytes) {
        XmlReader reader(*this);
        reader_ = &reader;
        reader.read_text(bytes);
    }

    bool start_element(const char* tag, const char**) override {
        std::string local = local_name(tag);
        if (open_.empty() && local != "playlist") {
            throw PlaylistError(here(), "an XML document whose root element is <" + local +
                                            ">, not an XSPF playlist");
        }
        const std::size_t depth = open_.size();
        bool wanted = false;
        if (depth == 2 && local == "track" && open_[1] == "trackList") {
            location_.clear();
            title_.clear();
            has_location_ = false;
            track_ = here();
        } else if (depth == 3 && open_[2] == "track") {
            if (local == "location" && !has_location_) {
                text_ = &location_;
                wanted = true;
            } else if (local == "title") {
                title_.clear();
                text_ = &title_;
                wanted = true;
            }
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
        if (text_ == &location_) {
            has_location_ = true;
        }
        text_ = nullptr;
        if (open_.size() == 3 && open_[2] == "track") {
            if (has_location_) {
                stations_.add(title_, location_, track_);
            } else {
                stations_.refuse(track_, "", "a track without a location");
            }
        }
        open_.pop_back();
    }

  private:
    static std::string local_name(std::string_view tag) {
        const std::size_t colon = tag.rfind(':');
        return std::string(colon == std::string_view::npos ? tag : tag.substr(colon + 1));
    }

    TextPosition here() const {
        const quillmap::XmlPlace place = reader_->place();
        return {place.line, place.column + 1};
    }

    StationCollector& stations_;
    const XmlReader* reader_ = nullptr;
    // Local names of the open elements, the root first.
    std::vector<std::string> open_;
    std::string location_;
    std::string title_;
    bool has_location_ = false;
    TextPosition track_;
    std::string* text_ = nullptr;
};

}  // namespace

PlaylistFormat read_xspf(std::string_view bytes, StationCollector& stations) {
    XspfHandler handler(stations);
    try {
        handler.read(bytes);
    } catch (const XmlReadError& error) {
        if (error.kind() == XmlReadError::Kind::unreadable) {
            throw PlaylistError({}, error.reason());
        }
        const std::string prefix =
            error.kind() == XmlReadError::Kind::not_well_formed ? "not well-formed XML: " : "";
        throw PlaylistError({error.line(), error.column() + 1}, prefix + error.reason());
    }
    return PlaylistFormat::xspf;
}
