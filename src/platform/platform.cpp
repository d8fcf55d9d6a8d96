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

std::vector<std::string> splitCommas(const std::string& s) {
    std::vector<std::string> out;
    std::stringstream in(s);
    std::string item;
    while (std::getline(in, item, ',')) out.push_back(item);
    return out;
}

// Sound outputs: auto, alsa[:DEVICE], wav:PATH, log:PATH, none.
bool checkSoundItem(const std::string& item, std::string& error) {
    if (item == "auto" || item == "none" || item == "alsa" || item.rfind("alsa:", 0) == 0) {
        if (item.rfind("alsa:", 0) == 0 && item.size() == 5) {
            error = "VEX_SOUND: alsa: needs a device name";
            return false;
        }
        return true;
    }
    if ((item.rfind("wav:", 0) == 0 || item.rfind("log:", 0) == 0) && item.size() > 4) return true;
    error = "VEX_SOUND: unknown output '" + escapedForMessage(item) + "' (use auto, alsa[:DEVICE], wav:PATH, log:PATH or none)";
    return false;
}

// on: the system's own log socket; unix:PATH: another one; off: none.
bool parseSyslogSetting(const std::string& s, std::string& path, std::string& error) {
    if (s == "off") path.clear();
    else if (s == "on") path = "/dev/log";
    else if (s.rfind("unix:", 0) == 0 && s.size() > 5) path = s.substr(5);
    else {
        error = "VEX_SYSLOG: unknown value '" + escapedForMessage(s) + "' (use on, unix:PATH or off)";
        return false;
    }
    if (path.size() > SystemLog::kMaxPath) {
        error = "VEX_SYSLOG: the socket path is longer than " + std::to_string(SystemLog::kMaxPath) + " bytes";
        return false;
    }
    return true;
}

// off, or the seconds (1 to 3600) after which a wait before monitoring goes on by itself.
bool parseUnattended(const std::string& s, int& seconds, std::string& error) {
    if (s == "off") {
        seconds = 0;
        return true;
    }
    int value = 0;
    bool ok = !s.empty() && s.size() <= 4;
    for (char c : s) ok = ok && c >= '0' && c <= '9';
    if (ok) value = std::stoi(s);
    if (!ok || value < 1 || value > 3600) {
        error = "VEX_UNATTENDED: '" + escapedForMessage(s) + "' is not a number of seconds from 1 to 3600 (or off)";
        return false;
    }
    seconds = value;
    return true;
}

}  // namespace

bool parsePlatformOptions(const std::function<const char*(const char*)>& getenv, PlatformOptions& o,
                          std::string& error) {
    auto get = [&](const char* name) -> const char* { return getenv(name); };
    if (const char* v = get("VEX_CONSOLE")) {
        std::string s = v;
        if (s == "terminal") o.terminal = true;
        else if (s == "headless") o.terminal = false;
        else { error = "VEX_CONSOLE: unknown value '" + escapedForMessage(s) + "' (use terminal or headless)"; return false; }
    }
    if (const char* v = get("VEX_KEYS")) {
        o.keys = v;
        std::vector<TypistStep> steps;
        if (!parseTypistScript(o.keys, steps, error)) return false;
    }
    if (const char* v = get("VEX_SCREEN")) {
        if (!*v) { error = "VEX_SCREEN: empty path"; return false; }
        o.screenFile = v;
    }
    if (const char* v = get("VEX_CLOCK")) {
        std::string s = v;
        if (s == "real") o.virtualClock = false;
        else if (s == "virtual") o.virtualClock = true;
        else { error = "VEX_CLOCK: unknown value '" + escapedForMessage(s) + "' (use real or virtual)"; return false; }
    }
    if (const char* v = get("VEX_START")) {
        if (!parseStartTime(v, o.startEpoch)) {
            error = "VEX_START: '" + escapedForMessage(v) + "' is not a date and time YYYY-MM-DDTHH:MM[:SS]";
            return false;
        }
        o.startGiven = true;
    }
    if (!o.startGiven) o.startEpoch = systemLocalEpoch();
    if (const char* v = get("VEX_SOUND")) {
        o.sound = splitCommas(v);
        if (o.sound.empty()) { error = "VEX_SOUND: empty"; return false; }
        for (const auto& item : o.sound)
            if (!checkSoundItem(item, error)) return false;
    }
    if (const char* v = get("VEX_LPT1")) {
        if (!*v) { error = "VEX_LPT1: empty path"; return false; }
        o.lpt1 = v;
    }
    if (const char* v = get("VEX_GAMEPORT")) {
        std::string s = v;
        if (!validGamePortSetting(s)) {
            error = "VEX_GAMEPORT: unknown value '" + escapedForMessage(s) +
                    "' (use sim[:PATH], joystick[:DEVICE] or buttons[:DEVICE])";
            return false;
        }
        o.gamePort = s;
    }
    if (!parseContactSettings(get("VEX_CONTACTS"), get("VEX_CONTACTS_NC"), o.contacts, error)) return false;
    if (const char* v = get("VEX_SYSLOG")) {
        if (!parseSyslogSetting(v, o.syslogPath, error)) return false;
    }
    if (const char* v = get("VEX_UNATTENDED")) {
        if (!parseUnattended(v, o.unattendedSeconds, error)) return false;
    }
    if (const char* v = get("VEX_QUIET_IDLE")) {
        std::string s = v;
        if (s == "on") o.quietIdle = true;
        else if (s == "off") o.quietIdle = false;
        else { error = "VEX_QUIET_IDLE: unknown value '" + escapedForMessage(s) + "' (use on or off)"; return false; }
    }
    if (const char* v = get("VEX_VOICE")) {
        std::string s = v;
        if (s == "onebit") o.clearVoice = false;
        else if (s == "clear") o.clearVoice = true;
        else { error = "VEX_VOICE: unknown value '" + escapedForMessage(s) + "' (use onebit or clear)"; return false; }
    }
    if (const char* v = get("VEX_SPEAK_LEGEND")) {
        std::string s = v;
        if (s == "on") o.speakLegend = true;
        else if (s == "off") o.speakLegend = false;
        else { error = "VEX_SPEAK_LEGEND: unknown value '" + escapedForMessage(s) + "' (use on or off)"; return false; }
        if (o.speakLegend && !o.clearVoice) {
            error = "VEX_SPEAK_LEGEND=on needs VEX_VOICE=clear (the one-bit voice has no words for a legend)";
            return false;
        }
    }
    return true;
}

std::unique_ptr<Platform> makePlatform(const PlatformOptions& o, std::string& error) {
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
        p->screenFd = ::open(o.screenFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (p->screenFd < 0) {
            error = "cannot write the screen file " + escapedForMessage(o.screenFile) + ": " + std::strerror(errno);
            return nullptr;
        }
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
        std::unique_ptr<SoundSink> sink = item.rfind("wav:", 0) == 0 ? makeWavSink(item.substr(4), error)
                                                                       : makeLogSink(item.substr(4), error);
        if (!sink) return nullptr;
        sinks.push_back(std::move(sink));
    }
    if (o.terminal) {
        if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
            error = "no terminal: start thevexv1 in a terminal, or set VEX_CONSOLE=headless";
            return nullptr;
        }
    }
    if (wantAlsa && o.virtualClock && alsaRequired) {
        error = "VEX_SOUND: ALSA playback needs the real clock (VEX_CLOCK=real)";
        return nullptr;
    }
    // On the virtual clock nothing can play in real time, so auto asks for no device there.
    if (wantAlsa && !o.virtualClock) {
        std::string why;
        if (auto alsa = makeAlsaSink(alsaDevice, *p->clock, true, why)) {
            sinks.push_back(std::move(alsa));
        } else {
            // A panel without sound still monitors, and says so: here (before the terminal is taken,
            // so the line stays readable), on the board and in the system log.
            p->noSoundDevice = why;
            std::fprintf(stderr, "thevexv1: no sound device, the panel runs without sound: %s\n", why.c_str());
        }
    }
    for (auto& s : sinks) p->speaker->addSink(std::move(s));
    if (o.clearVoice) {
        // A panel whose engine data is missing still speaks, with the one-bit voice, and says so:
        // here (before the terminal is taken) and in the system log.
        p->speechEngine = SpeechEngine::start(p->noClearVoice);
        if (p->speechEngine) p->speakLegend = o.speakLegend;
        else std::fprintf(stderr, "thevexv1: no clear voice, the one-bit voice speaks: %s\n", p->noClearVoice.c_str());
    }

    // A game port that cannot serve is said before the screen is touched.
    p->gamePort = makeGamePort(*p->clock, o.gamePort, o.folder, error, o.contacts);
    if (!p->gamePort) return nullptr;

    p->printer = makeDevicePrinter(o.lpt1);  // opened at start, kept for the run
    if (!o.syslogPath.empty()) p->systemLog = std::make_unique<SystemLog>(o.syslogPath);
    if (o.beforeTerminal && !o.beforeTerminal(error)) return nullptr;

    if (o.terminal) {
        p->console = startTerminal(*p->screen, *p->clock, p->keyboard, o.quietIdle, error);
        if (!p->console) return nullptr;
    } else {
        catchStopSignals();
        std::vector<TypistStep> steps;
        parseTypistScript(o.keys, steps, error);
        p->keyboard = std::make_unique<TypistKeyboard>(*p->clock, std::move(steps));
    }
    return p;
}

Platform::~Platform() {
    if (screenFd >= 0) ::close(screenFd);
}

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
    if (screenFd >= 0 && screen) {
        const std::string text = screen->fileText();
        int err = 0;
        for (size_t done = 0; done < text.size() && !err;) {
            ssize_t n = ::write(screenFd, text.data() + done, text.size() - done);
            if (n > 0) done += static_cast<size_t>(n);
            else if (n < 0 && errno == EINTR) continue;
            else err = n < 0 ? errno : ENOSPC;
        }
        if (::close(screenFd) != 0 && !err) err = errno;
        screenFd = -1;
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
    std::vector<TypistStep> steps;
    std::string err;
    parseTypistScript(o.keys, steps, err);
    auto kb = std::make_unique<TypistKeyboard>(*p->clock, std::move(steps));
    kb->setEndWhenDone(false);
    p->keyboard = std::move(kb);
    h.platform = std::move(p);
    return h;
}

}  // namespace vex
