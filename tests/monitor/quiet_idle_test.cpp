#include "monitor/quiet_idle.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "monitor/alarm_loop.hpp"
#include "monitor/demo_loop.hpp"
#include "monitor/point_machine.hpp"
#include "platform/files/disk_files.hpp"
#include "platform/terminal/terminal_keys.hpp"
#include "state/annunciator.hpp"
#include "support/harness.hpp"

namespace vex {
namespace {

// Waits (up to 10 s) until thread `tid` sleeps, as it does in the wait under test, so what comes
// next lands inside that wait however the machine schedules the two threads.
bool untilAsleep(pid_t tid) {
    const std::string path = "/proc/self/task/" + std::to_string(tid) + "/stat";
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        std::ifstream stat(path);
        std::string line;
        std::getline(stat, line);
        const size_t name = line.rfind(')');  // the state follows the thread's name
        if (name != std::string::npos && name + 2 < line.size() && line[name + 2] == 'S') return true;
        std::this_thread::yield();
    }
    return false;
}

// A keyboard that is never asked for anything here; it only says whether it wakes on a key.
class StillKeyboard final : public Keyboard {
public:
    explicit StillKeyboard(bool wakes) : wakes_(wakes) {}
    bool wakesOnKey() const override { return wakes_; }

protected:
    void pump(bool, double) override {}

private:
    bool wakes_;
};

// Hands out the keys it is given, one an ask, and notes how long each ask might wait for a key and
// which input it watched besides.
class NotingKeyboard final : public Keyboard {
public:
    std::string keys;
    std::vector<double> waits;
    std::vector<int> watched;
    bool wakesOnKey() const override { return true; }

protected:
    void pump(bool asking, double waitMs) override {
        if (!asking) return;
        waits.push_back(waitMs);
        watched.push_back(alsoFd());
        if (keys.empty()) return;
        push(Keystroke{static_cast<uint8_t>(keys[0]), 0});
        keys.erase(0, 1);
    }
};

struct IdleRig {
    test::TempFolder folder;
    Platform pf;
    std::unique_ptr<Annunciator> a;
    std::array<uint16_t, 4> inputs{40, 40, 40, 40};

    NotingKeyboard* noting = nullptr;

    // `note`: a keyboard that notes its waits; `terminal`: the keys come from this descriptor,
    // through the terminal's own key wait.
    explicit IdleRig(bool realClock = true, bool wakes = true, WallClock wall = nullptr, bool note = false,
                     int terminal = -1) {
        int64_t start = 0;
        parseStartTime("2024-03-05T09:05:10", start);
        pf.clock = realClock ? makeRealClock(start, wall) : makeVirtualClock(start);
        pf.screen = std::make_unique<Screen>();
        pf.windows = std::make_unique<WindowKit>(*pf.screen, *pf.clock);
        if (terminal >= 0) {
            pf.keyboard = makeTerminalKeyboard(*pf.clock, terminal);
        } else if (note) {
            auto k = std::make_unique<NotingKeyboard>();
            noting = k.get();
            pf.keyboard = std::move(k);
        } else {
            pf.keyboard = std::make_unique<StillKeyboard>(wakes);
        }
        pf.speaker = std::make_unique<Speaker>(*pf.clock);
        pf.files = std::make_unique<DiskFiles>(folder.path());
        pf.gamePort = std::make_unique<SimGamePort>(*pf.clock, folder.file("GAMEPORT.SIM"));
        a = std::make_unique<Annunciator>(pf);
    }
    double wait(GamePort* port = nullptr) { return idleWaitMs(*a, a->idleMarks, inputs, port); }
};

TEST(QuietIdle, OnlyAPassThatChangedNothingMaySleep) {
    IdleRig r;
    EXPECT_EQ(r.wait(), 1.0);  // nothing to compare with yet
    const double quiet = r.wait();
    EXPECT_GT(quiet, 1.0);
    EXPECT_LE(quiet, 59000.0);

    r.a->screen.writeAt(1, 1, "x", 0x07);
    EXPECT_EQ(r.wait(), 1.0) << "a screen cell changed";
    EXPECT_GT(r.wait(), 1.0);
    r.a->screen.writeAt(1, 1, "x", 0x07);
    EXPECT_GT(r.wait(), 1.0) << "rewriting a cell with what it holds is no change";

    r.a->speaker.tone(440);
    r.a->speaker.off();
    EXPECT_EQ(r.wait(), 1.0) << "a sound was played";
    EXPECT_GT(r.wait(), 1.0);

    r.inputs[2] = 75;
    EXPECT_EQ(r.wait(), 1.0) << "an input changed";
    EXPECT_GT(r.wait(), 1.0);
}

// An unacknowledged alarm with nothing to play is painted again on every pass: its legend field is
// blanked and written anew. That shows nothing new, so the loop may sleep; a real change may not.
TEST(QuietIdle, RepaintingWhatIsShownMaySleep) {
    IdleRig r;
    Annunciator& a = *r.a;
    a.settings.alarmSoundStyle = 0;
    a.settings.voiceOn = 0;
    a.point(3).legend = "Boiler Room";
    a.point(3).inputActive = 1;
    evaluatePoint(a, 3);
    ASSERT_EQ(a.point(3).lightState, lightAlarm);
    EXPECT_EQ(r.wait(), 1.0);  // nothing to compare with yet
    const uint64_t before = a.screen.generation();
    evaluatePoint(a, 3);
    ASSERT_NE(a.screen.generation(), before) << "the repaint moves the generation";
    EXPECT_GT(r.wait(), 1.0) << "the same cells again";
    evaluatePoint(a, 3);
    EXPECT_GT(r.wait(), 1.0);
    acknowledgeAll(a);
    evaluatePoint(a, 3);
    EXPECT_EQ(r.wait(), 1.0) << "acknowledged: painted anew";
    a.screen.setCursorShape(CursorShape::hidden);
    EXPECT_EQ(r.wait(), 1.0) << "the cursor hidden";
    a.screen.gotoXY(5, 5);
    EXPECT_GT(r.wait(), 1.0) << "a hidden cursor moved";
    a.screen.setCursorShape(CursorShape::underline);
    EXPECT_EQ(r.wait(), 1.0) << "the cursor shown";
    a.screen.gotoXY(6, 5);
    EXPECT_EQ(r.wait(), 1.0) << "a shown cursor moved";
}

// The clock line turning to the next minute is the one change after which the pass may still sleep:
// the next pass would only paint the same line again. Any other change, or the clock line changed
// within a minute, keeps the wait short.
int64_t gWall = 1709629530;  // a wall clock that moves only when told
TEST(QuietIdle, TheClockLinesTurnOfTheMinuteMaySleep) {
    IdleRig r(true, true, [] { return gWall; });
    Screen& s = r.a->screen;
    r.wait();
    EXPECT_GT(r.wait(), 1.0);
    s.writeAt(16, 21, "clock 1", 0x1E);
    EXPECT_EQ(r.wait(), 1.0) << "the clock line changed, the minute did not";
    EXPECT_GT(r.wait(), 1.0);
    gWall += 60;
    s.writeAt(16, 21, "clock 2", 0x1E);
    EXPECT_GT(r.wait(), 1.0) << "the minute turned and only the clock line changed";
    gWall += 60;
    s.writeAt(16, 21, "clock 3", 0x1E);
    s.writeAt(16, 12, "AL", 0x06);
    EXPECT_EQ(r.wait(), 1.0) << "the minute turned, and a point changed as well";
    gWall += 60;
    s.writeAt(16, 21, "clock 4", 0x1E);
    r.inputs[0] = 75;
    EXPECT_EQ(r.wait(), 1.0) << "the minute turned, and an input changed";
}

// Asleep until just after the minute turns, not to within a second of it with looks every 50 ms,
// from a whole second or from inside one (the part of the second already gone counts). The margin
// is for a loaded machine between the wait's look at the clock and the test's; it is far below the
// fraction of a second that the sleep must not miss.
TEST(QuietIdle, TheSleepEndsJustAfterTheMinuteTurns) {
    for (double into : {0.0, 400.0}) {
        SCOPED_TRACE(into);
        IdleRig r;  // started at 09:05:10
        r.pf.clock->spend(into);
        r.wait();
        const double wait = r.wait();
        const double at = r.pf.clock->nowMs() + wait;
        EXPECT_NEAR(at, 50000.0 + kPastTheMinuteMs, 100.0);
    }
}

// A pass times X1 and X2 before Y1 and Y2: a file change taken in at a later fire of the pass was not
// measured by the earlier timers, so the pass looks still while new counts wait for the next one.
TEST(QuietIdle, CountsTakenInAfterThePassMeasuredThemKeepTheWaitShort) {
    IdleRig r;
    GamePort& port = *r.pf.gamePort;
    port.write(0);  // the file is read once at the first fire
    r.wait(&port);
    EXPECT_GT(r.wait(&port), 1.0);
    r.folder.write("GAMEPORT.SIM", "00100000\n");
    port.write(0);  // the pass's last fire takes it in; its inputs were measured before
    EXPECT_EQ(r.wait(&port), 1.0) << "new counts not yet measured";
    r.inputs[1] = 75;  // the next pass measures them
    EXPECT_EQ(r.wait(&port), 1.0);
    EXPECT_GT(r.wait(&port), 1.0);
}

TEST(QuietIdle, VirtualClockAndScriptedKeysKeepTheShortWait) {
    IdleRig v(false, true);
    IdleRig typist(true, false);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(v.wait(), 1.0);
        EXPECT_EQ(typist.wait(), 1.0);
    }
}

TEST(QuietIdle, ADeviceLookedForAgainBoundsTheSleep) {
    IdleRig r;
    auto made = makeEvdevGamePort(*r.a->pf.clock, r.folder.file("event-missing"));
    ASSERT_TRUE(made) << made.error();
    const std::unique_ptr<GamePort>& port = *made;
    ASSERT_NE(port, nullptr);
    r.wait(port.get());
    const double w = r.wait(port.get());
    EXPECT_GT(w, 1.0);
    EXPECT_LE(w, 1000.0);
}

// After a key the loops take the keys already typed and go on: on the real clock a look that waited
// for more would hold up the pass that paints what the key did, so in each pass only the loop's own
// look may wait. Virtual time keeps the millisecond of every look.
TEST(QuietIdle, KeysAlreadyTypedAreTakenWithoutWaitingForMore) {
    struct Case {
        const char* name;
        bool demo, realClock;
    };
    // DEMO: the loop's look takes 3, the next pass paints the alarm (its painting takes keys too).
    // ALARM with point 3's contact closed: the alarm's painting takes A, the next pass paints it.
    const std::vector<Case> cases = {
        {"DEMO, real clock", true, true},
        {"DEMO, virtual clock", true, false},
        {"ALARM, real clock", false, true},
        {"ALARM, virtual clock", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IdleRig r(c.realClock, true, nullptr, true);
        Annunciator& a = *r.a;
        a.settings.alarmSoundStyle = a.settings.resetSoundStyle = 0;
        a.settings.voiceOn = 0;
        if (c.demo) {
            a.demoMode = 1;
            for (int i = 1; i <= 8; ++i) a.point(i).demoLatch = true;
        } else {
            r.folder.write("GAMEPORT.SIM", "00100000\n");
            a.ioReference = {0, 50, 100, 150, 50, 100, 150, 50, 100, 150, 50, 100, 150};
        }
        r.noting->keys = c.demo ? "3" : "a";
        for (int pass = 1; pass <= 2; ++pass) {
            SCOPED_TRACE(pass);
            r.noting->waits.clear();
            c.demo ? demoPass(a) : alarmPass(a);
            const std::vector<double>& w = r.noting->waits;
            ASSERT_GE(w.size(), 2u) << "the loop's look and at least one look for the keys after a key";
            if (c.realClock)
                EXPECT_EQ(std::count(w.begin(), w.end(), 0.0), static_cast<long>(w.size()) - 1);
            else
                EXPECT_EQ(std::count(w.begin(), w.end(), 1.0), static_cast<long>(w.size()));
        }
        EXPECT_EQ(a.point(3).lightState, c.demo ? lightAlarm : lightAcknowledged);
    }
}

// The busy pass's short look ends at a change of the simulator's file too, and a change the next
// pass takes in is read at once; a change still being written waits for its writer, as before.
TEST(QuietIdle, ThePortsChangeCutsTheShortLook) {
    struct Case {
        const char* name;
        bool realClock, keepOpen;
        double wait;
        bool watched;
    };
    const std::vector<Case> cases = {
        {"written and closed", true, false, 0.0, true},
        {"its writer still has it open", true, true, 1.0, true},
        {"virtual clock", false, false, 1.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IdleRig r(c.realClock, true, nullptr, true);
        GamePort& port = *r.pf.gamePort;
        r.folder.write("GAMEPORT.SIM", "00000000\n");
        port.write(0);
        idleWaitForKey(*r.a, r.a->idleMarks, r.inputs, &port);
        int writer = -1;
        if (c.keepOpen) {
            writer = ::open(r.folder.file("GAMEPORT.SIM").c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
            ASSERT_GE(writer, 0);
            ASSERT_EQ(::write(writer, "00100000\n", 9), 9);
        } else {
            r.folder.write("GAMEPORT.SIM", "00100000\n");
        }
        r.noting->waits.clear();
        r.noting->watched.clear();
        idleWaitForKey(*r.a, r.a->idleMarks, r.inputs, &port);
        ASSERT_EQ(r.noting->waits.size(), 1u);
        EXPECT_EQ(r.noting->waits[0], c.wait);
        EXPECT_EQ(r.noting->watched[0], c.watched ? port.changeFd() : -1);
        EXPECT_EQ(r.noting->watched[0] >= 0, c.watched);
        if (writer >= 0) ::close(writer);
    }
}

TEST(QuietIdle, ALongKeyWaitEndsWhenTheWatchedInputBecomesReadable) {
    int term[2], input[2];
    ASSERT_EQ(::pipe2(term, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
    auto clock = makeRealClock(0);
    auto keyboard = makeTerminalKeyboard(*clock, term[0]);
    ASSERT_TRUE(keyboard->wakesOnKey());
    keyboard->watchAlso(input[0]);
    // The input comes once the wait has begun.
    const pid_t waiter = ::gettid();
    std::atomic<bool> inTheWait{false};
    std::thread writer([&] {
        inTheWait = untilAsleep(waiter);
        [[maybe_unused]] ssize_t n = ::write(input[1], "c", 1);
    });
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(keyboard->keyPressed(5000.0));
    const auto took = std::chrono::steady_clock::now() - t0;
    writer.join();
    EXPECT_TRUE(inTheWait) << "the wait never slept";
    EXPECT_LT(took, std::chrono::milliseconds(1000));

    // And a key ends it just as soon.
    keyboard->watchAlso(-1);
    inTheWait = false;
    std::thread typist([&] {
        inTheWait = untilAsleep(waiter);
        [[maybe_unused]] ssize_t n = ::write(term[1], "a", 1);
    });
    const auto t1 = std::chrono::steady_clock::now();
    EXPECT_TRUE(keyboard->keyPressed(5000.0));
    EXPECT_LT(std::chrono::steady_clock::now() - t1, std::chrono::milliseconds(1000));
    typist.join();
    EXPECT_TRUE(inTheWait) << "the wait never slept";
    for (int fd : {term[0], term[1], input[0], input[1]}) ::close(fd);
}

// A quiet board asleep until the minute turns (50 s away) wakes at once for a command from afar,
// when a link takes commands; the command is then the loop's to take.
TEST(QuietIdle, ACommandFromAfarEndsTheSleepAtOnce) {
    int term[2];
    ASSERT_EQ(::pipe2(term, O_CLOEXEC), 0);
    IdleRig r(true, true, nullptr, false, term[0]);
    ASSERT_TRUE(r.a->keyboard.wakesOnKey());
    r.a->hub.setCommandsOn(true);
    r.wait();  // primed: the next pass that changed nothing may sleep
    const pid_t waiter = ::gettid();
    std::atomic<bool> inTheWait{false};
    std::thread remote([&] {
        inTheWait = untilAsleep(waiter);
        r.a->hub.command('R');
    });
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(idleWaitForKey(*r.a, r.a->idleMarks, r.inputs, nullptr));
    const auto took = std::chrono::steady_clock::now() - t0;
    remote.join();
    EXPECT_TRUE(inTheWait) << "the wait never slept";
    EXPECT_LT(took, std::chrono::seconds(10)) << "slept past the command";
    uint8_t key = 0;
    EXPECT_TRUE(r.a->hub.takeCommand(key));
    EXPECT_EQ(key, 'R');
    for (int fd : term) ::close(fd);
}

}  // namespace
}  // namespace vex
