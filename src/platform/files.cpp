/*
 * Reads and writes files in one folder, finding names whatever their case and turning failures
 * into io codes. openRead loads a whole file into a TextReader, which then parses from memory,
 * with a cursor that its methods share. Writing either replaces a file through a temporary one,
 * empties it in place, or appends to it, and syncs the data before reporting success. Codes held
 * in injected_ can make a chosen operation fail once, without the real call being made.
 */
#include "platform/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>

#include "platform/io_codes.hpp"

namespace vex {
namespace {

constexpr char kEofMark = 26;

// Takes an unsigned char because a CP437 byte above 127 could be negative as a plain char and
// would then count as blank.
bool isBlankOrControl(unsigned char c) { return c <= 32; }

// One write may take only part of the data, so the loop goes on from what was accepted; a write of
// zero bytes counts as a full disk rather than looping forever.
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

int readAll(int fd, std::string& out) {
    char buf[8192];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return io::diskReadError;
        if (n == 0) return io::ok;
        out.append(buf, static_cast<size_t>(n));
    }
}

}  // namespace

bool TextReader::eof() const { return pos_ >= data_.size() || data_[pos_] == kEofMark; }

// Skips line ends as well as blanks, so the number may stand on a later line. No number before the
// end gives 0 without an error; a malformed one sets readError_, and later calls then return 0.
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
        // Checked after each digit, so value cannot overflow. 32768 still passes here because
        // "-32768" is valid; without the minus sign it is refused below.
        if (value > 32768) { readError_ = true; return 0; }
    }
    if (negative) value = -value;
    if (value > INT16_MAX) { readError_ = true; return 0; }
    return static_cast<int16_t>(value);
}

// Takes CR LF, a lone CR or a lone LF as one line end.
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

// Leaves the line end, and anything beyond maxChars, unread; skipLine must follow to reach the
// next line.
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

// With several spellings and no exact match, the last one the directory lists wins. With no match
// the name is kept as given, so a new file gets that spelling.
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
    // Erased as it is taken, so the next call for the same name does the real work.
    injected_.erase(it);
    return code;
}

TextReader Files::openRead(const std::string& name) {
    TextReader r;
    if ((r.result = takeInjected("read", name)) != 0) return r;
    int fd = ::open(resolve(name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        r.result = io::fromErrno(errno);
        return r;
    }
    struct stat st {};
    // Opening a directory read-only succeeds, so it has to be turned away here.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        r.result = io::accessDenied;
        return r;
    }
    r.result = readAll(fd, r.data_);
    ::close(fd);
    return r;
}

int Files::writeWhole(const std::string& name, const Text& bytes) {
    if (int code = takeInjected("write", name)) return code;
    std::string target = resolve(name);
    // Beside the target, so the rename stays within one file system and swaps the file in one
    // step; until then the old content stays in place.
    std::string temp = target + ".tmp" + std::to_string(::getpid());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return io::fromErrno(errno);
    int result = writeAll(fd, bytes.data(), bytes.size());
    // Synced before the rename, so the new name does not come to stand for data that is not yet on
    // disk.
    if (result == 0 && ::fsync(fd) != 0) result = io::fromErrno(errno);
    if (::close(fd) != 0 && result == 0) result = io::fromErrno(errno);
    if (result == 0 && ::rename(temp.c_str(), target.c_str()) != 0) result = io::fromErrno(errno);
    if (result != 0) {
        ::unlink(temp.c_str());
        return result;
    }
    // Syncing the folder makes the rename itself last; a failure here is not reported, as the new
    // content is already in place.
    if (int dfd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return io::ok;
}

int Files::truncate(const std::string& name) {
    if (int code = takeInjected("write", name)) return code;
    int fd = ::open(resolve(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return io::fromErrno(errno);
    int result = ::fsync(fd) == 0 ? io::ok : io::fromErrno(errno);
    if (::close(fd) != 0 && result == 0) result = io::fromErrno(errno);
    return result;
}

// openResult tells a failure to open from a later one: when it is 0 and the return value is not,
// the file was opened but the line failed.
int Files::appendLine(const std::string& name, const Text& line, int& openResult) {
    if ((openResult = takeInjected("append", name)) != 0) return openResult;
    int fd = ::open(resolve(name).c_str(), O_RDWR | O_CLOEXEC);  // appending needs an existing file
    if (fd < 0) {
        openResult = io::fromErrno(errno);
        return openResult;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        openResult = io::accessDenied;
        return openResult;
    }
    off_t end = st.st_size;
    // An end-of-file mark within the last 128 bytes is written over.
    off_t tailStart = end > 128 ? end - 128 : 0;
    std::string tail(static_cast<size_t>(end - tailStart), '\0');
    if (!tail.empty() && ::pread(fd, tail.data(), tail.size(), tailStart) == static_cast<ssize_t>(tail.size())) {
        auto mark = tail.find(kEofMark);
        // With 300 bytes the tail starts at 172; a mark at index 100 of it puts the new line at
        // 272.
        if (mark != std::string::npos) end = tailStart + static_cast<off_t>(mark);
    }
    int result = takeInjected("write-data", name);
    std::string bytes = line + "\r\n";
    if (result == 0) {
        ssize_t n;
        do n = ::pwrite(fd, bytes.data(), bytes.size(), end); while (n < 0 && errno == EINTR);
        if (n != static_cast<ssize_t>(bytes.size())) {
            result = io::fromErrno(n < 0 ? errno : ENOSPC);
            // A short write leaves no half line behind.
            if (n > 0 && ::ftruncate(fd, end) != 0) result = io::diskWriteError;
        }
    }
    // A line that ends short of the old size would leave old bytes after it. With a mark at 172 of
    // 300 and 22 new bytes, the file is cut to 194.
    if (result == 0 && end + static_cast<off_t>(bytes.size()) < st.st_size &&
        ::ftruncate(fd, end + static_cast<off_t>(bytes.size())) != 0)
        result = io::fromErrno(errno);
    if (result == 0 && ::fdatasync(fd) != 0) result = io::fromErrno(errno);
    if (::close(fd) != 0 && result == 0) result = io::fromErrno(errno);
    return result;
}

// Adds at the physical end and creates a missing file, unlike appendLine, which looks for an end
// mark.
int Files::appendBytes(const std::string& name, const std::string& bytes) {
    int fd = ::open(resolve(name).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return io::fromErrno(errno);
    int result = writeAll(fd, bytes.data(), bytes.size());
    if (result == 0 && ::fsync(fd) != 0) result = io::fromErrno(errno);
    if (::close(fd) != 0 && result == 0) result = io::fromErrno(errno);
    return result;
}

// -1 stands for a failed stat, so an empty file, size 0, still counts as existing.
long long Files::size(const std::string& name) {
    struct stat st {};
    if (::stat(resolve(name).c_str(), &st) != 0) return -1;
    return static_cast<long long>(st.st_size);
}

bool Files::exists(const std::string& name) { return size(name) >= 0; }

}  // namespace vex
