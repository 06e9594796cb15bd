#include "xmlmodel/extractor.h"

#include <algorithm>
#include <cstring>

#include "xmlmodel/conversions.h"
#include "xmlmodel/model.h"
#include "xmlmodel/text.h"

namespace quillmap {

namespace {

std::string tick(std::string_view name) {
    return "`" + std::string(name) + "`";
}

ModelNode make_node(const XmlElement& element) {
    ModelNode node;
    node.tag = element.tag;
    if (element.text) {
        node.marker = trim_space(*element.text);
    }
    for (const auto& [name, value] : element.attributes) {
        if (!name.starts_with("qm-")) {
            node.required.emplace_back(name, value);
        }
    }
    node.has_attributes = !element.attributes.empty();
    const std::string* nest = element.attribute("qm-nest");
    node.nested = nest && *nest == "nest";
    node.child_count = element.children.size();
    node.raw_text = node.is_leaf() && (node.marker.empty() || node.marker == "+");
    return node;
}

// The value of attribute `name` in an attribute list as the reader gives it, or nullptr.
const char* find_attribute(const char** attributes, std::string_view name) {
    for (const char** pair = attributes; *pair; pair += 2) {
        if (name == pair[0]) {
            return pair[1];
        }
    }
    return nullptr;
}

}  // namespace

Extractor::Extractor(const XmlElement& model, const std::string& source, bool simple)
    : source_(source), simple_(simple) {
    // Breadth first, so that the children of every node are neighbours.
    std::vector<const XmlElement*> elements{&model};
    nodes_.push_back(make_node(model));
    for (std::size_t i = 0; i < elements.size(); ++i) {
        nodes_[i].first_child = elements.size();
        for (const XmlElement& child : elements[i]->children) {
            elements.push_back(&child);
            nodes_.push_back(make_node(child));
        }
    }
    for (ModelNode& node : nodes_) {
        // The children in the order of their tags, each tag once: the last child of a tag
        // gives the map its value, as if each had been stored over the one before.
        for (std::size_t k = 0; k < node.child_count; ++k) {
            node.map_order.push_back(k);
        }
        const auto tag_of = [&](std::size_t k) -> const std::string& {
            return nodes_[node.first_child + k].tag;
        };
        std::stable_sort(node.map_order.begin(), node.map_order.end(),
                         [&](std::size_t a, std::size_t b) { return tag_of(a) < tag_of(b); });
        std::reverse(node.map_order.begin(), node.map_order.end());
        const auto last =
            std::unique(node.map_order.begin(), node.map_order.end(),
                        [&](std::size_t a, std::size_t b) { return tag_of(a) == tag_of(b); });
        node.map_order.erase(last, node.map_order.end());
        std::reverse(node.map_order.begin(), node.map_order.end());
    }
}

Extractor::Failure Extractor::data_error(std::string message) const {
    return {false, std::move(message) + " (" + source_ + ")"};
}

bool Extractor::start_element(const char* tag, const char** attributes) {
    if (skipped_depth_ > 0) {
        ++skipped_depth_;
        return false;
    }
    const std::string_view name(tag);
    const std::size_t first_new = frames_top_;
    if (open_.empty()) {
        push_frame(nodes_.front(), kNoParent, 0, tag, name.size(), attributes);
    } else {
        OpenElement& parent = open_.back();
        if (parent.leaf_reader != kNoParent) {
            // A leaf's children are read by nobody; its text is complete.
            if (!parent.had_child) {
                parent.had_child = true;
                finish_leaf(parent);
                text_.clear();
                has_text_ = false;
            }
            ++skipped_depth_;
            return false;
        }
        if (!parent.had_child) {
            // The parent's text is complete: what it requires of its text and attributes is
            // decided now, before any child is read.
            parent.had_child = true;
            check_heads(parent.first_frame, first_new);
            text_.clear();
            has_text_ = false;
        }
        if (first_new - parent.first_frame == 1 && read_as_leaf(name, parent.first_frame)) {
            return true;
        }
        for (std::size_t index = parent.first_frame; index < first_new; ++index) {
            // No reference into frames_ across push_frame, which may grow it.
            const Frame& reader = frames_[index];
            if (reader.failure || reader.model->child_count == 0) {
                continue;
            }
            const ModelNode& model = *reader.model;
            if (model.nested) {
                push_frame(nodes_[model.first_child], index, 0, tag, name.size(), attributes);
                continue;
            }
            for (std::size_t k = 0; k < model.child_count; ++k) {
                const ModelNode& child = nodes_[model.first_child + k];
                // Only the first data child of each tag is read.
                Field& field = frames_[index].fields[k];
                if (std::holds_alternative<Unread>(field) && child.tag == name) {
                    field = Reading{};
                    push_frame(child, index, k, nullptr, 0, attributes);
                }
            }
        }
    }
    if (frames_top_ == first_new) {
        ++skipped_depth_;
        return false;
    }
    open_.push_back({first_new});
    for (std::size_t index = first_new; index < frames_top_; ++index) {
        const ModelNode& model = *frames_[index].model;
        if (!model.marker.empty() || model.is_leaf()) {
            return true;
        }
    }
    return false;
}

// The common case of a map's field that is plain text, read without a frame: when the one frame
// reading the parent would read this element as exactly one of its children, a raw-text leaf
// whose text it would hold (Frame::holds_in_parent). The element's text then goes straight to
// that frame's `held` entry; what it gives is what push_frame(), check_head(), finish() and
// deliver() would have given, failures included.
bool Extractor::read_as_leaf(std::string_view name, std::size_t reader_index) {
    Frame& reader = frames_[reader_index];
    const ModelNode& model = *reader.model;
    if (!simple_ || reader.failure || model.nested || model.child_count == 0) {
        return false;
    }
    // Where the model names no tag twice (its map has an entry per child), the first match is
    // the only one.
    const bool distinct_tags = model.map_order.size() == model.child_count;
    const ModelNode* const children = &nodes_[model.first_child];
    std::size_t found = kNoParent;
    for (std::size_t k = 0; k < model.child_count; ++k) {
        if (children[k].tag == name && std::holds_alternative<Unread>(reader.fields[k])) {
            if (found != kNoParent) {
                return false;
            }
            found = k;
            if (distinct_tags) {
                break;
            }
        }
    }
    if (found == kNoParent || !children[found].raw_text) {
        return false;
    }
    reader.fields[found] = Reading{};
    // Its text goes straight into the held entry: no copy of it when it ends.
    std::string& held = reader.held[found];
    held.clear();
    leaf_text_ = &held;
    open_.push_back({frames_top_, false, reader_index, found});
    return true;
}

void Extractor::finish_leaf(const OpenElement& element) {
    Frame& reader = frames_[element.leaf_reader];
    const ModelNode& leaf = nodes_[reader.model->first_child + element.leaf_slot];
    Field& field = reader.fields[element.leaf_slot];
    leaf_text_ = nullptr;
    if (!has_text_ || is_blank(reader.held[element.leaf_slot])) {
        // check_head()'s messages: the marker's, or (without one) the leaf's.
        field = data_error(tick(leaf.tag) + (leaf.marker.empty()
                                                 ? " does not have required text value"
                                                 : " does not have the required text value"));
        return;
    }
    field = Held{};
}

void Extractor::text(const char* data, std::size_t size) {
    has_text_ = true;
    (leaf_text_ ? *leaf_text_ : text_).append(data, size);
}

void Extractor::end_element() {
    if (skipped_depth_ > 0) {
        --skipped_depth_;
        return;
    }
    const OpenElement element = open_.back();
    open_.pop_back();
    if (element.leaf_reader != kNoParent) {
        if (!element.had_child) {
            finish_leaf(element);
            text_.clear();
            has_text_ = false;
        }
        return;
    }
    if (!element.had_child) {
        check_heads(element.first_frame, frames_top_);
        text_.clear();
        has_text_ = false;
    }
    for (std::size_t index = element.first_frame; index < frames_top_; ++index) {
        Frame& frame = frames_[index];
        if (frame.text_held && !frame.failure) {
            // What finish() and deliver() would make of it: its text, as the parent's field.
            frames_[frame.parent].fields[frame.slot] = Held{};
            continue;
        }
        // The root's frame is the first.
        if (frame.parent == 0 && take_root_fields_ && hand_over_fields(frame, element.had_child)) {
            continue;
        }
        if (frame.parent == kNoParent && decide_only_ && would_succeed(frame, element.had_child)) {
            root_outcome_ = ExtractionResult();
            continue;
        }
        deliver(finish(frame, element.had_child), frame.parent, frame.slot);
    }
    frames_top_ = element.first_frame;
}

void Extractor::restart() {
    frames_top_ = 0;
    open_.clear();
    skipped_depth_ = 0;
    text_.clear();
    has_text_ = false;
    leaf_text_ = nullptr;
    root_outcome_.reset();
}

ExtractionResult Extractor::take_result() {
    Outcome outcome = std::move(root_outcome_).value();
    if (Failure* failure = std::get_if<Failure>(&outcome)) {
        if (failure->in_model) {
            throw ModelError(std::move(failure->message));
        }
        throw DataError(std::move(failure->message));
    }
    return std::move(std::get<ExtractionResult>(outcome));
}

void Extractor::push_frame(const ModelNode& model, std::size_t parent, std::size_t slot,
                           const char* own_tag, std::size_t own_tag_size, const char** attributes) {
    // Frames are reused, so their strings and vectors keep their storage.
    if (frames_top_ == frames_.size()) {
        frames_.emplace_back();
    }
    Frame& frame = frames_[frames_top_++];
    frame.model = &model;
    frame.parent = parent;
    frame.slot = slot;
    frame.holds_in_parent =
        simple_ && model.raw_text && parent != kNoParent && !frames_[parent].model->nested;
    frame.text_held = false;
    frame.has_own_tag = own_tag != nullptr;
    if (own_tag) {
        frame.own_tag.assign(own_tag, own_tag_size);
    }
    frame.failure.reset();
    frame.attribute_failure.reset();
    frame.text.reset();
    frame.attrib.reset();
    frame.items.clear();
    frame.fields.clear();
    if (!model.nested) {
        frame.fields.resize(model.child_count);
        if (frame.held.size() < model.child_count) {
            frame.held.resize(model.child_count);
        }
    }
    check_attributes(frame, attributes);
}

void Extractor::check_attributes(Frame& frame, const char** attributes) const {
    for (const auto& attribute : frame.model->required) {
        // Plain names rather than a structured binding: older compilers cannot capture those.
        const std::string& name = attribute.first;
        const std::string& conversion = attribute.second;
        if (!frame.attrib) {
            frame.attrib.emplace();
        }
        const char* value = find_attribute(attributes, name);
        const auto missing = [&] {
            return data_error(tick(frame.tag()) + " does not have the required attribute " +
                              tick(name));
        };
        if (!conversion.empty()) {
            if (!is_conversion_name(conversion)) {
                frame.attribute_failure = Failure{
                    true, "Unable to convert using " + tick(conversion) + " (" + source_ + ")"};
                return;
            }
            if (!value || !*value) {
                frame.attribute_failure = missing();
                return;
            }
            auto converted = convert(conversion, value);
            if (!converted) {
                frame.attribute_failure = data_error("Unable to convert the value of attribute " +
                                                     tick(name) + " to " + tick(conversion));
                return;
            }
            frame.attrib->insert_or_assign(name, std::move(*converted));
        } else {
            if (!value) {
                frame.attribute_failure = missing();
                return;
            }
            if (!*value) {
                frame.attribute_failure = data_error("Attribute " + tick(name) + " in " +
                                                     tick(frame.tag()) + " has empty value.");
                return;
            }
            frame.attrib->insert_or_assign(name, std::string(value));
        }
    }
}

void Extractor::check_heads(std::size_t first, std::size_t end) {
    for (std::size_t index = first; index < end; ++index) {
        check_head(frames_[index]);
    }
}

void Extractor::check_head(Frame& frame) {
    // The text marker first, then the attributes, then (for a leaf) the text itself: the order
    // in which extraction of a whole tree meets them.
    const ModelNode& model = *frame.model;
    const bool blank = !has_text_ || is_blank(text_);
    if (!model.marker.empty()) {
        if (blank) {
            frame.failure =
                data_error(tick(frame.tag()) + " does not have the required text value");
            return;
        }
        if (model.marker == "+") {
            if (frame.holds_in_parent) {
                frames_[frame.parent].held[frame.slot].assign(text_);
                frame.text_held = true;
            } else {
                frame.text = decided_text();
            }
        } else if (is_conversion_name(model.marker)) {
            frame.text = convert(model.marker, text_);
            if (!frame.text) {
                frame.failure = data_error("Unable to convert the text of " + tick(frame.tag()) +
                                           " to " + tick(model.marker));
                return;
            }
        } else {
            frame.failure =
                Failure{true, "Unable to convert using " + tick(model.marker) +
                                  " (referenced in tag " + frame.tag() + ") (" + source_ + ")"};
            return;
        }
    }
    if (frame.attribute_failure) {
        frame.failure = std::move(frame.attribute_failure);
        return;
    }
    if (model.is_leaf()) {
        if (blank) {
            frame.failure = data_error(tick(frame.tag()) + " does not have required text value");
            return;
        }
        if (frame.holds_in_parent) {
            if (!frame.text_held) {
                frames_[frame.parent].held[frame.slot].assign(text_);
                frame.text_held = true;
            }
        } else if (!frame.text) {
            frame.text = decided_text();
        }
    }
}

ExtractionResult Extractor::decided_text() const {
    // Only deciding, no text is kept: each result is dropped once its success is known.
    return decide_only_ ? ExtractionResult(std::string()) : ExtractionResult(text_);
}

Extractor::Outcome Extractor::finish(Frame& frame, bool has_children) const {
    if (frame.failure) {
        return std::move(*frame.failure);
    }
    const ModelNode& model = *frame.model;
    std::optional<ExtractionResult> children;
    if (model.child_count > 0) {
        if (!has_children) {
            return data_error(tick(frame.tag()) + " has no subordinate elements");
        }
        if (model.nested) {
            children = std::move(frame.items);
        } else {
            // In model order, so that the first failing field is the one reported.
            for (std::size_t k = 0; k < model.child_count; ++k) {
                const Field& field = frame.fields[k];
                if (const Failure* failure = std::get_if<Failure>(&field)) {
                    return *failure;
                }
                if (!std::holds_alternative<ExtractionResult>(field) &&
                    !std::holds_alternative<Held>(field)) {
                    return data_error(tick(frame.tag()) + " is missing subordinate element " +
                                      tick(nodes_[model.first_child + k].tag));
                }
            }
            // In the map's own order, so that each entry goes at its end.
            ExtractionResult::Map fields;
            for (std::size_t k : model.map_order) {
                Field& field = frame.fields[k];
                fields.emplace_hint(fields.end(), nodes_[model.first_child + k].tag,
                                    std::holds_alternative<Held>(field)
                                        ? ExtractionResult(frame.held[k])
                                        : std::move(std::get<ExtractionResult>(field)));
            }
            children = std::move(fields);
        }
    }

    const bool has_attributes = model.has_attributes;
    if (simple_) {
        if (!has_attributes && !children && frame.text) {
            return std::move(*frame.text);
        }
        if (!has_attributes && !frame.text && children) {
            return std::move(*children);
        }
        if (!frame.text && !children && has_attributes) {
            return frame.attrib ? ExtractionResult(std::move(*frame.attrib)) : ExtractionResult();
        }
    }
    ExtractionResult::Map full;
    if (frame.text) {
        full.emplace("text", std::move(*frame.text));
    }
    if (frame.attrib) {
        full.emplace("attrib", std::move(*frame.attrib));
    }
    if (children) {
        full.emplace("children", std::move(*children));
    }
    return full;
}

bool Extractor::would_succeed(const Frame& frame, bool has_children) const {
    // The failures of finish(), in its order; what it builds cannot fail.
    const ModelNode& model = *frame.model;
    if (frame.failure) {
        return false;
    }
    if (model.child_count == 0 || model.nested) {
        return model.child_count == 0 || has_children;
    }
    if (!has_children) {
        return false;
    }
    return std::all_of(frame.fields.begin(), frame.fields.end(), [](const Field& field) {
        return std::holds_alternative<ExtractionResult>(field) ||
               std::holds_alternative<Held>(field);
    });
}

bool Extractor::hand_over_fields(const Frame& frame, bool has_children) {
    // Only an item that finish() would turn into a map of texts, and nothing but: anything
    // else, a failure above all, takes the general path.
    const ModelNode& model = *frame.model;
    if (!simple_ || !frames_[0].model->nested || frame.failure || !has_children ||
        model.has_attributes || model.nested || model.child_count == 0 || frame.text) {
        return false;
    }
    for (std::size_t k = 0; k < model.child_count; ++k) {
        if (!field_text(frame, k)) {
            return false;
        }
    }
    field_views_.clear();
    for (std::size_t k : model.map_order) {
        field_views_.emplace_back(nodes_[model.first_child + k].tag, *field_text(frame, k));
    }
    take_root_fields_(field_views_);
    return true;
}

const std::string* Extractor::field_text(const Frame& frame, std::size_t k) {
    const Field& field = frame.fields[k];
    if (std::holds_alternative<Held>(field)) {
        return &frame.held[k];
    }
    const auto* result = std::get_if<ExtractionResult>(&field);
    return result && result->holds<std::string>() ? &result->as<std::string>() : nullptr;
}

void Extractor::deliver(Outcome outcome, std::size_t parent, std::size_t slot) {
    if (parent == kNoParent) {
        root_outcome_ = std::move(outcome);
        return;
    }
    Frame& reader = frames_[parent];
    if (!reader.model->nested) {
        std::visit([&](auto& value) { reader.fields[slot] = std::move(value); }, outcome);
        return;
    }
    if (Failure* failure = std::get_if<Failure>(&outcome)) {
        // The list fails as a whole: later children are not read, and what it held goes.
        reader.failure = std::move(*failure);
        reader.items = {};
        return;
    }
    ExtractionResult& result = std::get<ExtractionResult>(outcome);
    if (result.is_empty()) {
        return;
    }
    // The root's frame is the first.
    if (parent == 0 && take_root_item_) {
        take_root_item_(std::move(result));
    } else {
        reader.items.push_back(std::move(result));
    }
}

}  // namespace quillmap
