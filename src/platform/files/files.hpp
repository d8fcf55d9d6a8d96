#pragma once
// DOS text files in the current folder, judged by I/O result codes. Names match without regard to
// letter case, as on DOS.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/cp437.hpp"
#include "platform/files/unique_fd.hpp"
#include "platform/files/flusher.hpp"

namespace vex {

class Files;

// The most of a data file that is read: far more than any of the formats (a few short lines) can use,
// so a huge or endless file costs no memory.
constexpr size_t kMaxDataFileBytes = 64 * 1024;

// A text file opened for reading: the file is read at open, up to kMaxDataFileBytes; reads follow the
// DOS text rules (CR LF, LF or CR end a line; byte 26 ends the file).
class TextReader {
public:
    int result = 0;  // of the open
    // Skips blanks, tabs and line ends, takes the characters up to the next blank or control
    // character as a signed 16-bit decimal. A text that is not one sets the read error, which is
    // sticky: this and every later number read as 0.
    int16_t readInt();
    void skipLine();
    Text readLine(size_t maxChars);  // up to maxChars of the line; the rest stays for skipLine
    bool eof() const;
    bool readError() const { return readError_; }
    const std::string& raw() const { return data_; }  // the file's bytes as read

private:
    friend class Files;
    std::string data_;
    size_t pos_ = 0;
    bool readError_ = false;
};

// A decimal integer with an optional sign in the signed 16-bit range (the DOS reading of a number
// in a data file); false for anything else.
bool parseInt16(std::string_view word, int16_t& out);

// The steps of the operations below where a test can make the disk fail.
enum class FileStep {
    read,       // an open for reading
    write,      // an open for writing (writeWhole, truncate, writeCheck)
    append,     // an open for appending
    writeData,  // the write after a successful open: an appended line, or the copy into a backup
    empty,      // the emptying of a log that moveToBackup has copied
};

// Failures a test asks of the disk (the real disk fails only when it must); a fake of the tests
// answers for the steps it was told of.
class DiskFaults {
public:
    virtual ~DiskFaults() = default;
    // The DOS result the step on `name` (as the program names the file) fails with; 0 to go on.
    virtual int failureAt(FileStep step, const std::string& name) = 0;
};

class Files {
public:
    explicit Files(std::string folder = ".") : folder_(std::move(folder)) {}

    // Only a regular file is opened (without blocking); anything else under the name is refused with
    // access denied, and so are the writes below.
    TextReader openRead(const std::string& name);
    // Replaces the whole file: written to a temporary file beside it, flushed and renamed over the
    // old one, so an interrupted save never leaves half a file. A symbolic link is kept (its target
    // is replaced, in the target's folder) and so are the old file's permissions. Where the folder
    // takes no new file but the file itself takes writes, it is written in place instead (its space
    // reserved first, then written, cut to the new length and flushed). Temporary files that earlier
    // runs of this program left behind are removed first. Returns the first failing result.
    int writeWhole(const std::string& name, const Text& bytes);
    // Creates the file or empties it.
    int truncate(const std::string& name);
    // Appends one line (CR LF added) to an existing file in one write, flushed to the disk before
    // returning (or soon after, see deferFlushes); the line goes in place of an end-of-file mark within the last 128 bytes. Writers
    // hold flock(LOCK_EX) for the write, and the line's space is reserved first, so a full disk
    // never leaves half a line and a reader that takes flock(LOCK_SH) never sees one being written.
    // A write cut short by a kill or a power cut can still leave the start of a line at the end:
    // such an unfinished last line (shorter than this one) is cut off before the line goes in.
    // `openResult` is the result of opening; the return value also covers the write and the close.
    int appendLine(const std::string& name, const Text& line, int& openResult);
    // Cuts an unfinished last line shorter than `lineBytes` off an existing regular file, under the
    // writers' lock; a missing file or one that ends with a line end is left alone.
    int cutTornLine(const std::string& name, size_t lineBytes);
    // Appends the whole of the log `name` to `backup` (created when missing), streamed whatever the
    // size, flushed, and only then empties the log; appenders wait meanwhile. A note beside the
    // backup says what is being moved, so a move cut short by a kill is undone or finished by the
    // next one: no record is lost and none is kept twice. A log that is a character device has
    // nothing to move, and so has a FIFO or folder under its name. On failure the backup is put back as
    // it was and the log is left whole.
    int moveToBackup(const std::string& name, const std::string& backup);
    // Size of an existing file, -1 when it cannot be read.
    long long size(const std::string& name);
    bool exists(const std::string& name);
    // The result writeWhole would meet now, short of a full disk, with nothing changed: a regular file
    // or none under the name, and either a temporary file can be made beside it or the file itself
    // takes writes. Lets a caller refuse before asking for what it would save. Never blocks.
    int writeCheck(const std::string& name);

    // The path a DOS name refers to: an existing file of that name in any letter case, else the name.
    std::string resolve(const std::string& name) const;
    const std::string& folder() const { return folder_; }

    // Tests: the failures to meet on the way (null: the disk's own only). Not owned.
    void setFaults(DiskFaults* faults) { faults_ = faults; }
    // Tests: the folder takes no new file (as one of mode 555 for a user who is not root), while the
    // files already there still take writes.
    void refuseNewFiles(bool refuse) { refuseNew_ = refuse; }

    // From now on appended lines are flushed to the disk by a thread of their own, soon after they
    // are written, instead of before appendLine returns (the monitoring loop of a real run).
    void deferFlushes() { if (!flusher_) flusher_ = std::make_unique<Flusher>(); }
    // Waits until every appended line is on the disk: the first failure of a flush since the last
    // look, 0 for none (a save and the end of the run).
    int flushNow() { return flusher_ ? flusher_->flushNow() : 0; }
    // A failed flush since the last look, 0 for none; never waits (the loop's passes).
    int takeFlushFailure() { return flusher_ ? flusher_->takeFailure() : 0; }
    Flusher* flusher() { return flusher_.get(); }  // tests

private:
    int faultAt(FileStep step, const std::string& name) { return faults_ ? faults_->failureAt(step, name) : 0; }
    int createNew(const std::string& path, UniqueFd& fd, int flags = 0);
    std::string folder_;
    bool refuseNew_ = false;
    DiskFaults* faults_ = nullptr;
    std::unique_ptr<Flusher> flusher_;
};

}  // namespace vex
