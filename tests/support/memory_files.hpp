#pragma once
// A disk in memory for the tests of what lies above the disk: the files of one folder, names matched
// in any letter case, each operation giving the result the real disk gives in the normal cases and
// for a missing file, and any step failing with a DOS code when a test plans it. What only a real
// disk has (links, devices, permissions, kills mid-write) is left to the real disk's own tests.
#include <map>
#include <string>

#include "platform/files/files.hpp"
#include "support/disk_faults.hpp"

namespace vex::test {

class MemoryFiles final : public Files {
public:
    TextReader openRead(const std::string& name) override;
    int writeWhole(const std::string& name, const Text& bytes) override;
    int truncate(const std::string& name) override;
    int appendLine(const std::string& name, const Text& line, int& openResult) override;
    int cutTornLine(const std::string& name, size_t lineBytes) override;
    int moveToBackup(const std::string& name, const std::string& backup) override;
    long long size(const std::string& name) override;
    int writeCheck(const std::string& name) override;

    // The next `step` on `name` (any letter case) fails with `code`, and changes nothing.
    void failNext(FileStep step, const std::string& name, int code) { faults_.failNext(step, name, code); }

    // What a test plants and reads back, as on the folder of a real disk.
    void write(const std::string& name, const std::string& bytes) { *slot(name) = bytes; }
    std::string read(const std::string& name) const;  // empty when missing
    bool has(const std::string& name) const { return locate(name) != files_.end(); }
    void remove(const std::string& name);
    // Every file by the name it was made under.
    const std::map<std::string, std::string>& all() const { return files_; }

private:
    // The file a DOS name refers to (an exact spelling first); end() or null when there is none.
    std::map<std::string, std::string>::const_iterator locate(const std::string& name) const;
    std::string* find(const std::string& name);
    std::string* slot(const std::string& name);  // found, or made empty under this spelling

    std::map<std::string, std::string> files_;
    DiskFaultPlan faults_;
};

}  // namespace vex::test
