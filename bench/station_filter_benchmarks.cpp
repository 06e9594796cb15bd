// Finding by typed text over a 50,000-entry chooser list: what one keystroke costs.
#include <cstdio>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "control/chooser_list.h"
#include "control/station_filter.h"

namespace {

// The all-stations list of a directory like the start-up benchmark's, with a few accented names.
const ChooserList& big_list() {
    static const ChooserList list = [] {
        std::vector<StationRecord> records;
        const char* genres[] = {"college", "community", "internet"};
        for (int i = 0; i < 50'000; ++i) {
            char name[48];
            std::snprintf(name, sizeof name, i % 100 == 0 ? "Café Radio %05d" : "Station %05d", i);
            records.push_back({{"station_name", name},
                               {"genre", genres[i % 3]},
                               {"frequency", std::to_string(88 + i % 20) + ".0 FM"},
                               {"stream_url", "http://127.0.0.1:9/s"}});
        }
        return build_station_lists(records).all_stations;
    }();
    return list;
}

void FoldList(benchmark::State& state) {
    for (auto _ : state) {
        StationFilter filter(big_list().labels());
        benchmark::DoNotOptimize(filter.size());
    }
}
BENCHMARK(FoldList)->Unit(benchmark::kMillisecond);

// One keystroke: the typed text so far against every label. Arguments: how many of the
// typed text's characters, from one (almost every label matches) to one that matches none.
void Keystroke(benchmark::State& state) {
    static const StationFilter filter(big_list().labels());
    const std::string typed = std::string("station 12xyz").substr(0, state.range(0));
    std::size_t matches = 0;
    for (auto _ : state) {
        matches = filter.matching_entries(typed).size();
        benchmark::DoNotOptimize(matches);
    }
    state.SetLabel("'" + typed + "': " + std::to_string(matches) + " matches");
}
BENCHMARK(Keystroke)->Arg(1)->Arg(2)->Arg(4)->Arg(10)->Arg(13)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
