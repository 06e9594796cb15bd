#include "xmlmodel/extractor.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "xmlmodel/model.h"

using namespace quillmap;

namespace {

constexpr const char* kSource = "data.xml";

// The outcome of one way of extracting, as text: the result described, or the error's kind and
// text.
std::string outcome(const std::function<ExtractionResult()>& extract) {
    try {
        return describe(extract());
    } catch (const DataError& error) {
        return std::string("DataError ") + error.what();
    } catch (const ModelError& error) {
        return std::string("ModelError ") + error.what();
    } catch (const XmlReadError& error) {
        return std::string("XmlReadError ") + error.what();
    }
}

// Extraction that hands the root list's items over one by one, with the items put back where
// the result keeps an empty list for them.
ExtractionResult load_streamed(Model& model, const std::string& data) {
    ExtractionResult::List items;
    ExtractionResult result =
        model.load_text(data, kSource, [&](ExtractionResult item) { items.push_back(item); });
    if (!items.empty()) {
        auto& children = result.as<ExtractionResult::Map>().at("children");
        EXPECT_TRUE(children.as<ExtractionResult::List>().empty());
        children = std::move(items);
    }
    return result;
}

struct Case {
    const char* what;
    std::string model;
    std::string data;
    std::string expected;
};

// Extraction while reading (from memory and from a stream) and extraction of a parsed tree
// agree, and report the violation that a walk of the whole tree meets first, whatever the
// order in which the document shows them.
TEST(Extractor, ReadingAndTreeExtractionAgree) {
    const std::string long_text(600 * 1024, 'x');
    const Case cases[] = {
        {"a model violation before a document error", "<r qm-nest='nest'><s><n/></s></r>",
         "<r><s><m/></s><s><n>1</n></r>", "XmlReadError mismatched tag: line 1, column 27"},
        {"a missing field before a bad field met earlier", "<r><a><b/><c>int</c></a></r>",
         "<r><a><c>x</c></a></r>", "DataError '`a` is missing subordinate element `b` (data.xml)'"},
        {"the first failing field of the model", "<r><a><b>int</b><c>int</c></a></r>",
         "<r><a><c>x</c><b>y</b></a></r>",
         "DataError 'Unable to convert the text of `b` to `int` (data.xml)'"},
        {"text before attributes", "<r><a k='int'>int</a></r>", "<r><a k='x'> </a></r>",
         "DataError '`a` does not have the required text value (data.xml)'"},
        {"the first failing list item of the document", "<r qm-nest='nest'><n>int</n></r>",
         "<r><n>1</n><n>x</n><n/></r>",
         "DataError 'Unable to convert the text of `n` to `int` (data.xml)'"},
        {"a model tag named twice reads one child twice", "<r><a>+</a><a>int</a></r>",
         "<r><a> 5 </a><a>6</a></r>", "{'a': 5}"},
        {"and every reading is checked", "<r><a>int</a><a>x</a></r>", "<r><a>5</a></r>",
         "ModelError 'Unable to convert using `x` (referenced in tag a) (data.xml)'"},
        {"the first reading fails first", "<r><a>int</a><a>x</a></r>", "<r><a>five</a></r>",
         "DataError 'Unable to convert the text of `a` to `int` (data.xml)'"},
        {"later children of a tag and unnamed children are not read", "<r><a><b>int</b></a></r>",
         "<r><x><a><b>no</b></a></x><a><b>1</b></a><a/></r>", "{'a': {'b': 1}}"},
        {"text after a child is no text", "<r><a>+</a></r>", "<r><a><i/>tail</a></r>",
         "DataError '`a` does not have the required text value (data.xml)'"},
        {"text in pieces: entities, CDATA, a long run", "<r><a/><b k=''/></r>",
         "<r><a>&lt;<![CDATA[&]]>" + long_text + "&#233;</a><b k='" + long_text + "'/></r>",
         "{'a': '<&" + long_text + "\xc3\xa9', 'b': {'k': '" + long_text + "'}}"},
        {"a list's items, empty ones dropped", "<r qm-nest='nest'><s><n>int</n></s></r>",
         "<r><s><n>1</n></s><t><n>2</n></t></r>", "{'children': [{'n': 1}, {'n': 2}]}"},
        {"a list inside the root's items", "<r qm-nest='nest'><s qm-nest='nest'><n/></s></r>",
         "<r><s><n>a</n><n>b</n></s><s><n>c</n></s></r>",
         "{'children': [{'children': ['a', 'b']}, {'children': ['c']}]}"},
        {"an error far into the document", "<r><a/></r>",
         "<r>" + std::string(700 * 1024, ' ') + "\n <a>1</a><b></r>",
         "XmlReadError mismatched tag: line 2, column 14"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const XmlElement model_root = parse_xml_text(c.model);
        Model model(model_root);
        EXPECT_EQ(outcome([&] { return model.load_text(c.data, kSource); }), c.expected);
        EXPECT_EQ(outcome([&] { return load_streamed(model, c.data); }), c.expected);
        std::istringstream stream(c.data);
        EXPECT_EQ(outcome([&] { return model.load(stream, kSource); }), c.expected);
        EXPECT_EQ(outcome([&] { return model.extract(model_root, parse_xml_text(c.data)); }),
                  c.expected);
    }
}

}  // namespace
