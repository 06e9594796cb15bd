#include "xmlmodel/model.h"

#include <optional>

#include "xmlmodel/conversions.h"
#include "xmlmodel/quoted_literal.h"
#include "xmlmodel/text.h"

namespace quillmap {

ExtractionError::ExtractionError(std::string message)
    : message_(std::move(message)), quoted_(quoted_literal(message_)) {}

Model::Model(const std::filesystem::path& fname, bool simple)
    : root_(parse_xml_file(fname)), simple_(simple) {}

Model::Model(std::istream& model, bool simple) : root_(parse_xml_stream(model)), simple_(simple) {}

Model::Model(XmlElement root, bool simple) : root_(std::move(root)), simple_(simple) {}

ExtractionResult Model::load(const std::filesystem::path& fname) {
    source_ = fname.string();
    return extract(root_, parse_xml_file(fname));
}

ExtractionResult Model::load(std::istream& data, std::string source) {
    source_ = std::move(source);
    return extract(root_, parse_xml_stream(data));
}

ExtractionResult Model::load_text(std::string_view document, std::string source) {
    source_ = std::move(source);
    return extract(root_, parse_xml_text(document));
}

namespace {

std::string tick(std::string_view name) {
    return "`" + std::string(name) + "`";
}

const XmlElement* first_child_tagged(const XmlElement& parent, const std::string& tag) {
    for (const XmlElement& child : parent.children) {
        if (child.tag == tag) {
            return &child;
        }
    }
    return nullptr;
}

}  // namespace

ExtractionResult Model::extract(const XmlElement& model, const XmlElement& data) const {
    // Formed only for a message: this runs once per field of every station.
    const auto at = [this] { return " (" + source_ + ")"; };
    std::optional<ExtractionResult> text;
    std::optional<ExtractionResult::Map> attrib;
    std::optional<ExtractionResult> children;

    const std::string_view marker = model.text ? trim_space(*model.text) : std::string_view();
    if (!marker.empty()) {
        if (!data.text || is_blank(*data.text)) {
            throw DataError(tick(data.tag) + " does not have the required text value" + at());
        }
        if (marker == "+") {
            text = *data.text;
        } else if (is_conversion_name(marker)) {
            text = convert(marker, *data.text);
            if (!text) {
                throw DataError("Unable to convert the text of " + tick(data.tag) + " to " +
                                tick(marker) + at());
            }
        } else {
            throw ModelError("Unable to convert using " + tick(marker) + " (referenced in tag " +
                             data.tag + ")" + at());
        }
    }

    for (const auto& attribute : model.attributes) {
        // Plain names rather than a structured binding: older compilers cannot capture those.
        const std::string& name = attribute.first;
        const std::string& conversion = attribute.second;
        if (name.starts_with("qm-")) {
            continue;
        }
        if (!attrib) {
            attrib.emplace();
        }
        const std::string* value = data.attribute(name);
        const auto missing = [&] {
            return DataError(tick(data.tag) + " does not have the required attribute " +
                             tick(name) + at());
        };
        if (!conversion.empty()) {
            if (!is_conversion_name(conversion)) {
                throw ModelError("Unable to convert using " + tick(conversion) + at());
            }
            if (!value || value->empty()) {
                throw missing();
            }
            auto converted = convert(conversion, *value);
            if (!converted) {
                throw DataError("Unable to convert the value of attribute " + tick(name) + " to " +
                                tick(conversion) + at());
            }
            attrib->insert_or_assign(name, std::move(*converted));
        } else {
            if (!value) {
                throw missing();
            }
            if (value->empty()) {
                throw DataError("Attribute " + tick(name) + " in " + tick(data.tag) +
                                " has empty value." + at());
            }
            attrib->insert_or_assign(name, *value);
        }
    }

    if (!model.children.empty()) {
        if (data.children.empty()) {
            throw DataError(tick(data.tag) + " has no subordinate elements" + at());
        }
        const std::string* nest = model.attribute("qm-nest");
        if (nest && *nest == "nest") {
            const XmlElement& item_model = model.children.front();
            ExtractionResult::List items;
            for (const XmlElement& item : data.children) {
                ExtractionResult result = extract(item_model, item);
                if (!result.is_empty()) {
                    items.push_back(std::move(result));
                }
            }
            children = std::move(items);
        } else {
            ExtractionResult::Map fields;
            for (const XmlElement& field_model : model.children) {
                const XmlElement* field = first_child_tagged(data, field_model.tag);
                if (!field) {
                    throw DataError(tick(data.tag) + " is missing subordinate element " +
                                    tick(field_model.tag) + at());
                }
                fields.insert_or_assign(field_model.tag, extract(field_model, *field));
            }
            children = std::move(fields);
        }
    }

    if (model.children.empty() && model.attributes.empty()) {
        if (!data.text || is_blank(*data.text)) {
            throw DataError(tick(data.tag) + " does not have required text value" + at());
        }
        if (!text) {
            text = *data.text;
        }
    }

    const bool has_attributes = !model.attributes.empty();
    if (simple_) {
        if (!has_attributes && !children && text) {
            return std::move(*text);
        }
        if (!has_attributes && !text && children) {
            return std::move(*children);
        }
        if (!text && !children && has_attributes) {
            return attrib ? ExtractionResult(std::move(*attrib)) : ExtractionResult();
        }
    }
    ExtractionResult::Map full;
    if (text) {
        full.emplace("text", std::move(*text));
    }
    if (attrib) {
        full.emplace("attrib", std::move(*attrib));
    }
    if (children) {
        full.emplace("children", std::move(*children));
    }
    return full;
}

}  // namespace quillmap
