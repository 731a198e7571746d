#pragma once

namespace dunel::app {

// Opens /dev/null, read-only, on any of descriptors 0, 1 and 2 that is
// closed, so that no file the program opens later (a GLib eventfd, the
// output) takes the number and receives what was meant for standard output.
// Read-only, so that a write to a closed standard output or error still
// fails, as the write error (EBADF) it is. Call first, before anything opens
// a descriptor.
void reserveStandardDescriptors();

} // namespace dunel::app
