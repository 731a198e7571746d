#pragma once

// cfitsio, opened the first time a FITS file is read or written. Linked in,
// it maps its remote-file stack (curl, TLS, LDAP, SSH: about 3 MB resident)
// into every run of the program, a headless logger's included, which never
// touches FITS. Only the header is used at build time.

#include <fitsio.h>

namespace dunel::spectrum {

struct Cfitsio {
    decltype(&ffdkopn) openDiskFile;
    decltype(&ffdkinit) createDiskFile;
    decltype(&ffclos) closeFile;
    decltype(&ffgerr) statusText;
    decltype(&ffcmsg) clearMessages;
    decltype(&ffgidm) imageAxes;
    decltype(&ffgisz) imageSize;
    decltype(&ffgpxv) readPixels;
    decltype(&ffgky) readKey;
    decltype(&ffpky) writeKey;
    decltype(&ffpcom) writeComment;
    decltype(&ffcrim) createImage;
    decltype(&ffppr) writeImage;
};

// Loaded once and kept for the process's life; throws std::runtime_error
// naming the library when it cannot be opened (and tries again next time).
const Cfitsio &cfitsio();

} // namespace dunel::spectrum
