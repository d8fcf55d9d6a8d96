#include "state/annunciator.hpp"

#include <cstring>


namespace vex {
namespace {

// Entry 0 is a filler so that point numbers index directly; points 1 to 4 form the left column and
// 5 to 8 the right.
constexpr CellPosition kCellPositions[9] = {
    {}, {10, 8, 16}, {10, 10, 16}, {10, 12, 16}, {10, 14, 16}, {48, 8, 54}, {48, 10, 54}, {48, 12, 54}, {48, 14, 54},
};
const char* const kNumberWords[9] = {"", "Wh-UH-N", "T-OO", "Th-R-EE", "F-OH-R", "F-ah-EE-V", "S-IH-K-S", "S-EH-V-EH-N",
                                     "A-EE-T"};

}  // namespace

Annunciator::Annunciator(Platform& platform)
    : pf(platform),
      screen(*platform.screen),
      windows(*platform.windows),
      keyboard(*platform.keyboard),
      speaker(*platform.speaker),
      clock(*platform.clock),
      sound(*platform.speaker, *platform.keyboard, *platform.clock) {
    for (int i = 1; i <= 8; ++i) {
        point(i).position = kCellPositions[i];
        point(i).numberWord = kNumberWords[i];
    }
}

void handStatesToSite(Annunciator& a, SiteMoment moment, int recordPoint) {
    Annunciator::SiteStates& s = a.siteStates;
    const bool wanted = a.hub.hasStateReaders();
    for (int i = 1; i <= 8; ++i) {
        AlarmPoint& p = a.point(i);
        const size_t k = static_cast<size_t>(i);
        std::array<int16_t, LightCell::kKept> changes{};
        const size_t n = p.lightState.takeChanges(changes);
        std::vector<int16_t>& waiting = s.waiting[k];
        if (!wanted) {
            waiting.clear();
            continue;
        }
        // A reset light is the moment before its point is painted normal: the board never shows it.
        for (size_t c = 0; c < n; ++c)
            if (changes[c] != lightWasReset) waiting.push_back(changes[c]);
        // A change of light says its input (only an input that is on starts an alarm, a return is its
        // input gone); otherwise the input is the board's, or in the middle of a pass the last one handed.
        auto hand = [&](int16_t light, bool change) {
            PointView v;
            if (change && light == lightAlarm) v.input = true;
            else if (change && light == lightReturned) v.input = false;
            else if ((moment == SiteMoment::midPass || moment == SiteMoment::beforeRecord) && s.handed[k])
                v.input = s.points[k].input;
            else v.input = p.inputActive;
            v.light = light;
            v.code = lightCode(light);
            v.legend = p.legend;
            if (s.handed[k] && s.points[k] == v) return;
            a.hub.pointState(i, v);
            s.points[k] = v;
            s.handed[k] = true;
        };
        // An alarm or acknowledgement waits for its record (the point's own just handed over is it),
        // and whatever came after it waits behind it.
        const bool own = i == recordPoint;
        size_t handed = 0;
        for (; handed < waiting.size(); ++handed) {
            const int16_t light = waiting[handed];
            const bool due = (light == lightAlarm && p.recordState == recordAlarmDue) ||
                             (light == lightAcknowledged && p.recordState == recordAckDue);
            if (due && !own && moment != SiteMoment::runEnd) break;
            hand(light, true);
        }
        waiting.erase(waiting.begin(), waiting.begin() + static_cast<long>(handed));
        // Nothing waiting: an input or legend that changed alone goes out as well.
        if (waiting.empty() && p.lightState != lightWasReset) hand(p.lightState, false);
    }
    if (!wanted || moment == SiteMoment::beforeRecord) return;
    for (size_t c = 0; c < 2; ++c) {
        if (s.lineHanded[c] && s.lineFault[c] == a.lineFault[c]) continue;
        a.hub.lineState(static_cast<int>(c), a.lineFault[c]);
        s.lineFault[c] = a.lineFault[c];
        s.lineHanded[c] = true;
    }
}

void handBoardToSite(Annunciator& a, SiteMoment moment) {
    if (!a.hub.hasReaders()) return;
    handStatesToSite(a, moment);
    Annunciator::SiteMarks& m = a.siteMarks;
    static_assert(sizeof(Screen::Cells) == 2 * Screen::kWidth * Screen::kHeight, "cells compared as bytes");
    std::array<int16_t, 16> points{};
    for (int i = 1; i <= 8; ++i) {
        points[static_cast<size_t>(2 * i - 2)] = a.point(i).inputActive;
        points[static_cast<size_t>(2 * i - 1)] = a.point(i).lightState;
    }
    const int x = a.screen.whereX(), y = a.screen.whereY();
    const CursorShape shape = a.screen.cursorShape();
    bool same = m.primed && points == m.points && a.lineFault == m.lineFault && a.monitoring == m.monitoring &&
                x == m.cursorX && y == m.cursorY && shape == m.shape;
    {
        std::lock_guard lock(a.screen.mutex());
        const Screen::Cells& cells = a.screen.cellsUnlocked();
        if (same && std::memcmp(cells.data(), m.cells.data(), sizeof cells) == 0) return;
        m.cells = cells;
    }
    m.primed = true;
    m.points = points;
    m.lineFault = a.lineFault;
    m.monitoring = a.monitoring;
    m.cursorX = x;
    m.cursorY = y;
    m.shape = shape;
    BoardView v;
    v.cells = m.cells;
    v.cursorX = x;
    v.cursorY = y;
    v.shape = shape;
    for (int i = 1; i <= 8; ++i) {
        const AlarmPoint& p = a.point(i);
        PointView& out = v.points[static_cast<size_t>(i - 1)];
        out.input = p.inputActive;
        out.light = p.lightState;
        out.code = lightCode(p.lightState);
        out.legend = p.legend;
    }
    v.lineFault = a.lineFault;
    v.monitoring = a.monitoring;
    v.platformMs = a.clock.nowMs();
    a.hub.board(v);
}

}  // namespace vex
