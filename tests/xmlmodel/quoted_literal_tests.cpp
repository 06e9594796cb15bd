/*
 * Checks quoted_literal against a table of texts and the literals expected for them. Text goes in
 * single quotes, or in double quotes when it holds only single quotes; when it holds both, the
 * single quote is escaped. Backslashes and control bytes become escapes.
 */
#include "xmlmodel/quoted_literal.h"

#include <gtest/gtest.h>

using namespace quillmap;

namespace {

TEST(QuotedLiteral, QuotesAndEscapesLikeAStringLiteral) {
    const struct {
        std::string text;
        std::string expected;
    } cases[] = {
        {"", "''"},
        {"`a` has no subordinate elements (x.xml)", "'`a` has no subordinate elements (x.xml)'"},
        {"it's", "\"it's\""},
        {"say \"hi\"", "'say \"hi\"'"},
        {"it's \"x\"", "'it\\'s \"x\"'"},
        {"C:\\dir\\f.xml", "'C:\\\\dir\\\\f.xml'"},
        {"a\nb\rc\td", "'a\\nb\\rc\\td'"},
        {std::string("\x01\x1f\x7f", 3), "'\\x01\\x1f\\x7f'"},
        {std::string("nul\0", 4), "'nul\\x00'"},
        {"\xc2\x85", "'\\x85'"},
        {"caf\xc3\xa9 \xe2\x82\xac", "'caf\xc3\xa9 \xe2\x82\xac'"},
    };
    for (const auto& c : cases) {
        // Names the text in any failure report, so a failing case can be told apart in the loop.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(quoted_literal(c.text), c.expected);
    }
}

}  // namespace
