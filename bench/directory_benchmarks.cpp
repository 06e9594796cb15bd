// The cost of reading a station directory at start-up: Quillmap's part (model, parse, extract)
// and the whole chain (with station records and chooser lists) beside a bare expat parse of the
// same bytes. Besides Google Benchmark's own options:
//   --peak-memory              peak resident memory of each step, each run once in a child
//   --write-directory=N PATH   writes the directory of N stations to PATH (for elementtree_walk.py)
//   --chain-ratio [ROUNDS]     start-up's chain, the document fed whole as a download of known
//                              length is, against a bare expat parse, alternating, processor
//                              time: medians of ROUNDS (7) and their ratio per size
//   --chain-parts [ROUNDS]     the same chain at 100,000 stations step by step, beside the bare
//                              parse

#include <benchmark/benchmark.h>
#include <expat.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "control/chooser_list.h"
#include "stations/station_choice.h"
#include "stations/station_directory.h"
#include "xmlmodel/model.h"

using quillmap::Model;
using quillmap::parse_xml_text;

namespace {

const std::filesystem::path kModelFile =
    std::filesystem::path(WAVELARK_SOURCE_DIR) / "assets" / "xml-model.xml";
constexpr const char* kAddress = "http://127.0.0.1:8731/xml.php";

// A directory of `count` stations shaped like the real one, about 230 bytes per station.
std::string make_directory(int count) {
    static const char* const kGenres[] = {"college", "community", "internet",
                                          "college", "internet",  "talk"};
    std::string document = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<stations>\n";
    for (int i = 0; i < count; ++i) {
        const std::string number = std::to_string((i * 7919) % 1000003);
        document += "  <station>\n    <station_name>Station " + number +
                    "</station_name>\n    <genre>" + kGenres[i % 6] + "</genre>\n    <frequency>" +
                    std::to_string(88 + i % 20) + "." + std::to_string(i % 10) +
                    " FM</frequency>\n    <stream_url>http://stream" + number +
                    ".example.org:8000/live-128.mp3</stream_url>\n  </station>\n";
    }
    return document + "</stations>\n";
}

bool bare_expat_parse(const std::string& document) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    const auto status = XML_Parse(parser, document.data(), static_cast<int>(document.size()), 1);
    XML_ParserFree(parser);
    return status == XML_STATUS_OK;
}

std::size_t load_and_extract(const std::string& document) {
    Model model(kModelFile);
    const quillmap::ExtractionResult result = model.load_text(document, kAddress);
    return result.as<quillmap::ExtractionResult::Map>().size();
}

std::size_t whole_chain(const std::string& document) {
    Model model(kModelFile);
    const auto stations = extract_stations(model, document, kAddress);
    return build_station_lists(stations).all_stations.size();
}

// Start-up's chain as it runs on a download of known length: the document written into the
// reader's own buffer (the download's writes), read whole, its stations turned into records as
// they come, then the four lists and the index.
std::size_t chain_fed_whole(const std::string& document) {
    Model model(kModelFile);
    const auto stations = extract_stations_with(model, kAddress, [&](quillmap::XmlReader& reader) {
        std::memcpy(reader.buffer(document.size()), document.data(), document.size());
        reader.read_buffer(document.size());
    });
    const StationIndex index(stations);
    benchmark::DoNotOptimize(index);
    return build_station_lists(stations, index).all_stations.size();
}

void BM_BareExpatParse(benchmark::State& state) {
    const std::string document = make_directory(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        if (!bare_expat_parse(document)) {
            state.SkipWithError("not well-formed");
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(document.size()));
}

void BM_ElementTree(benchmark::State& state) {
    const std::string document = make_directory(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(parse_xml_text(document));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(document.size()));
}

void BM_LoadExtract(benchmark::State& state) {
    const std::string document = make_directory(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(load_and_extract(document));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(document.size()));
}

void BM_LoadExtractLists(benchmark::State& state) {
    const std::string document = make_directory(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(whole_chain(document));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(document.size()));
}

void BM_ChainFedWhole(benchmark::State& state) {
    const std::string document = make_directory(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(chain_fed_whole(document));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(document.size()));
}

void BM_StationLists(benchmark::State& state) {
    Model model(kModelFile);
    const auto stations =
        extract_stations(model, make_directory(static_cast<int>(state.range(0))), kAddress);
    for (auto _ : state) {
        benchmark::DoNotOptimize(build_station_lists(stations));
    }
}

BENCHMARK(BM_BareExpatParse)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ElementTree)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadExtract)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadExtractLists)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChainFedWhole)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StationLists)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A "Vm...: N kB" line of /proc/self/status, in bytes.
std::size_t status_bytes(const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(field)) {
            return std::stoull(line.substr(std::strlen(field) + 1)) * 1024;
        }
    }
    return 0;
}

// Runs `step` once on a directory of `count` stations in a child process and prints the child's
// peak resident memory (document included) and how far it rose above what was resident once
// the document was made.
void print_peak_memory(const char* name, const std::function<void(const std::string&)>& step,
                       int count) {
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        const std::string document = make_directory(count);
        malloc_trim(0);
        std::ofstream("/proc/self/clear_refs") << "5";  // VmHWM := VmRSS
        const std::size_t start = status_bytes("VmRSS:");
        step(document);
        std::printf("%-22s %7d stations (%5.1f MB): rose by %6.1f MB", name, count,
                    document.size() / 1e6, (status_bytes("VmHWM:") - start) / 1e6);
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    std::printf(", child's peak %6.1f MB\n", usage.ru_maxrss * 1024 / 1e6);
}

double cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The chain fed whole against the bare parse, run in turn so that both see the same machine.
void print_chain_ratio(int rounds) {
    for (int count : {1000, 10000, 100000}) {
        const std::string document = make_directory(count);
        // Small sizes are timed over several runs a round.
        const int runs = std::max(1, 100000 / count);
        std::vector<double> bare, chain;
        for (int round = 0; round < rounds + 1; ++round) {
            double start = cpu_seconds();
            for (int run = 0; run < runs; ++run) {
                benchmark::DoNotOptimize(bare_expat_parse(document));
            }
            const double bare_time = (cpu_seconds() - start) / runs;
            start = cpu_seconds();
            for (int run = 0; run < runs; ++run) {
                benchmark::DoNotOptimize(chain_fed_whole(document));
            }
            const double chain_time = (cpu_seconds() - start) / runs;
            // The first round warms the caches and the allocator.
            if (round > 0) {
                bare.push_back(bare_time);
                chain.push_back(chain_time);
            }
        }
        std::printf(
            "%7d stations: chain %8.2f ms, bare expat %8.2f ms, ratio %.2f (medians of %d)\n",
            count, median(chain) * 1e3, median(bare) * 1e3, median(chain) / median(bare), rounds);
    }
}

// Where the chain's time goes at `count` stations: each step of chain_fed_whole on its own,
// processor time, medians of `rounds`, beside the bare parse.
void print_chain_parts(int rounds) {
    const int count = 100000;
    const std::string document = make_directory(count);
    std::vector<double> bare, records, index, lists, freeing, whole;
    const auto faults = [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return static_cast<long>(usage.ru_minflt);
    };
    long fault_counts[4] = {};
    for (int round = 0; round < rounds + 1; ++round) {
        long fault_start = faults();
        double start = cpu_seconds();
        benchmark::DoNotOptimize(bare_expat_parse(document));
        const double bare_time = cpu_seconds() - start;
        fault_counts[0] = faults() - fault_start;
        fault_start = faults();
        start = cpu_seconds();
        Model model(kModelFile);
        auto stations = extract_stations_with(model, kAddress, [&](quillmap::XmlReader& reader) {
            std::memcpy(reader.buffer(document.size()), document.data(), document.size());
            reader.read_buffer(document.size());
        });
        const double records_time = cpu_seconds() - start;
        fault_counts[1] = faults() - fault_start;
        fault_start = faults();
        start = cpu_seconds();
        std::optional<StationIndex> station_index(stations);
        benchmark::DoNotOptimize(station_index);
        const double index_time = cpu_seconds() - start;
        fault_counts[2] = faults() - fault_start;
        fault_start = faults();
        start = cpu_seconds();
        std::optional<StationLists> built = build_station_lists(stations, *station_index);
        const double lists_time = cpu_seconds() - start;
        fault_counts[3] = faults() - fault_start;
        start = cpu_seconds();
        built.reset();
        station_index.reset();
        stations = {};
        const double free_time = cpu_seconds() - start;
        start = cpu_seconds();
        benchmark::DoNotOptimize(chain_fed_whole(document));
        const double whole_time = cpu_seconds() - start;
        if (round > 0) {
            bare.push_back(bare_time);
            records.push_back(records_time);
            index.push_back(index_time);
            lists.push_back(lists_time);
            freeing.push_back(free_time);
            whole.push_back(whole_time);
        }
    }
    std::printf(
        "%7d stations: bare expat %.2f ms; model + parse + records %.2f ms, index %.2f ms, "
        "lists %.2f ms, freeing lists and records %.2f ms; all in one %.2f ms (medians of %d)\n",
        count, median(bare) * 1e3, median(records) * 1e3, median(index) * 1e3, median(lists) * 1e3,
        median(freeing) * 1e3, median(whole) * 1e3, rounds);
    std::printf(
        "   page faults of the last round: bare %ld; parse + records %ld, index %ld, lists %ld\n",
        fault_counts[0], fault_counts[1], fault_counts[2], fault_counts[3]);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--peak-memory") == 0) {
        for (int count : {1000, 10000, 100000}) {
            print_peak_memory("bare expat", bare_expat_parse, count);
            print_peak_memory("element tree", parse_xml_text, count);
            print_peak_memory("load + extract", load_and_extract, count);
            print_peak_memory("whole chain", whole_chain, count);
            print_peak_memory("chain fed whole", chain_fed_whole, count);
        }
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "--chain-ratio") == 0) {
        print_chain_ratio(argc == 3 ? std::max(1, std::atoi(argv[2])) : 7);
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "--chain-parts") == 0) {
        print_chain_parts(argc == 3 ? std::max(1, std::atoi(argv[2])) : 7);
        return 0;
    }
    if (argc == 3 && std::strncmp(argv[1], "--write-directory=", 18) == 0) {
        std::ofstream(argv[2], std::ios::binary) << make_directory(std::stoi(argv[1] + 18));
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
