// The game port on a Linux input device (a USB game-port adapter or any joystick with four analog
// axes), read through the kernel's evdev interface.
#include <dirent.h>
#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/files/clock.hpp"
#include "platform/cp437.hpp"
#include "platform/ports/game_port.hpp"

namespace vex {
namespace {

constexpr double kLookAgainMs = 1000.0;

bool testBit(const std::vector<unsigned long>& bits, int n) {
    const size_t per = sizeof(unsigned long) * 8;
    return (bits[static_cast<size_t>(n) / per] >> (static_cast<size_t>(n) % per)) & 1UL;
}

enum class Probe { ok, notInput, fewAxes };

static_assert(ABS_CNT == 64, "the axis choice takes the kernel's 64 absolute-axis codes");

// The chosen axes and their ranges.
Probe probeAxes(int fd, std::array<AxisRange, 4>& axes, std::array<int, 4>& values, int& found) {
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
        if (::ioctl(fd, EVIOCGABS(code), &info) < 0) break;  // an axis it will not describe cannot serve
        axes[static_cast<size_t>(found)] = AxisRange{code, info.minimum, info.maximum};
        values[static_cast<size_t>(found)] = info.value;
        ++found;
    }
    return found == 4 ? Probe::ok : Probe::fewAxes;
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
    for (auto& n : nodes) out.push_back(n.second);
    return out;
}

class EvdevGamePort final : public GamePort {
public:
    // `device` empty: any device with four axes. `probe` false: `fd` is a recorded stream with `axes`.
    EvdevGamePort(Clock& clock, std::string device, bool probe) : GamePort(clock), device_(std::move(device)), probe_(probe) {}
    ~EvdevGamePort() override { closeDevice(); }

    void adopt(int fd, const std::array<AxisRange, 4>& axes, const std::array<int, 4>& values) {
        fd_ = fd;
        axes_ = axes;
        values_ = values;
        updateCounts();
    }
    int changeFd() const override { return fd_; }
    double nextLookMs() const override { return fd_ >= 0 ? HUGE_VAL : lastLookMs_ + kLookAgainMs; }
    bool changedSinceLook() override { return false; }

    // Opens the device, or the first usable one; on failure keeps the reason in `err`/`error`.
    bool openDevice(std::string& error) {
        lastLookMs_ = clock_.nowMs();
        std::vector<std::string> candidates;
        if (!device_.empty()) candidates.push_back(device_);
        else if (probe_) candidates = eventNodes();
        std::string refused;
        for (const auto& path : candidates) {
            int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) {
                if (errno == ENOENT || errno == ENODEV || errno == ENXIO) continue;
                if (refused.empty() || !device_.empty()) refused = evdevOpenError(path, errno);
                continue;
            }
            if (!probe_) {  // a recorded stream coming back: same axes as before
                adopt(fd, axes_, values_);
                return true;
            }
            std::array<AxisRange, 4> axes{};
            std::array<int, 4> values{};
            int found = 0;
            Probe p = probeAxes(fd, axes, values, found);
            if (p == Probe::ok) {
                adopt(fd, axes, values);
                return true;
            }
            ::close(fd);
            if (!device_.empty())
                refused = p == Probe::notInput
                              ? path + " is not an input device (evdev); give a /dev/input/eventN with four absolute axes"
                              : path + " has " + std::to_string(found) +
                                    " absolute axes; the game port needs an input device with four";
        }
        error = refused;
        return false;
    }

protected:
    void refresh() override {
        if (fd_ < 0 && clock_.nowMs() - lastLookMs_ >= kLookAgainMs) {
            std::string ignored;
            openDevice(ignored);
        }
        if (fd_ < 0) {
            updateCounts();
            return;
        }
        // A device gives whole events; a recorded stream through a pipe may be cut anywhere, so the
        // part of an event that has come is kept for the rest.
        unsigned char buf[64 * sizeof(input_event)];
        for (;;) {
            std::memcpy(buf, partial_.data(), partialSize_);
            ssize_t n = ::read(fd_, buf + partialSize_, sizeof buf - partialSize_);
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
        if (e.type == EV_SYN && e.code == SYN_DROPPED && probe_) {
            // Events were lost: the kernel's current values stand in for them.
            for (size_t i = 0; i < 4; ++i) {
                input_absinfo info{};
                if (::ioctl(fd_, EVIOCGABS(axes_[i].code), &info) == 0) values_[i] = info.value;
            }
            return;
        }
        if (e.type != EV_ABS) return;
        for (size_t i = 0; i < 4; ++i)
            if (axes_[i].code == e.code) values_[i] = e.value;
    }
    void updateCounts() {
        for (size_t i = 0; i < 4; ++i) counts_[i] = fd_ >= 0 ? axisCount(values_[i], axes_[i]) : kDeadTimer;
    }
    void closeDevice() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        partialSize_ = 0;
        lastLookMs_ = clock_.nowMs();
    }

    std::string device_;
    bool probe_;
    int fd_ = -1;
    std::array<AxisRange, 4> axes_{};
    std::array<int, 4> values_{};
    double lastLookMs_ = 0;
    std::array<unsigned char, sizeof(input_event)> partial_{};
    size_t partialSize_ = 0;
};

}  // namespace

AxisChoice chooseGamePortAxes(const std::bitset<64>& absBits) {
    AxisChoice c;
    for (int code = 0; code < ABS_MISC && c.found < 4; ++code) {
        if (code >= ABS_HAT0X && code <= ABS_HAT3Y) continue;
        if (absBits[static_cast<size_t>(code)]) c.codes[static_cast<size_t>(c.found++)] = code;
    }
    return c;
}

std::string evdevOpenError(const std::string& device, int err) {
    if (err == EACCES || err == EPERM)
        return device + ": permission denied; add your user to the 'input' group (sudo usermod -aG input $USER) "
                        "and log in again";
    return device + ": " + std::strerror(err);
}

std::unique_ptr<GamePort> makeEvdevGamePort(Clock& clock, const std::string& device, std::string& error) {
    auto port = std::make_unique<EvdevGamePort>(clock, device, true);
    std::string why;
    if (!port->openDevice(why) && !why.empty()) {
        // Missing devices are waited for; one that is there but cannot serve is the user's to mend.
        error = "VEX_GAMEPORT: " + escapedForMessage(why);  // the path is the setting's own text
        return nullptr;
    }
    return port;
}

std::unique_ptr<GamePort> makeEvdevStreamGamePort(Clock& clock, int fd, std::array<AxisRange, 4> axes,
                                                  const std::string& reopenPath) {
    auto port = std::make_unique<EvdevGamePort>(clock, reopenPath, false);
    std::array<int, 4> values{};
    for (size_t i = 0; i < 4; ++i) values[i] = axes[i].minimum;
    port->adopt(fd, axes, values);
    return port;
}

}  // namespace vex
