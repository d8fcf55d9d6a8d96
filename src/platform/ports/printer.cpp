#include "platform/ports/printer.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/files/io_codes.hpp"

namespace vex {
namespace {

constexpr int kWriteTimeoutMs = 3000;

int printerResult(int err) {
    // A printer that is not there is "not ready", not a missing file.
    if (err == ENOENT || err == ENXIO || err == ENODEV || err == ENOTDIR || err == EAGAIN) return io::deviceNotReady;
    if (err == EIO || err == EPIPE) return io::writeFault;
    return io::fromErrno(err);
}

class DevicePrinter final : public Printer {
public:
    explicit DevicePrinter(std::string path) : path_(std::move(path)) {
        std::signal(SIGPIPE, SIG_IGN);
        openDevice();
    }
    ~DevicePrinter() override { closeDevice(); }

    int writeLine(const Text& line) override {
        if (fd_ >= 0 && !stillThere()) closeDevice();
        if (fd_ < 0 && openDevice() != 0) return lastError_;
        std::string bytes = line + "\r\n";
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n > 0) { done += static_cast<size_t>(n); continue; }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) {
                pollfd p{fd_, POLLOUT, 0};
                int r = ::poll(&p, 1, kWriteTimeoutMs);
                if (r > 0 && !(p.revents & (POLLERR | POLLHUP))) continue;
                return io::deviceNotReady;
            }
            int err = n < 0 ? errno : EIO;
            closeDevice();
            return printerResult(err);
        }
        return io::ok;
    }

private:
    int openDevice() {
        // A plain file stands in for a printer and may be created; a device node never is.
        int flags = O_WRONLY | O_APPEND | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
        if (path_.rfind("/dev/", 0) != 0) flags |= O_CREAT;
        fd_ = ::open(path_.c_str(), flags, 0644);
        if (fd_ < 0) {
            lastError_ = printerResult(errno);
            return lastError_;
        }
        struct stat st {};
        if (::fstat(fd_, &st) == 0) { dev_ = st.st_dev; ino_ = st.st_ino; }
        // A printer on a serial or USB line is a terminal device: raw, so every byte goes out as it is
        // (no CR added before LF, no tab expansion); its own settings come back when it is closed.
        raw_ = ::isatty(fd_) && ::tcgetattr(fd_, &saved_) == 0;
        if (raw_) {
            termios raw = saved_;
            ::cfmakeraw(&raw);
            if (::tcsetattr(fd_, TCSANOW, &raw) != 0) raw_ = false;
        }
        return 0;
    }
    void closeDevice() {
        if (fd_ < 0) return;
        if (raw_) ::tcsetattr(fd_, TCSANOW, &saved_);
        raw_ = false;
        ::close(fd_);
        fd_ = -1;
    }
    // A device unplugged or a file removed under us shows as a different or missing path.
    bool stillThere() const {
        struct stat st {};
        return ::stat(path_.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_;
    }

    std::string path_;
    int fd_ = -1;
    int lastError_ = io::deviceNotReady;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    bool raw_ = false;
    termios saved_{};
};

}  // namespace

std::unique_ptr<Printer> makeDevicePrinter(const std::string& path) { return std::make_unique<DevicePrinter>(path); }

int MemoryPrinter::writeLine(const Text& line) {
    int r = 0;
    if (!results.empty()) {
        r = results.front();
        results.erase(results.begin());
    }
    if (r == 0) lines.push_back(line);
    return r;
}

}  // namespace vex
