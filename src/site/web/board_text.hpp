#pragma once
// The board in the forms the web view serves: plain text, JSON, and the Server-Sent Events that
// carry the whole screen or only its changed cells.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "site/hub.hpp"

namespace vex::web {

// 25 lines of 80 glyphs in UTF-8, each ending in a newline.
std::string boardText(const BoardView& b);
// Cells (glyph and attribute byte), cursor, the eight points, both line faults and each site link's
// state ({"mqtt":"connected"}).
std::string boardJson(const BoardView& b, const std::vector<std::pair<std::string, std::string>>& links = {});
// One SSE message: `event: full` with every row and its attributes.
std::string fullEvent(const BoardView& b);
// One SSE message: `event: cells` with the cells that differ from `before` (a full event when most
// of the screen changed). Empty when nothing a viewer sees changed.
std::string changeEvent(const BoardView& before, const BoardView& after);
// Equal contents, in a time that depends only on `expected`'s length.
bool sameSecret(std::string_view given, std::string_view expected);

}  // namespace vex::web
