#pragma once
// The devices the system runs on, built from the VEX_* settings.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.hpp"
#include "platform/console.hpp"
#include "platform/expected.hpp"
#include "platform/files/files.hpp"
#include "platform/unique_fd.hpp"
#include "platform/ports/game_port.hpp"
#include "platform/terminal/keyboard.hpp"
#include "platform/ports/printer.hpp"
#include "platform/terminal/screen.hpp"
#include "platform/sound/speaker.hpp"
#include "platform/sound/speech_engine.hpp"
#include "platform/system_log.hpp"
#include "platform/terminal/window_kit.hpp"

namespace vex {

struct Platform {
    std::unique_ptr<Clock> clock;
    std::unique_ptr<Screen> screen;
    std::unique_ptr<WindowKit> windows;
    std::unique_ptr<Keyboard> keyboard;
    std::unique_ptr<Speaker> speaker;
    std::unique_ptr<Printer> printer;
    std::unique_ptr<Files> files;
    std::unique_ptr<GamePort> gamePort;
    std::unique_ptr<Console> console;  // null when headless
    std::unique_ptr<SystemLog> systemLog;  // VEX_SYSLOG; null when off
    std::string screenFile;            // VEX_SCREEN
    int unattendedSeconds = 0;         // VEX_UNATTENDED; 0 when off
    std::string noSoundDevice;         // why no sound device opened at start, when one was asked for
    std::vector<std::string> endNotes; // told on stderr once the terminal is back; the exit code stays
    UniqueFd screenFd;                 // opened (and emptied) at start, so a bad path stops the start
    bool quietIdle = true;             // VEX_QUIET_IDLE; off: the busy baseline of the benchmarks
    SpeechEngine* speechEngine = nullptr;  // VEX_VOICE=clear with its engine started; null: one-bit
    std::string noClearVoice;          // why VEX_VOICE=clear speaks with the one-bit voice after all
    bool speakLegend = false;          // VEX_SPEAK_LEGEND

    ~Platform();
    // Writes the screen file, finishes the sound outputs and restores the terminal. Idempotent.
    // Returns one line for each output that could not be written whole (told after the terminal is
    // back, and the run then ends with a non-zero code).
    const std::vector<std::string>& shutdown();
    bool shutDown = false;
    std::vector<std::string> outputFailures;
};

// What the environment asks for; parsed and checked before any device starts.
struct PlatformOptions {
    bool terminal = true;
    std::string keys;          // typist script
    std::string screenFile;
    bool virtualClock = false;
    int64_t startEpoch = 0;    // local wall time at start
    bool startGiven = false;
    std::vector<std::string> sound = {"auto"};
    std::string lpt1 = "/dev/usb/lp0";
    std::string gamePort = "sim";
    ContactSettings contacts;  // VEX_CONTACTS, VEX_CONTACTS_NC (the buttons backend)
    std::string syslogPath;    // empty: no system log
    int unattendedSeconds = 0; // 0: every wait before monitoring waits for its key
    std::string folder = ".";
    bool quietIdle = true;     // VEX_QUIET_IDLE
    // The checks of the layers above (the site's secret files), run once every output is open and
    // before the terminal is taken, so their one line of error leaves the screen as it was.
    std::function<Expected<void>()> beforeTerminal;
    bool clearVoice = false;   // VEX_VOICE=clear
    bool speakLegend = false;  // VEX_SPEAK_LEGEND=on (with the clear voice)
};

// Reads VEX_* from `getenv` into `out`; a failure in one line on a bad value.
Expected<void> parsePlatformOptions(const std::function<const char*(const char*)>& getenv, PlatformOptions& out);
// Starts every device; a failure in one line (unwritable screen file, WAV or log path, no terminal, a
// terminal too small, beforeTerminal failing) before the screen is touched.
Expected<std::unique_ptr<Platform>> makePlatform(const PlatformOptions& options);

// A headless platform for tests: virtual clock, in-memory printer, speaker events kept in `events`.
struct HeadlessOptions {
    std::string keys;
    std::string folder = ".";
    int64_t startEpoch = 0;  // 0: Tuesday 2024-03-05 09:05
};
struct HeadlessPlatform {
    std::unique_ptr<Platform> platform;
    std::shared_ptr<std::vector<SpeakerEvent>> events;
    MemoryPrinter* printer = nullptr;
};
HeadlessPlatform makeHeadlessPlatform(const HeadlessOptions& options);

}  // namespace vex
