/*
 * Runs each program thread as a detached POSIX thread whose state sits in one counted record,
 * shared by the caller's handle and the thread itself. StartThread builds the record and blocks
 * until ThreadMain has stored the id and set `started`. When the entry returns or
 * ExitCurrentThread unwinds the stack, EndGuard publishes the end, wakes joiners and drops the
 * thread's reference. Thread-local variables lead the calling thread to its own record, id and
 * priority.
 */
#include "platform/kernel/thread.h"

#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>

#include "platform/kernel/clock.h"
#include "platform/kernel/sync.h"

namespace platform::kernel {

// Shared by the handle and the running thread; the last of the two to let go
// frees it. It comes from the C heap, not the program's heap, so the layer
// works before and beneath the program's allocators.
struct ThreadObject {
    // Both references are counted from the start, so a thread that ends at once cannot free the
    // record while StartThread still reads it.
    std::atomic<int> references{2};
    ThreadEntry entry = nullptr;
    uintptr_t argument = 0;
    std::atomic<ThreadId> id{0};
    std::atomic<int> priority{kThreadPriorityNormal};
    std::atomic<bool> ended{false};
    // Not atomic: the thread itself writes it, and others may read it once `ended` reads true.
    uint32_t exitCode = 0;
    Event started{ResetMode::Manual};
    Event exited{ResetMode::Manual};
};

namespace {

// Null on threads StartThread did not start; those keep their priority in t_foreignPriority.
thread_local ThreadObject* t_self = nullptr;
thread_local int t_foreignPriority = kThreadPriorityNormal;
thread_local ThreadId t_id = 0;

// fetch_sub answers the count before the subtraction, so 1 marks the last holder.
void Release(ThreadObject* thread) {
    if (thread->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        thread->~ThreadObject();
        std::free(thread);
    }
}

// Marks the thread ended however it leaves: by returning, or by
// ExitCurrentThread, whose unwinding runs this destructor.
struct EndGuard {
    ThreadObject* thread;
    // `ended` goes first, so a joiner woken by `exited` finds ThreadHasEnded true; its release
    // store also publishes exitCode. Release comes last because the handle may already be closed,
    // and then it frees the record that holds the event.
    ~EndGuard() {
        thread->ended.store(true, std::memory_order_release);
        thread->exited.Set();
        Release(thread);
    }
};

void* ThreadMain(void* parameter) {
    ThreadObject* thread = static_cast<ThreadObject*>(parameter);
    t_self = thread;
    // Stored before `started` is set, since StartThread reads the id as soon as its wait ends.
    thread->id.store(CurrentThreadId(), std::memory_order_release);
    EndGuard guard{thread};
    thread->started.Set();
    thread->exitCode = thread->entry(thread->argument);
    return nullptr;
}

size_t DefaultStackSize() {
    pthread_attr_t attr;
    size_t size = 0;
    if (pthread_attr_init(&attr) == 0) {
        pthread_attr_getstacksize(&attr, &size);
        pthread_attr_destroy(&attr);
    }
    return size;
}

}  // namespace

ThreadHandle StartThread(ThreadEntry entry, uintptr_t argument, size_t stackSize, int priority,
                         ThreadId* threadId) {
    if (entry == nullptr) return nullptr;
    void* memory = std::malloc(sizeof(ThreadObject));
    if (memory == nullptr) return nullptr;
    ThreadObject* thread = new (memory) ThreadObject;
    thread->entry = entry;
    thread->argument = argument;
    thread->priority.store(priority, std::memory_order_relaxed);

    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) {
        thread->~ThreadObject();
        std::free(memory);
        return nullptr;
    }
    // Nothing calls pthread_join: JoinThread waits on `exited` instead, so the system reclaims the
    // thread by itself.
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    // The size is a minimum: stacks sized for the console are too small for
    // a 64-bit build with sanitizers, so smaller requests keep the default.
    if (stackSize > DefaultStackSize()) {
        size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        // Rounds up to whole pages, as some systems refuse other sizes. With 4096-byte pages,
        // 10,000,000 becomes 2442 pages, 10,002,432 bytes.
        size_t rounded = (stackSize + page - 1) / page * page;
        pthread_attr_setstacksize(&attr, rounded);
    }
    pthread_t posixThread;
    int rc = pthread_create(&posixThread, &attr, ThreadMain, thread);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        // No thread exists to drop the second reference, so the record is destroyed directly;
        // Release would only bring the count to 1.
        thread->~ThreadObject();
        std::free(memory);
        return nullptr;
    }
    thread->started.Wait(kWaitInfinite);
    if (threadId != nullptr) *threadId = thread->id.load(std::memory_order_acquire);
    return thread;
}

bool CloseThread(ThreadHandle thread) {
    if (thread == nullptr) return false;
    Release(thread);
    return true;
}

bool JoinThread(ThreadHandle thread, uint32_t timeoutMs) {
    if (thread == nullptr) return false;
    return thread->exited.Wait(timeoutMs);
}

bool ThreadHasEnded(ThreadHandle thread, uint32_t* exitCode) {
    if (thread == nullptr || !thread->ended.load(std::memory_order_acquire)) return false;
    if (exitCode != nullptr) *exitCode = thread->exitCode;
    return true;
}

ThreadId GetThreadId(ThreadHandle thread) {
    return thread == nullptr ? 0 : thread->id.load(std::memory_order_acquire);
}

ThreadId CurrentThreadId() {
    if (t_id == 0) t_id = static_cast<ThreadId>(gettid());
    return t_id;
}

bool SetThreadPriority(ThreadHandle thread, int priority) {
    if (thread == nullptr) return false;
    thread->priority.store(priority, std::memory_order_relaxed);
    return true;
}

int GetThreadPriority(ThreadHandle thread) {
    return thread == nullptr ? kThreadPriorityNormal : thread->priority.load(std::memory_order_relaxed);
}

void SetCurrentThreadPriority(int priority) {
    if (t_self != nullptr) t_self->priority.store(priority, std::memory_order_relaxed);
    else t_foreignPriority = priority;
}

int GetCurrentThreadPriority() {
    return t_self != nullptr ? t_self->priority.load(std::memory_order_relaxed) : t_foreignPriority;
}

void ExitCurrentThread(uint32_t exitCode) {
    // Must precede pthread_exit, whose unwinding publishes the code through EndGuard.
    if (t_self != nullptr) t_self->exitCode = exitCode;
    // Unwinds the stack (running EndGuard for our threads).
    pthread_exit(nullptr);
}

void SleepMilliseconds(uint32_t milliseconds) {
    if (milliseconds == 0) {
        sched_yield();
        return;
    }
    if (GetClockMode() == ClockMode::Manual) milliseconds = 1;
    timespec remaining;
    remaining.tv_sec = static_cast<time_t>(milliseconds / 1000);
    remaining.tv_nsec = static_cast<long>(milliseconds % 1000) * 1'000'000;
    // A signal can cut the sleep short; nanosleep then writes back the time left, and the loop
    // sleeps only that. 2500 ms starts as 2 s and 500,000,000 ns.
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

void SleepWholeMilliseconds(uint32_t milliseconds) {
    if (milliseconds == 0) return;
    if (GetClockMode() == ClockMode::Manual) {
        // Widened first, so the product is formed in 64 bits even for the longest sleeps.
        AdvanceClock(int64_t{milliseconds} * kClockUnitsPerMillisecond);
        return;
    }
    timespec remaining;
    remaining.tv_sec = static_cast<time_t>(milliseconds / 1000);
    remaining.tv_nsec = static_cast<long>(milliseconds % 1000) * 1'000'000;
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

void YieldThread() { sched_yield(); }

}  // namespace platform::kernel
