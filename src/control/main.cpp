/*
 * Reads the platform options from the environment, builds the platform and runs the program on it,
 * returning its exit code. Bad options or a platform that cannot be built end with code 2.
 */
#include <cstdio>
#include <cstdlib>

#include "control/run.hpp"
#include "platform/platform.hpp"
#include "platform/program_end.hpp"

int main(int argc, char** argv) {
    vex::PlatformOptions options;
    std::string error;
    if (!vex::parsePlatformOptions([](const char* n) { return std::getenv(n); }, options, error)) {
        std::fprintf(stderr, "thevexv1: %s\n", error.c_str());
        return 2;
    }
    auto platform = vex::makePlatform(options, error);
    if (!platform) {
        std::fprintf(stderr, "thevexv1: %s\n", error.c_str());
        return 2;
    }
    std::vector<std::string> words(argv + 1, argv + argc);
    return vex::runProgram(*platform, words);
}
