/*
 * Checks both directions of the terminal layer. On the way in, raw bytes go through a decoder that
 * holds back unfinished sequences, and a keyboard over a pipe hands the resulting keys out byte by
 * byte. On the way out, a frame of character and attribute cells is drawn into a temporary file,
 * and the tests read back the text and escape sequences that arrived there. Between the two, the
 * colour tests pin down how a PC attribute byte becomes terminal colours and how blinking is
 * shown.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/clock.hpp"
#include "platform/cp437.hpp"
#include "platform/terminal/terminal_keys.hpp"
#include "platform/terminal/terminal_render.hpp"

namespace vex {
namespace {

// ---------------------------------------------------------------------------------------------
// Key decoder

std::vector<Keystroke> decodeAll(std::string_view bytes) {
    // Feeding may leave a lone Escape or half a character undecided. Calling expire stands for the
    // wait running out, so the result holds whatever those leftovers turn into.
    KeyDecoder d;
    std::vector<Keystroke> out;
    d.feed(bytes, out);
    d.expire(out);
    return out;
}

// Turns keys into text so that a failed comparison prints something readable: the letter a becomes
// "97" and Up becomes "0+72".
std::string show(const std::vector<Keystroke>& keys) {
    std::string s;
    for (const auto& k : keys) {
        if (!s.empty()) s += ' ';
        s += k.ch == 0 ? "0+" + std::to_string(k.scan) : std::to_string(k.ch);
    }
    return s;
}

// A character of 0 marks an extended key, and the scan code then tells which one it is.
Keystroke ext(uint8_t scan) { return Keystroke{0, scan}; }
Keystroke ch(uint8_t c) { return Keystroke{c, 0}; }

// One byte string with the keys it must give. The bytes are a std::string because one case
// contains a NUL, which would end a C string early.
struct KeyCase {
    const char* name;
    std::string bytes;
    std::vector<Keystroke> keys;
};

const std::vector<KeyCase>& keyCases() {
    // Built on first use and shared by the whole-string and the split-read test, so a new row is
    // checked both ways. Modifiers are dropped: "\x1b[1;5A" gives plain Up, 72. A control byte
    // breaks off a sequence but still counts itself, so "\x1b[1\rq" gives 13 and q. The literal
    // ending in "\xad" is split before "a" because a hex escape would otherwise take the a as
    // another digit.
    static const std::vector<KeyCase> cases = {
        {"letters and digits", "aZ7", {ch('a'), ch('Z'), ch('7')}},
        {"Enter as CR", "\r", {ch(13)}},
        {"Enter as LF", "\n", {ch(13)}},
        {"Backspace as DEL", "\x7f", {ch(8)}},
        {"Backspace as BS", "\x08", {ch(8)}},
        {"Tab", "\t", {ch(9)}},
        {"Ctrl-C", "\x03", {ch(3)}},
        {"other Ctrl keys pass", "\x01\x1a", {ch(1), ch(26)}},
        {"NUL is dropped", std::string("\0a", 2), {ch('a')}},
        {"xterm arrows", "\x1b[A\x1b[B\x1b[D\x1b[C", {ext(72), ext(80), ext(75), ext(77)}},
        {"application arrows", "\x1bOA\x1bOB\x1bOD\x1bOC", {ext(72), ext(80), ext(75), ext(77)}},
        {"modified arrows", "\x1b[1;5A\x1b[1;2D", {ext(72), ext(75)}},
        {"xterm Home End", "\x1b[H\x1b[F\x1bOH\x1bOF", {ext(71), ext(79), ext(71), ext(79)}},
        {"vt220 editing keys", "\x1b[1~\x1b[2~\x1b[3~\x1b[4~\x1b[5~\x1b[6~",
         {ext(71), ext(82), ext(83), ext(79), ext(73), ext(81)}},
        {"rxvt Home End", "\x1b[7~\x1b[8~", {ext(71), ext(79)}},
        {"rxvt shifted keys", "\x1b[2$\x1b[5^", {ext(82), ext(73)}},
        {"F1-F4 SS3", "\x1bOP\x1bOQ\x1bOR\x1bOS", {ext(59), ext(60), ext(61), ext(62)}},
        {"F1-F5 vt220", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~", {ext(59), ext(60), ext(61), ext(62), ext(63)}},
        {"F6-F10", "\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~", {ext(64), ext(65), ext(66), ext(67), ext(68)}},
        {"Linux console F1-F5", "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E", {ext(59), ext(60), ext(61), ext(62), ext(63)}},
        {"xterm modified F1", "\x1b[1;2P", {ext(59)}},
        {"F11 F12 Shift-Tab are no PC keys here", "\x1b[23~\x1b[24~\x1b[Z", {}},
        {"terminal reports are ignored", "\x1b[?1;2c\x1b[<0;3;4M\x1b[I", {}},
        {"keypad Enter and digits", "\x1bOM\x1bOp\x1bOy\x1bOk", {ch(13), ch('0'), ch('9'), ch('+')}},
        {"lone Escape", "\x1b", {ch(27)}},
        {"Escape then a key", "\x1bx", {ch(27), ch('x')}},
        {"double Escape", "\x1b\x1b", {ch(27), ch(27)}},
        {"Escape before a sequence", "\x1b\x1b[A", {ch(27), ext(72)}},
        {"Escape and '[' typed", "\x1b[", {ch(27), ch('[')}},
        {"control byte inside a sequence", "\x1b[1\rq", {ch(13), ch('q')}},
        {"text between keys", "a\x1b[Ab", {ch('a'), ext(72), ch('b')}},
        {"UTF-8 shades and box", "\xe2\x96\x91\xe2\x96\x92\xe2\x96\x93\xe2\x94\x8c", {ch(176), ch(177), ch(178), ch(218)}},
        {"UTF-8 accents", "\xc3\xa9\xc3\x84", {ch(130), ch(142)}},
        {"UTF-8 without a CP437 glyph is dropped", "\xe4\xb8\xad" "a", {ch('a')}},
        {"glyphs of control bytes give no control key", "\xe2\x98\xba\xe2\x8c\x82", {}},
        {"broken UTF-8 is dropped", "\xc3(\x80\xff\xed\xa0\x80z", {ch('('), ch('z')}},
        {"overlong UTF-8 is dropped", "\xe0\x80\xafq", {ch('q')}},
    };
    return cases;
}

TEST(TerminalKeyDecoder, DecodesKeysFromByteStrings) {
    for (const auto& c : keyCases()) EXPECT_EQ(show(decodeAll(c.bytes)), show(c.keys)) << c.name;
}

TEST(TerminalKeyDecoder, SequencesSplitAcrossReadsDecodeTheSame) {
    for (const auto& c : keyCases()) {
        KeyDecoder d;
        std::vector<Keystroke> out;
        // One byte per call forces the decoder to keep its place between reads. The view points at
        // the loop variable, so it is good for that one call, and expire must wait until the last
        // byte is in or it would cut sequences apart.
        for (char b : c.bytes) d.feed(std::string_view(&b, 1), out);
        d.expire(out);
        EXPECT_EQ(show(out), show(c.keys)) << c.name;
    }
}

TEST(TerminalKeyDecoder, EscapeWaitsForTheRestOfASequence) {
    KeyDecoder d;
    std::vector<Keystroke> out;
    d.feed("\x1b", out);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(d.pending());
    d.feed("[", out);
    EXPECT_TRUE(d.pending());
    d.feed("6~", out);  // the rest arrives before the wait runs out: one key, no Escape
    EXPECT_FALSE(d.pending());
    // The three pieces join into "\x1b[6~", which is Page Down with scan code 81. An Escape given
    // out too early would show up here as an extra 27.
    EXPECT_EQ(show(out), show({ext(81)}));

    out.clear();
    d.feed("\xe2\x96", out);  // half a character waits too...
    EXPECT_TRUE(d.pending());
    d.expire(out);            // ...and is dropped when nothing follows
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(d.pending());
}

TEST(TerminalKeyDecoder, NoiseGivesOnlyKnownKeysAndNeverStalls) {
    // The extended keys the decoder may produce: 59 to 68 are F1 to F10, the rest are the arrows,
    // Home, End, Page Up, Page Down, Insert and Delete.
    const std::set<int> scans = {59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 71, 72, 73, 75, 77, 79, 80, 81, 82, 83};
    // The fixed seed makes every run use the same noise, so a failing round can be repeated.
    std::mt19937 rng(1234);
    for (int round = 0; round < 200; ++round) {
        std::string noise;
        int len = 1 + static_cast<int>(rng() % 400);
        for (int i = 0; i < len; ++i) {
            // Weighted towards the bytes that start and fill sequences.
            uint32_t r = rng() % 8;
            // Three of the eight draws pick a sequence starter and the other five take a random
            // byte. Evenly random bytes would seldom get far into a sequence.
            noise += r == 0 ? '\x1b' : r == 1 ? '[' : r == 2 ? 'O' : static_cast<char>(rng() % 256);
        }
        KeyDecoder d;
        std::vector<Keystroke> out;
        d.feed(noise, out);
        d.expire(out);
        ASSERT_FALSE(d.pending()) << "round " << round;
        // A byte can account for at most one key, and a sequence such as "\x1b[15~" spends five
        // bytes on one, so the keys cannot outnumber the input.
        ASSERT_LE(out.size(), noise.size());
        for (const auto& k : out) {
            if (k.ch == 0) EXPECT_TRUE(scans.count(k.scan)) << "scan " << int(k.scan);
            else EXPECT_NE(k.ch, 127);
        }
    }
}

TEST(TerminalKeyDecoder, TypedGlyphsMapBackToTheirCp437Bytes) {
    // The upper half must survive the round trip from byte to code point and back. This also needs
    // each of the 128 glyphs to be distinct, or two bytes would come back as the same one.
    for (int b = 128; b < 256; ++b)
        EXPECT_EQ(KeyDecoder::cp437FromCodePoint(cp437CodePoint(static_cast<uint8_t>(b))), b) << b;
    for (int b = 32; b < 127; ++b) EXPECT_EQ(KeyDecoder::cp437FromCodePoint(static_cast<char32_t>(b)), b);
    // 0 means there is no key for this character. Giving back byte 1 for the smiling face would
    // make a pasted glyph act as Ctrl-A.
    EXPECT_EQ(KeyDecoder::cp437FromCodePoint(U'\u263A'), 0);  // the glyph of byte 1
    EXPECT_EQ(KeyDecoder::cp437FromCodePoint(U'\u2302'), 0);  // the glyph of byte 127
    EXPECT_EQ(KeyDecoder::cp437FromCodePoint(U'\u20AC'), 0);  // no euro sign in CP437
}

// The terminal keyboard over a pipe, on virtual time.
class TerminalKeyboard : public testing::Test {
protected:
    // The keyboard reads from one end of the pipe while the tests write to the other, so the bytes
    // take the same route as from a terminal. Time starts at 0 and belongs to the test's own
    // clock.
    void SetUp() override {
        ASSERT_EQ(::pipe(fds_), 0);
        clock_ = makeVirtualClock(0);
        keyboard_ = makeTerminalKeyboard(*clock_, fds_[0]);
    }
    void TearDown() override {
        // The keyboard goes first, so that it does not outlive the descriptor it reads from.
        keyboard_.reset();
        ::close(fds_[0]);
        // A test that has closed the write end itself sets it to -1. Closing the same number twice
        // could hit a descriptor opened since.
        if (fds_[1] >= 0) ::close(fds_[1]);
    }
    // Comparing the count makes a short write fail here instead of looking like a decoding error
    // later.
    void type(std::string_view bytes) { ASSERT_EQ(::write(fds_[1], bytes.data(), bytes.size()), ssize_t(bytes.size())); }

    int fds_[2] = {-1, -1};
    std::unique_ptr<Clock> clock_;
    std::unique_ptr<Keyboard> keyboard_;
};

TEST_F(TerminalKeyboard, HandsOverTypedKeysAsThePcWould) {
    // Three keys, but four reads: the letter, then 0 and 80 for Down, then 13 for Enter.
    type("a\x1b[B\r");
    EXPECT_TRUE(keyboard_->keyPressed());
    EXPECT_EQ(keyboard_->readKey(), 'a');
    EXPECT_EQ(keyboard_->readKey(), 0);   // Down: 0, then its scan code
    EXPECT_EQ(keyboard_->readKey(), 80);
    EXPECT_EQ(keyboard_->readKey(), 13);
    const double before = clock_->nowMs();
    EXPECT_FALSE(keyboard_->keyPressed(1.0));
    EXPECT_GE(clock_->nowMs() - before, 1.0);  // an empty look waits its millisecond on the clock
}

TEST_F(TerminalKeyboard, TheFlushLookNeverWaits) {
    const double before = clock_->nowMs();
    EXPECT_FALSE(keyboard_->biosKeyWaiting());
    // Exact equality is meant: this look must not move the clock at all, unlike keyPressed, which
    // spends its wait when no key is there.
    EXPECT_EQ(clock_->nowMs(), before);
    type("x");
    EXPECT_TRUE(keyboard_->biosKeyWaiting());
    keyboard_->biosTakeKey();
    EXPECT_FALSE(keyboard_->biosKeyWaiting());
}

TEST_F(TerminalKeyboard, ALoneEscapeArrivesOnceTheRestCannotFollow) {
    type("\x1b");
    bool seen = false;
    // Empty asks move the clock on until the Escape is given up as a key of its own. The limit of
    // 5000 turns a decoder that holds it forever into a failure instead of a hang.
    for (int i = 0; i < 5000 && !seen; ++i) seen = keyboard_->keyPressed(1.0);
    ASSERT_TRUE(seen);
    EXPECT_EQ(keyboard_->readKey(), 27);
    EXPECT_FALSE(keyboard_->keyPressed(1.0));
}

TEST_F(TerminalKeyboard, AClosedTerminalGivesNoKeysAndDoesNotHang) {
    ::close(fds_[1]);
    // Tells TearDown that this end is already closed. With no writer left, the read end reports
    // end of file, which has to count as no key, not as input that is ready.
    fds_[1] = -1;
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(keyboard_->keyPressed(1.0));
    EXPECT_FALSE(keyboard_->biosKeyWaiting());
}

// ---------------------------------------------------------------------------------------------
// Colours

TEST(TerminalColours, PcPaletteMapsToAnsiOrder) {
    // PC: black blue green cyan red magenta brown grey, then the bright ones.
    const int expected[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
    // The PC keeps blue in bit 0 and red in bit 2, ANSI the other way round, so those two bits
    // swap while green and the bright bit stay. Blue 1 becomes 4, brown 6 becomes 3, and light
    // blue 9 becomes 12.
    for (int pc = 0; pc < 16; ++pc) EXPECT_EQ(ansiColour(pc), expected[pc]) << pc;
}

TEST(TerminalColours, AttributeBytesGiveForegroundBackgroundAndBold) {
    struct Case {
        uint8_t attr;
        ColourDepth depth;
        CellStyle style;
    };
    // The low four bits are the foreground, bits 4 to 6 the background, and bit 7 is blink, which
    // must not leak into the background. 0x4E splits into 14 on 4, which map to 11 on 1. With
    // eight colours the bright bit turns into bold, so the same foreground 14 becomes 3 with bold
    // set.
    const Case cases[] = {
        {0x0E, ColourDepth::sixteen, {.fg = 11, .bg = 0, .bold = false}},  // yellow on black
        {0x0E, ColourDepth::eight, {.fg = 3, .bg = 0, .bold = true}},      // brown made bright by bold
        {0x1F, ColourDepth::sixteen, {.fg = 15, .bg = 4, .bold = false}},  // white on blue
        {0x1F, ColourDepth::eight, {.fg = 7, .bg = 4, .bold = true}},
        {0x4E, ColourDepth::sixteen, {.fg = 11, .bg = 1, .bold = false}},  // yellow on red
        {0x09, ColourDepth::sixteen, {.fg = 12, .bg = 0, .bold = false}},  // light blue
        {0x0C, ColourDepth::eight, {.fg = 1, .bg = 0, .bold = true}},      // light red
        {0x24, ColourDepth::sixteen, {.fg = 1, .bg = 2, .bold = false}},   // red on green
        {0x71, ColourDepth::sixteen, {.fg = 4, .bg = 7, .bold = false}},   // blue on light grey
        {0x08, ColourDepth::eight, {.fg = 0, .bg = 0, .bold = true}},      // dark grey
        {0xF4, ColourDepth::sixteen, {.fg = 1, .bg = 7, .bold = false}},   // blink bit: red on light grey
        {0x8E, ColourDepth::sixteen, {.fg = 11, .bg = 0, .bold = false}},  // blinking yellow
        {0x07, ColourDepth::mono, {.fg = 7, .bg = 0, .bold = false}},
    };
    for (const auto& c : cases) EXPECT_EQ(cellStyle(c.attr, c.depth), c.style) << std::hex << int(c.attr);
}

TEST(TerminalColours, BlinkingCellsAreBlankInTheirBackgroundInTheOffHalf) {
    const Cell steady{'A', 0x4E};
    EXPECT_EQ(visibleCell(steady, true), steady);
    EXPECT_EQ(visibleCell(steady, false), steady);
    const Cell blinking{0xDB, 0x8C};  // blinking light red block on black
    // The blink bit is gone from the result in both halves: 0x8C comes out as 0x0C. The blinking
    // is done by swapping cells, not by asking the terminal for it.
    EXPECT_EQ(visibleCell(blinking, true), (Cell{0xDB, 0x0C}));
    EXPECT_EQ(visibleCell(blinking, false), (Cell{' ', 0x0C}));
    const Cell onGrey{'X', 0xF4};
    EXPECT_EQ(visibleCell(onGrey, false), (Cell{' ', 0x74}));  // the blank keeps the grey background
}

// ---------------------------------------------------------------------------------------------
// Renderer, drawing into a file as into a terminal of a fixed type

class TerminalRenderer : public testing::Test {
protected:
    void SetUp() override {
        out_ = std::tmpfile();
        in_ = std::fopen("/dev/null", "r");
        ASSERT_TRUE(out_ && in_);
        // Naming the type keeps the expected sequences independent of the TERM of whoever runs the
        // tests.
        const auto opened = renderer_.open(out_, in_, "xterm-256color");
        ASSERT_TRUE(opened) << opened.error();  // the terminal descriptions come with ncurses
        for (auto& row : frame_.cells)
            for (auto& c : row) c = Cell{' ', 0x07};
        frame_.cursorX = 1;
        frame_.cursorY = 24;
        frame_.shape = CursorShape::underline;
    }
    void TearDown() override {
        // Closing writes to the output file, so it must come before fclose. A test may have closed
        // the renderer already, hence the check.
        if (renderer_.isOpen()) renderer_.close(frame_);
        if (out_) std::fclose(out_);
        if (in_) std::fclose(in_);
    }
    // Everything written since the last call.
    std::string output() {
        // Moves what stdio still buffers into the file, because pread goes to the descriptor and
        // would miss it.
        std::fflush(out_);
        std::string s;
        char buf[4096];
        for (;;) {
            // Reading at an explicit offset leaves the file position alone, so the renderer's next
            // write still lands at the end.
            ssize_t n = ::pread(fileno(out_), buf, sizeof buf, read_);
            if (n <= 0) break;
            s.append(buf, static_cast<size_t>(n));
            read_ += n;
        }
        return s;
    }
    void put(int x, int y, const std::string& utf8, uint8_t attr) {
        Text t = cp(utf8);
        // Positions count from 1 as on the PC screen, the cell array from 0: column 10, row 5 is
        // cells[4][9]. The text is already one byte per glyph, and callers must keep it inside the
        // row.
        for (size_t i = 0; i < t.size(); ++i) frame_.cells[y - 1][x - 1 + i] = Cell{static_cast<uint8_t>(t[i]), attr};
    }

    CursesRenderer renderer_;
    Screen::Snapshot frame_{};
    FILE* out_ = nullptr;
    FILE* in_ = nullptr;
    off_t read_ = 0;
};

// Drops escape sequences, leaving the text and the bare control bytes.
std::string withoutEscapes(const std::string& s) {
    std::string text;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\x1b') {
            text += s[i];
            continue;
        }
        if (i + 1 >= s.size()) break;
        char intro = s[i + 1];
        if (intro == '[') {
            // A bracket sequence runs up to its final byte, from 0x40 to 0x7e. The index stops on
            // that byte and the loop steps past it, so "\x1b[93mA" leaves just "A".
            size_t j = i + 2;
            while (j < s.size() && !(s[j] >= 0x40 && s[j] <= 0x7e)) ++j;
            i = j;
        } else if (intro == '(' || intro == ')') {
            // Character set choices such as "\x1b(B" are three bytes long; the loop's own step
            // covers the third.
            i += 2;
        } else {
            i += 1;
        }
    }
    return text;
}

// Decodes UTF-8 strictly; false when the bytes are not valid UTF-8.
bool decodeUtf8(const std::string& s, std::vector<char32_t>& out) {
    for (size_t i = 0; i < s.size();) {
        auto b = static_cast<unsigned char>(s[i]);
        // The top bits of the first byte give the length, and 0 marks a byte that cannot start a
        // character, such as a stray continuation byte.
        size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + len > s.size()) return false;
        // Strips the length bits from the first byte. For e2 96 88 the length is 3, the mask 0x0f
        // leaves 2, and two groups of six bits make it U+2588.
        char32_t c = len == 1 ? b : b & (0x7f >> len);
        for (size_t k = 1; k < len; ++k) {
            auto cb = static_cast<unsigned char>(s[i + k]);
            if ((cb & 0xc0) != 0x80) return false;
            c = (c << 6) | (cb & 0x3f);
        }
        out.push_back(c);
        i += len;
    }
    return true;
}

TEST_F(TerminalRenderer, EveryByteGoesOutAsItsGlyphAndNoneAsAControl) {
    // Lays the bytes out 32 to a row with a gap between them; byte 255 lands in cells[9][66]. The
    // attribute is the byte too, so the upper half blinks and has to be drawn in the on half to be
    // seen.
    for (int b = 0; b < 256; ++b)
        frame_.cells[2 + b / 32][4 + (b % 32) * 2] = Cell{static_cast<uint8_t>(b), static_cast<uint8_t>(b)};
    renderer_.draw(frame_, true);
    std::vector<char32_t> shown;
    ASSERT_TRUE(decodeUtf8(withoutEscapes(output()), shown));
    std::set<char32_t> seen(shown.begin(), shown.end());
    for (char32_t c : shown) {
        // Carriage return, line feed and backspace are allowed because curses may use them to move
        // the cursor.
        bool motion = c == '\r' || c == '\n' || c == '\b';
        EXPECT_TRUE(motion || (c >= 0x20 && c != 0x7f && !(c >= 0x80 && c < 0xa0))) << "control U+" << std::hex << static_cast<uint32_t>(c);
    }
    for (int b = 1; b < 256; ++b) {
        char32_t glyph = cp437CodePoint(static_cast<uint8_t>(b));
        if (glyph == U' ') continue;  // blanks may go out as erasures
        EXPECT_TRUE(seen.count(glyph)) << "byte " << b;
    }
}

TEST_F(TerminalRenderer, SendsOnlyWhatChanged) {
    put(3, 7, "THEVEXV1 MENU", 0x0E);
    renderer_.draw(frame_, true);
    std::string first = output();
    EXPECT_NE(first.find("THEVEXV1 MENU"), std::string::npos);

    // The same frame again: the renderer has to remember what the terminal already shows.
    renderer_.draw(frame_, true);
    EXPECT_EQ(output(), "");  // nothing changed, nothing sent

    put(40, 12, "Q", 0x1F);
    renderer_.draw(frame_, true);
    std::string second = output();
    EXPECT_NE(second.find('Q'), std::string::npos);
    EXPECT_EQ(second.find("MENU"), std::string::npos);
    // Leaves room for a cursor move, a colour change and the letter, but not for a redrawn row.
    EXPECT_LT(second.size(), 80u) << "a one-cell change, not a redraw";
}

TEST_F(TerminalRenderer, BlinkingCellsAlternateWithTheirBlank) {
    put(10, 5, "\u2588\u2588\u2588\u2588", 0x8C);
    renderer_.draw(frame_, true);
    EXPECT_NE(output().find("\u2588"), std::string::npos);
    renderer_.draw(frame_, false);
    std::string off = output();
    EXPECT_FALSE(off.empty());
    EXPECT_EQ(off.find("\u2588"), std::string::npos);
    renderer_.draw(frame_, true);
    EXPECT_NE(output().find("\u2588"), std::string::npos);
}

TEST_F(TerminalRenderer, ColoursUseTheSixteenColourPalette) {
    ASSERT_EQ(renderer_.depth(), ColourDepth::sixteen);
    put(3, 7, "MENU", 0x0E);
    renderer_.draw(frame_, true);
    std::string out = output();
    // Searching backwards from this position finds a colour set before the text, not one set after
    // it. Attribute 0x0E is foreground 14, ANSI 11, and the bright colours 8 to 15 are sent as 90
    // to 97, which gives 93.
    size_t text = out.find("MENU");
    ASSERT_NE(text, std::string::npos);
    // Yellow is bright colour 11 (xterm "93"), set before the text.
    EXPECT_NE(out.rfind("\x1b[93m", text), std::string::npos);
}

TEST_F(TerminalRenderer, TooSmallTerminalShowsAMessageAndTheBoardComesBack) {
    put(3, 7, "BOARD", 0x0E);
    renderer_.draw(frame_, true);
    // Throws away the first drawing, so that a BOARD found later must come from a later draw.
    output();

    // Rows come first here, while the message names columns first, so 20 and 60 are reported as
    // "60x20".
    renderer_.assumeSize(20, 60);
    renderer_.draw(frame_, true);
    EXPECT_TRUE(renderer_.tooSmall());
    std::string small = withoutEscapes(output());
    EXPECT_NE(small.find("at least 80x25"), std::string::npos) << small;
    EXPECT_NE(small.find("60x20"), std::string::npos) << small;
    EXPECT_EQ(small.find("BOARD"), std::string::npos);

    // The frame has not changed since the first draw, yet the board must be sent again because the
    // message has overwritten it.
    renderer_.assumeSize(25, 80);
    renderer_.draw(frame_, true);
    EXPECT_FALSE(renderer_.tooSmall());
    EXPECT_NE(output().find("BOARD"), std::string::npos);
}

TEST_F(TerminalRenderer, StaysOnTheNormalScreenAndLeavesTheCursorWhereTheProgramHadIt) {
    renderer_.draw(frame_, true);
    frame_.cursorX = 5;
    frame_.cursorY = 24;
    // The program hid its cursor, but closing must still show it, or the shell would be left
    // without one.
    frame_.shape = CursorShape::hidden;
    renderer_.close(frame_);
    std::string all;
    // Rewinds to the start of the file, so the search also covers what was sent on opening.
    read_ = 0;
    all = output();
    const std::string enterAlt = "\x1b[?1049h", leaveAlt = "\x1b[?1049l";
    size_t lastEnter = all.rfind(enterAlt);
    size_t lastLeave = all.rfind(leaveAlt);
    // The switch is optional: a terminal description without an alternate screen sends neither
    // sequence, and then there is no order to check.
    if (lastEnter != std::string::npos) {
        // Curses switches over when it starts; it is sent straight back, before anything is drawn.
        ASSERT_NE(lastLeave, std::string::npos);
        EXPECT_LT(lastEnter, lastLeave);
        EXPECT_EQ(all.find(enterAlt, lastEnter + 1), std::string::npos);
        size_t firstClear = all.find("\x1b[H\x1b[2J", all.find(leaveAlt));
        EXPECT_NE(firstClear, std::string::npos) << "the normal screen is cleared after the switch back";
    }
    // The last act: cursor to column 5 of row 24, made visible again.
    size_t cup = all.rfind("\x1b[24;5H");
    ASSERT_NE(cup, std::string::npos);
    // The cursor must be placed after the last screen switch, since leaving the alternate screen
    // may restore an older position.
    EXPECT_GT(cup, lastLeave == std::string::npos ? 0 : lastLeave);
    EXPECT_NE(all.find("\x1b[?25h", cup), std::string::npos);
    EXPECT_FALSE(renderer_.isOpen());
}

TEST(TerminalRendererOpen, UnusableTerminalTypesFailWithoutWritingAnything) {
    struct Case {
        const char* type;
        const char* message;
    };
    // The two types fail for different reasons: one has no description, the other has one that
    // lacks cursor movement.
    const Case cases[] = {
        {"no-such-terminal-vex", "'no-such-terminal-vex' is not in the terminfo database"},
        {"dumb", "'dumb' cannot place the cursor"},
    };
    for (const auto& c : cases) {
        FILE* out = std::tmpfile();
        FILE* in = std::fopen("/dev/null", "r");
        ASSERT_TRUE(out && in);
        CursesRenderer r;
        const auto opened = r.open(out, in, c.type);
        EXPECT_FALSE(opened) << c.type;
        EXPECT_NE(opened.error().find(c.message), std::string::npos) << opened.error();
        std::fflush(out);
        // After the flush, position 0 shows that the refused terminal got no bytes, not even a
        // partly sent start sequence.
        EXPECT_EQ(std::ftell(out), 0) << c.type;
        EXPECT_FALSE(r.isOpen());
        std::fclose(out);
        std::fclose(in);
    }
}

}  // namespace
}  // namespace vex
