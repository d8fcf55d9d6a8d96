/*
 * Sets up the state of a run and passes changed boards on to the site links. The constructor binds
 * the platform's devices, gives points 1 to 8 their screen cells and spoken numbers, and builds
 * the note table. handBoardToSite compares the present board with the marks of the last one sent,
 * and on a difference updates the marks before handing the hub a new view.
 */
#include "state/annunciator.hpp"

#include <cstring>

#include "sound/music.hpp"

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
      clock(*platform.clock) {
    for (int i = 1; i <= 8; ++i) {
        point(i).position = kCellPositions[i];
        point(i).numberWord = kNumberWords[i];
    }
    buildNoteTable(*this);
}

void handBoardToSite(Annunciator& a) {
    if (!a.hub.hasReaders()) return;
    Annunciator::SiteMarks& m = a.siteMarks;
    // memcmp needs cells of exactly two bytes each, as padding could differ between equal boards.
    static_assert(sizeof(Screen::Cells) == 2 * Screen::kWidth * Screen::kHeight, "cells compared as bytes");
    std::array<int16_t, 16> points{};
    for (int i = 1; i <= 8; ++i) {
        // Point i fills entries 2i - 2 and 2i - 1, so point 8 uses 14 and 15.
        points[static_cast<size_t>(2 * i - 2)] = a.point(i).inputActive;
        points[static_cast<size_t>(2 * i - 1)] = a.point(i).lightState;
    }
    const int x = a.screen.whereX(), y = a.screen.whereY();
    const CursorShape shape = a.screen.cursorShape();
    bool same = m.primed && points == m.points && a.lineFault == m.lineFault && a.monitoring == m.monitoring &&
                x == m.cursorX && y == m.cursorY && shape == m.shape;
    {
        // Held over both compare and copy, so the cells kept are the ones that were compared.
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
        out.code = a.screen.textAt(p.position.codeColumn, p.position.row, 2);
        out.legend = p.legend;
    }
    v.lineFault = a.lineFault;
    v.monitoring = a.monitoring;
    v.platformMs = a.clock.nowMs();
    a.hub.board(v);
}

}  // namespace vex
