/*
 * Folds many errno values into a few DOS codes, so a caller needing the exact cause must keep
 * errno itself.
 */
#include "platform/files/io_codes.hpp"

#include <cerrno>

namespace vex::io {

int fromErrno(int err) {
    switch (err) {
        case 0: return ok;
        case ENOENT: return fileNotFound;
        case ENOTDIR: case ENAMETOOLONG: case ELOOP: return pathNotFound;
        case EMFILE: case ENFILE: return tooManyOpenFiles;
        case EACCES: case EPERM: case EISDIR: case ETXTBSY: return accessDenied;
        case EROFS: return writeProtected;
        // EFBIG arrives as an error because makePlatform ignores SIGXFSZ.
        case ENOSPC: case EDQUOT: case EFBIG: return diskWriteError;
        case ENXIO: case ENODEV: case EBUSY: case EAGAIN: return deviceNotReady;
        case EPIPE: return writeFault;
        // Read errors get no code of their own: diskReadError and readFault never come from here.
        default: return generalFailure;  // EIO among them
    }
}

}  // namespace vex::io
