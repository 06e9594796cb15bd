/*
 * Each load runs an Extractor as the reader's content handler, so the data is checked while it is
 * read, and take_result then gives the root's result or throws the first violation. The extractor
 * keeps a reference to source_ for its messages, so every load assigns source_ before building
 * one. ElementChecker builds one extractor at construction and, for each element, restarts it and
 * replays the reader's calls through feed(). When no model text is converted, check() keeps
 * verdicts by shape, so a repeated shape is decided without running the extractor again.
 */
#include "xmlmodel/model.h"

#include "xmlmodel/extractor.h"
#include "xmlmodel/quoted_literal.h"
#include "xmlmodel/text.h"
#include "xmlmodel/xml_reader.h"

namespace quillmap {

// quoted_ is built from message_, not from `message`, which has already been moved from; this
// works because message_ is declared, and so initialized, first.
ExtractionError::ExtractionError(std::string message)
    : message_(std::move(message)), quoted_(quoted_literal(message_)) {}

Model::Model(const std::filesystem::path& fname, bool simple)
    : root_(parse_xml_file(fname)), simple_(simple) {}

Model::Model(std::istream& model, bool simple) : root_(parse_xml_stream(model)), simple_(simple) {}

Model::Model(XmlElement root, bool simple) : root_(std::move(root)), simple_(simple) {}

ExtractionResult Model::load(const std::filesystem::path& fname) {
    // Set before the extractor is built, because the extractor holds source_ by reference.
    source_ = fname.string();
    Extractor extractor(root_, source_, simple_);
    XmlReader(extractor).read_file(fname);
    return extractor.take_result();
}

ExtractionResult Model::load(std::istream& data, std::string source) {
    source_ = std::move(source);
    Extractor extractor(root_, source_, simple_);
    XmlReader(extractor).read_stream(data);
    return extractor.take_result();
}

ExtractionResult Model::load_text(std::string_view document, std::string source) {
    // Delegates with an empty item handler; the three-argument form adds an empty fields handler
    // in turn.
    return load_text(document, std::move(source), {});
}

ExtractionResult Model::load_text(std::string_view document, std::string source,
                                  const ItemHandler& take_item) {
    return load_text(document, std::move(source), take_item, {});
}

ExtractionResult Model::load_text(std::string_view document, std::string source,
                                  const ItemHandler& take_item, const FieldsHandler& take_fields) {
    return load_with(std::move(source), take_item, take_fields,
                     [document](XmlReader& reader) { reader.read_text(document); });
}

ExtractionResult Model::load_with(std::string source, const ItemHandler& take_item,
                                  const FieldsHandler& take_fields,
                                  const std::function<void(XmlReader& reader)>& read) {
    source_ = std::move(source);
    Extractor extractor(root_, source_, simple_);
    extractor.hand_root_items_to(take_item);
    // Only a non-empty fields handler is installed; with an empty one, map items go the way the
    // item handler decides.
    if (take_fields) {
        extractor.hand_root_fields_to(take_fields);
    }
    XmlReader reader(extractor);
    // take_result must come only after `read` has handed over the whole document; an exception
    // from `read` leaves the extractor unused.
    read(reader);
    return extractor.take_result();
}

ExtractionResult Model::extract(const XmlElement& model, const XmlElement& data) const {
    Extractor extractor(model, source_, simple_);
    // replay drives the extractor from an already built tree, so messages name whatever source the
    // last load recorded.
    replay(data, extractor);
    return extractor.take_result();
}

namespace {

// Whether `element` or an element inside it has a text marker other than "+": a conversion (or
// an unknown name), whose outcome depends on the text itself.
bool converts_texts(const XmlElement& element) {
    // Only text markers are inspected, trimmed first: " + " counts as "+" and returns false, while
    // "int" returns true.
    if (element.text) {
        const std::string_view marker = trim_space(*element.text);
        if (!marker.empty() && marker != "+") {
            return true;
        }
    }
    for (const XmlElement& child : element.children) {
        if (converts_texts(child)) {
            return true;
        }
    }
    return false;
}

}  // namespace

ElementChecker::ElementChecker(const Model& model, const XmlElement& model_element)
    : extractor_(std::make_unique<Extractor>(model_element, model.source(), model.simple_data())),
      source_(model.source()),
      converts_texts_(converts_texts(model_element)) {}

ElementChecker::~ElementChecker() = default;

ExtractionResult ElementChecker::extract(
    std::string_view tag, std::span<const std::pair<std::string_view, std::string_view>> children) {
    // Reset because an earlier check() leaves deciding-only on.
    extractor_->decide_only(false);
    feed(tag, children);
    return extractor_->take_result();
}

void ElementChecker::check(
    std::string_view tag, std::span<const std::pair<std::string_view, std::string_view>> children) {
    if (!converts_texts_) {
        // The element's shape: the source its messages name, its tag, then each child's tag
        // and whether its text is blank.
        shape_.assign(source_);
        // The NUL separators keep ("ab", "c") and ("a", "bc") from giving the same key.
        shape_ += '\0';
        shape_ += tag;
        for (const auto& [child_tag, text] : children) {
            shape_ += '\0';
            shape_ += child_tag;
            shape_ += '\0';
            shape_ += is_blank(text) ? 'b' : 't';
        }
        if (const auto known = verdicts_.find(shape_); known != verdicts_.end()) {
            // A stored null pointer means the element was accepted; anything else is the same
            // error object thrown again.
            if (known->second) {
                std::rethrow_exception(known->second);
            }
            return;
        }
    }
    extractor_->decide_only(true);
    feed(tag, children);
    std::exception_ptr verdict;
    // Only ExtractionError is caught, so it alone becomes a verdict; any other exception leaves
    // check() uncached.
    try {
        extractor_->take_result();
    } catch (const ExtractionError&) {
        verdict = std::current_exception();
    }
    // Past kShapesKept entries, new shapes are still checked each time but not stored.
    if (!converts_texts_ && verdicts_.size() < kShapesKept) {
        verdicts_.emplace(shape_, verdict);
    }
    if (verdict) {
        std::rethrow_exception(verdict);
    }
}

void ElementChecker::feed(std::string_view tag,
                          std::span<const std::pair<std::string_view, std::string_view>> children) {
    Extractor& extractor = *extractor_;
    extractor.restart();
    // A null-terminated attribute array with no entries: fed elements never carry attributes.
    const char* no_attributes[] = {nullptr};
    // The calls the reader would make for such an element; the element has no text itself.
    tag_.assign(tag);
    extractor.start_element(tag_.c_str(), no_attributes);
    for (const auto& [child_tag, text] : children) {
        tag_.assign(child_tag);
        // The text is passed only when start_element returns true.
        if (extractor.start_element(tag_.c_str(), no_attributes)) {
            extractor.text(text.data(), text.size());
        }
        // end_element is called for every child, accepted or not, so the starts and ends stay
        // balanced.
        extractor.end_element();
    }
    extractor.end_element();
}

}  // namespace quillmap
