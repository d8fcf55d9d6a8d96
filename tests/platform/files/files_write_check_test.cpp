#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/files/disk_files.hpp"
#include "platform/files/io_codes.hpp"
#include "support/harness.hpp"
#include "support/disk_faults.hpp"

namespace vex {
namespace {

// The check before a save: it answers what an open for writing would, and changes nothing.
TEST(FilesWriteCheck, AnswersWithoutChangingAnything) {
    test::TempFolder dir;
    DiskFiles files(dir.path());
    test::DiskFaultPlan faults;
    files.setFaults(&faults);
    dir.write("legend.dat", "old\r\n");
    struct stat before {};
    ASSERT_EQ(::stat(dir.file("legend.dat").c_str(), &before), 0);
    EXPECT_EQ(files.writeCheck("LEGEND.DAT"), io::ok);  // any letter case, as the save will find it
    struct stat after {};
    ASSERT_EQ(::stat(dir.file("legend.dat").c_str(), &after), 0);
    EXPECT_EQ(dir.read("legend.dat"), "old\r\n");
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_size, before.st_size);

    EXPECT_EQ(files.writeCheck("SETUP.DAT"), io::ok);
    EXPECT_FALSE(dir.exists("SETUP.DAT"));  // a missing file is not made

    std::filesystem::create_directory(dir.file("EVENT.DAT"));
    EXPECT_NE(files.writeCheck("EVENT.DAT"), io::ok);

    DiskFiles gone(dir.path() + "/no such folder");
    EXPECT_NE(gone.writeCheck("SETUP.DAT"), io::ok);

    faults.failNext(FileStep::write, "SETUP.DAT", 150);
    EXPECT_EQ(files.writeCheck("SETUP.DAT"), 150);
    EXPECT_EQ(files.writeCheck("SETUP.DAT"), io::ok);  // an injected result is taken once
}

}  // namespace
}  // namespace vex
