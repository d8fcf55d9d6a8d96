#include "platform/ports/game_port.hpp"

#include <fcntl.h>
#include <linux/input.h>
#include <linux/uinput.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <future>
#include <thread>

#include "platform/clock.hpp"
#include "support/harness.hpp"

namespace vex {
namespace {

using Counts = std::array<uint16_t, 4>;
constexpr uint16_t D = kDeadTimer;

// A device's port once its counts are `want` (the kernel delivers the events in its own time), or
// as it stands after ten seconds.
Counts countsOnceTheyAre(GamePort& port, const Counts& want) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    Counts now = port.counts();
    while (now != want && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        now = port.counts();
    }
    return now;
}

TEST(ResistorModel, LevelsOfEachTimersTwoContacts) {
    EXPECT_EQ(resistorCount(Contact::open, Contact::open), 40);
    EXPECT_EQ(resistorCount(Contact::closed, Contact::open), 75);
    EXPECT_EQ(resistorCount(Contact::open, Contact::closed), 125);
    EXPECT_EQ(resistorCount(Contact::closed, Contact::closed), 175);
    EXPECT_EQ(resistorCount(Contact::broken, Contact::open), D);
    EXPECT_EQ(resistorCount(Contact::closed, Contact::broken), D);
}

TEST(GamePortSim, FileForms) {
    struct Case {
        const char* name;
        std::string text;
        Counts want;
    };
    const Counts open{40, 40, 40, 40};
    const Counts lost{D, D, D, D};
    const std::vector<Case> cases = {
        {"all open", "00000000\n", open},
        {"point 3", "00100000\n", {40, 75, 40, 40}},
        {"each timer's combinations", "10011100", {75, 125, 175, 40}},
        {"CR LF, blanks around", "  00000011 \r\n", {40, 40, 40, 175}},
        {"broken wire", "0000x000", {40, 40, D, 40}},
        {"only the first line counts", "00000000\n11111111\n", open},
        {"four counts", "40 75 125 175\n", {40, 75, 125, 175}},
        {"0 is the least count, 1", "0 1 00040 65534", {1, 1, 40, 65534}},
        {"65535 and above never drop", "65535 65536 999999 4294967296", lost},
        {"however many digits", "99999999999999999999 40 123456789012 40", {D, 40, D, 40}},
        {"x as a count", "40 x 40 40", {40, D, 40, 40}},
        {"empty lines and blanks before the first", "\r\n\n \t\r\n  00100000\r\n", {40, 75, 40, 40}},
        {"a first line after 300 blanks", std::string(300, ' ') + "00000001\n", {40, 40, 40, 125}},
        {"a first line after 300 empty lines", std::string(300, '\n') + "40 40 40 175\n", {40, 40, 40, 175}},
        {"empty", "", lost},
        {"only blanks", "  \r\n\t\n", lost},
        {"half written", "0010", lost},
        {"nine contacts", "001000000", lost},
        {"three counts", "40 40 40", lost},
        {"five counts", "1 2 3 4 5", lost},
        {"negative count", "40 -3 40 40", lost},
        {"letters", "0010000a", lost},
        {"binary", std::string("\x00\x01\xff", 3), lost},
        {"Ctrl-Z ends it", "00100000\x1a", {40, 75, 40, 40}},
        {"Ctrl-Z before the line", "\x1a" "00100000", lost},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseGamePortSim(c.text), c.want) << c.name;
        EXPECT_EQ(readGamePortSim(c.text).whole, c.want != lost || c.text.find('6') != std::string::npos) << c.name;
    }
}

struct SimRig {
    test::TempFolder folder;
    std::unique_ptr<Clock> clock = makeVirtualClock(0);
    std::unique_ptr<SimGamePort> port = std::make_unique<SimGamePort>(*clock, folder.file("GAMEPORT.SIM"));
    Counts counts() { return port->counts(); }
    // Past the moment a lost reading takes to be believed.
    Counts settled() {
        counts();
        clock->spend(SimGamePort::kLostSettleMs);
        return counts();
    }
};

const Counts kLost{D, D, D, D};

// Missing, gone, or not a regular file: the device is lost, four timers that never drop, and its
// channels show the line fault; never every contact open, which would return every closed point.
TEST(GamePortSim, FollowsTheFileAndReadsALostDeviceWhenItIsGone) {
    SimRig r;
    EXPECT_EQ(r.counts(), kLost);  // missing at the start
    r.folder.write("GAMEPORT.SIM", "00100000\n");
    EXPECT_EQ(r.counts(), (Counts{40, 75, 40, 40}));
    r.folder.write("GAMEPORT.SIM", "11000000\n");
    EXPECT_EQ(r.counts(), (Counts{175, 40, 40, 40}));
    r.folder.write("GAMEPORT.SIM", "00000001\n");
    EXPECT_EQ(r.counts(), (Counts{40, 40, 40, 125}));
    std::filesystem::remove(r.folder.file("GAMEPORT.SIM"));
    EXPECT_EQ(r.settled(), kLost);
    ::mkdir(r.folder.file("GAMEPORT.SIM").c_str(), 0755);
    r.folder.write("GAMEPORT.SIM/x", "");
    EXPECT_EQ(r.settled(), kLost);
    std::filesystem::remove_all(r.folder.file("GAMEPORT.SIM"));
    // Replaced by a rename, as editors save, and in another letter case.
    r.folder.write("tmp", "01000000\n");
    std::filesystem::rename(r.folder.file("tmp"), r.folder.file("gameport.sim"));
    EXPECT_EQ(r.counts(), (Counts{125, 40, 40, 40}));
    r.folder.write("tmp", "garbage\n");
    std::filesystem::rename(r.folder.file("tmp"), r.folder.file("gameport.sim"));
    EXPECT_EQ(r.settled(), kLost);
}

// A shell's `echo ... > GAMEPORT.SIM` empties the file, writes, then closes it. Read in between, the
// empty file would open every contact (or cut every line) for a moment: a false return and a second
// alarm, or a false line fault.
TEST(GamePortSim, AFileBeingWrittenIsReadWhenItsWriterCloses) {
    SimRig r;
    r.folder.write("GAMEPORT.SIM", "00100000\n");
    const Counts closed3{40, 75, 40, 40};
    ASSERT_EQ(r.counts(), closed3);
    int fd = ::open(r.folder.file("GAMEPORT.SIM").c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(r.counts(), closed3);  // emptied, still open for writing
    ASSERT_EQ(::write(fd, "00110000\n", 9), 9);
    EXPECT_EQ(r.counts(), closed3);
    ::close(fd);
    EXPECT_EQ(r.counts(), (Counts{40, 175, 40, 40}));

    // A writer that never closes is believed once the file has been still for a moment.
    fd = ::open(r.folder.file("GAMEPORT.SIM").c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "10000000\n", 9), 9);
    EXPECT_EQ(r.counts(), (Counts{40, 175, 40, 40}));
    EXPECT_LE(r.port->nextLookMs(), r.clock->nowMs() + 100);
    r.clock->delay(100);
    EXPECT_EQ(r.counts(), (Counts{75, 40, 40, 40}));
    ::close(fd);
}

// An empty or half-written file that a writer has closed (its truncation seen after its close, or a
// writer that writes in pieces) is not the file's content until it has stood a moment unchanged.
TEST(GamePortSim, AnEmptyOrHalfReadingIsNeverTakenAtOnce) {
    SimRig r;
    const Counts closed3{40, 75, 40, 40};
    r.folder.write("GAMEPORT.SIM", "00100000\n");
    ASSERT_EQ(r.counts(), closed3);
    for (const char* torn : {"", "0010", "40 75 1"}) {
        r.folder.write("GAMEPORT.SIM", torn);
        EXPECT_EQ(r.counts(), closed3) << torn;
        EXPECT_LE(r.port->nextLookMs(), r.clock->nowMs() + SimGamePort::kLostSettleMs) << torn;
        r.clock->spend(SimGamePort::kLostSettleMs / 2);
        EXPECT_EQ(r.counts(), closed3) << torn;
        r.folder.write("GAMEPORT.SIM", "00100000\n");  // the rest of the write arrives in time
        EXPECT_EQ(r.counts(), closed3) << torn;
        r.clock->spend(SimGamePort::kLostSettleMs * 2);
        EXPECT_EQ(r.counts(), closed3) << torn;
    }
    // Each change starts the moment again: a writer that keeps rewriting never cuts the line.
    for (int i = 0; i < 5; ++i) {
        r.folder.write("GAMEPORT.SIM", "");
        r.clock->spend(SimGamePort::kLostSettleMs * 0.6);
        EXPECT_EQ(r.counts(), closed3) << i;
    }
    // Left empty, it is believed: the device is lost.
    EXPECT_EQ(r.settled(), kLost);
    EXPECT_EQ(r.port->nextLookMs(), HUGE_VAL);
}

// A FIFO put in the file's place while it is read (a look at the name's status before a blocking
// open cannot see the rename between the two) is opened without blocking and refused by its type.
TEST(GamePortSim, AFifoRenamedOverTheFileNeverBlocks) {
    SimRig r;
    r.folder.write("GAMEPORT.SIM", "00100000\n");
    ASSERT_EQ(r.counts(), (Counts{40, 75, 40, 40}));
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    auto reader = std::async(std::launch::async, [&] {
        while (!stop) {
            r.port->counts();
            ++reads;
        }
    });
    const std::string name = r.folder.file("GAMEPORT.SIM"), tmp = r.folder.file("tmp");
    std::vector<std::string> fifos;  // kept linked, so a reader stuck in one can be let go
    // Swaps until the reader has looked thousands of times meanwhile; the ceiling is for a reader stuck.
    constexpr int kLooks = 2000;
    const auto ceiling = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (int i = 0; (i < kLooks || reads < kLooks) && std::chrono::steady_clock::now() < ceiling; ++i) {
        fifos.push_back(r.folder.file("fifo" + std::to_string(i)));
        ASSERT_EQ(::mkfifo(fifos.back().c_str(), 0600), 0);
        ASSERT_EQ(::link(fifos.back().c_str(), tmp.c_str()), 0);
        ASSERT_EQ(::rename(tmp.c_str(), name.c_str()), 0);
        r.folder.write("tmp", "00100000\n");
        ASSERT_EQ(::rename(tmp.c_str(), name.c_str()), 0);
    }
    const int before = reads;
    const auto later = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (reads == before && std::chrono::steady_clock::now() < later)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const bool moving = reads > before;
    stop = true;
    if (!moving || reader.wait_for(std::chrono::seconds(3)) != std::future_status::ready) {
        ADD_FAILURE() << "the reader blocked on a FIFO after " << reads << " reads";
        for (const auto& f : fifos) ::close(::open(f.c_str(), O_RDWR | O_NONBLOCK));  // lets it go
    }
    reader.wait();
    EXPECT_GE(reads, kLooks);
}

// The folder of sim:PATH removed or renamed drops the watch; it is watched again when it is back,
// and looked at once a second meanwhile.
TEST(GamePortSim, AFolderRemovedOrRenamedIsWatchedAgain) {
    test::TempFolder top;
    const std::string sub = top.file("sim");
    auto clock = makeVirtualClock(0);
    ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
    top.write("sim/GAMEPORT.SIM", "00100000\n");
    SimGamePort port(*clock, sub + "/GAMEPORT.SIM");
    ASSERT_EQ(port.counts(), (Counts{40, 75, 40, 40}));
    EXPECT_EQ(port.nextLookMs(), HUGE_VAL);

    for (bool rename : {false, true}) {
        if (rename) {
            ASSERT_EQ(::rename(sub.c_str(), top.file("old").c_str()), 0);
        } else {
            std::filesystem::remove_all(sub);
        }
        port.counts();
        clock->spend(SimGamePort::kLostSettleMs);
        EXPECT_EQ(port.counts(), kLost) << rename;
        EXPECT_LE(port.nextLookMs(), clock->nowMs() + SimGamePort::kUnwatchedLookMs) << rename;
        if (rename) top.write("old/GAMEPORT.SIM", "11111111\n");  // the moved folder is not sim:PATH's
        EXPECT_EQ(port.counts(), kLost) << rename;
        ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
        top.write("sim/GAMEPORT.SIM", "00000011\n");
        clock->spend(SimGamePort::kUnwatchedLookMs);
        EXPECT_EQ(port.counts(), (Counts{40, 40, 40, 175})) << rename;
        // Watched again: a change shows at once.
        top.write("sim/GAMEPORT.SIM", "00100000\n");
        EXPECT_EQ(port.counts(), (Counts{40, 75, 40, 40})) << rename;
        EXPECT_EQ(port.nextLookMs(), HUGE_VAL) << rename;
    }
}

// Unwatched (its folder gone and made again, not yet watched anew), a lost reading is believed after
// its moment as when watched: a FIFO or folder that stays is not a change on every look.
TEST(GamePortSim, UnwatchedALostFileIsBelievedAfterItsMoment) {
    for (bool fifo : {true, false}) {
        test::TempFolder top;
        const std::string sub = top.file("sim"), name = sub + "/GAMEPORT.SIM";
        auto clock = makeVirtualClock(0);
        ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
        top.write("sim/GAMEPORT.SIM", "00100000\n");
        SimGamePort port(*clock, name);
        ASSERT_EQ(port.counts(), (Counts{40, 75, 40, 40}));
        std::filesystem::remove_all(sub);
        port.counts();  // the watch goes...
        port.counts();  // ...and is not to be had again at once
        ASSERT_LT(port.nextLookMs(), HUGE_VAL);
        ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
        ASSERT_EQ(fifo ? ::mkfifo(name.c_str(), 0600) : ::mkdir(name.c_str(), 0755), 0);
        for (int i = 0; i < 4; ++i) {
            clock->spend(SimGamePort::kLostSettleMs / 2);
            port.counts();
        }
        ASSERT_LT(clock->nowMs(), SimGamePort::kUnwatchedLookMs);  // still unwatched
        EXPECT_EQ(port.counts(), kLost) << fifo;
    }
}

TEST(GamePortSim, ChangeDescriptorWakesOnAChangeOnly) {
    SimRig r;
    ASSERT_GE(r.port->changeFd(), 0);
    r.counts();
    pollfd p{r.port->changeFd(), POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0);
    r.folder.write("GAMEPORT.SIM", "00100000\n");
    EXPECT_EQ(::poll(&p, 1, 100), 1);
    EXPECT_TRUE(r.port->changedSinceLook());
    EXPECT_EQ(r.counts(), (Counts{40, 75, 40, 40}));
    EXPECT_EQ(::poll(&p, 1, 0), 0);  // drained by the fire
    // Another file of the folder written again and again (a printer file, a log) wakes nothing.
    r.folder.write("LPT1.TXT", "");
    r.folder.write("EVENT.DAT", "");
    r.counts();  // their names came, which the folder tells of
    for (int i = 0; i < 20; ++i) {
        std::ofstream(r.folder.file("LPT1.TXT"), std::ios::app) << "a line\r\n";
        std::ofstream(r.folder.file("EVENT.DAT"), std::ios::app) << "a record\r\n";
    }
    EXPECT_EQ(::poll(&p, 1, 50), 0) << "a write to another file woke the loop";
    // The file itself still does, written in place, replaced by a rename, or made anew.
    std::ofstream(r.folder.file("GAMEPORT.SIM"), std::ios::app) << "";
    {
        std::ofstream f(r.folder.file("GAMEPORT.SIM"), std::ios::trunc);
        f << "00000001\n";
    }
    EXPECT_EQ(::poll(&p, 1, 1000), 1);
    EXPECT_EQ(r.counts(), (Counts{40, 40, 40, 125}));
    r.folder.write("new.sim", "10000000\n");
    ASSERT_EQ(::rename(r.folder.file("new.sim").c_str(), r.folder.file("GAMEPORT.SIM").c_str()), 0);
    EXPECT_EQ(::poll(&p, 1, 1000), 1);
    EXPECT_EQ(r.counts(), (Counts{75, 40, 40, 40}));
    {
        std::ofstream f(r.folder.file("GAMEPORT.SIM"), std::ios::trunc);
        f << "01000000\n";
    }
    EXPECT_EQ(::poll(&p, 1, 1000), 1) << "the renamed-in file's writes";
    EXPECT_EQ(r.counts(), (Counts{125, 40, 40, 40}));
    ASSERT_EQ(::unlink(r.folder.file("GAMEPORT.SIM").c_str()), 0);
    EXPECT_EQ(::poll(&p, 1, 1000), 1);
    r.settled();
    r.folder.write("GAMEPORT.SIM", "00010000\n");
    EXPECT_EQ(::poll(&p, 1, 1000), 1);
    EXPECT_EQ(r.counts(), (Counts{40, 125, 40, 40}));
    {
        std::ofstream f(r.folder.file("GAMEPORT.SIM"), std::ios::trunc);
        f << "00001000\n";
    }
    EXPECT_EQ(::poll(&p, 1, 1000), 1) << "the re-created file's writes";
    EXPECT_EQ(r.counts(), (Counts{40, 40, 75, 40}));
}

TEST(GamePortTiming, ReadsShowEachBitUntilItsDeadline) {
    SimRig r;
    r.port->setCounts({3, 1, 2, D});
    r.port->write(0);
    std::vector<int> bits;
    bits.reserve(4);
    for (int i = 0; i < 4; ++i) bits.push_back(r.port->read() & 0x0F);
    EXPECT_EQ(bits, (std::vector<int>{0b1101, 0b1001, 0b1000, 0b1000}));
    // Nothing was paid yet; interrupts on settles the four reads.
    EXPECT_DOUBLE_EQ(r.clock->nowMs(), 0.0);
    r.port->interruptsOn();
    EXPECT_NEAR(r.clock->nowMs(), 0.004, 1e-9);
}

TEST(AxisMapping, LinearFromTenToOneNinety) {
    AxisRange r{0, 0, 255};
    EXPECT_EQ(axisCount(0, r), 10);
    EXPECT_EQ(axisCount(255, r), 190);
    EXPECT_EQ(axisCount(128, r), 100);
    EXPECT_EQ(axisCount(-50, r), 10);
    EXPECT_EQ(axisCount(9999, r), 190);
    AxisRange s{0, -32768, 32767};
    EXPECT_EQ(axisCount(-32768, s), 10);
    EXPECT_EQ(axisCount(32767, s), 190);
    EXPECT_EQ(axisCount(0, s), 100);
    EXPECT_EQ(axisCount(5, AxisRange{0, 7, 7}), 10);  // a range of nothing never divides by zero
}

// Which axes a device is read by depends on its axis bits alone.
TEST(EvdevAxes, ChoiceFromTheDevicesAxisBits) {
    struct Case {
        const char* name;
        std::vector<int> bits;
        int found;
        std::array<int, 4> codes;  // the first `found` matter
    };
    const std::vector<Case> cases = {
        {"X, Y and a hat are refused", {ABS_X, ABS_Y, ABS_HAT0X, ABS_HAT0Y}, 2, {ABS_X, ABS_Y}},
        {"the hat is passed over", {ABS_X, ABS_Y, ABS_HAT0X, ABS_HAT0Y, ABS_RX, ABS_RY}, 4, {ABS_X, ABS_Y, ABS_RX, ABS_RY}},
        {"code order, the first four", {ABS_RY, ABS_Z, ABS_X, ABS_THROTTLE, ABS_Y}, 4, {ABS_X, ABS_Y, ABS_Z, ABS_RY}},
        {"multi-touch and misc are no axes", {ABS_X, ABS_Y, ABS_MISC, ABS_MT_POSITION_X, ABS_MT_POSITION_Y}, 2, {ABS_X, ABS_Y}},
        {"every hat", {ABS_HAT0X, ABS_HAT1Y, ABS_HAT2X, ABS_HAT3Y, ABS_WHEEL}, 1, {ABS_WHEEL}},
        {"none", {}, 0, {}},
    };
    for (const auto& c : cases) {
        std::bitset<64> bits;
        for (int b : c.bits) bits[static_cast<size_t>(b)] = true;
        const AxisChoice got = chooseGamePortAxes(bits);
        EXPECT_EQ(got.found, c.found) << c.name;
        for (int i = 0; i < std::min(got.found, c.found); ++i)
            EXPECT_EQ(got.codes[static_cast<size_t>(i)], c.codes[static_cast<size_t>(i)]) << c.name << " axis " << i;
    }
}

void sendEvent(int fd, uint16_t type, uint16_t code, int32_t value) {
    input_event e{};
    e.type = type;
    e.code = code;
    e.value = value;
    ASSERT_EQ(::write(fd, &e, sizeof e), static_cast<ssize_t>(sizeof e));
}

TEST(EvdevStream, RecordedEventsThroughAPipeMoveTheCounts) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    auto clock = makeVirtualClock(0);
    std::array<AxisRange, 4> axes{AxisRange{ABS_X, 0, 255}, AxisRange{ABS_Y, 0, 255}, AxisRange{ABS_RX, 0, 1023},
                                  AxisRange{ABS_RY, -512, 511}};
    auto port = makeEvdevStreamGamePort(*clock, fds[0], axes);
    EXPECT_EQ(port->counts(), (Counts{10, 10, 10, 10}));
    sendEvent(fds[1], EV_ABS, ABS_X, 255);
    sendEvent(fds[1], EV_ABS, ABS_RY, 511);
    sendEvent(fds[1], EV_KEY, BTN_TRIGGER, 1);  // buttons and other axes change nothing
    sendEvent(fds[1], EV_ABS, ABS_Z, 100);
    sendEvent(fds[1], EV_SYN, SYN_REPORT, 0);
    EXPECT_EQ(port->counts(), (Counts{190, 10, 10, 190}));
    sendEvent(fds[1], EV_ABS, ABS_RX, 0);
    sendEvent(fds[1], EV_ABS, ABS_Y, 128);
    EXPECT_EQ(port->counts(), (Counts{190, 100, 10, 190}));
    EXPECT_EQ(port->changeFd(), fds[0]);
    // The stream ends: an unplugged device reads as dead timers, never a hang.
    ::close(fds[1]);
    EXPECT_EQ(port->counts(), (Counts{D, D, D, D}));
    EXPECT_EQ(port->changeFd(), -1);
}

// A device gives whole events, a pipe whatever has been written: an event cut in two is taken
// once its rest has come, and the events after it stay in step.
TEST(EvdevStream, AnEventCutAcrossReadsIsTakenWhole) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    auto clock = makeVirtualClock(0);
    std::array<AxisRange, 4> axes{AxisRange{ABS_X, 0, 180}, AxisRange{ABS_Y, 0, 180}, AxisRange{ABS_RX, 0, 180},
                                  AxisRange{ABS_RY, 0, 180}};
    auto port = makeEvdevStreamGamePort(*clock, fds[0], axes);
    input_event e[2]{};
    e[0].type = e[1].type = EV_ABS;
    e[0].code = ABS_Y;
    e[0].value = 50;
    e[1].code = ABS_RY;
    e[1].value = 100;
    const auto* bytes = reinterpret_cast<const char*>(e);
    ASSERT_EQ(::write(fds[1], bytes, 10), 10);
    EXPECT_EQ(port->counts(), (Counts{10, 10, 10, 10}));
    ASSERT_EQ(::write(fds[1], bytes + 10, sizeof e - 10), static_cast<ssize_t>(sizeof e - 10));
    EXPECT_EQ(port->counts(), (Counts{10, 60, 10, 110}));
    ::close(fds[1]);
}

// A FIFO standing in for an input device node: its read end for the port, its write end for the
// test's events; the device is unplugged by closing the write end and plugged in by opening it again.
bool openEventFifo(const std::string& path, int& rd, int& wr) {
    if (::mkfifo(path.c_str(), 0600) != 0) return false;
    rd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    wr = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    return rd >= 0 && wr >= 0;
}

TEST(EvdevStream, UnpluggedDeviceIsPickedUpAgainAfterASecond) {
    test::TempFolder folder;
    const std::string fifo = folder.file("event-fifo");
    int rd = -1, wr = -1;
    ASSERT_TRUE(openEventFifo(fifo, rd, wr));
    auto clock = makeVirtualClock(0);
    std::array<AxisRange, 4> axes{AxisRange{ABS_X, 0, 100}, AxisRange{ABS_Y, 0, 100}, AxisRange{ABS_Z, 0, 100},
                                  AxisRange{ABS_RX, 0, 100}};
    auto port = makeEvdevStreamGamePort(*clock, rd, axes, fifo);
    sendEvent(wr, EV_ABS, ABS_Z, 50);
    EXPECT_EQ(port->counts()[2], 100);
    ::close(wr);
    EXPECT_EQ(port->counts(), (Counts{D, D, D, D}));
    EXPECT_NEAR(port->nextLookMs(), 1000.0, 1e-6);
    wr = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);  // plugged back in
    ASSERT_GE(wr, 0);
    clock->spend(500);
    EXPECT_EQ(port->counts(), (Counts{D, D, D, D}));  // not looked for yet
    clock->spend(600);
    sendEvent(wr, EV_ABS, ABS_X, 100);
    EXPECT_EQ(port->counts()[0], 190);
    ::close(wr);
}

TEST(EvdevDevice, DevicesThatCannotServeAreOneClearLine) {
    test::TempFolder folder;
    auto clock = makeVirtualClock(0);
    folder.write("plain", "not an input device");
    const auto refused = makeEvdevGamePort(*clock, folder.file("plain"));
    EXPECT_FALSE(refused);
    const std::string& error = refused.error();
    EXPECT_NE(error.find(folder.file("plain")), std::string::npos) << error;
    EXPECT_NE(error.find("not an input device"), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);

    const std::string denied = evdevOpenError("/dev/input/event7", EACCES);
    EXPECT_NE(denied.find("/dev/input/event7"), std::string::npos);
    EXPECT_NE(denied.find("'input' group"), std::string::npos);

    // Missing at start: dead timers, looked for again, no error.
    auto made = makeEvdevGamePort(*clock, folder.file("event99"));
    ASSERT_TRUE(made) << made.error();
    const std::unique_ptr<GamePort>& port = *made;
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->counts(), (Counts{D, D, D, D}));
    clock->spend(1500);
    EXPECT_EQ(port->counts(), (Counts{D, D, D, D}));
}

// Creates the device whose capabilities `ui` was given and finds its event node; -1 when it cannot.
int createUinputDevice(int ui, const char* name, std::string& node) {
    uinput_setup setup{};
    setup.id.bustype = BUS_VIRTUAL;
    std::snprintf(setup.name, sizeof setup.name, "%s", name);
    if (::ioctl(ui, UI_DEV_SETUP, &setup) != 0 || ::ioctl(ui, UI_DEV_CREATE) != 0) {
        ::close(ui);
        return -1;
    }
    char sysname[64] = {};
    if (::ioctl(ui, UI_GET_SYSNAME(sizeof sysname), sysname) < 0) return ui;
    const std::string dir = std::string("/sys/devices/virtual/input/") + sysname;
    for (int i = 0; i < 200 && node.empty(); ++i) {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(dir, ec))
            if (e.path().filename().string().rfind("event", 0) == 0) node = "/dev/input/" + e.path().filename().string();
        if (node.empty() || ::access(node.c_str(), R_OK) != 0) {
            node.clear();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    return ui;
}

// A virtual joystick through uinput with the given absolute axes; -1 where the machine has none.
int makeUinputDevice(const std::vector<int>& codes, std::string& node) {
    int ui = ::open("/dev/uinput", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (ui < 0) return -1;
    ::ioctl(ui, UI_SET_EVBIT, EV_ABS);
    ::ioctl(ui, UI_SET_EVBIT, EV_KEY);
    ::ioctl(ui, UI_SET_KEYBIT, BTN_TRIGGER);
    for (int code : codes) {
        ::ioctl(ui, UI_SET_ABSBIT, code);
        uinput_abs_setup abs{};
        abs.code = static_cast<uint16_t>(code);
        abs.absinfo.minimum = 0;
        abs.absinfo.maximum = 255;
        ::ioctl(ui, UI_ABS_SETUP, &abs);
    }
    return createUinputDevice(ui, "vex test game port", node);
}

TEST(EvdevDevice, VirtualJoystickThroughUinput) {
    std::string node;
    int ui = makeUinputDevice({ABS_X, ABS_Y, ABS_RX, ABS_RY}, node);
    if (ui < 0) GTEST_SKIP() << "no /dev/uinput here";
    ASSERT_FALSE(node.empty());
    auto clock = makeVirtualClock(0);
    auto made = makeEvdevGamePort(*clock, node);
    ASSERT_TRUE(made) << made.error();
    const std::unique_ptr<GamePort>& port = *made;
    ASSERT_NE(port, nullptr);
    sendEvent(ui, EV_ABS, ABS_RX, 255);
    sendEvent(ui, EV_SYN, SYN_REPORT, 0);
    const Counts moved{10, 10, 190, 10};
    EXPECT_EQ(countsOnceTheyAre(*port, moved), moved);
    ::ioctl(ui, UI_DEV_DESTROY);
    ::close(ui);
    const Counts unplugged{D, D, D, D};
    EXPECT_EQ(countsOnceTheyAre(*port, unplugged), unplugged);
}

TEST(EvdevDevice, TwoAxesAreRefusedWithTheirCount) {
    std::string node;
    int ui = makeUinputDevice({ABS_X, ABS_Y}, node);
    if (ui < 0) GTEST_SKIP() << "no /dev/uinput here";
    ASSERT_FALSE(node.empty());
    auto clock = makeVirtualClock(0);
    const auto refused = makeEvdevGamePort(*clock, node);
    EXPECT_FALSE(refused);
    EXPECT_NE(refused.error().find(node + " has 2 absolute axes"), std::string::npos) << refused.error();
    ::ioctl(ui, UI_DEV_DESTROY);
    ::close(ui);
}

// Buttons as contacts: the choice from the device's key bits alone.
TEST(ButtonsChoice, FirstEightButtonsOrTheCodesNamed) {
    auto bitsOf = [](std::initializer_list<int> codes) {
        std::bitset<kKeyCodes> b;
        for (int c : codes) b[static_cast<size_t>(c)] = true;
        return b;
    };
    // An arcade encoder: joystick buttons, with keyboard keys and mouse buttons beside them.
    const auto encoder = bitsOf({KEY_A, KEY_ENTER, BTN_LEFT, BTN_RIGHT, BTN_TRIGGER, BTN_THUMB, BTN_THUMB2, BTN_TOP,
                                 BTN_TOP2, BTN_PINKIE, BTN_BASE, BTN_BASE2, BTN_BASE3, BTN_TRIGGER_HAPPY1});
    ButtonChoice c = chooseContactButtons(encoder, {});
    EXPECT_EQ(c.found, 8);
    EXPECT_EQ(c.codes, (std::array<int, 8>{BTN_TRIGGER, BTN_THUMB, BTN_THUMB2, BTN_TOP, BTN_TOP2, BTN_PINKIE, BTN_BASE,
                                          BTN_BASE2}));
    // A mouse's eight buttons and a keyboard are no contacts.
    EXPECT_EQ(chooseContactButtons(bitsOf({BTN_LEFT, BTN_RIGHT, BTN_MIDDLE, BTN_SIDE, BTN_EXTRA, BTN_FORWARD, BTN_BACK,
                                           BTN_TASK, KEY_1, KEY_2}), {}).found, 0);
    // A gamepad's six buttons and its d-pad make eight.
    c = chooseContactButtons(bitsOf({BTN_SOUTH, BTN_EAST, BTN_NORTH, BTN_WEST, BTN_TL, BTN_TR, BTN_DPAD_UP, BTN_DPAD_DOWN}), {});
    EXPECT_EQ(c.found, 8);
    EXPECT_EQ(chooseContactButtons(bitsOf({BTN_0, BTN_1, BTN_2, BTN_3, BTN_4}), {}).found, 5);
    // Named codes, keyboard keys too, in the order given (point 1 first).
    const std::vector<int> named{KEY_A, KEY_ENTER, BTN_TRIGGER, BTN_THUMB, BTN_THUMB2, BTN_TOP, BTN_TOP2, BTN_PINKIE};
    c = chooseContactButtons(encoder, named);
    EXPECT_EQ(c.found, 8);
    EXPECT_EQ(std::vector<int>(c.codes.begin(), c.codes.end()), named);
    std::vector<int> missing = named;
    missing[7] = KEY_Z;
    EXPECT_EQ(chooseContactButtons(encoder, missing).found, 7);
}

TEST(ButtonsSettings, CodesAndNormallyClosedMask) {
    const auto s = parseContactSettings("288,289,290,291,292,293,0x126,0x127", "00000011");
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(s->codes, (std::vector<int>{288, 289, 290, 291, 292, 293, 294, 295}));
    EXPECT_EQ(s->normallyClosed, 0xC0);
    const auto unset = parseContactSettings(nullptr, nullptr);
    ASSERT_TRUE(unset);
    EXPECT_TRUE(unset->codes.empty());
    EXPECT_EQ(unset->normallyClosed, 0);
    for (const char* bad : {"", "1,2,3,4,5,6,7", "1,2,3,4,5,6,7,8,9", "1,2,3,4,5,6,7,7", "1,2,3,4,5,6,7,768",
                            "1,2,3,4,5,6,7,-8", "1,2,3,4,5,6,7,x", "1,2,3,4,5,6,7, 8", "1,2,3,4,5,6,7,8,"}) {
        const auto r = parseContactSettings(bad, nullptr);
        EXPECT_FALSE(r) << bad;
        EXPECT_EQ(r.error().rfind("VEX_CONTACTS: ", 0), 0u) << r.error();
    }
    for (const char* bad : {"", "0000000", "000000001", "0000000x"}) {
        const auto r = parseContactSettings(nullptr, bad);
        EXPECT_FALSE(r) << bad;
        EXPECT_EQ(r.error().rfind("VEX_CONTACTS_NC: ", 0), 0u) << r.error();
    }
}

TEST(ButtonsStream, RecordedEventsThroughAPipeAreTheContacts) {
    test::TempFolder folder;
    const std::string fifo = folder.file("event-fifo");
    int rd = -1, wr = -1;
    ASSERT_TRUE(openEventFifo(fifo, rd, wr));
    auto clock = makeVirtualClock(0);
    const std::array<int, 8> codes{BTN_0, BTN_1, BTN_2, BTN_3, BTN_4, BTN_5, BTN_6, BTN_7};
    ContactSettings nc;
    nc.normallyClosed = 0x80;  // point 8 wired normally closed: released is its alarm
    auto port = makeButtonsStreamGamePort(*clock, rd, codes, nc, fifo);
    EXPECT_EQ(port->counts(), (Counts{40, 40, 40, 125}));
    sendEvent(wr, EV_KEY, BTN_7, 1);  // its loop closed: normal
    sendEvent(wr, EV_KEY, BTN_2, 1);  // point 3 in alarm
    sendEvent(wr, EV_KEY, BTN_TRIGGER, 1);  // not a contact
    sendEvent(wr, EV_ABS, ABS_X, 1);
    sendEvent(wr, EV_SYN, SYN_REPORT, 0);
    EXPECT_EQ(port->counts(), (Counts{40, 75, 40, 40}));
    sendEvent(wr, EV_KEY, BTN_3, 2);  // a repeat is held down
    sendEvent(wr, EV_KEY, BTN_0, 1);
    sendEvent(wr, EV_KEY, BTN_1, 1);
    EXPECT_EQ(port->counts(), (Counts{175, 175, 40, 40}));
    sendEvent(wr, EV_KEY, BTN_2, 0);
    sendEvent(wr, EV_KEY, BTN_7, 0);  // point 8's wire cut
    EXPECT_EQ(port->counts(), (Counts{175, 125, 40, 125}));
    // Unplugged: dead timers, so both channels show the line fault; looked for again after a second.
    ::close(wr);
    EXPECT_EQ(port->counts(), (Counts{D, D, D, D}));
    EXPECT_NEAR(port->nextLookMs(), 0.0 + 1000.0, 1e-6);
    wr = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(wr, 0);
    clock->spend(1000);
    EXPECT_EQ(port->counts(), (Counts{40, 40, 40, 125}));  // back, every button released
    sendEvent(wr, EV_KEY, BTN_7, 1);
    EXPECT_EQ(port->counts(), (Counts{40, 40, 40, 40}));
    ::close(wr);
}

TEST(ButtonsDevice, DevicesThatCannotServeAreOneClearLine) {
    test::TempFolder folder;
    auto clock = makeVirtualClock(0);
    folder.write("plain", "not an input device");
    const auto refused = makeButtonsGamePort(*clock, folder.file("plain"), {});
    EXPECT_FALSE(refused);
    const std::string& error = refused.error();
    EXPECT_NE(error.find("not an input device"), std::string::npos) << error;
    EXPECT_NE(error.find("eight buttons"), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
    auto made = makeButtonsGamePort(*clock, folder.file("event99"), {});  // missing: waited for
    ASSERT_TRUE(made) << made.error();
    const std::unique_ptr<GamePort>& port = *made;
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->counts(), (Counts{D, D, D, D}));
    const auto chosen = makeGamePort(*clock, "buttons:" + folder.file("event99"), folder.path());
    ASSERT_TRUE(chosen) << chosen.error();
    EXPECT_NE(*chosen, nullptr);
}

// A virtual button box through uinput with the given buttons; -1 where the machine has none.
int makeUinputButtons(const std::vector<int>& codes, std::string& node) {
    int ui = ::open("/dev/uinput", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (ui < 0) return -1;
    ::ioctl(ui, UI_SET_EVBIT, EV_KEY);
    for (int code : codes) ::ioctl(ui, UI_SET_KEYBIT, code);
    return createUinputDevice(ui, "vex test buttons", node);
}

TEST(ButtonsDevice, ButtonBoxThroughUinput) {
    std::string node;
    int ui = makeUinputButtons({BTN_0, BTN_1, BTN_2, BTN_3, BTN_4, BTN_5, BTN_6, BTN_7, BTN_8}, node);
    if (ui < 0) GTEST_SKIP() << "no /dev/uinput here";
    ASSERT_FALSE(node.empty());
    auto clock = makeVirtualClock(0);
    auto made = makeButtonsGamePort(*clock, node, {});
    ASSERT_TRUE(made) << made.error();
    const std::unique_ptr<GamePort>& port = *made;
    ASSERT_NE(port, nullptr);
    sendEvent(ui, EV_KEY, BTN_2, 1);
    sendEvent(ui, EV_SYN, SYN_REPORT, 0);
    const Counts pressed{40, 75, 40, 40};
    EXPECT_EQ(countsOnceTheyAre(*port, pressed), pressed);
    ::ioctl(ui, UI_DEV_DESTROY);
    ::close(ui);
    const Counts unplugged{D, D, D, D};
    EXPECT_EQ(countsOnceTheyAre(*port, unplugged), unplugged);
}

TEST(ButtonsDevice, FewerThanEightButtonsAreRefusedWithTheirCount) {
    std::string node;
    int ui = makeUinputButtons({BTN_0, BTN_1, BTN_2, BTN_3}, node);
    if (ui < 0) GTEST_SKIP() << "no /dev/uinput here";
    ASSERT_FALSE(node.empty());
    auto clock = makeVirtualClock(0);
    const auto refused = makeButtonsGamePort(*clock, node, {});
    EXPECT_FALSE(refused);
    EXPECT_NE(refused.error().find(node + " has 4 buttons"), std::string::npos) << refused.error();
    ::ioctl(ui, UI_DEV_DESTROY);
    ::close(ui);
}

}  // namespace
}  // namespace vex
