// The phoneme generator (tools/phonemes) makes the committed recordings byte for byte, the same on
// every run, and each slot from its own source alone. Needs python3, espeak-ng and sox; without them
// the tests are skipped.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sound/speech.hpp"

namespace vex {
namespace {

namespace fs = std::filesystem;

const std::string kGenerator = std::string(VEX_SOURCE_DIR) + "/tools/phonemes/make_phonemes.py";

int run(const std::string& command) {
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Slots whose bytes differ between two stores of the same size.
std::vector<int> differingSlots(const std::string& a, const std::string& b) {
    std::vector<int> out;
    for (size_t k = 0; k < static_cast<size_t>(kPhonemeCount); ++k)
        if (a.compare(k * kSlotBytes, kSlotBytes, b, k * kSlotBytes, kSlotBytes) != 0) out.push_back(static_cast<int>(k));
    return out;
}

class PhonemeGenerator : public ::testing::Test {
protected:
    void SetUp() override {
        tools_ = run("python3 '" + kGenerator + "' --check-tools 2>/dev/null");
        if (tools_ != 0 && tools_ != 3) GTEST_SKIP() << "python3, espeak-ng or sox is missing";
        dir_ = fs::temp_directory_path() / ("vex-phonemes-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }
    std::string make(const std::string& name, const std::string& options = "") {
        fs::path out = dir_ / name;
        int rc = run("python3 '" + kGenerator + "' --quiet --jobs 4 --out '" + out.string() + "' " + options);
        EXPECT_EQ(rc, 0) << "generator " << options;
        std::string store = readFile(out);
        EXPECT_EQ(store.size(), kPhonemeCount * kSlotBytes);
        return store;
    }
    int tools_ = 0;
    fs::path dir_;
};

TEST_F(PhonemeGenerator, MakesTheCommittedDataTheSameOnEveryRun) {
    std::string first = make("a.bin");
    std::string second = make("b.bin");
    ASSERT_EQ(first.size(), kPhonemeCount * kSlotBytes);
    EXPECT_TRUE(first == second) << "two runs differ in slots " << ::testing::PrintToString(differingSlots(first, second));
    if (tools_ == 3) GTEST_SKIP() << "another espeak-ng than the data's: its bytes are not compared";
    std::string committed = readFile(fs::path(VEX_SOURCE_DIR) / "data" / "phonemes.bin");
    EXPECT_TRUE(first == committed) << "data/phonemes.bin is not what the generator makes; slots "
                                    << ::testing::PrintToString(differingSlots(first, committed));
}

TEST_F(PhonemeGenerator, ChangingOneSlotsSourceChangesThatSlotAlone) {
    std::string base = make("base.bin");
    struct Case {
        const char* name;
        const char* source;
    } cases[] = {
        {"S", "[[i:s'i:]]"},   // a fricative from another carrier
        {"AH", "[[h'A:]]"},    // a vowel after another sound
        {"B", "[[A:b'A:]]"},   // a stop: burst and transition
        {"U", "[[h'U]]"},      // the first slot: nothing before it to lean on
    };
    for (const auto& c : cases) {
        std::string changed = make(std::string(c.name) + ".bin", std::string("--source \"") + c.name + "=" + c.source + "\"");
        ASSERT_EQ(changed.size(), base.size());
        EXPECT_EQ(differingSlots(base, changed), std::vector<int>{phonemePosition(c.name) - 1}) << c.name << " from " << c.source;
    }
}

}  // namespace
}  // namespace vex
