#pragma once
// The disk as the program sees it: DOS text files in one folder, judged by I/O result codes, their
// names matched without regard to letter case. DiskFiles is the real one; the tests have one in
// memory.
#include <cstdint>
#include <string>

#include "platform/cp437.hpp"
#include "platform/files/dos_text.hpp"

namespace vex {

// The steps of the operations below where a test can make a disk fail.
enum class FileStep {
    read,       // an open for reading
    write,      // an open for writing (writeWhole, truncate, writeCheck)
    append,     // an open for appending
    writeData,  // the write after a successful open: an appended line, or the copy into a backup
    empty,      // the emptying of a log that moveToBackup has copied
};

class Files {
public:
    virtual ~Files() = default;

    // Only a regular file is opened; anything else under the name is refused with access denied,
    // and so are the writes below.
    virtual TextReader openRead(const std::string& name) = 0;
    // Replaces the whole file, so that an interrupted save never leaves half a file. Returns the first
    // failing result.
    virtual int writeWhole(const std::string& name, const Text& bytes) = 0;
    // Creates the file or empties it.
    virtual int truncate(const std::string& name) = 0;
    // Appends one line (CR LF added) to an existing file, whole or not at all. The line goes in place
    // of an end-of-file mark within the last kEofMarkReach bytes; without one, an unfinished last line
    // (see tornLineStart) is cut off first. `openResult` is the result of opening; the return value
    // also covers the write.
    virtual int appendLine(const std::string& name, const Text& line, int& openResult) = 0;
    // Cuts an unfinished last line shorter than `lineBytes` off an existing file; a missing file or
    // one that ends with a line end is left alone.
    virtual int cutTornLine(const std::string& name, size_t lineBytes) = 0;
    // Appends the whole of the log `name` to `backup` (created when missing), and only then empties
    // the log; a missing log is created empty. On failure the backup is as it was and the log whole.
    virtual int moveToBackup(const std::string& name, const std::string& backup) = 0;
    // Size of an existing file, -1 when it cannot be read.
    virtual long long size(const std::string& name) = 0;
    bool exists(const std::string& name) { return size(name) >= 0; }
    // The result writeWhole would meet now, short of a full disk, with nothing changed. Lets a caller
    // refuse before asking for what it would save.
    virtual int writeCheck(const std::string& name) = 0;

    // From now on appended lines may reach the disk soon after appendLine returns, not before (the
    // monitoring loop of a real run).
    virtual void deferFlushes() {}
    // Waits until every appended line is on the disk: the first failure of a flush since the last
    // look, 0 for none (a save and the end of the run).
    virtual int flushNow() { return 0; }
    // A failed flush since the last look, 0 for none; never waits (the loop's passes).
    virtual int takeFlushFailure() { return 0; }
};

}  // namespace vex
