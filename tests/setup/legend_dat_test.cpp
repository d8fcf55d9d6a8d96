#include "setup/legend_dat.hpp"

#include <gtest/gtest.h>

#include "support/memory_files.hpp"

namespace vex {
namespace {

TEST(LegendDat, WhatIsWrittenReadsBackEachLineCutToALegend) {
    test::MemoryFiles files;
    Legends written;
    for (size_t i = 1; i <= 8; ++i) written[i] = "Point " + Text(1, static_cast<char>('0' + i));
    written[3] = "";
    written[8] = Text(18, 'x');
    Legends read;
    read[1] = "kept";
    EXPECT_NE(readLegendDat(files, read), 0);  // no file yet
    EXPECT_EQ(read[1], "kept");
    ASSERT_EQ(checkLegendDatWritable(files), 0);
    ASSERT_EQ(writeLegendDat(files, written), 0);
    EXPECT_EQ(files.read("LEGEND.DAT"), legendFileText(written));
    ASSERT_EQ(readLegendDat(files, read), 0);
    EXPECT_EQ(read, written);
    // A longer line is cut to the field; the next line is still the next legend.
    files.write("LEGEND.DAT", std::string(30, 'L') + "\r\ntwo\r\n");
    ASSERT_EQ(readLegendDat(files, read), 0);
    EXPECT_EQ(read[1], Text(18, 'L'));
    EXPECT_EQ(read[2], "two");
}

}  // namespace
}  // namespace vex
