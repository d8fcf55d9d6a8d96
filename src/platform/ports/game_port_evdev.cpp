// The game port on a Linux input device, read through the kernel's evdev interface: four analog axes
// (a USB game-port adapter, a joystick) as the four timers, or eight buttons (an arcade encoder, a
// USB I/O board) as the eight contacts through the resistor network.
#include <dirent.h>
#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <bitset>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/clock.hpp"
#include "platform/cp437.hpp"
#include "platform/unique_fd.hpp"
#include "platform/ports/game_port.hpp"

namespace vex {
namespace {

// Keeps the latest state of four axes or eight buttons from kernel input events and turns it into
// the four timer counts. openDevice probes the candidate nodes and hands a fitting descriptor to
// adopt or adoptButtons; after that, refresh drains the waiting events, take applies each one to
// the state, and updateCounts works out counts_ from it. When the descriptor ends or fails it is
// closed, the timers read kDeadTimer, and refresh tries openDevice again once kLookAgainMs has
// passed. The stream factories adopt a descriptor without probing, so no ioctl is made on it.
constexpr double kLookAgainMs = 1000.0;

// The kernel fills these bitmaps as arrays of unsigned long. With 64-bit longs, code 304 is bit 48
// of word 4. There is no bounds check, so the vector must reach past bit n.
bool testBit(const std::vector<unsigned long>& bits, int n) {
    const size_t per = sizeof(unsigned long) * 8;
    return (bits[static_cast<size_t>(n) / per] >> (static_cast<size_t>(n) % per)) & 1UL;
}

// notInput means the evdev ioctl itself was refused. fewAxes stands for every other misfit, too
// few buttons and a passed-over pointer included.
enum class Probe { ok, notInput, fewAxes };

static_assert(ABS_CNT == 64, "the axis choice takes the kernel's 64 absolute-axis codes");

// The chosen axes and their ranges.
Probe probeAxes(int fd, std::array<AxisRange, 4>& axes, std::array<int, 4>& values, int& found) {
    // The extra word covers a code count that does not divide evenly by the word size, so testBit
    // stays inside the vector for every code.
    std::vector<unsigned long> bits(ABS_CNT / (sizeof(unsigned long) * 8) + 1, 0);
    found = 0;
    if (::ioctl(fd, EVIOCGBIT(EV_ABS, static_cast<int>(bits.size() * sizeof(unsigned long))), bits.data()) < 0)
        return Probe::notInput;
    std::bitset<64> abs;
    for (int code = 0; code < ABS_CNT; ++code) abs[static_cast<size_t>(code)] = testBit(bits, code);
    const AxisChoice choice = chooseGamePortAxes(abs);
    for (int i = 0; i < choice.found; ++i) {
        input_absinfo info{};
        const int code = choice.codes[static_cast<size_t>(i)];
        // The loop stops at the first failure, so `found` counts only described axes: if the third
        // fails, it is 2, and that is the number the error text gives.
        if (::ioctl(fd, EVIOCGABS(code), &info) < 0) break;  // an axis it will not describe cannot serve
        axes[static_cast<size_t>(found)] = AxisRange{code, info.minimum, info.maximum};
        // evdev reports an axis only when it changes, so the present position has to be read here
        // or an unmoved axis would start from a wrong value.
        values[static_cast<size_t>(found)] = info.value;
        ++found;
    }
    return found == 4 ? Probe::ok : Probe::fewAxes;
}

static_assert(KEY_CNT == kKeyCodes, "the button choice takes the kernel's key codes");

// A refused request gives an empty set, which callers read as no buttons present or none pressed.
std::bitset<kKeyCodes> keyBits(int fd, unsigned long request) {
    std::vector<unsigned long> bits(KEY_CNT / (sizeof(unsigned long) * 8) + 1, 0);
    std::bitset<kKeyCodes> out;
    if (::ioctl(fd, request, bits.data()) < 0) return out;
    for (int code = 0; code < KEY_CNT; ++code) out[static_cast<size_t>(code)] = testBit(bits, code);
    return out;
}
// EVIOCGKEY (which keys are down now) or EVIOCGBIT(EV_KEY) (which keys the device has).
unsigned long keyBitsRequest(bool state) {
    // The length is part of the request number and tells the kernel how much it may write. It must
    // equal the size of the vector in keyBits: with 768 codes and 64-bit longs, 13 words or 104
    // bytes.
    const int len = static_cast<int>((KEY_CNT / (sizeof(unsigned long) * 8) + 1) * sizeof(unsigned long));
    return state ? EVIOCGKEY(len) : EVIOCGBIT(EV_KEY, len);
}

// The contacts' buttons and whether each is pressed now. A pointer (relative axes: a mouse, a
// trackball) is passed over when the device is looked for: its buttons are no contacts.
Probe probeButtons(int fd, const std::vector<int>& wanted, bool any, std::array<int, 8>& codes,
                   std::array<bool, 8>& pressed, int& found) {
    found = 0;
    unsigned long types = 0;
    // Asking for type 0 returns the event types the device supports, and it fails on anything that
    // is not an evdev node.
    if (::ioctl(fd, EVIOCGBIT(0, sizeof types), &types) < 0) return Probe::notInput;
    // `any` is set only while searching; a device named by the user is accepted even if it has
    // relative axes.
    if (any && (types & (1UL << EV_REL))) return Probe::fewAxes;
    const ButtonChoice choice = chooseContactButtons(keyBits(fd, keyBitsRequest(false)), wanted);
    found = choice.found;
    if (choice.found < 8) return Probe::fewAxes;
    codes = choice.codes;
    // A button already held when the device is opened sends no new press, so the starting state is
    // asked for instead of assumed.
    const auto down = keyBits(fd, keyBitsRequest(true));
    for (size_t i = 0; i < 8; ++i) pressed[i] = down[static_cast<size_t>(codes[i])];
    return Probe::ok;
}

std::vector<std::string> eventNodes() {
    std::vector<std::pair<int, std::string>> nodes;
    if (DIR* d = ::opendir("/dev/input")) {
        while (dirent* e = ::readdir(d)) {
            int n = 0;
            if (std::sscanf(e->d_name, "event%d", &n) == 1) nodes.emplace_back(n, std::string("/dev/input/") + e->d_name);
        }
        ::closedir(d);
    }
    std::sort(nodes.begin(), nodes.end());
    std::vector<std::string> out;
    out.reserve(nodes.size());
    for (auto& n : nodes) out.push_back(n.second);
    return out;
}

class EvdevGamePort final : public GamePort {
public:
    // `device` empty: any device that can serve. `probe` false: `fd` is a recorded stream.
    EvdevGamePort(Clock& clock, std::string device, bool probe, const ContactSettings* contacts = nullptr)
        : GamePort(clock), device_(std::move(device)), probe_(probe), buttons_(contacts != nullptr) {
        if (contacts) contacts_ = *contacts;
    }
    ~EvdevGamePort() override { closeDevice(); }

    void adopt(int fd, const std::array<AxisRange, 4>& axes, const std::array<int, 4>& values) {
        fd_.reset(fd);
        axes_ = axes;
        values_ = values;
        updateCounts();
    }
    void adoptButtons(int fd, const std::array<int, 8>& codes, const std::array<bool, 8>& pressed) {
        fd_.reset(fd);
        buttonCodes_ = codes;
        pressed_ = pressed;
        updateCounts();
    }
    int changeFd() const override { return fd_.get(); }
    double nextLookMs() const override { return fd_.valid() ? HUGE_VAL : lastLookMs_ + kLookAgainMs; }
    bool changedSinceLook() override { return false; }

    // Opens the device, or the first usable one: whether one was opened (a missing one is looked
    // for again later), or a failure when one is there and cannot serve.
    Expected<bool> openDevice() {
        lastLookMs_ = clock_.nowMs();
        std::vector<std::string> candidates;
        if (!device_.empty()) candidates.push_back(device_);
        else if (probe_) candidates = eventNodes();
        std::string refused;
        for (const auto& path : candidates) {
            UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
            if (!fd.valid()) {
                if (errno == ENOENT || errno == ENODEV || errno == ENXIO) continue;
                if (refused.empty() || !device_.empty()) refused = evdevOpenError(path, errno);
                continue;
            }
            if (!probe_) {  // a recorded stream coming back: the same axes or buttons as before
                if (buttons_) adoptButtons(fd.release(), buttonCodes_, std::array<bool, 8>{});
                else adopt(fd.release(), axes_, values_);
                return true;
            }
            int found = 0;
            Probe p;
            if (buttons_) {
                std::array<int, 8> codes{};
                std::array<bool, 8> pressed{};
                p = probeButtons(fd.get(), contacts_.codes, device_.empty(), codes, pressed, found);
                if (p == Probe::ok) {
                    adoptButtons(fd.release(), codes, pressed);
                    return true;
                }
            } else {
                std::array<AxisRange, 4> axes{};
                std::array<int, 4> values{};
                p = probeAxes(fd.get(), axes, values, found);
                if (p == Probe::ok) {
                    adopt(fd.release(), axes, values);
                    return true;
                }
            }
            if (device_.empty()) continue;
            if (p == Probe::notInput)
                refused = path + " is not an input device (evdev); give a /dev/input/eventN with " +
                          (buttons_ ? "eight buttons" : "four absolute axes");
            else if (!buttons_)
                refused = path + " has " + std::to_string(found) +
                          " absolute axes; the game port needs an input device with four";
            else if (contacts_.codes.empty())
                refused = path + " has " + std::to_string(found) +
                          " buttons; the contacts need eight (or name eight key codes in VEX_CONTACTS)";
            else
                refused = path + " has " + std::to_string(found) + " of the eight key codes in VEX_CONTACTS";
        }
        if (!refused.empty()) return unexpected(refused);
        return false;
    }

protected:
    void refresh() override {
        if (!fd_.valid() && clock_.nowMs() - lastLookMs_ >= kLookAgainMs) {
            (void)openDevice();  // a device that cannot serve stays away, as a missing one
        }
        if (!fd_.valid()) {
            updateCounts();
            return;
        }
        // A device gives whole events; a recorded stream through a pipe may be cut anywhere, so the
        // part of an event that has come is kept for the rest.
        unsigned char buf[64 * sizeof(input_event)];
        for (;;) {
            std::memcpy(buf, partial_.data(), partialSize_);
            ssize_t n = ::read(fd_.get(), buf + partialSize_, sizeof buf - partialSize_);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) break;
            if (n <= 0) {  // unplugged (ENODEV), or the end of a recorded stream
                closeDevice();
                break;
            }
            const size_t have = partialSize_ + static_cast<size_t>(n);
            const size_t got = have / sizeof(input_event);
            for (size_t i = 0; i < got; ++i) {
                input_event e;
                std::memcpy(&e, buf + i * sizeof e, sizeof e);
                take(e);
            }
            partialSize_ = have - got * sizeof(input_event);
            std::memcpy(partial_.data(), buf + got * sizeof(input_event), partialSize_);
            if (have < sizeof buf) break;
        }
        updateCounts();
    }

private:
    void take(const input_event& e) {
        if (buttons_) {
            if (e.type == EV_SYN && e.code == SYN_DROPPED && probe_) {
                const auto down = keyBits(fd_.get(), keyBitsRequest(true));
                for (size_t i = 0; i < 8; ++i) pressed_[i] = down[static_cast<size_t>(buttonCodes_[i])];
                return;
            }
            if (e.type != EV_KEY) return;
            for (size_t i = 0; i < 8; ++i)
                if (buttonCodes_[i] == e.code) pressed_[i] = e.value != 0;  // 2 is a held key's repeat
            return;
        }
        if (e.type == EV_SYN && e.code == SYN_DROPPED && probe_) {
            // Events were lost: the kernel's current values stand in for them.
            for (size_t i = 0; i < 4; ++i) {
                input_absinfo info{};
                if (::ioctl(fd_.get(), EVIOCGABS(axes_[i].code), &info) == 0) values_[i] = info.value;
            }
            return;
        }
        if (e.type != EV_ABS) return;
        for (size_t i = 0; i < 4; ++i)
            if (axes_[i].code == e.code) values_[i] = e.value;
    }
    void updateCounts() {
        if (fd_.valid() && buttons_) {
            counts_ = contactCounts(pressed_, contacts_.normallyClosed);
            return;
        }
        for (size_t i = 0; i < 4; ++i) counts_[i] = fd_.valid() ? axisCount(values_[i], axes_[i]) : kDeadTimer;
    }
    void closeDevice() {
        fd_.reset();
        partialSize_ = 0;
        lastLookMs_ = clock_.nowMs();
    }

    std::string device_;
    bool probe_;
    bool buttons_;  // eight buttons as contacts, else four axes as timers
    ContactSettings contacts_;
    std::array<int, 8> buttonCodes_{};
    std::array<bool, 8> pressed_{};
    UniqueFd fd_;
    std::array<AxisRange, 4> axes_{};
    std::array<int, 4> values_{};
    double lastLookMs_ = 0;
    std::array<unsigned char, sizeof(input_event)> partial_{};
    size_t partialSize_ = 0;
};

}  // namespace

// Takes the lowest four codes below ABS_MISC, leaving out the hats (16 to 23). Axes 0, 1, 2, 5, 16
// and 17 give 0, 1, 2, 5; with only 0, 1, 16 and 17, `found` stays at 2.
AxisChoice chooseGamePortAxes(const std::bitset<64>& absBits) {
    AxisChoice c;
    for (int code = 0; code < ABS_MISC && c.found < 4; ++code) {
        if (code >= ABS_HAT0X && code <= ABS_HAT3Y) continue;
        if (absBits[static_cast<size_t>(code)]) c.codes[static_cast<size_t>(c.found++)] = code;
    }
    return c;
}

namespace {

// The buttons of joysticks, gamepads and I/O boards; a mouse's, a pen's or a keyboard's keys are not.
bool contactButton(int code) {
    // The ranges end before their upper name: 0x100 to 0x10f and 0x120 to 0x13f, which leaves out
    // the mouse buttons from 0x110 to 0x11f.
    return (code >= BTN_MISC && code < BTN_MOUSE) || (code >= BTN_JOYSTICK && code < BTN_DIGI) ||
           code == BTN_GEAR_DOWN || code == BTN_GEAR_UP || (code >= BTN_DPAD_UP && code <= BTN_DPAD_RIGHT) ||
           (code >= BTN_TRIGGER_HAPPY && code <= BTN_TRIGGER_HAPPY40);
}

}  // namespace

// Position i in `codes` is contact i + 1. Named codes keep the order given, and `found` counts
// those the device has; without names, the lowest eight fitting codes are taken, so 288 to 299
// gives 288 to 295.
ButtonChoice chooseContactButtons(const std::bitset<kKeyCodes>& keyBits, const std::vector<int>& wanted) {
    ButtonChoice c;
    if (!wanted.empty()) {
        for (size_t i = 0; i < wanted.size() && i < 8; ++i) {
            const int code = wanted[i];
            // The range is tested first because the bitset's index operator does no checking.
            if (code >= 0 && code < static_cast<int>(kKeyCodes) && keyBits[static_cast<size_t>(code)]) ++c.found;
            // Stored even when the device lacks it, so `codes` is usable only once `found` is 8.
            c.codes[i] = code;
        }
        return c;
    }
    for (int code = 0; code < static_cast<int>(kKeyCodes) && c.found < 8; ++code)
        if (contactButton(code) && keyBits[static_cast<size_t>(code)]) c.codes[static_cast<size_t>(c.found++)] = code;
    return c;
}

std::string evdevOpenError(const std::string& device, int err) {
    if (err == EACCES || err == EPERM)
        return device + ": permission denied; add your user to the 'input' group (sudo usermod -aG input $USER) "
                        "and log in again";
    return device + ": " + std::strerror(err);
}

Expected<std::unique_ptr<GamePort>> makeEvdevGamePort(Clock& clock, const std::string& device) {
    auto port = std::make_unique<EvdevGamePort>(clock, device, true);
    // Missing devices are waited for; one that is there but cannot serve is the user's to mend.
    if (auto opened = port->openDevice(); !opened)
        return unexpected("VEX_GAMEPORT: " + escapedForMessage(opened.error()));  // the path is the setting's own text
    return port;
}

Expected<std::unique_ptr<GamePort>> makeButtonsGamePort(Clock& clock, const std::string& device,
                                                        const ContactSettings& contacts) {
    auto port = std::make_unique<EvdevGamePort>(clock, device, true, &contacts);
    if (auto opened = port->openDevice(); !opened) return unexpected("VEX_GAMEPORT: " + escapedForMessage(opened.error()));
    return port;
}

// The button codes come from `codes`, not from the settings, whose normallyClosed flags are what
// the counts use here.
std::unique_ptr<GamePort> makeButtonsStreamGamePort(Clock& clock, int fd, const std::array<int, 8>& codes,
                                                    const ContactSettings& contacts, const std::string& reopenPath) {
    auto port = std::make_unique<EvdevGamePort>(clock, reopenPath, false, &contacts);
    port->adoptButtons(fd, codes, std::array<bool, 8>{});
    return port;
}

std::unique_ptr<GamePort> makeEvdevStreamGamePort(Clock& clock, int fd, std::array<AxisRange, 4> axes,
                                                  const std::string& reopenPath) {
    auto port = std::make_unique<EvdevGamePort>(clock, reopenPath, false);
    std::array<int, 4> values{};
    // A stream cannot be asked for present positions, so each axis rests at its minimum until its
    // first event.
    for (size_t i = 0; i < 4; ++i) values[i] = axes[i].minimum;
    port->adopt(fd, axes, values);
    return port;
}

}  // namespace vex
