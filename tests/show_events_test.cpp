/*
 * Checks the two-way mapping between event reports and their trace text: EventText must give the
 * listed spelling, ParseEventText must turn it back into an equal report, and near misses must
 * parse to nothing.
 */
#include "pc/show_events.h"

#include <gtest/gtest.h>

namespace {

using pc::EventReport;
using pc::ShowEvent;

// Every event's text as the trace writes it, and read back to the same report.
TEST(ShowEvents, EachEventHasOneTextThatReadsBackToIt) {
    const std::pair<EventReport, const char*> cases[] = {
        {{ShowEvent::kMusicStart}, "music start"},
        {{ShowEvent::kMusicFadeOut}, "music fadeout"},
        {{ShowEvent::kMusicStop}, "music stop"},
        {{ShowEvent::kMusicFree}, "music free"},
        {{ShowEvent::kCursorStyle, 0}, "cursor 0"},
        {{ShowEvent::kCursorStyle, 255}, "cursor 255"},
        {{ShowEvent::kBreakInstall}, "break install"},
        {{ShowEvent::kBreakRestore}, "break restore"},
        {{ShowEvent::kTimeSlice}, "slice"},
    };
    for (const auto& [report, text] : cases) {
        EXPECT_EQ(pc::EventText(report), text);
        EXPECT_EQ(pc::ParseEventText(text), report) << text;
    }
}

TEST(ShowEvents, OnlyTheExactSpellingNamesAnEvent) {
    // Leading zeros, signs, trailing characters and an argument where none belongs are refused, so
    // a cursor style keeps one spelling: "cursor 1", not "cursor 01".
    for (const char* text :
         {"", "music", "music start ", "Music start", "cursor", "cursor ", "cursor 01", "cursor -1",
          "cursor +1", "cursor 1x", "slice 0", "wait 10", "exit 0"})
        EXPECT_EQ(pc::ParseEventText(text), std::nullopt) << '"' << text << '"';
}

}  // namespace
