#pragma once
// Waiting for another process to be blocked on a file lock, read from the kernel's table of locks.
#include <sys/types.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace vex::test {

// True once process `pid` waits for a flock (a "->" line of /proc/locks); false after `ceilingMs`.
inline bool waitUntilBlockedOnLock(pid_t pid, int ceilingMs = 30000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ceilingMs);
    do {
        std::ifstream locks("/proc/locks");
        std::string line;
        while (std::getline(locks, line)) {
            std::istringstream in(line);
            std::string number, arrow, kind, mode, access;
            long owner = 0;
            if (in >> number >> arrow >> kind >> mode >> access >> owner && arrow == "->" && kind == "FLOCK" &&
                owner == pid)
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (std::chrono::steady_clock::now() < until);
    return false;
}

}  // namespace vex::test
