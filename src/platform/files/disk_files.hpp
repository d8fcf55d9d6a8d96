#pragma once
// The real disk: the files of one folder, a DOS name matching an existing file in any letter case.
#include <sys/stat.h>

#include <memory>
#include <string>

#include "platform/files/files.hpp"
#include "platform/files/flusher.hpp"
#include "platform/unique_fd.hpp"

namespace vex {

// Failures a test of the real disk asks of it in the middle of a real step (the disk fails only when
// it must); tests of what lies above the disk use a disk in memory instead.
class DiskFaults {
public:
    virtual ~DiskFaults() = default;
    // The DOS result the step on `name` (as the program names the file) fails with; 0 to go on.
    virtual int failureAt(FileStep step, const std::string& name) = 0;
};

class DiskFiles final : public Files {
public:
    explicit DiskFiles(std::string folder = ".") : folder_(std::move(folder)) {}

    // Opens without blocking, so a FIFO under the name never hangs the start.
    TextReader openRead(const std::string& name) override;
    // Written to a temporary file beside it, flushed and renamed over the old one. A symbolic link is
    // kept (its target is replaced, in the target's folder) and so are the old file's permissions.
    // Where the folder takes no new file but the file itself takes writes, it is written in place
    // instead (its space reserved first, then written, cut to the new length and flushed). Temporary
    // files that earlier runs of this program left behind are removed first.
    int writeWhole(const std::string& name, const Text& bytes) override;
    int truncate(const std::string& name) override;
    // In one write, flushed to the disk before returning (or soon after, see deferFlushes). Writers
    // hold flock(LOCK_EX) for the write, and the line's space is reserved first, so a full disk
    // never leaves half a line and a reader that takes flock(LOCK_SH) never sees one being written.
    // The log may be a character device, which takes the line as it comes.
    int appendLine(const std::string& name, const Text& line, int& openResult) override;
    // Under the writers' lock.
    int cutTornLine(const std::string& name, size_t lineBytes) override;
    // Streamed whatever the size, flushed, and only then the log emptied; appenders wait meanwhile. A
    // note beside the backup says what is being moved, so a move cut short by a kill is undone or
    // finished by the next one: no record is lost and none is kept twice. A log that is a character
    // device has nothing to move, and so has a FIFO or folder under its name.
    int moveToBackup(const std::string& name, const std::string& backup) override;
    long long size(const std::string& name) override;
    // A regular file or none under the name, and either a temporary file can be made beside it or the
    // file itself takes writes. Never blocks.
    int writeCheck(const std::string& name) override;

    // Appended lines are flushed by a thread of their own, soon after they are written.
    void deferFlushes() override {
        if (!flusher_) flusher_ = std::make_unique<Flusher>();
    }
    int flushNow() override { return flusher_ ? flusher_->flushNow() : 0; }
    int takeFlushFailure() override { return flusher_ ? flusher_->takeFailure() : 0; }
    Flusher* flusher() { return flusher_.get(); }  // tests

    // The path a DOS name refers to: an existing file of that name in any letter case, else the name.
    std::string resolve(const std::string& name) const;
    const std::string& folder() const { return folder_; }

    // Tests: the failures to meet on the way (null: the disk's own only). Not owned.
    void setFaults(DiskFaults* faults) { faults_ = faults; }
    // Tests: the folder takes no new file (as one of mode 555 for a user who is not root), while the
    // files already there still take writes.
    void refuseNewFiles(bool refuse) { refuseNew_ = refuse; }

private:
    int faultAt(FileStep step, const std::string& name) { return faults_ ? faults_->failureAt(step, name) : 0; }
    int createNew(const std::string& path, UniqueFd& fd, int flags = 0);
    int flushLine(const UniqueFd& fd);
    bool writeMoveNote(const std::string& notePath, long long backupBefore, const struct stat& log);
    int copyToBackup(int from, const std::string& bakPath, bool bakExisted, const std::string& backup,
                     bool& bakOpened);
    int emptyLog(const std::string& logPath, const struct stat& log, const std::string& notePath, bool& noted);

    std::string folder_;
    bool refuseNew_ = false;
    DiskFaults* faults_ = nullptr;
    std::unique_ptr<Flusher> flusher_;
};

}  // namespace vex
