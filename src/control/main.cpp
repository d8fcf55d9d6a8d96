/*
 * Reads the settings from the environment, builds the platform and passes the command-line words
 * to the run, whose result is the exit code. A rejected setting or a platform that cannot be made
 * ends with code 2 and the reason on stderr.
 */
#include <cstdio>
#include <cstdlib>

#include "control/run.hpp"
#include "platform/platform.hpp"
#include "platform/program_end.hpp"
#include "site/site_settings.hpp"

int main(int argc, char** argv) {
    vex::PlatformOptions options;
    vex::SiteSettings site;
    const auto getenv = [](const char* n) { return std::getenv(n); };
    auto parsed = vex::parsePlatformOptions(getenv, options);
    // Skipped after a failure, so the first error is the one printed.
    if (parsed) parsed = vex::parseSiteSettings(getenv, site);
    if (!parsed) {
        std::fprintf(stderr, "thevexv1: %s\n", parsed.error().c_str());
        return 2;
    }
    options.beforeTerminal = [&site] { return vex::readSiteFiles(site); };
    auto platform = vex::makePlatform(options);
    if (!platform) {
        std::fprintf(stderr, "thevexv1: %s\n", platform.error().c_str());
        return 2;
    }
    std::vector<std::string> words(argv + 1, argv + argc);
    return vex::runProgram(**platform, words, site);
}
