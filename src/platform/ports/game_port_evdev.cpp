// The game port on a Linux input device (a USB game-port adapter or any joystick with four analog
// axes), read through the kernel's evdev interface.
#include <dirent.h>
#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/files/clock.hpp"
#include "platform/cp437.hpp"
#include "platform/ports/evdev_device.hpp"
#include "platform/ports/game_port.hpp"

namespace vex {
namespace {

using evdev::eventNodes;
using evdev::kLookAgainMs;
using evdev::testBit;

enum class Probe { ok, notInput, fewAxes };

// The first four absolute axes in code order (hats and multi-touch left out) and their ranges.
Probe probeAxes(int fd, std::array<AxisRange, 4>& axes, std::array<int, 4>& values, int& found) {
    std::vector<unsigned long> bits(ABS_CNT / (sizeof(unsigned long) * 8) + 1, 0);
    found = 0;
    if (::ioctl(fd, EVIOCGBIT(EV_ABS, static_cast<int>(bits.size() * sizeof(unsigned long))), bits.data()) < 0)
        return Probe::notInput;
    for (int code = 0; code < ABS_MISC && found < 4; ++code) {
        if (code >= ABS_HAT0X && code <= ABS_HAT3Y) continue;
        if (!testBit(bits, code)) continue;
        input_absinfo info{};
        if (::ioctl(fd, EVIOCGABS(code), &info) < 0) continue;
        axes[static_cast<size_t>(found)] = AxisRange{code, info.minimum, info.maximum};
        values[static_cast<size_t>(found)] = info.value;
        ++found;
    }
    return found == 4 ? Probe::ok : Probe::fewAxes;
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
        if (!evdev::readEvents(fd_, [this](const input_event& e) { take(e); })) closeDevice();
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
        lastLookMs_ = clock_.nowMs();
    }

    std::string device_;
    bool probe_;
    int fd_ = -1;
    std::array<AxisRange, 4> axes_{};
    std::array<int, 4> values_{};
    double lastLookMs_ = 0;
};

}  // namespace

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
