#include "xmlmodel/xml_reader.h"

// The expat libraries we build with (Debian's, and the Windows build's) have DTD support; only
// then does its header declare the entity amplification limits.
#ifndef XML_DTD
#define XML_DTD 1
#endif
#include <expat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

namespace quillmap {

namespace {

// Expat copies what it is given into a buffer of its own: pieces keep that copy small.
constexpr std::size_t kPieceBytes = std::size_t{256} << 10;
// XML_Parse takes an int.
constexpr std::size_t kMaxPieceBytes = std::size_t{1} << 30;

}  // namespace

void XmlReader::FreeParser::operator()(XML_ParserStruct* parser) const {
    XML_ParserFree(parser);
}

XmlReader::XmlReader(XmlContentHandler& handler)
    : handler_(handler), parser_(XML_ParserCreate(nullptr)) {
    if (!parser_) {
        throw XmlReadError("Cannot create an XML parser");
    }
    XML_Parser parser = parser_.get();
    if (!XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser,
                                                                  kMaxEntityAmplification) ||
        !XML_SetBillionLaughsAttackProtectionActivationThreshold(parser,
                                                                 kEntityAmplificationFreeBytes)) {
        throw XmlReadError("Cannot set the XML parser's limits");
    }
    XML_SetUserData(parser, this);
    XML_SetElementHandler(parser, &XmlReader::on_start, &XmlReader::on_end);
    XML_SetXmlDeclHandler(parser, &XmlReader::on_declaration);
}

XmlReader::~XmlReader() = default;

void XmlReader::read_text(std::string_view document) {
    feed(document.data(), document.size(), true);
}

char* XmlReader::buffer(std::size_t size) {
    void* room =
        size <= kMaxPieceBytes ? XML_GetBuffer(parser_.get(), static_cast<int>(size)) : nullptr;
    if (!room) {
        throw XmlReadError("Cannot hold an XML document of " + std::to_string(size) + " bytes");
    }
    buffer_size_ = size;
    return static_cast<char*>(room);
}

void XmlReader::read_buffer(std::size_t size) {
    size = std::min(size, buffer_size_);
    if (XML_ParseBuffer(parser_.get(), static_cast<int>(size), XML_TRUE) == XML_STATUS_ERROR) {
        fail();
    }
    fed_ += size;
}

void XmlReader::read_stream(std::istream& input) {
    std::array<char, 64 * 1024> block;
    // Input held back while expat's unfinished token is longer than what has come since (see
    // feed()).
    std::string held;
    for (;;) {
        input.read(block.data(), block.size());
        if (input.bad() || (input.fail() && !input.eof())) {
            throw XmlReadError("Cannot read the XML document");
        }
        const bool last = input.eof();
        const auto size = static_cast<std::size_t>(input.gcount());
        if (held.empty() && (last || size >= unfinished_bytes())) {
            feed(block.data(), size, last);
        } else {
            held.append(block.data(), size);
            if (last || held.size() >= unfinished_bytes()) {
                feed(held.data(), held.size(), last);
                held.clear();
            }
        }
        if (last) {
            return;
        }
    }
}

void XmlReader::read_file(const std::filesystem::path& path) {
    std::ifstream input(path, std::ios::binary);
    if (!input) {
        throw XmlReadError("Cannot open " + path.string() + ": " + std::strerror(errno));
    }
    read_stream(input);
}

void XmlReader::feed(const char* data, std::size_t size, bool last) {
    do {
        // Expat 2.5 reads an unfinished token (a long tag or comment) again from its start on
        // every call: a piece at least as long as that token keeps the re-reading linear.
        const std::size_t piece =
            std::min(size, std::clamp(unfinished_bytes(), kPieceBytes, kMaxPieceBytes));
        size -= piece;
        if (XML_Parse(parser_.get(), data, static_cast<int>(piece), last && size == 0) ==
            XML_STATUS_ERROR) {
            fail();
        }
        fed_ += piece;
        data += piece;
    } while (size > 0);
}

std::size_t XmlReader::unfinished_bytes() const {
    // Between calls expat's current position is where its unfinished token starts.
    const XML_Index position = XML_GetCurrentByteIndex(parser_.get());
    if (position < 0 || static_cast<std::uint64_t>(position) > fed_) {
        return 0;
    }
    return static_cast<std::size_t>(fed_ - static_cast<std::uint64_t>(position));
}

XmlPlace XmlReader::place() const {
    XML_Parser parser = parser_.get();
    const XML_Index offset = XML_GetCurrentByteIndex(parser);
    const int size = XML_GetCurrentByteCount(parser);
    return {XML_GetCurrentLineNumber(parser), XML_GetCurrentColumnNumber(parser),
            offset < 0 ? 0 : static_cast<std::uint64_t>(offset),
            size < 0 ? 0 : static_cast<std::size_t>(size)};
}

void XmlReader::fail() {
    if (handler_error_) {
        std::rethrow_exception(handler_error_);
    }
    if (!stop_reason_.empty()) {
        throw XmlReadError(XmlReadError::Kind::over_limit, stop_reason_, stop_place_.line,
                           stop_place_.column);
    }
    XML_Parser parser = parser_.get();
    const XML_Error code = XML_GetErrorCode(parser);
    throw XmlReadError(code == XML_ERROR_AMPLIFICATION_LIMIT_BREACH
                           ? XmlReadError::Kind::over_limit
                           : XmlReadError::Kind::not_well_formed,
                       XML_ErrorString(code), XML_GetCurrentLineNumber(parser),
                       XML_GetCurrentColumnNumber(parser));
}

void XmlReader::stop(std::string reason) {
    stopped_ = true;
    stop_reason_ = std::move(reason);
    stop_place_ = place();
    XML_StopParser(parser_.get(), XML_FALSE);
}

// The callbacks never let an exception pass through expat's C code: they stop the parser, and
// feed() throws once XML_Parse has returned. After a stop expat may still deliver an event or
// two; those are dropped.

void XmlReader::want_text(bool wanted) {
    if (wanted != text_wanted_) {
        text_wanted_ = wanted;
        XML_SetCharacterDataHandler(parser_.get(), wanted ? &XmlReader::on_text : nullptr);
    }
}

void XmlReader::on_start(void* user, const char* tag, const char** attributes) {
    auto* self = static_cast<XmlReader*>(user);
    if (self->stopped_) {
        return;
    }
    if (++self->depth_ > kMaxElementDepth) {
        self->stop("elements nested deeper than " + std::to_string(kMaxElementDepth) + " levels");
        return;
    }
    try {
        // Expat calls no text handler at all where none is set: most text between elements
        // is wanted by nobody.
        const bool wanted = self->handler_.start_element(tag, attributes);
        self->want_text(wanted);
    } catch (...) {
        self->handler_error_ = std::current_exception();
        self->stop({});
    }
}

void XmlReader::on_end(void* user, const char*) {
    auto* self = static_cast<XmlReader*>(user);
    if (self->stopped_) {
        return;
    }
    --self->depth_;
    // Text after a child is no element's leading text.
    self->want_text(false);
    try {
        self->handler_.end_element();
    } catch (...) {
        self->handler_error_ = std::current_exception();
        self->stop({});
    }
}

void XmlReader::on_text(void* user, const char* text, int length) {
    auto* self = static_cast<XmlReader*>(user);
    if (self->stopped_) {
        return;
    }
    try {
        self->handler_.text(text, static_cast<std::size_t>(length));
    } catch (...) {
        self->handler_error_ = std::current_exception();
        self->stop({});
    }
}

void XmlReader::on_declaration(void* user, const char*, const char* encoding, int) {
    auto* self = static_cast<XmlReader*>(user);
    if (self->stopped_) {
        return;
    }
    try {
        self->handler_.declaration(encoding);
    } catch (...) {
        self->handler_error_ = std::current_exception();
        self->stop({});
    }
}

void replay(const XmlElement& root, XmlContentHandler& handler) {
    struct Step {
        const XmlElement* element;
        std::size_t next_child;
    };
    std::vector<Step> path;
    std::vector<const char*> attributes;
    const auto open = [&](const XmlElement& element) {
        attributes.clear();
        for (const auto& [name, value] : element.attributes) {
            attributes.push_back(name.c_str());
            attributes.push_back(value.c_str());
        }
        attributes.push_back(nullptr);
        const bool wanted = handler.start_element(element.tag.c_str(), attributes.data());
        if (wanted && element.text) {
            handler.text(element.text->data(), element.text->size());
        }
        path.push_back({&element, 0});
    };
    open(root);
    while (!path.empty()) {
        Step& top = path.back();
        if (top.next_child < top.element->children.size()) {
            open(top.element->children[top.next_child++]);
        } else {
            handler.end_element();
            path.pop_back();
        }
    }
}

}  // namespace quillmap
