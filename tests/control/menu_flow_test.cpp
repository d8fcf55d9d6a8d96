#include "control/menu_flow.hpp"

#include <gtest/gtest.h>

#include "control/run.hpp"
#include "setup/setup_menu.hpp"
#include "setup/setup_rig.hpp"
#include "sound/effects.hpp"

namespace vex {
namespace {

using test::Harness;
using test::SetupRig;

// After the title: the version spoken, the screen cleared from the centre, a warble, then the menu.
TEST(MenuFlow, TitleThenVersionThenTheMenu) {
    SetupRig r("{wait 6000}{enter}");
    EXPECT_FALSE(r.run(runMenuFlow));  // the menu waits for its second key: Enter did nothing
    EXPECT_EQ(r.a.showUsage, 0);
    auto spoken = r.newPhonemes();
    auto version = test::phonemesOfAll({"V-R-S-IH-N", "Wh-UH-N", "P-OH-EE-N-T", "Wh-UH-N"});
    ASSERT_GT(spoken.size(), version.size());
    EXPECT_TRUE(std::equal(version.rbegin(), version.rend(), spoken.rbegin()));
    auto tones = r.newTones();
    auto warble = test::tonesOf(warbleCue);
    ASSERT_EQ(tones.size(), 144 + warble.size());
    EXPECT_TRUE(std::equal(warble.begin(), warble.end(), tones.end() - static_cast<long>(warble.size())));
    SetupRig menu;
    drawSetupMenu(menu.a);
    EXPECT_TRUE(r.cells() == menu.cells());
    EXPECT_TRUE(r.h.pf.windows->slotSaved(2));
}

// The whole program from the mode word: MENU runs on into the mode its prompts chose, in the same run.
TEST(MenuFlow, DispatchRunsOnIntoTheChosenMode) {
    const std::string title = "{wait 6000}{enter}";
    struct Case {
        const char* prompts;
        int row;
        const char* shows;
    };
    const Case cases[] = {
        // Y: DEMO starts on top of the prompt screen and stops at its LEGEND.DAT notice.
        {"y", 2, " << Disk ERROR >> Can NOT Read LEGEND.DAT File.. "},
        // N, N: the exit screen ends the run; no usage screen follows.
        {"nN", 1, "Thanks for Using The V.E.X.  Ver. 1.1"},
    };
    for (const auto& c : cases) {
        Harness h(title + "q" + c.prompts);
        h.typist().setEndWhenDone(true);
        EXPECT_EQ(runProgram(h.pf, {"menu"}), 0) << c.prompts;
        std::string row = h.text(c.row == 2 ? 2 : 1, c.row, static_cast<int>(std::string(c.shows).size()));
        EXPECT_EQ(row, c.shows) << c.prompts;
        EXPECT_EQ(h.folder.read("SETUP.DAT"), "0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n") << c.prompts;
        EXPECT_EQ(h.folder.read("EVENT.DAT"), "") << c.prompts;
    }
}

TEST(MenuFlow, AnnunciatorChosenAtThePromptsShowsNoUsageScreen) {
    Harness h("{wait 6000}{enter}qnY");
    h.typist().setEndWhenDone(true);
    EXPECT_EQ(runProgram(h.pf, {"MENU"}), 0);
    for (int y = 1; y <= 25; ++y)
        EXPECT_EQ(h.text(3, y, 53).find("Command line Tail Software"), std::string::npos) << y;
}

}  // namespace
}  // namespace vex
