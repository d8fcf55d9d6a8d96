// A monitoring run that cannot read SETUP.DAT: the notice, and the defaults taken.
#include <gtest/gtest.h>

#include "control/settings.hpp"
#include "support/harness.hpp"

namespace vex {
namespace {

using test::Harness;
using test::fields;

TEST(Settings, MissingFileShowsTheNoticeAndTakesTheDefaults) {
    Harness h("{enter}");
    // Mode 3 and the yellow letters are set up to be overwritten: falling back to the defaults
    // must also switch recording off and blank P and F.
    h.a->recorderMode = 3;
    h.screen().writeAt(34, 1, "P", 0x4E);
    h.screen().writeAt(51, 1, "F", 0x4E);
    h.screen().writeAt(2, 2, "under", 0x07);
    loadSettings(*h.a);
    EXPECT_EQ(fields(h.a->settings), (std::array<int16_t, 7>{1, 2, 0, 0, 1, 0, 0}));
    EXPECT_EQ(h.a->recorderMode, 0);
    EXPECT_EQ(h.text(2, 2, 5), "under");  // the window closed
    EXPECT_EQ(h.text(34, 1, 1), " ");
    // The shift drops the foreground and keeps the background with the blink bit, so this also
    // proves that the cell does not blink.
    EXPECT_EQ(h.attr(34, 1) >> 4, red);
    EXPECT_EQ(h.text(51, 1, 1), " ");
    // The single Enter was used up, so the notice did wait for a key.
    EXPECT_TRUE(h.typist().done());
}

TEST(Settings, TheNoticeWindowShowsItsTexts) {
    Harness h;  // no Enter typed: stop while the window is up
    // With no keys typed, the run ends by an exception at the notice's wait, which leaves the
    // window on screen for the checks below.
    h.typist().setEndWhenDone(true);
    try {
        loadSettings(*h.a);
    } catch (...) {
    }
    EXPECT_EQ(h.text(2, 2, 39), " *Can NOT Open SETUP.DAT file to READ* ");
    // Blink, red background and white text: 0x80 + 0x40 + 15 = 0xCF.
    EXPECT_EQ(h.attr(2, 2), 0x80 | 0x40 | 15);
    EXPECT_EQ(h.text(2, 3, 39), " Using Default Settings of The V.E.X.  ");
    EXPECT_EQ(h.text(2, 4, 39), "        ** PRESS ENTER **              ");
    EXPECT_EQ(h.text(1, 1, 41), "╒═══════════════════════════════════════╕");
}

}  // namespace
}  // namespace vex
