#include "control/title_screen.hpp"

#include <cmath>

#include "state/annunciator.hpp"
#include "sound/music.hpp"
#include "sound/speech.hpp"

namespace vex {
namespace {

// "The" and the initials V.E.X., in full blocks; row 10 is left for the words that complete them.
constexpr std::array<std::string_view, 8> kLogo = {
    "███ █          ██        ██    ████████    ██      ██   ",
    " █  █          ██        ██    ██           ██    ██    ",
    " █  ████ ████   ██      ██     ██            ██  ██     ",
    " █  █  █ █  █   ██      ██     ██████         ████      ",
    " █  █  █ ████    ██    ██      ██            ██  ██     ",
    " █  █  █ █        ██  ██       ██           ██    ██    ",
    " █  █  █ ████      ████     ██ ████████ ██ ██      ██ ██",
    "                                                        ",
};

// A shadow to the right of each stroke: (column, row) of the pair's first cell.
constexpr std::array<std::pair<int, int>, 33> kShading = {{
    {20, 3}, {42, 3}, {54, 3}, {68, 3}, {17, 4}, {20, 4}, {42, 4}, {48, 4}, {67, 4}, {17, 5}, {28, 5},
    {41, 5}, {48, 5}, {66, 5}, {17, 6}, {28, 6}, {41, 6}, {52, 6}, {65, 6}, {17, 7}, {28, 7}, {40, 7},
    {48, 7}, {66, 7}, {17, 8}, {25, 8}, {39, 8}, {48, 8}, {67, 8}, {17, 9}, {28, 9}, {38, 9}, {68, 10},
}};

// A N N U N C I A T O R, four columns a letter with one between.
constexpr std::array<std::string_view, 3> kBanner = {
    "▄▀▀▄ █▄ █ █▄ █ █  █ █▄ █ ▄▀▀▀ ▀█▌▀ ▄▀▀▄ ▀█▌▀ ▄▀▀▄ █▀▀▄",
    "█▄▄█ █ ▀█ █ ▀█ █  █ █ ▀█ █     █▌  █▄▄█  █▌  █  █ █▄▄▀",
    "█  █ █  █ █  █ ▀▄▄▀ █  █ ▀▄▄▄ ▄█▌▄ █  █  █▌  ▀▄▄▀ █ ▀▄",
};

// The presenter line of row 1 from column 29, and where its last word starts.
constexpr std::string_view kPresenterLine = " The V.E.X. Makers Present ";
constexpr int kPresentColumn = 29 + 19;
constexpr std::string_view kPresentWord = "Present";
static_assert(kPresenterLine.substr(19, 7) == kPresentWord);

// Row 22 from column 21; spoken as one word, two, two, then the makers' name in three.
constexpr std::string_view kCreditLine = "Designed and Built for You, The V.E.X. Makers";

// The three words of row 10 that complete the initials, at columns 30, 46 and 58.
struct LogoWord {
    int column;
    std::string_view text, phonemes;
};
constexpr LogoWord kLogoWords[3] = {
    {30, "Voice", "V-OH-EE-S"}, {46, "Event", "EE-V-EH-N-T"}, {58, "eXpress", "EH-K-S-P-R-EH-S"}};

constexpr const char* kTheMakers[3] = {"TH-UH", "V-EH-K-S", "M-A-EE-K-R-Z"};

// The title tune's opening commands and its sixteen figures: 48 legato notes of 33 ms.
constexpr const char* kTuneStart = "l64mlt115";
constexpr const char* kTuneFigures[4] = {"o1eo2ae", "o1fo2ae", "o1do2ae", "o1eco2d"};

void writeAt(Screen& s, int x, int y, std::string_view utf8) {
    s.gotoXY(x, y);
    s.write(cp(utf8));
}

void playTitleTune(Annunciator& a) {
    playTune(a.sound, kTuneStart);
    for (const char* figure : kTuneFigures)
        for (int i = 0; i < 4; ++i) playTune(a.sound, figure);
}

}  // namespace

const std::array<std::string_view, 8>& titleLogo() { return kLogo; }
const std::array<std::pair<int, int>, 33>& titleShadingPairs() { return kShading; }
const std::array<std::string_view, 3>& titleBanner() { return kBanner; }

void showTitleScreen(Annunciator& a) {
    Screen& s = a.screen;
    DateTime now = a.clock.now();
    auto secondOfDay = static_cast<uint32_t>((now.hour * 60 + now.minute) * 60 + now.second);
    s.seedRandom(secondOfDay * 1000u + static_cast<uint32_t>(std::fmod(a.clock.nowMs(), 1000.0)));

    s.textColor(black);
    s.textBackground(black);
    s.clrScr();
    a.windows.hideCursor();
    a.windows.setSpeed(100);
    a.windows.growBox(1, 1, 80, 25, yellow, black, Frame::doubled);

    s.textColor(yellow);
    writeAt(s, 29, 1, kPresenterLine);
    s.textColor(lightRed);
    for (const char* word : kTheMakers) speak(a.sound, word);
    writeAt(s, kPresentColumn, 1, kPresentWord);
    speak(a.sound, "P-R-EH-Z-EH-N-T");
    a.clock.delay(2000);

    s.textColor(lightBlue);
    for (int row = 0; row < 8; ++row) writeAt(s, 15, 3 + row, kLogo[static_cast<size_t>(row)]);
    s.textColor(blue);
    for (auto [x, y] : kShading) writeAt(s, x, y, "░▒");
    speak(a.sound, "TH-UH");
    a.clock.delay(100);
    speak(a.sound, "V-EH-K-S");

    s.textColor(lightRed);
    a.clock.delay(1000);
    for (int i = 0; i < 3; ++i) {
        writeAt(s, kLogoWords[i].column, 10, kLogoWords[i].text);
        speak(a.sound, Text(kLogoWords[i].phonemes));
        a.clock.delay(i < 2 ? 30 : 500);
    }

    s.textColor(red);
    for (int row = 0; row < 3; ++row) writeAt(s, 15, 12 + row, kBanner[static_cast<size_t>(row)]);

    s.textColor(green);
    writeAt(s, 15, 16, "                <<**  Software  **>>                  ");
    a.clock.delay(100);
    speak(a.sound, "UH-N-UH-N-S-EE-A-EE-T-OH-R");
    a.clock.delay(100);
    speak(a.sound, "S-OH-F-T-W-EH-R");

    s.textColor(white);
    writeAt(s, 15, 18, "                  04/01/90 VER.1.1 ");

    s.textColor(lightRed);
    a.clock.delay(1000);
    writeAt(s, 21, 22, kCreditLine);

    s.textColor(lightBlue);
    a.clock.delay(1000);
    writeAt(s, 20, 20, "* A Home or Business Software Alarm System *");

    speak(a.sound, "D-EE-Z-I-N-D");
    a.clock.delay(100);
    speak(a.sound, "AE-N-D");
    speak(a.sound, "B-IH-L-T");
    a.clock.delay(200);
    speak(a.sound, "F-OH-R");
    speak(a.sound, "Y-OO");
    a.clock.delay(200);
    for (const char* word : kTheMakers) {
        speak(a.sound, word);
        a.clock.delay(100);
    }

    // The prompt stays white through the tune passes; after them it flickers without a pause.
    s.textColor(white);
    for (int pass = 1;; ) {
        if (pass < 4) {
            playTitleTune(a);
            ++pass;
        } else {
            s.textColor(static_cast<int>(s.random(15)));
        }
        writeAt(s, 15, 18, "                 Please Press Enter");
        if (a.keyboard.keyPressed()) return;
    }
}

}  // namespace vex
