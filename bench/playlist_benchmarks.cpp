// Reading the device's playlists: the first stream of a hostile ASX, PLS, M3U and XSPF playlist
// from 64 KiB to the 1 MiB fetch limit. Each should cost time in proportion to its size (the
// reported complexity is O(N)); an ASX reader that searched every <ref tag from its start once
// took 40 s for 192 KB.
#include <cstddef>
#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>

#include "playlists/playlist_stream.h"
#include "tests/support/hostile_playlists.h"

namespace {

using MakePlaylist = std::string (*)(std::size_t);

void FirstStream(benchmark::State& state, MakePlaylist make) {
    const std::string body = make(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(first_stream_of_playlist("http://127.0.0.1:9/list", body));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
    state.SetComplexityN(state.range(0));
}

}  // namespace

int main(int argc, char** argv) {
    const struct {
        const char* name;
        MakePlaylist make;
    } kinds[] = {
        {"FirstStream/asx", hostile_asx},
        {"FirstStream/pls", hostile_pls},
        {"FirstStream/m3u", hostile_m3u},
        {"FirstStream/xspf", hostile_xspf},
    };
    for (const auto& kind : kinds) {
        benchmark::RegisterBenchmark(kind.name, FirstStream, kind.make)
            ->RangeMultiplier(4)
            ->Range(std::int64_t{64} << 10, std::int64_t{1} << 20)
            ->Complexity()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
