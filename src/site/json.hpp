#pragma once
// JSON text for the site links' payloads.
#include <string>
#include <string_view>

namespace vex {

// A JSON string literal with its quotes: '"', '\' and every control character escaped.
std::string jsonString(std::string_view s);

}  // namespace vex
