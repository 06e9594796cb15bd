/*
 * Tests encode_state_file and decode_state_file, which write and read settings in the text form of
 * Python's pickle protocol 0. The tests check exact bytes for known maps and the quoting of texts.
 * They also check the other forms the decoder takes, the inputs it must reject whole, and round
 * trips through python3 in both directions. The peer tests need python3 on the path.
 */
#include "app/state_file.h"

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/temporary_directory.h"

namespace {

// Runs python3 with `script` and returns what it printed; the test's peer for the format.
std::string run_python(const std::string& script) {
    TemporaryDirectory scratch;
    const auto file = scratch.write("peer.py", script);
    std::string output;
    // Merging stderr puts a Python traceback into the result, so a failed peer test shows why.
    std::FILE* pipe = ::popen(("python3 " + file.string() + " 2>&1").c_str(), "r");
    if (!pipe)
        return "popen failed";
    char buffer[4096];
    std::size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, count);
    ::pclose(pipe);
    return output;
}

TEST(StateFileEncoding, WritesTheDocumentedExampleByteForByte) {
    const SettingsMap entries{{"mode", std::string("Chumby")}, {"voice_number", std::int64_t{0}}};
    // The second argument ends every line. Each key and each text is stored under the next memo
    // number, p1, p2, p3; the integer 0 gets none, so "s" follows "I0" directly.
    EXPECT_EQ(encode_state_file(entries, "\n"),
              "(dp0\nS'mode'\np1\nS'Chumby'\np2\nsS'voice_number'\np3\nI0\ns.");
    EXPECT_EQ(encode_state_file(entries, "\r\n"),
              "(dp0\r\nS'mode'\r\np1\r\nS'Chumby'\r\np2\r\nsS'voice_number'\r\np3\r\nI0\r\ns.");
    // An empty map is only the mark, the dictionary and the closing full stop.
    EXPECT_EQ(encode_state_file({}, "\n"), "(dp0\n.");
}

TEST(StateFileEncoding, QuotesTextsAsTheFormatRequires) {
    struct Case {
        std::string text;
        std::string written;
    };
    // Texts go in single quotes unless they hold a ' and no ", in which case double quotes are
    // used. When both appear, the ' is escaped instead. Backslashes are doubled, tab, newline and
    // return get named escapes, and any other control byte or byte above 0x7f is written as \x
    // with two hex digits.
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
        // Every encoded form must also decode back to the same text.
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
    // Any of these must make decoding fail with no partial map.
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
    // Every proper prefix of a good file must fail, so the decoder must insist on the closing full
    // stop.
    for (std::size_t length = 0; length < good.size(); ++length) {
        SCOPED_TRACE(length);
        EXPECT_FALSE(decode_state_file(good.substr(0, length))) << "truncated file decoded";
    }
    EXPECT_TRUE(decode_state_file(good));
}

TEST(StateFilePeer, WhatWeWriteLoadsInPythonAsTheSameDictionary) {
    const SettingsMap entries{
        {"mode", std::string("Chumby")},
        {"voice_number", std::int64_t{7}},
        {"chumby_addy", std::string("10.0.0.9")},
        {"ontop", std::string("1")},
        {"hanging_guy", std::string("1")},
        {"odd", std::string("it's \"quoted\" \\ tab\t nl\n caf\xc3\xa9 \x01")},
        {"flag", true},
    };
    TemporaryDirectory scratch;
    scratch.write("pickled.ini", encode_state_file(entries, "\n"));
    // Loading with encoding='utf-8' turns the quoted byte texts into Python strings, which are
    // compared with the expected dictionary.
    const std::string printed = run_python(
        "import pickle\n"
        "d = pickle.load(open('" +
        (scratch.path() / "pickled.ini").string() +
        "', 'rb'), encoding='utf-8')\n"
        "want = {'mode': 'Chumby', 'voice_number': 7, 'chumby_addy': '10.0.0.9', 'ontop': '1',\n"
        "        'hanging_guy': '1', 'odd': 'it\\'s \"quoted\" \\\\ tab\\t nl\\n caf\\u00e9 "
        "\\x01',\n"
        "        'flag': True}\n"
        "print('same' if d == want else 'differs: %r' % (d,))\n");
    EXPECT_EQ(printed, "same\n");
}

TEST(StateFilePeer, WhatPythonWritesLoadsHere) {
    TemporaryDirectory scratch;
    const auto target = scratch.path() / "python.ini";
    // Protocol 0 makes Python write whatever forms its own writer chooses, and each of them must
    // decode here.
    const std::string printed = run_python(
        "import pickle\n"
        "d = {'mode': 'Winamp', 'voice_number': 3, 'ontop': '1', 'hanging_guy': '1',\n"
        "     'text': 'caf\\u00e9 \\u263a back\\\\slash nl\\n quote\\' \"', 'big': 2**40,\n"
        "     'yes': True}\n"
        "open('" +
        target.string() +
        "', 'wb').write(pickle.dumps(d, protocol=0))\n"
        "print('ok')\n");
    ASSERT_EQ(printed, "ok\n");
    auto decoded = decode_state_file(read_file(target));
    ASSERT_TRUE(decoded);
    const SettingsMap expected{
        {"mode", std::string("Winamp")},
        {"voice_number", std::int64_t{3}},
        {"ontop", std::string("1")},
        {"hanging_guy", std::string("1")},
        {"text", std::string("caf\xc3\xa9 \xe2\x98\xba back\\slash nl\n quote' \"")},
        {"big", std::int64_t{1} << 40},
        {"yes", true},
    };
    EXPECT_EQ(*decoded, expected);
}

}  // namespace
