// Which song titles become notices and when, on times the test hands in.
#include "desktop/title_notices.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using TimePoint = TitleNoticeLimiter::TimePoint;

// Every time is an offset from this point, so only the differences between offers matter.
const TimePoint kStart{};

// One title offered at `at` seconds, and the notice expected to show at once (summary; empty:
// none).
struct Offer {
    // Seconds after kStart.
    int at;
    std::string station;
    std::string title;
    // Compared with the notice's summary, or with an empty string when offer returns nothing.
    std::string shown;
};

TEST(TitleNoticeLimiterTest, ShowsEachNewTitleAtMostOnceEveryTenSeconds) {
    struct Case {
        const char* name;
        std::vector<Offer> offers;
    };
    // The gap runs ten seconds from the last notice shown: an offer at 10 s shows, one at 9 s is
    // held. An empty station means nothing is playing, an empty title shows nothing, and a stop
    // forgets the last title.
    const std::vector<Case> cases = {
        {"a new title after the gap shows",
         {{0, "KLOOP", "A - One", "A - One"}, {25, "KLOOP", "A - Two", "A - Two"}}},
        {"the same title again shows nothing",
         {{0, "KLOOP", "A - One", "A - One"}, {30, "KLOOP", "A - One", ""}}},
        {"a title within the gap waits",
         {{0, "KLOOP", "A - One", "A - One"}, {9, "KLOOP", "A - Two", ""}}},
        {"the same title on another station is new",
         {{0, "KLOOP", "A - One", "A - One"}, {10, "KTWO", "A - One", "A - One"}}},
        {"no title, then a title shows it",
         {{0, "KLOOP", "", ""}, {1, "KLOOP", "A - One", "A - One"}}},
        {"nothing playing shows nothing", {{0, "", "A - One", ""}}},
        {"after a stop the same title is new again",
         {{0, "KLOOP", "A - One", "A - One"},
          {20, "", "", ""},
          {40, "KLOOP", "A - One", "A - One"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh limiter for each case, so no case's last title or gap carries into the next.
        TitleNoticeLimiter limiter;
        for (const Offer& offer : c.offers) {
            const std::optional<TitleNotice> notice =
                limiter.offer(offer.station, offer.title, kStart + std::chrono::seconds(offer.at));
            EXPECT_EQ(notice ? notice->summary : "", offer.shown) << "at " << offer.at << " s";
            if (notice) {
                // Every notice's body is the name of the station that offered it.
                EXPECT_EQ(notice->body, offer.station);
            }
        }
    }
}

TEST(TitleNoticeLimiterTest, AHeldTitleShowsWhenTheGapHasPassedAndOnlyTheLatest) {
    TitleNoticeLimiter limiter;
    ASSERT_TRUE(limiter.offer("KLOOP", "A - One", kStart + 100s));
    // Nothing is held yet, so no time is due.
    EXPECT_FALSE(limiter.due());
    EXPECT_FALSE(limiter.offer("KTWO", "B - One", kStart + 102s));
    EXPECT_FALSE(limiter.offer("KTHREE", "C - One", kStart + 104s));
    // Only the latest held offer is kept, due at 100 + 10 = 110 s: the gap is counted from the
    // last notice shown, not from the held offers.
    EXPECT_EQ(limiter.due(), kStart + 110s);

    // At 109 s the gap has not passed; at exactly 110 s take_due hands over C and clears the held
    // title.
    EXPECT_FALSE(limiter.take_due(kStart + 109s));
    EXPECT_EQ(limiter.take_due(kStart + 110s), (TitleNotice{"C - One", "KTHREE"}));
    EXPECT_FALSE(limiter.due());
    EXPECT_FALSE(limiter.take_due(kStart + 200s));
    // The held one counted as shown: the next must wait for it.
    EXPECT_FALSE(limiter.offer("KTHREE", "C - Two", kStart + 115s));
    // Shown at 110 s, the taken title puts the next due time at 110 + 10 = 120 s.
    EXPECT_EQ(limiter.due(), kStart + 120s);
}

TEST(TitleNoticeLimiterTest, AHeldTitleIsDroppedWhenItsStationStopsOrLosesItsTitle) {
    // An empty station is a stop; KTWO with an empty title is the held title's own station losing
    // its title.
    for (const std::string& station : {std::string(), std::string("KTWO")}) {
        SCOPED_TRACE(station.empty() ? "stopped" : "no title");
        TitleNoticeLimiter limiter;
        ASSERT_TRUE(limiter.offer("KLOOP", "A - One", kStart));
        EXPECT_FALSE(limiter.offer("KTWO", "B - One", kStart + 2s));
        EXPECT_FALSE(limiter.offer(station, "", kStart + 3s));
        EXPECT_FALSE(limiter.due());
        // Even long after the gap, take_due has nothing, so the dropped title never shows.
        EXPECT_FALSE(limiter.take_due(kStart + 60s));
    }
}

}  // namespace
