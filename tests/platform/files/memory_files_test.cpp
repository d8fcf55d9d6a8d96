// The disk in memory that the tests above the disk use, held to the real one: each row's steps run on
// both, and every result and the bytes of every file must agree after each step.
#include "support/memory_files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/files/disk_files.hpp"
#include "platform/files/io_codes.hpp"
#include "support/disk_faults.hpp"
#include "support/harness.hpp"

namespace vex {
namespace {

using test::DiskFaultPlan;
using test::MemoryFiles;
using test::TempFolder;

// plant and fail only prepare a disk, through its Side; the others call the Files interface and
// yield a result to compare.
enum class Op { plant, read, writeWhole, truncate, append, cutTorn, move, size, check, fail };

// One entry of the table. Fields an operation does not use keep their defaults. The table names
// fields by designated initialisers, which C++ requires in declaration order, so moving a field
// here means reordering the entries that use it.
struct Step {
    Op op;
    std::string name;
    std::string bytes;        // planted, written or appended; the backup's name for a move
    FileStep failing{};       // Op::fail: the step that fails next on `name`
    int code = 0;             // Op::fail: its result
    // The default is a full log record, 71 characters and CR LF. The table also passes 10 with a
    // ten-byte unfinished line, right on the edge of the limit.
    size_t lineBytes = 73;    // Op::cutTorn
};

// Steps run in order on the same pair of disks, so each one starts from what the steps before it
// left, including a planned failure that has not been used up.
struct Row {
    const char* what;
    std::vector<Step> steps;
};

// One disk under test: its operations, how a failure is planned on it and how a file is planted.
struct Side {
    // Only a reference: the disk belongs to the test and has to outlive the Side.
    Files& files;
    std::function<void(FileStep, const std::string&, int)> failNext;
    // Puts bytes in place without going through Files, so a row can start from states such as a
    // torn line or an end-of-file mark that the operations themselves would not leave.
    std::function<void(const std::string&, const std::string&)> plant;
    // Stored names and their bytes. The names keep their spelling, so a file replaced under the
    // wrong letter case shows as a difference.
    std::function<std::map<std::string, std::string>()> contents;
};

// What a step returned, as text to compare.
std::string run(const Step& s, Side& side) {
    // Calling through the base interface lets the same code drive both disks.
    Files& f = side.files;
    switch (s.op) {
        case Op::plant: side.plant(s.name, s.bytes); return "";
        case Op::read: {
            TextReader r = f.openRead(s.name);
            // The brackets set the bytes off from the code, and the bytes are included even when
            // the read fails, so a reader that carries data along with an error is noticed.
            return std::to_string(r.result) + " [" + r.raw() + "]";
        }
        case Op::writeWhole: return std::to_string(f.writeWhole(s.name, s.bytes));
        case Op::truncate: return std::to_string(f.truncate(s.name));
        case Op::append: {
            // Starts at -1, so an append that never sets it differs in the text from one that
            // reports 0.
            int open = -1;
            const int result = f.appendLine(s.name, s.bytes, open);
            return std::to_string(result) + " open " + std::to_string(open);
        }
        case Op::cutTorn: return std::to_string(f.cutTornLine(s.name, s.lineBytes));
        case Op::move: return std::to_string(f.moveToBackup(s.name, s.bytes));
        // exists is asked as well, which keeps an empty file apart from a missing one whatever
        // size returns for the latter.
        case Op::size: return std::to_string(f.size(s.name)) + (f.exists(s.name) ? " there" : " missing");
        case Op::check: return std::to_string(f.writeCheck(s.name));
        case Op::fail: side.failNext(s.failing, s.name, s.code); return "";
    }
    // Reached only by a value outside the enum, as each case above returns.
    return "?";
}

// The map sorts by name, so the order in which the directory lists its entries does not matter.
// Each entry is taken, so a temporary file left behind by a save would also show up as a
// difference.
std::map<std::string, std::string> folderContents(const TempFolder& folder) {
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder.path()))
        out[e.path().filename().string()] = folder.read(e.path().filename().string());
    return out;
}

// Longer than both limits the table tests: a 73-byte record and the 128 bytes searched for an
// end-of-file mark. With one mark before these 200 characters it is out of reach; in the row's
// last plant a mark followed by 127 characters is the 128th byte from the end, the last place
// still in reach.
const std::string kLong(200, 'x');

// Built on the first call, from inside a test, when kLong has already been initialised. To cover a
// new rule, add a row; the expected results need not be written down, because the real disk
// supplies them.
const std::vector<Row>& rows() {
    static const std::vector<Row> table = {
        {"a missing file, then one planted in another letter case",
         {{.op = Op::read, .name = "SETUP.DAT"},
          {.op = Op::size, .name = "SETUP.DAT"},
          {.op = Op::plant, .name = "setup.dat", .bytes = "1\r\n2\r\n"},
          {.op = Op::read, .name = "SETUP.DAT"},
          {.op = Op::size, .name = "Setup.Dat"},
          {.op = Op::plant, .name = "BIG.DAT", .bytes = std::string(kMaxDataFileBytes + 10, 'y')},
          {.op = Op::read, .name = "big.dat"}}},
        {"a whole file written, replaced under its own spelling, emptied",
         {{.op = Op::check, .name = "LEGEND.DAT"},
          {.op = Op::writeWhole, .name = "LEGEND.DAT", .bytes = "a\r\n"},
          {.op = Op::check, .name = "legend.dat"},
          {.op = Op::writeWhole, .name = "legend.dat", .bytes = "bb\r\n"},
          {.op = Op::plant, .name = "ioset.dat", .bytes = "7\r\n"},
          {.op = Op::writeWhole, .name = "IOSET.DAT", .bytes = "8\r\n"},
          {.op = Op::truncate, .name = "LEGEND.DAT"},
          {.op = Op::truncate, .name = "NEW.DAT"},
          {.op = Op::writeWhole, .name = "EMPTY.DAT", .bytes = ""}}},
        {"lines appended to an existing log only",
         {{.op = Op::append, .name = "EVENT.DAT", .bytes = "lost"},
          {.op = Op::plant, .name = "event.dat", .bytes = ""},
          {.op = Op::append, .name = "EVENT.DAT", .bytes = "one"},
          {.op = Op::append, .name = "EVENT.DAT", .bytes = ""},
          {.op = Op::append, .name = "EVENT.DAT", .bytes = "two"}}},
        {"an end-of-file mark in reach is written over, one further back is kept",
         {{.op = Op::plant, .name = "EVENT.DAT", .bytes = "old\r\n\x1a"},
          {.op = Op::append, .name = "EVENT.DAT", .bytes = "new"},
          {.op = Op::plant, .name = "EVENT.DAT", .bytes = "old\r\n\x1a\x1a" "after"},
          {.op = Op::append, .name = "EVENT.DAT", .bytes = "new"},
          {.op = Op::plant, .name = "EVENT.DAT", .bytes = "\x1a" + kLong},
          {.op = Op::append, .name = "EVENT.DAT", .bytes = "new"},
          {.op = Op::plant, .name = "EVENT.DAT", .bytes = kLong + "\x1a" + std::string(127, 'z')},
          {.op = Op::append, .name = "EVENT.DAT", .bytes = "new"}}},
        {"an unfinished last line shorter than a record is cut, a longer one kept",
         {{.op = Op::plant, .name = "EVENT.DAT", .bytes = "one\r\nTw"},
          {.op = Op::append, .name = "EVENT.DAT", .bytes = "three"},
          {.op = Op::plant, .name = "EVENT.DAT", .bytes = "Tw"},
          {.op = Op::append, .name = "EVENT.DAT", .bytes = "three"},
          {.op = Op::plant, .name = "EVENT.DAT", .bytes = "one\r\nTw"},
          {.op = Op::cutTorn, .name = "EVENT.DAT"},
          {.op = Op::plant, .name = "EVENT.DAT", .bytes = "one\r\n" + kLong},
          {.op = Op::cutTorn, .name = "EVENT.DAT"},
          {.op = Op::plant, .name = "EVENT.DAT", .bytes = "0123456789"},
          {.op = Op::cutTorn, .name = "EVENT.DAT", .lineBytes = 10},
          {.op = Op::plant, .name = "EVENT.DAT", .bytes = "one\r\nb\x1a" "c"},
          {.op = Op::cutTorn, .name = "EVENT.DAT"},
          {.op = Op::plant, .name = "EVENT.DAT", .bytes = "ends\r\n"},
          {.op = Op::cutTorn, .name = "EVENT.DAT"},
          {.op = Op::cutTorn, .name = "NONE.DAT"}}},
        {"the log moved into its backup, made or added to, and emptied",
         {{.op = Op::move, .name = "EVENT.DAT", .bytes = "EVENT.BAK"},
          {.op = Op::move, .name = "EVENT.DAT", .bytes = "EVENT.BAK"},
          {.op = Op::append, .name = "EVENT.DAT", .bytes = "r1"},
          {.op = Op::move, .name = "event.dat", .bytes = "EVENT.BAK"},
          {.op = Op::append, .name = "EVENT.DAT", .bytes = "r2"},
          {.op = Op::move, .name = "EVENT.DAT", .bytes = "event.bak"}}},
        {"a planned failure is the step's result and changes nothing",
         {{.op = Op::plant, .name = "SETUP.DAT", .bytes = "1\r\n"},
          {.op = Op::plant, .name = "EVENT.DAT", .bytes = "keep\r\n"},
          {.op = Op::fail, .name = "setup.dat", .failing = FileStep::read, .code = io::deviceNotReady},
          {.op = Op::read, .name = "SETUP.DAT"},
          {.op = Op::read, .name = "SETUP.DAT"},
          {.op = Op::fail, .name = "SETUP.DAT", .failing = FileStep::write, .code = io::writeProtected},
          {.op = Op::writeWhole, .name = "SETUP.DAT", .bytes = "2\r\n"},
          {.op = Op::fail, .name = "SETUP.DAT", .failing = FileStep::write, .code = io::accessDenied},
          {.op = Op::check, .name = "SETUP.DAT"},
          {.op = Op::fail, .name = "EVENT.DAT", .failing = FileStep::write, .code = io::writeProtected},
          {.op = Op::truncate, .name = "EVENT.DAT"},
          {.op = Op::fail, .name = "EVENT.DAT", .failing = FileStep::append, .code = io::accessDenied},
          {.op = Op::append, .name = "EVENT.DAT", .bytes = "no"},
          {.op = Op::fail, .name = "EVENT.DAT", .failing = FileStep::writeData, .code = io::diskWriteError},
          {.op = Op::append, .name = "EVENT.DAT", .bytes = "no"},
          {.op = Op::fail, .name = "EVENT.BAK", .failing = FileStep::writeData, .code = io::diskWriteError},
          {.op = Op::move, .name = "EVENT.DAT", .bytes = "EVENT.BAK"},
          {.op = Op::plant, .name = "EVENT.BAK", .bytes = "older\r\n"},
          {.op = Op::fail, .name = "EVENT.DAT", .failing = FileStep::empty, .code = io::diskWriteError},
          {.op = Op::move, .name = "EVENT.DAT", .bytes = "EVENT.BAK"},
          {.op = Op::move, .name = "EVENT.DAT", .bytes = "EVENT.BAK"}}},
    };
    return table;
}

TEST(MemoryFiles, GivesTheResultsAndBytesOfTheRealDisk) {
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.what);
        // New disks for each row, so no file or unused failure passes from one row to the next.
        TempFolder folder;
        DiskFiles disk(folder.path());
        DiskFaultPlan plan;
        // The real disk takes its failures from a separate plan, while MemoryFiles plans its own;
        // the two Sides below hide that difference.
        disk.setFaults(&plan);
        MemoryFiles memory;
        // The lambdas capture by reference, so the folder, the plan and both disks must stay alive
        // for the whole row.
        Side real{disk, [&](FileStep s, const std::string& n, int c) { plan.failNext(s, n, c); },
                  [&](const std::string& n, const std::string& b) { folder.write(n, b); },
                  [&] { return folderContents(folder); }};
        Side fake{memory, [&](FileStep s, const std::string& n, int c) { memory.failNext(s, n, c); },
                  [&](const std::string& n, const std::string& b) { memory.write(n, b); },
                  [&] { return memory.all(); }};
        for (size_t i = 0; i < row.steps.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i + 1));
            // The real disk runs first and its text is what the fake has to match. Each step may
            // run only once per disk, because it changes files and uses up planned failures.
            const std::string want = run(row.steps[i], real);
            EXPECT_EQ(run(row.steps[i], fake), want);
            // Compared after each step, so a call that returns the right code but leaves wrong
            // bytes is caught at once. A difference carries over into later steps, so look at the
            // first one reported for a row.
            EXPECT_EQ(fake.contents(), real.contents());
        }
    }
}

// Agreement alone would pass were both disks wrong alike: a few of the fake's results by value.
TEST(MemoryFiles, TheTableMeetsTheRulesItChecks) {
    MemoryFiles m;
    int open = -1;
    EXPECT_EQ(m.appendLine("EVENT.DAT", "x", open), io::fileNotFound);
    EXPECT_EQ(open, io::fileNotFound);
    // "Tw" is an unfinished line of two bytes, shorter than a record, so the next append cuts it
    // and "three" follows "one" directly.
    m.write("event.dat", "one\r\nTw");
    ASSERT_EQ(m.appendLine("EVENT.DAT", "three", open), io::ok);
    EXPECT_EQ(m.read("EVENT.DAT"), "one\r\nthree\r\n");
    ASSERT_EQ(m.moveToBackup("EVENT.DAT", "EVENT.BAK"), io::ok);
    // The backup was made by the move, under the name given, while the log stays as an empty file
    // under its planted spelling. An append needs an existing file, so a log removed by the move
    // would refuse the next line.
    EXPECT_EQ(m.all(), (std::map<std::string, std::string>{{"EVENT.BAK", "one\r\nthree\r\n"}, {"event.dat", ""}}));
    // The failure is planned under a third spelling and must still hit the file.
    m.failNext(FileStep::read, "Event.Bak", io::deviceNotReady);
    EXPECT_EQ(m.openRead("EVENT.BAK").result, io::deviceNotReady);
    EXPECT_EQ(m.openRead("EVENT.BAK").raw(), "one\r\nthree\r\n");  // once only
}

}  // namespace
}  // namespace vex
