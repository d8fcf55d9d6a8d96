#include "platform/terminal/terminal_keys.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <utility>

#include "platform/clock.hpp"
#include "platform/program_end.hpp"

namespace vex {
namespace {

// A sequence longer than this without its final byte is noise, not a key.
constexpr size_t kMaxSequence = 32;
constexpr uint8_t kEsc = 0x1b;

Keystroke extended(uint8_t scan) { return Keystroke{0, scan}; }
Keystroke plain(uint8_t ch) { return Keystroke{ch, 0}; }

// The leading number of a CSI parameter string ("15;2" gives 15), 0 when there is none.
int leadingNumber(std::string_view params) {
    int n = 0;
    for (size_t i = 0; i < params.size() && i < 5; ++i) {
        char c = params[i];
        if (c < '0' || c > '9') break;
        n = n * 10 + (c - '0');
    }
    return n;
}

// Scan code of a VT220-style "CSI n ~" key (rxvt ends shifted ones in $, ^ or @ instead).
uint8_t tildeKey(int n) {
    switch (n) {
        case 1: case 7: return key::scanHome;
        case 2: return key::scanIns;
        case 3: return key::scanDel;
        case 4: case 8: return key::scanEnd;
        case 5: return key::scanPgUp;
        case 6: return key::scanPgDn;
        case 11: case 12: case 13: case 14: case 15: return static_cast<uint8_t>(key::scanF1 + (n - 11));
        case 17: case 18: case 19: case 20: case 21: return static_cast<uint8_t>(key::scanF1 + 5 + (n - 17));
        default: return 0;
    }
}

// Scan code of a CSI sequence, 0 for one that is no key of the PC (F11, Shift-Tab, reports).
uint8_t csiKey(std::string_view params, uint8_t final) {
    // Private sequences ("CSI ? ...", "CSI < ...") are terminal reports, never keys.
    if (!params.empty() && params[0] >= '<' && params[0] <= '?') return 0;
    switch (final) {
        case 'A': case 'a': return key::scanUp;  // lower case: rxvt with Shift
        case 'B': case 'b': return key::scanDown;
        case 'C': case 'c': return key::scanRight;
        case 'D': case 'd': return key::scanLeft;
        case 'H': return key::scanHome;
        case 'F': return key::scanEnd;
        case 'P': return key::scanF1;  // xterm's modified F1-F4: "CSI 1 ; 2 P"
        case 'Q': return static_cast<uint8_t>(key::scanF1 + 1);
        case 'R': return static_cast<uint8_t>(key::scanF1 + 2);
        case 'S': return static_cast<uint8_t>(key::scanF1 + 3);
        case '~': case '$': case '^': case '@': return tildeKey(leadingNumber(params));
        default: return 0;
    }
}

// The key of an SS3 sequence (application cursor and keypad modes); false for none.
bool ss3Key(uint8_t final, Keystroke& k) {
    switch (final) {
        case 'A': case 'a': k = extended(key::scanUp); return true;
        case 'B': case 'b': k = extended(key::scanDown); return true;
        case 'C': case 'c': k = extended(key::scanRight); return true;
        case 'D': case 'd': k = extended(key::scanLeft); return true;
        case 'H': k = extended(key::scanHome); return true;
        case 'F': k = extended(key::scanEnd); return true;
        case 'P': case 'Q': case 'R': case 'S':
            k = extended(static_cast<uint8_t>(key::scanF1 + (final - 'P')));
            return true;
        case 'M': k = plain(key::enter); return true;
        case 'X': k = plain('='); return true;
        default: break;
    }
    // Keypad digits and operators: ESC O j..y give * + , - . / 0..9.
    if (final >= 'j' && final <= 'y') {
        k = plain(static_cast<uint8_t>('*' + (final - 'j')));
        return true;
    }
    return false;
}

struct ReverseTable {
    std::array<std::pair<char32_t, uint8_t>, 128> entries{};
    ReverseTable() {
        for (int b = 128; b < 256; ++b)
            entries[b - 128] = {cp437CodePoint(static_cast<uint8_t>(b)), static_cast<uint8_t>(b)};
        std::sort(entries.begin(), entries.end());
    }
};

}  // namespace

uint8_t KeyDecoder::cp437FromCodePoint(char32_t c) {
    if (c >= 0x20 && c < 0x7f) return static_cast<uint8_t>(c);
    static const ReverseTable table;
    auto it = std::lower_bound(table.entries.begin(), table.entries.end(), std::pair<char32_t, uint8_t>{c, 0});
    if (it != table.entries.end() && it->first == c) return it->second;
    return 0;  // glyphs of the control bytes (such as U+263A) would arrive as control keys
}

size_t KeyDecoder::decodeOne(std::string_view in, size_t pos, std::vector<Keystroke>& out) {
    const size_t avail = in.size() - pos;
    const auto at = [&](size_t i) { return static_cast<uint8_t>(in[pos + i]); };
    const uint8_t b = at(0);

    if (b == kEsc) {
        if (avail < 2) return 0;
        const uint8_t intro = at(1);
        if (intro == '[') {
            if (avail < 3) return 0;
            if (at(2) == '[') {  // Linux console F1-F5: ESC [ [ A..E
                if (avail < 4) return 0;
                if (at(3) >= 'A' && at(3) <= 'E') out.push_back(extended(static_cast<uint8_t>(key::scanF1 + (at(3) - 'A'))));
                return 4;
            }
            size_t j = 2;
            while (j < avail && at(j) >= 0x20 && at(j) <= 0x3f && at(j) != '$') ++j;
            if (j == avail) return j > kMaxSequence ? j : 0;
            const uint8_t final = at(j);
            if (final == '$' || (final >= 0x40 && final <= 0x7e)) {
                if (uint8_t scan = csiKey(in.substr(pos + 2, j - 2), final)) out.push_back(extended(scan));
                return j + 1;
            }
            return j;  // a byte no sequence holds: drop what came before it, decode it afresh
        }
        if (intro == 'O') {
            size_t j = 2;
            while (j < avail && ((at(j) >= '0' && at(j) <= '9') || at(j) == ';')) ++j;
            if (j == avail) return j > kMaxSequence ? j : 0;
            const uint8_t final = at(j);
            if (final >= 0x40 && final <= 0x7e) {
                Keystroke k;
                if (ss3Key(final, k)) out.push_back(k);
                return j + 1;
            }
            return j;
        }
        // ESC before another key (a second ESC, or Alt held with a key): this ESC stands alone.
        out.push_back(plain(key::escape));
        return 1;
    }

    if (b >= 0x80) {
        if (b < 0xc2 || b > 0xf4) return 1;  // a stray continuation byte or no lead byte of UTF-8
        const size_t len = b < 0xe0 ? 2 : b < 0xf0 ? 3 : 4;
        for (size_t k = 1; k < len; ++k) {
            if (k >= avail) return 0;
            if ((at(k) & 0xc0) != 0x80) return 1;  // broken character: drop its lead, go on from here
        }
        char32_t c = b & (0x7f >> len);
        for (size_t k = 1; k < len; ++k) c = (c << 6) | (at(k) & 0x3f);
        const bool overlong = (len == 3 && c < 0x800) || (len == 4 && c < 0x10000);
        if (!overlong && !(c >= 0xd800 && c <= 0xdfff) && c <= 0x10ffff)
            if (uint8_t ch = cp437FromCodePoint(c)) out.push_back(plain(ch));
        return len;
    }

    switch (b) {
        case 0x00: break;  // Ctrl-Space: nothing the PC would give as a plain key
        case 0x7f: case 0x08: out.push_back(plain(key::backspace)); break;
        case 0x0a: case 0x0d: out.push_back(plain(key::enter)); break;
        default: out.push_back(plain(b)); break;  // Ctrl-C 3, Tab 9, other Ctrl keys, printable ASCII
    }
    return 1;
}

void KeyDecoder::feed(std::string_view bytes, std::vector<Keystroke>& out) {
    pending_.append(bytes);
    size_t pos = 0;
    while (pos < pending_.size()) {
        size_t used = decodeOne(pending_, pos, out);
        if (used == 0) break;
        pos += used;
    }
    pending_.erase(0, pos);
}

void KeyDecoder::expire(std::vector<Keystroke>& out) {
    if (pending_.empty()) return;
    std::string rest;
    if (static_cast<uint8_t>(pending_[0]) == kEsc) {
        out.push_back(plain(key::escape));
        rest = pending_.substr(1);
    }
    pending_.clear();
    // What followed the ESC was typed on its own ("ESC [" is Escape, then '[').
    feed(rest, out);
}

namespace {

double steadyMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// Terminal input decoded into the keyboard buffer. Reads never block: the bytes already there are
// taken, and a wait for more goes through the clock, so key loops sleep instead of spinning.
class TerminalKeyboard final : public Keyboard {
public:
    TerminalKeyboard(Clock& clock, int fd) : clock_(clock), fd_(fd) {}
    bool wakesOnKey() const override { return !closed_; }

protected:
    void pump(bool, double waitMs) override {
        // A stop request ends the run here too, as in the clock, so a run on virtual time waiting for
        // a key can be ended by a signal as well.
        if (int sig = stopRequested()) throw ProgramEnd{128 + sig, ""};
        double left = std::max(waitMs, 0.0);
        bool looked = false;  // the first look also takes bytes already waiting, with no wait at all
        for (;;) {
            if (!bufferEmpty()) return;
            double escapeLeft = KeyDecoder::kEscapeWaitMs;
            if (decoder_.pending()) {
                escapeLeft = KeyDecoder::kEscapeWaitMs - (steadyMs() - pendingSince_);
                if (escapeLeft <= 0) {
                    decoder_.expire(keys_);
                    take();
                    continue;
                }
            }
            if (left <= 0 && looked) return;
            looked = true;
            const double slice = decoder_.pending() ? std::min(left, escapeLeft) : left;
            // One poll and no clock read per idle look: an idle loop wakes about a thousand times a
            // second, so each wake-up must stay cheap. A look that timed out used its whole slice.
            if (closed_) {
                clock_.spend(slice);  // a terminal that went away: no key ever comes
                left -= std::max(slice, 0.1);
                continue;
            }
            const double before = clock_.isVirtual() ? clock_.nowMs() : 0;
            const int woke = clock_.waitInputs(fd_, alsoFd(), slice);
            if (woke & 2) {  // an input of the loop changed: the loop goes on at once
                if (woke & 1) drain();
                return;
            }
            const bool readable = woke & 1;
            if (readable) {
                drain();
                left -= 0.1;  // input cut the wait short; what came is handled at once
            } else if (clock_.isVirtual()) {
                // Virtual time passed at once; a person types in real time, so wait a little for them
                // rather than spin.
                pollfd p{fd_, POLLIN, 0};
                if (::poll(&p, 1, 1) > 0) drain();
                left -= std::max(clock_.nowMs() - before, 0.1);
            } else {
                left -= std::max(slice, 0.1);
            }
        }
    }

private:
    void drain() {
        while (!closed_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 0) <= 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) return;
            char bytes[256];
            ssize_t n = ::read(fd_, bytes, sizeof bytes);
            if (n > 0) {
                decoder_.feed(std::string_view(bytes, static_cast<size_t>(n)), keys_);
                if (decoder_.pending()) pendingSince_ = steadyMs();
                take();
                continue;
            }
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
            closed_ = true;  // end of file or a hung-up line
        }
    }
    void take() {
        for (const Keystroke& k : keys_) push(k);
        keys_.clear();
    }

    Clock& clock_;
    int fd_;
    KeyDecoder decoder_;
    std::vector<Keystroke> keys_;
    double pendingSince_ = 0;
    bool closed_ = false;
};

}  // namespace

std::unique_ptr<Keyboard> makeTerminalKeyboard(Clock& clock, int fd) {
    return std::make_unique<TerminalKeyboard>(clock, fd);
}

}  // namespace vex
