#include "AllocationCount.h"

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    #define QUORLIN_COUNT_ALLOCATIONS 0
#elif defined(__has_feature)
    #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
        #define QUORLIN_COUNT_ALLOCATIONS 0
    #endif
#endif

#ifndef QUORLIN_COUNT_ALLOCATIONS
    #define QUORLIN_COUNT_ALLOCATIONS 1
#endif

namespace
{
    // Plain, constant-initialised: reading it allocates nothing itself.
    thread_local long allocations = 0;
}

#if QUORLIN_COUNT_ALLOCATIONS
// The C library's own allocator under its internal names: the test program's
// definitions below take the place of the public ones for the whole process.
extern "C" void* __libc_malloc (std::size_t size);
extern "C" void* __libc_calloc (std::size_t count, std::size_t size);
extern "C" void* __libc_realloc (void* block, std::size_t size);

extern "C" void* malloc (std::size_t size)
{
    ++allocations;
    return __libc_malloc (size);
}

extern "C" void* calloc (std::size_t count, std::size_t size)
{
    ++allocations;
    return __libc_calloc (count, size);
}

extern "C" void* realloc (void* block, std::size_t size)
{
    ++allocations;
    return __libc_realloc (block, size);
}
#endif

bool AllocationCount::isAvailable() noexcept
{
    return QUORLIN_COUNT_ALLOCATIONS != 0;
}

long AllocationCount::onThisThread() noexcept
{
    return allocations;
}
