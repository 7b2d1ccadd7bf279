#pragma once

// The runtime's threads, mutexes and signals: three small records owned by
// the caller, each starting with a 32-bit liveness tag. Every operation looks
// at the tag before it touches the kernel object, so a record that was never
// created, or was destroyed, is reported through the runtime error path
// instead of being used. The same group keeps the exit-handler list and the
// pointer-validity test.

#include <cstddef>
#include <cstdint>

#include "platform/kernel/sync.h"

namespace platform::kernel {
class Event;
}

// Liveness tags, compared as whole words. Live and destroyed tags differ in
// the first byte only ("Adht" / "Fdht" in memory order).
enum : uint32_t {
    XBOXTHREAD_TAG_LIVE = 0x74686441,
    XBOXTHREAD_TAG_DEAD = 0x74686446,
    MUTEX_TAG_LIVE = 0x6D757441,
    MUTEX_TAG_DEAD = 0x6D757446,
    XBOXSIGNAL_TAG_LIVE = 0x73696741,
    XBOXSIGNAL_TAG_DEAD = 0x73696746,
};

// Priority levels of the runtime, mapped one to one onto the kernel's.
enum : int32_t {
    THREAD_PRIORITY_LEVEL_MIN = -3,
    THREAD_PRIORITY_LEVEL_MAX = 3,
};

// The handle word that stands for "the calling thread".
inline constexpr uintptr_t THREAD_PSEUDOHANDLE = 0xFFFFFFFEu;
// The exit code the kernel reports for a thread that still runs; a thread
// that ends with it looks as if it never ended.
inline constexpr uint32_t THREAD_STILL_ACTIVE = 259;

struct XBOXTHREAD {
    uint32_t tag;
    uintptr_t handle;   // a kernel thread handle, or THREAD_PSEUDOHANDLE
    uint32_t threadId;  // the kernel's id of the thread
};

// A thread record pointer of all ones names the calling thread; a null one
// names the main thread (the thread that called THREAD_init).
#define THREAD_CURRENT (reinterpret_cast<XBOXTHREAD*>(~static_cast<uintptr_t>(0)))

struct MUTEX {
    uint32_t tag;
    // The kernel lock, constructed in place by MUTEX_create. A zeroed record
    // (MUTEX_clear) is the state before that.
    alignas(platform::kernel::RecursiveLock) unsigned char lock[sizeof(platform::kernel::RecursiveLock)];
};

struct XBOXSIGNAL {
    uint32_t tag;
    platform::kernel::Event* handle;  // an auto-reset event
};

// Entry of a thread: gets the creator's argument, returns the exit code.
typedef uint32_t (*THREAD_ENTRY)(uintptr_t argument);
typedef void (*SYSTEM_EXITHANDLER)();

// Threads.
void THREAD_init();
void THREAD_shutdown();
// Starts a thread and returns once it runs its start routine. A null record
// makes a thread that cannot be referred to afterwards. `reserved` is unused.
bool THREAD_create(XBOXTHREAD* record, THREAD_ENTRY entry, uintptr_t argument, uint32_t reserved,
                   uint32_t stackSize, int32_t priority);
// Closes the handle (the thread runs on) and marks the record destroyed.
bool THREAD_destroy(XBOXTHREAD* record);
[[noreturn]] void THREAD_exit();
void THREAD_sleep(uint32_t milliseconds);
// Sleeps ticks of the runtime timer (100 a second while it does not run).
void THREAD_sleepticks(uint32_t ticks);
bool THREAD_iscurrent(const XBOXTHREAD* record);
int32_t THREAD_getpriority(const XBOXTHREAD* record);
bool THREAD_setpriority(const XBOXTHREAD* record, int32_t level);
bool THREAD_hasexited(const XBOXTHREAD* record);
// Polls THREAD_hasexited until it answers true or, for a non-zero time-out,
// until that many timer ticks have passed; answers the last poll.
bool THREAD_waitexit(const XBOXTHREAD* record, uint32_t timeoutTicks);

// Mutexes: recursive for the owning thread, no time-out.
MUTEX* MUTEX_clear(MUTEX* record);
void MUTEX_create(MUTEX* record);
void MUTEX_destroy(MUTEX* record);
void MUTEX_lock(MUTEX* record);
void MUTEX_unlock(MUTEX* record);

// Holds a created mutex from its construction to the end of its scope, on
// every path out; the thread that constructs it is the one that unlocks.
class MutexScope {
public:
    explicit MutexScope(MUTEX* record) : m_record(record) { MUTEX_lock(m_record); }
    ~MutexScope() { MUTEX_unlock(m_record); }
    MutexScope(const MutexScope&) = delete;
    MutexScope& operator=(const MutexScope&) = delete;

private:
    MUTEX* m_record;
};

// Signals: auto-reset events that start cleared.
bool SIGNAL_create(XBOXSIGNAL* record);
void SIGNAL_set(XBOXSIGNAL* record);
// True when the signal was set (and consumes it), without waiting.
bool SIGNAL_poll(XBOXSIGNAL* record);
// Waits without limit: 0 when the signal arrived, -1 when the wait failed.
int32_t SIGNAL_wait(XBOXSIGNAL* record);
// Waits at most ticks of the runtime timer; true when the signal arrived.
bool SIGNAL_waitticks(XBOXSIGNAL* record, uint32_t ticks);
bool SIGNAL_destroy(XBOXSIGNAL* record);

// Exit handlers: 64 slots; a handler is kept once.
enum : int32_t { SYSTEM_MAX_EXITHANDLERS = 64 };
void SYSTEM_addexithandler(SYSTEM_EXITHANDLER function);
void SYSTEM_removeexithandler(SYSTEM_EXITHANDLER function);
// Calls the handlers from the last slot down to the first, emptying each.
void SYSTEM_runexithandlers();
// Runs the exit handlers, then ends the program unless a debugger is attached,
// in which case it returns to the caller.
void SYSTEM_exit();
// True when `size` bytes at `pointer` can be read and, when `writable` is
// non-zero, written. Looks at the memory map only, never at the bytes.
bool SYSTEM_isvalidptr(const void* pointer, size_t size, int32_t writable);
