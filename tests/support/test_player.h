#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "tests/support/scoped_environment.h"
#include "tests/support/temporary_directory.h"
#include "tests/support/wait_for.h"

// A real media player for tests: a headless Audacious on a D-Bus session bus of its own, with a
// fresh configuration that plays through SDL's silent "dummy" driver. Every player has its own
// bus and directories, so tests running at the same time never share one. Both processes are
// children of the creating thread and are killed by the system if that thread ends without
// stopping them (e.g. a crashed test).
class TestPlayer {
  public:
    // Starts the bus and the player, and returns once the player answers on the bus. Throws
    // std::runtime_error (with the player's output) when either does not start within 30 s.
    TestPlayer();
    // Stops the player, then its bus, by their process ids.
    ~TestPlayer();
    TestPlayer(const TestPlayer&) = delete;
    TestPlayer& operator=(const TestPlayer&) = delete;

    // The bus address, for DBUS_SESSION_BUS_ADDRESS.
    const std::string& bus_address() const { return bus_address_; }
    int player_id() const { return player_pid_; }
    // The player's configuration home (XDG_CONFIG_HOME); its own files are under "audacious".
    std::filesystem::path config_home() const { return home_.path() / "config"; }

    // Points this process, and every program it starts from now on, at this player and its
    // directories (DBUS_SESSION_BUS_ADDRESS, XDG_CONFIG_HOME, XDG_CACHE_HOME, XDG_DATA_HOME,
    // SDL_AUDIODRIVER), through `environment`, which puts them back when it goes. Call it before
    // starting threads: it changes the environment.
    void use_in_this_process(ScopedEnvironment& environment) const;

    // Calls `method` of the player's D-Bus interface org.atheme.audacious with `arguments` in
    // GVariant text form (e.g. "(uint32 0,)"; empty for none) and returns the reply in the same
    // form, e.g. "(40, 40)" or "('playing',)". Throws std::runtime_error when the call fails.
    std::string call(const std::string& method, const std::string& arguments = "") const;

    // Ends the player and the bus now (the destructor then does nothing). Waits for both.
    void stop();

  private:
    TemporaryDirectory home_;
    std::string bus_address_;
    int bus_pid_ = -1;
    int player_pid_ = -1;
    void* connection_ = nullptr;  // GDBusConnection, kept out of this header
};

// Writes a mono 16-bit PCM WAV file with a sine tone of `seconds` at `sample_rate` Hz.
void write_tone_wav(const std::filesystem::path& path, double seconds, int sample_rate = 22050);
