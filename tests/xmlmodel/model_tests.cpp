/*
 * Tests Model's error messages for every kind of violation, the quoted text of DataError and
 * ModelError, the shapes extraction gives with and without simple data, and loading from files and
 * streams with the source recorded. Most cases build a fresh Model from model text through
 * extract_text and load a data text, so messages end with kSource in parentheses.
 */
#include "xmlmodel/model.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/temporary_directory.h"

using namespace quillmap;

namespace {

using List = ExtractionResult::List;
using Map = ExtractionResult::Map;

// Only texts are loaded here, so this address serves only as the source name that messages end
// with.
constexpr const char* kSource = "http://127.0.0.1:1/xml.php";

// A new Model is built for each call, so nothing carries over between table rows.
ExtractionResult extract_text(const std::string& model, const std::string& data,
                              bool simple = true) {
    Model quillmap(parse_xml_text(model), simple);
    return quillmap.load_text(data, kSource);
}

// Which exception type a row expects.
enum class Raises { data, model };

struct ErrorCase {
    const char* what;
    const char* model;
    const char* data;
    Raises raises;
    std::string message;
};

TEST(ModelErrors, EveryViolationHasItsMessage) {
    const std::string at = std::string(" (") + kSource + ")";
    // Near-identical messages are kept apart: a blank text under a marker says "the required text
    // value", while a plain leaf without text says "required text value". An empty converted
    // attribute counts as missing, while an empty plain attribute has its own message. The nested
    // row names `t`, because list items are checked against the model's item whatever their tag.
    const ErrorCase cases[] = {
        {"marker, data text blank", "<r><a>+</a></r>", "<r><a> \n </a></r>", Raises::data,
         "`a` does not have the required text value" + at},
        {"marker, data text absent", "<r><a>int</a></r>", "<r><a><b/></a></r>", Raises::data,
         "`a` does not have the required text value" + at},
        {"text does not convert", "<r><a>int</a></r>", "<r><a>4.2</a></r>", Raises::data,
         "Unable to convert the text of `a` to `int`" + at},
        {"unknown text marker", "<r><a> number </a></r>", "<r><a>5</a></r>", Raises::model,
         "Unable to convert using `number` (referenced in tag a)" + at},
        {"attribute does not convert", "<r><a n='int'/></r>", "<r><a n='x'/></r>", Raises::data,
         "Unable to convert the value of attribute `n` to `int`" + at},
        {"converted attribute missing", "<r><a n='float'/></r>", "<r><a/></r>", Raises::data,
         "`a` does not have the required attribute `n`" + at},
        {"converted attribute empty", "<r><a n='float'/></r>", "<r><a n=''/></r>", Raises::data,
         "`a` does not have the required attribute `n`" + at},
        {"unknown attribute conversion", "<r><a n='number'/></r>", "<r><a n='1'/></r>",
         Raises::model, "Unable to convert using `number`" + at},
        {"plain attribute missing", "<r><a n=''/></r>", "<r><a m='1'/></r>", Raises::data,
         "`a` does not have the required attribute `n`" + at},
        {"plain attribute empty", "<r><a n=''/></r>", "<r><a n=''/></r>", Raises::data,
         "Attribute `n` in `a` has empty value." + at},
        {"no children", "<r><a><b/></a></r>", "<r><a>text</a></r>", Raises::data,
         "`a` has no subordinate elements" + at},
        {"root without children", "<list qm-nest='nest'><s><n/></s></list>", "<stations/>",
         Raises::data, "`stations` has no subordinate elements" + at},
        {"child missing", "<r><a><b/><c/></a></r>", "<r><a><b>1</b><d>2</d></a></r>", Raises::data,
         "`a` is missing subordinate element `c`" + at},
        {"leaf without text", "<r><a/></r>", "<r><a>\t</a></r>", Raises::data,
         "`a` does not have required text value" + at},
        {"nested item lacks a field", "<r qm-nest='nest'><s><n/></s></r>",
         "<r><s><n>x</n></s><t><m>y</m></t><s><n>z</n></s></r>", Raises::data,
         "`t` is missing subordinate element `n`" + at},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Reaching ADD_FAILURE means nothing was thrown; an exception of any other type escapes
        // and gtest reports it.
        try {
            const ExtractionResult result = extract_text(c.model, c.data);
            ADD_FAILURE() << "no error; got " << describe(result);
        } catch (const DataError& error) {
            EXPECT_EQ(c.raises, Raises::data) << "got a DataError";
            EXPECT_EQ(error.message(), c.message);
        } catch (const ModelError& error) {
            EXPECT_EQ(c.raises, Raises::model) << "got a ModelError";
            EXPECT_EQ(error.message(), c.message);
        }
    }
}

TEST(ModelErrors, TextualFormIsTheQuotedMessage) {
    // what() wraps the message in single quotes.
    const DataError plain("`stations` has no subordinate elements (http://h/xml.php)");
    EXPECT_STREQ(plain.what(), "'`stations` has no subordinate elements (http://h/xml.php)'");
    // A message that contains a single quote is wrapped in double quotes instead, with each
    // backslash doubled: C:\it's.xml shows as C:\\it's.xml.
    const ModelError quoted("Unable to convert using `x` (C:\\it's.xml)");
    EXPECT_STREQ(quoted.what(), "\"Unable to convert using `x` (C:\\\\it's.xml)\"");
}

struct ResultCase {
    const char* what;
    const char* model;
    const char* data;
    ExtractionResult expected;
    // Defaults to simple data, as extract_text does.
    bool simple = true;
};

TEST(ModelExtraction, SimplifiesAndConvertsAsTheModelSays) {
    // Worked shapes: a leaf keeps " x " untrimmed, while int trims " 42 " to 42. Items that become
    // empty are dropped, so 1, 0, -0 and 2 give [1, 2]. Text plus attributes gives "text" and
    // "attrib" keys, and attributes plus children give "attrib" and "children". With simple set to
    // false, even a lone text leaf comes back in the full-map form.
    const ResultCase cases[] = {
        {"leaf gives its text unchanged", "<r><a/></r>", "<r><a> x </a></r>", Map{{"a", " x "}}},
        {"root tags may differ", "<model><a>+</a></model>", "<data><a>x</a></data>",
         Map{{"a", "x"}}},
        {"'+' keeps a leading line break", "<r><a>\n  +\n</a></r>",
         "<r><a>\n    indented\n  </a></r>", Map{{"a", "\n    indented\n  "}}},
        {"'int' with spaces", "<r><a>int</a></r>", "<r><a> 42 </a></r>", Map{{"a", 42}}},
        {"'float' and 'bool'", "<r><f>float</f><b>bool</b></r>", "<r><f>2.5</f><b>no</b></r>",
         Map{{"f", 2.5}, {"b", true}}},
        {"attribute-only leaf ignores text", "<r><a n='' m='int'/></r>",
         "<r><a n='v' m=' 3'>  </a></r>", Map{{"a", Map{{"n", "v"}, {"m", 3}}}}},
        {"text and attribute give the full map", "<r><a n='hex'>+</a></r>",
         "<r><a n='0x1f'>hi</a></r>", Map{{"a", Map{{"text", "hi"}, {"attrib", Map{{"n", 31}}}}}}},
        {"attributes and children give the full map", "<r k=''><a/></r>", "<r k='1'><a>x</a></r>",
         Map{{"attrib", Map{{"k", "1"}}}, {"children", Map{{"a", "x"}}}}},
        {"qm-nest alone gives only children", "<r qm-nest='nest'><s><n/></s></r>",
         "<r><s><n>a</n></s><other><n>b</n><x/></other></r>",
         Map{{"children", List{Map{{"n", "a"}}, Map{{"n", "b"}}}}}},
        {"empty items are dropped", "<r qm-nest='nest'><n>int</n></r>",
         "<r><n>1</n><n>0</n><n>-0</n><n>2</n></r>", Map{{"children", List{1, 2}}}},
        {"empty maps are dropped", "<r qm-nest='nest'><s qm-any=''/></r>", "<r><s/><s/></r>",
         Map{{"children", List{}}}},
        {"instruction-only leaf gives an empty map", "<r><a qm-x='1'/></r>", "<r><a/></r>",
         Map{{"a", Map{}}}},
        {"a qm-nest of another value is no list", "<r qm-nest='no'><a/></r>",
         "<r><b>1</b><a>2</a></r>", Map{{"children", Map{{"a", "2"}}}}},
        {"first child of a tag wins", "<r><a/></r>", "<r><a>1</a><a>2</a></r>", Map{{"a", "1"}}},
        {"without simple data", "<r><a>+</a></r>", "<r><a>x</a></r>",
         Map{{"children", Map{{"a", Map{{"text", "x"}}}}}}, false},
    };
    for (const ResultCase& c : cases) {
        SCOPED_TRACE(c.what);
        const ExtractionResult got = extract_text(c.model, c.data, c.simple);
        // Comparing descriptions first shows both shapes readably when they differ; equality then
        // checks the values.
        EXPECT_EQ(describe(got), describe(c.expected));
        EXPECT_EQ(got, c.expected);
    }
}

TEST(ModelInput, ReadsFilesAndStreamsAndNamesTheSource) {
    TemporaryDirectory dir;
    // dir.write returns the path of the file it writes, which the checks below compare as strings.
    const auto model_file = dir.write("model.xml", "<r><a>int</a></r>");
    const auto good = dir.write("good.xml", "<r><a>5</a></r>");
    const auto bad = dir.write("bad.xml", "<r><a>five</a></r>");

    // The single-argument constructor reads the model from a file, and simple_data is on by
    // default.
    Model from_file(model_file);
    EXPECT_TRUE(from_file.simple_data());
    EXPECT_EQ(from_file.load(good), ExtractionResult(Map{{"a", 5}}));
    // Loading from a path records that path as source(), and error messages end with it.
    EXPECT_EQ(from_file.source(), good.string());
    try {
        from_file.load(bad);
        ADD_FAILURE() << "no error";
    } catch (const DataError& error) {
        EXPECT_EQ(error.message(),
                  "Unable to convert the text of `a` to `int` (" + bad.string() + ")");
    }

    std::istringstream model_stream("<r><a>int</a></r>");
    Model from_stream(model_stream);
    std::istringstream data_stream("<r><a>7</a></r>");
    // Loading from a stream records the name given here instead.
    EXPECT_EQ(from_stream.load(data_stream, "the address"), ExtractionResult(Map{{"a", 7}}));
    EXPECT_EQ(from_stream.source(), "the address");
}

TEST(ModelInput, ReaderErrorsPassThrough) {
    TemporaryDirectory dir;
    // The file is never written, so opening it fails.
    const auto missing = dir.path() / "xml-model.xml";
    try {
        Model quillmap(missing);
        ADD_FAILURE() << "no error";
    } catch (const XmlReadError& error) {
        // The constructor lets the reader's error through unchanged: "Cannot open", the path, then
        // the system's reason.
        EXPECT_EQ(std::string(error.what()),
                  "Cannot open " + missing.string() + ": No such file or directory");
    }

    Model quillmap(parse_xml_text("<r><a/></r>"));
    // A mismatched closing tag in the data is also a reader error, not a DataError.
    EXPECT_THROW(quillmap.load_text("<r><a>x</r>", kSource), XmlReadError);
    EXPECT_THROW(quillmap.load(missing), XmlReadError);
}

}  // namespace
