/*
 * Opens cfitsio at run time and collects the addresses of its functions in one struct. The first
 * call of cfitsio() runs load(), which resolves the entries one by one and throws at the first
 * that is missing, so callers don't see a half-filled struct.
 */
#include "spectrum/cfitsio_library.h"

#include <dlfcn.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace dunel::spectrum {

namespace {

struct LibraryCloser {
    void operator()(void *library) const { dlclose(library); }
};
using Library = std::unique_ptr<void, LibraryCloser>;

// Function is deduced from the member passed in. The compiler cannot check that name belongs to
// the same function, so the two must be kept in step by hand.
template <typename Function>
void resolve(void *library, const char *name, Function &entry)
{
    void *address = dlsym(library, name);
    if (!address)
        throw std::runtime_error(std::string("FITS files need cfitsio, and " DUNEL_CFITSIO_SONAME " has no ") + name);
    entry = reinterpret_cast<Function>(address);
}

// The library is kept beside the pointers because they are valid just while it stays open. If
// resolve() throws, its destructor closes it.
struct Loaded {
    Library library;
    Cfitsio calls{};
};

Loaded load()
{
    Loaded loaded{Library(dlopen(DUNEL_CFITSIO_SONAME, RTLD_NOW | RTLD_LOCAL))};
    if (!loaded.library) {
        // dlerror() may return null, hence the fallback to the library's name.
        const char *why = dlerror();
        throw std::runtime_error(std::string("FITS files need cfitsio, which cannot be opened: ") +
                                 (why ? why : DUNEL_CFITSIO_SONAME));
    }
    void *library = loaded.library.get();
    Cfitsio &c = loaded.calls;
    resolve(library, "ffdkopn", c.openDiskFile);
    resolve(library, "ffdkinit", c.createDiskFile);
    resolve(library, "ffclos", c.closeFile);
    resolve(library, "ffgerr", c.statusText);
    resolve(library, "ffcmsg", c.clearMessages);
    resolve(library, "ffgidm", c.imageAxes);
    resolve(library, "ffgisz", c.imageSize);
    resolve(library, "ffgpxv", c.readPixels);
    resolve(library, "ffgky", c.readKey);
    resolve(library, "ffpky", c.writeKey);
    resolve(library, "ffpcom", c.writeComment);
    resolve(library, "ffcrim", c.createImage);
    resolve(library, "ffppr", c.writeImage);
    return loaded;
}

} // namespace

const Cfitsio &cfitsio()
{
    static const Loaded loaded = load();
    return loaded.calls;
}

} // namespace dunel::spectrum
