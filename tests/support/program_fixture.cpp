#include "tests/support/program_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "tests/support/wait_for.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool accepts_connections(const std::string& host, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, host.c_str(), &address.sin_addr);
    const bool connected =
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

ProgramFixture::ProgramFixture(const std::string& directory_document) {
    // The program keeps its settings files beside itself: it gets a directory of its own.
    for (const auto& entry : fs::directory_iterator(WAVELARK_PROGRAM_DIR)) {
        const std::string name = entry.path().filename().string();
        if (name != "pickled.ini" && name != "output.wav" && name != "configuration.ini" &&
            !name.starts_with("favourites.xml") && !name.starts_with("history.ini")) {
            fs::copy(entry.path(), program_dir() / name, fs::copy_options::recursive);
        }
    }
    fs::create_directories(bin());
    std::ofstream(bin() / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '"
                                      << (files.path() / "opened.log").string() << "'\n";
    fs::permissions(bin() / "xdg-open", fs::perms::owner_all);
    directory_file = files.write("stations.xml", directory_document);
}

void ProgramFixture::configure(const std::string& chumby_addy, bool now_playing) {
    std::ofstream(program_dir() / "configuration.ini")
        << "[general]\nchumby_addy = " << chumby_addy << "\nontop = 1\nhanging_guy = 1\n"
        << "now_playing = " << (now_playing ? 1 : 0) << "\n";
}

void ProgramFixture::start_directory_service() {
    directory_service = std::make_unique<ProgramRun>(
        std::vector<std::string>{std::string(WAVELARK_PROGRAM_DIR) + "/wavelark-directory",
                                 "--file", directory_file.string()},
        std::vector<std::pair<std::string, std::string>>{}, files.path());
    // A big directory is read whole before the service listens, slowly in a Debug build.
    ASSERT_TRUE(wait_for([] { return accepts_connections("127.0.0.1", kDirectoryPort); }, 60s))
        << "the directory service did not start: " << directory_service->errors();
}

void ProgramFixture::start_program(std::vector<std::pair<std::string, std::string>> environment) {
    environment.emplace_back("DISPLAY", display.name());
    environment.emplace_back("PATH", bin().string() + ":" + std::getenv("PATH"));
    wavelark.reset();
    wavelark = std::make_unique<ProgramRun>(
        std::vector<std::string>{(program_dir() / "wavelark").string()}, environment, files.path());
}

void ProgramFixture::wait_for_window() {
    ASSERT_TRUE(wavelark->wait_for_output("Done updating XML", 60s)) << wavelark->output();
    // Found by its exact title, "Wavelark" or "<station> - Wavelark" once a station plays (a
    // resume plays before the window shows), and as the window no other stands for. Not by
    // xdotool's name search: that ignores letter case, and GTK names its untitled windows, such
    // as the tooltip of a control that comes up under the pointer, "wavelark". A tray icon is
    // named after the program too: the window is the largest of that name.
    const auto is_main = [](const ShownWindow& shown) {
        return !shown.transient &&
               (shown.name == "Wavelark" || shown.name.ends_with(" - Wavelark"));
    };
    std::string geometry;
    ASSERT_TRUE(wait_for(
        [&] {
            long largest = -1;
            for (const ShownWindow& shown : shown_windows(display.name())) {
                if (!is_main(shown)) {
                    continue;
                }
                std::string candidate;
                try {
                    candidate = xdotool("getwindowgeometry --shell " + std::to_string(shown.id));
                } catch (const std::exception&) {
                    // Gone while it was read.
                    continue;
                }
                const auto value = [&](const std::string& key) {
                    return std::stol(candidate.substr(candidate.find(key + "=") + key.size() + 1));
                };
                if (value("WIDTH") * value("HEIGHT") > largest) {
                    largest = value("WIDTH") * value("HEIGHT");
                    window = std::to_string(shown.id);
                    geometry = candidate;
                }
            }
            return largest >= 0;
        },
        20s))
        << "the main window did not show";
    origin_x = std::stoi(geometry.substr(geometry.find("X=") + 2));
    origin_y = std::stoi(geometry.substr(geometry.find("Y=") + 2));
}

std::string ProgramFixture::xdotool(const std::string& arguments) {
    // No step may wait for ever for a window that never comes.
    return run_on_display(display.name(), "timeout 20 xdotool " + arguments);
}

std::string ProgramFixture::at(std::pair<int, int> point) const {
    return std::to_string(origin_x + point.first) + " " + std::to_string(origin_y + point.second);
}

void ProgramFixture::click(std::pair<int, int> point) {
    xdotool("mousemove " + at(point));
    const unsigned long main_window = std::stoul(window);
    // A tooltip shown for the control the pointer was on before may cover this point until
    // the move has closed it.
    const bool clear = wait_for([&] {
        return top_window_at(display.name(), origin_x + point.first, origin_y + point.second) ==
                   main_window &&
               !list_open();
    });
    ASSERT_TRUE(clear) << "something covers the window at " << at(point);
    xdotool("click 1");
}

void ProgramFixture::click_in_list(std::pair<int, int> point) {
    xdotool("mousemove " + at(point));
    const bool in_list = wait_for([&] {
        const unsigned long top =
            top_window_at(display.name(), origin_x + point.first, origin_y + point.second);
        for (const PopupWindow& popup : popup_windows(display.name())) {
            if (popup.id == top && !popup.tooltip) {
                return true;
            }
        }
        return false;
    });
    ASSERT_TRUE(in_list) << "no open list at " << at(point);
    xdotool("click 1");
}

void ProgramFixture::open_list(std::pair<int, int> point) {
    ASSERT_NO_FATAL_FAILURE(click(point));
    // Long enough for a list that opens slowly (a sanitizer build) to open.
    if (wait_for([&] { return list_open(); }, 15s)) {
        return;
    }
    // The pointer is on the chooser already; click() would wait for a list it might now find.
    xdotool("click 1");
    ASSERT_NO_FATAL_FAILURE(wait_for_list(true));
}

bool ProgramFixture::list_open() const {
    for (const PopupWindow& popup : popup_windows(display.name())) {
        if (!popup.tooltip) {
            return true;
        }
    }
    return false;
}

void ProgramFixture::wait_for_list(bool open) {
    // A list of many stations is built on its first opening, slowly under load.
    ASSERT_TRUE(wait_for([&] { return list_open() == open; }, 60s))
        << (open ? "no list opened" : "the list did not close");
}

void ProgramFixture::choose(std::pair<int, int> point, int steps) {
    ASSERT_NO_FATAL_FAILURE(open_list(point));
    std::string keys;
    for (int i = 0; i < steps; ++i) {
        keys += " Down";
    }
    xdotool("key" + keys + " Return");
    ASSERT_NO_FATAL_FAILURE(wait_for_list(false));
}

void ProgramFixture::answer_whoops() {
    const std::string box = xdotool("search --sync --onlyvisible --name '^Whoops...$'");
    xdotool("windowfocus --sync " + box + " key Return");
}
