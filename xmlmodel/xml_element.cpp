/*
 * Turns XmlReader's events into an XmlElement tree and gives XmlElement a destructor that frees
 * deep trees without recursion. Each parse_xml_* function runs one TreeBuilder through one read
 * and moves its root out; the builder keeps pointers to the open elements, the first start filling
 * the root and later ones appending to the innermost.
 */
#include "xmlmodel/xml_element.h"

#include "xmlmodel/xml_reader.h"

namespace quillmap {

XmlElement::~XmlElement() {
    // Children move onto the stack before their parent dies, so each destructor it triggers finds
    // no children and nesting depth never becomes stack depth.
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

// The first match wins when names repeat.
const std::string* XmlElement::attribute(std::string_view name) const {
    for (const auto& [key, value] : attributes) {
        if (key == name) {
            return &value;
        }
    }
    return nullptr;
}

namespace {

// Builds the element tree from the reader's events. `open` holds the path from the root to the
// element being read.
class TreeBuilder : public XmlContentHandler {
  public:
    bool start_element(const char* tag, const char** attributes) override {
        XmlElement* element = nullptr;
        if (open_.empty()) {
            element = &root_;
        } else {
            element = &open_.back()->children.emplace_back();
        }
        element->tag = tag;
        for (const char** pair = attributes; *pair; pair += 2) {
            element->attributes.emplace_back(pair[0], pair[1]);
        }
        // Pointers into a parent's children stay valid: only the innermost element grows.
        open_.push_back(element);
        // Always true: every element's leading text is kept.
        return true;
    }

    void text(const char* text, std::size_t size) override {
        XmlElement* element = open_.back();
        // Pieces join into one string; text stays absent when none arrives.
        if (!element->text) {
            element->text.emplace();
        }
        element->text->append(text, size);
    }

    void end_element() override { open_.pop_back(); }

    XmlElement finish() { return std::move(root_); }

  private:
    XmlElement root_;
    std::vector<XmlElement*> open_;
};

}  // namespace

XmlElement parse_xml_text(std::string_view document) {
    TreeBuilder builder;
    XmlReader(builder).read_text(document);
    return builder.finish();
}

XmlElement parse_xml_stream(std::istream& input) {
    TreeBuilder builder;
    XmlReader(builder).read_stream(input);
    return builder.finish();
}

XmlElement parse_xml_file(const std::filesystem::path& path) {
    TreeBuilder builder;
    XmlReader(builder).read_file(path);
    return builder.finish();
}

}  // namespace quillmap
