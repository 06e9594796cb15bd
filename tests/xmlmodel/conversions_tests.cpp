/*
 * Table-driven tests of convert and is_conversion_name. Each row gives a conversion name, a text,
 * and either the expected result or nothing when the conversion must fail. The loop first checks
 * that success or failure agrees, then compares the values.
 */
#include "xmlmodel/conversions.h"

#include <gtest/gtest.h>

using namespace quillmap;

namespace {

struct ConversionCase {
    const char* name;
    const char* text;
    std::optional<ExtractionResult> expected;
};

TEST(Conversions, ConvertOrFailAsTheTableSays) {
    // An empty optional marks a row whose conversion must fail.
    const std::optional<ExtractionResult> fails;
    // The bool rows record that both "no" and "0" convert to true, and the "text" row shows that a
    // name outside the four fails.
    const ConversionCase cases[] = {
        {"int", "42", 42},
        {"int", " \t42\n ", 42},
        {"int", "+7", 7},
        {"int", "-7", -7},
        {"int", "-9223372036854775808", ExtractionResult(INT64_MIN)},
        {"int", "007", 7},
        {"int", "4.2", fails},
        {"int", "", fails},
        {"int", "   ", fails},
        {"int", "4 2", fails},
        {"int", "- 4", fails},
        {"int", "0x10", fails},
        {"int", "99999999999999999999", fails},
        {"float", "1.5", 1.5},
        {"float", " -2e3 ", -2000.0},
        {"float", ".5", 0.5},
        {"float", "5.", 5.0},
        {"float", "+1E-2", 0.01},
        {"float", "42", 42.0},
        {"float", "1e", fails},
        {"float", ".", fails},
        {"float", "1.2.3", fails},
        {"float", "inf", fails},
        {"float", "nan", fails},
        {"float", "0x1p3", fails},
        {"float", "1e999", fails},
        {"hex", "ff", 255},
        {"hex", "0XFF", 255},
        {"hex", " -0x10 ", -16},
        {"hex", "+1a", 26},
        {"hex", "0x", fails},
        {"hex", "g", fails},
        {"hex", "0x 1", fails},
        {"bool", "no", true},
        {"bool", "0", true},
        {"text", "x", fails},
    };
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " of '" + c.text + "'");
        const auto got = convert(c.name, c.text);
        // ASSERT ends the test on a mismatch, so *c.expected below is dereferenced only when both
        // sides hold a value.
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            // Comparing the describe texts prints both results readably when they differ; the
            // equality check then compares the values themselves.
            EXPECT_EQ(describe(*got), describe(*c.expected));
            EXPECT_EQ(*got, *c.expected);
        }
    }
}

TEST(Conversions, KnowsExactlyTheFourNames) {
    for (const char* name : {"bool", "float", "hex", "int"}) {
        EXPECT_TRUE(is_conversion_name(name)) << name;
    }
    // Near misses: the empty name, a wrong case and a trailing space must all be rejected.
    for (const char* name : {"", "+", "Int", "int ", "string"}) {
        EXPECT_FALSE(is_conversion_name(name)) << name;
    }
}

}  // namespace
