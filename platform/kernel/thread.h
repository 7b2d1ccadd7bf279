#pragma once

// Threads of the program. A thread is started with a pointer-sized argument
// and ends with a 32-bit exit code. Its handle is a counted reference: closing
// the handle does not stop the thread; the thread's resources go when both
// the handle is closed and the thread has ended.

#include <cstddef>
#include <cstdint>

namespace platform::kernel {

// The kernel's thread id (the Linux thread id); never 0 for a live thread.
using ThreadId = uint32_t;

using ThreadEntry = uint32_t (*)(uintptr_t argument);

struct ThreadObject;
using ThreadHandle = ThreadObject*;

// Priorities. They are hints on Linux: a priority is stored and read back
// exactly (any int value), and never makes an operation fail; the scheduler
// is not asked for more than ordinary time sharing.
inline constexpr int kThreadPriorityIdle = -15;
inline constexpr int kThreadPriorityLowest = -2;
inline constexpr int kThreadPriorityBelowNormal = -1;
inline constexpr int kThreadPriorityNormal = 0;
inline constexpr int kThreadPriorityAboveNormal = 1;
inline constexpr int kThreadPriorityHighest = 2;
inline constexpr int kThreadPriorityTimeCritical = 15;

// A time-out meaning "wait without limit" (shared with the waits of sync.h).
inline constexpr uint32_t kWaitInfinite = 0xFFFFFFFFu;

// Starts a thread running entry(argument) at the given priority. stackSize is
// a minimum (0 = the default; smaller sizes than the default get the
// default). Returns only once the new thread runs and its id is known; writes
// the id through `threadId` when given. Returns null (and starts nothing) when
// entry is null or the system refuses the thread.
ThreadHandle StartThread(ThreadEntry entry, uintptr_t argument, size_t stackSize, int priority,
                         ThreadId* threadId = nullptr);

// Gives up the handle; the thread runs on. Returns false for a null handle.
// The handle must not be used afterwards.
bool CloseThread(ThreadHandle thread);

// Waits until the thread has ended or `timeoutMs` (kernel clock) has passed;
// returns true when it has ended. 0 only tests; kWaitInfinite waits without
// limit. A null handle answers false at once.
bool JoinThread(ThreadHandle thread, uint32_t timeoutMs);

// True when the thread has ended; its exit code (the entry's result, or the
// code given to ExitCurrentThread) is written through `exitCode` when given.
// False while it runs or for a null handle.
bool ThreadHasEnded(ThreadHandle thread, uint32_t* exitCode);

// The id of a thread started by StartThread; 0 for a null handle.
ThreadId GetThreadId(ThreadHandle thread);

// The id of the calling thread (any thread, started here or not).
ThreadId CurrentThreadId();

// Stores a priority hint for the thread (also after it ended). False only for
// a null handle.
bool SetThreadPriority(ThreadHandle thread, int priority);
// The stored priority; kThreadPriorityNormal for a null handle.
int GetThreadPriority(ThreadHandle thread);
// The same for the calling thread (threads not started here start Normal).
void SetCurrentThreadPriority(int priority);
int GetCurrentThreadPriority();

// Ends the calling thread with the exit code, unwinding its stack (so a
// `catch (...)` on the way must rethrow). Meant for threads started by
// StartThread; called on another thread it ends only that thread (never the
// process).
[[noreturn]] void ExitCurrentThread(uint32_t exitCode);

// Pauses the calling thread. This is the pause of polling loops: 0 gives up
// the rest of the time slice; otherwise it sleeps `milliseconds` of real time
// in real mode. In manual clock mode it never waits for the clock (a test
// holding the clock still must not stall a poll loop): it pauses for at most
// 1 ms of real time. A pause that must follow the kernel clock is a timed wait
// on an event (sync.h).
void SleepMilliseconds(uint32_t milliseconds);

// Sleeps whole milliseconds that count on the kernel clock: the pause of
// frame pacing. Real mode: `milliseconds` of real time (0 returns at once).
// Manual mode: no real wait; the manual clock moves forward by exactly that
// much (waking what came due, as AdvanceClock does), so a paced run under a
// test clock measures the sleep as taken.
void SleepWholeMilliseconds(uint32_t milliseconds);

// Gives up the rest of the time slice.
void YieldThread();

}  // namespace platform::kernel
