# Turns data/phonemes.bin (35 slots of 575 bytes) into a C++ array.
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" len)
math(EXPR bytes "${len} / 2")
if(NOT bytes EQUAL 20125)
  message(FATAL_ERROR "${IN} holds ${bytes} bytes; 35 slots of 575 bytes (20125) are expected")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
file(WRITE ${OUT} "#include <cstdint>\nnamespace vex {\nalignas(8) extern const uint8_t kPhonemeData[20125] = {${body}};\nconst uint8_t* sampleStore() { return kPhonemeData; }\n}\n")
