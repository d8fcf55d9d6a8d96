#include "monitor/quiet_idle.hpp"

#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/ports/game_port.hpp"
#include "state/annunciator.hpp"

namespace vex {

namespace {

// The clock line's row on both boards.
constexpr size_t kClockRow = 21;

// `clockTurned`: the minute moved on since the last look, so the clock line may differ too; the pass
// after such a turn would only paint it again.
bool sameAsShown(const Screen::Snapshot& now, const Screen::Snapshot& shown, bool clockTurned) {
    if (now.shape != shown.shape) return false;
    if (now.shape != CursorShape::hidden && (now.cursorX != shown.cursorX || now.cursorY != shown.cursorY))
        return false;
    for (size_t y = 0; y < now.cells.size(); ++y)
        if (now.cells[y] != shown.cells[y] && !(clockTurned && y + 1 == kClockRow)) return false;
    return true;
}

}  // namespace

double idleWaitMs(Annunciator& a, IdleMarks& m, const std::array<uint16_t, 4>& inputs, GamePort* port) {
    const uint64_t screen = a.screen.generation();
    const uint64_t sound = a.speaker.eventCount();
    const bool portMoved = port && port->movedSinceLook();
    const int minute = a.clock.now().minute;
    bool sameScreen = m.primed && screen == m.screen;
    if (m.primed && !sameScreen) {
        // Moved on: the cells decide, since a repaint with the same cells shows nothing new.
        Screen::Snapshot now = a.screen.snapshot();
        sameScreen = sameAsShown(now, m.shown, minute != m.minute);
        m.shown = now;
    } else if (!m.primed) {
        m.shown = a.screen.snapshot();
    }
    m.minute = minute;
    const bool quiet = m.primed && sameScreen && sound == m.sound && inputs == m.inputs && !portMoved;
    m.primed = true;
    m.screen = screen;
    m.sound = sound;
    m.inputs = inputs;
    if (!quiet || a.clock.isVirtual() || !a.keyboard.wakesOnKey() || !a.pf.quietIdle) return 1.0;
    // Asleep until just after the minute turns, when the clock line's text changes.
    const int second = a.clock.now().second;
    double wait = (59 - second) * 1000.0 + (1000.0 - a.clock.msIntoSecond()) + kPastTheMinuteMs;
    if (port) wait = std::min(wait, port->nextLookMs() - a.clock.nowMs());
    return std::max(wait, 1.0);
}

namespace {

// One descriptor readable when either of two is: the key wait watches one beside the keys.
class EitherFd {
public:
    EitherFd(int a, int b) {
        if (a < 0 || b < 0) {
            fd_ = a < 0 ? b : a;
            return;
        }
        own_ = ::epoll_create1(EPOLL_CLOEXEC);
        for (int fd : {a, b}) {
            epoll_event e{};
            e.events = EPOLLIN;
            e.data.fd = fd;
            if (own_ >= 0) ::epoll_ctl(own_, EPOLL_CTL_ADD, fd, &e);
        }
        fd_ = own_;
    }
    ~EitherFd() {
        if (own_ >= 0) ::close(own_);
    }
    EitherFd(const EitherFd&) = delete;
    EitherFd& operator=(const EitherFd&) = delete;
    int fd() const { return fd_; }

private:
    int fd_ = -1;
    int own_ = -1;
};

}  // namespace

bool idleWaitForKey(Annunciator& a, IdleMarks& m, const std::array<uint16_t, 4>& inputs, GamePort* port) {
    const double wait = idleWaitMs(a, m, inputs, port);
    // The busy pass's short look ends at a change of the port too, and a change the next pass takes in
    // is read at once. Virtual time passes at once anyway: its looks keep their millisecond and
    // watch nothing, so scripted runs go as they did.
    const bool real = !a.clock.isVirtual();
    // A command from afar ends a long sleep the moment it comes, as a key does; a short look ends
    // soon enough by itself.
    const EitherFd also(port && real ? port->changeFd() : -1,
                        real && wait > 1.0 && a.hub.commandsOn() ? a.hub.commandFd() : -1);
    a.keyboard.watchAlso(also.fd());
    const bool now = port && real && port->changeReady();
    const bool key = a.keyboard.keyPressed(now ? 0.0 : std::max(wait, 1.0));
    a.keyboard.watchAlso(-1);
    return key;
}

}  // namespace vex
