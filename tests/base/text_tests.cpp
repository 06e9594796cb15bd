#include <gtest/gtest.h>

#include <string>

#include "base/display_text.h"
#include "base/utf8.h"

namespace {

using namespace std::string_literals;

std::string repeated(std::string_view text, std::size_t times) {
    std::string result;
    for (std::size_t i = 0; i < times; ++i) {
        result += text;
    }
    return result;
}

TEST(Utf8, DecodesValidCharactersAndReplacesEachBrokenSequenceOnce) {
    const struct {
        std::string bytes;
        char32_t code;
        std::size_t size;
        bool valid;
    } cases[] = {
        {"A", 'A', 1, true},
        {std::string("\0", 1), 0, 1, true},
        {"\xC2\x80", 0x80, 2, true},
        {"\xDF\xBF", 0x7FF, 2, true},
        {"\xE0\xA0\x80", 0x800, 3, true},
        {"\xE2\x82\xAC", 0x20AC, 3, true},
        {"\xEF\xBF\xBF", 0xFFFF, 3, true},
        {"\xF0\x90\x80\x80", 0x10000, 4, true},
        {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4, true},
        // Overlong forms, surrogates and values past U+10FFFF: the lead alone is bad.
        {"\xC0\xAF", 0xFFFD, 1, false},
        {"\xC1\xBF", 0xFFFD, 1, false},
        {"\xE0\x80\xAF", 0xFFFD, 1, false},
        {"\xED\xA0\x80", 0xFFFD, 1, false},
        {"\xF0\x80\x80\xAF", 0xFFFD, 1, false},
        {"\xF4\x90\x80\x80", 0xFFFD, 1, false},
        {"\xF5\x80\x80\x80", 0xFFFD, 1, false},
        {"\xFF", 0xFFFD, 1, false},
        {"\x80", 0xFFFD, 1, false},
        // A sequence cut short, by the end or by another character, is one bad character.
        {"\xE2\x82", 0xFFFD, 2, false},
        {"\xE2\x82"
         "A",
         0xFFFD, 2, false},
        {"\xF0\x9F\x8E", 0xFFFD, 3, false},
        {"\xC3"
         "A",
         0xFFFD, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        const Utf8Character character = decode_utf8(c.bytes, 0);
        EXPECT_EQ(character.code, c.code);
        EXPECT_EQ(character.size, c.size);
        EXPECT_EQ(character.valid, c.valid);
        EXPECT_EQ(is_valid_utf8(c.bytes), c.valid && c.size == c.bytes.size());
    }
}

TEST(Utf8, FindsTheFirstInvalidByte) {
    const struct {
        std::string text;
        std::optional<std::size_t> offset;
    } cases[] = {
        {"", std::nullopt},
        {"plain ASCII", std::nullopt},
        {"Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5", std::nullopt},
        {"Caf\xE9", 3},
        {"\xC3\xA9\xC3", 2},
        {"ab\xED\xBF\xBF", 2},
        {"ab\xEF\xBF\xBEz\x80", 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(first_invalid_utf8(c.text), c.offset);
    }
}

TEST(Utf8, EncodesWhatItDecodes) {
    for (const char32_t code : {0x0u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xD7FFu, 0xE000u, 0xFFFDu,
                                0xFFFFu, 0x10000u, 0x1F3B5u, 0x10FFFFu}) {
        SCOPED_TRACE(static_cast<unsigned>(code));
        std::string utf8;
        append_utf8(utf8, code);
        const Utf8Character decoded = decode_utf8(utf8, 0);
        EXPECT_TRUE(decoded.valid);
        EXPECT_EQ(decoded.code, code);
        EXPECT_EQ(decoded.size, utf8.size());
    }
    // What UTF-8 cannot hold comes out as U+FFFD.
    for (const char32_t code : {0xD800u, 0xDFFFu, 0x110000u, 0xFFFFFFFFu}) {
        std::string utf8;
        append_utf8(utf8, code);
        EXPECT_EQ(utf8, "\xEF\xBF\xBD");
    }
}

TEST(Utf8, ConvertsTheEncodingsThatArriveFromOutside) {
    EXPECT_EQ(utf8_from_latin1("Caf\xE9 \x80\xFF"), "Caf\xC3\xA9 \xC2\x80\xC3\xBF");
    // Windows-1252's 0x80 to 0x9F are letters and signs, five of them unassigned.
    EXPECT_EQ(utf8_from_windows_1252("\x80uro \x93Hits\x94 Caf\xE9 \x81"),
              "\xE2\x82\xACuro \xE2\x80\x9CHits\xE2\x80\x9D Caf\xC3\xA9 \xEF\xBF\xBD");

    const struct {
        std::string bytes;
        std::optional<ByteOrder> order;
        std::string utf8;
    } utf16[] = {
        {"\xFF\xFE[\0p\0\xE9\0\xAC\x20"s, ByteOrder::little_endian, "[p\xC3\xA9\xE2\x82\xAC"},
        {"\xFE\xFF\0[\0p\0\xE9\x20\xAC"s, ByteOrder::big_endian, "[p\xC3\xA9\xE2\x82\xAC"},
        // A surrogate pair is one character; an unpaired one and an odd last byte are U+FFFD.
        {"\xFF\xFE\x3C\xD8\xB5\xDF", ByteOrder::little_endian, "\xF0\x9F\x8E\xB5"},
        {"\xFF\xFE\x3C\xD8"
         "A\0"s,
         ByteOrder::little_endian,
         "\xEF\xBF\xBD"
         "A"},
        {"\xFF\xFE\xB5\xDF", ByteOrder::little_endian, "\xEF\xBF\xBD"},
        {"\xFF\xFE"
         "A\0B"s,
         ByteOrder::little_endian, "A\xEF\xBF\xBD"},
        {"[playlist]", std::nullopt, ""},
        {"\xEF\xBB\xBF[playlist]", std::nullopt, ""},
    };
    for (const auto& c : utf16) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        const std::optional<ByteOrder> order = utf16_byte_order_mark(c.bytes);
        ASSERT_EQ(order, c.order);
        if (order) {
            EXPECT_EQ(utf8_from_utf16(std::string_view(c.bytes).substr(2), *order), c.utf8);
        }
    }
}

TEST(DisplayText, ShowsPeerTextAsOneLineOfPlainCharacters) {
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"Artist - Title", "Artist - Title"},
        {"Sigur R\xC3\xB3s - Hoppip\xF0\x9F\x8E\xB5", "Sigur R\xC3\xB3s - Hoppip\xF0\x9F\x8E\xB5"},
        {"", ""},
        // A line break or a tab parts words but never starts a line; runs of space are one.
        {"  Artist\r\n-\tTitle\n", "Artist - Title"},
        {"a\v\fb", "a b"},
        {"200 OK\r\nSet-Cookie: x", "200 OK Set-Cookie: x"},
        {"one\xC2\x85two\xE2\x80\xA8three\xE2\x80\xA9", "one two three"},
        {"wide     gap", "wide gap"},
        {" \t\r\n ", ""},
        // Controls go: C0, an escape sequence's introducer, DEL and C1.
        {"A\x01\x1B[2JB\x7F", "A[2JB"},
        {std::string("\0\0x\0", 4), "x"},
        {"A\xC2\x80\xC2\x9B"
         "Z",
         "AZ"},
        // Bidirectional controls and zero-width characters go.
        {"abc\xE2\x80\xAE"
         "fdp.exe",
         "abcfdp.exe"},
        {"\xD8\x9C"
         "a\xE2\x80\x8E"
         "b\xE2\x80\x8F"
         "c\xE2\x80\xAA"
         "d\xE2\x80\xAC"
         "e",
         "abcde"},
        {"\xE2\x81\xA6"
         "x\xE2\x81\xA7"
         "y\xE2\x81\xA8"
         "z\xE2\x81\xA9",
         "xyz"},
        {"\xEF\xBB\xBFK\xE2\x80\x8B"
         "E\xE2\x80\x8C"
         "X\xE2\x80\x8DP\xE2\x81\xA0",
         "KEXP"},
        // Characters that merely look special stay.
        {"no\xC2\xA0"
         "break \xE2\x80\x94 dash \xE2\x80\x8A hair",
         "no\xC2\xA0"
         "break \xE2\x80\x94 dash \xE2\x80\x8A hair"},
        // Bytes that are not UTF-8: one U+FFFD a broken sequence.
        {"Caf\xE9!", "Caf\xEF\xBF\xBD!"},
        {"\xE2\x82"
         "x\xC0\xAF",
         "\xEF\xBF\xBDx\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        const std::string shown = display_text(c.text);
        EXPECT_EQ(shown, c.shown);
        EXPECT_TRUE(is_valid_utf8(shown));
    }
}

TEST(DisplayText, CutsALongTextBetweenCharactersAndEndsItWithAnEllipsis) {
    const std::string ellipsis = "\xE2\x80\xA6";
    const std::string emoji = "\xF0\x9F\x8E\xB5";
    const struct {
        std::string text;
        std::size_t most;
        std::string shown;
    } cases[] = {
        {repeated("x", 200), 200, repeated("x", 200)},
        {repeated("x", 201), 200, repeated("x", 199) + ellipsis},
        {repeated(emoji, 300), 200, repeated(emoji, 199) + ellipsis},
        {"a" + repeated("\xC3\xA9", 10), 5, "a\xC3\xA9\xC3\xA9\xC3\xA9" + ellipsis},
        // What is dropped does not count; a space before the cut goes with it.
        {repeated("x\xE2\x80\x8B", 10), 10, repeated("x", 10)},
        {"abc  \r\n  ", 3, "abc"},
        {"abc def", 5, "abc" + ellipsis},
        {"ab", 1, ellipsis},
        {"a", 1, "a"},
        {"abc", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text.substr(0, 20)) + " at most " +
                     std::to_string(c.most));
        EXPECT_EQ(display_text(c.text, c.most), c.shown);
    }
    // A huge text costs what is shown, not what was sent.
    EXPECT_EQ(display_text(repeated("y", 10 << 20), 3), "yy" + ellipsis);
}

TEST(PrintableLine, KeepsTheProgramsOwnLinesAndDisarmsWhatPeersSent) {
    const std::string ellipsis = "\xE2\x80\xA6";
    const struct {
        std::string line;
        std::string printed;
    } cases[] = {
        // The program's own lines stay as they are, spaces included.
        {"voice =  en-US", "voice =  en-US"},
        {"", ""},
        {"Caf\xC3\xA9 \xD1\x80\xD0\xB0\xD0\xB4\xD0\xB8\xD0\xBE",
         "Caf\xC3\xA9 \xD1\x80\xD0\xB0\xD0\xB4\xD0\xB8\xD0\xBE"},
        // A reason phrase that would retitle the terminal, clear it and ring its bell.
        {"HTTP Error 500: \x1B]0;pwned\x07\x1B[2JOops", "HTTP Error 500: ]0;pwned[2JOops"},
        // C1 controls, as UTF-8 and as a stray byte.
        {"a\xC2\x9B"
         "31mb\x9B",
         "a31mb\xEF\xBF\xBD"},
        // The program's own texts part lines with line feeds; a carriage return that would
        // write over a line goes.
        {"Stdout response = a\nStderr response = b\r\n",
         "Stdout response = a\nStderr response = b\n"},
        {"\ttab\rover", "\ttabover"},
        // A title that would turn the line around.
        {"Title \xE2\x80\xAE"
         "dlrow\xE2\x81\xA9",
         "Title dlrow"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.line));
        EXPECT_EQ(printable_line(c.line), c.printed);
    }
    // A 1 MiB station address is cut to one readable line.
    const std::string printed = printable_line("Playing http://a/" + repeated("x", 1 << 20));
    EXPECT_EQ(printed.size(), kMaxLineCharacters - 1 + ellipsis.size());
    EXPECT_TRUE(printed.ends_with("x" + ellipsis));
    EXPECT_EQ(printable_line(repeated("y", kMaxLineCharacters)), repeated("y", kMaxLineCharacters));
    // Each line of a text is bounded on its own.
    EXPECT_EQ(printable_line(repeated("z", kMaxLineCharacters + 5) + "\nnext"),
              repeated("z", kMaxLineCharacters - 1) + ellipsis + "\nnext");
}

}  // namespace
