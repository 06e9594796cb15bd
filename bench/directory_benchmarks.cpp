// The cost of reading a station directory at start-up: the whole chain (model, parse, extract,
// station records, chooser lists) beside a bare expat parse of the same bytes.

#include <benchmark/benchmark.h>
#include <expat.h>

#include <string>

#include "stations/station_directory.h"
#include "stations/station_list.h"
#include "xmlmodel/model.h"

using quillmap::Model;
using quillmap::parse_xml_text;

namespace {

const std::filesystem::path kModelFile =
    std::filesystem::path(WAVELARK_SOURCE_DIR) / "assets" / "xml-model.xml";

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

void BM_BareExpatParse(benchmark::State& state) {
    const std::string document = make_directory(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        XML_Parser parser = XML_ParserCreate(nullptr);
        const auto status =
            XML_Parse(parser, document.data(), static_cast<int>(document.size()), 1);
        XML_ParserFree(parser);
        if (status != XML_STATUS_OK) {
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

void BM_LoadExtractLists(benchmark::State& state) {
    const std::string document = make_directory(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        Model model(kModelFile);
        const auto stations =
            stations_from_result(model.load_text(document, "http://127.0.0.1:8731/xml.php"));
        benchmark::DoNotOptimize(build_station_lists(stations));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(document.size()));
}

BENCHMARK(BM_BareExpatParse)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ElementTree)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadExtractLists)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
