// The settings in the real program: mistakes in configuration.ini come in one box (and the log),
// and the settings dialog from the program menu changes the Chumby's address so that the next
// choice goes to the new one, with two test devices on two loopback addresses.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/program_fixture.h"
#include "tests/support/test_device.h"
#include "tests/support/wait_for.h"

namespace {

using namespace std::chrono_literals;

// Client points: the all and college choosers, and the body with no control under it; as in the
// other windows, entry 0 of a chooser is its caption and entry 1 the blank entry.
const std::pair<int, int> kAll{200, 103}, kCollege{200, 133}, kBody{240, 280};

// One college station, so choose(kCollege, 2) picks KTEST: caption, blank, KTEST.
const std::string kDirectory =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<stations>\n"
    "<station><station_name>KTEST</station_name><genre>college</genre><frequency>88.1 "
    "FM</frequency><stream_url>http://127.0.0.1:9/ktest.mp3</stream_url></station>\n"
    "</stations>\n";

class SettingsWindowTest : public ProgramFixture {
  protected:
    SettingsWindowTest() : ProgramFixture(kDirectory) {}

    // True while any popup menu is open on the fixture's display.
    bool menu_open() { return open_popup_menus(display.name()) > 0; }

    // Opens "Settings..." (the item above Quit) from the program menu; returns the dialog.
    std::string open_settings() {
        xdotool("mousemove " + at(kBody));
        xdotool("click 3");
        // EXPECT rather than ASSERT, since an ASSERT macro can only be used in a function
        // returning void and this one returns the dialog's id.
        EXPECT_TRUE(wait_for([&] { return menu_open(); }, 10s)) << "no menu";
        xdotool("key Up Up Return");
        // --sync blocks until a visible window's whole name matches; the output is that window's
        // id.
        return xdotool("search --sync --onlyvisible --name '^Wavelark settings$'");
    }
};

TEST_F(SettingsWindowTest, MistakesInTheConfigurationAreNamedInOneBoxAndInTheLog) {
    configure("127.0.0.93");
    std::ofstream(program_dir() / "configuration.ini", std::ios::app)
        << "chumby_adress = 10.0.0.1\nmode = chumby\nhanging_guy = maybe\nnow_playing = off\n";
    start_directory_service();
    start_program();
    wait_for_window();
    // Waits for the one box that names every finding.
    const std::string box = xdotool("search --sync --onlyvisible --name '^Whoops...$'");
    const std::vector<std::string> findings = {
        "Unknown setting chumby_adress in configuration.ini (line 6), not used: did you mean "
        "chumby_addy?",
        "Not using hanging_guy = maybe from configuration.ini: it is not 1 or 0 (yes or no, on or "
        "off, true or false) (line 8)",
    };
    const std::string log = read_file(program_dir() / "wavelark.log");
    // Each finding must appear both on standard output and in wavelark.log.
    for (const std::string& finding : findings) {
        EXPECT_NE(wavelark->output().find(finding), std::string::npos) << wavelark->output();
        EXPECT_NE(log.find(finding), std::string::npos) << log;
    }
    // Accepted as meant: no finding for the mode in lower case or for "off".
    EXPECT_EQ(wavelark->output().find("mode ="), std::string::npos) << wavelark->output();
    EXPECT_EQ(wavelark->output().find("now_playing ="), std::string::npos) << wavelark->output();
    xdotool("windowfocus --sync " + box + " key Return");
    // The search throws std::runtime_error when no window matches, so the catch is the wanted
    // outcome: the box has closed.
    EXPECT_TRUE(wait_for([&] {
        try {
            xdotool("search --onlyvisible --name '^Whoops...$'");
            return false;
        } catch (const std::runtime_error&) {
            return true;
        }
    }));
}

TEST_F(SettingsWindowTest, TheDialogChangesTheAddressAndTheNextChoiceGoesThere) {
    // Both devices need one port because the client's default session below holds a single
    // PortNumber.
    TestDevice first("127.0.0.2"), second("127.0.0.3");
    ASSERT_EQ(first.port(), second.port()) << "both devices need the same port for one client";
    // One client settings folder for both: the first device's key, both host keys trusted.
    std::ofstream(second.directory() / "authorized_keys", std::ios::app)
        << read_file(first.directory() / "client_key.pub");
    const std::filesystem::path putty = files.path() / "putty";
    std::filesystem::create_directories(putty / "sessions");
    // The session file's name has its space escaped as %20; PUTTYDIR, passed to the program below,
    // points the client at this folder, and both host fingerprints are listed so either address is
    // accepted.
    std::ofstream(putty / "sessions" / "Default%20Settings")
        << "Protocol=ssh\nPortNumber=" << first.port()
        << "\nPublicKeyFile=" << (first.directory() / "client_key.ppk").string()
        << "\nSSHManualHostKeys=" << first.host_key_fingerprint() << ","
        << second.host_key_fingerprint() << "\n";

    // The comments and the trailing "; kitchen" are checked byte for byte after the save, so the
    // dialog must change only the address value.
    std::ofstream(program_dir() / "configuration.ini")
        << "; my remote\n[general]\n; the Chumby in the kitchen\nchumby_addy = " << first.address()
        << "  ; kitchen\nontop = 1\nhanging_guy = 1\nnow_playing = 0\n";
    start_directory_service();
    start_program({{"PUTTYDIR", putty.string()}});
    wait_for_window();

    choose(kCollege, 2);
    ASSERT_TRUE(first.wait_for_commands(1, 20s)) << wavelark->output();

    const std::string dialog = open_settings();
    // ctrl+a selects the address field's text so that the typed address replaces it.
    xdotool("windowfocus --sync " + dialog + " key ctrl+a");
    xdotool("type " + second.address());
    xdotool("key Return");
    // Waits for the save before comparing the whole file.
    ASSERT_TRUE(wait_for([&] {
        return read_file(program_dir() / "configuration.ini").find(second.address()) !=
               std::string::npos;
    })) << wavelark->output();
    EXPECT_EQ(read_file(program_dir() / "configuration.ini"),
              "; my remote\n[general]\n; the Chumby in the kitchen\nchumby_addy = " +
                  second.address() + "  ; kitchen\nontop = 1\nhanging_guy = 1\nnow_playing = 0\n");

    // The blank entry: STOP, now for the second device only.
    choose(kAll, 1);
    ASSERT_TRUE(second.wait_for_commands(1, 20s)) << wavelark->output();
    // A STOP is sent as btplay STOP, so the first word is btplay here too.
    EXPECT_EQ(second.commands().at(0).at(0), "btplay");
    // The first device still holds only the play sent before the change.
    EXPECT_EQ(first.commands().size(), 1u);
}

TEST_F(SettingsWindowTest, OnAFirstStartTheDialogOpensByItself) {
    configure("192.168.2.65");
    start_directory_service();
    start_program();
    wait_for_window();
    const std::string dialog = xdotool("search --sync --onlyvisible --name '^Wavelark settings$'");
    // Escape cancels: nothing is saved.
    const std::string before = read_file(program_dir() / "configuration.ini");
    xdotool("windowfocus --sync " + dialog + " key Escape");
    EXPECT_TRUE(wait_for([&] {
        try {
            xdotool("search --onlyvisible --name '^Wavelark settings$'");
            return false;
        } catch (const std::runtime_error&) {
            return true;
        }
    }));
    EXPECT_EQ(read_file(program_dir() / "configuration.ini"), before);
}

}  // namespace
