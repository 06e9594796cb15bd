#include "settings/state_file.h"

#include <string>

#include <gtest/gtest.h>

#include "tests/support/temporary_directory.h"

namespace {

TEST(StateFileEncoding, WritesTheDocumentedExampleByteForByte) {
    const SettingsMap entries{{"mode", std::string("Chumby")}, {"voice_number", std::int64_t{0}}};
    EXPECT_EQ(encode_state_file(entries, "\n"),
              "(dp0\nS'mode'\np1\nS'Chumby'\np2\nsS'voice_number'\np3\nI0\ns.");
    EXPECT_EQ(encode_state_file(entries, "\r\n"),
              "(dp0\r\nS'mode'\r\np1\r\nS'Chumby'\r\np2\r\nsS'voice_number'\r\np3\r\nI0\r\ns.");
    EXPECT_EQ(encode_state_file({}, "\n"), "(dp0\n.");
}

TEST(StateFileEncoding, QuotesTextsAsTheFormatRequires) {
    struct Case {
        std::string text;
        std::string written;
    };
    const Case cases[] = {
        {"plain", "S'plain'"},
        {"it's", "S\"it's\""},
        {"say \"it's\"", "S'say \"it\\'s\"'"},
        {"back\\slash", "S'back\\\\slash'"},
        {"tab\tline\nreturn\r", "S'tab\\tline\\nreturn\\r'"},
        {std::string("bell\x07") + "del\x7f", "S'bell\\x07del\\x7f'"},
        {"caf\xc3\xa9", "S'caf\\xc3\\xa9'"},
        {"", "S''"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string file = encode_state_file({{"k", c.text}}, "\n");
        EXPECT_EQ(file, "(dp0\nS'k'\np1\n" + c.written + "\np2\ns.");
        auto decoded = decode_state_file(file);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(std::get<std::string>(decoded->at("k")), c.text);
    }
}

TEST(StateFileDecoding, AcceptsTheOtherFormsAnEncoderMayWrite) {
    struct Case {
        const char* name;
        std::string file;
        SettingsMap expected;
    };
    const Case cases[] = {
        {"memo reference for a repeated text",
         "(dp0\nS'ontop'\np1\nS'1'\np2\nsS'hanging_guy'\np3\ng2\ns.",
         {{"ontop", std::string("1")}, {"hanging_guy", std::string("1")}}},
        {"truth values", "(dp0\nS'a'\np1\nI01\nsS'b'\np2\nI00\ns.", {{"a", true}, {"b", false}}},
        {"long integer", "(dp0\nS'n'\np1\nL12345678901L\ns.", {{"n", std::int64_t{12345678901}}}},
        {"negative integer", "(dp0\nS'n'\np1\nI-3\ns.", {{"n", std::int64_t{-3}}}},
        {"unicode text",
         "(dp0\nVvoice\np1\nVcaf\\u00e9 \\U0001F600 \xe9\np2\ns.",
         {{"voice", std::string("caf\xc3\xa9 \xf0\x9f\x98\x80 \xc3\xa9")}}},
        {"CR LF line ends",
         "(dp0\r\nS'mode'\r\np1\r\nS'Winamp'\r\np2\r\ns.",
         {{"mode", std::string("Winamp")}}},
        {"entries between mark and dict", "(S'a'\np1\nS'b'\np2\nd.", {{"a", std::string("b")}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto decoded = decode_state_file(c.file);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(*decoded, c.expected);
    }
}

TEST(StateFileDecoding, RejectsAnythingElseWhole) {
    const std::string good = "(dp0\nS'mode'\np1\nS'Winamp'\np2\nsS'voice_number'\np3\nI2\ns.";
    const char* cases[] = {
        "",
        "garbage",
        "(dp0\nS'mode'\np1\nS'Winamp'\np2\ns",  // no closing full stop
        "(dp0\nS'mode'\np1\nS'Winamp\np2\ns.",  // unterminated quote
        "(dp0\nS'mode'\np1\nF1.5\ns.",          // a real number
        "(dp0\nS'mode'\np1\nI12x\ns.",          // not an integer
        "(dp0\nS'mode'\np1\ng9\ns.",            // unknown memo slot
        "(dp0\nS'mode'\np1\ng0\ns.",            // the dictionary as a value
        "(dp0\nI1\nS'x'\np1\ns.",               // an integer key
        "(lp0\nS'x'\np1\na.",                   // a list
        "(dp0\nS'a'\np1\nS'\\x4'\np2\ns.",      // short hex escape
        "(dp0\nVbad\\ud800\np1\nS'x'\np2\ns.",  // lone surrogate
        "(dp0\nS'mode'\np1\ns.",                // set item without a value
    };
    for (const char* bad : cases) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(decode_state_file(bad));
    }
    for (std::size_t length = 0; length < good.size(); ++length) {
        SCOPED_TRACE(length);
        EXPECT_FALSE(decode_state_file(good.substr(0, length))) << "truncated file decoded";
    }
    EXPECT_TRUE(decode_state_file(good));
}

}  // namespace
