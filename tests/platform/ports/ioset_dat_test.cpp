/*
 * Checks how the text of IOSET.DAT becomes an IoReference, with the numbers in slots 1 to 12 and
 * slot 0 at 0. The first two tests pass bytes straight to parseIoReference. The last writes and
 * rereads the file through an in-memory store, so the writer and the reader must agree.
 */
#include "platform/ports/ioset_dat.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/memory_files.hpp"

namespace vex {
namespace {

TEST(IoReference, LenientReading) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<int16_t> want;  // R1.. (the rest 0)
    };
    const std::string twelve = "50\r\n100\r\n150\r\n51\r\n101\r\n151\r\n52\r\n102\r\n152\r\n53\r\n103\r\n153\r\n";
    // A bad line uses up a slot as 0, while a blank one uses none. Literals are split after hex
    // escapes so that a following digit isn't taken into the escape, and the length 10 keeps the
    // embedded NUL.
    const std::vector<Case> cases = {
        {"twelve CR LF lines", twelve, {50, 100, 150, 51, 101, 151, 52, 102, 152, 53, 103, 153}},
        {"LF only", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {"ten numbers leave R11 and R12 at 0", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10\r\n",
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 0}},
        {"empty file", "", {}},
        {"Ctrl-Z ends the file", "7\r\n8\r\n\x1a" "9\r\n10\r\n", {7, 8}},
        {"text after a number is ignored", "50 low\r\n100,mid\r\n  150\thigh\r\n", {50, 0, 150}},
        {"DEL is a control character: it ends a number", "50\x7f" "x\r\n\x7f" "100\r\n", {50, 100}},
        {"blank lines are skipped", "\r\n\r\n  \r\n5\r\n\r\n6\r\n", {5, 6}},
        {"signs and the limits", "-32768\r\n32767\r\n+12\r\n-0\r\n", {-32768, 32767, 12, 0}},
        {"out of range reads 0, the next line still counts", "32768\r\n-32769\r\n99999999999\r\n4\r\n", {0, 0, 0, 4}},
        {"not numbers read 0 one by one", "12abc\r\nx\r\n-\r\n+\r\n3\r\n1e2\r\n6\r\n", {0, 0, 0, 0, 3, 0, 6}},
        {"two numbers on a line: the second is skipped", "1 2\r\n3\r\n", {1, 3}},
        {"binary bytes", std::string("\x01\xff\x80" "5\r\n\x00" "7\r\n", 10), {0, 7}},
        {"CR only line ends", "1\r2\r3\r", {1, 2, 3}},
    };
    for (const auto& c : cases) {
        IoReference r = parseIoReference(c.bytes);
        std::vector<int16_t> got(r.begin() + 1, r.end());
        std::vector<int16_t> want = c.want;
        // Pads {7, 8} to twelve entries, so the comparison also checks the unfilled slots.
        want.resize(12, 0);
        EXPECT_EQ(got, want) << c.name;
        EXPECT_EQ(r[0], 0) << c.name;
    }
}

TEST(IoReference, HugeFileReadsItsFirstTwelveNumbers) {
    std::string big;
    // The modulo keeps values within int16_t; the first twelve stay 1 to 12.
    for (int i = 1; i <= 100000; ++i) big += std::to_string(i % 1000) + "\r\n";
    IoReference r = parseIoReference(big);
    for (int k = 1; k <= 12; ++k) EXPECT_EQ(r[static_cast<size_t>(k)], k);
}

TEST(IoReference, WhatIsWrittenReadsBackAndAMissingFileIsItsOpenResult) {
    test::MemoryFiles files;
    IoReference r{};
    // Mixes signs within int16_t: -1000, 4000, up to 24000.
    for (size_t k = 1; k <= 12; ++k) r[k] = static_cast<int16_t>(k % 2 ? -static_cast<int>(k) * 1000 : k * 2000);
    IoReference read{};
    read[0] = 5;
    // Must run before the write, while the store is still empty.
    EXPECT_NE(readIoSetDat(files, read), 0);
    EXPECT_EQ(read[0], 5);  // untouched
    ASSERT_EQ(writeIoSetDat(files, r), 0);
    EXPECT_EQ(files.read("IOSET.DAT"), ioSetText(r));
    ASSERT_EQ(readIoSetDat(files, read), 0);
    // Slot 0 is compared too, so a successful read must replace the 5.
    EXPECT_EQ(read, r);
}

}  // namespace
}  // namespace vex
