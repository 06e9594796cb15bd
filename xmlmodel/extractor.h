#pragma once

// Internal to Quillmap: extraction while a data document is read, so that no element tree of the
// data is ever built. Model::load and Model::extract both run through it.

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "xmlmodel/extraction_result.h"
#include "xmlmodel/xml_element.h"
#include "xmlmodel/xml_reader.h"

namespace quillmap {

// One entry of an item that is a map of texts: its tag and its text.
using TextField = std::pair<std::string_view, std::string_view>;

// What one model element asks of a data element.
struct ModelNode {
    std::string tag;
    // The text marker, trimmed; empty when the element has none.
    std::string marker;
    // Attributes not starting with "qm-", in model order: name and conversion (empty: plain).
    std::vector<std::pair<std::string, std::string>> required;
    // Whether the element has any attribute at all, instructions included.
    bool has_attributes = false;
    // qm-nest="nest": every data child is read with the first model child.
    bool nested = false;
    // The children, neighbours in the model's list of nodes.
    std::size_t first_child = 0;
    std::size_t child_count = 0;
    // The children to store in a result map, in the order of their tags (see Extractor()).
    std::vector<std::size_t> map_order;
    // A leaf whose result, simplified, is its data text as it stands (marker "+" or none).
    bool raw_text = false;

    bool is_leaf() const { return child_count == 0 && !has_attributes; }
};

// Checks the data document whose content it receives against a model element and builds the
// extraction's result as the document is read. Only the texts, attributes and results that the
// model asks for are kept; elements it does not name are skipped unread. Errors are found in the
// order extraction of a whole tree would meet them, so the first one reported is the same.
class Extractor : public XmlContentHandler {
  public:
    // Checks against `model`; `source` names the data in messages and must outlive the
    // extractor; `simple` collapses results as Model does.
    Extractor(const XmlElement& model, const std::string& source, bool simple);

    bool start_element(const char* tag, const char** attributes) override;
    void text(const char* data, std::size_t size) override;
    void end_element() override;

    // From now on each kept item of a nested root's list goes to `take_item` instead of into
    // the root's result (see Model::load_text).
    void hand_root_items_to(std::function<void(ExtractionResult)> take_item) {
        take_root_item_ = std::move(take_item);
    }

    // From now on each kept item of a nested root's list that is a map of texts goes to
    // `take_fields` as its entries, (tag, text) in tag order, without a result being built for
    // it; other items go as hand_root_items_to says. The views hold during the call only.
    void hand_root_fields_to(std::function<void(std::span<const TextField>)> take_fields) {
        take_root_fields_ = std::move(take_fields);
    }

    // Forgets any document it was given, so that another can follow (e.g. after take_result).
    void restart();

    // With `on`, the outcome of the outermost element is only decided, not built: a successful
    // extraction gives an empty result, a failure the same error as without. For a caller that
    // checks an element and does not use its result.
    void decide_only(bool on) { decide_only_ = on; }

    // The result for the document's root, once the whole document has been received. Throws
    // DataError or ModelError for the first violation of the model.
    ExtractionResult take_result();

  private:
    struct Failure {
        bool in_model = false;
        std::string message;
    };
    struct Unread {};
    struct Reading {};
    // A text result, held in the reading frame's `held` entry for the field.
    struct Held {};
    // What became of one model child in a data element: no data child with its tag yet, one
    // being read, or its outcome.
    using Field = std::variant<Unread, Reading, Held, ExtractionResult, Failure>;
    using Outcome = std::variant<ExtractionResult, Failure>;

    static constexpr std::size_t kNoParent = static_cast<std::size_t>(-1);

    // One data element being checked against one model element. A data element has several only
    // when its parent's model names its tag more than once.
    struct Frame {
        const ModelNode* model = nullptr;
        // The frame of the parent data element this one reports to, and which model child of
        // the parent it reads.
        std::size_t parent = kNoParent;
        std::size_t slot = 0;
        // The data element's tag, kept only where it may differ from the model's: for the root
        // and the items of a nested element.
        std::string own_tag;
        bool has_own_tag = false;

        const std::string& tag() const { return has_own_tag ? own_tag : model->tag; }
        // The first violation found: in the element's own text or attributes, or, for a nested
        // element, in the first child that failed.
        std::optional<Failure> failure;
        // Found in the start tag, reported after the text's.
        std::optional<Failure> attribute_failure;
        std::optional<ExtractionResult> text;
        std::optional<ExtractionResult::Map> attrib;
        ExtractionResult::List items;
        std::vector<Field> fields;
        // The texts of the fields that are Held, one per model child. They keep their storage
        // from one data element to the next (the frame is reused); only a Held field's is read.
        std::vector<std::string> held;
        // A raw-text leaf read for a map frame: its text goes into the parent's `held` entry
        // for its slot instead of into `text`, and `text_held` says it is there.
        bool holds_in_parent = false;
        bool text_held = false;
    };

    // An open data element that some model element reads; its frames are
    // frames_[first_frame, the next open element's first_frame or frames_top_).
    struct OpenElement {
        std::size_t first_frame;
        bool had_child = false;
        // A raw-text leaf read without a frame of its own (see read_as_leaf()): the frame that
        // reads it and its slot there; kNoParent for any other element.
        std::size_t leaf_reader = kNoParent;
        std::size_t leaf_slot = 0;
    };

    void push_frame(const ModelNode& model, std::size_t parent, std::size_t slot,
                    const char* own_tag, std::size_t own_tag_size, const char** attributes);
    void check_attributes(Frame& frame, const char** attributes) const;
    bool read_as_leaf(std::string_view name, std::size_t reader_index);
    void finish_leaf(const OpenElement& element);
    void check_heads(std::size_t first, std::size_t end);
    void check_head(Frame& frame);
    // The element's text as its result: text_, or nothing when only deciding.
    ExtractionResult decided_text() const;
    Outcome finish(Frame& frame, bool has_children) const;
    bool hand_over_fields(const Frame& frame, bool has_children);
    // Whether finish(frame, has_children) would succeed, without building its result.
    bool would_succeed(const Frame& frame, bool has_children) const;
    // The text of field `k` of `frame`, a text result or a Held one; nullptr for any other.
    static const std::string* field_text(const Frame& frame, std::size_t k);
    void deliver(Outcome outcome, std::size_t parent, std::size_t slot);
    Failure data_error(std::string message) const;

    std::vector<ModelNode> nodes_;
    const std::string& source_;
    bool simple_;
    bool decide_only_ = false;

    std::vector<Frame> frames_;
    std::size_t frames_top_ = 0;
    std::vector<OpenElement> open_;
    // How deep the reader is inside an element that no model element reads.
    std::size_t skipped_depth_ = 0;
    // The innermost open element's text so far, while it has no child yet.
    std::string text_;
    bool has_text_ = false;
    // Where a raw-text leaf read without a frame gathers its text instead (its reader's held
    // entry); nullptr for any other element.
    std::string* leaf_text_ = nullptr;
    std::optional<Outcome> root_outcome_;
    std::function<void(ExtractionResult)> take_root_item_;
    std::function<void(std::span<const TextField>)> take_root_fields_;
    std::vector<TextField> field_views_;
};

}  // namespace quillmap
