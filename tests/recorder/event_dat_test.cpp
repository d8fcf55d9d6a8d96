#include "recorder/event_dat.hpp"

#include <gtest/gtest.h>

#include "platform/files/io_codes.hpp"
#include "support/memory_files.hpp"

namespace vex {
namespace {

const DateTime kWhen{2024, 3, 5, 2, 21, 7, 0};  // a Tuesday, 9:07 pm

TEST(EventDat, EveryKindIsOneLineOfSeventyOneCharacters) {
    struct Case {
        EventKind kind;
        const char* status;
    } cases[] = {
        {EventKind::alarm, " Status: *ALARM "},     {EventKind::acknowledged, " Status: *ACK** "},
        {EventKind::returned, " Status: RETURN "},  {EventKind::fault, " Status: *FAULT "},
        {EventKind::restore, " Status: RESTORE"},
    };
    for (const auto& c : cases) {
        const Text line = fileRecordLine("Pump", c.kind, kWhen);
        EXPECT_EQ(line.size(), 71u) << c.status;
        EXPECT_EQ(line, "Pump" + std::string(17, ' ') + c.status + "on Tue., Mar.  5, 2024 at  9:07 pm");
    }
    // A legend longer than a point's field is cut to it; the status stays in its column.
    EXPECT_EQ(fileRecordLine("ABCDEFGHIJKLMNOPQRSTUV", EventKind::alarm, kWhen).substr(0, 37),
              "ABCDEFGHIJKLMNOPQR    Status: *ALARM ");
}

TEST(EventDat, LinesAppendWholeAndATornLastLineIsCutOffFirst) {
    test::MemoryFiles files;
    int open = 0;
    const Text first = fileRecordLine("One", EventKind::alarm, kWhen);
    // The log is started by a save: without it a record is a failed open, and no file appears.
    EXPECT_NE(appendEventDat(files, first, open), 0);
    EXPECT_EQ(open, io::fileNotFound);
    EXPECT_FALSE(files.has("EVENT.DAT"));
    files.write("EVENT.DAT", "");
    ASSERT_EQ(appendEventDat(files, first, open), 0);
    files.write("EVENT.DAT", files.read("EVENT.DAT") + "Two        Stat");  // a run killed mid-write
    mendEventDat(files);
    EXPECT_EQ(files.read("EVENT.DAT"), first + "\r\n");
    const Text second = fileRecordLine("Three", EventKind::returned, kWhen);
    ASSERT_EQ(appendEventDat(files, second, open), 0);
    EXPECT_EQ(files.read("EVENT.DAT"), first + "\r\n" + second + "\r\n");
}

}  // namespace
}  // namespace vex
