#include <cstdio>
#include <cstdlib>

#include "control/run.hpp"
#include "platform/platform.hpp"
#include "platform/program_end.hpp"
#include "site/site_settings.hpp"

int main(int argc, char** argv) {
    vex::PlatformOptions options;
    vex::SiteSettings site;
    std::string error;
    const auto getenv = [](const char* n) { return std::getenv(n); };
    if (!vex::parsePlatformOptions(getenv, options, error) || !vex::parseSiteSettings(getenv, site, error)) {
        std::fprintf(stderr, "thevexv1: %s\n", error.c_str());
        return 2;
    }
    options.beforeTerminal = [&site](std::string& why) { return vex::readSiteFiles(site, why); };
    auto platform = vex::makePlatform(options, error);
    if (!platform) {
        std::fprintf(stderr, "thevexv1: %s\n", error.c_str());
        return 2;
    }
    std::vector<std::string> words(argv + 1, argv + argc);
    return vex::runProgram(*platform, words, site);
}
