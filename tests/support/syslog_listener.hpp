/*
 * Receives log datagrams on a local socket and checks each against the message grammar, giving its
 * parts back for a test to compare. LogListener must be bound before the sender writes; take()
 * then drains what has arrived without waiting, and each string it returns can go to parseRfc5424.
 * The parser walks one index from left to right and gives up at the first character that does not
 * fit.
 */
#pragma once
// A log daemon for one test: a UNIX datagram socket bound in a temporary folder, and a strict reader
// of the RFC 5424 messages it receives.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vex::test {

// Owns both the descriptor and the socket's file; close() gives up both.
class LogListener {
public:
    // A small receive buffer makes "full" reachable in a few messages.
    explicit LogListener(std::string path, int receiveBuffer = 0) : path_(std::move(path)) {
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        // Set before bind, so the limit holds from the first datagram; 0 keeps the system's
        // default size.
        if (receiveBuffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // The last byte is left out of the copy and addr starts zeroed, so the path stays
        // NUL-terminated.
        std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
        ::unlink(path_.c_str());
        // bind creates the socket file and fails if the name is taken, which is why a leftover is
        // unlinked first.
        bound_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~LogListener() { close(); }
    // A test may call this early to take the daemon away; the fd_ check makes the destructor's
    // second call do nothing.
    void close() {
        if (fd_ < 0) return;
        ::close(fd_);
        ::unlink(path_.c_str());
        fd_ = -1;
    }
    // Tells whether bind succeeded; it stays true after close().
    bool bound() const { return bound_; }
    // Every datagram waiting now.
    std::vector<std::string> take() {
        std::vector<std::string> out;
        char buf[4096];
        for (;;) {
            // Each recv takes one datagram, so message boundaries are kept. An empty queue or a
            // closed socket gives -1 and ends the loop; an empty datagram gives 0 and is kept as
            // an empty string.
            ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
            if (n < 0) break;
            out.emplace_back(buf, static_cast<size_t>(n));
        }
        return out;
    }

private:
    std::string path_;
    int fd_ = -1;
    bool bound_ = false;
};

// One message taken apart by the grammar of RFC 5424; nullopt when it breaks the grammar anywhere.
struct ParsedLog {
    int pri = -1;
    std::string version, timestamp, host, app, procid, msgid;
    // SD-ID -> (PARAM-NAME -> unescaped value), in order of appearance of the SD-IDs
    std::vector<std::string> sdIds;
    // A repeated SD-ID shares one entry here but appears each time in sdIds, so a duplicate can be
    // seen there.
    std::map<std::string, std::map<std::string, std::string>> sd;
    bool bom = false;
    std::string msg;
};

inline std::optional<ParsedLog> parseRfc5424(const std::string& m) {
    ParsedLog p;
    size_t i = 0;
    auto printable = [](char c) { return c > 32 && c < 127; };
    if (m.empty() || m[0] != '<') return std::nullopt;
    size_t close = m.find('>');
    // One to three digits fit between the brackets: "<5>" has close at 2 and "<165>" at 4. That
    // bound also keeps stoi from overflowing.
    if (close == std::string::npos || close < 2 || close > 4) return std::nullopt;
    for (size_t k = 1; k < close; ++k)
        if (m[k] < '0' || m[k] > '9') return std::nullopt;
    p.pri = std::stoi(m.substr(1, close - 1));
    i = close + 1;
    // Reads one header field and the space after it. A field that ends the message fails, since
    // structured data must still follow; a lone "-" passes as ordinary text.
    auto field = [&](std::string& out, size_t max) {
        size_t start = i;
        while (i < m.size() && m[i] != ' ') {
            if (!printable(m[i])) return false;
            ++i;
        }
        out = m.substr(start, i - start);
        if (out.empty() || out.size() > max || i >= m.size()) return false;
        ++i;  // the space
        return true;
    };
    if (!field(p.version, 2) || !field(p.timestamp, 64) || !field(p.host, 255) || !field(p.app, 48) ||
        !field(p.procid, 128) || !field(p.msgid, 32))
        return std::nullopt;
    if (i >= m.size()) return std::nullopt;
    if (m[i] == '-') {
        ++i;
    } else {
        while (i < m.size() && m[i] == '[') {
            ++i;
            size_t start = i;
            while (i < m.size() && printable(m[i]) && m[i] != '=' && m[i] != ']' && m[i] != '"') ++i;
            std::string id = m.substr(start, i - start);
            if (id.empty() || id.size() > 32) return std::nullopt;
            p.sdIds.push_back(id);
            auto& params = p.sd[id];
            // Each parameter must be led by a space, as in [id a="1" b="2"].
            while (i < m.size() && m[i] == ' ') {
                ++i;
                start = i;
                while (i < m.size() && printable(m[i]) && m[i] != '=' && m[i] != ']' && m[i] != '"') ++i;
                std::string name = m.substr(start, i - start);
                if (name.empty() || name.size() > 32 || i + 1 >= m.size() || m[i] != '=' || m[i + 1] != '"')
                    return std::nullopt;
                i += 2;
                std::string value;
                for (;;) {
                    if (i >= m.size()) return std::nullopt;
                    char c = m[i];
                    if (c == '"') break;
                    if (c == ']') return std::nullopt;  // must be escaped inside a value
                    // Only a quote, a backslash and a closing bracket can be escaped: a\]b reads
                    // as a]b, while a\nb keeps its backslash.
                    if (c == '\\' && i + 1 < m.size() && (m[i + 1] == '"' || m[i + 1] == '\\' || m[i + 1] == ']')) {
                        value += m[i + 1];
                        i += 2;
                        continue;
                    }
                    value += c;
                    ++i;
                }
                ++i;  // closing quote
                params[name] = value;
            }
            if (i >= m.size() || m[i] != ']') return std::nullopt;
            ++i;
        }
    }
    if (i < m.size()) {
        // Only a space or the end may follow the structured data, so "-x" is rejected here.
        if (m[i] != ' ') return std::nullopt;
        ++i;
        // i may equal the length here, which compare and substr both allow: a message ending in
        // the space gives an empty msg without a BOM.
        if (m.compare(i, 3, "\xEF\xBB\xBF") == 0) {
            p.bom = true;
            i += 3;
        }
        p.msg = m.substr(i);
    }
    return p;
}

}  // namespace vex::test
