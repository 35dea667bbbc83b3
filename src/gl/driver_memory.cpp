#include "gl/driver_memory.h"

// Any header of the C library defines __GLIBC__ under glibc; without one
// the test below is always false and the setting silently left out.
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace driver_memory {

namespace {

constexpr int kMib = 1 << 20;
// The largest block glibc lets come from a heap rather than its own mapping
// (half its 64 MiB heaps).
constexpr int kLargestHeapBlock = 32 * kMib;
constexpr int kKeptFreeTop = 256 * kMib;

} // namespace

void keepResident()
{
    static const bool done = [] {
#if defined(__GLIBC__)
        mallopt(M_MMAP_THRESHOLD, kLargestHeapBlock);
        mallopt(M_TRIM_THRESHOLD, kKeptFreeTop);
#endif
        return true;
    }();
    (void)done;
}

} // namespace driver_memory
