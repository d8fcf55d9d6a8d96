// A libFuzzer program for one reader, chosen by VEX_FUZZ_TARGET at build time.
#include "support/fuzz_targets.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return vex::fuzz::VEX_FUZZ_TARGET(data, size); }
