#pragma once
// The peer's advertised receive window of a TCP socket, as the kernel last saw it.
#include <cstdint>

namespace vex::web {

// False where the kernel does not tell it.
bool peerWindow(int fd, uint32_t& window);

}  // namespace vex::web
