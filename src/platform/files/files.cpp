#include "platform/files/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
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
int openRegular(const std::string& path, int flags, UniqueFd& fd, bool deviceToo = false) {
    fd.reset(::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0644));
    if (!fd.valid()) return io::fromErrno(errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !(S_ISREG(st.st_mode) || (deviceToo && S_ISCHR(st.st_mode)))) {
        fd.reset();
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

std::string baseOf(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void syncFolderOf(const std::string& path) {
    if (UniqueFd dir(::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir.valid())
        ::fsync(dir.get());
}

// This process's temporary file for a replacement of `target`, beside it.
std::string temporaryFor(const std::string& target) { return target + ".tmp" + std::to_string(::getpid()); }

// A save killed before its rename leaves "<name>.tmp<pid>"; one whose process has ended is removed.
// A process that still runs (or that this user may not signal) may be saving now: its file stays.
void removeStaleTemporaries(const std::string& target) {
    const std::string prefix = baseOf(target) + ".tmp";
    DIR* d = ::opendir(folderOf(target).c_str());
    if (!d) return;
    while (dirent* e = ::readdir(d)) {
        const std::string entry = e->d_name;
        if (entry.size() <= prefix.size() || entry.size() > prefix.size() + 9 ||
            entry.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::string digits = entry.substr(prefix.size());
        if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
        const pid_t pid = static_cast<pid_t>(std::stol(digits));
        if (pid <= 0 || pid == ::getpid()) continue;
        if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
        ::unlinkat(::dirfd(d), entry.c_str(), 0);
    }
    ::closedir(d);
}

// Takes flock(LOCK_EX); a file system without locks is written without them.
int lockExclusive(int fd) {
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        if (errno != ENOLCK && errno != EINVAL && errno != EOPNOTSUPP) return io::fromErrno(errno);
        break;
    }
    return io::ok;
}

// Where the unfinished last line of a file of `end` bytes begins, or `end` when it has none: the
// bytes after the last line end, when they are fewer than `lineBytes` (a write of a line cut short
// leaves its first bytes). A longer unfinished line was not written by a cut-short append: kept.
off_t tornLineStart(int fd, off_t end, size_t lineBytes) {
    const off_t tailStart = end > static_cast<off_t>(lineBytes) ? end - static_cast<off_t>(lineBytes) : 0;
    std::string tail(static_cast<size_t>(end - tailStart), '\0');
    if (tail.empty() || ::pread(fd, tail.data(), tail.size(), tailStart) != static_cast<ssize_t>(tail.size()))
        return end;
    if (tail.back() == '\n') return end;
    const auto lf = tail.rfind('\n');
    const size_t from = lf == std::string::npos ? 0 : lf + 1;
    if (lf == std::string::npos && end >= static_cast<off_t>(lineBytes)) return end;
    // An end-of-file mark there was put by an editor, not left by a write cut short.
    if (tail.find(kEofMark, from) != std::string::npos) return end;
    return tailStart + static_cast<off_t>(from);
}

// Writes over an existing file from its start: the space is taken first, so a full disk fails
// before a byte changes; then the new bytes, the cut to their length and the flush.
int writeInPlace(int fd, const std::string& bytes) {
    if (!bytes.empty() && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes.size())) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS)
        return io::fromErrno(errno);
    int result = writeAll(fd, bytes.data(), bytes.size());
    if (result == 0 && ::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) result = io::fromErrno(errno);
    if (result == 0 && ::fsync(fd) != 0) result = io::fromErrno(errno);
    return result;
}

}  // namespace

bool TextReader::eof() const { return pos_ >= data_.size() || data_[pos_] == kEofMark; }

int16_t TextReader::readInt() {
    if (result != 0 || readError_) return 0;
    while (!eof() && isBlankOrControl(static_cast<unsigned char>(data_[pos_]))) ++pos_;
    if (eof()) return 0;
    size_t start = pos_;
    while (!eof() && !isBlankOrControl(static_cast<unsigned char>(data_[pos_]))) ++pos_;
    int16_t value = 0;
    if (!parseInt16(std::string_view(data_).substr(start, pos_ - start), value)) {
        readError_ = true;
        return 0;
    }
    return value;
}

bool parseInt16(std::string_view word, int16_t& out) {
    size_t i = 0;
    bool negative = false;
    if (!word.empty() && (word[0] == '+' || word[0] == '-')) {
        negative = word[0] == '-';
        i = 1;
    }
    if (i == word.size()) return false;
    long value = 0;
    for (; i < word.size(); ++i) {
        if (word[i] < '0' || word[i] > '9') return false;
        value = value * 10 + (word[i] - '0');
        if (value > 32768) return false;
    }
    if (negative) value = -value;
    if (value > INT16_MAX) return false;
    out = static_cast<int16_t>(value);
    return true;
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
    std::string wanted = asciiUpper(name);
    if (DIR* d = ::opendir(folder_.c_str())) {
        std::string found;
        while (dirent* e = ::readdir(d)) {
            if (asciiUpper(e->d_name) == wanted) {
                found = e->d_name;
                if (found == name) break;  // an exact match wins over other spellings
            }
        }
        ::closedir(d);
        if (!found.empty()) return folder_ + "/" + found;
    }
    return folder_ + "/" + name;
}

TextReader Files::openRead(const std::string& name) {
    TextReader r;
    if ((r.result = faultAt(FileStep::read, name)) != 0) return r;
    UniqueFd fd;
    if ((r.result = openRegular(resolve(name), O_RDONLY, fd)) != 0) return r;
    r.result = readUpTo(fd.get(), r.data_, kMaxDataFileBytes);
    return r;
}

int Files::createNew(const std::string& path, UniqueFd& fd, int flags) {
    fd.reset();
    if (refuseNew_) return io::accessDenied;
    fd.reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | flags, 0644));
    return fd.valid() ? io::ok : io::fromErrno(errno);
}

int Files::writeWhole(const std::string& name, const Text& bytes) {
    if (int code = faultAt(FileStep::write, name)) return code;
    // Through a symbolic link the file it points at is replaced, in its own folder, so the link stays.
    const std::string target = linkTarget(resolve(name));
    struct stat old {};
    const bool existed = ::stat(target.c_str(), &old) == 0;
    if (existed && !S_ISREG(old.st_mode)) return io::accessDenied;
    // A file that refuses writes is not replaced behind its back; one that takes them is kept open
    // in case the folder takes no temporary file.
    UniqueFd inPlace;
    if (existed) {
        if (int code = openRegular(target, O_WRONLY, inPlace)) return code;
    }
    removeStaleTemporaries(target);
    const std::string temp = temporaryFor(target);
    ::unlink(temp.c_str());  // one left by a run that died with this process number
    UniqueFd fd;
    if (int code = createNew(temp, fd)) {
        if (!inPlace.valid()) return code;
        int result = writeInPlace(inPlace.get(), bytes);
        if (inPlace.close() != 0 && result == 0) result = io::fromErrno(errno);
        return result;
    }
    inPlace.reset();
    int result = io::ok;
    // The new file keeps the old one's permissions (a private set-up stays private).
    if (existed && ::fchmod(fd.get(), old.st_mode & 07777) != 0) result = io::fromErrno(errno);
    if (result == 0) result = writeAll(fd.get(), bytes.data(), bytes.size());
    if (result == 0 && ::fsync(fd.get()) != 0) result = io::fromErrno(errno);
    if (fd.close() != 0 && result == 0) result = io::fromErrno(errno);
    if (result == 0 && ::rename(temp.c_str(), target.c_str()) != 0) result = io::fromErrno(errno);
    if (result != 0) {
        ::unlink(temp.c_str());
        return result;
    }
    syncFolderOf(target);
    return io::ok;
}

int Files::truncate(const std::string& name) {
    if (int code = faultAt(FileStep::write, name)) return code;
    UniqueFd fd;
    // The log's name may stand for a character device, as when appending; it has nothing to empty.
    if (int code = openRegular(resolve(name), O_WRONLY | O_CREAT | O_TRUNC, fd, true)) return code;
    struct stat st {};
    const bool regular = ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode);
    int result = !regular || ::fsync(fd.get()) == 0 ? io::ok : io::fromErrno(errno);
    if (fd.close() != 0 && result == 0) result = io::fromErrno(errno);
    return result;
}

int Files::appendLine(const std::string& name, const Text& line, int& openResult) {
    if ((openResult = faultAt(FileStep::append, name)) != 0) return openResult;
    UniqueFd fd;
    const std::string path = resolve(name);
    // Appending needs an existing file. O_APPEND puts every write at the end the file has at that
    // moment, so another writer's line is never overwritten.
    if ((openResult = openRegular(path, O_RDWR | O_APPEND, fd, true)) != 0) return openResult;
    // Writers of the same file take turns: the end found below stays the end until the line is in.
    int result = lockExclusive(fd.get());
    struct stat st {};
    // A save that emptied the log while this waited for the lock put a new file under the name: the
    // line goes into that one.
    for (int tries = 0; result == 0 && tries < 8; ++tries) {
        struct stat named {};
        if (::fstat(fd.get(), &st) != 0) { result = io::fromErrno(errno); break; }
        if (!S_ISREG(st.st_mode) || ::stat(path.c_str(), &named) != 0 ||
            (named.st_dev == st.st_dev && named.st_ino == st.st_ino))
            break;
        if ((openResult = openRegular(path, O_RDWR | O_APPEND, fd, true)) != 0) return openResult;
        result = lockExclusive(fd.get());
    }
    const bool regular = S_ISREG(st.st_mode);
    const std::string bytes = line + "\r\n";
    off_t end = regular ? st.st_size : 0;
    std::string removed;  // the end-of-file mark and what follows it, put back if the line fails
    if (result == 0) result = faultAt(FileStep::writeData, name);
    if (result == 0 && regular) {
        // An end-of-file mark within the last 128 bytes is written over: the file is cut back to it.
        off_t tailStart = end > 128 ? end - 128 : 0;
        std::string tail(static_cast<size_t>(end - tailStart), '\0');
        if (!tail.empty() &&
            ::pread(fd.get(), tail.data(), tail.size(), tailStart) == static_cast<ssize_t>(tail.size())) {
            auto mark = tail.find(kEofMark);
            if (mark != std::string::npos) {
                removed = tail.substr(mark);
                end = tailStart + static_cast<off_t>(mark);
                if (::ftruncate(fd.get(), end) != 0) result = io::fromErrno(errno);
            }
        }
        // Without a mark, the start of a line that a kill cut short is cut off: its event is lost
        // either way, and every later line then starts on a line of its own.
        if (result == 0 && removed.empty()) {
            const off_t torn = tornLineStart(fd.get(), end, bytes.size());
            if (torn < end) {
                if (::ftruncate(fd.get(), torn) != 0) result = io::fromErrno(errno);
                else end = torn;
            }
        }
    }
    if (result == 0 && regular) {
        // The line's blocks are taken before a byte is written: on a full disk this fails and nothing
        // is written, so no moment of death can leave half a line. The size stays until the write.
        if (::fallocate(fd.get(), FALLOC_FL_KEEP_SIZE, end, static_cast<off_t>(bytes.size())) != 0 &&
            errno != EOPNOTSUPP && errno != ENOSYS)
            result = io::fromErrno(errno);
    }
    bool written = false;
    if (result == 0) {
        ssize_t n;
        do n = ::write(fd.get(), bytes.data(), bytes.size()); while (n < 0 && errno == EINTR);
        written = n == static_cast<ssize_t>(bytes.size());
        if (!written) {
            result = io::fromErrno(n < 0 ? errno : ENOSPC);
            // Only where no space could be reserved beforehand; cut back at once.
            if (n > 0 && regular && ::ftruncate(fd.get(), end) != 0) result = io::diskWriteError;
        }
    }
    if (result == 0 && regular) {
        // Deferred: the flusher takes a descriptor of its own. The writers' lock belongs to the open
        // file, which that descriptor shares, so it is let go here rather than at the flusher's close.
        const int own = flusher_ ? ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0) : -1;
        if (own >= 0) {
            ::flock(fd.get(), LOCK_UN);
            flusher_->add(own);
        } else if (::fdatasync(fd.get()) != 0) {
            result = io::fromErrno(errno);
        }
    }
    if (!written && !removed.empty()) {
        [[maybe_unused]] ssize_t n = ::write(fd.get(), removed.data(), removed.size());
    }
    if (fd.close() != 0 && result == 0) result = io::fromErrno(errno);  // also releases the lock
    return result;
}

int Files::cutTornLine(const std::string& name, size_t lineBytes) {
    UniqueFd fd;
    if (int code = openRegular(resolve(name), O_RDWR, fd, true)) return code == io::fileNotFound ? io::ok : code;
    int result = lockExclusive(fd.get());
    struct stat st {};
    if (result == 0 && ::fstat(fd.get(), &st) != 0) result = io::fromErrno(errno);
    if (result == 0 && S_ISREG(st.st_mode)) {
        const off_t torn = tornLineStart(fd.get(), st.st_size, lineBytes);
        if (torn < st.st_size && (::ftruncate(fd.get(), torn) != 0 || ::fdatasync(fd.get()) != 0))
            result = io::fromErrno(errno);
    }
    if (fd.close() != 0 && result == 0) result = io::fromErrno(errno);
    return result;
}

long long Files::size(const std::string& name) {
    struct stat st {};
    if (::stat(resolve(name).c_str(), &st) != 0) return -1;
    return static_cast<long long>(st.st_size);
}

bool Files::exists(const std::string& name) { return size(name) >= 0; }

int Files::writeCheck(const std::string& name) {
    if (int code = faultAt(FileStep::write, name)) return code;
    const std::string target = linkTarget(resolve(name));
    struct stat st {};
    const bool existed = ::stat(target.c_str(), &st) == 0;
    if (existed && !S_ISREG(st.st_mode)) return io::accessDenied;
    UniqueFd fd;
    if (existed) {
        if (int code = openRegular(target, O_WRONLY, fd)) return code;
        fd.reset();
    }
    const std::string temp = temporaryFor(target);
    ::unlink(temp.c_str());
    if (int code = createNew(temp, fd)) return existed ? io::ok : code;  // written in place, or not at all
    fd.reset();
    ::unlink(temp.c_str());
    return io::ok;
}

namespace {

// The note of a move in progress: the backup's size before it (-1: there was none) and the log file
// (device and inode) being moved. The log is emptied by putting a new file under its name, so "the
// log named is still that file" tells an unfinished copy (undone) from a finished move.
struct MoveNote {
    long long backupBefore = -1;
    unsigned long long dev = 0, ino = 0;
};

bool readNote(const std::string& path, MoveNote& n) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) return false;
    std::string text;
    readUpTo(fd.get(), text, 256);
    return std::sscanf(text.c_str(), "%lld %llu %llu", &n.backupBefore, &n.dev, &n.ino) == 3;
}

// Puts the backup back to its size before the move, or removes it when the move made it.
void restoreBackup(const std::string& path, long long before) {
    if (before < 0) {
        ::unlink(path.c_str());
        syncFolderOf(path);
        return;
    }
    if (UniqueFd fd(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)); fd.valid()) {
        struct stat st {};
        if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > before &&
            ::ftruncate(fd.get(), before) == 0)
            ::fsync(fd.get());
    }
}

int copyAll(int from, int to) {
    std::string buf(64 * 1024, '\0');
    for (off_t at = 0;;) {
        ssize_t n = ::pread(from, buf.data(), buf.size(), at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return io::diskReadError;
        if (n == 0) return io::ok;
        if (int code = writeAll(to, buf.data(), static_cast<size_t>(n))) return code;
        at += n;
    }
}

}  // namespace

int Files::moveToBackup(const std::string& name, const std::string& backup) {
    const std::string logPath = linkTarget(resolve(name));
    const std::string bakPath = linkTarget(resolve(backup));
    const std::string notePath = bakPath + ".moving";
    // A FIFO, folder or device under the log's name holds no records to keep, and nothing empties it.
    if (struct stat st {}; ::stat(logPath.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return io::ok;
    UniqueFd fd;
    if (int code = openRegular(logPath, O_RDONLY, fd, true)) {
        if (code != io::fileNotFound) return code;
        MoveNote n;
        if (readNote(notePath, n)) ::unlink(notePath.c_str());  // its log is gone: nothing to undo
        // A log that is not there loses nothing when it cannot be made (recording then says so).
        truncate(name);
        return io::ok;
    }
    // Appenders wait until the log is moved and emptied; one that was waiting then finds the new file.
    int result = lockExclusive(fd.get());
    struct stat log {};
    if (result == 0 && ::fstat(fd.get(), &log) != 0) result = io::fromErrno(errno);
    if (result != 0 || !S_ISREG(log.st_mode)) return result;
    // A move that a kill cut short: a copy not followed by the emptying is undone, to be made again.
    if (MoveNote n; readNote(notePath, n)) {
        if (n.dev == static_cast<unsigned long long>(log.st_dev) && n.ino == static_cast<unsigned long long>(log.st_ino))
            restoreBackup(bakPath, n.backupBefore);
        ::unlink(notePath.c_str());
        syncFolderOf(notePath);
    }
    if (log.st_size == 0) return io::ok;
    struct stat bak {};
    const bool bakExisted = ::stat(bakPath.c_str(), &bak) == 0;
    const long long before = bakExisted ? static_cast<long long>(bak.st_size) : -1;
    // The note first, on the disk; where the folder takes no new file the move goes on without one.
    bool noted = false;
    ::unlink(notePath.c_str());  // one that could not be read says nothing
    if (UniqueFd note; createNew(notePath, note) == 0) {
        const std::string text = std::to_string(before) + " " + std::to_string(log.st_dev) + " " +
                                 std::to_string(log.st_ino) + "\n";
        noted = writeAll(note.get(), text.data(), text.size()) == 0 && ::fsync(note.get()) == 0;
        note.reset();
        if (noted) syncFolderOf(notePath);
        else ::unlink(notePath.c_str());
    }
    UniqueFd copy;
    result = bakExisted ? openRegular(bakPath, O_WRONLY | O_APPEND, copy) : createNew(bakPath, copy, O_APPEND);
    const bool bakOpened = copy.valid();
    if (result == 0) result = faultAt(FileStep::writeData, backup);
    if (result == 0) result = copyAll(fd.get(), copy.get());
    if (result == 0 && ::fsync(copy.get()) != 0) result = io::fromErrno(errno);
    if (copy.close() != 0 && result == 0) result = io::fromErrno(errno);
    if (result == 0 && !bakExisted) syncFolderOf(bakPath);
    if (result != 0) {
        if (bakOpened) restoreBackup(bakPath, before);
        if (noted) ::unlink(notePath.c_str());
        return result;
    }
    // Emptied by a new file under the name, so the note can tell a finished move; where no new file
    // can be made, emptied in place once the note is gone (a kill just then keeps the records twice,
    // never loses them).
    removeStaleTemporaries(logPath);
    const std::string temp = temporaryFor(logPath);
    ::unlink(temp.c_str());
    UniqueFd fresh;
    result = faultAt(FileStep::empty, name);
    if (result == 0 && createNew(temp, fresh) == 0) {
        // The new log is the old one's: owner (where this user may give it) and permissions.
        [[maybe_unused]] int owned = ::fchown(fresh.get(), log.st_uid, log.st_gid);
        int code = ::fchmod(fresh.get(), log.st_mode & 07777) == 0 && ::fsync(fresh.get()) == 0 ? io::ok
                                                                                                : io::fromErrno(errno);
        if (fresh.close() != 0 && code == 0) code = io::fromErrno(errno);
        if (code == 0 && ::rename(temp.c_str(), logPath.c_str()) != 0) code = io::fromErrno(errno);
        if (code == 0) syncFolderOf(logPath);
        else ::unlink(temp.c_str());
        result = code;
    } else if (result == 0) {
        if (noted) { ::unlink(notePath.c_str()); syncFolderOf(notePath); noted = false; }
        UniqueFd inPlace;
        result = openRegular(logPath, O_WRONLY, inPlace);
        if (result == 0 && (::ftruncate(inPlace.get(), 0) != 0 || ::fsync(inPlace.get()) != 0))
            result = io::fromErrno(errno);
    }
    if (result != 0) {
        // The log could not be emptied: it stays whole, and the copy is taken back so none is doubled.
        restoreBackup(bakPath, before);
    }
    if (noted) {
        ::unlink(notePath.c_str());
        syncFolderOf(notePath);
    }
    return result;  // the log's descriptor closes with it, and lets the appenders go
}

}  // namespace vex
