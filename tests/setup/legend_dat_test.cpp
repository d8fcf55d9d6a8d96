#include "setup/legend_dat.hpp"

#include <gtest/gtest.h>

#include "support/harness.hpp"

namespace vex {
namespace {

TEST(LegendDat, WhatIsWrittenReadsBackEachLineCutToALegend) {
    test::Harness h;
    Legends written;
    for (size_t i = 1; i <= 8; ++i) written[i] = "Point " + Text(1, static_cast<char>('0' + i));
    written[3] = "";
    written[8] = Text(18, 'x');
    Legends read;
    read[1] = "kept";
    EXPECT_NE(readLegendDat(*h.pf.files, read), 0);  // no file yet
    EXPECT_EQ(read[1], "kept");
    ASSERT_EQ(checkLegendDatWritable(*h.pf.files), 0);
    ASSERT_EQ(writeLegendDat(*h.pf.files, written), 0);
    EXPECT_EQ(h.folder.read("LEGEND.DAT"), legendFileText(written));
    ASSERT_EQ(readLegendDat(*h.pf.files, read), 0);
    EXPECT_EQ(read, written);
    // A longer line is cut to the field; the next line is still the next legend.
    h.folder.write("LEGEND.DAT", std::string(30, 'L') + "\r\ntwo\r\n");
    ASSERT_EQ(readLegendDat(*h.pf.files, read), 0);
    EXPECT_EQ(read[1], Text(18, 'L'));
    EXPECT_EQ(read[2], "two");
}

}  // namespace
}  // namespace vex
