/*
 * Tests XML reading into XmlElement: tag, attributes in document order, text before the first
 * child, and children. It also checks the reader's messages with line and column, and reading a
 * long stream. Finally it covers the refusal of entity blowups, external entities and nesting past
 * kMaxElementDepth.
 */
#include "xmlmodel/xml_element.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace quillmap;

namespace {

TEST(XmlElement, LeadingTextAttributesAndChildren) {
    // The root's text gathers an entity, CDATA and a character reference, while the comment and
    // the processing instruction drop out. Text after the first child ("tail") does not join it.
    const XmlElement root = parse_xml_text(
        "<?xml version='1.0'?>\n"
        "<root b='2' a='1'>\n  head &amp; <!-- skipped --><![CDATA[<raw>]]>&#233;"
        "<first x='&lt;'>one</first>tail<?pi ignored?><second/><third>  </third></root>");
    EXPECT_EQ(root.tag, "root");
    ASSERT_EQ(root.attributes.size(), 2u);
    // Attributes keep document order, so b comes before a despite sorting.
    EXPECT_EQ(root.attributes[0].first, "b");
    EXPECT_EQ(root.attributes[1].first, "a");
    EXPECT_EQ(*root.attribute("a"), "1");
    EXPECT_EQ(root.attribute("c"), nullptr);
    EXPECT_EQ(root.text, "\n  head & <raw>\xc3\xa9");
    ASSERT_EQ(root.children.size(), 3u);
    EXPECT_EQ(root.children[0].text, "one");
    EXPECT_EQ(*root.children[0].attribute("x"), "<");
    // An empty element has no text at all, unlike <third>, whose whitespace-only text is kept.
    EXPECT_FALSE(root.children[1].text.has_value());
    EXPECT_EQ(root.children[2].text, "  ");
}

// Each malformed document must fail with the reader's exact message, including line and column.
TEST(XmlElement, ReportsTheReadersMessage) {
    const struct {
        const char* document;
        const char* message;
    } cases[] = {
        {"<a><b></a>", "mismatched tag: line 1, column 8"},
        {"<a>\n  <b x=1/></a>", "not well-formed (invalid token): line 2, column 7"},
        {"", "no element found: line 1, column 0"},
        {"<a/><b/>", "junk after document element: line 1, column 4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document);
        try {
            parse_xml_text(c.document);
            // Reached only when parsing did not throw.
            ADD_FAILURE() << "no error";
        } catch (const XmlReadError& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

// 20000 children make the stream far longer than one read, so the element tree must come out whole
// across pieces.
TEST(XmlElement, StreamsInPieces) {
    std::string document = "<list>";
    for (int i = 0; i < 20000; ++i) {
        document += "<s>" + std::to_string(i) + "</s>";
    }
    document += "</list>";
    std::istringstream input(document);
    const XmlElement root = parse_xml_stream(input);
    ASSERT_EQ(root.children.size(), 20000u);
    EXPECT_EQ(root.children.back().text, "19999");
}

TEST(XmlElement, HostileDocumentsDoNotHurt) {
    // Entity expansion out of all proportion is refused.
    std::string bomb = "<!DOCTYPE b [<!ENTITY e0 'xxxxxxxxxx'>";
    for (int i = 1; i < 10; ++i) {
        // Each entity e1 to e9 holds ten references to the one before it. Since e0 is 10
        // characters, &e9; would expand to 10^10 characters.
        bomb += "<!ENTITY e" + std::to_string(i) + " '" + std::string() + [&] {
            std::string refs;
            for (int j = 0; j < 10; ++j) {
                refs += "&e" + std::to_string(i - 1) + ";";
            }
            return refs;
        }() + "'>";
    }
    bomb += "]><b>&e9;</b>";
    EXPECT_THROW(parse_xml_text(bomb), XmlReadError);

    // External entities are never fetched.
    const XmlElement outside =
        parse_xml_text("<!DOCTYPE a [<!ENTITY x SYSTEM 'file:///etc/passwd'>]><a>[&x;]</a>");
    // The external entity contributes nothing, so only the brackets remain.
    EXPECT_EQ(outside.text, "[]");

    // Nesting up to the limit is parsed and freed; one level more is refused where it starts.
    const auto nested = [](int depth) {
        std::string deep;
        for (int i = 0; i < depth; ++i) {
            deep += "<d>";
        }
        for (int i = 0; i < depth; ++i) {
            deep += "</d>";
        }
        return deep;
    };
    // At exactly the limit the document parses, and the outermost element holds one child.
    EXPECT_EQ(parse_xml_text(nested(kMaxElementDepth)).children.size(), 1u);
    try {
        parse_xml_text(nested(kMaxElementDepth + 1));
        ADD_FAILURE() << "no error";
    } catch (const XmlReadError& error) {
        // The 1001st "<d>" starts at offset 3000 (1000 tags of 3 bytes), where the error is
        // reported.
        EXPECT_STREQ(error.what(), "elements nested deeper than 1000 levels: line 1, column 3000");
    }
}

}  // namespace
