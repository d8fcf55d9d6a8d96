#include "platform/files/disk_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files/disk_ops.hpp"
#include "platform/files/io_codes.hpp"

namespace vex {

using namespace disk;

namespace {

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

// What a replacement of a file is written to: the final target of its links, whether a file is
// there, and that file opened for writing (one that refuses writes is not replaced behind its
// back). Anything but a regular file under the name is refused.
struct Target {
    std::string path;
    struct stat old {};
    bool existed = false;
    UniqueFd inPlace;
};

int openTarget(const std::string& resolved, Target& t) {
    t.path = linkTarget(resolved);
    t.existed = ::stat(t.path.c_str(), &t.old) == 0;
    if (t.existed && !S_ISREG(t.old.st_mode)) return io::accessDenied;
    return t.existed ? openRegular(t.path, O_WRONLY, t.inPlace) : io::ok;
}

}  // namespace

std::string DiskFiles::resolve(const std::string& name) const {
    const std::string wanted = asciiUpper(name);
    if (const UniqueDir d(::opendir(folder_.c_str())); d) {
        std::string found;
        while (dirent* e = ::readdir(d.get())) {
            if (asciiUpper(e->d_name) == wanted) {
                found = e->d_name;
                if (found == name) break;  // an exact match wins over other spellings
            }
        }
        if (!found.empty()) return folder_ + "/" + found;
    }
    return folder_ + "/" + name;
}

TextReader DiskFiles::openRead(const std::string& name) {
    if (int code = faultAt(FileStep::read, name)) return TextReader::fromBytes(code, {});
    UniqueFd fd;
    if (int code = openRegular(resolve(name), O_RDONLY, fd)) return TextReader::fromBytes(code, {});
    std::string bytes;
    const int result = readUpTo(fd.get(), bytes, kMaxDataFileBytes);
    return TextReader::fromBytes(result, std::move(bytes));
}

int DiskFiles::createNew(const std::string& path, UniqueFd& fd, int flags) {
    fd.reset();
    if (refuseNew_) return io::accessDenied;
    fd.reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | flags, 0644));
    return fd.valid() ? io::ok : io::fromErrno(errno);
}

int DiskFiles::writeWhole(const std::string& name, const Text& bytes) {
    if (int code = faultAt(FileStep::write, name)) return code;
    // Through a symbolic link the file it points at is replaced, in its own folder, so the link stays.
    // The old file is kept open in case the folder takes no temporary file.
    Target t;
    if (int code = openTarget(resolve(name), t)) return code;
    const std::string& target = t.path;
    UniqueFd& inPlace = t.inPlace;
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
    if (t.existed && ::fchmod(fd.get(), t.old.st_mode & 07777) != 0) result = io::fromErrno(errno);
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

int DiskFiles::truncate(const std::string& name) {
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

int DiskFiles::cutTornLine(const std::string& name, size_t lineBytes) {
    UniqueFd fd;
    if (int code = openRegular(resolve(name), O_RDWR, fd, true)) return code == io::fileNotFound ? io::ok : code;
    int result = lockExclusive(fd.get());
    struct stat st {};
    if (result == 0 && ::fstat(fd.get(), &st) != 0) result = io::fromErrno(errno);
    if (result == 0 && S_ISREG(st.st_mode)) {
        const off_t torn = tornLineStartOf(fd.get(), st.st_size, lineBytes);
        if (torn < st.st_size && (::ftruncate(fd.get(), torn) != 0 || ::fdatasync(fd.get()) != 0))
            result = io::fromErrno(errno);
    }
    if (fd.close() != 0 && result == 0) result = io::fromErrno(errno);
    return result;
}

long long DiskFiles::size(const std::string& name) {
    struct stat st {};
    if (::stat(resolve(name).c_str(), &st) != 0) return -1;
    return static_cast<long long>(st.st_size);
}

int DiskFiles::writeCheck(const std::string& name) {
    if (int code = faultAt(FileStep::write, name)) return code;
    Target t;
    if (int code = openTarget(resolve(name), t)) return code;
    t.inPlace.reset();
    const std::string temp = temporaryFor(t.path);
    ::unlink(temp.c_str());
    UniqueFd fd;
    if (int code = createNew(temp, fd)) return t.existed ? io::ok : code;  // written in place, or not at all
    fd.reset();
    ::unlink(temp.c_str());
    return io::ok;
}

}  // namespace vex
