/*
 * Finds, opens and reads Linux input devices. openFirst tries a list of paths, such as the one
 * from eventNodes, and returns a non-blocking descriptor; readEvents relies on that mode to see
 * that nothing more is waiting. No state is kept between calls, so the descriptor belongs to the
 * caller.
 */
#include "platform/ports/evdev_device.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/ports/game_port.hpp"

namespace vex {
namespace evdev {

bool testBit(const std::vector<unsigned long>& bits, int n) {
    const size_t per = sizeof(unsigned long) * 8;
    // With 64-bit longs, bit 70 is bit 6 of word 1. The vector must be long enough for n; it is
    // not checked here.
    return (bits[static_cast<size_t>(n) / per] >> (static_cast<size_t>(n) % per)) & 1UL;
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
    // Sorted by number, so event10 follows event2, which sorting by name would reverse.
    std::sort(nodes.begin(), nodes.end());
    std::vector<std::string> out;
    for (auto& n : nodes) out.push_back(n.second);
    return out;
}

bool readEvents(int fd, const std::function<void(const input_event&)>& take) {
    input_event ev[64];
    for (;;) {
        ssize_t n = ::read(fd, ev, sizeof ev);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return true;
        if (n <= 0) return false;  // unplugged (ENODEV), or the end of a recorded stream
        const size_t got = static_cast<size_t>(n) / sizeof(input_event);
        for (size_t i = 0; i < got; ++i) take(ev[i]);
        // A batch that did not fill the buffer emptied the queue, which saves a read ending in
        // EAGAIN.
        if (static_cast<size_t>(n) < sizeof ev) return true;
    }
}

int openFirst(const std::vector<std::string>& candidates, bool named,
              const std::function<std::string(int fd, const std::string& path)>& probe, std::string& error) {
    std::string refused;
    for (const auto& path : candidates) {
        int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENOENT || errno == ENODEV || errno == ENXIO) continue;
            // In a search the first refusal is kept; for a named device the latest counts.
            if (refused.empty() || named) refused = evdevOpenError(path, errno);
            continue;
        }
        std::string why = probe(fd, path);
        if (why.empty()) return fd;
        ::close(fd);
        if (named) refused = why;  // devices that do not fit are passed over when looking for any
    }
    error = refused;
    return -1;
}

}  // namespace evdev
}  // namespace vex
