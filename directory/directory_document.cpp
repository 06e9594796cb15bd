#include "tools/directory_document.h"

#include <expat.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "stations/station_directory.h"
#include "xmlmodel/model.h"
#include "xmlmodel/xml_element.h"

using quillmap::DataError;
using quillmap::ExtractionError;
using quillmap::Model;
using quillmap::ModelError;
using quillmap::parse_xml_text;
using quillmap::XmlElement;

namespace {

constexpr std::string_view kEmptyDirectory =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<stations>\n</stations>\n";

// One pass of expat over the text that notes where the root and its children stand.
struct Locator {
    Locator(XML_Parser parser, DirectoryDocument& document) : parser(parser), document(document) {}

    XML_Parser parser;
    DirectoryDocument& document;
    int depth = 0;
    TextPosition root;
    std::string* field = nullptr;

    std::size_t byte_index() const {
        return static_cast<std::size_t>(XML_GetCurrentByteIndex(parser));
    }
};

void XMLCALL on_declaration(void* data, const XML_Char*, const XML_Char* encoding, int) {
    auto& locator = *static_cast<Locator*>(data);
    locator.document.encoding = encoding != nullptr ? encoding : "";
}

void XMLCALL on_start(void* data, const XML_Char* name, const XML_Char**) {
    auto& locator = *static_cast<Locator*>(data);
    if (locator.depth == 0) {
        locator.root = {XML_GetCurrentLineNumber(locator.parser), 0};
    } else if (locator.depth == 1) {
        DirectoryStation station;
        station.line = XML_GetCurrentLineNumber(locator.parser);
        station.begin = locator.byte_index();
        locator.document.stations.push_back(std::move(station));
    } else if (locator.depth == 2) {
        const std::string_view tag = name;
        DirectoryStation& station = locator.document.stations.back();
        if (tag == "station_name") {
            station.name.clear();
            locator.field = &station.name;
        } else if (tag == "stream_url") {
            station.stream_url.clear();
            locator.field = &station.stream_url;
        }
    }
    ++locator.depth;
}

void XMLCALL on_end(void* data, const XML_Char*) {
    auto& locator = *static_cast<Locator*>(data);
    --locator.depth;
    locator.field = nullptr;
    if (locator.depth == 1) {
        locator.document.stations.back().end =
            locator.byte_index() +
            static_cast<std::size_t>(XML_GetCurrentByteCount(locator.parser));
    } else if (locator.depth == 0) {
        locator.document.root_end = locator.byte_index();
    }
}

void XMLCALL on_text(void* data, const XML_Char* text, int length) {
    auto& locator = *static_cast<Locator*>(data);
    if (locator.field != nullptr) {
        locator.field->append(text, static_cast<std::size_t>(length));
    }
}

// The root's position; throws DirectoryProblem where the text is not well-formed.
TextPosition locate(DirectoryDocument& document) {
    const std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(
        XML_ParserCreate(nullptr), &XML_ParserFree);
    if (!parser) {
        throw DirectoryProblem({}, "out of memory");
    }
    Locator locator(parser.get(), document);
    XML_SetUserData(parser.get(), &locator);
    XML_SetXmlDeclHandler(parser.get(), on_declaration);
    XML_SetElementHandler(parser.get(), on_start, on_end);
    XML_SetCharacterDataHandler(parser.get(), on_text);
    if (XML_Parse(parser.get(), document.text.data(), static_cast<int>(document.text.size()),
                  XML_TRUE) != XML_STATUS_OK) {
        throw DirectoryProblem(
            {XML_GetCurrentLineNumber(parser.get()), XML_GetCurrentColumnNumber(parser.get()) + 1},
            std::string("not well-formed XML: ") + XML_ErrorString(XML_GetErrorCode(parser.get())));
    }
    return locator.root;
}

// The position of the first station that the model refuses, for a DataError about the whole
// document; the root's when it has no stations.
TextPosition station_at_fault(const DirectoryDocument& document, const Model& model,
                              TextPosition root) {
    if (document.stations.empty()) {
        return root;
    }
    if (model.root().children.empty()) {
        return {};
    }
    const XmlElement data = parse_xml_text(document.text);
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
    if (model_->root().children.empty()) {
        throw DirectoryProblem({}, "the model file cannot be used: its root has no station");
    }
}

StationChecker::~StationChecker() = default;

std::string StationChecker::refusal(const StationEntry& station) const {
    XmlElement element;
    element.tag = "station";
    for (const auto& [tag, text] :
         {std::pair{"station_name", &station.name}, std::pair{"genre", &station.genre},
          std::pair{"frequency", &station.frequency}, std::pair{"stream_url", &station.url}}) {
        XmlElement field;
        field.tag = tag;
        field.text = *text;
        element.children.push_back(std::move(field));
    }
    try {
        model_->extract(model_->root().children.front(), element);
        return {};
    } catch (const ExtractionError& error) {
        // The model names its data source, which is none here.
        std::string message = error.message();
        if (message.ends_with(" ()")) {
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
    for (const char c : text) {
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
            case '\'':
                xml += "&apos;";
                break;
            default:
                xml += c;
        }
    }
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

std::string with_elements_added(const DirectoryDocument& document, std::string_view elements) {
    const std::string& text = document.text;
    std::size_t at = document.root_end;
    std::size_t line_start = at;
    while (line_start > 0 && (text[line_start - 1] == ' ' || text[line_start - 1] == '\t')) {
        --line_start;
    }
    std::string result;
    result.reserve(text.size() + elements.size() + 1);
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
    for (const std::size_t index : indices) {
        const DirectoryStation& station = document.stations.at(index);
        std::size_t begin = station.begin;
        std::size_t end = station.end;
        std::size_t before = begin;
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

std::string address_key(std::string_view address) {
    const std::size_t first = address.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    address = address.substr(first, address.find_last_not_of(" \t\r\n") - first + 1);
    std::string key(address);
    const std::size_t scheme_end = key.find("://");
    if (scheme_end == std::string::npos) {
        return key;
    }
    const std::size_t authority_end =
        std::min(key.size(), key.find_first_of("/?#", scheme_end + 3));
    for (std::size_t i = 0; i < authority_end; ++i) {
        key[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(key[i])));
    }
    return key;
}
