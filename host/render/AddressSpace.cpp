#include "AddressSpace.h"

#include <chrono>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <new>
#include <sys/mman.h>

namespace AddressSpace
{
    namespace
    {
        std::mutex lock;
        std::condition_variable changed;

        // Files at work, how many may be, and those at work waiting for room.
        int atWork = 0, allowed = INT_MAX, waiting = 0;

        // Rechecked this often, for room that files give back while they go on.
        constexpr auto recheck = std::chrono::milliseconds (50);

        bool hasRoom (size_t bytes)
        {
            // Mapped and given back at once, never touched: the heaps' own
            // thresholds are left as they were.
            auto* room = ::mmap (nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);

            if (room == MAP_FAILED)
                return false;

            ::munmap (room, bytes);
            return true;
        }

        void takePlace (std::unique_lock<std::mutex>& held)
        {
            changed.wait (held, [] { return atWork < allowed; });
            ++atWork;
        }
    }

    FileAtWork::FileAtWork()
    {
        std::unique_lock<std::mutex> held (lock);
        takePlace (held);
        holdsPlace = true;
    }

    FileAtWork::~FileAtWork()
    {
        const std::lock_guard<std::mutex> held (lock);

        if (holdsPlace)
            --atWork;

        changed.notify_all();
    }

    void FileAtWork::requireRoom()
    {
        std::unique_lock<std::mutex> held (lock);

        if (! hasRoom ((size_t) atWork * fileWorkBytes + pictureBytes))
            throw std::bad_alloc();
    }

    bool FileAtWork::startOverAfterRunningOut()
    {
        std::unique_lock<std::mutex> held (lock);
        --atWork;
        holdsPlace = false;
        changed.notify_all();

        if (atWork == 0)
            return false;

        allowed = atWork;
        takePlace (held);
        holdsPlace = true;
        return true;
    }

    void awaitRoom (size_t bytes)
    {
        std::unique_lock<std::mutex> held (lock);

        while (! hasRoom (bytes))
        {
            // Only files that go on can give room back.
            if (atWork - waiting - 1 <= 0)
            {
                changed.notify_all();
                throw std::bad_alloc();
            }

            ++waiting;
            changed.wait_for (held, recheck);
            --waiting;
        }
    }
}
