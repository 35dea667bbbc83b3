#include "allocation_count.h"

#include <atomic>
#include <cstdlib>
#include <new>

// AddressSanitizer brings an allocator of its own, which the GL driver's JIT
// mixes with whatever the program defines; counting is left to plain builds.
#if defined(__SANITIZE_ADDRESS__)

long allocationCount()
{
    return -1;
}

#else

namespace {
std::atomic<long> count{0};
}

long allocationCount()
{
    return count.load();
}

void* operator new(std::size_t size)
{
    ++count;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

#endif
