#include "basaltcore/system/thread.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "basaltcore/debug/abort.h"
#include "basaltcore/system/timer.h"
#include "platform/kernel/pages.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/thread.h"

namespace kernel = platform::kernel;

// The records are read and written as plain words by callers on every
// thread; the layout is what every check relies on.
static_assert(offsetof(XBOXTHREAD, tag) == 0 && std::is_standard_layout_v<XBOXTHREAD>,
              "XBOXTHREAD is the wrong size");
static_assert(offsetof(MUTEX, tag) == 0 && std::is_standard_layout_v<MUTEX>, "MUTEX size is wrong.");
static_assert(offsetof(XBOXSIGNAL, tag) == 0 && std::is_standard_layout_v<XBOXSIGNAL>,
              "XBOXSIGNAL size is wrong");

namespace {

// The main thread's record: the pseudo-handle and the id of the thread that
// called THREAD_init. Its tag is never set.
XBOXTHREAD g_mainThread = {0, 0, 0};

SYSTEM_EXITHANDLER g_exitHandlers[SYSTEM_MAX_EXITHANDLERS] = {};

// Timer ticks a second assumed while the timer does not run.
constexpr uint32_t kDefaultTicksPerSecond = 100;

const int kPlatformPriorities[] = {
    kernel::kThreadPriorityIdle,   kernel::kThreadPriorityLowest,     kernel::kThreadPriorityBelowNormal,
    kernel::kThreadPriorityNormal, kernel::kThreadPriorityAboveNormal, kernel::kThreadPriorityHighest,
    kernel::kThreadPriorityTimeCritical,
};

int iPlatformPriority(int32_t level) {
    if (level < THREAD_PRIORITY_LEVEL_MIN || level > THREAD_PRIORITY_LEVEL_MAX)
        return kernel::kThreadPriorityNormal;
    return kPlatformPriorities[level - THREAD_PRIORITY_LEVEL_MIN];
}

int32_t iPriorityLevel(int platformPriority) {
    for (int32_t level = THREAD_PRIORITY_LEVEL_MIN; level <= THREAD_PRIORITY_LEVEL_MAX; ++level) {
        if (kPlatformPriorities[level - THREAD_PRIORITY_LEVEL_MIN] == platformPriority) return level;
    }
    return 0;
}

kernel::ThreadHandle iKernelHandle(const XBOXTHREAD* record) {
    return reinterpret_cast<kernel::ThreadHandle>(record->handle);
}

// The handle word that a priority call works on: the main record's for null,
// the pseudo-handle for the calling thread, the record's own otherwise.
uintptr_t iSelectHandle(const XBOXTHREAD* record) {
    if (record == nullptr) return g_mainThread.handle;
    if (record == THREAD_CURRENT) return THREAD_PSEUDOHANDLE;
    return record->handle;
}

// A record's own handle may be used only while the record is live: once
// destroyed its handle is closed and the kernel object may be gone.
bool iHandleUsable(const XBOXTHREAD* record) {
    return record != nullptr && record != THREAD_CURRENT && record->tag == XBOXTHREAD_TAG_LIVE;
}

bool iIsMainOrCurrent(const XBOXTHREAD* record) { return record == nullptr || record == THREAD_CURRENT; }

// ticks x 1000 / frequency in milliseconds, without the 32-bit overflow of
// large tick counts; kept below the kernel's "no limit" value.
uint32_t iTicksToMilliseconds(uint32_t ticks, uint32_t frequency) {
    uint64_t ms = static_cast<uint64_t>(ticks) * 1000u / frequency;
    return ms >= kernel::kWaitInfinite ? kernel::kWaitInfinite - 1 : static_cast<uint32_t>(ms);
}

// Lives on the creator's stack while THREAD_create runs. The new thread
// waits for `resume` (so the record is complete before the entry runs, as
// with a thread created suspended), copies entry and argument out, and sets
// `started`, its last access to the block.
struct StartBlock {
    std::atomic<uint32_t> started{0};
    THREAD_ENTRY entry = nullptr;
    uintptr_t argument = 0;
    kernel::Event resume{kernel::ResetMode::Manual};
};

uint32_t iStartRoutine(uintptr_t parameter) {
    StartBlock* block = reinterpret_cast<StartBlock*>(parameter);
    block->resume.Wait(kernel::kWaitInfinite);
    THREAD_ENTRY entry = block->entry;
    uintptr_t argument = block->argument;
    block->started.store(1, std::memory_order_release);
    return entry(argument);
}

bool iHasExited(const XBOXTHREAD* record) {
    uint32_t code = 0;
    if (!kernel::ThreadHasEnded(iKernelHandle(record), &code)) return false;
    return code != THREAD_STILL_ACTIVE;
}

kernel::RecursiveLock* iLock(MUTEX* record) {
    return std::launder(reinterpret_cast<kernel::RecursiveLock*>(record->lock));
}

bool iMutexLive(const MUTEX* record) {
    if (record != nullptr && record->tag == MUTEX_TAG_LIVE) return true;
    BASALT_RUNTIME_ERROR("Mutex is not allocated\n");
    return false;
}

bool iSignalLive(const XBOXSIGNAL* record) {
    if (record != nullptr && record->tag == XBOXSIGNAL_TAG_LIVE && record->handle != nullptr) return true;
    BASALT_RUNTIME_ERROR("Call SIGNAL_create first\n");
    return false;
}

}  // namespace

// ---------------------------------------------------------------- threads

void THREAD_init() {
    g_mainThread.handle = THREAD_PSEUDOHANDLE;
    g_mainThread.threadId = kernel::CurrentThreadId();
}

void THREAD_shutdown() { std::memset(&g_mainThread, 0, sizeof g_mainThread); }

bool THREAD_create(XBOXTHREAD* record, THREAD_ENTRY entry, uintptr_t argument, uint32_t /*reserved*/,
                   uint32_t stackSize, int32_t priority) {
    if (record == THREAD_CURRENT) {
        // Not a record that can be written.
        BASALT_RUNTIME_ERROR("Assertion failed\n");
        return false;
    }
    XBOXTHREAD temporary = {0, 0, 0};
    XBOXTHREAD* target = record != nullptr ? record : &temporary;

    StartBlock block;
    block.entry = entry;
    block.argument = argument;

    kernel::ThreadId id = 0;
    kernel::ThreadHandle handle = entry == nullptr
        ? nullptr
        : kernel::StartThread(&iStartRoutine, reinterpret_cast<uintptr_t>(&block), stackSize,
                              iPlatformPriority(priority), &id);
    target->handle = reinterpret_cast<uintptr_t>(handle);
    if (handle == nullptr) return false;
    target->threadId = id;
    target->tag = XBOXTHREAD_TAG_LIVE;
    THREAD_setpriority(target, priority);
    block.resume.Set();

    while (block.started.load(std::memory_order_acquire) == 0) THREAD_sleep(1);

    if (record == nullptr) {
        if (!kernel::CloseThread(handle)) BASALT_RUNTIME_ERROR("Assertion failed\n");
        temporary.tag = XBOXTHREAD_TAG_DEAD;
    }
    return true;
}

bool THREAD_destroy(XBOXTHREAD* record) {
    if (record == nullptr) {
        BASALT_RUNTIME_ERROR("cannot destroy the main thread\n");
        return false;
    }
    // The pseudo-handle has nothing to release.
    if (record == THREAD_CURRENT) return true;
    if (record->tag != XBOXTHREAD_TAG_LIVE) {
        BASALT_RUNTIME_ERROR("this thread is not created\n");
        return false;
    }
    bool closed = kernel::CloseThread(iKernelHandle(record));
    record->tag = XBOXTHREAD_TAG_DEAD;
    return closed;
}

void THREAD_exit() { kernel::ExitCurrentThread(0); }

void THREAD_sleep(uint32_t milliseconds) { kernel::SleepMilliseconds(milliseconds); }

void THREAD_sleepticks(uint32_t ticks) {
    int32_t frequency = TIMER_getfrequency();
    uint32_t perSecond = frequency > 0 ? static_cast<uint32_t>(frequency) : kDefaultTicksPerSecond;
    THREAD_sleep(iTicksToMilliseconds(ticks, perSecond));
}

bool THREAD_iscurrent(const XBOXTHREAD* record) {
    if (record == THREAD_CURRENT) return true;
    const XBOXTHREAD* thread = record != nullptr ? record : &g_mainThread;
    return thread->threadId == kernel::CurrentThreadId();
}

int32_t THREAD_getpriority(const XBOXTHREAD* record) {
    uintptr_t handle = iSelectHandle(record);
    if (handle == 0) return 0;
    if (handle == THREAD_PSEUDOHANDLE) return iPriorityLevel(kernel::GetCurrentThreadPriority());
    // A closed handle cannot be asked; the kernel's error answer is no level.
    if (!iHandleUsable(record)) return 0;
    return iPriorityLevel(kernel::GetThreadPriority(iKernelHandle(record)));
}

bool THREAD_setpriority(const XBOXTHREAD* record, int32_t level) {
    uintptr_t handle = iSelectHandle(record);
    if (handle == 0) return false;
    int platformPriority = iPlatformPriority(level);
    bool changed = false;
    if (handle == THREAD_PSEUDOHANDLE) {
        kernel::SetCurrentThreadPriority(platformPriority);
        changed = true;
    } else if (iHandleUsable(record)) {
        changed = kernel::SetThreadPriority(iKernelHandle(record), platformPriority);
    }
    if (!changed) BASALT_RUNTIME_ERROR("Assertion failed\n");
    return true;
}

bool THREAD_hasexited(const XBOXTHREAD* record) {
    if (iIsMainOrCurrent(record)) {
        BASALT_RUNTIME_ERROR("cannot test the main thread or the current thread for exit\n");
        return false;
    }
    if (record->tag != XBOXTHREAD_TAG_LIVE) {
        BASALT_RUNTIME_ERROR("this thread is not created\n");
        return false;
    }
    return iHasExited(record);
}

bool THREAD_waitexit(const XBOXTHREAD* record, uint32_t timeoutTicks) {
    if (iIsMainOrCurrent(record)) {
        BASALT_RUNTIME_ERROR("cannot wait for either the main thread or the current thread to exit\n");
        return false;
    }
    if (record->tag != XBOXTHREAD_TAG_LIVE) {
        BASALT_RUNTIME_ERROR("this thread is not created\n");
        return false;
    }
    const uint32_t end = static_cast<uint32_t>(TIMER_getcount()) + timeoutTicks;
    for (;;) {
        // A record destroyed under the wait has a closed handle: stop asking.
        if (record->tag != XBOXTHREAD_TAG_LIVE) return false;
        if (iHasExited(record)) return true;
        if (timeoutTicks != 0 &&
            static_cast<int32_t>(static_cast<uint32_t>(TIMER_getcount()) - end) > 0) {
            return false;
        }
        kernel::YieldThread();
    }
}

// ---------------------------------------------------------------- mutexes

MUTEX* MUTEX_clear(MUTEX* record) {
    if (record != nullptr) std::memset(static_cast<void*>(record), 0, sizeof *record);
    return record;
}

void MUTEX_create(MUTEX* record) {
    if (record == nullptr) {
        BASALT_RUNTIME_ERROR("Assertion failed\n");
        return;
    }
    if (record->tag == MUTEX_TAG_LIVE) {
        BASALT_RUNTIME_ERROR("This mutex has already been allocated");
        return;
    }
    new (record->lock) kernel::RecursiveLock;
    record->tag = MUTEX_TAG_LIVE;
}

void MUTEX_destroy(MUTEX* record) {
    if (!iMutexLive(record)) return;
    record->tag = MUTEX_TAG_DEAD;
    iLock(record)->~RecursiveLock();
}

void MUTEX_lock(MUTEX* record) {
    if (iMutexLive(record)) iLock(record)->Lock();
}

void MUTEX_unlock(MUTEX* record) {
    if (iMutexLive(record)) iLock(record)->Unlock();
}

// ---------------------------------------------------------------- signals

bool SIGNAL_create(XBOXSIGNAL* record) {
    if (record == nullptr) {
        BASALT_RUNTIME_ERROR("Assertion failed\n");
        return false;
    }
    if (record->tag == XBOXSIGNAL_TAG_LIVE) {
        BASALT_RUNTIME_ERROR("SIGNAL is already allocated\n");
        return false;
    }
    // A kernel object, so it comes from the C heap rather than the program's.
    void* memory = std::malloc(sizeof(kernel::Event));
    if (memory == nullptr) return false;
    record->handle = new (memory) kernel::Event(kernel::ResetMode::Auto, false);
    record->tag = XBOXSIGNAL_TAG_LIVE;
    return true;
}

void SIGNAL_set(XBOXSIGNAL* record) {
    if (iSignalLive(record)) record->handle->Set();
}

bool SIGNAL_poll(XBOXSIGNAL* record) {
    if (!iSignalLive(record)) return false;
    return record->handle->Wait(0);
}

int32_t SIGNAL_wait(XBOXSIGNAL* record) {
    if (!iSignalLive(record)) return -1;
    return record->handle->Wait(kernel::kWaitInfinite) ? 0 : -1;
}

bool SIGNAL_waitticks(XBOXSIGNAL* record, uint32_t ticks) {
    if (!iSignalLive(record)) return false;
    int32_t frequency = TIMER_getfrequency();
    if (frequency <= 0) {
        BASALT_RUNTIME_ERROR("Call TIMER_init first\n");
        return false;
    }
    return record->handle->Wait(iTicksToMilliseconds(ticks, static_cast<uint32_t>(frequency)));
}

bool SIGNAL_destroy(XBOXSIGNAL* record) {
    if (!iSignalLive(record)) return false;
    record->handle->~Event();
    std::free(record->handle);
    record->handle = nullptr;
    record->tag = XBOXSIGNAL_TAG_DEAD;
    return true;
}

// ---------------------------------------------------------------- exit handlers

void SYSTEM_addexithandler(SYSTEM_EXITHANDLER function) {
    if (function == nullptr) return;
    int32_t empty = -1;
    for (int32_t i = 0; i < SYSTEM_MAX_EXITHANDLERS; ++i) {
        if (g_exitHandlers[i] == function) return;
        if (empty < 0 && g_exitHandlers[i] == nullptr) empty = i;
    }
    if (empty >= 0) g_exitHandlers[empty] = function;
}

void SYSTEM_removeexithandler(SYSTEM_EXITHANDLER function) {
    if (function == nullptr) return;
    for (SYSTEM_EXITHANDLER& slot : g_exitHandlers) {
        if (slot == function) {
            slot = nullptr;
            return;
        }
    }
}

void SYSTEM_runexithandlers() {
    for (int32_t i = SYSTEM_MAX_EXITHANDLERS - 1; i >= 0; --i) {
        SYSTEM_EXITHANDLER handler = g_exitHandlers[i];
        if (handler == nullptr) continue;
        handler();
        g_exitHandlers[i] = nullptr;
    }
}

void SYSTEM_exit() {
    SYSTEM_runexithandlers();
    if (IsDebuggerAttached()) return;
    // Leaving for the system menu ends this program where it stands: other
    // threads still run, so no static destructors; the handlers above did
    // the runtime's own clean-up.
    std::fflush(nullptr);
    std::_Exit(0);
}

bool SYSTEM_isvalidptr(const void* pointer, size_t size, int32_t writable) {
    if (!kernel::ProbeRead(pointer, size)) return false;
    return writable == 0 || kernel::ProbeWrite(pointer, size);
}
