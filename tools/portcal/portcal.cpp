// portcal: measures each game-port timer with its two contacts in their four combinations and writes
// IOSET.DAT, the thresholds ALARM mode reads. Runs on the same platform as the program (VEX_*).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "calibration.hpp"
#include "platform/platform.hpp"
#include "platform/ports/one_shots.hpp"
#include "platform/program_end.hpp"
#include "text/io_status.hpp"

namespace vex::portcal {
namespace {

// Indexed by Combination: the first word is for the timer's odd-numbered point, the second for the
// even one.
const char* const kSteps[4] = {"OPEN   and OPEN  ", "CLOSED and OPEN  ", "OPEN   and CLOSED", "CLOSED and CLOSED"};
// Timer t has row 5 + t, so the table fills rows 5 to 8.
constexpr int kTableRow = 5;
constexpr int kColumns[4] = {18, 30, 42, 54};  // where each combination's level is shown

// Cuts or pads to exactly the width, so new text wipes out a longer one written at the same place
// before.
std::string fixed(const std::string& s, size_t width) {
    std::string out = s.substr(0, width);
    out.resize(width, ' ');
    return out;
}

// Holds one calibration from the first frame to the written file. The platform and screen are
// borrowed and must outlive it; levels fills up step by step and is judged only when all sixteen
// are in.
struct Session {
    Platform& pf;
    Screen& s;
    bool driveSim;
    std::string simPath;
    Levels levels{};

    void drawFrame() {
        s.textColor(lightGrey);
        s.textBackground(black);
        s.clrScr();
        pf.windows->hideCursor();
        s.writeIn(1, 1, fixed("  PORTCAL  Game-port calibration for The V.E.X.        writes IOSET.DAT", 80), white, blue);
        s.writeIn(2, 3, "Timer  Points   Both open   1st closed  2nd closed  Both closed   Low  Mid High", yellow, black);
        for (int t = 0; t < 4; ++t) {
            std::string pts = std::to_string(2 * t + 1) + " and " + std::to_string(2 * t + 2);
            s.writeIn(2, kTableRow + t, fixed(std::string(kTimerNames[t]) + "     " + pts, 15), lightGrey, black);
        }
        // The frame leaves rows 12 to 15 free inside it, where prompt writes 74 columns from
        // column 4.
        pf.windows->box(2, 11, 79, 16, lightGrey, blue, Frame::single);
    }

    // The simulator stands in for a technician's hands: the contacts of this step, all others open.
    void setSimContacts(int timer, int combination) {
        // One character for each point, '1' for closed. Timer 2 with its second contact closed
        // gives 00000100, which is point 6.
        std::string contacts(8, '0');
        if (combination == firstClosed || combination == bothClosed) contacts[static_cast<size_t>(timer) * 2] = '1';
        if (combination == secondClosed || combination == bothClosed) contacts[static_cast<size_t>(timer) * 2 + 1] = '1';
        // The temporary stream closes at the end of the statement, so the whole line is in the
        // file before the next count is taken.
        std::ofstream(simPath, std::ios::trunc) << contacts << "\n";
    }

    void prompt(int timer, int combination, uint16_t live) {
        const std::string what = std::string("Timer ") + kTimerNames[timer] + ":  set point " +
                                 std::to_string(2 * timer + 1) + " and point " + std::to_string(2 * timer + 2) +
                                 " to  " + kSteps[combination];
        s.writeIn(4, 12, fixed(what, 74), white, blue);
        s.writeIn(4, 13, fixed("Live count: " + std::to_string(live), 74), yellow, blue);
        s.writeIn(4, 15, fixed("Then press ENTER to measure.   ESC ends without writing IOSET.DAT.", 74), lightGrey, blue);
    }

    // True on Enter, false on Escape; the live count is shown about ten times a second meanwhile.
    bool waitForEnter(int timer, int combination) {
        GamePort& port = *pf.gamePort;
        // One bit for each timer: timer 2 gives 4.
        const uint8_t mask = static_cast<uint8_t>(1 << timer);
        for (;;) {
            prompt(timer, combination, timeOneShot(port, mask));
            if (!pf.keyboard->keyPressed(100.0)) continue;
            const uint8_t k = pf.keyboard->readKey();
            // The second byte is read and dropped, so a scan code of 13 or 27 cannot pass for
            // Enter or Escape; k stays 0 and the loop goes on.
            if (k == 0) pf.keyboard->readKey();  // an extended key: its scan code
            if (k == 13) return true;
            if (k == 27) return false;
        }
    }

    uint16_t measure(int timer) {
        std::array<uint16_t, 101> reads{};
        // One stray count has no effect on the median; a timer is taken as dead only when at least
        // 51 of its 101 shots come back so.
        for (auto& r : reads) r = timeOneShot(*pf.gamePort, static_cast<uint8_t>(1 << timer));
        return median(reads);
    }

    // Up to three rows of 78 columns, broken between words.
    void showResult(const std::string& text, int fg, int bg) {
        std::istringstream words(text);
        std::string word, row;
        int y = 18;
        auto put = [&] {
            // Rows 18 to 20 are used and further text is dropped, which keeps row 21 free for the
            // closing prompt in main.
            if (y <= 20) s.writeIn(2, y++, fixed(row, 78), fg, bg);
            row.clear();
        };
        while (words >> word) {
            // The 1 is the space between words: a row of 40 takes a word of 37 letters, and one of
            // 38 starts a new row.
            if (!row.empty() && row.size() + 1 + word.size() > 78) put();
            row += (row.empty() ? "" : " ") + word;
        }
        if (!row.empty()) put();
    }

    // Returns 0 only once IOSET.DAT is written; Escape, refused levels and a failed write all
    // return 1.
    int run() {
        drawFrame();
        for (int t = 0; t < 4; ++t) {
            for (int c = 0; c < 4; ++c) {
                // Set before the wait, so the live count already shows the contacts of this step.
                if (driveSim) setSimContacts(t, c);
                if (!waitForEnter(t, c)) {
                    showResult("Ended without measuring all four timers; IOSET.DAT is unchanged.", yellow, black);
                    return 1;
                }
                // c runs in the order of Combination, which computeThresholds relies on when it
                // expects rising levels.
                levels[static_cast<size_t>(t)][static_cast<size_t>(c)] = measure(t);
                const int v = levels[static_cast<size_t>(t)][static_cast<size_t>(c)];
                s.writeIn(kColumns[c], kTableRow + t, fixed(v >= kDeadTimer ? "never" : std::to_string(v), 10),
                          lightGreen, black);
            }
        }
        Result r = computeThresholds(levels);
        // A refusal returns before the file is touched, so bad levels cannot replace a working
        // IOSET.DAT.
        if (!r.ok) {
            showResult("IOSET.DAT NOT written: " + r.refusal + ".", white, red);
            return 1;
        }
        for (int t = 0; t < 4; ++t) {
            std::string th;
            for (int k = 1; k <= 3; ++k) {
                std::string n = std::to_string(r.reference[static_cast<size_t>(t) * 3 + static_cast<size_t>(k)]);
                // Right-aligns each number in five columns under its heading: 57 gets three spaces
                // before it. The cap at 4 keeps at least one space and the unsigned difference
                // from wrapping.
                th += std::string(5 - std::min<size_t>(n.size(), 4), ' ') + n;
            }
            s.writeIn(66, kTableRow + t, th, white, black);
        }
        const int code = writeIoSetDat(*pf.files, r.reference);
        if (code != 0) {
            showResult("IOSET.DAT could not be written: " + std::string(ioStatusMessage(static_cast<int16_t>(code))) +
                           " (code " + std::to_string(code) + "); the old file is unchanged.",
                       white, red);
            return 1;
        }
        showResult("IOSET.DAT written. ALARM mode reads these thresholds from the next start.", black, green);
        return 0;
    }
};

}  // namespace
}  // namespace vex::portcal

int main(int argc, char** argv) {
    bool driveSim = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--drive-sim") == 0) {
            driveSim = true;
        } else {
            // Asked for: standard output and success; as the answer to a wrong argument: standard error and 2.
            const bool asked = argc == 2 && (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0);
            std::fprintf(asked ? stdout : stderr,
                         "usage: portcal [--drive-sim]   (the game port is chosen by VEX_GAMEPORT)\n");
            return asked ? 0 : 2;
        }
    }
    vex::PlatformOptions options;
    if (auto parsed = vex::parsePlatformOptions([](const char* n) { return std::getenv(n); }, options); !parsed) {
        std::fprintf(stderr, "portcal: %s\n", parsed.error().c_str());
        return 2;
    }
    // Stays empty for a port other than the simulator, which the check below relies on. "sim"
    // means the file in the platform's folder, and "sim:/tmp/x" means /tmp/x.
    std::string simPath;
    if (options.gamePort == "sim") simPath = options.folder + "/GAMEPORT.SIM";
    else if (options.gamePort.rfind("sim:", 0) == 0) simPath = options.gamePort.substr(4);
    if (driveSim && simPath.empty()) {
        std::fprintf(stderr, "portcal: --drive-sim needs the simulator (VEX_GAMEPORT=sim[:PATH])\n");
        return 2;
    }
    // The simulator file is put back as it was when the run ends.
    std::string savedSim;
    // Tells a missing file from an empty one, since savedSim is empty for both: the first is
    // deleted again at the end, the second restored.
    bool hadSim = false;
    if (driveSim) {
        // Read before the session writes its first contacts, and in binary so that the same bytes
        // go back.
        std::ifstream in(simPath, std::ios::binary);
        if (in) {
            std::stringstream ss;
            ss << in.rdbuf();
            savedSim = ss.str();
            hadSim = true;
        }
    }
    auto made = vex::makePlatform(options);
    if (!made) {
        std::fprintf(stderr, "portcal: %s\n", made.error().c_str());
        return 2;
    }
    const std::unique_ptr<vex::Platform>& platform = *made;
    // Stands if ProgramEnd cuts the run short with code 0, so an unfinished calibration does not
    // count as success.
    int code = 1;
    std::string message;
    vex::portcal::Session session{*platform, *platform->screen, driveSim, simPath};
    try {
        code = session.run();
        platform->screen->writeIn(2, 21, "Press ENTER to end.", vex::lightGrey, vex::black);
        // ProgramEnd can also arrive here, after run has set the code; an end code of 0 then keeps
        // the result.
        while (platform->keyboard->readKey() != 13) {
        }
    } catch (const vex::ProgramEnd& end) {
        // The typist's script used up ends the run as if switched off; the outcome stands.
        if (end.code != 0) code = end.code;
        message = end.message;
    }
    // The shell's prompt on a line of its own below the last screen.
    if (platform->console) platform->console->leaveOnFreshLine();
    platform->shutdown();
    // Put back after the shutdown, when the session has made its last change to the contacts.
    if (driveSim) {
        if (hadSim) std::ofstream(simPath, std::ios::binary | std::ios::trunc) << savedSim;
        else ::unlink(simPath.c_str());
    }
    // Printed last, after the platform has shut down, so the message does not land in the middle
    // of the drawn screen.
    if (!message.empty()) std::fprintf(stderr, "portcal: %s\n", message.c_str());
    return code;
}
