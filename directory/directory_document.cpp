/*
 * Reads a directory's text into the byte positions of its root and stations, checks it against a
 * Quillmap model, and builds new texts with station elements added or removed. Checking runs the
 * model's extraction first; only when it fails does a second pass with Locator find a line to
 * report. parse_directory locates before it validates, so text that is not well-formed is reported
 * with its place. The editing functions splice the text at the offsets Locator recorded, so they
 * need a document from parse_directory or empty_directory. Address keys compare stream addresses,
 * taking a quicker path for plain addresses.
 */
#include "directory/directory_document.h"

#include <memory>
#include <optional>

#include "base/text.h"
#include "net/web_address.h"

#include "stations/station_directory.h"
#include "xmlmodel/model.h"
#include "xmlmodel/xml_element.h"
#include "xmlmodel/xml_reader.h"

using quillmap::DataError;
using quillmap::ExtractionError;
using quillmap::Model;
using quillmap::ModelError;
using quillmap::parse_xml_text;
using quillmap::XmlElement;
using quillmap::XmlReader;
using quillmap::XmlReadError;

namespace {

// empty_directory() finds its root_end by searching this text for the end tag.
constexpr std::string_view kEmptyDirectory =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<stations>\n</stations>\n";

// One pass of Quillmap's reader over the text that notes where the root and its children
// stand.
class Locator : public quillmap::XmlContentHandler {
  public:
    explicit Locator(DirectoryDocument& document) : document_(document) {}

    // The root's position; throws DirectoryProblem where the text is not well-formed.
    TextPosition locate() {
        XmlReader reader(*this);
        reader_ = &reader;
        try {
            reader.read_text(document_.text);
        } catch (const XmlReadError& error) {
            const std::string prefix =
                error.kind() == XmlReadError::Kind::not_well_formed ? "not well-formed XML: " : "";
            // With no line known, the column stays 0; otherwise it is the reader's column plus
            // one.
            throw DirectoryProblem({error.line(), error.line() == 0 ? 0 : error.column() + 1},
                                   prefix + error.reason());
        }
        return root_;
    }

    void declaration(const char* encoding) override {
        document_.encoding = encoding != nullptr ? encoding : "";
    }

    // depth_ counts open elements: 0 is the root, 1 a station, 2 a station's field. Only
    // station_name and stream_url return true, and text() collects their text through field_.
    bool start_element(const char* tag, const char**) override {
        const quillmap::XmlPlace place = reader_->place();
        bool wanted = false;
        if (depth_ == 0) {
            root_ = {place.line, 0};
        } else if (depth_ == 1) {
            DirectoryStation station;
            station.line = place.line;
            station.begin = static_cast<std::size_t>(place.offset);
            // Stations are pushed in document order, so an index here matches the station's index
            // among the root's children.
            document_.stations.push_back(std::move(station));
        } else if (depth_ == 2) {
            const std::string_view name = tag;
            DirectoryStation& station = document_.stations.back();
            if (name == "station_name") {
                // Cleared so that a field given twice keeps only the text of its last occurrence.
                station.name.clear();
                field_ = &station.name;
                wanted = true;
            } else if (name == "stream_url") {
                station.stream_url.clear();
                field_ = &station.stream_url;
                wanted = true;
            }
        }
        ++depth_;
        return wanted;
    }

    void text(const char* data, std::size_t size) override {
        if (field_ != nullptr) {
            field_->append(data, size);
        }
    }

    void end_element() override {
        // depth_ is lowered first, so depth_ == 1 means a station has just closed.
        --depth_;
        // Cleared so that text after a field's end tag is not added to it.
        field_ = nullptr;
        const quillmap::XmlPlace place = reader_->place();
        if (depth_ == 1) {
            // end is the offset just past the station's end tag.
            document_.stations.back().end = static_cast<std::size_t>(place.offset) + place.size;
        } else if (depth_ == 0) {
            // root_end is where the root's end tag starts, the place new stations go.
            document_.root_end = static_cast<std::size_t>(place.offset);
        }
    }

  private:
    DirectoryDocument& document_;
    const XmlReader* reader_ = nullptr;
    int depth_ = 0;
    TextPosition root_;
    std::string* field_ = nullptr;
};

TextPosition locate(DirectoryDocument& document) {
    return Locator(document).locate();
}

// The position of the first station that the model refuses, for a DataError about the whole
// document; the root's when it has no stations.
TextPosition station_at_fault(const DirectoryDocument& document, const Model& model,
                              TextPosition root) {
    // Without stations no single station can be at fault, so the root's line is given.
    if (document.stations.empty()) {
        return root;
    }
    if (model.root().children.empty()) {
        // A model whose root has no child gives no position at all.
        return {};
    }
    const XmlElement data = parse_xml_text(document.text);
    // Data children and located stations are paired by index; the first one the model refuses
    // gives its line, and if none is refused the root's position is returned.
    for (std::size_t i = 0; i < data.children.size() && i < document.stations.size(); ++i) {
        try {
            model.extract(model.root().children.front(), data.children[i]);
        } catch (const DataError&) {
            return {document.stations[i].line, 0};
        }
    }
    return root;
}

}  // namespace

void validate_directory(const std::string& text, const std::filesystem::path& model_file,
                        const std::string& source) {
    // A model that cannot be loaded, or a ModelError, is reported without a position, since the
    // fault is not in the directory text.
    std::unique_ptr<Model> model;
    try {
        model = std::make_unique<Model>(model_file);
    } catch (const std::exception& error) {
        throw DirectoryProblem({}, std::string("the model file cannot be used: ") + error.what());
    }
    try {
        extract_stations(*model, text, source);
    } catch (const ModelError& error) {
        throw DirectoryProblem({}, std::string("the model file cannot be used: ") + error.what());
    } catch (const std::exception& error) {
        // Only a failure needs the places, which a second pass finds (and for text that is not
        // well-formed, reports itself).
        DirectoryDocument document;
        document.text = text;
        // locate() throws its own DirectoryProblem when the text is not well-formed, before any of
        // the throws below.
        const TextPosition root = locate(document);
        if (dynamic_cast<const DataError*>(&error) != nullptr) {
            throw DirectoryProblem(station_at_fault(document, *model, root), error.what());
        }
        throw DirectoryProblem(root, error.what());
    }
}

DirectoryDocument parse_directory(std::string text, const std::filesystem::path& model_file,
                                  const std::string& source) {
    DirectoryDocument document;
    document.text = std::move(text);
    // Locating first gives not well-formed text its position; validation then checks the same text
    // against the model.
    locate(document);
    validate_directory(document.text, model_file, source);
    return document;
}

StationChecker::StationChecker(const std::filesystem::path& model_file) {
    try {
        model_ = std::make_unique<Model>(model_file);
    } catch (const std::exception& error) {
        throw DirectoryProblem({}, std::string("the model file cannot be used: ") + error.what());
    }
    // The model's first root child is taken as the station element, so a model without one is
    // refused here.
    if (model_->root().children.empty()) {
        throw DirectoryProblem({}, "the model file cannot be used: its root has no station");
    }
    check_ = std::make_unique<quillmap::ElementChecker>(*model_, model_->root().children.front());
}

StationChecker::~StationChecker() = default;

// Returns an empty string when the model accepts the four fields, the refusal's message otherwise.
std::string StationChecker::refusal(const StationEntry& station) {
    const std::pair<std::string_view, std::string_view> fields[] = {
        {"station_name", station.name},
        {"genre", station.genre},
        {"frequency", station.frequency},
        {"stream_url", station.url}};
    try {
        check_->check("station", fields);
        return {};
    } catch (const ExtractionError& error) {
        // The model names its data source, which is none here.
        std::string message = error.message();
        if (message.ends_with(" ()")) {
            // Removes the three characters of " ()", the empty source name at the end of the
            // message.
            message.resize(message.size() - 3);
        }
        return message;
    }
}

DirectoryDocument empty_directory() {
    DirectoryDocument document;
    document.text = kEmptyDirectory;
    document.root_end = document.text.rfind("</stations>");
    document.encoding = "UTF-8";
    return document;
}

void append_escaped(std::string& xml, std::string_view text) {
    // Runs without markup characters in one piece.
    std::size_t run = 0;
    // run marks where the unescaped stretch begins: for "a&b", "a" is copied, then "&amp;", and
    // the last append copies "b".
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '&' && c != '<' && c != '>' && c != '"' && c != '\'') {
            continue;
        }
        xml.append(text, run, i - run);
        run = i + 1;
        switch (c) {
            case '&':
                xml += "&amp;";
                break;
            case '<':
                xml += "&lt;";
                break;
            case '>':
                xml += "&gt;";
                break;
            case '"':
                xml += "&quot;";
                break;
            default:
                xml += "&apos;";
                break;
        }
    }
    xml.append(text, run, std::string_view::npos);
}

void append_station_element(std::string& xml, const StationEntry& station) {
    xml += "  <station>\n    <station_name>";
    append_escaped(xml, station.name);
    xml += "</station_name>\n    <genre>";
    append_escaped(xml, station.genre);
    xml += "</genre>\n    <frequency>";
    append_escaped(xml, station.frequency);
    xml += "</frequency>\n    <stream_url>";
    append_escaped(xml, station.url);
    xml += "</stream_url>\n  </station>\n";
}

namespace {

// Must grow by exactly what append_escaped adds: "a&b" gives 3 + 4 = 7, the size of "a&amp;b".
std::size_t escaped_size(std::string_view text) {
    std::size_t size = text.size();
    for (const char c : text) {
        switch (c) {
            case '&':
                size += 4;  // &amp;
                break;
            case '<':
            case '>':
                size += 3;  // &lt; &gt;
                break;
            case '"':
            case '\'':
                size += 5;  // &quot; &apos;
                break;
            default:
                break;
        }
    }
    return size;
}

}  // namespace

std::size_t station_element_size(const StationEntry& station) {
    // The markup of append_station_element() around the four texts.
    static const std::size_t markup = [] {
        std::string empty;
        append_station_element(empty, StationEntry{});
        return empty.size();
    }();
    return markup + escaped_size(station.name) + escaped_size(station.genre) +
           escaped_size(station.frequency) + escaped_size(station.url);
}

std::string with_elements_added(const DirectoryDocument& document, std::string_view elements) {
    const std::string& text = document.text;
    std::size_t at = document.root_end;
    std::size_t line_start = at;
    // Walks back over spaces and tabs to see whether the root's end tag starts its own line.
    while (line_start > 0 && (text[line_start - 1] == ' ' || text[line_start - 1] == '\t')) {
        --line_start;
    }
    std::string result;
    result.reserve(text.size() + elements.size() + 1);
    // When it does, the elements go in at that line's start, before the end tag's indentation;
    // otherwise a line break is put before them. For the empty directory the end tag follows "\n",
    // so the elements go right before it. The reserve's extra byte is for that line break.
    if (line_start == 0 || text[line_start - 1] == '\n' || text[line_start - 1] == '\r') {
        at = line_start;
        result.append(text, 0, at);
    } else {
        result.append(text, 0, at);
        result += '\n';
    }
    result += elements;
    result.append(text, at, std::string::npos);
    return result;
}

std::string without_stations(const DirectoryDocument& document,
                             const std::vector<std::size_t>& indices) {
    const std::string& text = document.text;
    std::string result;
    result.reserve(text.size());
    std::size_t copied = 0;
    // indices must be increasing and distinct: each removal copies from the end of the previous
    // one, and a station before copied would make begin - copied wrap around. at() throws for an
    // index past the stations.
    for (const std::size_t index : indices) {
        const DirectoryStation& station = document.stations.at(index);
        std::size_t begin = station.begin;
        std::size_t end = station.end;
        std::size_t before = begin;
        // The walk stops at copied so it never reaches text already removed.
        while (before > copied && (text[before - 1] == ' ' || text[before - 1] == '\t')) {
            --before;
        }
        std::size_t after = end;
        while (after < text.size() && (text[after] == ' ' || text[after] == '\t')) {
            ++after;
        }
        const bool alone_before =
            before == 0 || text[before - 1] == '\n' || text[before - 1] == '\r';
        const bool alone_after = after == text.size() || text[after] == '\n' || text[after] == '\r';
        // A station alone on its line takes the whole line with it, including a "\r\n", "\n" or
        // "\r" ending; otherwise only the element itself goes and its neighbours stay.
        if (alone_before && alone_after) {
            begin = before;
            end = after;
            if (end < text.size() && text[end] == '\r') {
                ++end;
            }
            if (end < text.size() && text[end] == '\n') {
                ++end;
            }
        }
        result.append(text, copied, begin - copied);
        copied = end;
    }
    result.append(text, copied, std::string::npos);
    return result;
}

// Assigns into the caller's string, so a string reused across many addresses can keep its storage.
void assign_address_key(std::string& key, std::string_view address) {
    address = trim(address);
    if (const auto plain = plain_address_parts(address)) {
        // Its scheme and host are in lower case already, and it has no user: the key is the
        // address as it stands, with "/" for an empty path.
        key.assign(address);
        // A path that is empty or does not begin with "/" gets one at its start, so an address
        // ending at its host gives the same key as that address with "/" added.
        if (plain->path_begin == address.size() || address[plain->path_begin] != '/') {
            key.insert(plain->path_begin, 1, '/');
        }
        return;
    }
    key = address_key(address);
}

std::string address_key(std::string_view address) {
    address = trim(address);
    // Plain addresses take assign_address_key's path; it calls back here only for addresses that
    // are not plain, so the two never call each other in a loop.
    if (plain_address_parts(address)) {
        std::string key;
        assign_address_key(key, address);
        return key;
    }
    const std::optional<WebAddress> parts = parse_web_address(address);
    if (!parts) {
        // Text that does not parse as a web address is its own key, trimmed.
        return std::string(address);
    }
    std::string key = parts->scheme + "://";
    if (!parts->user.empty() || !parts->password.empty()) {
        key += parts->user + (parts->password.empty() ? "" : ":" + parts->password) + "@";
    }
    // Only the host is lower-cased here; user, password, port and path are kept as parsed.
    key += lower_case(parts->host) + (parts->port.empty() ? "" : ":" + parts->port) + parts->path;
    // An empty query or fragment adds no "?" or "#", so an address ending in "?" gets the same key
    // as it has without it.
    if (!parts->query.empty()) {
        key += "?" + parts->query;
    }
    if (!parts->fragment.empty()) {
        key += "#" + parts->fragment;
    }
    return key;
}
