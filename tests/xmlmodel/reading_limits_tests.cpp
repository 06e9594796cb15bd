/*
 * Feeds hostile station directories, and one large valid one, through the station model. For each
 * it checks that the expected error, or none, comes out. Where PeakMemory can measure, it also
 * checks that the peak memory grew by at most eight times the document's size plus 32 MiB.
 * Documents are generated with repeated, and each Attack pairs a document with the start of its
 * expected message.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <sstream>

#include "tests/xmlmodel/peak_memory.h"
#include "xmlmodel/model.h"

using namespace quillmap;

namespace {

// Passed to load_text as the document's source; the empty-elements message quotes it back.
constexpr const char* kSource = "http://127.0.0.1:8731/xml.php";
constexpr std::size_t kMiB = std::size_t{1} << 20;

// The station directory's model.
constexpr const char* kStationModel =
    "<stations qm-nest='nest'><station><station_name>+</station_name><genre>+</genre>"
    "<frequency>+</frequency><stream_url>+</stream_url></station></stations>";

// `head`, then `unit` repeated until the document is `size` bytes long, then `tail`.
std::string repeated(const std::string& head, const std::string& unit, std::size_t size,
                     const std::string& tail = "") {
    std::string document = head;
    // The loop can pass `size` by up to one unit, so reserving that much, plus the tail, avoids
    // any reallocation.
    document.reserve(size + unit.size() + tail.size());
    while (document.size() < size) {
        document += unit;
    }
    return document + tail;
}

// One case: a label for the trace, the generated document and its expected error prefix.
struct Attack {
    const char* what;
    std::string document;
    // What the error says, from its start; empty when the document is accepted.
    std::string error;
};

// Hostile directories are refused, and reading one never costs more than a small multiple of its
// size; a large real one is read within the same bound.
TEST(ReadingLimits, HostileDirectoriesCostASmallMultipleOfTheirSize) {
    // In the first case, each three-byte "&n;" expands to 297 bytes, about a hundredfold
    // amplification. The unclosed case fails at the 1001st "<a>", which starts at column 3000
    // (1000 tags of 3 bytes).
    const Attack attacks[] = {
        {"station names built from internal entities (8 MiB)",
         repeated("<!DOCTYPE stations [<!ENTITY n '" + std::string(297, 'x') +
                      "'>]>\n<stations><station><station_name>",
                  "&n;", 8 * kMiB,
                  "</station_name><genre>college</genre><frequency>1</frequency>"
                  "<stream_url>u</stream_url></station></stations>"),
         "limit on input amplification factor (from DTD and entities) breached: line 2,"},
        {"unclosed elements (64 MiB)", repeated("", "<a>", 64 * kMiB),
         "elements nested deeper than 1000 levels: line 1, column 3000"},
        {"empty elements (64 MiB)", repeated("<a>", "<a/>", 64 * kMiB, "</a>"),
         std::string("'`a` has no subordinate elements (") + kSource + ")'"},
        {"the smallest stations (16 MiB)",
         repeated("<s>",
                  "<s><station_name>x</station_name><genre>x</genre><frequency>x</frequency>"
                  "<stream_url>x</stream_url></s>",
                  16 * kMiB, "</s>"),
         ""},
    };
    for (const Attack& attack : attacks) {
        SCOPED_TRACE(attack.what);
        // A fresh model per case, so nothing read for one attack carries over to the next.
        std::istringstream model_text(kStationModel);
        Model model(model_text);
        std::string error;
        std::size_t stations = 0;
        // Taken just before loading, so the growth covers only the reading.
        const PeakMemory memory;
        try {
            const ExtractionResult result = model.load_text(attack.document, kSource);
            stations = result.as<ExtractionResult::Map>()
                           .at("children")
                           .as<ExtractionResult::List>()
                           .size();
        } catch (const std::exception& failure) {
            error = failure.what();
        }
        const std::optional<std::size_t> growth = memory.growth();

        if (attack.error.empty()) {
            EXPECT_EQ(error, "");
            // One "<s>…</s>" unit is 103 bytes, and the 7 bytes of head and tail fall away in the
            // division. So 103 × n + 7 bytes gives n stations.
            EXPECT_EQ(stations, attack.document.size() / 103);
        } else {
            EXPECT_TRUE(error.starts_with(attack.error)) << error;
        }
        // Without a measure (growth is nullopt) only the error or count is checked.
        if (growth) {
            std::printf("%s: peak rose by %.1f MiB\n", attack.what,
                        static_cast<double>(*growth) / kMiB);
            EXPECT_LE(*growth, 8 * attack.document.size() + 32 * kMiB);
        }
    }
}

}  // namespace
