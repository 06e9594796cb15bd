/*
 * Checks the state file format against Python's own pickle module as a second implementation. The
 * first test encodes a settings map and has a python3 script unpickle it and compare it with a
 * literal dictionary. The second has Python write protocol 0 and decodes that here. Both go
 * through run_python, which writes the script into a scratch directory and returns everything it
 * prints, so a Python error appears in the assertion's message as a mismatch.
 */
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "settings/state_file.h"
#include "tests/support/temporary_directory.h"

namespace {

// Runs python3 with `script` and returns what it printed; the test's peer for the format.
std::string run_python(const std::string& script) {
    // The scratch directory outlives pclose, so the script file exists for as long as python3
    // runs.
    TemporaryDirectory scratch;
    const auto file = scratch.write("peer.py", script);
    std::string output;
    // 2>&1 folds Python's tracebacks into the returned text, so a failing script shows its error
    // instead of an empty string.
    std::FILE* pipe = ::popen(("python3 " + file.string() + " 2>&1").c_str(), "r");
    // A failed popen yields a text no test expects, so the comparison fails with a readable
    // message.
    if (!pipe)
        return "popen failed";
    char buffer[4096];
    std::size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, count);
    ::pclose(pipe);
    return output;
}

TEST(StateFilePeer, WhatWeWriteLoadsInPythonAsTheSameDictionary) {
    // The odd text holds both quote kinds, a backslash, tab, newline, a two-byte UTF-8 sequence
    // and a control byte, each of which the encoder must escape.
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
    // The path is spliced into the Python source between single quotes, so it must not contain a
    // quote or backslash. encoding='utf-8' makes Python read the S strings' bytes as UTF-8, so the
    // two escaped bytes of the accented letter come back as one character.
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
    // protocol=0 produces the text form decode_state_file reads. It covers a unicode text with
    // escapes, an integer wider than 32 bits and a truth value.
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
