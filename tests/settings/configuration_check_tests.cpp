/*
 * Covers four stages. The first is the check of a parsed [general] section: it returns findings in
 * file order and rewrites the section's entries in place, putting good values in one spelling and
 * dropping bad ones. Next come the near-name suggestion for unknown settings and the start-up read
 * that applies the check. Then comes edit_general_section, which changes only the lines of changed
 * settings. Last is the settings form, from building it out of a Settings object to saving it and
 * describing which changes take effect now.
 */
#include "settings/configuration_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/configuration_edit.h"
#include "settings/settings_form.h"
#include "settings/startup_settings.h"
#include "tests/support/temporary_directory.h"

namespace {

TEST(ConfigurationCheck, NamesEachMistakeAndKeepsWhatWasMeant) {
    GeneralSection section = parse_general_section(
        "[general]\n"
        "chumby_adress = 10.0.0.1\n"
        "mode = chumby\n"
        "now_playing = off\n"
        "ontop = Yes\n"
        "hanging_guy = maybe\n"
        "speech_port = 80\n"
        "directory_server = file:///etc\n"
        "voice_number = two\n"
        "favourite_colour = blue\n"
        "this line is no entry\n"
        "tray = TRUE\n");
    // The call both returns the findings and changes section.entries, which the later comparison
    // with kept relies on.
    const std::vector<std::string> findings = check_general_section(section);
    // Findings follow file order whatever their kind. tray = TRUE and the values normalised below,
    // such as mode = chumby, give no finding.
    const std::vector<std::string> expected = {
        "Unknown setting chumby_adress in configuration.ini (line 2), not used: did you mean "
        "chumby_addy?",
        "Not using hanging_guy = maybe from configuration.ini: it is not 1 or 0 (yes or no, on or "
        "off, true or false) (line 6)",
        "Not using speech_port = 80 from configuration.ini: it is not a port number other than 80 "
        "(line 7)",
        "Not using directory_server = file:///etc from configuration.ini: it is not an http:// or "
        "https:// address (line 8)",
        "Not using voice_number = two from configuration.ini: it is not a whole number (line 9)",
        "Unknown setting favourite_colour in configuration.ini (line 10), not used",
        "Skipped line 11 of configuration.ini: it is not a name = value entry",
    };
    EXPECT_EQ(findings, expected);
    // What was meant is taken in its one spelling; what was wrong is left out; unknown names stay
    // for the state file.
    const SettingsMap kept = {
        {"chumby_adress", std::string("10.0.0.1")}, {"mode", std::string("Chumby")},
        {"now_playing", std::string("0")},          {"ontop", std::string("1")},
        {"favourite_colour", std::string("blue")},  {"tray", std::string("1")},
    };
    // chumby_adress stays, since unknown names are kept. mode becomes Chumby, off becomes 0, and
    // Yes and TRUE become 1. The four rejected entries are gone.
    EXPECT_EQ(section.entries, kept);

    // findings_message joins the findings into one text, and every finding must appear in it
    // unchanged.
    const std::string box = findings_message(findings);
    for (const std::string& finding : findings) {
        EXPECT_NE(box.find(finding), std::string::npos) << finding;
    }
}

// A suggestion is made only for a near miss. Differing case, a missing or extra underscore and a
// missing final letter each qualify, while short or unrelated names get none.
TEST(ConfigurationCheck, SuggestsOnlyANearName) {
    const struct {
        const char* name;
        const char* nearest;  // nullptr: none
    } cases[] = {
        {"chumby_adress", "chumby_addy"},
        {"Chumby_Addy", "chumby_addy"},
        {"nowplaying", "now_playing"},
        {"on_top", "ontop"},
        {"notify_title", "notify_titles"},
        {"colour", nullptr},
        {"x", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto nearest = nearest_known_setting(c.name);
        // An absent suggestion and an expected nullptr are both compared as the empty string.
        EXPECT_EQ(nearest ? std::string(*nearest) : "", c.nearest ? c.nearest : "");
    }
    // A 10000-character name gets no suggestion and must still return.
    EXPECT_FALSE(nearest_known_setting(std::string(10000, 'a')));
}

// The TemporaryDirectory at the end lives until that statement ends, so it is an empty directory
// with no configuration file, and every yes/no setting reads as false.
TEST(ConfigurationCheck, StartUpTakesTheNewYesNoSettingsAfterTheCheck) {
    TemporaryDirectory dir;
    dir.write("configuration.ini",
              "[general]\nresume = on\ntray = yes\nnotify_titles = maybe\nnonsense\n");
    // resume = on and tray = yes are read as true. notify_titles = maybe is rejected, so it reads
    // as false. The two findings are that value and the line "nonsense".
    const StartupSettings settings = read_startup_settings(dir.path());
    EXPECT_TRUE(settings.resume);
    EXPECT_TRUE(settings.tray);
    EXPECT_FALSE(settings.notify_titles);
    ASSERT_EQ(settings.findings.size(), 2u);
    EXPECT_NE(settings.findings[0].find("notify_titles = maybe"), std::string::npos);
    // Said once, among the findings, not again by the load.
    EXPECT_EQ(settings.configuration.general->first_bad_line, 0u);

    const StartupSettings none = read_startup_settings(TemporaryDirectory().path());
    EXPECT_FALSE(none.resume || none.tray || none.notify_titles);
}

// Every row edits the same CR LF file. Comments, spacing, the other section and the line ends must
// come out unchanged, apart from the changed setting's own line.
TEST(ConfigurationEdit, ChangesOnlyTheLinesOfTheSettingsChanged) {
    const std::string file =
        "; my settings\r\n"
        "[general]\r\n"
        "; the kitchen\r\n"
        "chumby_addy=10.0.0.1   ; old one\r\n"
        "favourite_colour = blue\r\n"
        ";mode = Chumby\r\n"
        "now_playing = 1\r\n"
        "[other]\r\n"
        "chumby_addy = 1.1.1.1\r\n";
    const struct {
        const char* name;
        // Maps each name to an optional value; std::nullopt removes the name's line.
        GeneralChanges changes;
        std::string edited;
    } cases[] = {
        {"a value replaced, spacing and comment kept",
         {{"chumby_addy", "chumby.local"}},
         "; my settings\r\n[general]\r\n; the kitchen\r\nchumby_addy=chumby.local   ; old "
         "one\r\nfavourite_colour = blue\r\n;mode = Chumby\r\nnow_playing = 1\r\n[other]\r\n"
         "chumby_addy = 1.1.1.1\r\n"},
        {"a new name below its commented-out line",
         {{"mode", "Winamp"}},
         "; my settings\r\n[general]\r\n; the kitchen\r\nchumby_addy=10.0.0.1   ; old "
         "one\r\nfavourite_colour = blue\r\n;mode = Chumby\r\nmode = Winamp\r\nnow_playing = "
         "1\r\n[other]\r\nchumby_addy = 1.1.1.1\r\n"},
        {"a new name below the section's last entry",
         {{"tray", "1"}},
         "; my settings\r\n[general]\r\n; the kitchen\r\nchumby_addy=10.0.0.1   ; old "
         "one\r\nfavourite_colour = blue\r\n;mode = Chumby\r\nnow_playing = 1\r\ntray = "
         "1\r\n[other]\r\nchumby_addy = 1.1.1.1\r\n"},
        {"a name taken out",
         {{"now_playing", std::nullopt}},
         "; my settings\r\n[general]\r\n; the kitchen\r\nchumby_addy=10.0.0.1   ; old "
         "one\r\nfavourite_colour = blue\r\n;mode = Chumby\r\n[other]\r\nchumby_addy = "
         "1.1.1.1\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string edited = edit_general_section(file, c.changes);
        EXPECT_EQ(edited, c.edited);
        // Each edit is also parsed back, so a written value must be read as exactly the text given
        // and a removed name must be absent.
        const SettingsMap entries = parse_general_section(edited).entries;
        for (const auto& [name, value] : c.changes) {
            EXPECT_EQ(entries.contains(name), value.has_value());
            if (value) {
                EXPECT_EQ(setting_text(entries.at(name)), *value);
            }
        }
    }
    // With no file text, a [general] section is created using LF line ends.
    EXPECT_EQ(edit_general_section("", {{"chumby_addy", "10.0.0.9"}}),
              "[general]\nchumby_addy = 10.0.0.9\n");
    // The last line gets its missing line end before the new section is appended.
    EXPECT_EQ(edit_general_section("[other]\nx = 1", {{"tray", "0"}}),
              "[other]\nx = 1\n[general]\ntray = 0\n");
    // Values with a line break, a leading space or a " ;" comment are refused with
    // std::invalid_argument, because they would not read back the same. An empty value is
    // accepted.
    for (const char* bad : {"two\nlines", " padded", "a ;comment", ""}) {
        SCOPED_TRACE(bad);
        if (std::string(bad).empty()) {
            EXPECT_NO_THROW(edit_general_section("", {{"tray", bad}}));
        } else {
            EXPECT_THROW(edit_general_section("", {{"tray", bad}}), std::invalid_argument);
        }
    }
}

TEST(SettingsForm, SavesWhatChangedAndSaysWhatWaitsForTheNextStart) {
    TemporaryDirectory dir;
    const std::string original =
        "; mine\n[general]\nchumby_addy = 10.0.0.1\n;mode = Chumby\nnow_playing = 1\n";
    dir.write("configuration.ini", original);
    Settings config;
    // mode is commented out in the file, so it is set on the Settings object only.
    config.merge(parse_general_section(original).entries);
    config.set("mode", std::string("Chumby"));
    const SettingsForm before = settings_form(config, "");
    EXPECT_EQ(before.chumby_addy, "10.0.0.1");
    EXPECT_TRUE(before.now_playing);

    SettingsForm after = before;
    after.chumby_addy = "10.0.0.2";
    after.mode = Mode::winamp;
    after.voice_number = 3;
    after.tray = true;
    // Only chumby_addy and tray are written to the file. mode and voice_number change config but
    // not the file, because the file does not name them.
    const SavedChanges changes =
        save_settings_form(config, dir.path() / "configuration.ini", before, after);
    // The mode and voice are the window's choices unless the file names them.
    EXPECT_EQ(read_file(dir.path() / "configuration.ini"),
              "; mine\n[general]\nchumby_addy = 10.0.0.2\n;mode = Chumby\nnow_playing = 1\n"
              "tray = 1\n");
    EXPECT_EQ(config.text("chumby_addy"), "10.0.0.2");
    EXPECT_EQ(config.text("mode"), "Winamp");
    EXPECT_EQ(config.integer("voice_number"), 3);
    // These three take effect at once, while the tray icon waits for the next start. Comparing a
    // form with itself gives no changes and an empty line.
    EXPECT_EQ(changes.in_force_now,
              (std::vector<std::string>{"the Chumby's address", "where to play", "the voice"}));
    EXPECT_EQ(changes_line(changes),
              "The tray icon changes when Wavelark starts next; everything else is in force now.");
    EXPECT_EQ(changes_line(changes_between(before, before)), "");

    EXPECT_EQ(form_problems(after), std::vector<std::string>{});
    after.chumby_addy = "-oProxyCommand=x";
    after.directory_server = "ftp://x";
    EXPECT_EQ(form_problems(after).size(), 2u);
}

}  // namespace
