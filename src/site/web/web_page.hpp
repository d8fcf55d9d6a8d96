#pragma once
// The one page of the web view: the board drawn as text cells, fed by /events.
#include <string>

namespace vex::web {

struct Page {
    std::string html;
    std::string contentSecurityPolicy;  // allows nothing but the page's own script, style and events
};

// Built once: the policy names the SHA-256 of the page's own script and style.
const Page& page();

}  // namespace vex::web
