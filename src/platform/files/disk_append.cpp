// Appending a line to the real disk's event log.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/files/disk_files.hpp"
#include "platform/files/disk_ops.hpp"
#include "platform/files/io_codes.hpp"

namespace vex {

using namespace disk;

namespace {

// Opens an existing file for appending under the writers' lock: the end found then stays the end
// until the line is in. O_APPEND puts every write at the end the file has at that moment, so another
// writer's line is never overwritten. A save that emptied the log while this waited for the lock put
// a new file under the name: the line goes into that one. `st` is the file's state once locked.
int openLocked(const std::string& path, UniqueFd& fd, struct stat& st, int& openResult) {
    if ((openResult = openRegular(path, O_RDWR | O_APPEND, fd, true)) != 0) return openResult;
    int result = lockExclusive(fd.get());
    for (int tries = 0; result == 0 && tries < 8; ++tries) {
        struct stat named {};
        if (::fstat(fd.get(), &st) != 0) return io::fromErrno(errno);
        if (!S_ISREG(st.st_mode) || ::stat(path.c_str(), &named) != 0 ||
            (named.st_dev == st.st_dev && named.st_ino == st.st_ino))
            return io::ok;
        if ((openResult = openRegular(path, O_RDWR | O_APPEND, fd, true)) != 0) return openResult;
        result = lockExclusive(fd.get());
    }
    return result;
}

// Makes room for the line at the end of a regular file of `end` bytes: an end-of-file mark within
// reach is written over (the file is cut back to it, and `removed` keeps what was cut, to be put back
// if the line fails); without one, the start of a line that a kill cut short is cut off (its event is
// lost either way, and every later line then starts on a line of its own).
int makeRoom(int fd, off_t& end, size_t lineBytes, std::string& removed) {
    const off_t reach = static_cast<off_t>(kEofMarkReach);
    const off_t tailStart = end > reach ? end - reach : 0;
    std::string tail(static_cast<size_t>(end - tailStart), '\0');
    if (!tail.empty() && ::pread(fd, tail.data(), tail.size(), tailStart) == static_cast<ssize_t>(tail.size())) {
        if (const auto mark = tail.find(kEofMark); mark != std::string::npos) {
            if (::ftruncate(fd, tailStart + static_cast<off_t>(mark)) != 0) return io::fromErrno(errno);
            removed = tail.substr(mark);
            end = tailStart + static_cast<off_t>(mark);
            return io::ok;
        }
    }
    const off_t torn = tornLineStartOf(fd, end, lineBytes);
    if (torn < end) {
        if (::ftruncate(fd, torn) != 0) return io::fromErrno(errno);
        end = torn;
    }
    return io::ok;
}

// The line's blocks are taken before a byte is written: on a full disk this fails and nothing is
// written, so no moment of death can leave half a line. The size stays until the write.
int reserve(int fd, off_t end, size_t bytes) {
    if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, end, static_cast<off_t>(bytes)) != 0 && errno != EOPNOTSUPP &&
        errno != ENOSYS)
        return io::fromErrno(errno);
    return io::ok;
}

// One write of the whole line; a short one (only where no space could be reserved beforehand) is cut
// back at once to `end` in a regular file.
int writeLine(int fd, const std::string& bytes, bool regular, off_t end, bool& written) {
    ssize_t n;
    do n = ::write(fd, bytes.data(), bytes.size()); while (n < 0 && errno == EINTR);
    written = n == static_cast<ssize_t>(bytes.size());
    if (written) return io::ok;
    if (n > 0 && regular && ::ftruncate(fd, end) != 0) return io::diskWriteError;
    return io::fromErrno(n < 0 ? errno : ENOSPC);
}

}  // namespace

// Deferred: the flusher takes a descriptor of its own. The writers' lock belongs to the open file,
// which that descriptor shares, so it is let go here rather than at the flusher's close.
int DiskFiles::flushLine(const UniqueFd& fd) {
    if (flusher_) {
        if (UniqueFd own(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0)); own.valid()) {
            ::flock(fd.get(), LOCK_UN);
            flusher_->add(std::move(own));
            return io::ok;
        }
    }
    return ::fdatasync(fd.get()) == 0 ? io::ok : io::fromErrno(errno);
}

int DiskFiles::appendLine(const std::string& name, const Text& line, int& openResult) {
    if ((openResult = faultAt(FileStep::append, name)) != 0) return openResult;
    UniqueFd fd;
    struct stat st {};
    // Appending needs an existing file.
    int result = openLocked(resolve(name), fd, st, openResult);
    if (result != 0) return result;
    const bool regular = S_ISREG(st.st_mode);
    const std::string bytes = line + "\r\n";
    off_t end = regular ? st.st_size : 0;
    std::string removed;  // the end-of-file mark and what follows it, put back if the line fails
    result = faultAt(FileStep::writeData, name);
    if (result == 0 && regular) result = makeRoom(fd.get(), end, bytes.size(), removed);
    if (result == 0 && regular) result = reserve(fd.get(), end, bytes.size());
    bool written = false;
    if (result == 0) result = writeLine(fd.get(), bytes, regular, end, written);
    if (result == 0 && regular) result = flushLine(fd);
    if (!written && !removed.empty()) {
        [[maybe_unused]] ssize_t n = ::write(fd.get(), removed.data(), removed.size());
    }
    if (fd.close() != 0 && result == 0) result = io::fromErrno(errno);  // also releases the lock
    return result;
}

}  // namespace vex
