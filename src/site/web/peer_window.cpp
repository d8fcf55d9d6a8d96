// The kernel's own struct (glibc's copy in netinet/tcp.h stops short of the window).
#include "site/web/peer_window.hpp"

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>

namespace vex::web {

bool peerWindow(int fd, uint32_t& window) {
    tcp_info info{};
    socklen_t len = sizeof info;
    if (fd < 0 || ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0 ||
        len < offsetof(tcp_info, tcpi_snd_wnd) + sizeof info.tcpi_snd_wnd)
        return false;
    window = info.tcpi_snd_wnd;
    return true;
}

}  // namespace vex::web
