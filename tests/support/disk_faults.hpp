#pragma once
// Planned failures of a disk: each step it is told of fails once, with its code, on the
// file of that name in any letter case; every other step goes on as the disk has it.
#include <map>
#include <string>
#include <utility>

#include "platform/cp437.hpp"
#include "platform/files/disk_files.hpp"

namespace vex::test {

class DiskFaultPlan : public DiskFaults {
public:
    void failNext(FileStep step, const std::string& name, int code) { planned_[{step, asciiUpper(name)}] = code; }
    int failureAt(FileStep step, const std::string& name) override {
        const auto it = planned_.find({step, asciiUpper(name)});
        if (it == planned_.end()) return 0;
        const int code = it->second;
        planned_.erase(it);
        return code;
    }

private:
    std::map<std::pair<FileStep, std::string>, int> planned_;
};

}  // namespace vex::test
