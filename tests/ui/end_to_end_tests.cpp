// The real program under a private X server, driven through real input events, with the
// bundled directory service, the test device and the test player. The directory service's
// address and the file server's port 80 are fixed in the program; each case has a network of
// its own (tests/support/private_network.h), where they are free.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "settings/state_file.h"
#include "tests/support/program_fixture.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/test_device.h"
#include "tests/support/test_player.h"
#include "tests/support/virtual_display.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Stream addresses stay on loopback: the player really fetches what it is given.
constexpr const char* kDirectory = R"(<?xml version="1.0" encoding="UTF-8"?>
<stations>
  <station><station_name>KTEST</station_name><genre>college</genre>
    <frequency>88.1 FM</frequency><stream_url>http://127.0.0.1:9/ktest.mp3</stream_url></station>
  <station><station_name>Community</station_name><genre>community</genre>
    <frequency>101.5</frequency><stream_url>http://127.0.0.1:9/community.mp3</stream_url></station>
  <station><station_name>NetOnly</station_name><genre>internet</genre>
    <frequency>-</frequency><stream_url>http://127.0.0.1:9/netonly.ogg</stream_url></station>
</stations>
)";

// Client points of the controls, inside each control's place.
const std::pair<int, int> kCollege{200, 133}, kInternet{200, 193}, kVoice{150, 223},
    kMessage{280, 220}, kVolume{185, 333}, kMode{255, 333}, kClose{331, 333};

// The HTTP GET of `path` from `authority` ("host", port 80, or "host:port") from the address
// `from` (the file server serves only the device): the whole response, headers and body.
std::string http_get(const std::string& authority, const std::string& path,
                     const std::string& from) {
    const std::string host = authority.substr(0, authority.find(':'));
    const int port = authority.find(':') == std::string::npos
                         ? 80
                         : std::stoi(authority.substr(host.size() + 1));
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    ::inet_pton(AF_INET, from.c_str(), &source.sin_addr);
    (void)::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, host.c_str(), &address.sin_addr);
    std::string response;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const std::string request =
            "GET " + path + " HTTP/1.0\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
        (void)!::write(fd, request.data(), request.size());
        char buffer[65536];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
            response.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return response;
}

// The status light's lamp, in client coordinates, and its colour for each outcome.
const std::pair<int, int> kLamp{132, 332};
constexpr const char* kDone = "#3FD26A";
constexpr const char* kFailed = "#E0483E";

class EndToEndTest : public ProgramFixture {
  protected:
    EndToEndTest() : ProgramFixture(kDirectory) {}

    // The lamp's colour on the screen as "#RRGGBB".
    std::string lamp_colour() {
        const std::string pixel = run_on_display(
            display.name(), "import -window root -crop 1x1+" +
                                std::to_string(origin_x + kLamp.first) + "+" +
                                std::to_string(origin_y + kLamp.second) + " -depth 8 txt:-");
        const auto hash = pixel.find('#', pixel.find('\n'));
        return hash == std::string::npos ? pixel : pixel.substr(hash, 7);
    }
    // Waits (up to 10 s) until the window's title is `title` and the lamp shows `colour`.
    bool shows(const std::string& title, const std::string& colour) {
        return wait_for(
            [&] { return xdotool("getwindowname " + window) == title && lamp_colour() == colour; },
            10s);
    }
};

TEST_F(EndToEndTest, TheRemoteDrivesTheDeviceAndThePlayerAndSavesTheChoicesOnClose) {
    TestDevice device;
    TestPlayer player;
    ScopedEnvironment player_environment;
    player.use_in_this_process(player_environment);
    configure(device.address());
    start_directory_service();
    start_program(device.client_environment());
    wait_for_window();

    // A college station plays its stream on the device.
    choose(kCollege, 2);
    ASSERT_TRUE(device.wait_for_commands(1, 20s)) << wavelark->output();
    EXPECT_EQ(device.commands().at(0),
              (std::vector<std::string>{"btplay", "http://127.0.0.1:9/ktest.mp3"}));
    EXPECT_TRUE(shows("KTEST - Wavelark", kDone)) << lamp_colour();

    choose(kVolume, 3);
    ASSERT_TRUE(device.wait_for_commands(2, 20s)) << wavelark->output();
    EXPECT_EQ(device.commands().at(1), (std::vector<std::string>{"chumby_set_volume", "80"}));

    // A typed sentence is spoken with the chosen voice and fetched by the device from us.
    choose(kVoice, 2);
    click(kMessage);
    xdotool("type 'Hello from the remote'");
    xdotool("key Return");
    ASSERT_TRUE(device.wait_for_commands(3, 30s)) << wavelark->output();
    const std::vector<std::string> spoken = device.commands().at(2);
    ASSERT_EQ(spoken.size(), 2u);
    EXPECT_EQ(spoken[0], "btplay");
    const std::string prefix = "http://", suffix = "/output.wav";
    ASSERT_EQ(spoken[1].rfind(prefix, 0), 0u) << spoken[1];
    ASSERT_GT(spoken[1].size(), prefix.size() + suffix.size());
    ASSERT_EQ(spoken[1].substr(spoken[1].size() - suffix.size()), suffix) << spoken[1];
    const std::string host =
        spoken[1].substr(prefix.size(), spoken[1].size() - prefix.size() - suffix.size());
    const std::string response = http_get(host, "/output.wav", device.address());
    EXPECT_NE(response.find(" 200 "), std::string::npos) << response.substr(0, 200);
    const auto body = response.find("\r\n\r\n");
    ASSERT_NE(body, std::string::npos);
    EXPECT_EQ(response.substr(body + 4, 4), "RIFF");
    EXPECT_EQ(response.substr(body + 12, 4), "WAVE");
    // The spoken text replaced the station on the device, and once it has ended the station
    // comes back.
    ASSERT_TRUE(device.wait_for_commands(4, 30s)) << wavelark->output();
    EXPECT_EQ(device.commands().at(3), device.commands().at(0)) << wavelark->output();
    EXPECT_TRUE(shows("KTEST - Wavelark", kDone)) << lamp_colour();

    // In the mode Winamp a station goes to the player as the directory service's address.
    choose(kMode, 1);
    choose(kInternet, 2);
    EXPECT_TRUE(wait_for(
        [&] { return player.call("Length") != "(uint32 0,)" && player.call("Length") != "(0,)"; },
        20s))
        << wavelark->output();
    EXPECT_NE(player.call("SongFilename", "(uint32 0,)").find("/chumby/NetOnly"),
              std::string::npos);
    EXPECT_TRUE(shows("NetOnly - Wavelark", kDone)) << lamp_colour();
    EXPECT_EQ(device.commands().size(), 4u) << "nothing more may reach the device";

    click(kClose);
    EXPECT_EQ(wavelark->wait_for_exit(10s), 1) << wavelark->output();
    const auto saved = decode_state_file(read_file(program_dir() / "pickled.ini"));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->at("mode"), SettingValue(std::string("Winamp")));
    EXPECT_EQ(saved->at("voice_number"), SettingValue(std::int64_t{2}));
    EXPECT_EQ(saved->at("chumby_addy"), SettingValue(device.address()));
}

TEST_F(EndToEndTest, AnUnreachableDeviceShowsTheWhoopsDialogThenOpensTheConfigurationFile) {
    // No route leads there in the test's network of its own: the address is the likely fault.
    configure("10.9.9.9");
    start_directory_service();
    start_program();
    wait_for_window();

    choose(kVolume, 1);
    const std::string dialog = xdotool("search --sync --onlyvisible --name '^Whoops...$'");
    EXPECT_TRUE(wavelark->wait_for_output("Stderr response = ", 5s)) << wavelark->output();
    // The light turns red while the box is still up.
    EXPECT_TRUE(shows("Wavelark", kFailed)) << lamp_colour();
    // Nothing is opened while the dialog is up.
    EXPECT_EQ(read_file(files.path() / "opened.log"), "");
    xdotool("windowfocus --sync " + dialog + " key Return");
    ASSERT_TRUE(wait_for([&] { return !read_file(files.path() / "opened.log").empty(); }, 10s))
        << wavelark->output();
    EXPECT_EQ(read_file(files.path() / "opened.log"),
              (program_dir() / "configuration.ini").string() + "\n");
    // The window is still there, and the window system's close request (Alt+F4) ends the
    // program as the close button does.
    // The window is still there (its title names the station playing).
    EXPECT_NE(xdotool("search --onlyvisible --name 'Wavelark$'").find(window), std::string::npos);
    request_close(display.name(), std::stoul(window));
    EXPECT_EQ(wavelark->wait_for_exit(10s), 1) << wavelark->output();
    EXPECT_TRUE(decode_state_file(read_file(program_dir() / "pickled.ini")));
}

TEST_F(EndToEndTest, StartedOnItsOwnItStartsItsDirectoryServiceAndEndsItOnClose) {
    TestDevice device;
    configure(device.address());
    // What the program directory's own service is to serve.
    std::ofstream(program_dir() / "stations.xml") << kDirectory;
    ASSERT_FALSE(accepts_connections("127.0.0.1", kDirectoryPort)) << "a service already runs";
    start_program(device.client_environment());
    wait_for_window();
    EXPECT_NE(wavelark->output().find("Starting the station directory service on 127.0.0.1:8731"),
              std::string::npos)
        << wavelark->output();

    choose(kCollege, 2);
    ASSERT_TRUE(device.wait_for_commands(1, 20s)) << wavelark->output();
    EXPECT_EQ(device.commands().at(0),
              (std::vector<std::string>{"btplay", "http://127.0.0.1:9/ktest.mp3"}));

    click(kClose);
    EXPECT_EQ(wavelark->wait_for_exit(10s), 1) << wavelark->output();
    EXPECT_TRUE(wait_for([] { return !accepts_connections("127.0.0.1", kDirectoryPort); }, 5s))
        << "the service outlived the program";
}

TEST_F(EndToEndTest, AServiceAlreadyRunningIsUsedAsItIs) {
    configure("127.0.0.93");
    start_directory_service();
    start_program();
    wait_for_window();
    EXPECT_EQ(wavelark->output().find("Starting the station directory service"), std::string::npos)
        << wavelark->output();
    click(kClose);
    EXPECT_EQ(wavelark->wait_for_exit(10s), 1) << wavelark->output();
    // Another program's service is not this program's to end.
    EXPECT_TRUE(accepts_connections("127.0.0.1", kDirectoryPort));
}

// A plain TCP listener holds the directory's port and answers nothing: the download gives up
// after its 5 s without an answer, and the box says what holds the port.
TEST_F(EndToEndTest, APortHeldByAnotherProgramShowsTheBoxAndExitsWithoutAWindow) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int reuse = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kDirectoryPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 8), 0);

    configure("127.0.0.93");
    const auto started = std::chrono::steady_clock::now();
    start_program();
    const std::string box = xdotool("search --sync --onlyvisible --name '^Whoops...$'");
    RecordProperty("box_after_ms",
                   std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - started)
                                      .count()));
    EXPECT_NE(wavelark->output().find("Error downloading XML file... "), std::string::npos)
        << wavelark->output();
    EXPECT_EQ(wavelark->output().find("Starting the station directory service"), std::string::npos);
    EXPECT_THROW(xdotool("search --onlyvisible --name '^Wavelark$'"), std::runtime_error);
    EXPECT_EQ(wavelark->wait_for_exit(200ms), -1) << "the box must be answered first";
    xdotool("windowfocus --sync " + box + " key Return");
    EXPECT_EQ(wavelark->wait_for_exit(10s), 1) << wavelark->output();
    ::close(listener);
}

}  // namespace
