#include "sound/music.hpp"

#include <cmath>
#include <cstdint>

#include "sound/sound.hpp"
#include "platform/program_end.hpp"

namespace vex {
namespace {

constexpr double kSemitone = 1.0594630943596712;

char upperOf(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// A run of digits at `pos`; moves past them. `overflow` tells a number too large to hold.
long readNumber(const Text& s, size_t& pos, bool& overflow) {
    long n = 0;
    overflow = false;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
        if (n < 100000000) n = n * 10 + (s[pos] - '0');
        else overflow = true;
        ++pos;
    }
    return n;
}

// Note letter A..G to its number 1..7.
int letterNumber(char c) { return c - 'A' + 1; }

// The longest note or pause that is played, in milliseconds: what the PC's millisecond delay holds
// (16 bits). A longer one, which only many dots or a very slow 1/1 can give, plays nothing.
constexpr long kLongestMs = 65535;
// Past this time base a dot adds nothing: the note is already far longer than kLongestMs, and the
// sum could otherwise overflow.
constexpr long kTimeBaseCap = 1L << 40;

// Each dot makes the time base half as long again.
void readDots(const Text& s, size_t& pos, long& timeBase) {
    while (pos < s.size() && s[pos] == '.') {
        if (timeBase <= kTimeBaseCap) timeBase += timeBase / 2;
        ++pos;
    }
}

}  // namespace

Sound::Sound(Speaker& speaker_, Keyboard& keyboard_, Clock& clock_)
    : speaker(speaker_), keyboard(keyboard_), clock(clock_) {
    buildNoteTable(*this);
}

void buildNoteTable(Sound& sound) {
    sound.noteTable.fill(0);
    double A = 27.5;
    for (int r = 0; r < 8; ++r) {
        double notes[7];
        notes[0] = A;
        notes[1] = A * kSemitone * kSemitone;          // B
        notes[2] = notes[1] * kSemitone;               // C
        notes[3] = notes[2] * kSemitone * kSemitone;   // D
        notes[4] = notes[3] * kSemitone * kSemitone;   // E
        notes[5] = notes[4] * kSemitone;               // F
        notes[6] = notes[5] * kSemitone * kSemitone;   // G
        for (int j = 0; j < 7; ++j) {
            const size_t n = static_cast<size_t>(r) * 7 + static_cast<size_t>(j) + 1;
            sound.noteTable[n] = static_cast<uint16_t>(std::lround(notes[j]));
            sound.noteTable[n + 60] = static_cast<uint16_t>(std::lround(notes[j] * kSemitone));
        }
        A *= 2;
    }
    sound.tune = TuneState{};
}

void playTune(Sound& sound, const Text& music) {
    const Text s = music.substr(0, 255);
    TuneState& t = sound.tune;
    size_t pos = 0;
    bool overflow = false;
    while (pos < s.size()) {
        long length = t.defaultLength;
        long timeBase = 1000;
        char c = upperOf(s[pos]);
        if (c >= 'A' && c <= 'G') {
            int entry = 7 * t.octave + letterNumber(c) + (c == 'A' || c == 'B' ? 7 : 0);
            ++pos;
            if (pos < s.size() && (s[pos] == '#' || s[pos] == '+')) { entry += 60; ++pos; }
            else if (pos < s.size() && s[pos] == '-') { entry += 59; ++pos; }
            if (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
                length = readNumber(s, pos, overflow);
                if (overflow) length = 0;
            }
            readDots(s, pos, timeBase);
            // A note of length 0, or one too large to hold, plays nothing; so does one too long to hold.
            const double full =
                length > 0 ? std::round(static_cast<double>(timeBase) / t.tempo / static_cast<double>(length) * 240.0) : 0;
            if (length > 0 && full <= kLongestMs) {
                long fullMs = static_cast<long>(full);
                long soundMs = std::lround(static_cast<double>(fullMs) * t.articulation / 8.0);
                long silentMs = fullMs - soundMs;
                int hz = (entry >= 1 && entry <= 120) ? sound.noteTable[static_cast<size_t>(entry)] : 0;
                if (hz > 0) sound.speaker.tone(hz);
                else sound.speaker.off();
                sound.clock.delay(static_cast<int>(soundMs));
                if (silentMs != 0) {
                    sound.speaker.off();
                    sound.clock.delay(static_cast<int>(silentMs));
                }
            }
            if (sound.keyboard.keyPressed(0)) {  // a look between notes must not stretch them
                if (sound.keyboard.readKey() == 3) {
                    sound.speaker.off();
                    throw ProgramEnd{0, "", true};
                }
            }
            continue;
        }
        ++pos;
        switch (c) {
            case 'L': {
                long n = readNumber(s, pos, overflow);
                t.defaultLength = (!overflow && n >= 1 && n <= 64) ? static_cast<int>(n) : 4;
                break;
            }
            case 'M':
                if (pos >= s.size()) { pos = s.size(); break; }
                switch (upperOf(s[pos])) {
                    case 'S': t.articulation = 6; break;
                    case 'N': t.articulation = 7; break;
                    case 'L': t.articulation = 8; break;
                    default: break;
                }
                ++pos;
                break;
            case 'O': {
                long n = readNumber(s, pos, overflow);
                t.octave = (overflow || n > 7) ? 3 : static_cast<int>(n);
                break;
            }
            case 'P': {
                sound.speaker.off();
                long n = readNumber(s, pos, overflow);
                long len = (!overflow && n >= 1 && n <= 64) ? n : t.defaultLength;
                readDots(s, pos, timeBase);
                const long waitMs = (240 / len) * (timeBase / t.tempo);
                if (waitMs <= kLongestMs) sound.clock.delay(static_cast<int>(waitMs));
                break;
            }
            case 'T': {
                long n = readNumber(s, pos, overflow);
                t.tempo = (!overflow && n >= 32 && n <= 255) ? static_cast<int>(n) : 120;
                break;
            }
            default: break;
        }
    }
    sound.speaker.off();
}

void errorTune(Sound& sound) {
    playTune(sound, "l64mlt300");
    playTune(sound, "o3eo2aeo3eo2aeo3fo2aeo3do2aeo3eco2do3fo2b-a");
}

}  // namespace vex
