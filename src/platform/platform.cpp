#include "platform/platform.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "platform/files/disk_files.hpp"
#include "platform/sound/audio.hpp"
#include "platform/terminal/terminal.hpp"
#include "platform/terminal/typist.hpp"

namespace vex {
namespace {

// An empty string gives an empty list, which parsePlatformOptions reports. An empty item in the
// middle is kept, a trailing one is dropped: "auto,,none" gives three items and "auto," gives one.
std::vector<std::string> splitCommas(const std::string& s) {
    std::vector<std::string> out;
    std::stringstream in(s);
    std::string item;
    while (std::getline(in, item, ',')) out.push_back(item);
    return out;
}

// Sound outputs: auto, alsa[:DEVICE], wav:PATH, log:PATH, none.
Expected<void> checkSoundItem(const std::string& item) {
    if (item == "auto" || item == "none" || item == "alsa" || item.rfind("alsa:", 0) == 0) {
        if (item.rfind("alsa:", 0) == 0 && item.size() == 5) return unexpected("VEX_SOUND: alsa: needs a device name");
        return {};
    }
    if ((item.rfind("wav:", 0) == 0 || item.rfind("log:", 0) == 0) && item.size() > 4) return {};
    return unexpected("VEX_SOUND: unknown output '" + escapedForMessage(item) +
                      "' (use auto, alsa[:DEVICE], wav:PATH, log:PATH or none)");
}

// on: the system's own log socket; unix:PATH: another one; off: none (an empty path).
Expected<std::string> parseSyslogSetting(const std::string& s) {
    std::string path;
    if (s == "on") path = "/dev/log";
    else if (s.rfind("unix:", 0) == 0 && s.size() > 5) path = s.substr(5);
    else if (s != "off") return unexpected("VEX_SYSLOG: unknown value '" + escapedForMessage(s) + "' (use on, unix:PATH or off)");
    if (path.size() > SystemLog::kMaxPath)
        return unexpected("VEX_SYSLOG: the socket path is longer than " + std::to_string(SystemLog::kMaxPath) + " bytes");
    return path;
}

// off (0), or the seconds (1 to 3600) after which a wait before monitoring goes on by itself.
Expected<int> parseUnattended(const std::string& s) {
    if (s == "off") return 0;
    int value = 0;
    bool ok = !s.empty() && s.size() <= 4;
    for (char c : s) ok = ok && c >= '0' && c <= '9';
    if (ok) value = std::stoi(s);
    if (!ok || value < 1 || value > 3600)
        return unexpected("VEX_UNATTENDED: '" + escapedForMessage(s) + "' is not a number of seconds from 1 to 3600 (or off)");
    return value;
}

}  // namespace

Expected<void> parsePlatformOptions(const std::function<const char*(const char*)>& getenv, PlatformOptions& o) {
    auto get = [&](const char* name) -> const char* { return getenv(name); };
    if (const char* v = get("VEX_CONSOLE")) {
        std::string s = v;
        if (s == "terminal") o.terminal = true;
        else if (s == "headless") o.terminal = false;
        else return unexpected("VEX_CONSOLE: unknown value '" + escapedForMessage(s) + "' (use terminal or headless)");
    }
    if (const char* v = get("VEX_KEYS")) {
        o.keys = v;
        if (auto steps = parseTypistScript(o.keys); !steps) return unexpected(steps.error());
    }
    if (const char* v = get("VEX_SCREEN")) {
        if (!*v) return unexpected("VEX_SCREEN: empty path");
        o.screenFile = v;
    }
    if (const char* v = get("VEX_CLOCK")) {
        std::string s = v;
        if (s == "real") o.virtualClock = false;
        else if (s == "virtual") o.virtualClock = true;
        else return unexpected("VEX_CLOCK: unknown value '" + escapedForMessage(s) + "' (use real or virtual)");
    }
    if (const char* v = get("VEX_START")) {
        if (!parseStartTime(v, o.startEpoch)) {
            return unexpected("VEX_START: '" + escapedForMessage(v) + "' is not a date and time YYYY-MM-DDTHH:MM[:SS]");
        }
        o.startGiven = true;
    }
    if (!o.startGiven) o.startEpoch = systemLocalEpoch();
    if (const char* v = get("VEX_SOUND")) {
        o.sound = splitCommas(v);
        if (o.sound.empty()) return unexpected("VEX_SOUND: empty");
        for (const auto& item : o.sound)
            if (auto checked = checkSoundItem(item); !checked) return checked;
    }
    if (const char* v = get("VEX_LPT1")) {
        if (!*v) return unexpected("VEX_LPT1: empty path");
        o.lpt1 = v;
    }
    if (const char* v = get("VEX_GAMEPORT")) {
        std::string s = v;
        if (!validGamePortSetting(s)) {
            return unexpected("VEX_GAMEPORT: unknown value '" + escapedForMessage(s) +
                              "' (use sim[:PATH], joystick[:DEVICE] or buttons[:DEVICE])");
        }
        o.gamePort = s;
    }
    auto contacts = parseContactSettings(get("VEX_CONTACTS"), get("VEX_CONTACTS_NC"));
    if (!contacts) return unexpected(contacts.error());
    o.contacts = *std::move(contacts);
    if (const char* v = get("VEX_SYSLOG")) {
        auto path = parseSyslogSetting(v);
        if (!path) return unexpected(path.error());
        o.syslogPath = *std::move(path);
    }
    if (const char* v = get("VEX_UNATTENDED")) {
        auto seconds = parseUnattended(v);
        if (!seconds) return unexpected(seconds.error());
        o.unattendedSeconds = *seconds;
    }
    if (const char* v = get("VEX_QUIET_IDLE")) {
        std::string s = v;
        if (s == "on") o.quietIdle = true;
        else if (s == "off") o.quietIdle = false;
        else return unexpected("VEX_QUIET_IDLE: unknown value '" + escapedForMessage(s) + "' (use on or off)");
    }
    if (const char* v = get("VEX_VOICE")) {
        std::string s = v;
        if (s == "onebit") o.clearVoice = false;
        else if (s == "clear") o.clearVoice = true;
        else return unexpected("VEX_VOICE: unknown value '" + escapedForMessage(s) + "' (use onebit or clear)");
    }
    if (const char* v = get("VEX_SPEAK_LEGEND")) {
        std::string s = v;
        if (s == "on") o.speakLegend = true;
        else if (s == "off") o.speakLegend = false;
        else return unexpected("VEX_SPEAK_LEGEND: unknown value '" + escapedForMessage(s) + "' (use on or off)");
        if (o.speakLegend && !o.clearVoice) {
            return unexpected("VEX_SPEAK_LEGEND=on needs VEX_VOICE=clear (the one-bit voice has no words for a legend)");
        }
    }
    return {};
}

Expected<std::unique_ptr<Platform>> makePlatform(const PlatformOptions& o) {
    // A file that reaches the size limit fails its write (reported like a full disk) rather than
    // ending the run.
    std::signal(SIGXFSZ, SIG_IGN);
    auto p = std::make_unique<Platform>();
    // Without VEX_START the real clock reads the system's date and time on every call.
    p->clock = o.virtualClock ? makeVirtualClock(o.startEpoch)
                              : makeRealClock(o.startEpoch, o.startGiven ? nullptr : systemWallClock);
    p->screen = std::make_unique<Screen>();
    p->windows = std::make_unique<WindowKit>(*p->screen, *p->clock);
    p->speaker = std::make_unique<Speaker>(*p->clock);
    p->files = std::make_unique<DiskFiles>(o.folder);
    p->files->deferFlushes();  // a slow disk never holds up the board
    p->screenFile = o.screenFile;
    p->unattendedSeconds = o.unattendedSeconds;
    p->quietIdle = o.quietIdle;

    // Outputs that are files are opened first, so a bad path stops the run before the screen changes.
    // The screen file is emptied now: a run that dies leaves no stale screen to be read as its result.
    if (!o.screenFile.empty()) {
        p->screenFd.reset(::open(o.screenFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (!p->screenFd.valid())
            return unexpected("cannot write the screen file " + escapedForMessage(o.screenFile) + ": " + std::strerror(errno));
    }
    std::vector<std::unique_ptr<SoundSink>> sinks;
    bool wantAlsa = false, alsaRequired = false;
    std::string alsaDevice = "default";
    for (const auto& item : o.sound) {
        if (item == "none") continue;
        if (item == "auto") { wantAlsa = true; continue; }
        if (item == "alsa" || item.rfind("alsa:", 0) == 0) {
            wantAlsa = alsaRequired = true;
            if (item.size() > 5) alsaDevice = item.substr(5);
            continue;
        }
        auto sink = item.rfind("wav:", 0) == 0 ? makeWavSink(item.substr(4)) : makeLogSink(item.substr(4));
        if (!sink) return unexpected(sink.error());
        sinks.push_back(*std::move(sink));
    }
    if (o.terminal) {
        if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO))
            return unexpected("no terminal: start thevexv1 in a terminal, or set VEX_CONSOLE=headless");
    }
    if (wantAlsa && o.virtualClock && alsaRequired)
        return unexpected("VEX_SOUND: ALSA playback needs the real clock (VEX_CLOCK=real)");
    // On the virtual clock nothing can play in real time, so auto asks for no device there.
    if (wantAlsa && !o.virtualClock) {
        if (auto alsa = makeAlsaSink(alsaDevice, *p->clock, true)) {
            sinks.push_back(*std::move(alsa));
        } else {
            // A panel without sound still monitors, and says so: here (before the terminal is taken,
            // so the line stays readable), on the board and in the system log.
            p->noSoundDevice = alsa.error();
            std::fprintf(stderr, "thevexv1: no sound device, the panel runs without sound: %s\n", alsa.error().c_str());
        }
    }
    for (auto& s : sinks) p->speaker->addSink(std::move(s));
    if (o.clearVoice) {
        // A panel whose engine data is missing still speaks, with the one-bit voice, and says so:
        // here (before the terminal is taken) and in the system log.
        if (auto engine = SpeechEngine::start()) {
            p->speechEngine = *engine;
            p->speakLegend = o.speakLegend;
        } else {
            p->noClearVoice = engine.error();
            std::fprintf(stderr, "thevexv1: no clear voice, the one-bit voice speaks: %s\n", p->noClearVoice.c_str());
        }
    }

    // A game port that cannot serve is said before the screen is touched.
    auto gamePort = makeGamePort(*p->clock, o.gamePort, o.folder, o.contacts);
    if (!gamePort) return unexpected(gamePort.error());
    p->gamePort = *std::move(gamePort);

    p->printer = makeDevicePrinter(o.lpt1);  // opened at start, kept for the run
    if (!o.syslogPath.empty()) p->systemLog = std::make_unique<SystemLog>(o.syslogPath);
    if (o.beforeTerminal) {
        if (auto checked = o.beforeTerminal(); !checked) return unexpected(checked.error());
    }

    if (o.terminal) {
        auto console = startTerminal(*p->screen, *p->clock, p->keyboard, o.quietIdle);
        if (!console) return unexpected(console.error());
        p->console = *std::move(console);
    } else {
        // The script was checked with the other settings.
        auto steps = parseTypistScript(o.keys);
        if (!steps) return unexpected(steps.error());
        catchStopSignals();
        p->keyboard = std::make_unique<TypistKeyboard>(*p->clock, *std::move(steps));
    }
    return p;
}

Platform::~Platform() = default;

const std::vector<std::string>& Platform::shutdown() {
    if (shutDown) return outputFailures;
    shutDown = true;
    if (speaker) {
        if (speaker->sounding()) speaker->off();
        outputFailures = speaker->finish();
    }
    // The run's last records are on the disk before it ends.
    if (files) {
        if (int code = files->flushNow())
            outputFailures.push_back("EVENT.DAT: the last records could not be flushed to the disk (DOS code " +
                                     std::to_string(code) + ")");
    }
    if (screenFd.valid() && screen) {
        const std::string text = screen->fileText();
        int err = 0;
        for (size_t done = 0; done < text.size() && !err;) {
            ssize_t n = ::write(screenFd.get(), text.data() + done, text.size() - done);
            if (n > 0) done += static_cast<size_t>(n);
            else if (n < 0 && errno == EINTR) continue;
            else err = n < 0 ? errno : ENOSPC;
        }
        if (screenFd.close() != 0 && !err) err = errno;
        if (err) outputFailures.push_back("cannot write the screen file " + escapedForMessage(screenFile) + ": " + std::strerror(err));
    }
    if (console) console->stop();
    return outputFailures;
}

HeadlessPlatform makeHeadlessPlatform(const HeadlessOptions& o) {
    HeadlessPlatform h;
    auto p = std::make_unique<Platform>();
    int64_t start = o.startEpoch;
    if (start == 0) parseStartTime("2024-03-05T09:05", start);
    p->clock = makeVirtualClock(start);
    p->screen = std::make_unique<Screen>();
    p->windows = std::make_unique<WindowKit>(*p->screen, *p->clock);
    p->speaker = std::make_unique<Speaker>(*p->clock);
    h.events = std::make_shared<std::vector<SpeakerEvent>>();
    p->speaker->addSink(std::make_unique<EventListSink>(h.events));
    auto printer = std::make_unique<MemoryPrinter>();
    h.printer = printer.get();
    p->printer = std::move(printer);
    p->files = std::make_unique<DiskFiles>(o.folder);
    p->gamePort = std::make_unique<SimGamePort>(*p->clock, o.folder + "/GAMEPORT.SIM");
    auto kb = std::make_unique<TypistKeyboard>(*p->clock, parseTypistScript(o.keys).value());  // a test's own script
    kb->setEndWhenDone(false);
    p->keyboard = std::move(kb);
    h.platform = std::move(p);
    return h;
}

}  // namespace vex
