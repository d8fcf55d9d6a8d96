#include "site/modbus_link.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/cp437.hpp"
#include "site/mqtt_payloads.hpp"

#ifdef VEX_HAVE_MODBUS
#include <modbus/modbus.h>
#endif

namespace vex {

#ifdef VEX_HAVE_MODBUS

namespace {

constexpr size_t kMbapLength = 7;  // transaction, protocol, length, unit
constexpr size_t kReadLength = 6;  // a read's header length: unit, function, address and quantity
constexpr size_t kMaxFrame = MODBUS_TCP_MAX_ADU_LENGTH;

// A steady clock, so that setting the system time neither closes idle clients early nor keeps them
// longer.
double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

modbus_t* ctxOf(void* p) { return static_cast<modbus_t*>(p); }
modbus_mapping_t* mapOf(void* p) { return static_cast<modbus_mapping_t*>(p); }

// Coils and holding registers count as reads here; the empty tables in the map then turn them into
// illegal address, while other functions get illegal function.
bool readFunction(uint8_t f) {
    return f == MODBUS_FC_READ_COILS || f == MODBUS_FC_READ_DISCRETE_INPUTS || f == MODBUS_FC_READ_HOLDING_REGISTERS ||
           f == MODBUS_FC_READ_INPUT_REGISTERS;
}

}  // namespace

ModbusLink::ModbusLink(SiteHub& hub, ModbusOptions options, double idleSeconds)
    : hub_(hub), o_(std::move(options)), idleSeconds_(idleSeconds) {}

ModbusLink::~ModbusLink() {
    stop();
    if (mapping_) modbus_mapping_free(mapOf(mapping_));
    if (ctx_) modbus_free(ctxOf(ctx_));
    if (listenFd_ >= 0) ::close(listenFd_);
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

Expected<void> ModbusLink::start() {
    const std::string where = "VEX_MODBUS: cannot listen on " + escapedForMessage(o_.address) + " port " +
                              std::to_string(o_.port) + ": ";
    const std::string service = std::to_string(o_.port);
    modbus_t* ctx = modbus_new_tcp_pi(o_.address.c_str(), service.c_str());
    if (!ctx) {
        return unexpected(where + std::strerror(errno));
    }
    ctx_ = ctx;
    // Neither coils nor holding registers: reading them is an illegal address, as is anything past the map.
    mapping_ = modbus_mapping_new_start_address(0, 0, 0, 8, 0, 0, 0, 10);
    if (!mapping_) {
        return unexpected(where + std::strerror(errno));
    }
    listenFd_ = modbus_tcp_pi_listen(ctx, kMaxClients);
    if (listenFd_ < 0) {
        return unexpected(where + std::strerror(errno));
    }
    ::fcntl(listenFd_, F_SETFD, FD_CLOEXEC);
    ::fcntl(listenFd_, F_SETFL, ::fcntl(listenFd_, F_GETFL) | O_NONBLOCK);
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        if (addr.ss_family == AF_INET) boundPort_ = ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
        if (addr.ss_family == AF_INET6) boundPort_ = ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
    }
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // Only the board is read here, when a client asks; the reader (never read: its one place stays
    // full) is what tells the loop that a link wants the board.
    reader_ = hub_.openReader(1);
    thread_ = std::thread([this] {
        ::pthread_setname_np(::pthread_self(), "vex-modbus");
        run();
    });
    return {};
}

// A second call finds no thread to join and no clients to close, so the destructor may repeat it.
void ModbusLink::stop() {
    stopping_ = true;
    if (wakeFd_ >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
    }
    if (thread_.joinable()) thread_.join();
    for (auto& c : clients_)
        if (c.fd >= 0) ::close(c.fd);
    clients_.clear();
}

void ModbusLink::updateMap() {
    const BoardView b = hub_.latest();
    modbus_mapping_t* m = mapOf(mapping_);
    for (int i = 0; i < 8; ++i) {
        const PointView& p = b.points[static_cast<size_t>(i)];
        m->tab_input_bits[i] = p.input ? 1 : 0;
        m->tab_input_registers[i] = static_cast<uint16_t>(p.light);
    }
    m->tab_input_registers[8] = static_cast<uint16_t>((b.lineFault[0] ? 1 : 0) | (b.lineFault[1] ? 2 : 0));
    const uint32_t seq = hub_.lastSequence();
    m->tab_input_registers[9] = static_cast<uint16_t>(seq == 0 ? 0 : logSequenceNumber(seq) & 0xffff);
}

bool ModbusLink::serve(Client& c) {
    uint8_t buf[512];
    for (;;) {
        // Reads until the socket is empty, answering whole frames after each piece. Zero bytes
        // mean that the client hung up, which run() counts as dropped too.
        const ssize_t n = ::recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n == 0) return false;
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
            if (errno == EINTR) continue;
            return false;
        }
        c.buffer.insert(c.buffer.end(), buf, buf + n);
        if (!answerFrames(c)) return false;
    }
}

bool ModbusLink::answerFrames(Client& c) {
    // Whole frames only: the header's length says where each ends. What stays is less than a frame.
    while (c.buffer.size() >= 6) {
        const uint8_t* f = c.buffer.data();
        const unsigned protocol = (f[2] << 8) | f[3];
        const size_t length = static_cast<size_t>((f[4] << 8) | f[5]);
        if (protocol != 0 || length < 2 || 6 + length > kMaxFrame) return false;  // malformed: closed
        if (c.buffer.size() < 6 + length) break;
        // The library reads a request's fields where its function puts them, whatever the header
        // says: a read whose body is not exactly its address and quantity (short, or with more after
        // it) is closed before it gets there. A code of 0x80 or more is an exception's, never a
        // request's, and its own exception could not be told from it.
        if (f[7] >= 0x80 || (readFunction(f[7]) && length != kReadLength)) return false;
        const int frame = static_cast<int>(6 + length);
        modbus_t* ctx = ctxOf(ctx_);
        modbus_set_socket(ctx, c.fd);
        int rc = 0;
        if (readFunction(f[7])) {
            updateMap();
            rc = modbus_reply(ctx, f, frame, mapOf(mapping_));
        } else {
            rc = modbus_reply_exception(ctx, f, MODBUS_EXCEPTION_ILLEGAL_FUNCTION);
        }
        // A client that does not take its answers fills its socket; it is closed, never waited for.
        if (rc < 0) return false;
        c.buffer.erase(c.buffer.begin(), c.buffer.begin() + frame);
        c.lastFrame = steadySeconds();
    }
    return true;
}

void ModbusLink::run() {
    std::vector<pollfd> fds;
    while (!stopping_) {
        fds.clear();
        fds.push_back({wakeFd_, POLLIN, 0});
        fds.push_back({listenFd_, POLLIN, 0});
        for (auto& c : clients_) fds.push_back({c.fd, POLLIN, 0});
        // Asleep until a client's idle time runs out; with no client, until one comes.
        int wait = -1;
        if (!clients_.empty()) {
            double first = clients_.front().lastFrame;
            for (const auto& c : clients_) first = std::min(first, c.lastFrame);
            wait = static_cast<int>(std::clamp((first + idleSeconds_ - steadySeconds()) * 1000.0 + 1, 0.0, 3600e3));
        }
        const int ready = ::poll(fds.data(), fds.size(), wait);
        if (stopping_) break;
        const double now = steadySeconds();
        if (ready > 0) {
            for (size_t i = 0; i < clients_.size(); ++i) {
                const short ev = fds[i + 2].revents;
                if (ev == 0) continue;
                if ((ev & (POLLERR | POLLNVAL)) || !serve(clients_[i])) {
                    ++dropped_;
                    ::close(clients_[i].fd);
                    clients_[i].fd = -1;
                }
            }
            if (fds[1].revents & POLLIN) {
                for (;;) {
                    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                    if (fd < 0) break;
                    size_t live = 0;
                    for (auto& c : clients_) live += c.fd >= 0 ? 1 : 0;
                    if (live >= kMaxClients) {
                        ++refused_;  // counted before the client can see it closed
                        ::close(fd);
                        continue;
                    }
                    // A client that reads its answers never has more than a few waiting: a small send
                    // buffer bounds what one that does not read can hold here.
                    const int sendBuffer = 16384;
                    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
                    clients_.push_back(Client{fd, {}, now});
                }
            }
        }
        for (auto& c : clients_) {
            if (c.fd >= 0 && now - c.lastFrame > idleSeconds_) {
                ++dropped_;
                ::close(c.fd);
                c.fd = -1;
            }
        }
        std::erase_if(clients_, [](const Client& c) { return c.fd < 0; });
    }
}

#else  // built without libmodbus

ModbusLink::ModbusLink(SiteHub& hub, ModbusOptions options, double idleSeconds)
    : hub_(hub), o_(std::move(options)), idleSeconds_(idleSeconds) {}
ModbusLink::~ModbusLink() = default;
Expected<void> ModbusLink::start() {
    return unexpected("VEX_MODBUS: this thevexv1 was built without Modbus (libmodbus)");
}
void ModbusLink::stop() {}
void ModbusLink::updateMap() {}
bool ModbusLink::serve(Client&) { return false; }
bool ModbusLink::answerFrames(Client&) { return false; }
void ModbusLink::run() {}

#endif

}  // namespace vex
