/*
 * Turns text into a quoted JSON literal, byte by byte.
 */
#include "site/json.hpp"

#include <cstdio>

namespace vex {

std::string jsonString(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        // Unsigned, so bytes from 0x80 up are copied as they are instead of testing below 0x20.
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u == 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", u);
            out += buf;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

}  // namespace vex
