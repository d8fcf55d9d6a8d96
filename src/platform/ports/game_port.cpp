#include "platform/ports/game_port.hpp"

#include <dirent.h>
#include <strings.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <climits>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/clock.hpp"
#include "platform/cp437.hpp"

namespace vex {

// Infinity means that no look is due at a set time; a minimum taken with other deadlines is then
// unaffected.
double GamePort::nextLookMs() const { return HUGE_VAL; }

int64_t GamePort::clockNs() const { return std::llround(clock_.nowMs() * 1e6); }

// Each read moves port time on by kReadCostNs, so a program counting its reads gets the timer's
// count whatever the speed of the host. With a count of 40, reads 1 to 39 after the write show the
// bit and read 40 finds it clear. With interrupts off just the reads move port time; otherwise it
// also catches up with the clock, and std::max keeps it from running back.
uint8_t GamePort::read() {
    portTimeNs_ = (interruptsOff_ ? portTimeNs_ : std::max(portTimeNs_, clockNs())) + kReadCostNs;
    uint8_t bits = 0xF0;  // the buttons, none pressed
    for (int i = 0; i < 4; ++i)
        if (portTimeNs_ < deadlineNs_[static_cast<size_t>(i)]) bits |= static_cast<uint8_t>(1 << i);
    return bits;
}

void GamePort::write(uint8_t) {
    if (!passOpen_ || !passTaken_ || !holdsForPass()) refresh();
    passTaken_ = passOpen_;
    const int64_t fired = interruptsOff_ ? portTimeNs_ : std::max(portTimeNs_, clockNs());
    portTimeNs_ = fired;
    for (size_t i = 0; i < 4; ++i)
        deadlineNs_[i] = counts_[i] >= kDeadTimer ? INT64_MAX : fired + int64_t{counts_[i]} * kReadCostNs;
}

void GamePort::interruptsOn() {
    interruptsOff_ = false;
    // Reads made with interrupts off may have put port time ahead of the clock. The difference is
    // spent now, in milliseconds: 2,000,000 ns owed becomes spend(2.0). If the clock is already
    // level or ahead, nothing is owed.
    const int64_t owed = portTimeNs_ - clockNs();
    if (owed > 0) clock_.spend(static_cast<double>(owed) / 1e6);
}

// Each timer's loop: a base resistor of 40 units, contact 1 puts 35 units into the loop, contact 2
// 85, and a 15-unit resistor is bridged by either contact's second pole unless both are closed. One
// unit is one count. A broken wire opens the loop.
uint16_t resistorCount(Contact first, Contact second) {
    if (first == Contact::broken || second == Contact::broken) return kDeadTimer;
    const bool a = first == Contact::closed, b = second == Contact::closed;
    // Both open gives 40, the first closed 75, the second closed 125, both closed 175. The four
    // sums differ, so a count tells which contacts are closed.
    return static_cast<uint16_t>(40 + (a ? 35 : 0) + (b ? 85 : 0) + (a && b ? 15 : 0));
}

// Accepts two forms of the line: eight characters, one per contact, or four counts separated by
// blanks. Anything else returns a reading whose whole flag is not set, which load() treats with
// suspicion.
SimReading readGamePortSim(const std::string& bytes) {
    SimReading lost;
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    // Byte 0x1A is the DOS end-of-file mark, and what follows it is ignored. Without one, find
    // gives npos and the minimum is the full size.
    const size_t stop = std::min(bytes.find('\x1a'), bytes.size());
    // Blanks and empty lines before the first line are forgiven, and blanks after it.
    size_t from = 0;
    while (from < stop && (blank(bytes[from]) || bytes[from] == '\r' || bytes[from] == '\n')) ++from;
    size_t to = from;
    while (to < stop && bytes[to] != '\r' && bytes[to] != '\n') ++to;
    while (to > from && blank(bytes[to - 1])) --to;
    // A view into bytes, not a copy, so it must not outlive the argument.
    const std::string_view line(bytes.data() + from, to - from);

    SimReading out;
    out.whole = true;
    // Blanks are not in the allowed set, so "1 0 1 10", also eight characters long, goes on to the
    // count form. "01100000" gives the counts 125, 75, 40 and 40.
    if (line.size() == 8 && line.find_first_not_of("01xX") == std::string_view::npos) {
        auto contact = [&](size_t i) {
            char c = line[i];
            return c == '1' ? Contact::closed : c == '0' ? Contact::open : Contact::broken;
        };
        for (size_t t = 0; t < 4; ++t) out.counts[t] = resistorCount(contact(2 * t), contact(2 * t + 1));
        return out;
    }
    size_t n = 0, at = 0;
    while (at < line.size()) {
        while (at < line.size() && blank(line[at])) ++at;
        if (at == line.size()) break;
        size_t end = at;
        while (end < line.size() && !blank(line[end])) ++end;
        const std::string_view word = line.substr(at, end - at);
        at = end;
        // A fifth word spoils the line; the counts read so far are not used.
        if (n == 4) return lost;
        if (word == "x" || word == "X") {
            out.counts[n++] = kDeadTimer;
            continue;
        }
        uint32_t v = 0;
        for (char c : word) {
            if (c < '0' || c > '9') return lost;
            // Limiting after each digit keeps the product far inside 32 bits, however long the
            // word is. A number at or above the limit is a dead timer.
            v = std::min<uint32_t>(v * 10 + static_cast<uint32_t>(c - '0'), kDeadTimer);  // stays at the limit
        }
        // A count of 0 is raised to 1, so a live timer lasts at least one read's time.
        out.counts[n++] = static_cast<uint16_t>(std::max<uint32_t>(v, 1));
    }
    // An empty line or one with fewer than four words ends here with n below 4 and counts as lost.
    return n == 4 ? out : lost;
}

std::array<uint16_t, 4> parseGamePortSim(const std::string& bytes) { return readGamePortSim(bytes).counts; }

namespace {

// While the file is there and watched itself, the folder tells only of names coming and going, so
// another file written there (a printer file, a log kept beside the data files) never wakes the
// loop. Without the file the folder tells of writes as well: a file made under the name is often
// written and closed before its own watch can be placed.
constexpr uint32_t kFolderMask = IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF |
                                 IN_ONLYDIR;
constexpr uint32_t kFolderWritesMask = kFolderMask | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB;
constexpr uint32_t kFileMask = IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
constexpr size_t kSimReadLimit = 65536;  // the bound of every data file the program reads

}  // namespace

SimGamePort::SimGamePort(Clock& clock, std::string path) : GamePort(clock), path_(std::move(path)) {
    size_t slash = path_.rfind('/');
    folder_ = slash == std::string::npos ? "." : path_.substr(0, slash == 0 ? 1 : slash);
    name_ = slash == std::string::npos ? path_ : path_.substr(slash + 1);
    inotifyFd_.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (inotifyFd_.valid()) watch();
}

void SimGamePort::watch() {
    lastWatchMs_ = clock_.nowMs();
    fileWatch_ = -1;
    watch_ = ::inotify_add_watch(inotifyFd_.get(), folder_.c_str(), kFolderWritesMask);
    watchFile(path_);
}

void SimGamePort::watchFile(const std::string& path) {
    if (!inotifyFd_.valid() || watch_ < 0) return;
    const int wd = ::inotify_add_watch(inotifyFd_.get(), path.c_str(), kFileMask);
    if (wd < 0 || wd == watch_) return;  // not there (yet): the folder goes on telling of writes
    if (fileWatch_ >= 0 && fileWatch_ != wd) ::inotify_rm_watch(inotifyFd_.get(), fileWatch_);
    if (fileWatch_ < 0) ::inotify_add_watch(inotifyFd_.get(), folder_.c_str(), kFolderMask);
    fileWatch_ = wd;
}

void SimGamePort::unwatchFile() {
    if (fileWatch_ < 0) return;
    ::inotify_rm_watch(inotifyFd_.get(), fileWatch_);
    fileWatch_ = -1;
    if (watch_ >= 0) ::inotify_add_watch(inotifyFd_.get(), folder_.c_str(), kFolderWritesMask);
}

bool SimGamePort::drainEvents() {
    bool ours = false;
    alignas(inotify_event) char buf[4096];
    for (;;) {
        ssize_t n = ::read(inotifyFd_.get(), buf, sizeof buf);
        if (n <= 0) break;
        for (ssize_t off = 0; off < n;) {
            auto* ev = reinterpret_cast<inotify_event*>(buf + off);
            off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
            if (ev->mask & IN_Q_OVERFLOW) {
                ours = true;
                writing_ = false;
                continue;
            }
            if (ev->wd == fileWatch_ && fileWatch_ >= 0 && ev->wd != watch_) {
                // The file itself: written, closed, touched, or gone from under its name.
                ours = true;
                if (ev->mask & IN_MODIFY) {
                    if (!writing_) writingSinceMs_ = clock_.nowMs();
                    writing_ = true;
                }
                if (ev->mask & (IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF)) writing_ = false;
                if (ev->mask & IN_IGNORED) {
                    fileWatch_ = -1;
                    if (watch_ >= 0) ::inotify_add_watch(inotifyFd_.get(), folder_.c_str(), kFolderWritesMask);
                }
                continue;
            }
            if (ev->wd != watch_ || watch_ < 0) continue;  // a watch given up before
            if (ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
                // The folder went or moved: the watch no longer names sim:PATH's folder. Looked for
                // again at once and then once a second; until then the file's status is looked at.
                if (!(ev->mask & IN_IGNORED)) ::inotify_rm_watch(inotifyFd_.get(), watch_);
                watch_ = -1;
                lastWatchMs_ = -HUGE_VAL;
                ours = true;
                writing_ = false;
                continue;
            }
            if (ev->len > 0 && ::strcasecmp(ev->name, name_.c_str()) == 0) {
                ours = true;
                if (ev->mask & (IN_CREATE | IN_MODIFY)) {
                    if (!writing_) writingSinceMs_ = clock_.nowMs();
                    writing_ = true;
                }
                if (ev->mask & (IN_CLOSE_WRITE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM)) writing_ = false;
                // The name's file went: the folder tells of writes again until a new one is watched.
                if (ev->mask & (IN_DELETE | IN_MOVED_FROM)) unwatchFile();
                // A file renamed in is complete: watched at once, for the writes that follow.
                if (ev->mask & IN_MOVED_TO) watchFile(folder_ + "/" + ev->name);
            }
        }
    }
    return ours;
}

bool SimGamePort::changedSinceLook() {
    if (inotifyFd_.valid() && drainEvents()) pendingChange_ = true;
    return pendingChange_;
}

bool SimGamePort::changeReady() const {
    return !scripted_ && pendingChange_ && !(writing_ && clock_.nowMs() - writingSinceMs_ < kWriteSettleMs);
}

// The earliest of up to three moments: an unfinished write has waited long enough, a lost reading
// may be believed, or the watch is due to be tried again. With none of them open the answer is
// infinity.
double SimGamePort::nextLookMs() const {
    double next = HUGE_VAL;
    if (writing_) next = std::min(next, writingSinceMs_ + kWriteSettleMs);
    if (suspect_) next = std::min(next, suspectSinceMs_ + kLostSettleMs);
    if (watch_ < 0) next = std::min(next, lastWatchMs_ + kUnwatchedLookMs);
    return next;
}

void SimGamePort::refresh() {
    if (scripted_) return;
    const double now = clock_.nowMs();
    if (watch_ < 0 && now - lastWatchMs_ >= kUnwatchedLookMs) {
        lastWatchMs_ = now;
        if (inotifyFd_.valid()) watch();
        if (watch_ >= 0) pendingChange_ = true;  // whatever happened while unwatched is looked at now
    }
    if (!loaded_) {
        load();
        return;
    }
    if (inotifyFd_.valid() && drainEvents()) pendingChange_ = true;
    if (watch_ < 0) {
        // Unwatched: the file's status tells of a change.
        struct stat st{};
        Stamp seen;
        if (::stat(path_.c_str(), &st) == 0)
            seen = Stamp{static_cast<long long>(st.st_ino), static_cast<long long>(st.st_size),
                         static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
        if (!(seen == stamp_)) pendingChange_ = true;
    }
    if (changeReady() || (suspect_ && now - suspectSinceMs_ >= kLostSettleMs)) load();
}

SimReading SimGamePort::readFile() {
    stamp_ = Stamp{};
    std::string path = path_;
    // Never blocks: a FIFO or device under the name opens at once and is refused by its type.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0 && errno == ENOENT) {
        // DOS names: any letter case of the file's name.
        if (auto* d = ::opendir(folder_.c_str())) {
            while (auto* e = ::readdir(d))
                if (::strcasecmp(e->d_name, name_.c_str()) == 0) path = folder_ + "/" + e->d_name;
            ::closedir(d);
        }
        if (path != path_) fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    }
    if (fd < 0) return {};
    watchFile(path);  // the file as it is now under the name (a rename puts a new one there)
    struct stat st{};
    std::string bytes;
    bool ok = ::fstat(fd, &st) == 0;
    // Stamped whatever it is, so an unwatched FIFO or folder is not taken for a change on every look.
    if (ok && path == path_)
        stamp_ = Stamp{static_cast<long long>(st.st_ino), static_cast<long long>(st.st_size),
                       static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
    ok = ok && S_ISREG(st.st_mode);
    if (ok) {
        char buf[8192];
        while (bytes.size() < kSimReadLimit) {
            ssize_t n = ::read(fd, buf, std::min(sizeof buf, kSimReadLimit - bytes.size()));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) ok = false;
            if (n <= 0) break;
            bytes.append(buf, static_cast<size_t>(n));
            // The first line is all that counts: once it has ended nothing further is needed.
            const size_t firstEnd = bytes.find_first_not_of(" \t\r\n");
            if (firstEnd != std::string::npos && bytes.find_first_of("\r\n\x1a", firstEnd) != std::string::npos) break;
        }
    }
    ::close(fd);
    return ok ? readGamePortSim(bytes) : SimReading{};
}

void SimGamePort::load() {
    const bool first = !loaded_;
    bool settling = !pendingChange_;  // no change since the lost reading: looking again to believe it
    loaded_ = true;
    pendingChange_ = false;
    writing_ = false;
    SimReading r = readFile();
    // A change that landed while reading may have cut the bytes short (a truncation, half a write):
    // read again while a newer change is pending, and leave it pending if they keep coming.
    for (int again = 0; again < 3 && inotifyFd_.valid() && drainEvents(); ++again) {
        settling = false;
        pendingChange_ = true;
        if (writing_) break;  // read when its writer is done
        pendingChange_ = false;
        r = readFile();
    }
    if (r.whole || first || !lastWhole_) {
        counts_ = r.counts;
        lastWhole_ = r.whole;
        suspect_ = false;
        return;
    }
    // Lost after a whole reading: believed once it has held a moment with nothing changing.
    if (!suspect_ || !settling) {
        suspect_ = true;
        suspectSinceMs_ = clock_.nowMs();
        return;
    }
    if (clock_.nowMs() - suspectSinceMs_ >= kLostSettleMs) {
        counts_ = r.counts;
        lastWhole_ = false;
        suspect_ = false;
    }
}

// Maps the axis range onto counts 10 to 190. On a range of 0 to 255 the value 128 gives 10 + 128 *
// 180 / 255, rounded to 100. Values outside are brought to the nearer end, and an empty or
// reversed range gives 10, which also avoids a division by zero.
uint16_t axisCount(int value, const AxisRange& r) {
    if (r.maximum <= r.minimum) return 10;
    const double v = std::clamp(static_cast<double>(value), static_cast<double>(r.minimum),
                                static_cast<double>(r.maximum));
    return static_cast<uint16_t>(std::lround(10.0 + (v - r.minimum) * 180.0 / (static_cast<double>(r.maximum) - r.minimum)));
}

std::array<uint16_t, 4> contactCounts(const std::array<bool, 8>& pressed, uint8_t normallyClosed) {
    std::array<uint16_t, 4> out{};
    auto contact = [&](size_t i) {
        // A contact is in alarm when its state differs from its rest state: pressed for a normally
        // open one, released for a normally closed one. Alarm is passed on as closed in both
        // cases.
        const bool alarm = pressed[i] != (((normallyClosed >> i) & 1) != 0);
        return alarm ? Contact::closed : Contact::open;
    };
    for (size_t t = 0; t < 4; ++t) out[t] = resistorCount(contact(2 * t), contact(2 * t + 1));
    return out;
}

Expected<ContactSettings> parseContactSettings(const char* codes, const char* normallyClosed) {
    ContactSettings out;
    if (codes) {
        const std::string text = codes;
        size_t at = 0;
        bool ok = true;
        while (ok && at <= text.size()) {
            const size_t comma = std::min(text.find(',', at), text.size());
            const std::string word = text.substr(at, comma - at);
            char* end = nullptr;
            errno = 0;
            const long v = word.empty() ? -1 : std::strtol(word.c_str(), &end, 0);
            ok = errno == 0 && end && *end == 0 && v >= 0 && v < static_cast<long>(kKeyCodes) &&
                 word.find_first_of("+- \t") == std::string::npos;
            if (ok) out.codes.push_back(static_cast<int>(v));
            at = comma + 1;
        }
        std::vector<int> sorted = out.codes;
        std::sort(sorted.begin(), sorted.end());
        if (!ok || out.codes.size() != 8 || std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) {
            return unexpected("VEX_CONTACTS: '" + escapedForMessage(text) +
                              "' is not eight different key codes separated by commas (decimal or 0x hex, below 768)");
        }
    }
    if (normallyClosed) {
        const std::string mask = normallyClosed;
        if (mask.size() != 8 || mask.find_first_not_of("01") != std::string::npos) {
            return unexpected("VEX_CONTACTS_NC: '" + escapedForMessage(mask) +
                              "' is not eight characters 0 or 1 (1: point's contact normally closed)");
        }
        for (size_t i = 0; i < 8; ++i)
            if (mask[i] == '1') out.normallyClosed = static_cast<uint8_t>(out.normallyClosed | (1u << i));
    }
    return out;
}

// Has to accept the same forms as makeGamePort; a new backend needs its name in both.
bool validGamePortSetting(const std::string& o) {
    return o == "sim" || o.rfind("sim:", 0) == 0 || o == "joystick" || o.rfind("joystick:", 0) == 0 ||
           o == "buttons" || o.rfind("buttons:", 0) == 0;
}

Expected<std::unique_ptr<GamePort>> makeGamePort(Clock& clock, const std::string& option, const std::string& folder,
                                                 const ContactSettings& contacts) {
    if (option == "sim") return std::make_unique<SimGamePort>(clock, folder + "/GAMEPORT.SIM");
    if (option.rfind("sim:", 0) == 0) return std::make_unique<SimGamePort>(clock, option.substr(4));
    if (option == "joystick") return makeEvdevGamePort(clock, "");
    if (option.rfind("joystick:", 0) == 0) return makeEvdevGamePort(clock, option.substr(9));
    if (option == "buttons") return makeButtonsGamePort(clock, "", contacts);
    if (option.rfind("buttons:", 0) == 0) return makeButtonsGamePort(clock, option.substr(8), contacts);
    return unexpected("VEX_GAMEPORT: unknown value '" + escapedForMessage(option) +
                      "' (use sim[:PATH], joystick[:DEVICE] or buttons[:DEVICE])");
}

}  // namespace vex
