#pragma once
// DOS I/O result codes, the only failure language the system speaks.
namespace vex::io {

enum : int {
    ok = 0,
    fileNotFound = 2,
    pathNotFound = 3,
    tooManyOpenFiles = 4,
    accessDenied = 5,
    diskReadError = 100,
    diskWriteError = 101,
    fileNotAssigned = 102,
    fileNotOpen = 103,
    invalidNumber = 106,
    writeProtected = 150,
    deviceNotReady = 152,
    printerOutOfPaper = 159,
    writeFault = 160,
    readFault = 161,
    generalFailure = 162,
};

// The one mapping from errno to a DOS result, used by files and printer.
int fromErrno(int err);

}  // namespace vex::io
