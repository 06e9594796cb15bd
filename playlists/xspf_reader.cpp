// XSPF playlists: <playlist><trackList><track> elements, each with a <location> (the stream)
// and an optional <title>. Read with expat; namespaces are matched by local name, since some
// programs leave the XSPF namespace out.

#include <expat.h>

#include <memory>
#include <string>

#include "tools/playlist_readers.h"

namespace {

constexpr char kNamespaceSeparator = '\x01';

struct XspfReader {
    XspfReader(XML_Parser parser, const StationDefaults& defaults)
        : parser(parser), stations(PlaylistFormat::xspf, defaults) {}

    XML_Parser parser;
    StationCollector stations;
    // Local names of the open elements, the root first.
    std::vector<std::string> open;
    std::string location;
    std::string title;
    bool has_location = false;
    TextPosition track;
    std::string* text = nullptr;
    std::string refusal;
    TextPosition refusal_position;

    TextPosition here() const {
        return {XML_GetCurrentLineNumber(parser), XML_GetCurrentColumnNumber(parser) + 1};
    }
};

std::string local_name(const XML_Char* name) {
    const std::string_view full = name;
    const std::size_t separator = full.rfind(kNamespaceSeparator);
    return std::string(separator == std::string_view::npos ? full : full.substr(separator + 1));
}

void XMLCALL on_start(void* data, const XML_Char* name, const XML_Char**) {
    auto& reader = *static_cast<XspfReader*>(data);
    std::string local = local_name(name);
    if (reader.open.empty() && local != "playlist") {
        reader.refusal =
            "an XML document whose root element is <" + local + ">, not an XSPF playlist";
        reader.refusal_position = reader.here();
        XML_StopParser(reader.parser, XML_FALSE);
    }
    if (!reader.refusal.empty()) {
        // expat may still report elements after the stop, such as the end of an empty root.
        reader.open.push_back(std::move(local));
        return;
    }
    const std::size_t depth = reader.open.size();
    if (depth == 2 && local == "track" && reader.open[1] == "trackList") {
        reader.location.clear();
        reader.title.clear();
        reader.has_location = false;
        reader.track = reader.here();
    } else if (depth == 3 && reader.open[2] == "track") {
        if (local == "location" && !reader.has_location) {
            reader.text = &reader.location;
        } else if (local == "title") {
            reader.title.clear();
            reader.text = &reader.title;
        }
    }
    reader.open.push_back(std::move(local));
}

void XMLCALL on_end(void* data, const XML_Char*) {
    auto& reader = *static_cast<XspfReader*>(data);
    if (!reader.refusal.empty()) {
        reader.open.pop_back();
        return;
    }
    if (reader.text == &reader.location) {
        reader.has_location = true;
    }
    reader.text = nullptr;
    if (reader.open.size() == 3 && reader.open[2] == "track") {
        if (reader.has_location) {
            reader.stations.add(reader.title, reader.location, reader.track);
        } else {
            reader.stations.refuse(reader.track, "", "a track without a location");
        }
    }
    reader.open.pop_back();
}

void XMLCALL on_text(void* data, const XML_Char* text, int length) {
    auto& reader = *static_cast<XspfReader*>(data);
    if (reader.text != nullptr) {
        reader.text->append(text, static_cast<std::size_t>(length));
    }
}

}  // namespace

PlaylistContents read_xspf(std::string_view bytes, const StationDefaults& defaults) {
    const std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(
        XML_ParserCreateNS(nullptr, kNamespaceSeparator), &XML_ParserFree);
    if (!parser) {
        throw PlaylistError({}, "out of memory");
    }
    XspfReader reader(parser.get(), defaults);
    XML_SetUserData(parser.get(), &reader);
    XML_SetElementHandler(parser.get(), on_start, on_end);
    XML_SetCharacterDataHandler(parser.get(), on_text);
    if (XML_Parse(parser.get(), bytes.data(), static_cast<int>(bytes.size()), XML_TRUE) !=
        XML_STATUS_OK) {
        if (!reader.refusal.empty()) {
            throw PlaylistError(reader.refusal_position, reader.refusal);
        }
        throw PlaylistError(reader.here(), std::string("not well-formed XML: ") +
                                               XML_ErrorString(XML_GetErrorCode(parser.get())));
    }
    return reader.stations.take();
}
