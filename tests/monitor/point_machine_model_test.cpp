// The point machine against a plain model of it: every light and record state, both inputs, the
// three sequences, and an A or R landing at every key step of an evaluation; then long walks of
// chattering contacts on two points with keys landing anywhere. Each compares the states, the
// cells and the records with the model's, and checks that no onset of an input goes unannounced.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <set>

#include "monitor/monitor_rig.hpp"
#include "monitor/operator_keys.hpp"
#include "monitor/point_machine.hpp"
#include "platform/terminal/keyboard.hpp"

namespace vex {
namespace {

using test::Rig;
using test::Sequence;

// Puts one key into the buffer at the n-th time the program asks for one (counted from 1).
class LandingKeyboard final : public Keyboard {
public:
    int asks = 0;
    int landAt = 0;
    uint8_t key = 0;

protected:
    void pump(bool asking, double) override {
        if (!asking) return;
        if (++asks == landAt && key) push(Keystroke{key, 0});
    }
};

// The machine as a table of plain steps: what each evaluation paints, records and leaves behind.
struct Model {
    struct Point {
        int light = 1, record = 0, input = 0;
        std::string code = "NO";
    };
    std::array<Point, 9> p{};
    bool autoAck = false, autoReset = false;
    int asks = 0, landAt = 0;
    char key = 0;
    std::vector<std::string> records;  // "N:KIND"

    void ackAll() {
        for (int i = 1; i <= 8; ++i) {
            if (p[i].light == 2) p[i].light = 3;
            if (p[i].record == 2) p[i].record = 3;
        }
    }
    void resetAll() {
        for (int i = 1; i <= 8; ++i) {
            if (p[i].input == 0 && p[i].light == 4) p[i].light = 5;
            if (p[i].record == 5) p[i].record = 0;
        }
    }
    void drainKeys() {
        for (;;) {
            if (++asks != landAt || !key) return;
            if (key == 'A') ackAll();
            if (key == 'R') resetAll();
        }
    }
    void recordDue(int state, const char* kind, int next) {
        for (int i = 1; i <= 8; ++i)
            if (p[i].record == state) {
                records.push_back(std::to_string(i) + ":" + kind);
                p[i].record = next;
            }
    }
    void paintAlarm(int i) {
        p[i].code = "AL";
        recordDue(1, "ALARM", 2);
        if (autoAck) ackAll();
        drainKeys();
    }
    void paintAcknowledged(int i) {
        p[i].code = "AA";
        recordDue(3, "ACK", 4);
        drainKeys();
    }
    void paintReturn(int i) {
        p[i].code = "RN";
        recordDue(5, "RETURN", 0);
        if (autoReset) resetAll();
        drainKeys();
    }
    void alarmPath(int i) {
        Point& q = p[i];
        if (q.record == 0) q.record = 1;
        if (q.light == 1) q.light = 2;
        if (q.light == 2) paintAlarm(i);
        if (q.record == 1) q.record = 2;
        if (q.light == 3) paintAcknowledged(i);
        if (q.record == 3) q.record = 4;
    }
    void returnPath(int i) {
        Point& q = p[i];
        if (q.record == 3 || q.record == 4) q.record = 5;
        if (q.light == 3 || q.light == 4) paintReturn(i);
        if (q.record == 3 || q.record == 4) q.record = 5;
        if (q.light == 3) q.light = 4;
        if (q.light == 5) q.code = "NO";
        if (q.record == 5) q.record = 0;
        if (q.light == 5) {
            q.light = 1;
            q.record = 0;
        }
    }
    void evaluate(int i) {
        Point& q = p[i];
        if (q.input == 1 && (q.light == 4 || q.light == 5)) {
            q.light = 1;
            q.record = 0;
        }
        if (q.input == 1) alarmPath(i);
        if (q.input == 0 && q.light == 2) alarmPath(i);
        if (q.input == 0 && q.light > 2) returnPath(i);
    }
};

const char* kLegends[9] = {"", "Front Door", "Back Door", "Voice Option", "Garage", "Smoke Detector",
                           "Water Leak", "Freezer", "Event Recorder"};

struct Bench {
    Sequence seq;
    LandingKeyboard* keyboard = nullptr;
    Rig rig;
    Model model;

    explicit Bench(Sequence s)
        : seq(s), rig(s, 1, 1, [this](Platform&) {
              auto k = std::make_unique<LandingKeyboard>();
              keyboard = k.get();
              return k;
          }) {
        rig.a.settings.voiceOn = 0;  // the words change no state; the walks stay short in time
        model.autoAck = s == Sequence::S;
        model.autoReset = s != Sequence::F;
    }
    // Both sides to the same states (cells painted to match), nothing waiting, records marked.
    void set(int i, int light, int record, const std::string& code) {
        rig.a.point(i).lightState = static_cast<int16_t>(light);
        rig.a.point(i).recordState = static_cast<int16_t>(record);
        const CellPosition& c = rig.a.point(i).position;
        rig.h.screen().writeAt(c.codeColumn, c.row, Text(code), 0x07);
        model.p[static_cast<size_t>(i)].light = light;
        model.p[static_cast<size_t>(i)].record = record;
        model.p[static_cast<size_t>(i)].code = code;
    }
    void land(int at, char key) {
        keyboard->asks = model.asks = 0;
        keyboard->landAt = model.landAt = at;
        keyboard->key = static_cast<uint8_t>(key);
        model.key = key;
    }
    void startPass() {
        for (int i = 1; i <= 8; ++i) rig.a.point(i).inputActive = 0, model.p[static_cast<size_t>(i)].input = 0;
    }
    void evaluate(int i, int input) {
        rig.a.point(i).inputActive = static_cast<int16_t>(input);
        model.p[static_cast<size_t>(i)].input = input;
        evaluatePoint(rig.a, i);
        model.evaluate(i);
    }
    std::vector<std::string> newRecords() {
        std::vector<std::string> out;
        for (const std::string& r : rig.newFileRecords()) {
            const std::string legend = r.substr(0, r.find(':'));
            for (int i = 1; i <= 8; ++i)
                if (legend == kLegends[i]) out.push_back(std::to_string(i) + r.substr(r.find(':')));
        }
        EXPECT_EQ(rig.newPrinterRecords(), rig.newFileRecords()) << "printer and file differ";
        return out;
    }
    void expectSame(const std::vector<int>& points, const std::string& where) {
        SCOPED_TRACE(where);
        EXPECT_EQ(newRecords(), model.records);
        for (int i : points) {
            EXPECT_EQ(rig.a.point(i).lightState, model.p[static_cast<size_t>(i)].light) << "light of " << i;
            EXPECT_EQ(rig.a.point(i).recordState, model.p[static_cast<size_t>(i)].record) << "record of " << i;
            EXPECT_EQ(rig.code(i), model.p[static_cast<size_t>(i)].code) << "cell of " << i;
        }
        EXPECT_EQ(keyboard->asks, model.asks) << "key steps";
        model.records.clear();
        rig.mark();
    }
};

constexpr Sequence kSequences[] = {Sequence::F, Sequence::A, Sequence::S};

// The cell a state shows when it was reached by the machine itself (5 keeps the look of 4).
const char* lookOf(int light) {
    static const char* const looks[] = {"", "NO", "AL", "AA", "RN", "RN"};
    return looks[light];
}

// Every pair of states the machine can reach on one point, found by walking the model itself over
// inputs and keys.
std::set<std::pair<int, int>> reachableStates(Sequence seq) {
    std::set<std::pair<int, int>> seen{{1, 0}};
    std::vector<std::pair<int, int>> todo{{1, 0}};
    while (!todo.empty()) {
        auto [light, record] = todo.back();
        todo.pop_back();
        for (int input : {0, 1})
            for (char key : {'\0', 'A', 'R'})
                for (int at = 1; at <= 4; ++at)
                    for (bool keyAfter : {false, true}) {
                        Model m;
                        m.autoAck = seq == Sequence::S;
                        m.autoReset = seq != Sequence::F;
                        m.p[3].light = light;
                        m.p[3].record = record;
                        m.p[3].input = input;
                        if (!(input == 0 && light <= 1)) {
                            m.landAt = at;
                            m.key = key;
                            m.evaluate(3);
                        }
                        // A key handled after the point's evaluation (the loop's own, or another
                        // point's painting), before this point was looked at in the next pass.
                        if (keyAfter && key) {
                            m.p[3].input = 0;
                            if (key == 'A') m.ackAll();
                            if (key == 'R') m.resetAll();
                        }
                        std::pair<int, int> s{m.p[3].light, m.p[3].record};
                        if (seen.insert(s).second) todo.push_back(s);
                    }
    }
    return seen;
}

TEST(PointMachineModel, EveryStateInputAndKeyStepAgreesWithTheModel) {
    for (Sequence seq : kSequences) {
        const auto states = reachableStates(seq);
        // The reset state with each record state it can hold is among them: the case of the missed alarm.
        EXPECT_TRUE(states.count({5, 0})) << test::name(seq);
        for (auto [light, record] : states)
            for (int input : {0, 1})
                for (char key : {'\0', 'A', 'R'})
                    for (int at = 1; at <= (key ? 4 : 1); ++at) {
                        Bench b(seq);
                        const std::string where = std::string("sequence ") + test::name(seq) + ", light " +
                                                  std::to_string(light) + ", record " + std::to_string(record) +
                                                  ", input " + std::to_string(input) + ", key " +
                                                  (key ? std::string(1, key) : "none") + " at step " +
                                                  std::to_string(at);
                        b.set(3, light, record, lookOf(light));
                        b.land(at, key);
                        b.startPass();
                        b.evaluate(3, input);
                        b.expectSame({3}, where);
                        // The onset of an input is announced unless the point is already in alarm.
                        if (input == 1 && light != 2 && light != 3) {
                            EXPECT_EQ(b.rig.a.point(3).recordState >= recordAlarmed, true) << where;
                            EXPECT_TRUE(b.rig.code(3) == "AL" || b.rig.code(3) == "AA") << where;
                        }
                    }
    }
}

// Two points on chattering contacts, pass after pass as the loop calls them, with an A or R landing
// at a random key step of a pass (inside a painting of either point, or the loop's own step). Every
// onset of an input the board sees is an ALARM record in that pass and an AL (or, in sequence S, AA)
// cell, and the machine never leaves the model.
TEST(PointMachineModel, ChatteringContactsWithKeysAnywhereAreEachAnnounced) {
    for (Sequence seq : kSequences) {
        Bench b(seq);
        std::mt19937 rng(1234 + static_cast<int>(seq));
        std::array<int, 9> lastInput{};
        int onsets = 0;
        for (int pass = 1; pass <= 1500; ++pass) {
            const std::string where = std::string("sequence ") + test::name(seq) + ", pass " + std::to_string(pass);
            const int keyRoll = static_cast<int>(rng() % 6);
            b.land(1 + static_cast<int>(rng() % 4), keyRoll == 0 ? 'A' : keyRoll == 1 ? 'R' : '\0');
            b.startPass();
            std::array<int, 9> lightBefore{};
            std::vector<int> onsetPoints;
            for (int i : {3, 5}) {
                // Contacts that chatter: mostly held, often flipping.
                const int input = rng() % 3 == 0 ? 1 - lastInput[static_cast<size_t>(i)] : lastInput[static_cast<size_t>(i)];
                lastInput[static_cast<size_t>(i)] = input;
                lightBefore[static_cast<size_t>(i)] = b.rig.a.point(i).lightState;
                if (input == 1 || b.rig.a.point(i).lightState > 1) b.evaluate(i, input);
                if (input == 1 && lightBefore[static_cast<size_t>(i)] != lightAlarm &&
                    lightBefore[static_cast<size_t>(i)] != lightAcknowledged)
                    onsetPoints.push_back(i);
            }
            // The loop's own key step at the end of the pass.
            while (b.rig.a.keyboard.keyPressed()) handleOperatorKey(b.rig.a);
            b.model.drainKeys();
            const auto records = b.model.records;
            for (int i : onsetPoints) {
                ++onsets;
                EXPECT_NE(std::find(records.begin(), records.end(), std::to_string(i) + ":ALARM"), records.end())
                    << where << ": point " << i << " went on and was not recorded";
            }
            b.expectSame({3, 5}, where);
            for (int i : onsetPoints)
                EXPECT_TRUE(b.rig.code(i) == "AL" || b.rig.code(i) == "AA") << where << ": point " << i;
            if (HasFailure()) return;
        }
        EXPECT_GT(onsets, 100) << test::name(seq);
    }
}

}  // namespace
}  // namespace vex
