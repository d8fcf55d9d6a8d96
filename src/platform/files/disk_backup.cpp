// Moving the real disk's event log into its backup, with a note that lets the next move undo or
// finish one a kill cut short.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/files/disk_files.hpp"
#include "platform/files/disk_ops.hpp"
#include "platform/files/io_codes.hpp"

namespace vex {

using namespace disk;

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

void removeNote(const std::string& path) {
    ::unlink(path.c_str());
    syncFolderOf(path);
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

// A move that a kill cut short: a copy not followed by the emptying of `log` is undone, to be made
// again.
void undoCutShortMove(const std::string& notePath, const std::string& bakPath, const struct stat& log) {
    MoveNote n;
    if (!readNote(notePath, n)) return;
    if (n.dev == static_cast<unsigned long long>(log.st_dev) && n.ino == static_cast<unsigned long long>(log.st_ino))
        restoreBackup(bakPath, n.backupBefore);
    removeNote(notePath);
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

// The note first, on the disk; false where none could be made (the folder takes no new file), and
// the move goes on without one.
bool DiskFiles::writeMoveNote(const std::string& notePath, long long backupBefore, const struct stat& log) {
    ::unlink(notePath.c_str());  // one that could not be read says nothing
    UniqueFd note;
    if (createNew(notePath, note) != 0) return false;
    const std::string text = std::to_string(backupBefore) + " " + std::to_string(log.st_dev) + " " +
                             std::to_string(log.st_ino) + "\n";
    const bool noted = writeAll(note.get(), text.data(), text.size()) == 0 && ::fsync(note.get()) == 0;
    note.reset();
    if (noted) syncFolderOf(notePath);
    else ::unlink(notePath.c_str());
    return noted;
}

// Appends the whole log (`from`) to the backup and flushes it; `bakOpened` says whether the backup
// was opened (or made), so that a failure knows it has one to put back.
int DiskFiles::copyToBackup(int from, const std::string& bakPath, bool bakExisted, const std::string& backup,
                            bool& bakOpened) {
    UniqueFd copy;
    int result = bakExisted ? openRegular(bakPath, O_WRONLY | O_APPEND, copy) : createNew(bakPath, copy, O_APPEND);
    bakOpened = copy.valid();
    if (result == 0) result = faultAt(FileStep::writeData, backup);
    if (result == 0) result = copyAll(from, copy.get());
    if (result == 0 && ::fsync(copy.get()) != 0) result = io::fromErrno(errno);
    if (copy.close() != 0 && result == 0) result = io::fromErrno(errno);
    if (result == 0 && !bakExisted) syncFolderOf(bakPath);
    return result;
}

// Empties the log by a new file under its name, so the note can tell a finished move; where no new
// file can be made, in place once the note is gone (a kill just then keeps the records twice, never
// loses them).
int DiskFiles::emptyLog(const std::string& logPath, const struct stat& log, const std::string& notePath,
                        bool& noted) {
    removeStaleTemporaries(logPath);
    const std::string temp = temporaryFor(logPath);
    ::unlink(temp.c_str());
    if (UniqueFd fresh; createNew(temp, fresh) == 0) {
        // The new log is the old one's: owner (where this user may give it) and permissions.
        [[maybe_unused]] int owned = ::fchown(fresh.get(), log.st_uid, log.st_gid);
        int code = ::fchmod(fresh.get(), log.st_mode & 07777) == 0 && ::fsync(fresh.get()) == 0 ? io::ok
                                                                                                : io::fromErrno(errno);
        if (fresh.close() != 0 && code == 0) code = io::fromErrno(errno);
        if (code == 0 && ::rename(temp.c_str(), logPath.c_str()) != 0) code = io::fromErrno(errno);
        if (code == 0) syncFolderOf(logPath);
        else ::unlink(temp.c_str());
        return code;
    }
    if (noted) {
        removeNote(notePath);
        noted = false;
    }
    UniqueFd inPlace;
    int result = openRegular(logPath, O_WRONLY, inPlace);
    if (result == 0 && (::ftruncate(inPlace.get(), 0) != 0 || ::fsync(inPlace.get()) != 0))
        result = io::fromErrno(errno);
    return result;
}

int DiskFiles::moveToBackup(const std::string& name, const std::string& backup) {
    const std::string logPath = linkTarget(resolve(name));
    const std::string bakPath = linkTarget(resolve(backup));
    const std::string notePath = bakPath + ".moving";
    // A FIFO, folder or device under the log's name holds no records to keep, and nothing empties it.
    if (struct stat st {}; ::stat(logPath.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return io::ok;
    UniqueFd fd;
    if (int code = openRegular(logPath, O_RDONLY, fd, true)) {
        if (code != io::fileNotFound) return code;
        if (MoveNote n; readNote(notePath, n)) ::unlink(notePath.c_str());  // its log is gone: nothing to undo
        // A log that is not there loses nothing when it cannot be made (recording then says so).
        truncate(name);
        return io::ok;
    }
    // Appenders wait until the log is moved and emptied; one that was waiting then finds the new file.
    int result = lockExclusive(fd.get());
    struct stat log {};
    if (result == 0 && ::fstat(fd.get(), &log) != 0) result = io::fromErrno(errno);
    if (result != 0 || !S_ISREG(log.st_mode)) return result;
    undoCutShortMove(notePath, bakPath, log);
    if (log.st_size == 0) return io::ok;
    struct stat bak {};
    const bool bakExisted = ::stat(bakPath.c_str(), &bak) == 0;
    const long long before = bakExisted ? static_cast<long long>(bak.st_size) : -1;
    bool noted = writeMoveNote(notePath, before, log);
    bool bakOpened = false;
    result = copyToBackup(fd.get(), bakPath, bakExisted, backup, bakOpened);
    if (result != 0) {
        if (bakOpened) restoreBackup(bakPath, before);
        if (noted) ::unlink(notePath.c_str());
        return result;
    }
    result = faultAt(FileStep::empty, name);
    if (result == 0) result = emptyLog(logPath, log, notePath, noted);
    // The log could not be emptied: it stays whole, and the copy is taken back so none is doubled.
    if (result != 0) restoreBackup(bakPath, before);
    if (noted) removeNote(notePath);
    return result;  // the log's descriptor closes with it, and lets the appenders go
}

}  // namespace vex
