#include "control/run.hpp"

#include <cstdio>
#include <string_view>

#include "control/menu_flow.hpp"
#include "control/monitor_flow.hpp"
#include "monitor/operator_keys.hpp"
#include "platform/program_end.hpp"
#include "recorder/event_recorder.hpp"
#include "site/web/web_view.hpp"
#include "recorder/log_record.hpp"
#include "site/links.hpp"
#include "state/clear_voice_start.hpp"
#include "sound/effects.hpp"
#include "sound/speech.hpp"
#include "text/texts.hpp"
#include "state/waits.hpp"

namespace vex {
namespace {

// The maker's notice in the usage screen's banner box: three lines of 23 characters.
constexpr std::string_view kNoticeLines[3] = {
    " (C) The V.E.X. Makers ",
    "  All Rights Reserved  ",
    "  8 Point Annunciator  ",
};
static_assert(kNoticeLines[0].size() == 23 && kNoticeLines[1].size() == 23 && kNoticeLines[2].size() == 23);

// The command line as DOS hands it over: words separated by blanks or control characters.
std::vector<Text> commandWords(const std::vector<std::string>& args) {
    std::vector<Text> words;
    Text word;
    for (const auto& arg : args) {
        for (char c : arg + " ") {
            if (static_cast<unsigned char>(c) <= 32) {
                if (!word.empty()) words.push_back(word);
                word.clear();
            } else {
                word += c;
            }
        }
    }
    return words;
}

// The web view mirrors the screen in every mode: the board goes to the hub whenever the program
// asks for a key with a changed screen. Stopped (every viewer cut) on every way out of the run.
struct WebLink {
    std::unique_ptr<WebView> view;
    Annunciator* a = nullptr;
    ~WebLink() {
        if (!a) return;
        a->keyboard.onAsk(nullptr);  // the keyboard outlives the run's state
        // The last screen (the exit screen, say) still reaches the viewers: a panel switched off
        // is told from one that died.
        handBoardToSite(*a);
        view->finish(300);
    }
};

std::unique_ptr<WebLink> startWebLink(Annunciator& a, const SiteSettings& site) {
    if (site.webAddress.empty()) return nullptr;
    auto view = WebView::start(a.hub, WebSettings{site.webAddress, site.webPort, site.webToken});
    if (!view) throw ProgramEnd{2, view.error()};
    auto link = std::make_unique<WebLink>();
    link->view = *std::move(view);
    if (site.webPort == 0) tellListening(a.hub, a.pf, "VEX_WEB", site.webAddress, link->view->port());
    link->a = &a;
    a.keyboard.onAsk([&a, handed = ~uint64_t{0}]() mutable {
        const uint64_t now = a.screen.generation();  // written on this thread only
        if (now == handed) return;
        handed = now;
        handBoardToSite(a, SiteMoment::midPass);  // a key may be asked for in the middle of a pass
    });
    return link;
}

}  // namespace

void startUp(Annunciator& a, const std::vector<std::string>& args) {
    Screen& s = a.screen;
    a.optionWord = "NONE";
    a.showUsage = true;
    a.demoMode = false;
    a.printerKeyEnabled = false;
    a.fileKeyEnabled = false;

    s.textBackground(black);
    a.windows.hideCursor();
    machEffect(a.sound);
    s.clrScr();

    s.textColor(yellow + 16);
    s.textBackground(black);
    s.gotoXY(1, 3);
    s.write(" Working");
    drillEffect(a.sound);

    a.windows.growBox(1, 1, 80, 4, 0, 0, Frame::none);
    warbleCue(a.sound);

    auto words = commandWords(args);
    if (!words.empty()) {
        a.runMode = upperCased(words[0]);
        a.optionWord = words.size() > 1 ? upperCased(words[1]) : Text();
    }

    s.textColor(yellow);
    s.textBackground(red);
    s.gotoXY(9, 1);
    s.write(cp("░░░▒▒▓ "));
    s.gotoXY(65, 1);
    s.write(cp(" ▓▒▒░░░"));
    s.textColor(red);
    s.textBackground(lightGrey);
    s.gotoXY(16, 1);
    s.write(" SETTING UP MEMORY FOR USE * 4 TO 10 Seconds MAX ");

    // The clear voice's words are made while the banner is up; the one-bit store is calibrated still,
    // for the strings that are no word of the vocabulary.
    startClearVoice(a);
    if (!a.pf.noClearVoice.empty()) logPanelFault(a, "NOVOICE", "no clear voice, the one-bit voice speaks: " + a.pf.noClearVoice);
    calibrateSpeech(a.sound);
    warbleCue(a.sound);

    s.textColor(red + 16);
    s.textBackground(lightGrey);
    s.gotoXY(16, 1);
    s.write(" MEMORY NOW READY FOR  The V.E.X. ANNUNCIATOR.... ");
    a.clock.delay(500);
    machEffect(a.sound);

    a.windows.growBox(1, 1, 80, 3, 0, 0, Frame::none);
    a.windows.saveScreen(1);
    conLowEffect(a.sound);
    warbleCue(a.sound);
}

void showUsageScreen(Annunciator& a) {
    Screen& s = a.screen;
    WindowKit& w = a.windows;
    auto say = [&](int x, int y, std::string_view text) {
        s.gotoXY(x, y);
        s.write(Text(text));
    };

    w.growBox(1, 1, 80, 25, 0, 0, Frame::none);
    extraEffect(a.sound);
    flushKeyboard(a);
    drillEffect(a.sound);

    s.textColor(white);
    s.textBackground(black);
    s.clrScr();
    machEffect(a.sound);

    w.growBox(1, 1, 57, 4, 15, 1, Frame::single);
    s.textBackground(blue);
    beepCue(a.sound);
    w.growBox(1, 5, 57, 15, 15, 4, Frame::doubled);
    beepCue(a.sound);
    w.growBox(2, 6, 56, 14, 0, 0, Frame::none);
    warbleCue(a.sound);

    s.textColor(white);
    s.textBackground(blue);
    say(3, 2, "<<<<< The  V.E.X. is Command line Tail Software >>>>>");
    say(3, 3, "To RUN The V.E.X. , use the Following at DOS Prompt!!");
    buzzCue(a.sound);
    buzzCue(a.sound);

    s.textBackground(black);
    a.clock.delay(500);
    machEffect(a.sound);
    drillEffect(a.sound);

    s.textColor(yellow);
    say(3, 7, "THEVEXV1 MENU      (Do this FIRST to SET-UP Options)");
    beepCue(a.sound);
    a.clock.delay(200);
    s.textColor(green);
    say(3, 9, "THEVEXV1 DEMO      (Do this SECOND to use the DEMO )");
    beepCue(a.sound);
    a.clock.delay(300);
    s.textColor(lightRed);
    say(3, 11, "THEVEXV1 ALARM     (Do this to ACTIVATE Annunciator)");
    beepCue(a.sound);
    a.clock.delay(300);
    warbleCue(a.sound);
    s.textColor(lightBlue);
    say(3, 14, "Make Sure You RUN PORTCAL Before Running THEVEXV1 ");
    havicEffect(a.sound);

    w.growBox(1, 18, 26, 23, 14, 4, Frame::doubleVertical);
    s.textColor(yellow);
    s.textBackground(red);
    a.clock.delay(400);
    say(3, 19, kNoticeLines[0]);
    havicEffect(a.sound);
    say(3, 20, kNoticeLines[1]);
    machEffect(a.sound);
    say(3, 21, kNoticeLines[2]);
    extraEffect(a.sound);
    say(3, 22, "  The V.E.X.  Ver.1.1  ");
    conLowEffect(a.sound);

    s.gotoXY(3, 23);
    s.writeLn();
    drillEffect(a.sound);
}

namespace {

// The site links live as long as the board they read, and are stopped on every way out of the run.
struct RunningLinks {
    RunningLinks(Annunciator& a, Platform& pf, SiteSettings& site, std::vector<std::string>& report)
        : a(a), links(a.hub, pf, site), report(report) {}
    ~RunningLinks() {
        // Every state still waiting goes out before the links stop: the last ones they are given
        // are the points' last real states.
        handStatesToSite(a, SiteMoment::runEnd);
        links.stop();
        // The log's last records are out (or lost) now: a loss not yet noted shows on the final board.
        if (a.monitoring) showSiteLogFailure(a);
        report = links.report();
    }
    Annunciator& a;
    SiteLinks links;
    std::vector<std::string>& report;
};

}  // namespace

int runProgram(Platform& platform, const std::vector<std::string>& args, SiteSettings& site) {
    int code = 0;
    std::string message;
    std::vector<std::string> lostRecords;
    std::vector<std::string> linkReport;
    try {
        Annunciator a(platform);
        // The links stop after the web view (which shows the run's last screen), before the board goes.
        RunningLinks running(a, platform, site, linkReport);
        if (auto started = running.links.start(); !started) throw ProgramEnd{2, started.error()};
        const auto web = startWebLink(a, site);
        try {
            startUp(a, args);
            // Each test sees the mode of its moment: MENU may hand over to DEMO or ALARM.
            if (a.runMode == "MENU") runMenuFlow(a);
            if (a.runMode == "ALARM") runMonitorFlow(a, false);
            if (a.runMode == "DEMO") runMonitorFlow(a, true);
            if (a.showUsage) showUsageScreen(a);
            code = a.exitCode;
        } catch (const ProgramEnd&) {
            // A stop signal can come inside an alarm's sound or speech, before its record is written:
            // the board showed it, so the record is written before the program ends.
            if (stopRequested() != 0) lostRecords = writeOwedRecords(a);
            throw;
        }
    } catch (const ProgramEnd& end) {
        code = end.code;
        message = end.message;
        if ((end.broken || stopRequested() != 0) && platform.console) platform.console->leaveOnFreshLine();
    }
    const auto& failures = platform.shutdown();
    if (!message.empty()) std::fprintf(stderr, "thevexv1: %s\n", message.c_str());
    for (const auto& why : lostRecords) std::fprintf(stderr, "thevexv1: %s\n", why.c_str());
    // A screen file or sound output that could not be written is no result to read.
    for (const auto& why : failures) std::fprintf(stderr, "thevexv1: %s\n", why.c_str());
    if (code == 0 && !failures.empty()) code = 1;
    for (const auto& note : platform.endNotes) std::fprintf(stderr, "thevexv1: %s\n", note.c_str());
    // Lost log messages are told, but change no exit code: the printer and EVENT.DAT had every record.
    if (platform.systemLog && platform.systemLog->failures() > 0)
        std::fprintf(stderr, "thevexv1: %s\n", platform.systemLog->lossReport().c_str());
    for (const auto& line : linkReport) std::fprintf(stderr, "thevexv1: %s\n", line.c_str());
    return code;
}

int runProgram(Platform& platform, const std::vector<std::string>& args) {
    SiteSettings none;
    return runProgram(platform, args, none);
}

}  // namespace vex
