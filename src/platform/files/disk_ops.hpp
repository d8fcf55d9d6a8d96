#pragma once
// The system calls that the real disk's operations share, each with its DOS result.
#include <dirent.h>
#include <sys/types.h>

#include <memory>
#include <string>

#include "platform/unique_fd.hpp"

namespace vex::disk {

// One owner for an open folder listing.
struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};
using UniqueDir = std::unique_ptr<DIR, DirCloser>;

int writeAll(int fd, const char* data, size_t len);
// Reads at most `limit` bytes; what lies beyond is left unread, as no reader would use it.
int readUpTo(int fd, std::string& out, size_t limit);
// Opens a data file without blocking (a FIFO would hang the start) and takes it only when it is a
// regular file: a device, FIFO or folder under a data file's name is refused. The event log may also
// be a character device (a terminal or /dev/null), which takes its lines as they come.
int openRegular(const std::string& path, int flags, UniqueFd& fd, bool deviceToo = false);
// Where a replacement must be written for `path` to change what it names: the final target of a
// chain of symbolic links (relative links read against the link's own folder), or `path` itself.
std::string linkTarget(std::string path);
std::string folderOf(const std::string& path);
void syncFolderOf(const std::string& path);
// This process's temporary file for a replacement of `target`, beside it.
std::string temporaryFor(const std::string& target);
// A save killed before its rename leaves "<name>.tmp<pid>"; one whose process has ended is removed.
// A process that still runs (or that this user may not signal) may be saving now: its file stays.
void removeStaleTemporaries(const std::string& target);
// Takes flock(LOCK_EX); a file system without locks is written without them.
int lockExclusive(int fd);
// Where the unfinished last line of the file of `end` bytes begins (tornLineStart), or `end`.
off_t tornLineStartOf(int fd, off_t end, size_t lineBytes);

}  // namespace vex::disk
