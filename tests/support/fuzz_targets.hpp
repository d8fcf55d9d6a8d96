#pragma once
// One entry per file reader, shared by the libFuzzer programs and the smoke test.
#include <cstddef>
#include <cstdint>

namespace vex::fuzz {

int setupDat(const uint8_t* data, size_t size);   // SETUP.DAT through loadSettings
int legendDat(const uint8_t* data, size_t size);  // LEGEND.DAT through loadLegends
int musicString(const uint8_t* data, size_t size);
int phonemeString(const uint8_t* data, size_t size);
int keyDecoder(const uint8_t* data, size_t size);    // terminal bytes, fed in pieces the input chooses
int typistScript(const uint8_t* data, size_t size);  // VEX_KEYS, parsed and typed to its end
int vexSettings(const uint8_t* data, size_t size);   // the VEX_* values, NUL-separated, in table order
int ioSetDat(const uint8_t* data, size_t size);     // IOSET.DAT through the start of ALARM mode
int gamePortSim(const uint8_t* data, size_t size);  // GAMEPORT.SIM through the simulated port
int evdevStream(const uint8_t* data, size_t size);  // four axes, then kernel input events in pieces
int systemLogMessage(const uint8_t* data, size_t size);  // a record's system-log message, checked as RFC 5424

}  // namespace vex::fuzz
