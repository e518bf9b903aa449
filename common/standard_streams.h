// Start-up care for descriptors 0 to 2: a program started with one of them
// closed must not have the next file it opens (a port, a config file) take
// that number and receive its input or output. Touches those three only.
#pragma once

namespace common {

// Opens each of descriptors 0, 1 and 2 that is closed on /dev/null, in the
// direction it is not used in (standard input for writing, the two outputs
// for reading), so that a use of it fails as on a closed descriptor (EBADF)
// and is reported as such, while nothing else can get its number. Call it
// before anything else is opened.
void hold_closed_standard_descriptors();

}  // namespace common
