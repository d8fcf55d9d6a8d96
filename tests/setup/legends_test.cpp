#include <gtest/gtest.h>

#include "setup/legends.hpp"
#include "support/harness.hpp"

namespace vex {
namespace {

using test::Harness;

TEST(Legends, ReadingRuleAndBoardPositions) {
    Harness h(test::Disk::memory);
    // A 25-character line gives its first 18; a short file gives empty legends, without a notice.
    h.memory->write("legend.dat", "1234567890123456789012345\r\nSecond\nThird");
    loadLegends(*h.a);
    EXPECT_EQ(h.a->point(1).legend, "123456789012345678");
    EXPECT_EQ(h.a->point(2).legend, "Second");
    EXPECT_EQ(h.a->point(3).legend, "Third");
    for (int i = 4; i <= 8; ++i) EXPECT_EQ(h.a->point(i).legend, "") << i;
    EXPECT_EQ(h.pf.windows->openWindows(), 0);
    EXPECT_TRUE(h.events().empty());
    EXPECT_EQ(h.text(21, 8, 18), "123456789012345678");  // point 1 ends at column 38
    EXPECT_EQ(h.attr(21, 8), 0x09);
    EXPECT_EQ(h.text(21, 10, 6), "Second");
}

TEST(Legends, MissingFileGivesTheNoticeAndTheDefaults) {
    Harness h("#@{enter}", 0, test::Disk::memory);
    h.screen().writeAt(1, 1, "keep", 0x1E);
    loadLegends(*h.a);
    const auto& defaults = defaultLegends();
    EXPECT_EQ(defaults[1].size(), 13u);
    EXPECT_EQ(defaults[2].size(), 17u);
    for (int i = 1; i <= 8; ++i) EXPECT_EQ(h.a->point(i).legend, defaults[static_cast<size_t>(i)]) << i;
    EXPECT_EQ(h.a->point(6).legend, "Voice Option");
    EXPECT_EQ(h.text(59, 10, 12), "Voice Option");  // point 6
    EXPECT_EQ(h.text(1, 1, 4), "keep");             // the window put back what lay beneath it
    EXPECT_EQ(h.pf.windows->openWindows(), 0);
    // The keys typed before Enter were taken, and the cursor stood outside the notice (after legend
    // 8): nothing of them is on the screen.
    EXPECT_TRUE(h.typist().done());
    bool echoed = false;
    for (int x = 1; x <= 80; ++x)
        for (int y = 1; y <= 25; ++y)
            if (h.screen().cell(x, y).ch == '#' || h.screen().cell(x, y).ch == '@') echoed = true;
    EXPECT_FALSE(echoed);
}

}  // namespace
}  // namespace vex
