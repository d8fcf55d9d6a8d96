#include "platform/files/disk_ops.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "platform/files/dos_text.hpp"
#include "platform/files/io_codes.hpp"

namespace vex::disk {
namespace {

std::string baseOf(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int writeAll(int fd, const char* data, size_t len) {
    size_t done = 0;
    while (done < len) {
        ssize_t n = ::write(fd, data + done, len - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return io::fromErrno(n < 0 ? errno : ENOSPC);
        done += static_cast<size_t>(n);
    }
    return io::ok;
}

int readUpTo(int fd, std::string& out, size_t limit) {
    char buf[8192];
    while (out.size() < limit) {
        ssize_t n = ::read(fd, buf, std::min(sizeof buf, limit - out.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return io::diskReadError;
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    return io::ok;
}

int openRegular(const std::string& path, int flags, UniqueFd& fd, bool deviceToo) {
    fd.reset(::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0644));
    if (!fd.valid()) return io::fromErrno(errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !(S_ISREG(st.st_mode) || (deviceToo && S_ISCHR(st.st_mode)))) {
        fd.reset();
        return io::accessDenied;
    }
    return io::ok;
}

std::string linkTarget(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        char buf[PATH_MAX];
        ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
        if (n < 0) return path;
        std::string link(buf, static_cast<size_t>(n));
        if (link.empty() || link[0] == '/') {
            path = link;
        } else {
            auto slash = path.rfind('/');
            path.erase(slash == std::string::npos ? 0 : slash + 1);
            path += link;
        }
    }
    return path;
}

std::string folderOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

void syncFolderOf(const std::string& path) {
    if (UniqueFd dir(::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir.valid())
        ::fsync(dir.get());
}

std::string temporaryFor(const std::string& target) { return target + ".tmp" + std::to_string(::getpid()); }

void removeStaleTemporaries(const std::string& target) {
    const std::string prefix = baseOf(target) + ".tmp";
    const UniqueDir d(::opendir(folderOf(target).c_str()));
    if (!d) return;
    while (dirent* e = ::readdir(d.get())) {
        const std::string entry = e->d_name;
        if (entry.size() <= prefix.size() || entry.size() > prefix.size() + 9 ||
            entry.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::string digits = entry.substr(prefix.size());
        if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
        const pid_t pid = static_cast<pid_t>(std::stol(digits));
        if (pid <= 0 || pid == ::getpid()) continue;
        if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
        ::unlinkat(::dirfd(d.get()), entry.c_str(), 0);
    }
}

int lockExclusive(int fd) {
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        if (errno != ENOLCK && errno != EINVAL && errno != EOPNOTSUPP) return io::fromErrno(errno);
        break;
    }
    return io::ok;
}

off_t tornLineStartOf(int fd, off_t end, size_t lineBytes) {
    const off_t tailStart = end > static_cast<off_t>(lineBytes) ? end - static_cast<off_t>(lineBytes) : 0;
    std::string tail(static_cast<size_t>(end - tailStart), '\0');
    if (tail.empty() || ::pread(fd, tail.data(), tail.size(), tailStart) != static_cast<ssize_t>(tail.size()))
        return end;
    return tailStart + static_cast<off_t>(tornLineStart(tail, static_cast<size_t>(end), lineBytes));
}

}  // namespace vex::disk
