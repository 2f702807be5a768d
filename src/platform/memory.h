#pragma once

#include <cstdlib> // defines __GLIBC__ on the GNU C library

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace platform {

// A build allocates and frees the same large buffers again and again (the
// rows of whole tables, the images). By default the C library hands large
// freed blocks back to the system at once, and every page of them is faulted
// in again on the next use, which costs more than the work on them. Called
// first thing by each program: freed memory stays with the process for reuse
// (the peak is what it was; it is only not returned early).
inline void keepFreedMemory()
{
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024 * 1024);
#endif
}

} // namespace platform
