/*
 * Presents eight buttons of a Linux input device as the game port's eight contacts, two to a
 * timer. Settings text is parsed into a wiring, a probe checks the device against it and picks
 * eight key codes, and the port then owns the open descriptor. At each fire the port drains
 * waiting key events into its pressed states and recomputes the four counts from them. When
 * reading fails the descriptor is closed, the timers go dead, and later fires look for the device
 * again.
 */
#include "platform/ports/game_port_buttons.hpp"

#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cmath>
#include <set>

#include "platform/cp437.hpp"
#include "platform/files/clock.hpp"
#include "platform/ports/evdev_device.hpp"

namespace vex {

// Leaves `codes` untouched on failure. The loop runs while start <= size so that a trailing comma,
// as in "288,", yields one more empty word and is refused.
bool parseContactCodes(const std::string& text, std::vector<int>& codes, std::string& error) {
    std::vector<int> out;
    std::set<int> seen;
    bool ok = !text.empty();
    size_t start = 0;
    while (ok && start <= text.size()) {
        size_t comma = text.find(',', start);
        const std::string word = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // Four digits at most keep std::stoi from overflowing, and the digits-only test keeps it
        // from throwing.
        ok = !word.empty() && word.size() <= 4 && word.find_first_not_of("0123456789") == std::string::npos;
        if (ok) {
            const int code = std::stoi(word);
            // The insert fails for a code already seen, so one button cannot serve two points.
            ok = code > 0 && code < KEY_CNT && seen.insert(code).second;
            out.push_back(code);
        }
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (!ok || out.size() != 8) {
        error = "VEX_CONTACTS: '" + escapedForMessage(text) +
                "' is not eight different key codes CODE,... (decimal, 1 to " + std::to_string(KEY_CNT - 1) +
                ", for example 288,289,290,291,292,293,294,295)";
        return false;
    }
    codes = out;
    return true;
}

bool parseContactsNc(const std::string& text, std::array<bool, 8>& mask, std::string& error) {
    if (text.size() != 8 || text.find_first_not_of("01") != std::string::npos) {
        error = "VEX_CONTACTS_NC: '" + escapedForMessage(text) +
                "' is not eight 0/1, points 1 to 8 (1: normally closed), for example 00001111";
        return false;
    }
    for (size_t i = 0; i < 8; ++i) mask[i] = text[i] == '1';
    return true;
}

std::array<uint16_t, 4> buttonCounts(const std::array<bool, 8>& pressed, const std::array<bool, 8>& normallyClosed) {
    // The contact is closed exactly when the two flags differ: a normally closed point with its
    // button released gives false != true, closed, and pressing it opens the contact.
    auto contact = [&](size_t i) { return pressed[i] != normallyClosed[i] ? Contact::closed : Contact::open; };
    std::array<uint16_t, 4> out{};
    // Timer t takes points 2t+1 and 2t+2. With every point normally open and only point 1 pressed,
    // timer 0 counts 75 and the other three 40.
    for (size_t t = 0; t < 4; ++t) out[t] = resistorCount(contact(2 * t), contact(2 * t + 1));
    return out;
}

namespace {

constexpr size_t kLongBits = sizeof(unsigned long) * 8;

// One of the device's bit sets (`request` made for `count` bits); false where `fd` is not a device.
template <typename Request>
bool bitsOf(int fd, int count, Request request, std::vector<unsigned long>& bits) {
    // The division rounds down, so one word is added to cover a partial last one. With 64-bit
    // longs, 768 codes take 768 / 64 + 1 = 13 words.
    bits.assign(static_cast<size_t>(count) / kLongBits + 1, 0);
    return ::ioctl(fd, request(static_cast<int>(bits.size() * sizeof(unsigned long))), bits.data()) >= 0;
}

// The buttons held down now; false where the descriptor is not a device (a recorded stream).
bool heldKeys(int fd, std::vector<unsigned long>& keys) {
    return bitsOf(fd, KEY_CNT, [](int len) { return EVIOCGKEY(len); }, keys);
}

// Why the device on `fd` cannot give the contacts ("" when it can), with the codes it gives.
std::string probeButtons(int fd, const std::string& path, const ContactWiring& wiring, bool named,
                         std::array<int, 8>& codes) {
    std::vector<unsigned long> types, keys;
    // Asking for event type 0 returns the set of types the device supports, asking for EV_KEY its
    // key codes.
    if (!bitsOf(fd, EV_CNT, [](int len) { return EVIOCGBIT(0, len); }, types) ||
        !bitsOf(fd, KEY_CNT, [](int len) { return EVIOCGBIT(EV_KEY, len); }, keys))
        return path + " is not an input device (evdev); give a /dev/input/eventN with eight buttons";
    // Looking for any device, the PC's own keyboard and mouse are never taken for contacts: typing
    // would raise alarms.
    if (!named && (evdev::testBit(types, EV_REL) || (evdev::testBit(keys, KEY_A) && evdev::testBit(keys, KEY_SPACE))))
        return path + " is a keyboard or a mouse";
    // The order of the wanted codes is kept: the first is point 1, whatever its number. Exactly
    // eight must be there, as the loop indexes them unchecked.
    if (!wiring.codes.empty()) {
        for (size_t i = 0; i < 8; ++i) {
            if (!evdev::testBit(keys, wiring.codes[i]))
                return path + " has no button with key code " + std::to_string(wiring.codes[i]) +
                       " (VEX_CONTACTS point " + std::to_string(i + 1) + ")";
            codes[i] = wiring.codes[i];
        }
        return "";
    }
    int found = 0;
    // Without wanted codes, the eight lowest the device has become points 1 to 8 in ascending
    // order.
    for (int code = 1; code < KEY_CNT; ++code)
        if (evdev::testBit(keys, code) && found < 8) codes[static_cast<size_t>(found++)] = code;
    if (found < 8) {
        found = 0;
        for (int code = 1; code < KEY_CNT; ++code) found += evdev::testBit(keys, code) ? 1 : 0;
        return path + " has " + std::to_string(found) + " buttons; the game port's contacts need eight";
    }
    return "";
}

// Owns its descriptor. A negative fd_ means no device, and the counts are then dead timers rather
// than open contacts.
class ButtonsGamePort final : public GamePort {
public:
    // `device` empty: any device that fits. `probe` false: `fd` is a recorded stream with `codes`.
    ButtonsGamePort(Clock& clock, std::string device, ContactWiring wiring, bool probe)
        : GamePort(clock), device_(std::move(device)), wiring_(std::move(wiring)), probe_(probe) {}
    ~ButtonsGamePort() override { closeDevice(); }

    // Call only with no descriptor held, since an earlier one would not be closed. The states are
    // cleared first because takeHeld leaves them alone on a recorded stream.
    void adopt(int fd, const std::array<int, 8>& codes) {
        fd_ = fd;
        codes_ = codes;
        pressed_.fill(false);
        dropping_ = false;
        takeHeld();  // a button held at start is a closed contact
        updateCounts();
    }
    int changeFd() const override { return fd_; }
    double nextLookMs() const override { return fd_ >= 0 ? HUGE_VAL : lastLookMs_ + evdev::kLookAgainMs; }

    bool openDevice(std::string& error) {
        // Stamped before the attempt, so a failed look also waits the full interval before the
        // next.
        lastLookMs_ = clock_.nowMs();
        std::vector<std::string> candidates;
        if (!device_.empty()) candidates.push_back(device_);
        else if (probe_) candidates = evdev::eventNodes();
        // A local copy, so a candidate that fails halfway through its probe cannot disturb the
        // codes in use. A stream, which is not probed, keeps its own codes on reopening.
        std::array<int, 8> codes = codes_;
        const int fd = evdev::openFirst(candidates, !device_.empty(), [&](int candidate, const std::string& path) {
            return probe_ ? probeButtons(candidate, path, wiring_, !device_.empty(), codes) : std::string();
        }, error);
        if (fd < 0) return false;
        adopt(fd, codes);
        return true;
    }

protected:
    // Looks for a lost device before reading, so one found now already counts in this fire.
    void refresh() override {
        if (fd_ < 0 && clock_.nowMs() - lastLookMs_ >= evdev::kLookAgainMs) {
            std::string ignored;
            openDevice(ignored);
        }
        if (fd_ >= 0 && !evdev::readEvents(fd_, [this](const input_event& e) { take(e); })) closeDevice();
        updateCounts();
    }

private:
    void take(const input_event& e) {
        if (e.type == EV_SYN && e.code == SYN_DROPPED) {
            // Events were lost: those up to the next report are incomplete, and the kernel's state
            // then stands in for them all.
            dropping_ = true;
            return;
        }
        if (e.type == EV_SYN && e.code == SYN_REPORT && dropping_) {
            dropping_ = false;
            takeHeld();
            return;
        }
        if (e.type != EV_KEY || dropping_) return;
        for (size_t i = 0; i < 8; ++i)
            if (codes_[i] == e.code) pressed_[i] = e.value != 0;  // 2 is a held key's repeat
    }
    // Replaces all eight states with the kernel's current ones, or keeps them where it cannot be
    // asked.
    void takeHeld() {
        std::vector<unsigned long> keys;
        if (!heldKeys(fd_, keys)) return;
        for (size_t i = 0; i < 8; ++i) pressed_[i] = evdev::testBit(keys, codes_[i]);
    }
    void updateCounts() {
        if (fd_ >= 0) counts_ = buttonCounts(pressed_, wiring_.normallyClosed);
        else counts_.fill(kDeadTimer);
    }
    void closeDevice() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        // Restarts the interval, so a device just lost is not looked for at once.
        lastLookMs_ = clock_.nowMs();
    }

    std::string device_;
    ContactWiring wiring_;
    bool probe_;
    int fd_ = -1;
    // Entry i is the key code of point i+1, matching pressed_ and the wiring.
    std::array<int, 8> codes_{};
    std::array<bool, 8> pressed_{};
    bool dropping_ = false;
    double lastLookMs_ = 0;
};

}  // namespace

std::unique_ptr<GamePort> makeButtonsGamePort(Clock& clock, const std::string& device, const ContactWiring& wiring,
                                              std::string& error) {
    if (!wiring.codes.empty() && wiring.codes.size() != 8) {
        error = "VEX_CONTACTS: needs eight key codes, one for each point";
        return nullptr;
    }
    auto port = std::make_unique<ButtonsGamePort>(clock, device, wiring, true);
    std::string why;
    // A failure with an empty message still returns a port, its timers dead until refresh opens a
    // device.
    if (!port->openDevice(why) && !why.empty()) {
        // Missing devices are waited for; one that is there but cannot serve is the user's to mend.
        error = "VEX_GAMEPORT: " + escapedForMessage(why);
        return nullptr;
    }
    return port;
}

// The port closes `fd` when the stream ends or the port is destroyed.
std::unique_ptr<GamePort> makeButtonsStreamGamePort(Clock& clock, int fd, const std::array<int, 8>& codes,
                                                    const std::array<bool, 8>& normallyClosed,
                                                    const std::string& reopenPath) {
    ContactWiring wiring;
    wiring.codes.assign(codes.begin(), codes.end());
    wiring.normallyClosed = normallyClosed;
    auto port = std::make_unique<ButtonsGamePort>(clock, reopenPath, wiring, false);
    port->adopt(fd, codes);
    return port;
}

}  // namespace vex
