/*
 * Checks read_startup_settings, which reads configuration.ini before anything else starts. It
 * takes the directory server and the speech port from it and returns findings instead of printing
 * them. It also checks how persistent_config_load reuses the configuration that start-up already
 * read, including the case where the file could not be read.
 */
#include "settings/startup_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "settings/settings.h"
#include "tests/support/temporary_directory.h"

namespace {

TEST(StartupSettings, TakesTheDirectoryAndTheSpeechPortFromTheFile) {
    const std::string not_used =
        " from configuration.ini: it is not a port number other than 80 (line 2)";
    const struct {
        const char* name;
        std::optional<std::string> configuration;  // nothing: no file
        std::optional<std::string> directory_server;
        int speech_fallback_port;
        std::string found;
    } cases[] = {
        {"no file", std::nullopt, std::nullopt, 8080, ""},
        {"no entries", "[general]\nontop = 1\n", std::nullopt, 8080, ""},
        {"both set",
         "[general]\ndirectory_server = http://192.168.2.10:8731//\nspeech_port = 8081\n",
         "http://192.168.2.10:8731", 8081, ""},
        {"not an http address", "[general]\ndirectory_server = file:///etc\n", std::nullopt, 8080,
         "Not using directory_server = file:///etc from configuration.ini: it is not an http:// "
         "or https:// address (line 2)"},
        {"empty entries", "[general]\ndirectory_server =\nspeech_port =\n", "", 8080, ""},
        {"highest port", "[general]\nspeech_port = 65535\n", std::nullopt, 65535, ""},
        {"port 80", "[general]\nspeech_port = 80\n", std::nullopt, 8080,
         "Not using speech_port = 80" + not_used},
        {"port 0", "[general]\nspeech_port = 0\n", std::nullopt, 8080,
         "Not using speech_port = 0" + not_used},
        {"past the last port", "[general]\nspeech_port = 65536\n", std::nullopt, 8080,
         "Not using speech_port = 65536" + not_used},
        {"negative", "[general]\nspeech_port = -8081\n", std::nullopt, 8080,
         "Not using speech_port = -8081" + not_used},
        {"trailing text", "[general]\nspeech_port = 8081x\n", std::nullopt, 8080,
         "Not using speech_port = 8081x" + not_used},
        {"too large for a number", "[general]\nspeech_port = 99999999999999999999\n", std::nullopt,
         8080, "Not using speech_port = 99999999999999999999" + not_used},
        {"long text, shown cut", "[general]\nspeech_port = " + std::string(60, 'p') + "\n",
         std::nullopt, 8080, "Not using speech_port = " + std::string(40, 'p') + "..." + not_used},
        {"no section general", "[other]\nspeech_port = 8081\n", std::nullopt, 8080, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory dir;
        if (c.configuration) {
            dir.write("configuration.ini", *c.configuration);
        }
        testing::internal::CaptureStdout();
        const StartupSettings settings = read_startup_settings(dir.path());
        // Start-up prints nothing. Problems reach the caller only through findings.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(settings.findings,
                  c.found.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.found});
        EXPECT_EQ(settings.directory_server, c.directory_server);
        EXPECT_EQ(settings.speech_fallback_port, c.speech_fallback_port);
    }
}

TEST(StartupSettings, TheSettingsLoadMergesTheFileAsStartUpReadIt) {
    TemporaryDirectory dir;
    dir.write("configuration.ini", "[general]\nchumby_addy = 10.1.2.3\nspeech_port = 8081\n");
    const StartupSettings startup = read_startup_settings(dir.path());
    // Read once: what the file says later no longer counts.
    dir.write("configuration.ini", "[general]\nchumby_addy = 10.9.9.9\n");
    Settings config;
    // Passing the configuration read at start-up makes the load use it, not the file rewritten
    // since.
    persistent_config_load(config, dir.path(), startup.configuration);
    EXPECT_EQ(config.text("chumby_addy"), "10.1.2.3");
    EXPECT_EQ(config.text("speech_port"), "8081");

    // A file that could not be read is reported by the load, in one line.
    TemporaryDirectory empty;
    const StartupSettings none = read_startup_settings(empty.path());
    EXPECT_FALSE(none.configuration.general);
    testing::internal::CaptureStdout();
    persistent_config_load(config, empty.path(), none.configuration);
    const std::string printed = testing::internal::GetCapturedStdout();
    // When the start-up read failed, the load prints one line naming the path and the stored error
    // text.
    EXPECT_EQ(printed, "Could not read the settings in " +
                           (empty.path() / "configuration.ini").string() + ": " +
                           none.configuration.error + "\n");
    EXPECT_FALSE(none.configuration.error.empty());
}

}  // namespace
