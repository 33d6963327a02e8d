#include <gtest/gtest.h>

#include "LadspaTestHost.h"
#include "helpers/MovingLevelSignal.h"

#include <atomic>
#include <memory>
#include <dlfcn.h>
#include <pthread.h>

// run() is called on the host's audio thread: it must allocate nothing and
// take no lock. Memory and mutexes are counted on the thread that runs the
// block, by standing in for the C library's functions in this program, which
// the module's calls reach too.

// A sanitizer brings its own allocator and locks: the counting stays out.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    #define QUORLIN_COUNT_CALLS 0
#elif defined(__has_feature)
    #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
        #define QUORLIN_COUNT_CALLS 0
    #endif
#endif
#ifndef QUORLIN_COUNT_CALLS
    #define QUORLIN_COUNT_CALLS 1
#endif

namespace
{
    thread_local bool counting = false;
    std::atomic<int> allocations { 0 }, locks { 0 };

    struct Counting
    {
        Counting() { counting = true; }
        ~Counting() { counting = false; }
    };
}

#if QUORLIN_COUNT_CALLS
extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);

    void* malloc (size_t size)
    {
        if (counting)
            ++allocations;

        return __libc_malloc (size);
    }

    void* calloc (size_t count, size_t size)
    {
        if (counting)
            ++allocations;

        return __libc_calloc (count, size);
    }

    void* realloc (void* pointer, size_t size)
    {
        if (counting)
            ++allocations;

        return __libc_realloc (pointer, size);
    }

    int pthread_mutex_lock (pthread_mutex_t* mutex)
    {
        using Lock = int (*) (pthread_mutex_t*);
        static const auto next = reinterpret_cast<Lock> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));

        if (counting)
            ++locks;

        return next (mutex);
    }
}
#endif

namespace
{
    TEST (LadspaRealtime, RunAllocatesNothingAndTakesNoLock)
    {
        if (! QUORLIN_COUNT_CALLS)
            GTEST_SKIP() << "a sanitizer build counts no calls";

        const LadspaTestModule module (QUORLIN_LADSPA_MODULE);
        ASSERT_NE (module.descriptor, nullptr) << module.error;

        const auto input = movingLevelSignal (48000.0, 2.0);

        // The counting sees the module: making an instance allocates and locks.
        allocations = 0;
        locks = 0;
        std::unique_ptr<LadspaTestInstance> instance;
        {
            const Counting scope;
            instance = std::make_unique<LadspaTestInstance> (*module.descriptor, 48000, 20000);
        }
        ASSERT_GT (allocations.load(), 0);
        ASSERT_GT (locks.load(), 0);
        instance->activate();

        // Every control changed, hostile values, and blocks longer than the
        // module's own.
        const std::vector<BlockSettings> changes {
            { 3, { { "outputVolume", -6.0f }, { "sensitivity", 9.0f }, { "inputGain", -3.0f } } },
            { 5, { { "lookahead", 6.0f } } },
            { 7, { { "outputVolume", NAN }, { "lookahead", 40.0f } } },
            { 9, { { "lookahead", 9.5f }, { "sensitivity", 2.0f } } },
        };

        for (const size_t blockSize : { size_t { 256 }, size_t { 4096 }, size_t { 20000 } })
        {
            SCOPED_TRACE (blockSize);
            allocations = 0;
            locks = 0;
            {
                const Counting scope;

                for (size_t pos = 0, block = 0; pos < input[0].size(); pos += blockSize, ++block)
                {
                    for (const auto& change : changes)
                        if (change.block == (int) block)
                            for (const auto& setting : change.settings)
                                instance->set (setting.id, setting.value);

                    instance->run (std::min (blockSize, input[0].size() - pos));
                }
            }

            EXPECT_EQ (allocations.load(), 0);
            EXPECT_EQ (locks.load(), 0);
        }
    }
}
