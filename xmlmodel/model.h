#pragma once

#include <exception>
#include <filesystem>
#include <functional>
#include <istream>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "xmlmodel/extraction_result.h"
#include "xmlmodel/xml_element.h"

namespace quillmap {

class XmlReader;

// A failure of extraction. It carries one message; what() gives the message's textual form, the
// message as a quoted literal (see quoted_literal.h), e.g. "'`station` has no subordinate
// elements (stations.xml)'".
class ExtractionError : public std::exception {
  public:
    explicit ExtractionError(std::string message);
    // The message itself, without quotes.
    const std::string& message() const noexcept { return message_; }
    const char* what() const noexcept override { return quoted_.c_str(); }

  private:
    std::string message_;
    std::string quoted_;
};

// The data document does not meet the model.
class DataError : public ExtractionError {
  public:
    using ExtractionError::ExtractionError;
};

// The model document itself is malformed (an unknown conversion name).
class ModelError : public ExtractionError {
  public:
    using ExtractionError::ExtractionError;
};

// Quillmap: checks XML data documents against a model document shaped like them and pulls their
// content out as a tree of plain values.
//
// The model language: a model element's non-blank text is a marker: "+" requires non-blank data
// text, taken unchanged; a conversion name ("int", "float", "hex", "bool") requires non-blank
// text and converts it. Each attribute not starting with "qm-" is required in the data: an empty
// value takes the data's (non-empty) value as text, a conversion name converts it. Children name
// required data children by tag, unless the element carries qm-nest="nest": then every data
// child is read with the first model child as its template, and empty results are dropped. A
// model element with neither attributes nor children requires non-blank data text.
class Model {
  public:
    // Parses the model document in file `fname`. With `simple` on, results collapse to their
    // text, attribute map or children alone where that loses nothing (see extract()). Throws
    // XmlReadError when the file cannot be read or is not well-formed.
    explicit Model(const std::filesystem::path& fname, bool simple = true);
    // The same for a model document read from `model` to its end.
    explicit Model(std::istream& model, bool simple = true);
    // A model from an already parsed document.
    explicit Model(XmlElement root, bool simple = true);

    // Records `fname` as the data source, parses the data file and returns
    // extract(root(), data root); the two root tags are not compared. The data is checked while
    // it is read, without an element tree: memory is the result plus a few pieces of the
    // document. Throws XmlReadError (the document cannot be read, is not well-formed or breaks
    // a limit in xml_element.h; it wins over any violation of the model), DataError or
    // ModelError.
    ExtractionResult load(const std::filesystem::path& fname);
    // The same for a data document read from `data` to its end; `source` names it in messages
    // (for a download, the document's address).
    ExtractionResult load(std::istream& data, std::string source);
    // The same for a data document held in memory, e.g. an HTTP response body.
    ExtractionResult load_text(std::string_view document, std::string source);

    // Receives the items of the root's list one at a time.
    using ItemHandler = std::function<void(ExtractionResult item)>;
    // The same as load_text(document, source), except that when the model's root is nested
    // (qm-nest="nest") each item of the root's list goes to `take_item` as soon as it is
    // complete, in document order, and the returned result holds an empty list in its place: a
    // caller that turns items into its own records never holds all of them twice. When the load
    // throws, the items already handed over are not part of any result.
    ExtractionResult load_text(std::string_view document, std::string source,
                               const ItemHandler& take_item);

    // Receives an item of the root's list whose result would be a map of texts, as its entries
    // (tag, text) in tag order, without the map being built; the views hold during the call only.
    using FieldsHandler =
        std::function<void(std::span<const std::pair<std::string_view, std::string_view>> fields)>;
    // The same as load_text(document, source, take_item), except that the items that are maps of
    // texts go to `take_fields` instead (the others still to `take_item`).
    ExtractionResult load_text(std::string_view document, std::string source,
                               const ItemHandler& take_item, const FieldsHandler& take_fields);
    // The same for a document that `read` hands to the reader it is given, with one of its
    // read_* calls or with buffer() and read_buffer(), e.g. as a download arrives. Throws what
    // load_text throws and what `read` throws.
    ExtractionResult load_with(std::string source, const ItemHandler& take_item,
                               const FieldsHandler& take_fields,
                               const std::function<void(XmlReader& reader)>& read);

    // Checks data element `data` against model element `model` and returns the result: a map
    // with up to three entries, "text", "attrib" (attribute name to value) and "children" (a list
    // for a nested element, else a map from child tag to its result). With simple data on, an
    // element that has only text gives the text, only children the children, only attributes
    // the attribute map. Throws DataError at the first violation of the model, ModelError for
    // an unknown conversion name; messages name the data source last given to load().
    ExtractionResult extract(const XmlElement& model, const XmlElement& data) const;

    // The model document's root element.
    const XmlElement& root() const { return root_; }
    bool simple_data() const { return simple_; }
    // The data source last given to load(); empty before the first load.
    const std::string& source() const { return source_; }

  private:
    XmlElement root_;
    bool simple_;
    std::string source_;
};

class Extractor;

// Checks many small data elements against one model element, its checks built once: for a
// caller that checks each of many new records (an importer) rather than a whole document.
class ElementChecker {
  public:
    // Checks against `model_element` (an element of `model`), naming `model`'s data source in
    // messages; both must outlive the checker.
    ElementChecker(const Model& model, const XmlElement& model_element);
    ~ElementChecker();
    ElementChecker(const ElementChecker&) = delete;
    ElementChecker& operator=(const ElementChecker&) = delete;

    // What model.extract(model_element, data) gives for the data element `tag` whose children
    // are `children` (tag and text each, nothing else), in that order. Throws as extract() does.
    ExtractionResult extract(
        std::string_view tag,
        std::span<const std::pair<std::string_view, std::string_view>> children);

    // The same check without building the result: returns when extract() would return, throws
    // what it would throw. When the model converts no text, what it decides depends on the
    // tags and on which texts are blank alone, so the verdict for each such shape is kept and
    // given again.
    void check(std::string_view tag,
               std::span<const std::pair<std::string_view, std::string_view>> children);

  private:
    void feed(std::string_view tag,
              std::span<const std::pair<std::string_view, std::string_view>> children);

    std::unique_ptr<Extractor> extractor_;
    // The model's data source, which the messages name.
    const std::string& source_;
    std::string tag_;
    // Whether the model converts any text (a marker other than "+"): texts then decide more
    // than by being blank or not.
    bool converts_texts_ = false;
    // Verdicts by shape (tags and blank texts): nullptr where the element is taken, else the
    // error extract() throws. At most kShapesKept of them.
    static constexpr std::size_t kShapesKept = 64;
    std::unordered_map<std::string, std::exception_ptr> verdicts_;
    std::string shape_;
};

}  // namespace quillmap
