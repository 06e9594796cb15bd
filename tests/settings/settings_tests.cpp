/*
 * Checks how settings are loaded and saved. Loading layers defaults, then the state file
 * pickled.ini, then the [general] section of configuration.ini, with later layers winning. Saving
 * writes the state file through a temporary file named with the writer's process id and clears
 * temporaries left by processes that are gone. The tests also cover the state file's size limit,
 * running out of memory while decoding it, a failed write, and reading integers and texts back.
 */
#include "settings/settings.h"

#include <fstream>
#include <string>

#ifdef WAVELARK_LINUX
#include <sys/resource.h>
#endif

#include <gtest/gtest.h>

#include "base/process.h"
#include "settings/state_file.h"
#include "tests/support/process_memory.h"
#include "tests/support/temporary_directory.h"

namespace {

// Loads settings the way the program does, with defaults set before the load, and returns the
// resulting map for comparison.
SettingsMap loaded(const TemporaryDirectory& program_dir) {
    Settings config;
    set_default_settings(config);
    persistent_config_load(config, program_dir.path());
    return config.snapshot();
}

TEST(SettingsLoad, LayersDefaultsStateFileAndConfigurationFileInOrder) {
    struct Case {
        const char* name;
        const char* state_file;  // nullptr: none
        const char* configuration;
        SettingsMap expected;
    };
    // From the expected results: mode Winamp, voice_number as the integer 4, and an extra entry
    // that no default or file names.
    const std::string winamp_state =
        "(dp0\nS'mode'\np1\nS'Winamp'\np2\nsS'voice_number'\np3\nI4\nsS'extra'\np4\nS'kept'"
        "\np5\ns.";
    // Values from the configuration file stay text even when they look like numbers. voice_number
    // keeps its integer type from the defaults or the state file.
    const Case cases[] = {
        {"no state file: defaults plus the file's values",
         nullptr,
         "[general]\nchumby_addy = 10.1.2.3\nontop = 1\nhanging_guy = 0\n",
         {{"mode", std::string("Chumby")},
          {"voice_number", std::int64_t{0}},
          {"chumby_addy", std::string("10.1.2.3")},
          {"ontop", std::string("1")},
          {"hanging_guy", std::string("0")}}},
        {"the configuration file wins over the state file",
         winamp_state.c_str(),
         "[general]\nmode = Chumby\nontop = 0\n",
         {{"mode", std::string("Chumby")},
          {"voice_number", std::int64_t{4}},
          {"chumby_addy", std::string("192.168.2.65")},
          {"ontop", std::string("0")},
          {"extra", std::string("kept")}}},
        {"other sections are not read; unknown names are kept",
         nullptr,
         "[other]\nmode = Winamp\n[general]\nfavourite = WXYC\n",
         {{"mode", std::string("Chumby")},
          {"voice_number", std::int64_t{0}},
          {"chumby_addy", std::string("192.168.2.65")},
          {"favourite", std::string("WXYC")}}},
        {"an undecodable state file merges nothing",
         "(dp0\nS'mode'\np1\nS'Winamp'\np2\ns",
         "[general]\nontop = 1\n",
         {{"mode", std::string("Chumby")},
          {"voice_number", std::int64_t{0}},
          {"chumby_addy", std::string("192.168.2.65")},
          {"ontop", std::string("1")}}},
        {"a missing configuration file keeps the state file's values",
         winamp_state.c_str(),
         nullptr,
         {{"mode", std::string("Winamp")},
          {"voice_number", std::int64_t{4}},
          {"chumby_addy", std::string("192.168.2.65")},
          {"extra", std::string("kept")}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory program_dir;
        // Each row gets a fresh directory, so a file from one row never shows up in the next.
        if (c.state_file)
            program_dir.write("pickled.ini", c.state_file);
        if (c.configuration)
            program_dir.write("configuration.ini", c.configuration);
        EXPECT_EQ(loaded(program_dir), c.expected);
    }
}

TEST(SettingsLoad, TwoEqualOneCharacterValuesMayShareAMemoSlot) {
    TemporaryDirectory program_dir;
    // hanging_guy's value is given as a reference back to the slot ontop's "1" was stored in, and
    // it must still load as "1".
    program_dir.write("pickled.ini", "(dp0\nS'ontop'\np1\nS'1'\np2\nsS'hanging_guy'\np3\ng2\ns.");
    const SettingsMap config = loaded(program_dir);
    EXPECT_EQ(config.at("ontop"), SettingValue(std::string("1")));
    EXPECT_EQ(config.at("hanging_guy"), SettingValue(std::string("1")));
}

TEST(SettingsLoad, AStateFileOverTheSizeLimitIsSkippedWithOneLine) {
    // A state file of exactly `size` bytes with mode "Winamp" and a padding entry.
    auto state_file = [](std::size_t size) {
        const std::string head = "(dp0\nS'mode'\np1\nS'Winamp'\np2\nsS'pad'\np3\nS'";
        const std::string tail = "'\np4\ns.";
        // The padding makes the total exactly size bytes. size must be at least head plus tail, or
        // the subtraction wraps.
        return head + std::string(size - head.size() - tail.size(), 'x') + tail;
    };
    struct Case {
        std::size_t size;
        const char* mode;
        bool reported;
    };
    // The boundary: exactly the limit loads, and one byte over is skipped. The mode then falls
    // back to the default, and the configuration file still applies.
    const Case cases[] = {
        {kStateFileMaxBytes, "Winamp", false},
        {kStateFileMaxBytes + 1, "Chumby", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        TemporaryDirectory program_dir;
        const auto state = program_dir.write("pickled.ini", state_file(c.size));
        program_dir.write("configuration.ini", "[general]\nontop = 1\n");
        testing::internal::CaptureStdout();
        const SettingsMap config = loaded(program_dir);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(config.at("mode"), SettingValue(std::string(c.mode)));
        EXPECT_EQ(config.at("ontop"), SettingValue(std::string("1")));
        // The message states the limit as 1048576, so this expects kStateFileMaxBytes to be that
        // number.
        EXPECT_EQ(printed, c.reported ? "Skipped " + state.string() +
                                            ": it is larger than 1048576 bytes, more than a "
                                            "settings file holds\n"
                                      : "");
    }
}

#ifdef WAVELARK_LINUX
// Lets this process's address space grow by at most `headroom` bytes while the object lives.
class AddressSpaceLimit {
  public:
    // The limit is the current address-space size plus headroom, with the hard limit kept as it
    // was. status_kib reports KiB, hence the factor 1024.
    explicit AddressSpaceLimit(rlim_t headroom) {
        ::getrlimit(RLIMIT_AS, &saved_);
        const rlim_t size = static_cast<rlim_t>(status_kib("VmSize")) * 1024;
        const rlimit limit{size + headroom, saved_.rlim_max};
        // set_ is true only if the current size could be read and the new limit took hold, so the
        // test can refuse to run without it.
        set_ = size > 0 && ::setrlimit(RLIMIT_AS, &limit) == 0;
    }
    // Restores the limit that was in force before, so later tests get their address space back.
    ~AddressSpaceLimit() { ::setrlimit(RLIMIT_AS, &saved_); }
    // Copying is deleted, so the saved limit is restored once, by one object.
    AddressSpaceLimit(const AddressSpaceLimit&) = delete;
    AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;
    bool set() const { return set_; }

  private:
    rlimit saved_{};
    bool set_ = false;
};

// Decoding may fail with std::bad_alloc. The load must catch it, print one line, skip only the
// state file and still apply the configuration file.
TEST(SettingsLoad, RunningOutOfMemoryOnTheStateFileCostsOnlyTheSavedSettings) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer reserves more address space than the limit leaves";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    GTEST_SKIP() << "the sanitizer reserves more address space than the limit leaves";
#endif
#endif
    TemporaryDirectory program_dir;
    // A million marks: decoding them takes some 16 MiB, twice what the limit leaves.
    const auto state = program_dir.write("pickled.ini", std::string(kStateFileMaxBytes, '('));
    program_dir.write("configuration.ini", "[general]\nontop = 1\n");
    Settings config;
    set_default_settings(config);
    testing::internal::CaptureStdout();
    {
        // 8 << 20 is 8 MiB above the current size. The limit ends at the closing brace, before
        // captured output is read back.
        AddressSpaceLimit limit(8 << 20);
        ASSERT_TRUE(limit.set());
        EXPECT_NO_THROW(persistent_config_load(config, program_dir.path()));
    }
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed,
              "Could not read the saved settings in " + state.string() + ": std::bad_alloc\n");
    EXPECT_EQ(config.text("ontop"), "1");
    EXPECT_EQ(config.text("mode"), "Chumby");
}
#endif

// Entries from both files and later set calls must all appear in the written state file and decode
// to the same map.
TEST(SettingsWrite, EveryEntryIsWrittenBackAndLoadsAgain) {
    TemporaryDirectory program_dir;
    program_dir.write("pickled.ini", "(dp0\nS'from_state'\np1\nS'yes'\np2\ns.");
    program_dir.write("configuration.ini", "[general]\nontop = 1\nunused = something\n");
    Settings config;
    set_default_settings(config);
    persistent_config_load(config, program_dir.path());
    config.set("mode", std::string("Winamp"));
    config.set("voice_number", std::int64_t{2});
    ASSERT_TRUE(persistent_config_write(config, program_dir.path()));

    // Written with the platform's line end (CR LF on Windows), and read back from it.
    const std::string bytes = program_dir.read("pickled.ini");
    // rfind with position 0 tests that the bytes start with the given text.
    EXPECT_EQ(bytes.rfind("(dp0" + std::string(kStateFileLineEnd) + "S'", 0), 0u) << bytes;
    auto written = decode_state_file(bytes);
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, config.snapshot());
    EXPECT_EQ(written->at("unused"), SettingValue(std::string("something")));
    EXPECT_EQ(written->at("from_state"), SettingValue(std::string("yes")));
    EXPECT_EQ(written->at("voice_number"), SettingValue(std::int64_t{2}));
    // Nothing but the state file and the configuration file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(program_dir.path()),
                            std::filesystem::directory_iterator()),
              2);
}

TEST(SettingsWrite, ClearsTheTemporariesThatKilledWritersLeftBehind) {
    // No system gives out process ids this high: that writer is gone.
    constexpr ProcessId kGone = 2147483647;
    EXPECT_FALSE(process_exists(kGone));
    EXPECT_TRUE(process_exists(current_process_id()));
    TemporaryDirectory program_dir;
    // Temporaries are named .pickled.ini.<process id>.<counter>.tmp. Only one whose process no
    // longer exists is removed.
    const std::string abandoned = ".pickled.ini." + std::to_string(kGone) + ".0.tmp";
    const std::string in_progress =
        ".pickled.ini." + std::to_string(current_process_id()) + ".99.tmp";
    // Each of these breaks the pattern: a non-numeric id, a missing counter, another file's name,
    // or a plain name. All must survive.
    const std::vector<std::string> not_temporaries = {
        ".pickled.ini.x.0.tmp", ".pickled.ini.5.tmp",
        ".output.wav." + std::to_string(kGone) + ".0.tmp", "notes.tmp"};
    program_dir.write(abandoned, "(dp0\nS'half");
    program_dir.write(in_progress, "(dp0\n");
    for (const auto& name : not_temporaries) {
        program_dir.write(name, "kept");
    }
    Settings config;
    set_default_settings(config);
    ASSERT_TRUE(persistent_config_write(config, program_dir.path()));

    EXPECT_FALSE(std::filesystem::exists(program_dir.path() / abandoned));
    // A temporary of a process that still runs may be mid-write and is left alone.
    EXPECT_TRUE(std::filesystem::exists(program_dir.path() / in_progress));
    for (const auto& name : not_temporaries) {
        EXPECT_TRUE(std::filesystem::exists(program_dir.path() / name)) << name;
    }
}

TEST(SettingsWrite, AFailedWriteReportsAndLeavesNoFile) {
    TemporaryDirectory scratch;
    Settings config;
    set_default_settings(config);
    testing::internal::CaptureStdout();
    // The directory does not exist, so the write fails. It returns false and prints a line rather
    // than throwing.
    const bool written = persistent_config_write(config, scratch.path() / "missing-directory");
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(written);
    EXPECT_NE(printed.find("Could not save the settings: "), std::string::npos) << printed;
}

TEST(SettingsMapAccess, ReadsIntegersFromTextsAndNumbers) {
    Settings config;
    config.set("a", std::int64_t{3});
    config.set("b", std::string("12"));
    // "1x" is not read as 1: the whole text must be a number, otherwise the result is
    // std::nullopt, as for a missing name.
    config.set("c", std::string("1x"));
    EXPECT_EQ(config.integer("a"), 3);
    EXPECT_EQ(config.integer("b"), 12);
    EXPECT_EQ(config.integer("c"), std::nullopt);
    EXPECT_EQ(config.integer("missing"), std::nullopt);
    // An integer value is given back as its decimal text, and a missing name gives the supplied
    // default.
    EXPECT_EQ(config.text("a"), "3");
    EXPECT_EQ(config.text("missing", "none"), "none");
}

}  // namespace
