#include "platform/files/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>

#include "platform/files/io_codes.hpp"

namespace vex {
namespace {

constexpr char kEofMark = 26;

bool isBlankOrControl(unsigned char c) { return c <= 32; }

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

// Reads at most `limit` bytes; what lies beyond is left unread, as no reader would use it.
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

// Opens a data file without blocking (a FIFO would hang the start) and takes it only when it is a
// regular file: a device, FIFO or folder under a data file's name is refused. The event log may also
// be a character device (a terminal or /dev/null), which takes its lines as they come.
int openRegular(const std::string& path, int flags, int& fd, bool deviceToo = false) {
    fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) return io::fromErrno(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || (deviceToo && S_ISCHR(st.st_mode)))) {
        ::close(fd);
        fd = -1;
        return io::accessDenied;
    }
    return io::ok;
}

// Where a replacement must be written for `path` to change what it names: the final target of a
// chain of symbolic links (relative links read against the link's own folder), or `path` itself.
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
            path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + link;
        }
    }
    return path;
}

std::string folderOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

bool TextReader::eof() const { return pos_ >= data_.size() || data_[pos_] == kEofMark; }

int16_t TextReader::readInt() {
    if (result != 0 || readError_) return 0;
    while (!eof() && isBlankOrControl(static_cast<unsigned char>(data_[pos_]))) ++pos_;
    if (eof()) return 0;
    size_t start = pos_;
    while (!eof() && !isBlankOrControl(static_cast<unsigned char>(data_[pos_]))) ++pos_;
    std::string word = data_.substr(start, pos_ - start);
    size_t i = 0;
    bool negative = false;
    if (word[0] == '+' || word[0] == '-') {
        negative = word[0] == '-';
        i = 1;
    }
    if (i == word.size()) { readError_ = true; return 0; }
    long value = 0;
    for (; i < word.size(); ++i) {
        if (word[i] < '0' || word[i] > '9') { readError_ = true; return 0; }
        value = value * 10 + (word[i] - '0');
        if (value > 32768) { readError_ = true; return 0; }
    }
    if (negative) value = -value;
    if (value > INT16_MAX) { readError_ = true; return 0; }
    return static_cast<int16_t>(value);
}

void TextReader::skipLine() {
    while (!eof()) {
        char c = data_[pos_++];
        if (c == '\n') return;
        if (c == '\r') {
            if (pos_ < data_.size() && data_[pos_] == '\n') ++pos_;
            return;
        }
    }
}

Text TextReader::readLine(size_t maxChars) {
    Text out;
    if (result != 0) return out;
    while (!eof() && out.size() < maxChars) {
        char c = data_[pos_];
        if (c == '\r' || c == '\n') break;
        out += c;
        ++pos_;
    }
    return out;
}

std::string Files::resolve(const std::string& name) const {
    std::string wanted = upperName(name);
    if (DIR* d = ::opendir(folder_.c_str())) {
        std::string found;
        while (dirent* e = ::readdir(d)) {
            if (upperName(e->d_name) == wanted) {
                found = e->d_name;
                if (found == name) break;  // an exact match wins over other spellings
            }
        }
        ::closedir(d);
        if (!found.empty()) return folder_ + "/" + found;
    }
    return folder_ + "/" + name;
}

int Files::takeInjected(const std::string& kind, const std::string& name) {
    auto it = injected_.find(kind + ":" + upperName(name));
    if (it == injected_.end()) return 0;
    int code = it->second;
    injected_.erase(it);
    return code;
}

TextReader Files::openRead(const std::string& name) {
    TextReader r;
    if ((r.result = takeInjected("read", name)) != 0) return r;
    int fd = -1;
    if ((r.result = openRegular(resolve(name), O_RDONLY, fd)) != 0) return r;
    r.result = readUpTo(fd, r.data_, kMaxDataFileBytes);
    ::close(fd);
    return r;
}

int Files::writeWhole(const std::string& name, const Text& bytes) {
    if (int code = takeInjected("write", name)) return code;
    // Through a symbolic link the file it points at is replaced, in its own folder, so the link stays.
    const std::string target = linkTarget(resolve(name));
    struct stat old {};
    const bool existed = ::stat(target.c_str(), &old) == 0;
    if (existed && !S_ISREG(old.st_mode)) return io::accessDenied;
    const std::string temp = target + ".tmp" + std::to_string(::getpid());
    ::unlink(temp.c_str());  // one left by a run that died with this process number
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return io::fromErrno(errno);
    int result = io::ok;
    // The new file keeps the old one's permissions (a private set-up stays private).
    if (existed && ::fchmod(fd, old.st_mode & 07777) != 0) result = io::fromErrno(errno);
    if (result == 0) result = writeAll(fd, bytes.data(), bytes.size());
    if (result == 0 && ::fsync(fd) != 0) result = io::fromErrno(errno);
    if (::close(fd) != 0 && result == 0) result = io::fromErrno(errno);
    if (result == 0 && ::rename(temp.c_str(), target.c_str()) != 0) result = io::fromErrno(errno);
    if (result != 0) {
        ::unlink(temp.c_str());
        return result;
    }
    if (int dfd = ::open(folderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return io::ok;
}

int Files::truncate(const std::string& name) {
    if (int code = takeInjected("write", name)) return code;
    int fd = -1;
    // The log's name may stand for a character device, as when appending; it has nothing to empty.
    if (int code = openRegular(resolve(name), O_WRONLY | O_CREAT | O_TRUNC, fd, true)) return code;
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    int result = !regular || ::fsync(fd) == 0 ? io::ok : io::fromErrno(errno);
    if (::close(fd) != 0 && result == 0) result = io::fromErrno(errno);
    return result;
}

int Files::appendLine(const std::string& name, const Text& line, int& openResult) {
    if ((openResult = takeInjected("append", name)) != 0) return openResult;
    int fd = -1;
    // Appending needs an existing file. O_APPEND puts every write at the end the file has at that
    // moment, so another writer's line is never overwritten.
    if ((openResult = openRegular(resolve(name), O_RDWR | O_APPEND, fd, true)) != 0) return openResult;
    // Writers of the same file take turns: the end found below stays the end until the line is in.
    int result = io::ok;
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        // A file system without locks still gets the line, appended in one write.
        if (errno != ENOLCK && errno != EINVAL && errno != EOPNOTSUPP) result = io::fromErrno(errno);
        break;
    }
    struct stat st {};
    if (result == 0 && ::fstat(fd, &st) != 0) result = io::fromErrno(errno);
    const bool regular = S_ISREG(st.st_mode);
    const std::string bytes = line + "\r\n";
    off_t end = regular ? st.st_size : 0;
    std::string removed;  // the end-of-file mark and what follows it, put back if the line fails
    if (result == 0) result = takeInjected("write-data", name);
    if (result == 0 && regular) {
        // An end-of-file mark within the last 128 bytes is written over: the file is cut back to it.
        off_t tailStart = end > 128 ? end - 128 : 0;
        std::string tail(static_cast<size_t>(end - tailStart), '\0');
        if (!tail.empty() && ::pread(fd, tail.data(), tail.size(), tailStart) == static_cast<ssize_t>(tail.size())) {
            auto mark = tail.find(kEofMark);
            if (mark != std::string::npos) {
                removed = tail.substr(mark);
                end = tailStart + static_cast<off_t>(mark);
                if (::ftruncate(fd, end) != 0) result = io::fromErrno(errno);
            }
        }
    }
    if (result == 0 && regular) {
        // The line's blocks are taken before a byte is written: on a full disk this fails and nothing
        // is written, so no moment of death can leave half a line. The size stays until the write.
        if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, end, static_cast<off_t>(bytes.size())) != 0 &&
            errno != EOPNOTSUPP && errno != ENOSYS)
            result = io::fromErrno(errno);
    }
    bool written = false;
    if (result == 0) {
        ssize_t n;
        do n = ::write(fd, bytes.data(), bytes.size()); while (n < 0 && errno == EINTR);
        written = n == static_cast<ssize_t>(bytes.size());
        if (!written) {
            result = io::fromErrno(n < 0 ? errno : ENOSPC);
            // Only where no space could be reserved beforehand; cut back at once.
            if (n > 0 && regular && ::ftruncate(fd, end) != 0) result = io::diskWriteError;
        }
    }
    if (result == 0 && regular && ::fdatasync(fd) != 0) result = io::fromErrno(errno);
    if (!written && !removed.empty()) {
        [[maybe_unused]] ssize_t n = ::write(fd, removed.data(), removed.size());
    }
    if (::close(fd) != 0 && result == 0) result = io::fromErrno(errno);  // also releases the lock
    return result;
}

int Files::appendBytes(const std::string& name, const std::string& bytes) {
    int fd = -1;
    if (int code = openRegular(resolve(name), O_WRONLY | O_CREAT | O_APPEND, fd)) return code;
    int result = writeAll(fd, bytes.data(), bytes.size());
    if (result == 0 && ::fsync(fd) != 0) result = io::fromErrno(errno);
    if (::close(fd) != 0 && result == 0) result = io::fromErrno(errno);
    return result;
}

long long Files::size(const std::string& name) {
    struct stat st {};
    if (::stat(resolve(name).c_str(), &st) != 0) return -1;
    return static_cast<long long>(st.st_size);
}

bool Files::exists(const std::string& name) { return size(name) >= 0; }

int Files::writeCheck(const std::string& name) {
    if (int code = takeInjected("write", name)) return code;
    std::string target = resolve(name);
    int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
    bool made = false;
    if (fd < 0 && errno == ENOENT) {
        fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        made = fd >= 0;
    }
    if (fd < 0) return io::fromErrno(errno);
    ::close(fd);
    if (made) ::unlink(target.c_str());
    return io::ok;
}

}  // namespace vex
