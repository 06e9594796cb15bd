#include "xmlmodel/xml_element.h"

#include <expat.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>

namespace quillmap {

XmlElement::~XmlElement() {
    std::vector<XmlElement> pending = std::move(children);
    while (!pending.empty()) {
        XmlElement last = std::move(pending.back());
        pending.pop_back();
        for (XmlElement& child : last.children) {
            pending.push_back(std::move(child));
        }
        last.children.clear();
    }
}

const std::string* XmlElement::attribute(std::string_view name) const {
    for (const auto& [key, value] : attributes) {
        if (key == name) {
            return &value;
        }
    }
    return nullptr;
}

namespace {

// Builds the element tree from expat's events. `open` holds the path from the root to the
// element being read; an element's text grows only until its first child starts.
class TreeBuilder {
  public:
    TreeBuilder() : parser_(XML_ParserCreate(nullptr)) {
        if (!parser_) {
            throw XmlReadError("Cannot create an XML parser");
        }
        XML_SetUserData(parser_.get(), this);
        XML_SetElementHandler(parser_.get(), &TreeBuilder::on_start, &TreeBuilder::on_end);
        XML_SetCharacterDataHandler(parser_.get(), &TreeBuilder::on_text);
    }

    void feed(const char* data, std::size_t size, bool last) {
        constexpr std::size_t kChunk = 1 << 30;
        do {
            const std::size_t piece = size < kChunk ? size : kChunk;
            size -= piece;
            if (XML_Parse(parser_.get(), data, static_cast<int>(piece), last && size == 0) ==
                XML_STATUS_ERROR) {
                throw XmlReadError(error_message());
            }
            data += piece;
        } while (size > 0);
    }

    XmlElement finish() { return std::move(root_); }

  private:
    struct FreeParser {
        void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
    };

    std::string error_message() const {
        return std::string(XML_ErrorString(XML_GetErrorCode(parser_.get()))) + ": line " +
               std::to_string(XML_GetCurrentLineNumber(parser_.get())) + ", column " +
               std::to_string(XML_GetCurrentColumnNumber(parser_.get()));
    }

    static void on_start(void* user, const XML_Char* name, const XML_Char** attributes) {
        auto* self = static_cast<TreeBuilder*>(user);
        XmlElement* element = nullptr;
        if (self->open_.empty()) {
            element = &self->root_;
        } else {
            element = &self->open_.back()->children.emplace_back();
        }
        element->tag = name;
        for (const XML_Char** pair = attributes; *pair; pair += 2) {
            element->attributes.emplace_back(pair[0], pair[1]);
        }
        // Pointers into a parent's children stay valid: only the innermost element grows.
        self->open_.push_back(element);
    }

    static void on_end(void* user, const XML_Char*) {
        static_cast<TreeBuilder*>(user)->open_.pop_back();
    }

    static void on_text(void* user, const XML_Char* text, int length) {
        auto* self = static_cast<TreeBuilder*>(user);
        if (self->open_.empty()) {
            return;
        }
        XmlElement* element = self->open_.back();
        if (!element->children.empty()) {
            return;
        }
        if (!element->text) {
            element->text.emplace();
        }
        element->text->append(text, static_cast<std::size_t>(length));
    }

    std::unique_ptr<XML_ParserStruct, FreeParser> parser_;
    XmlElement root_;
    std::vector<XmlElement*> open_;
};

}  // namespace

XmlElement parse_xml_text(std::string_view document) {
    TreeBuilder builder;
    builder.feed(document.data(), document.size(), true);
    return builder.finish();
}

XmlElement parse_xml_stream(std::istream& input) {
    TreeBuilder builder;
    std::array<char, 64 * 1024> buffer;
    for (;;) {
        input.read(buffer.data(), buffer.size());
        if (input.bad() || (input.fail() && !input.eof())) {
            throw XmlReadError("Cannot read the XML document");
        }
        const bool last = input.eof();
        builder.feed(buffer.data(), static_cast<std::size_t>(input.gcount()), last);
        if (last) {
            break;
        }
    }
    return builder.finish();
}

XmlElement parse_xml_file(const std::filesystem::path& path) {
    std::ifstream input(path, std::ios::binary);
    if (!input) {
        throw XmlReadError("Cannot open " + path.string() + ": " + std::strerror(errno));
    }
    return parse_xml_stream(input);
}

}  // namespace quillmap
