#include "xmlmodel/model.h"

#include "xmlmodel/extractor.h"
#include "xmlmodel/quoted_literal.h"
#include "xmlmodel/xml_reader.h"

namespace quillmap {

ExtractionError::ExtractionError(std::string message)
    : message_(std::move(message)), quoted_(quoted_literal(message_)) {}

Model::Model(const std::filesystem::path& fname, bool simple)
    : root_(parse_xml_file(fname)), simple_(simple) {}

Model::Model(std::istream& model, bool simple) : root_(parse_xml_stream(model)), simple_(simple) {}

Model::Model(XmlElement root, bool simple) : root_(std::move(root)), simple_(simple) {}

ExtractionResult Model::load(const std::filesystem::path& fname) {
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
    return load_text(document, std::move(source), {});
}

ExtractionResult Model::load_text(std::string_view document, std::string source,
                                  const ItemHandler& take_item) {
    source_ = std::move(source);
    Extractor extractor(root_, source_, simple_);
    extractor.hand_root_items_to(take_item);
    XmlReader(extractor).read_text(document);
    return extractor.take_result();
}

ExtractionResult Model::extract(const XmlElement& model, const XmlElement& data) const {
    Extractor extractor(model, source_, simple_);
    replay(data, extractor);
    return extractor.take_result();
}

}  // namespace quillmap
