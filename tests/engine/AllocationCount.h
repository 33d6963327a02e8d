#pragma once

/**
    Counts the heap allocations made on the calling thread: malloc, calloc and
    realloc, and through them the standard operator new and the framework's
    heap blocks. Not available in a build with a sanitizer, which replaces the
    allocator itself.
*/
namespace AllocationCount
{
    bool isAvailable() noexcept;
    long onThisThread() noexcept;
}
