/*
 * Checks read_general_section, which reads a configuration file from disk. It returns the entries
 * of its [general] section and the number of the first line it could not use, 0 when every line
 * was usable. It also checks persistent_config_load, which prints such a line. Each case writes
 * its bytes into a fresh TemporaryDirectory, so no case sees another's file. The cases push lines
 * past the read size, mix line ends, add a byte-order mark, comments and zero bytes, and repeat
 * sections.
 */
#include "settings/config_file.h"
#include "settings/settings.h"

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "tests/support/temporary_directory.h"

namespace {

using namespace std::string_literals;

// Turns name/text pairs into a SettingsMap of text values. Assigning through map[name] means a
// repeated name keeps its last value.
SettingsMap texts(std::initializer_list<std::pair<const std::string, std::string>> entries) {
    SettingsMap map;
    for (const auto& [name, value] : entries) {
        map[name] = value;
    }
    return map;
}

TEST(ConfigFile, ReadsEveryLineWholeAndNamesTheFirstBadOne) {
    struct Case {
        const char* name;
        std::string bytes;
        SettingsMap expected;
        // Counted from 1 over the whole file. In the "bad line after a long one" row, "not an
        // entry" is the 4th line, after the header, the long entry and the comment, so 4 is
        // expected.
        std::size_t first_bad_line;
    };
    // 300 characters: longer than a short line buffer but shorter than one read.
    const std::string long_value(300, '9');
    // Longer than the 16 KiB the file is read in, so the line spans reads.
    const std::string huge_value(20000, 'v');
    const Case cases[] = {
        {"a comment as long as a short line buffer stays a comment to its end",
         "[general]\nchumby_addy = 192.168.2.65\n;" + std::string(198, 'x') +
             "chumby_addy = 10.6.6.6\nontop = 1\n",
         texts({{"chumby_addy", "192.168.2.65"}, {"ontop", "1"}}), 0},
        {"a comment longer than a read stays a comment to its end",
         "[general]\n#" + std::string(40000, 'x') + "chumby_addy = 10.6.6.6\n",
         {},
         0},
        {"long values are read whole",
         "[general]\nchumby_addy = " + long_value + "\nname = " + huge_value + "\nontop = 1\n",
         texts({{"chumby_addy", long_value}, {"name", huge_value}, {"ontop", "1"}}), 0},
        {"a bad line after a long one is named by its own number",
         "[general]\nlong = " + long_value + "\n; note\nnot an entry\nontop = 1\n",
         texts({{"long", long_value}, {"ontop", "1"}}), 4},
        {"LF and CR LF line ends mixed, the last line without one",
         "[general]\r\nchumby_addy = 10.0.0.2\nontop = 1\r\n\r\nhanging_guy=0",
         texts({{"chumby_addy", "10.0.0.2"}, {"ontop", "1"}, {"hanging_guy", "0"}}), 0},
        {"a UTF-8 byte order mark before the first line", "\xEF\xBB\xBF[general]\r\nontop = 1\r\n",
         texts({{"ontop", "1"}}), 0},
        {"comments, inline comments, colons and quotes",
         "; top\n[other]\nmode = Winamp\n[general]\n# hash\n  ; indented\n"
         "chumby_addy=10.0.0.2 ; note\nmode: Winamp\nhanging_guy = \"1\"\nontop = 1;kept\n",
         texts({{"chumby_addy", "10.0.0.2"},
                {"mode", "Winamp"},
                {"hanging_guy", "\"1\""},
                {"ontop", "1;kept"}}),
         0},
        {"an indented line is an entry of its own, not part of the one above",
         "[general]\nchumby_addy = 10.0.0.2\n    ontop = 1\n",
         texts({{"chumby_addy", "10.0.0.2"}, {"ontop", "1"}}), 0},
        {"a section may come again; a later entry wins",
         "[general]\nmode = A\n[other]\nmode = B\n[general]\nmode = C\n", texts({{"mode", "C"}}),
         0},
        {"a line with a zero byte is bad, not cut short",
         "[general]\nontop = 1\nchumby_addy = 10.0.0.2\0 rest\nhanging_guy = 1\n"s,
         texts({{"ontop", "1"}, {"hanging_guy", "1"}}), 3},
        {"an unclosed header and a comment before '=' make bad lines; reading goes on",
         "[general]\n[general\nmode ; = Winamp\nontop = 1\n", texts({{"ontop", "1"}}), 2},
        {"a section without entries", "[general]\n", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory dir;
        const GeneralSection general =
            read_general_section(dir.write("configuration.ini", c.bytes));
        EXPECT_EQ(general.entries, c.expected);
        EXPECT_EQ(general.first_bad_line, c.first_bad_line);
    }
}

// A missing file, an empty file, a file with no [general] section, and entries before any header
// all throw. So does "[ general ]", which shows spaces inside the brackets are not trimmed.
TEST(ConfigFile, FailsWithoutTheFileOrItsSection) {
    TemporaryDirectory dir;
    EXPECT_THROW(read_general_section(dir.path() / "missing.ini"), std::runtime_error);
    for (const char* bytes :
         {"", "[other]\nontop = 1\n", "ontop = 1\n", "[ general ]\nontop = 1\n"}) {
        SCOPED_TRACE(bytes);
        EXPECT_THROW(read_general_section(dir.write("configuration.ini", bytes)),
                     std::runtime_error);
    }
}

TEST(ConfigFile, TheLoadReportNamesTheTrueLine) {
    TemporaryDirectory dir;
    dir.write("configuration.ini",
              "[general]\nchumby_addy = " + std::string(300, '9') + "\nnot an entry\n");
    Settings config;
    // Everything printed to stdout between here and GetCapturedStdout is collected rather than
    // shown.
    testing::internal::CaptureStdout();
    persistent_config_load(config, dir.path());
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "Skipped line 3 of " + (dir.path() / "configuration.ini").string() +
                           ": it is not a name = value entry\n");
    EXPECT_EQ(config.text("chumby_addy").size(), 300u);
}

}  // namespace
