/*
 * Tests encode_state_file and decode_state_file on pickle protocol-0 dictionary text holding a
 * SettingsMap. They check exact output bytes and quoting, the other forms such files may take, and
 * whole rejection of everything else. Hostile inputs are measured for peak resident memory and
 * time, and the decoded-size bound is probed at its edge. A last test checks that
 * persistent_config_load skips an oversized state file. measure resets the kernel's peak mark
 * before each piece of work so its figures belong to that work alone. memory_figures_hold decides
 * whether those figures are asserted.
 */
#include "settings/state_file.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <string>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <gtest/gtest.h>

#include "settings/settings.h"

#include "tests/support/process_memory.h"
#include "tests/support/temporary_directory.h"

namespace {

// Traced: (dp0 pushes a mark and an empty dict kept in memo slot 0. Each S text is followed by pN,
// which stores it in the next slot. s sets the pair, I0 is the integer, and the full stop ends the
// file. With no entries only the dict and the stop remain.
TEST(StateFileEncoding, WritesTheDocumentedExampleByteForByte) {
    const SettingsMap entries{{"mode", std::string("Chumby")}, {"voice_number", std::int64_t{0}}};
    EXPECT_EQ(encode_state_file(entries, "\n"),
              "(dp0\nS'mode'\np1\nS'Chumby'\np2\nsS'voice_number'\np3\nI0\ns.");
    // The line end closes every line that carries an argument. It is not written after the bare s
    // or ( opcodes.
    EXPECT_EQ(encode_state_file(entries, "\r\n"),
              "(dp0\r\nS'mode'\r\np1\r\nS'Chumby'\r\np2\r\nsS'voice_number'\r\np3\r\nI0\r\ns.");
    EXPECT_EQ(encode_state_file({}, "\n"), "(dp0\n.");
}

TEST(StateFileEncoding, QuotesTextsAsTheFormatRequires) {
    struct Case {
        std::string text;
        std::string written;
    };
    // A text goes in single quotes unless it holds a ' and no ", which gives double quotes. With
    // both kinds it stays single-quoted with \'. Backslash doubles, tab, newline and CR become \t
    // \n \r, and any other byte outside printable ASCII, UTF-8 bytes included, becomes \xHH.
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
        // The key takes memo slot p1 and the value p2, so every case shares this frame around its
        // quoted text.
        const std::string file = encode_state_file({{"k", c.text}}, "\n");
        EXPECT_EQ(file, "(dp0\nS'k'\np1\n" + c.written + "\np2\ns.");
        auto decoded = decode_state_file(file);
        ASSERT_TRUE(decoded);
        // Each case must also decode back to the exact text it was encoded from.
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
    // Among these are an integer as a key and the dict fetched from memo as a value. Either makes
    // the whole file fail, not just the entry.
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
    // Every proper prefix of a valid file, the empty one included, must fail, so a cut-off file
    // never yields a partial map.
    for (std::size_t length = 0; length < good.size(); ++length) {
        SCOPED_TRACE(length);
        EXPECT_FALSE(decode_state_file(good.substr(0, length))) << "truncated file decoded";
    }
    EXPECT_TRUE(decode_state_file(good));
}

// Whether resident memory figures mean what the bounds assume: not without /proc, and not under
// a sanitizer, whose shadow memory (and ASan's quarantine) they include.
bool memory_figures_hold() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    return false;
#endif
#endif
    // A VmRSS reading of zero or less is taken to mean the figures cannot be read.
    return status_kib("VmRSS") > 0;
}

struct Cost {
    // Taken from the kernel's peak mark, so it counts memory the work used and freed before
    // returning.
    long peak_growth_kib;  // how far the resident memory rose above where it was at the start
    std::chrono::milliseconds elapsed;
};

// The order matters: trim the allocator, reset the peak, read the start size, run the work, then
// read the peak. Reading the start before the reset would let earlier peaks leak in.
Cost measure(const std::function<void()>& work) {
#ifdef __GLIBC__
    // Freed memory the allocator keeps resident would hide the work's own.
    malloc_trim(0);
#endif
    // Writing 5 resets the peak (VmHWM) to the current resident size.
    std::ofstream("/proc/self/clear_refs") << "5";
    const long start_kib = status_kib("VmRSS");
    const auto start = std::chrono::steady_clock::now();
    work();
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    // VmHWM now holds the highest resident size reached during work. Subtracting the start leaves
    // the growth the work caused.
    return {status_kib("VmHWM") - start_kib, elapsed};
}

std::string repeated(const std::string& piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

// The hostile files are about a megabyte each. Copying memo references took gigabytes on such
// files and gathering the items under a mark half a minute; each now needs a small multiple of
// its size, well within this bound, and the deadlines, with much slack, catch only the
// quadratic cases.
constexpr long kMemoryBoundKib = 64 * 1024;

TEST(StateFileHostileInput, DecodesWithinBoundedMemoryAndLinearTime) {
    struct Case {
        const char* name;
        std::string file;
        std::optional<SettingsMap> expected;
        std::optional<std::chrono::seconds> deadline;
    };
    const std::string long_text(1'000'000, 'a');
    const std::string long_key(500'000, 'k');
    // One 1 MB value sits in memo slot 2. Then 4,000 keys are each set to g2, so the decoded map
    // would total about 4 GB even though the file is about 1 MB.
    std::string shared_value = "(dp0\nS'v'\np1\nS'" + long_text + "'\np2\ns";
    for (int i = 0; i < 4000; ++i) {
        shared_value += "S'k" + std::to_string(i) + "'\ng2\ns";
    }
    shared_value += ".";
    // Cases whose expected value is nullopt must be rejected outright. The far memo slot case must
    // succeed within the memory bound, which shows the slot number does not size any storage.
    const Case cases[] = {
        {"a long text pushed 4,000 times through the memo",
         "(dp0\nS'" + long_text + "'\np1\n" + repeated("g1\n", 4000) + ".", std::nullopt,
         std::nullopt},
        {"4,000 keys sharing one long value: 4 GB of settings", shared_value, std::nullopt,
         std::nullopt},
        {"200,000 items under one mark", "(" + repeated("I1\n", 200'000) + "d.", std::nullopt,
         std::chrono::seconds(5)},
        {"one long key assigned 70,000 times through the memo",
         "(dp0\nS'" + long_key + "'\np1\nI0\ns" + repeated("g1\nI1\ns", 70'000) + ".",
         SettingsMap{{long_key, std::int64_t{1}}}, std::chrono::seconds(5)},
        {"a million marks", std::string(1 << 20, '('), std::nullopt, std::nullopt},
        {"half a million nested dictionaries", repeated("(d", 1 << 19) + ".", std::nullopt,
         std::nullopt},
        {"a memo slot far beyond the file's length",
         "(dp0\nS'k'\np1\nS'v'\np999999999999999999\nsS'j'\np2\ng999999999999999999\ns.",
         SettingsMap{{"k", std::string("v")}, {"j", std::string("v")}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<SettingsMap> decoded;
        // Only the decode call is inside the measured work; building the file is not.
        const Cost cost = measure([&] { decoded = decode_state_file(c.file); });
        std::cout << c.name << ": " << c.file.size() << " bytes, " << cost.elapsed.count()
                  << " ms, resident memory +" << cost.peak_growth_kib << " KiB\n";
        EXPECT_EQ(decoded, c.expected);
        // Memory is asserted only where the figures hold, but deadlines are checked everywhere.
        if (memory_figures_hold()) {
            EXPECT_LT(cost.peak_growth_kib, kMemoryBoundKib);
        }
        if (c.deadline) {
            EXPECT_LT(cost.elapsed, *c.deadline);
        }
    }
}

TEST(StateFileHostileInput, TheSizeBoundCountsEveryUseOfATextInTheResult) {
    constexpr std::size_t kMax = kStateFileMaxDecodedBytes;
    // Keys "a" and "b" share one value through the memo: 2 + 2 * length bytes.
    auto shared = [](std::size_t length) {
        return "(dp0\nS'a'\np1\nS'" + std::string(length, 'v') + "'\np2\nsS'b'\np3\ng2\ns.";
    };
    // One key, assigned twice through the memo, with a one-byte value: length + 1 bytes.
    auto reassigned = [](std::size_t length) {
        return "(dp0\nS'" + std::string(length, 'k') + "'\np1\nS'x'\np2\nsg1\ng2\ns.";
    };
    struct Case {
        const char* name;
        std::string file;
        bool decodes;
    };
    // With keys "a" and "b" sharing a value of kMax/2 - 1 bytes, the count is 2 + 2 * (kMax/2 -
    // 1), which is kMax for an even kMax, so it is accepted. One byte more per use gives kMax + 2
    // and is rejected. A reassigned key of kMax - 1 bytes counts once plus its one-byte value,
    // which is exactly kMax. A kMax-byte value plus the one-byte key is kMax + 1 and fails.
    const Case cases[] = {
        {"a shared value at the bound", shared(kMax / 2 - 1), true},
        {"a shared value one byte past it", shared(kMax / 2), false},
        {"a reassigned key at the bound", reassigned(kMax - 1), true},
        {"a reassigned key one byte past it", reassigned(kMax), false},
        {"a text alone past the bound", "(dp0\nS'k'\np1\nS'" + std::string(kMax, 'v') + "'\np2\ns.",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode_state_file(c.file).has_value(), c.decodes);
    }
}

TEST(StateFileDecoding, TheLastAssignmentToAKeyWinsHoweverTheKeyIsWritten) {
    struct Case {
        const char* name;
        const char* file;
        std::string value;
    };
    // Each case sets "k" three times through a mix of fresh texts, memo references and pairs under
    // a mark. Whichever assignment comes last must decide the value. In the last case, d first
    // builds the dict from the pairs, and the s after it overrides that.
    const Case cases[] = {
        {"a new text, then a reference to the first",
         "(dp0\nS'k'\np1\nS'a'\np2\nsS'k'\np3\nS'b'\np4\nsg1\nS'c'\np5\ns.", "c"},
        {"a reference to the first, then a new text",
         "(dp0\nS'k'\np1\nS'a'\np2\nsg1\nS'b'\np3\nsS'k'\np4\nS'c'\np5\ns.", "c"},
        {"pairs under a mark", "(S'k'\np1\nS'a'\np2\nS'k'\np3\nS'b'\np4\ng1\nS'c'\np5\nd.", "c"},
        {"a set item after pairs under a mark", "(S'k'\np1\nS'a'\np2\ndg1\nS'b'\np3\ns.", "b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode_state_file(c.file), (SettingsMap{{"k", c.value}}));
    }
}

TEST(StateFileLoad, AFileOverTheLimitIsSkippedWithoutBeingReadWhole) {
    TemporaryDirectory program_dir;
    // A sparse gigabyte: reading it whole would take a gigabyte of memory.
    const auto state = program_dir.write("pickled.ini", "");
    // resize_file makes a sparse file whose size is 1 GiB without writing its contents, so only a
    // decoder reading it whole would pay for it.
    std::filesystem::resize_file(state, std::uintmax_t{1} << 30);
    program_dir.write("configuration.ini", "[general]\nontop = 1\n");
    Settings config;
    set_default_settings(config);
    // The skip notice goes to standard output, so it is captured to be compared word for word,
    // limit included.
    testing::internal::CaptureStdout();
    const Cost cost = measure([&] { persistent_config_load(config, program_dir.path()); });
    const std::string printed = testing::internal::GetCapturedStdout();
    std::cout << "a 1 GiB state file: " << cost.elapsed.count() << " ms, resident memory +"
              << cost.peak_growth_kib << " KiB\n";
    EXPECT_EQ(printed, "Skipped " + state.string() + ": it is larger than 1048576 bytes, more " +
                           "than a settings file holds\n");
    // The skipped state file leaves mode at its default from set_default_settings.
    // configuration.ini is still applied, as ontop shows.
    EXPECT_EQ(config.text("mode"), "Chumby");
    EXPECT_EQ(config.text("ontop"), "1");
    if (memory_figures_hold()) {
        EXPECT_LT(cost.peak_growth_kib, kMemoryBoundKib);
    }
}

}  // namespace
