#pragma once
// "LPT1": a device node or a file, opened at start and kept for the run; one line handed over at a time.
#include <memory>
#include <string>
#include <vector>

#include "platform/cp437.hpp"

namespace vex {

class Printer {
public:
    virtual ~Printer() = default;
    // Hands one line (its bytes plus CR LF) to the device and returns the DOS I/O result.
    virtual int writeLine(const Text& line) = 0;
};

// Real backend. A device that is missing, gone, or does not take a line within the time limit gives
// a result code, never a hang. A terminal device (serial or USB line) is set raw while it is open.
std::unique_ptr<Printer> makeDevicePrinter(const std::string& path);

// Headless backend: keeps the lines; tests queue the results that the next writes return.
class MemoryPrinter final : public Printer {
public:
    int writeLine(const Text& line) override;
    std::vector<Text> lines;     // lines taken, without CR LF
    std::vector<int> results;    // results of the next writes, used up front to back; then 0
};

}  // namespace vex
