/*
 * Checks the hub that stands between the main loop and the site links, with no network involved.
 * Records are copied out to a bounded queue per reader, while the board is kept as one latest view
 * whose version tells a waiter whether it has missed a change. Commands travel the other way
 * through a bounded queue of their own. Descriptors are polled with a zero timeout, so those
 * checks look at the present state and never wait.
 */
#include "site/hub.hpp"

#include <poll.h>

#include <gtest/gtest.h>

#include <thread>

namespace vex {
namespace {

TEST(SiteHub, EveryReaderGetsEveryRecordInOrderWithOneSequence) {
    SiteHub hub;
    auto a = hub.openReader(8), b = hub.openReader(8);
    for (int i = 1; i <= 3; ++i) hub.record(SiteRecord{RecordKind::alarm, i});
    for (auto* r : {a.get(), b.get()}) {
        SiteRecord got;
        for (uint32_t i = 1; i <= 3; ++i) {
            ASSERT_TRUE(r->next(got, 0));
            EXPECT_EQ(got.point, static_cast<int>(i));
            EXPECT_EQ(got.sequence, i);
        }
        EXPECT_FALSE(r->next(got, 0));
    }
}

TEST(SiteHub, AFullQueueDropsAndCountsAndNeverHoldsTheLoop) {
    SiteHub hub;
    auto slow = hub.openReader(2);
    for (int i = 0; i < 1000; ++i) hub.record(SiteRecord{});
    // The queue holds 2 and nobody reads, so 1000 - 2 = 998 are lost.
    EXPECT_EQ(slow->dropped(), 998u);
    SiteRecord got;
    ASSERT_TRUE(slow->next(got, 0));
    // The oldest record survives: a full queue turns away the newcomer instead of overwriting what
    // waits.
    EXPECT_EQ(got.sequence, 1u);
}

TEST(SiteHub, BoardVersionsMoveOnlyWithAChangeAndWakeTheReader) {
    SiteHub hub;
    auto r = hub.openReader();
    BoardView v;
    hub.board(v);
    EXPECT_EQ(hub.latest().version, 1u);
    hub.board(v);  // the same board again
    EXPECT_EQ(hub.latest().version, 1u);
    pollfd p{r->wakeFd(), POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 1);
    v.cells[0][0].ch = 'X';
    // The change may land before or during the wait below; passing the known version 1 makes both
    // orders succeed, since version 2 already differs.
    std::thread later([&] { hub.board(v); });
    BoardView seen;
    EXPECT_TRUE(hub.waitBoard(1, 5000, seen));
    later.join();
    EXPECT_EQ(seen.version, 2u);
    EXPECT_EQ(seen.cells[0][0].ch, 'X');
}

// A line fault alone (the same cells, the same points) is a change of the board, and so is its end.
TEST(SiteHub, ALineFaultAloneIsAChange) {
    SiteHub hub;
    BoardView v;
    hub.board(v);
    for (size_t c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        const uint64_t before = hub.latest().version;
        v.lineFault[c] = true;
        hub.board(v);
        // Versions run 1 at first, then 2 and 3 for the first fault, 4 and 5 for the second.
        EXPECT_EQ(hub.latest().version, before + 1);
        EXPECT_TRUE(hub.latest().lineFault[c]);
        v.lineFault[c] = false;
        hub.board(v);
        EXPECT_EQ(hub.latest().version, before + 2);
    }
}

// A command waiting makes the hub's descriptor readable, and taking the last one clears it.
TEST(SiteHub, TheCommandDescriptorIsReadableWhileACommandWaits) {
    SiteHub hub;
    pollfd p{hub.commandFd(), POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0);
    hub.command('A');
    hub.command('R');
    EXPECT_EQ(::poll(&p, 1, 0), 1);
    uint8_t k = 0;
    ASSERT_TRUE(hub.takeCommand(k));
    EXPECT_EQ(::poll(&p, 1, 0), 1) << "one still waits";
    ASSERT_TRUE(hub.takeCommand(k));
    EXPECT_EQ(::poll(&p, 1, 0), 0);
}

TEST(SiteHub, CloseWakesAWaitingReader) {
    SiteHub hub;
    auto r = hub.openReader();
    // The close may come before or during the read, and either way the read must end with false.
    std::thread closer([&] { hub.close(); });
    SiteRecord got;
    EXPECT_FALSE(r->next(got, 10000));
    closer.join();
    BoardView v;
    EXPECT_FALSE(hub.waitBoard(0, 10000, v));
}

TEST(SiteHub, CommandsAreTakenInOrderAndBounded) {
    SiteHub hub;
    for (int i = 0; i < 40; ++i) hub.command(i % 2 ? 'R' : 'A');
    uint8_t k = 0;
    int n = 0;
    while (hub.takeCommand(k)) ++n;
    // Of 40 offered with none taken meanwhile, 16 stay and 24 are discarded.
    EXPECT_EQ(n, 16);
}

}  // namespace
}  // namespace vex
