#include "state/annunciator.hpp"

#include "sound/music.hpp"

namespace vex {
namespace {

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
    Annunciator::SiteMarks marks;
    marks.primed = true;
    {
        std::lock_guard lock(a.screen.mutex());
        marks.screen = a.screen.generation();
    }
    for (int i = 1; i <= 8; ++i) {
        marks.points[static_cast<size_t>(2 * i - 2)] = a.point(i).inputActive;
        marks.points[static_cast<size_t>(2 * i - 1)] = a.point(i).lightState;
    }
    marks.lineFault = a.lineFault;
    marks.monitoring = a.monitoring;
    if (marks == a.siteMarks) return;
    a.siteMarks = marks;
    BoardView v;
    {
        std::lock_guard lock(a.screen.mutex());
        v.cells = a.screen.cellsUnlocked();
    }
    v.cursorX = a.screen.whereX();
    v.cursorY = a.screen.whereY();
    v.shape = a.screen.cursorShape();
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
