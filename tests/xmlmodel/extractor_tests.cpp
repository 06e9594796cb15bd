/*
 * Checks that every way a Model extracts data gives the same outcome for the same model and
 * document: load_text from memory, load_text with an item callback, load_text with an item and a
 * fields callback, load_with writing into the reader's buffer, load from a stream, and extract
 * over a tree parsed first. outcome() turns each result, or a DataError, ModelError or
 * XmlReadError, into one string, so that all six can be compared with a single expected text. The
 * ElementChecker tests instead compare checker.extract and check with model.extract, element by
 * element, for one station model.
 */
#include "xmlmodel/extractor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <span>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

#include "xmlmodel/model.h"
#include "xmlmodel/xml_reader.h"

using namespace quillmap;

namespace {

// Every expected error message ends with this name in parentheses, as "(data.xml)".
constexpr const char* kSource = "data.xml";

// The outcome of one way of extracting, as text: the result described, or the error's kind and
// text.
std::string outcome(const std::function<ExtractionResult()>& extract) {
    // Only these three exception types are turned into text; any other exception escapes and gtest
    // reports it as a failure. DataError and ModelError texts come quoted from what(), as in
    // "DataError '...'", while the XmlReadError rows expect no quotes.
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
    // Items arrive here one at a time in document order, and the result keeps an empty "children"
    // list where they would have gone.
    ExtractionResult::List items;
    ExtractionResult result =
        model.load_text(data, kSource, [&](ExtractionResult item) { items.push_back(item); });
    // No items means the result is not a streamed list, such as {'a': 5}, or that nothing matched,
    // so it is returned untouched.
    if (!items.empty()) {
        auto& children = result.as<ExtractionResult::Map>().at("children");
        EXPECT_TRUE(children.as<ExtractionResult::List>().empty());
        children = std::move(items);
    }
    return result;
}

// Extraction that hands the root list's items over as fields where they are maps of texts, and
// as results otherwise, with both put back in their order.
ExtractionResult load_as_fields(Model& model, const std::string& data) {
    // Both callbacks push onto this one list, so items keep their document order whichever
    // callback delivers them.
    ExtractionResult::List items;
    ExtractionResult result = model.load_text(
        data, kSource, [&](ExtractionResult item) { items.push_back(item); },
        [&](std::span<const std::pair<std::string_view, std::string_view>> fields) {
            ExtractionResult::Map item;
            for (const auto& [tag, text] : fields) {
                // The comparison is strict, so two fields with the same tag in one item would also
                // trip this check.
                EXPECT_TRUE(item.empty() || item.rbegin()->first < tag) << "not in tag order";
                item.emplace(tag, std::string(text));
            }
            items.push_back(std::move(item));
        });
    if (!items.empty()) {
        // Unlike load_streamed, this replaces "children" without first checking that the model
        // left it empty.
        result.as<ExtractionResult::Map>().at("children") = std::move(items);
    }
    return result;
}

// Extraction of a document written whole into the reader's own buffer, as a download of known
// length is.
ExtractionResult load_whole(Model& model, const std::string& data) {
    // Models a download of known length: the whole document goes into the reader's own buffer and
    // is read in a single call.
    return model.load_with(kSource, {}, {}, [&](XmlReader& reader) {
        // buffer(n) gives room for n bytes; the copy fills exactly that room before read_buffer(n)
        // reads it.
        std::copy(data.begin(), data.end(), reader.buffer(data.size()));
        reader.read_buffer(data.size());
    });
}

// what labels the row in failure traces; model and data are XML texts; expected is the outcome()
// string that all six ways must produce.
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
    // 600 × 1024 = 614400 bytes of 'x', used by the text-in-pieces row, which expects the run back
    // whole both as an element's text and as an attribute value.
    const std::string long_text(600 * 1024, 'x');
    // In several rows the document shows a later-checked fault first, yet the expected error is
    // the one met first by walking the model. For example, with model "<r><a>int</a><a>x</a></r>",
    // data "<a>5</a>" passes the int reading and then fails on the unknown marker x with a
    // ModelError, while "<a>five</a>" fails at the int reading first with a DataError.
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
        {"a list's items that are maps of texts", "<r qm-nest='nest'><s><b>+</b><a/></s></r>",
         "<r><s><a>1</a><b> 2</b><c/></s><s><b>3</b><a>4</a></s></r>",
         "{'children': [{'a': '1', 'b': ' 2'}, {'a': '4', 'b': '3'}]}"},
        {"such an item that fails", "<r qm-nest='nest'><s><b>+</b><a/></s></r>",
         "<r><s><a>1</a><b>2</b></s><s><b>3</b></s></r>",
         "DataError '`s` is missing subordinate element `a` (data.xml)'"},
        // An item's texts are kept in storage reused from item to item: nothing of one item
        // may show in the next.
        {"a field's text does not pass to the next item, which lacks it",
         "<r qm-nest='nest'><s><a>+</a><b/></s></r>",
         "<r><s><a>a text longer than a short string</a><b>2</b></s><s><b>3</b></s></r>",
         "DataError '`s` is missing subordinate element `a` (data.xml)'"},
        {"nor to the next item, where it is empty", "<r qm-nest='nest'><s><a>+</a><b/></s></r>",
         "<r><s><a>a text longer than a short string</a><b>2</b></s><s><a></a><b>3</b></s></r>",
         "DataError '`a` does not have the required text value (data.xml)'"},
        {"or blank, without a marker", "<r qm-nest='nest'><s><a>+</a><b/></s></r>",
         "<r><s><a>1</a><b>a text longer than a short string</b></s><s><a>4</a><b> "
         "\n\t</b></s></r>",
         "DataError '`b` does not have required text value (data.xml)'"},
        {"a shorter text after a longer one, and text in pieces",
         "<r qm-nest='nest'><s><a>+</a><b/></s></r>",
         "<r><s><a>a text longer than a short string</a><b>&amp;<![CDATA[x]]>&#65;</b></s>"
         "<s><b><![CDATA[]]>z&lt;</b><a>y</a></s></r>",
         "{'children': [{'a': 'a text longer than a short string', 'b': '&xA'}, "
         "{'a': 'y', 'b': 'z<'}]}"},
        {"a field's leading text only, its children unread, its later namesakes too",
         "<r qm-nest='nest'><s><a>+</a><b/></s></r>",
         "<r><s><a>t<i>u<a>no</a></i>v</a><b>w</b><a>2</a></s><s><b><i/>x</b><a>3</a></s></r>",
         "DataError '`b` does not have required text value (data.xml)'"},
        {"a field inside an unnamed element is not the item's",
         "<r qm-nest='nest'><s><a>+</a><b/></s></r>",
         "<r><s><x><a>no</a></x><b>1</b><a>2</a></s></r>", "{'children': [{'a': '2', 'b': '1'}]}"},
        {"a tag named twice in an item", "<r qm-nest='nest'><s><a>+</a><a/></s></r>",
         "<r><s><a>x</a></s></r>", "{'children': [{'a': 'x'}]}"},
        {"a list inside the root's items", "<r qm-nest='nest'><s qm-nest='nest'><n/></s></r>",
         "<r><s><n>a</n><n>b</n></s><s><n>c</n></s></r>",
         "{'children': [{'children': ['a', 'b']}, {'children': ['c']}]}"},
        {"an error far into the document", "<r><a/></r>",
         "<r>" + std::string(700 * 1024, ' ') + "\n <a>1</a><b></r>",
         "XmlReadError mismatched tag: line 2, column 14"},
    };
    // Each row parses its model once, and a single Model serves all six ways, so no way may leave
    // state behind that changes the next one's outcome.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const XmlElement model_root = parse_xml_text(c.model);
        Model model(model_root);
        EXPECT_EQ(outcome([&] { return model.load_text(c.data, kSource); }), c.expected);
        EXPECT_EQ(outcome([&] { return load_streamed(model, c.data); }), c.expected);
        EXPECT_EQ(outcome([&] { return load_as_fields(model, c.data); }), c.expected);
        EXPECT_EQ(outcome([&] { return load_whole(model, c.data); }), c.expected);
        // A fresh stream for each row, since reading it consumes it.
        std::istringstream stream(c.data);
        EXPECT_EQ(outcome([&] { return model.load(stream, kSource); }), c.expected);
        // parse_xml_text runs inside the lambda, so a parse failure of the data reaches outcome()
        // as an XmlReadError, just as it does for the reading ways.
        EXPECT_EQ(outcome([&] { return model.extract(model_root, parse_xml_text(c.data)); }),
                  c.expected);
    }
}

// One checker, built once, checks element after element as extract() checks each, a failure
// in between included.
TEST(ElementChecker, ChecksEachElementAsExtractDoes) {
    // One station element s with a required-text name (marker +), an int n, and a plain leaf url.
    const XmlElement model_root = parse_xml_text("<r><s><name>+</name><n>int</n><url/></s></r>");
    Model model(model_root);
    // The checker is built once for the model's s element and reused for every row, so each
    // verdict must not depend on the rows before it.
    const XmlElement& station = model_root.children.front();
    ElementChecker checker(model, station);
    using Fields = std::vector<std::pair<std::string_view, std::string_view>>;
    // In order: a valid row whose " 5 " converts; a bad int; a blank name; a missing name; and the
    // fields reordered with an extra tag, after the failures.
    const Fields elements[] = {
        {{"name", "A"}, {"n", " 5 "}, {"url", "http://a/"}},
        {{"name", "B"}, {"n", "x"}, {"url", "http://b/"}},
        {{"name", " "}, {"n", "1"}, {"url", "http://c/"}},
        {{"n", "1"}, {"url", "http://d/"}},
        {{"url", "u"}, {"n", "2"}, {"name", "C"}, {"extra", "y"}},
    };
    for (const Fields& fields : elements) {
        // The same pairs are built into an element tree so that model.extract can give the
        // reference outcome.
        XmlElement data;
        data.tag = "s";
        for (const auto& [tag, text] : fields) {
            XmlElement child;
            child.tag = std::string(tag);
            child.text = std::string(text);
            data.children.push_back(std::move(child));
        }
        const std::string expected = outcome([&] { return model.extract(station, data); });
        SCOPED_TRACE(expected);
        // checker.extract reads the tag and text pairs directly, with no tree.
        EXPECT_EQ(outcome([&] { return checker.extract("s", fields); }), expected);
        // check() decides the same without the result: an empty map where extract() succeeds.
        const std::string checked = outcome([&] {
            checker.check("s", fields);
            return ExtractionResult();
        });
        // check gives no result, so a success counts as the description of an empty
        // ExtractionResult; on an error both strings must match exactly.
        EXPECT_EQ(checked, expected.starts_with("DataError") || expected.starts_with("ModelError")
                               ? expected
                               : describe(ExtractionResult()));
    }
}

// A model that converts no text: check() keeps its verdict for each shape of element (tags and
// blank texts) and gives it again, the same as extract() each time, failures included.
TEST(ElementChecker, KeepsItsVerdictsForAModelWithoutConversions) {
    // Fields marked + and plain leaves only, with no int, float, hex or bool, so no text is
    // converted.
    const XmlElement model_root =
        parse_xml_text("<r><s><name>+</name><genre>+</genre><url/><note/></s></r>");
    Model model(model_root);
    const XmlElement& station = model_root.children.front();
    ElementChecker checker(model, station);
    using Fields = std::vector<std::pair<std::string_view, std::string_view>>;
    // The rows repeat shapes: B and D both have a blank genre (a space and a tab), E and F both
    // lack genre, G has an empty url, and H carries an extra tag.
    const Fields elements[] = {
        {{"name", "A"}, {"genre", "college"}, {"url", "http://a/"}, {"note", "x"}},
        {{"name", "B"}, {"genre", " "}, {"url", "http://b/"}, {"note", "y"}},
        {{"name", "C"}, {"genre", "jazz"}, {"url", "http://c/"}, {"note", "z"}},
        {{"name", "D"}, {"genre", "\t"}, {"url", "http://d/"}, {"note", "w"}},
        {{"name", "E"}, {"url", "http://e/"}, {"note", "v"}},
        {{"name", "F"}, {"url", "http://f/"}, {"note", "u"}},
        {{"name", "G"}, {"genre", "x"}, {"url", ""}, {"note", "t"}},
        {{"name", "H"}, {"genre", "y"}, {"url", "http://h/"}, {"note", "s"}, {"extra", ""}},
    };
    // The second round meets every shape again, so each verdict check() kept from the first round
    // must still match extract().
    for (int round = 0; round < 2; ++round) {
        for (const Fields& fields : elements) {
            XmlElement data;
            data.tag = "s";
            for (const auto& [tag, text] : fields) {
                XmlElement child;
                child.tag = std::string(tag);
                child.text = std::string(text);
                data.children.push_back(std::move(child));
            }
            const std::string expected = outcome([&] { return model.extract(station, data); });
            SCOPED_TRACE(expected);
            const std::string checked = outcome([&] {
                checker.check("s", fields);
                return ExtractionResult();
            });
            // Only DataError is matched here; any other outcome must look like success, an empty
            // result.
            EXPECT_EQ(checked,
                      expected.starts_with("DataError") ? expected : describe(ExtractionResult()));
        }
    }
}

}  // namespace
