// Measures what reading the playing station's title costs on the network: a stream on loopback
// paced at a station's rate, NowPlaying reading it at its usual interval, and the bytes the
// stream server handed to the kernel in that time, against what playing the stream takes.
//
//   now_playing_benchmark [--seconds S] [--rate BYTES_PER_SECOND] [--metaint BYTES]
//
// Defaults: 60 s, 16,000 bytes/s (a 128 kbit/s station), metadata every 16,000 bytes.
// --rate 0 serves as fast as the reader takes (a server that bursts).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "control/now_playing.h"
#include "tests/support/test_stream_server.h"

int main(int argc, char** argv) {
    int seconds = 60;
    std::size_t rate = 16000;
    std::size_t metaint = 16000;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        const std::size_t value = std::strtoul(argv[i + 1], nullptr, 10);
        if (flag == "--seconds") {
            seconds = static_cast<int>(value);
        } else if (flag == "--rate") {
            rate = value;
        } else if (flag == "--metaint") {
            metaint = value;
        } else {
            std::fprintf(stderr, "unknown option %s\n", flag.c_str());
            return 2;
        }
    }
    TestStreamServer server({.announced_interval = std::to_string(metaint),
                             .interval = metaint,
                             .bytes_per_second = rate});
    int titles = 0;
    {
        NowPlaying now_playing(
            [] { return true; },
            [&](const std::string&, const std::string& title) { titles += title.empty() ? 0 : 1; });
        now_playing.playing("KBENCH", server.address());
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
    }
    const double minutes = seconds / 60.0;
    const double per_minute = static_cast<double>(server.bytes_sent()) / minutes;
    std::printf(
        "%d s, stream at %zu bytes/s, metaint %zu: %d reads, %d title reports, %zu bytes "
        "sent, %.0f bytes/minute",
        seconds, rate, metaint, server.connections(), titles, server.bytes_sent(), per_minute);
    if (rate > 0) {
        const double stream_per_minute = static_cast<double>(rate) * 60;
        std::printf(" against %.0f bytes/minute to play it (%.2f%%)", stream_per_minute,
                    100 * per_minute / stream_per_minute);
    }
    std::printf("\n");
}
