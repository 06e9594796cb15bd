#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/program_run.h"
#include "tests/support/temporary_directory.h"
#include "tests/support/virtual_display.h"

// The port of the directory service the program is built to ask.
inline constexpr int kDirectoryPort = 8731;

// The real program in a program directory of its own under a private X server, with the bundled
// directory service serving a directory document of the test's, and driven through real input
// events. The desktop opener is recorded in files/"opened.log", not run: it would open an editor.
class ProgramFixture : public ::testing::Test {
  protected:
    explicit ProgramFixture(const std::string& directory_document);

    std::filesystem::path program_dir() const { return program.path(); }
    // Put first on the program's PATH.
    std::filesystem::path bin() const { return files.path() / "bin"; }

    // Writes configuration.ini with the device address and both window options on. The program
    // reads the playing station's title only when `now_playing` is true: tests whose stations
    // are not served on loopback must leave it off, so that no stream host is ever looked up.
    void configure(const std::string& chumby_addy, bool now_playing = false);
    // Starts the directory service and waits until it answers on its port.
    void start_directory_service();
    // (Re)starts the program with `environment` on top of this process's.
    void start_program(std::vector<std::pair<std::string, std::string>> environment = {});
    // Waits for the main window and notes its top left corner on the screen.
    void wait_for_window();

    std::string xdotool(const std::string& arguments);
    // The screen position of a point given in the window's client coordinates.
    std::string at(std::pair<int, int> point) const;
    // Clicks the window at `point` once no tooltip covers it and no list is open (a click with
    // a list open would only close it).
    void click(std::pair<int, int> point);
    // Clicks `point` inside the open list of a chooser, once it is open there.
    void click_in_list(std::pair<int, int> point);
    // Clicks the chooser at `point` and waits until its list is open. GTK can still hold the
    // pointer a moment after a list closed and let a click pass: a click that opened nothing
    // within a few seconds is made again, once no list is open.
    void open_list(std::pair<int, int> point);
    // Whether a chooser's list is open.
    bool list_open() const;
    // Waits until a chooser's list is open, or closed; fails the test when it does not come.
    void wait_for_list(bool open);
    // Opens the chooser at `point` and takes the entry `steps` below the current one; returns
    // once the list has closed again.
    void choose(std::pair<int, int> point, int steps);
    // Answers the "Whoops..." box or dialog that is (or comes) up.
    void answer_whoops();

    TemporaryDirectory program;
    TemporaryDirectory files;
    std::filesystem::path directory_file;
    VirtualDisplay display;
    std::unique_ptr<ProgramRun> directory_service;
    std::unique_ptr<ProgramRun> wavelark;
    std::string window;
    int origin_x = 0, origin_y = 0;
};

// Whether something accepts TCP connections on port `port` of `host`.
bool accepts_connections(const std::string& host, int port);
