#pragma once
// Pieces every game port backend over evdev shares: finding the event nodes, reading a device's
// capability bits, and taking in what is waiting on an open device.
#include <linux/input.h>

#include <functional>
#include <string>
#include <vector>

namespace vex::evdev {

// A device missing or unplugged is looked for again this often.
constexpr double kLookAgainMs = 1000.0;

bool testBit(const std::vector<unsigned long>& bits, int n);
// /dev/input/event* in number order.
std::vector<std::string> eventNodes();
// Passes every event waiting on `fd` to `take`; false when the device went (unplugged, or the end of
// a recorded stream) and should be closed.
bool readEvents(int fd, const std::function<void(const input_event&)>& take);
// Opens the first of `candidates` that `probe` accepts (it returns "" for a device that serves, else
// why not, and leaves the descriptor to the caller only on acceptance). Missing nodes are passed over in
// silence; -1 when none serves, with `error` naming the named device's reason, or the first refusal
// among those looked at (empty when every node was simply missing).
int openFirst(const std::vector<std::string>& candidates, bool named,
              const std::function<std::string(int fd, const std::string& path)>& probe, std::string& error);

}  // namespace vex::evdev
