#include "monitor/sound_device.hpp"

#include <gtest/gtest.h>

#include "monitor/alarm_loop.hpp"
#include "monitor/demo_loop.hpp"
#include "monitor/monitor_rig.hpp"
#include "monitor/operator_keys.hpp"
#include "platform/ports/game_port.hpp"
#include "support/syslog_listener.hpp"

namespace vex {
namespace {

using test::LogListener;
using test::parseRfc5424;
using test::Rig;

// A real-time output whose device goes away when the test says so.
class LosableSink final : public SoundSink {
public:
    explicit LosableSink(const std::string* why) : why_(why) {}
    void onEvent(const SpeakerEvent&) override {}
    std::string lost() const override { return *why_; }

private:
    const std::string* why_;
};

struct SoundRig : Rig {
    std::string why;
    LogListener log{h.folder.file("log.sock")};
    SoundRig() {
        a.settings.voiceOn = 0;
        a.ioReference = {0, 50, 100, 150, 50, 100, 150, 50, 100, 150, 50, 100, 150};
        static_cast<SimGamePort&>(*h.pf.gamePort).setCounts({40, 40, 40, 40});
        h.pf.speaker->addSink(std::make_unique<LosableSink>(&why));
        h.pf.systemLog = std::make_unique<SystemLog>(h.folder.file("log.sock"));
    }
};

// A device lost during the run is noted once, in both loops, and told to the system log once.
TEST(SoundDevice, ADeviceLostDuringTheRunIsNotedOnceInEitherLoop) {
    for (bool demo : {false, true}) {
        SCOPED_TRACE(demo ? "DEMO" : "ALARM");
        SoundRig r;
        auto pass = [&] { demo ? demoPass(r.a) : alarmPass(r.a); };
        pass();
        EXPECT_NE(r.note(), kNoSoundNote);
        r.why = "the ALSA device stopped playing: No such device";
        pass();
        EXPECT_EQ(r.note(), kNoSoundNote);
        EXPECT_EQ(r.h.attr(63, 23), 0xCF);  // blinking white on red
        r.h.screen().writeAt(63, 23, " VOICE OFF      ", 0x4C);
        pass();
        EXPECT_EQ(r.note(), " VOICE OFF      ");  // noted once: a later note is not written over
        auto got = r.log.take();
        ASSERT_EQ(got.size(), 1u);
        auto p = parseRfc5424(got[0]);
        ASSERT_TRUE(p) << got[0];
        EXPECT_EQ(p->pri, 131);  // local0.err
        EXPECT_EQ(p->msgid, "NOSOUND");
        EXPECT_EQ(p->sd["vex@32473"].count("point"), 0u);
        EXPECT_EQ(p->sd["vex@32473"]["kind"], "NOSOUND");
        EXPECT_EQ(p->msg, "no sound device: the ALSA device stopped playing: No such device");
    }
}

// No device at start: the note as monitoring starts, and again after X puts the saved board back.
TEST(SoundDevice, NoDeviceAtStartIsNotedAndKeptThroughX) {
    SoundRig r;
    r.h.pf.noSoundDevice = "cannot open ALSA device 'default': No such file or directory";
    noteSoundDevice(r.a);
    EXPECT_EQ(r.note(), kNoSoundNote);
    r.a.windows.saveScreen(2);
    r.h.screen().writeAt(63, 23, Text(16, ' '), 0x4E);
    r.a.allClear = 1;
    r.key('X');
    handleOperatorKey(r.a);
    EXPECT_EQ(r.note(), kNoSoundNote);
    noteSoundDevice(r.a);
    watchSoundDevice(r.a);
    EXPECT_EQ(r.log.take().size(), 1u);
}

TEST(SoundDevice, ADevicePlayingGivesNoNote) {
    SoundRig r;
    const std::string before = r.note();
    noteSoundDevice(r.a);
    alarmPass(r.a);
    EXPECT_EQ(r.note(), before);
    EXPECT_TRUE(r.log.take().empty());
}

}  // namespace
}  // namespace vex
