/*
 * Turns a BoardView into what the web view sends: plain text, one JSON document, or Server-Sent
 * Events. The text, JSON and full-event forms take their rows from rowGlyphs, and the JSON and
 * event forms share appendCursor, so a change to either helper shows in several formats at once.
 * changeEvent compares two boards and falls back to fullEvent when the list of differences would
 * be the longer one. The functions keep no state: the caller holds the earlier board and decides
 * when to send.
 */
#include "site/web/board_text.hpp"

#include <cstdio>

#include "site/json.hpp"

namespace vex::web {
namespace {

constexpr int kWidth = Screen::kWidth, kHeight = Screen::kHeight;

// Appends a bare member without commas around it, so each caller writes its own separators.
// Position is given for a hidden cursor too; only "shown" turns false.
void appendCursor(std::string& out, const BoardView& b) {
    out += "\"cursor\":{\"x\":" + std::to_string(b.cursorX) + ",\"y\":" + std::to_string(b.cursorY) +
           ",\"shown\":" + (b.shape == CursorShape::hidden ? "false" : "true") + "}";
}

// The result holds one glyph per cell but may be longer than kWidth bytes, as glyphs outside ASCII
// take several bytes in UTF-8.
std::string rowGlyphs(const BoardView& b, int y) {
    std::string row;
    for (const Cell& c : b.cells[static_cast<size_t>(y)]) row += cp437Glyph(c.ch);
    return row;
}

// The blank line ends the message. Data must be a single line, because in this format a line break
// would end the data field.
std::string sseMessage(std::string_view event, const std::string& data) {
    return "event: " + std::string(event) + "\ndata: " + data + "\n\n";
}

}  // namespace

std::string boardText(const BoardView& b) {
    std::string out;
    for (int y = 0; y < kHeight; ++y) out += rowGlyphs(b, y) + "\n";
    return out;
}

std::string boardJson(const BoardView& b, const std::vector<std::pair<std::string, std::string>>& links) {
    std::string out = "{\"version\":" + std::to_string(b.version) +
                      ",\"monitoring\":" + (b.monitoring ? "true" : "false") + ",";
    appendCursor(out, b);
    out += ",\"rows\":[";
    for (int y = 0; y < kHeight; ++y) {
        if (y) out += ',';
        out += "{\"text\":" + jsonString(rowGlyphs(b, y)) + ",\"attrs\":[";
        for (int x = 0; x < kWidth; ++x) {
            if (x) out += ',';
            out += std::to_string(b.cells[static_cast<size_t>(y)][static_cast<size_t>(x)].attr);
        }
        out += "]}";
    }
    out += "],\"points\":[";
    for (size_t i = 0; i < b.points.size(); ++i) {
        const PointView& p = b.points[i];
        if (i) out += ',';
        // Points are numbered from 1 for the reader while the vector counts from 0.
        out += "{\"point\":" + std::to_string(i + 1) + ",\"input\":" + (p.input ? "true" : "false") +
               ",\"code\":" + jsonString(toUtf8(p.code)) + ",\"light\":" + std::to_string(p.light) +
               ",\"legend\":" + jsonString(toUtf8(p.legend)) + "}";
    }
    out += "],\"lineFault\":{\"A\":";
    out += b.lineFault[0] ? "true" : "false";
    out += ",\"B\":";
    out += b.lineFault[1] ? "true" : "false";
    out += "},\"links\":{";
    for (size_t i = 0; i < links.size(); ++i) {
        if (i) out += ',';
        out += jsonString(links[i].first) + ":" + jsonString(links[i].second);
    }
    return out + "}}";
}

std::string fullEvent(const BoardView& b) {
    std::string data = "{\"v\":" + std::to_string(b.version) + ",";
    appendCursor(data, b);
    data += ",\"rows\":[";
    for (int y = 0; y < kHeight; ++y) {
        if (y) data += ',';
        data += jsonString(rowGlyphs(b, y));
    }
    data += "],\"attrs\":[";
    for (int y = 0; y < kHeight; ++y) {
        if (y) data += ',';
        data += '"';
        // Two hex digits per cell without separators: the attribute of column x stands at
        // characters 2x and 2x+1, so 0x1f in column 3 gives "1f" at 6 and 7.
        for (const Cell& c : b.cells[static_cast<size_t>(y)]) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02x", c.attr);
            data += hex;
        }
        data += '"';
    }
    return sseMessage("full", data + "]}");
}

std::string changeEvent(const BoardView& before, const BoardView& after) {
    std::string list;
    int count = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const Cell& now = after.cells[static_cast<size_t>(y)][static_cast<size_t>(x)];
            if (now == before.cells[static_cast<size_t>(y)][static_cast<size_t>(x)]) continue;
            if (count++) list += ',';
            // A cell is named by one running index: row 2, column 5 is 2 * 80 + 5 = 165. The
            // receiver must divide by the same width.
            list += "[" + std::to_string(y * kWidth + x) + "," + jsonString(cp437Glyph(now.ch)) + "," +
                    std::to_string(now.attr) + "]";
        }
    const bool cursorMoved = before.cursorX != after.cursorX || before.cursorY != after.cursorY ||
                             before.shape != after.shape;
    // A version that moved without a visible change yields an empty string. A cursor that moved
    // alone still gives a message, with an empty cell list.
    if (count == 0 && !cursorMoved) return {};
    // Past half the screen the whole of it is shorter than the list.
    if (count > kWidth * kHeight / 2) return fullEvent(after);
    std::string data = "{\"v\":" + std::to_string(after.version) + ",";
    appendCursor(data, after);
    return sseMessage("cells", data + ",\"c\":[" + list + "]}");
}

bool sameSecret(std::string_view given, std::string_view expected) {
    // Unequal lengths must count from the start: the loop covers only the expected bytes, so
    // "abcd" against "abc" would otherwise pass. There is no early exit, as that would tell by its
    // timing how many leading bytes matched.
    unsigned diff = given.size() == expected.size() ? 0u : 1u;
    for (size_t i = 0; i < expected.size(); ++i) {
        const unsigned char g = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
        diff |= g ^ static_cast<unsigned char>(expected[i]);
    }
    return diff == 0;
}

}  // namespace vex::web
