// Long seeded runs of the DEMO loop with random keys: no crash, and a trail that follows the rules.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <random>
#include <regex>

#include "monitor/demo_loop.hpp"
#include "monitor/monitor_rig.hpp"

namespace vex {
namespace {

using test::Rig;
using test::Sequence;

// Fewer passes under the sanitizers, which slow every pass tenfold.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kScale = 8;
#else
constexpr int kScale = 1;
#endif

const std::regex kFileLine(
    R"(.{21} Status: (\*ALARM |\*ACK\*\* |RETURN )on (Sun|Mon|Tue|Wed|Thu|Fri|Sat)\., )"
    R"((Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)\. [ 123][0-9], [0-9]{4} at [ 1][0-9]:[0-5][0-9] [ap]m)");
const std::regex kPrinterLine(
    R"(.{21}Status: (ALARM STATE   |ACKNOWLEDGED  |RETURN NORMAL )on (Sun|Mon|Tue|Wed|Thu|Fri|Sat)\., )"
    R"((Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)\. [ 123][0-9], [0-9]{4} at [ 1][0-9]:[0-5][0-9] [ap]m)");

// A record reduced to what both devices share: legend, kind, date and time.
struct Record {
    std::string legend, kind, when;
    bool operator==(const Record&) const = default;
};

std::vector<Record> fileRecords(Rig& r) {
    std::string all = r.h.folder.read("EVENT.DAT");
    EXPECT_EQ(all.size() % 73, 0u) << "a line is not whole";
    std::vector<Record> out;
    for (const auto& line : r.fileLines()) {
        EXPECT_TRUE(std::regex_match(line, kFileLine)) << "[" << line << "]";
        if (line.size() != 71) continue;
        out.push_back({Rig::trimRight(line.substr(0, 21)), Rig::kindOf(line.substr(21, 16)), line.substr(40)});
    }
    return out;
}

std::vector<Record> printerRecords(Rig& r) {
    std::vector<Record> out;
    for (const auto& line : r.h.printer().lines) {
        EXPECT_TRUE(std::regex_match(line, kPrinterLine)) << "[" << line << "]";
        if (line.size() != 77) continue;
        out.push_back({Rig::trimRight(line.substr(0, 21)), Rig::kindOf(line.substr(21, 22)), line.substr(46)});
    }
    return out;
}

// Per point: the first record is an ALARM, and neither two ACKNOWLEDGED nor two RETURN records follow
// each other (a record state that has been recorded moves on before it can come round again). An
// ACKNOWLEDGED record may be followed by an ALARM: acknowledged while reset and still active, the point
// goes back to normal without a RETURN record.
void checkGrammar(const std::vector<Record>& records) {
    std::map<std::string, std::vector<std::string>> perPoint;
    for (const auto& rec : records) perPoint[rec.legend].push_back(rec.kind);
    for (const auto& [legend, kinds] : perPoint) {
        SCOPED_TRACE(legend);
        ASSERT_FALSE(kinds.empty());
        EXPECT_EQ(kinds.front(), "ALARM");
        for (size_t i = 0; i + 1 < kinds.size(); ++i) {
            if (kinds[i] != "ALARM") {
                EXPECT_NE(kinds[i + 1], kinds[i]) << "record " << i;
            }
        }
    }
}

struct SoakRig : Rig {
    std::mt19937 rng;
    explicit SoakRig(Sequence seq, unsigned seed) : Rig(seq), rng(seed) {
        a.demoMode = 1;
        a.sound.speech.bitStep = 8;
        a.windows.saveScreen(2);
        for (int i = 1; i <= 8; ++i) {
            a.point(i).simulatedInput = 0;
            a.point(i).demoLatch = true;
        }
    }
    int roll(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
    // Digits most of the time, the operator keys and some keys that name nothing.
    uint8_t randomKey() {
        static const std::string keys = "1234567812345678AaRrPpFfVvXxQq09Zh";
        return static_cast<uint8_t>(keys[static_cast<size_t>(roll(static_cast<int>(keys.size())))]);
    }
    void pass() {
        int n = roll(10);
        if (n < 3) key(randomKey());
        if (n == 0) key(randomKey());  // two at once: the second is flushed
        if (roll(40) == 0) key(0, roll(2) ? key::scanDown : key::scanUp);
        demoPass(a);
        a.quitRequested = 0;  // Q drew the exit screen; the soak goes on monitoring
        h.events().clear();
    }
};

TEST(DemoLoop, SoakWithRandomKeysKeepsBothTrailsWholeEqualAndInStep) {
    for (Sequence seq : {Sequence::F, Sequence::A, Sequence::S}) {
        SCOPED_TRACE(test::name(seq));
        SoakRig r(seq, 20240305u + static_cast<unsigned>(seq));
        for (int pass = 0; pass < 15000 / kScale; ++pass) r.pass();
        auto file = fileRecords(r);
        auto printer = printerRecords(r);
        EXPECT_GT(file.size(), 1000u / kScale);  // the run did record
        EXPECT_EQ(file, printer);
        checkGrammar(file);
        EXPECT_EQ(r.a.recorderMode, 1);
    }
}

TEST(DemoLoop, SoakWithFailingDevicesKeepsEveryLineWholeAndTheSwitchesInStep) {
    SoakRig r(Sequence::F, 77u);
    for (int pass = 0; pass < 10000 / kScale; ++pass) {
        switch (r.roll(60)) {
            case 0: r.h.printer().results.push_back(159); break;
            case 1: r.h.faults.failNext(FileStep::append, "EVENT.DAT", 5); break;
            case 2: r.h.faults.failNext(FileStep::writeData, "EVENT.DAT", 101); break;
            default: break;
        }
        r.pass();
        const Settings& s = r.a.settings;
        int16_t want = s.printerRecording ? (s.fileRecording ? 1 : 3) : (s.fileRecording ? 2 : 0);
        ASSERT_EQ(r.a.recorderMode, want) << "pass " << pass;
    }
    auto file = fileRecords(r);
    auto printer = printerRecords(r);
    EXPECT_GT(file.size(), 50u / kScale);
    EXPECT_GT(printer.size(), 50u / kScale);
}

// Types a random key at a random moment: at the first ask after a random delay, so keys land in any
// painting step, the first painting of an alarm included. Before every ask it lets the board be read,
// and every painting step ends with an ask.
class RandomTypist final : public Keyboard {
public:
    RandomTypist(Clock& clock, unsigned seed, std::function<void()> look)
        : clock_(clock), rng_(seed), look_(std::move(look)) {}

protected:
    void pump(bool asking, double waitMs) override {
        if (!asking) return;
        look_();
        double now = clock_.nowMs();
        if (now >= nextAt_) {
            static const std::string keys = "123456781234567812345678AaAaRrRrVv09z";
            push(Keystroke{static_cast<uint8_t>(keys[roll(keys.size())])});
            static const double spans[] = {0, 10, 400, 3000};
            nextAt_ = now + std::uniform_real_distribution<double>(0, spans[roll(4)])(rng_);
            return;
        }
        clock_.spend(std::min(waitMs, nextAt_ - now));
    }

private:
    size_t roll(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }
    Clock& clock_;
    std::mt19937 rng_;
    std::function<void()> look_;
    double nextAt_ = 0;
};

// What the board showed, point by point: each time a code cell turns AL, AA or RN, the event that the
// trail owes for it.
struct BoardWatch {
    Annunciator* a = nullptr;
    std::array<std::string, 9> shown;
    std::map<std::string, std::vector<std::string>> owed;  // by legend
    void look() {
        if (!a) return;
        for (int i = 1; i <= 8; ++i) {
            const CellPosition& p = a->point(i).position;
            std::string code = toUtf8(a->screen.textAt(p.codeColumn, p.row, 2));
            if (code == shown[i]) continue;
            shown[i] = code;
            const char* kind = code == "AL" ? "ALARM" : code == "AA" ? "ACK" : code == "RN" ? "RETURN" : nullptr;
            if (kind) owed[a->point(i).legend].push_back(kind);
        }
    }
};

// Walks a point's records against what its board showed. An ACKNOWLEDGED record the board did not
// show is allowed: the acknowledgement happened, but the point went straight on to its return (its
// record written by another point's painting) or its input came on while its reset waited to be
// painted. Anything else gives the first place where the two part.
std::string missingOrExtra(const std::vector<std::string>& recorded, const std::vector<std::string>& shown) {
    size_t r = 0, s = 0;
    while (r < recorded.size() || s < shown.size()) {
        if (r < recorded.size() && s < shown.size() && recorded[r] == shown[s]) {
            ++r, ++s;
        } else if (r < recorded.size() && recorded[r] == "ACK") {
            ++r;
        } else {
            auto at = [](const std::vector<std::string>& v, size_t i) { return i < v.size() ? v[i] : "(end)"; };
            return "record " + std::to_string(r) + " is " + at(recorded, r) + ", the board showed " + at(shown, s) +
                   " (shown " + std::to_string(s) + " of " + std::to_string(shown.size()) + ")";
        }
    }
    return "";
}

// Whatever the moment a key lands: every alarm the board showed has its ALARM record, every
// acknowledgement shown its ACKNOWLEDGED record and every return shown its RETURN record, per point
// in the order shown, on the printer and in EVENT.DAT alike.
TEST(DemoLoop, SoakWithKeysAtRandomMomentsRecordsEverythingTheBoardShowed) {
    for (Sequence seq : {Sequence::F, Sequence::A, Sequence::S}) {
        for (unsigned seed : {1u, 2u, 3u}) {
            SCOPED_TRACE(std::string(test::name(seq)) + " seed " + std::to_string(seed));
            BoardWatch watch;
            Rig r(seq, 1, 1, [&](Platform& pf) {
                return std::make_unique<RandomTypist>(*pf.clock, seed * 7919u + static_cast<unsigned>(seq),
                                                      [&watch] { watch.look(); });
            });
            r.a.demoMode = 1;
            r.a.sound.speech.bitStep = 8;
            for (int i = 1; i <= 8; ++i) {
                r.a.point(i).simulatedInput = 0;
                r.a.point(i).demoLatch = true;
                watch.shown[static_cast<size_t>(i)] = "NO";
            }
            watch.a = &r.a;
            for (int pass = 0; pass < 8000 / kScale; ++pass) {
                demoPass(r.a);
                r.h.events().clear();
            }
            watch.look();
            std::map<std::string, std::vector<std::string>> recorded;
            size_t total = 0;
            for (const auto& rec : r.newFileRecords()) {
                size_t colon = rec.rfind(':');
                recorded[rec.substr(0, colon)].push_back(rec.substr(colon + 1));
                ++total;
            }
            EXPECT_GT(total, 80u / kScale);  // the run did record
            for (int i = 1; i <= 8; ++i) {
                const Text& legend = r.a.point(i).legend;
                SCOPED_TRACE(legend);
                EXPECT_EQ(missingOrExtra(recorded[legend], watch.owed[legend]), "");
            }
            EXPECT_EQ(r.newPrinterRecords(), r.newFileRecords());
        }
    }
}

}  // namespace
}  // namespace vex
