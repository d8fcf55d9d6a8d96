#include "platform/ports/game_port.hpp"

#include <dirent.h>
#include <strings.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "platform/files/clock.hpp"
#include "platform/cp437.hpp"
#include "platform/ports/game_port_buttons.hpp"

namespace vex {

double GamePort::nextLookMs() const { return HUGE_VAL; }

int64_t GamePort::clockNs() const { return std::llround(clock_.nowMs() * 1e6); }

uint8_t GamePort::read() {
    portTimeNs_ = (interruptsOff_ ? portTimeNs_ : std::max(portTimeNs_, clockNs())) + kReadCostNs;
    uint8_t bits = 0xF0;  // the buttons, none pressed
    for (int i = 0; i < 4; ++i)
        if (portTimeNs_ < deadlineNs_[static_cast<size_t>(i)]) bits |= static_cast<uint8_t>(1 << i);
    return bits;
}

void GamePort::write(uint8_t) {
    refresh();
    const int64_t fired = interruptsOff_ ? portTimeNs_ : std::max(portTimeNs_, clockNs());
    portTimeNs_ = fired;
    for (size_t i = 0; i < 4; ++i)
        deadlineNs_[i] = counts_[i] >= kDeadTimer ? INT64_MAX : fired + int64_t{counts_[i]} * kReadCostNs;
}

void GamePort::interruptsOn() {
    interruptsOff_ = false;
    const int64_t owed = portTimeNs_ - clockNs();
    if (owed > 0) clock_.spend(static_cast<double>(owed) / 1e6);
}

// Each timer's loop: a base resistor of 40 units, contact 1 puts 35 units into the loop, contact 2
// 85, and a 15-unit resistor is bridged by either contact's second pole unless both are closed. One
// unit is one count. A broken wire opens the loop.
uint16_t resistorCount(Contact first, Contact second) {
    if (first == Contact::broken || second == Contact::broken) return kDeadTimer;
    const bool a = first == Contact::closed, b = second == Contact::closed;
    return static_cast<uint16_t>(40 + (a ? 35 : 0) + (b ? 85 : 0) + (a && b ? 15 : 0));
}

std::array<uint16_t, 4> parseGamePortSim(const std::string& bytes) {
    const std::array<uint16_t, 4> allOpen{40, 40, 40, 40};
    std::string line = bytes.substr(0, bytes.find_first_of("\r\n\x1a"));
    // Trailing and leading blanks are forgiven; everything else must be exactly one of the two forms.
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!line.empty() && blank(line.back())) line.pop_back();
    size_t start = 0;
    while (start < line.size() && blank(line[start])) ++start;
    line = line.substr(start);

    if (line.size() == 8 && line.find_first_not_of("01xX") == std::string::npos) {
        auto contact = [&](size_t i) {
            char c = line[i];
            return c == '1' ? Contact::closed : c == '0' ? Contact::open : Contact::broken;
        };
        std::array<uint16_t, 4> out{};
        for (size_t t = 0; t < 4; ++t) out[t] = resistorCount(contact(2 * t), contact(2 * t + 1));
        return out;
    }
    std::istringstream words(line);
    std::array<uint16_t, 4> out{};
    std::string word;
    size_t n = 0;
    while (words >> word) {
        if (n == 4) return allOpen;
        if (word == "x" || word == "X") {
            out[n++] = kDeadTimer;
            continue;
        }
        if (word.size() > 9 || word.find_first_not_of("0123456789") != std::string::npos) return allOpen;
        long v = std::stol(word);
        out[n++] = v < 1 ? 1 : v >= kDeadTimer ? kDeadTimer : static_cast<uint16_t>(v);
    }
    return n == 4 ? out : allOpen;
}

SimGamePort::SimGamePort(Clock& clock, std::string path) : GamePort(clock), path_(std::move(path)) {
    size_t slash = path_.rfind('/');
    folder_ = slash == std::string::npos ? "." : path_.substr(0, slash == 0 ? 1 : slash);
    name_ = slash == std::string::npos ? path_ : path_.substr(slash + 1);
    inotifyFd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotifyFd_ >= 0) {
        const uint32_t mask = IN_CLOSE_WRITE | IN_MODIFY | IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM |
                              IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
        if (::inotify_add_watch(inotifyFd_, folder_.c_str(), mask) < 0) {
            ::close(inotifyFd_);
            inotifyFd_ = -1;  // a folder that cannot be watched is looked at on every fire instead
        }
    }
}

SimGamePort::~SimGamePort() {
    if (inotifyFd_ >= 0) ::close(inotifyFd_);
}

bool SimGamePort::drainEvents() {
    bool ours = false;
    alignas(inotify_event) char buf[4096];
    for (;;) {
        ssize_t n = ::read(inotifyFd_, buf, sizeof buf);
        if (n <= 0) break;
        for (ssize_t off = 0; off < n;) {
            auto* ev = reinterpret_cast<inotify_event*>(buf + off);
            if (ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_Q_OVERFLOW | IN_IGNORED)) {
                ours = true;
                writing_ = false;
            }
            if (ev->len > 0 && ::strcasecmp(ev->name, name_.c_str()) == 0) {
                ours = true;
                if (ev->mask & (IN_CREATE | IN_MODIFY)) {
                    if (!writing_) writingSinceMs_ = clock_.nowMs();
                    writing_ = true;
                }
                if (ev->mask & (IN_CLOSE_WRITE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM)) writing_ = false;
            }
            off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
        }
    }
    return ours;
}

bool SimGamePort::changedSinceLook() {
    if (inotifyFd_ >= 0 && drainEvents()) pendingChange_ = true;
    return pendingChange_;
}

double SimGamePort::nextLookMs() const { return writing_ ? writingSinceMs_ + kWriteSettleMs : HUGE_VAL; }

void SimGamePort::refresh() {
    if (scripted_) return;
    if (!loaded_) {
        load();
        return;
    }
    if (inotifyFd_ >= 0) {
        if (drainEvents()) pendingChange_ = true;
        if (pendingChange_ && !(writing_ && clock_.nowMs() - writingSinceMs_ < kWriteSettleMs)) load();
        return;
    }
    struct stat st{};
    Stamp now;
    if (::stat(path_.c_str(), &st) == 0)
        now = Stamp{static_cast<long long>(st.st_ino), static_cast<long long>(st.st_size),
                    static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
    if (!(now == stamp_)) load();
}

void SimGamePort::load() {
    loaded_ = true;
    pendingChange_ = false;
    writing_ = false;
    std::string path = path_;
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) {
        // DOS names: any letter case of the file's name.
        path.clear();
        if (auto* d = ::opendir(folder_.c_str())) {
            while (auto* e = ::readdir(d))
                if (::strcasecmp(e->d_name, name_.c_str()) == 0) path = folder_ + "/" + e->d_name;
            ::closedir(d);
        }
    }
    std::string bytes;
    stamp_ = Stamp{};
    if (!path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        stamp_ = Stamp{static_cast<long long>(st.st_ino), static_cast<long long>(st.st_size),
                       static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
        std::ifstream in(path, std::ios::binary);
        char buf[256];
        in.read(buf, sizeof buf);  // the first line is all that counts
        bytes.assign(buf, static_cast<size_t>(in.gcount()));
    }
    counts_ = parseGamePortSim(bytes);
}

uint16_t axisCount(int value, const AxisRange& r) {
    if (r.maximum <= r.minimum) return 10;
    const double v = std::clamp(static_cast<double>(value), static_cast<double>(r.minimum),
                                static_cast<double>(r.maximum));
    return static_cast<uint16_t>(std::lround(10.0 + (v - r.minimum) * 180.0 / (static_cast<double>(r.maximum) - r.minimum)));
}

std::unique_ptr<GamePort> makeGamePort(Clock& clock, const std::string& option, const std::string& folder,
                                       std::string& error, const ContactWiring* contacts) {
    if (option == "sim") return std::make_unique<SimGamePort>(clock, folder + "/GAMEPORT.SIM");
    if (option.rfind("sim:", 0) == 0) return std::make_unique<SimGamePort>(clock, option.substr(4));
    if (option == "joystick") return makeEvdevGamePort(clock, "", error);
    if (option.rfind("joystick:", 0) == 0) return makeEvdevGamePort(clock, option.substr(9), error);
    if (option == "buttons" || option.rfind("buttons:", 0) == 0)
        return makeButtonsGamePort(clock, option.substr(std::min<size_t>(option.size(), 8)), contacts ? *contacts : ContactWiring{}, error);
    error = "VEX_GAMEPORT: unknown value '" + escapedForMessage(option) + "' (use sim[:PATH], joystick[:DEVICE] or buttons[:DEVICE])";
    return nullptr;
}

}  // namespace vex
