/*
 * Runs the runtime's threads, mutexes, signals, exit handlers and pointer probe against the kernel
 * layer, and checks both their answers and the messages they report. Most tests start a small
 * entry function on a new thread, hand it a job struct by address, and read the results once the
 * thread has ended. The structs live on the test's stack, so a thread has to be finished with its
 * struct before the test returns. Time is the fixture's manual clock, so ticks pass only when a
 * test moves it. The exit handler list outlives a single test and is emptied around each test that
 * uses it.
 */
#include "basaltcore/system/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "basaltcore/system/timer.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/thread.h"
#include "tests/basaltcore/system/systemfixture.h"
#include "tests/support/recording.h"

namespace {

namespace kernel = platform::kernel;

using Messages = std::vector<std::string>;

// Lets a test ask the kernel directly about a thread, for facts such as the exit code or to check
// the runtime's answer against it. The record must have been created and not yet destroyed.
kernel::ThreadHandle KernelHandle(const XBOXTHREAD& record) {
    return reinterpret_cast<kernel::ThreadHandle>(record.handle);
}

// A thread that blocks on a signal until the test lets it go, then returns
// its exit code.
struct Blocker {
    // Owned by the Blocker, and Run waits on it by address, so a test must set it and see the
    // thread end before the Blocker goes out of scope.
    XBOXSIGNAL release = {};
    // Set before the thread is created; Run reads it after the release.
    uint32_t exitCode = 0;

    Blocker() { SIGNAL_create(&release); }
    ~Blocker() { SIGNAL_destroy(&release); }

    static uint32_t Run(uintptr_t argument) {
        Blocker* self = reinterpret_cast<Blocker*>(argument);
        SIGNAL_wait(&self->release);
        return self->exitCode;
    }
};

class BasaltThread : public test::SystemFixture {};

// ---------------------------------------------------------------- threads

struct StartSeen {
    // Filled in before the thread starts. The other fields begin with values the test does not
    // expect, so an entry that never ran cannot pass.
    XBOXTHREAD* record = nullptr;
    bool recordIsCurrent = false;
    bool isMain = true;
    int32_t level = 99;
    uintptr_t self = 0;
};

// Runs on the new thread and writes without a lock, since the test reads the struct only after the
// thread has ended.
uint32_t RecordStart(uintptr_t argument) {
    StartSeen* seen = reinterpret_cast<StartSeen*>(argument);
    seen->self = argument;
    seen->recordIsCurrent = THREAD_iscurrent(seen->record);
    seen->isMain = THREAD_iscurrent(nullptr);
    seen->level = THREAD_getpriority(THREAD_CURRENT);
    return 7;
}

TEST_F(BasaltThread, CreatedThreadSeesItsCompleteRecordAndPointerArgumentFromItsFirstInstruction) {
    XBOXTHREAD record = {};
    StartSeen seen;
    seen.record = &record;
    // The last argument is the priority level, which the entry must already read back as 1.
    ASSERT_TRUE(THREAD_create(&record, &RecordStart, reinterpret_cast<uintptr_t>(&seen), 0, 0, 1));
    EXPECT_EQ(record.tag, XBOXTHREAD_TAG_LIVE);
    EXPECT_NE(record.threadId, 0u);

    // A timeout of 0 sets no limit here; it waits for the end, and the checks below count on that.
    EXPECT_TRUE(THREAD_waitexit(&record, 0));
    EXPECT_TRUE(THREAD_hasexited(&record));
    uint32_t code = 0;
    ASSERT_TRUE(kernel::ThreadHasEnded(KernelHandle(record), &code));
    EXPECT_EQ(code, 7u);
    // The id and the priority were in place before the entry ran.
    EXPECT_EQ(seen.self, reinterpret_cast<uintptr_t>(&seen));
    EXPECT_TRUE(seen.recordIsCurrent);
    EXPECT_FALSE(seen.isMain);
    EXPECT_EQ(seen.level, 1);

    EXPECT_TRUE(THREAD_destroy(&record));
    EXPECT_EQ(record.tag, XBOXTHREAD_TAG_DEAD);
    EXPECT_TRUE(recorder.aborts.empty());
}

uint32_t ReturnZero(uintptr_t) { return 0; }

uint32_t SetSignal(uintptr_t argument) {
    SIGNAL_set(reinterpret_cast<XBOXSIGNAL*>(argument));
    return 0;
}

// With no record there is nothing to wait on, so the signal is the only sign that the entry ran.
TEST_F(BasaltThread, NullRecordStartsAFireAndForgetThread) {
    XBOXSIGNAL done = {};
    ASSERT_TRUE(SIGNAL_create(&done));
    EXPECT_TRUE(THREAD_create(nullptr, &SetSignal, reinterpret_cast<uintptr_t>(&done), 0, 0, 0));
    EXPECT_EQ(SIGNAL_wait(&done), 0);
    SIGNAL_destroy(&done);
    EXPECT_TRUE(recorder.aborts.empty());
}

TEST_F(BasaltThread, NullEntryIsRefusedAndLeavesTheRecordUntagged) {
    XBOXTHREAD record = {};
    EXPECT_FALSE(THREAD_create(&record, nullptr, 0, 0, 0, 0));
    // The refusal comes before the record is filled in, so it still looks like one that was never
    // created.
    EXPECT_EQ(record.tag, 0u);
    EXPECT_EQ(record.handle, 0u);
}

// The runtime takes this exit code as "still running". The first THREAD_hasexited is false because
// the thread is blocked, the second although the thread has ended.
TEST_F(BasaltThread, ExitCodeOfStillActiveMeansTheThreadNeverCountsAsEnded) {
    Blocker blocker;
    blocker.exitCode = THREAD_STILL_ACTIVE;
    XBOXTHREAD record = {};
    ASSERT_TRUE(THREAD_create(&record, &Blocker::Run, reinterpret_cast<uintptr_t>(&blocker), 0, 0, 0));
    EXPECT_FALSE(THREAD_hasexited(&record));
    SIGNAL_set(&blocker.release);
    // Joined through the kernel, because the runtime's own exit test cannot tell that this thread
    // is over.
    ASSERT_TRUE(kernel::JoinThread(KernelHandle(record), kernel::kWaitInfinite));
    EXPECT_FALSE(THREAD_hasexited(&record));
    THREAD_destroy(&record);
    EXPECT_TRUE(recorder.aborts.empty());
}

// Becomes true only if THREAD_exit comes back to its caller.
std::atomic<bool> g_afterExit{false};

uint32_t ExitEarly(uintptr_t) {
    THREAD_exit();
    g_afterExit = true;
    return 5;
}

TEST_F(BasaltThread, ThreadExitEndsTheThreadWithCodeZero) {
    XBOXTHREAD record = {};
    ASSERT_TRUE(THREAD_create(&record, &ExitEarly, 0, 0, 0, 0));
    EXPECT_TRUE(THREAD_waitexit(&record, 0));
    // Starts at 99 so that the 0 must come from the kernel. A thread that ran on past THREAD_exit
    // would give 5.
    uint32_t code = 99;
    ASSERT_TRUE(kernel::ThreadHasEnded(KernelHandle(record), &code));
    EXPECT_EQ(code, 0u);
    EXPECT_FALSE(g_afterExit);
    THREAD_destroy(&record);
}

struct WaitJob {
    XBOXTHREAD* target;
    uint32_t timeout;
    bool result = false;
    int32_t countAtReturn = -1;
};

// Waits for one thread from another, so the test's own thread stays free to move the clock or
// release the target. The count is read right after the wait returns, before later ticks can blur
// it.
uint32_t WaitForTarget(uintptr_t argument) {
    WaitJob* job = reinterpret_cast<WaitJob*>(argument);
    job->result = THREAD_waitexit(job->target, job->timeout);
    job->countAtReturn = TIMER_getcount();
    return 0;
}

// The timer is not started, so the tick count never moves and the timeout of 5 cannot run out. A
// true result also means that the target has ended, which is why both records can be destroyed
// without another wait.
TEST_F(BasaltThread, WaitExitWithTimeoutButNoTimerWaitsUntilTheThreadEnds) {
    Blocker blocker;
    XBOXTHREAD target = {};
    ASSERT_TRUE(THREAD_create(&target, &Blocker::Run, reinterpret_cast<uintptr_t>(&blocker), 0, 0, 0));
    WaitJob job{&target, 5};
    XBOXTHREAD waiter = {};
    ASSERT_TRUE(THREAD_create(&waiter, &WaitForTarget, reinterpret_cast<uintptr_t>(&job), 0, 0, 0));
    // The tick count stands still, so only the thread's end can end the wait.
    SIGNAL_set(&blocker.release);
    EXPECT_TRUE(THREAD_waitexit(&waiter, 0));
    EXPECT_TRUE(job.result);
    THREAD_destroy(&waiter);
    THREAD_destroy(&target);
    EXPECT_TRUE(recorder.aborts.empty());
}

TEST_F(BasaltThread, WaitExitGivesUpOnlyOnceTheTimeoutTicksHavePassed) {
    // At 100 ticks a second one period is 10,000,000 / 100 = 100,000 clock units.
    StartTimer(100);
    Blocker blocker;
    XBOXTHREAD target = {};
    ASSERT_TRUE(THREAD_create(&target, &Blocker::Run, reinterpret_cast<uintptr_t>(&blocker), 0, 0, 0));
    WaitJob job{&target, 3};
    XBOXTHREAD waiter = {};
    ASSERT_TRUE(THREAD_create(&waiter, &WaitForTarget, reinterpret_cast<uintptr_t>(&job), 0, 0, 0));
    // Ticks are fed one at a time until the waiter gives up, since it may begin its wait at a
    // later tick than 0. The cap of 100 ends the loop if it does not give up.
    int32_t tick = 0;
    while (!THREAD_hasexited(&waiter) && tick < 100) ASSERT_TRUE(AdvanceToTick(++tick));
    EXPECT_TRUE(THREAD_waitexit(&waiter, 0));
    EXPECT_FALSE(job.result);
    // The wait ends only when more than 3 ticks have gone by: begun at count 0, it returns at 4 at
    // the earliest.
    EXPECT_GT(job.countAtReturn, 3);

    // The target is still blocked and uses the Blocker, so it has to be released and waited for
    // before the test ends.
    SIGNAL_set(&blocker.release);
    EXPECT_TRUE(THREAD_waitexit(&target, 0));
    THREAD_destroy(&waiter);
    THREAD_destroy(&target);
    EXPECT_TRUE(recorder.aborts.empty());
}

// Covers two kinds of refusal: threads that may not be tested, waited for or destroyed this way,
// and records that hold no live thread. Each call must answer false and leave exactly one message.
TEST_F(BasaltThread, MainAndCallingThreadAndUncreatedRecordsAreRefused) {
    XBOXTHREAD never = {};
    XBOXTHREAD destroyed = {};
    ASSERT_TRUE(THREAD_create(&destroyed, &ReturnZero, 0, 0, 0, 0));
    ASSERT_TRUE(THREAD_waitexit(&destroyed, 0));
    ASSERT_TRUE(THREAD_destroy(&destroyed));

    const char* const kTest = "cannot test the main thread or the current thread for exit\n";
    const char* const kWait = "cannot wait for either the main thread or the current thread to exit\n";
    const char* const kNotCreated = "this thread is not created\n";
    struct Case {
        const char* name;
        std::function<bool()> call;
        bool answer;
        const char* message;
    } cases[] = {
        {"hasexited main", [] { return THREAD_hasexited(nullptr); }, false, kTest},
        {"hasexited current", [] { return THREAD_hasexited(THREAD_CURRENT); }, false, kTest},
        {"waitexit main", [] { return THREAD_waitexit(nullptr, 0); }, false, kWait},
        {"waitexit current", [] { return THREAD_waitexit(THREAD_CURRENT, 1); }, false, kWait},
        {"destroy main", [] { return THREAD_destroy(nullptr); }, false, "cannot destroy the main thread\n"},
        {"destroy never created", [&] { return THREAD_destroy(&never); }, false, kNotCreated},
        {"destroy twice", [&] { return THREAD_destroy(&destroyed); }, false, kNotCreated},
        {"hasexited destroyed", [&] { return THREAD_hasexited(&destroyed); }, false, kNotCreated},
        {"waitexit destroyed", [&] { return THREAD_waitexit(&destroyed, 0); }, false, kNotCreated},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.aborts.clear();
        EXPECT_EQ(c.call(), c.answer);
        EXPECT_EQ(AbortMessages(), Messages{c.message});
    }
    // The refused calls must not have changed the tags.
    EXPECT_EQ(never.tag, 0u);
    EXPECT_EQ(destroyed.tag, XBOXTHREAD_TAG_DEAD);
}

// The pseudo-record stands for the calling thread and has no storage to tag, so the call answers
// true and does nothing else that shows.
TEST_F(BasaltThread, DestroyingTheCallingThreadClosesNothingAndWritesNoTag) {
    EXPECT_TRUE(THREAD_destroy(THREAD_CURRENT));
    EXPECT_TRUE(recorder.aborts.empty());
}

TEST_F(BasaltThread, CreatingIntoTheCallingThreadPseudoRecordIsRefused) {
    EXPECT_FALSE(THREAD_create(THREAD_CURRENT, &ReturnZero, 0, 0, 0, 0));
    EXPECT_EQ(AbortMessages(), Messages{"Assertion failed\n"});
}

TEST_F(BasaltThread, PriorityLevelsMapOntoTheKernelTableAndBack) {
    Blocker blocker;
    XBOXTHREAD record = {};
    ASSERT_TRUE(THREAD_create(&record, &Blocker::Run, reinterpret_cast<uintptr_t>(&blocker), 0, 0, 0));
    // Levels -3 and 3 map to -15 and 15, those between keep their number. A level outside that
    // range becomes 0 and is not clamped: -4 gives 0, not -15. Level 7 comes right after 3, so
    // reading 0 shows that the call wrote it instead of leaving 15.
    const struct {
        int32_t level;
        int kernelPriority;
        int32_t readBack;
    } cases[] = {
        {-3, -15, -3}, {-2, -2, -2}, {-1, -1, -1}, {0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 15, 3},
        {7, 0, 0},     {-4, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        EXPECT_TRUE(THREAD_setpriority(&record, c.level));
        EXPECT_EQ(kernel::GetThreadPriority(KernelHandle(record)), c.kernelPriority);
        EXPECT_EQ(THREAD_getpriority(&record), c.readBack);
    }
    // A kernel priority outside the table reads back as the normal level.
    kernel::SetThreadPriority(KernelHandle(record), 5);
    EXPECT_EQ(THREAD_getpriority(&record), 0);

    SIGNAL_set(&blocker.release);
    EXPECT_TRUE(THREAD_waitexit(&record, 0));
    THREAD_destroy(&record);
    EXPECT_TRUE(recorder.aborts.empty());
}

TEST_F(BasaltThread, MainRecordAndPseudoRecordWorkOnTheCallingThread) {
    // The test changes the priority of the thread it runs on, so the old value is put back before
    // later tests use the same thread.
    const int before = kernel::GetCurrentThreadPriority();
    EXPECT_TRUE(THREAD_setpriority(THREAD_CURRENT, -1));
    EXPECT_EQ(kernel::GetCurrentThreadPriority(), -1);
    EXPECT_TRUE(THREAD_setpriority(nullptr, 2));
    EXPECT_EQ(THREAD_getpriority(nullptr), 2);
    EXPECT_EQ(THREAD_getpriority(THREAD_CURRENT), 2);
    kernel::SetCurrentThreadPriority(before);

    // Without THREAD_init the main record has no handle.
    THREAD_shutdown();
    EXPECT_FALSE(THREAD_setpriority(nullptr, 1));
    EXPECT_EQ(THREAD_getpriority(nullptr), 0);
    EXPECT_FALSE(THREAD_iscurrent(nullptr));
    EXPECT_TRUE(recorder.aborts.empty());
}

TEST_F(BasaltThread, RecordsWithoutAUsableHandleAreNeverHandedToTheKernel) {
    XBOXTHREAD zeroed = {};
    // A record without a handle gives false and no report, unlike the destroyed one below.
    EXPECT_FALSE(THREAD_setpriority(&zeroed, 1));
    EXPECT_EQ(THREAD_getpriority(&zeroed), 0);
    EXPECT_TRUE(recorder.aborts.empty());

    // A destroyed record still holds its closed handle: the change fails as
    // the kernel would fail it, without touching the released object.
    XBOXTHREAD destroyed = {};
    ASSERT_TRUE(THREAD_create(&destroyed, &ReturnZero, 0, 0, 0, 0));
    THREAD_waitexit(&destroyed, 0);
    THREAD_destroy(&destroyed);
    recorder.aborts.clear();
    // The answer is true even so; for a destroyed record the failure shows in the reported
    // assertion and not in the return value.
    EXPECT_TRUE(THREAD_setpriority(&destroyed, 1));
    EXPECT_EQ(AbortMessages(), Messages{"Assertion failed\n"});
    EXPECT_EQ(THREAD_getpriority(&destroyed), 0);
}

// Both fields start with the opposite of what a created thread should see.
struct CurrentSeen {
    bool main = true;
    bool current = false;
};

uint32_t SeeCurrent(uintptr_t argument) {
    CurrentSeen* seen = reinterpret_cast<CurrentSeen*>(argument);
    seen->main = THREAD_iscurrent(nullptr);
    seen->current = THREAD_iscurrent(THREAD_CURRENT);
    return 0;
}

TEST_F(BasaltThread, IsCurrentTellsTheMainThreadFromOthers) {
    EXPECT_TRUE(THREAD_iscurrent(nullptr));
    EXPECT_TRUE(THREAD_iscurrent(THREAD_CURRENT));
    CurrentSeen seen;
    XBOXTHREAD record = {};
    ASSERT_TRUE(THREAD_create(&record, &SeeCurrent, reinterpret_cast<uintptr_t>(&seen), 0, 0, 0));
    // True whether the new thread is still running or has already ended, since the caller is
    // another thread either way.
    EXPECT_FALSE(THREAD_iscurrent(&record));
    EXPECT_TRUE(THREAD_waitexit(&record, 0));
    EXPECT_FALSE(seen.main);
    EXPECT_TRUE(seen.current);
    THREAD_destroy(&record);
}

// ---------------------------------------------------------------- mutexes

struct LockJob {
    MUTEX* mutex;
    // Atomic because the test reads it while the other thread may be writing it.
    std::atomic<bool> acquired{false};
};

uint32_t TakeLock(uintptr_t argument) {
    LockJob* job = reinterpret_cast<LockJob*>(argument);
    MUTEX_lock(job->mutex);
    job->acquired = true;
    MUTEX_unlock(job->mutex);
    return 0;
}

TEST_F(BasaltThread, MutexIsRecursiveAndHeldUntilUnlockedAsOftenAsLocked) {
    MUTEX mutex;
    // Gives the record a known state first, because MUTEX_create looks at whether the record is
    // already live.
    EXPECT_EQ(MUTEX_clear(&mutex), &mutex);
    MUTEX_create(&mutex);
    EXPECT_EQ(mutex.tag, MUTEX_TAG_LIVE);
    MUTEX_lock(&mutex);
    MUTEX_lock(&mutex);

    LockJob job{&mutex};
    XBOXTHREAD other = {};
    ASSERT_TRUE(THREAD_create(&other, &TakeLock, reinterpret_cast<uintptr_t>(&job), 0, 0, 0));
    MUTEX_unlock(&mutex);
    // Gives the other thread chances to run and take the lock too early. If it is slow to start,
    // the check still holds, so timing cannot fail the test by mistake.
    for (int i = 0; i < 20; ++i) THREAD_sleep(0);
    EXPECT_FALSE(job.acquired);  // still held once
    MUTEX_unlock(&mutex);
    EXPECT_TRUE(THREAD_waitexit(&other, 0));
    EXPECT_TRUE(job.acquired);
    THREAD_destroy(&other);

    MUTEX_destroy(&mutex);
    EXPECT_EQ(mutex.tag, MUTEX_TAG_DEAD);
    EXPECT_TRUE(recorder.aborts.empty());
}

// Goes through the record's states in turn: cleared, live and held, destroyed, created again. The
// calls on a record without a lock have to return at once, or the test would hang on its own
// thread.
TEST_F(BasaltThread, MutexMisuseIsReportedAndNeverReachesTheLock) {
    MUTEX mutex;
    MUTEX_clear(&mutex);
    const char* const kNotAllocated = "Mutex is not allocated\n";
    // A cleared record has no lock: none of these may block or touch it.
    MUTEX_lock(&mutex);
    MUTEX_unlock(&mutex);
    MUTEX_destroy(&mutex);
    EXPECT_EQ(AbortMessages(), (Messages{kNotAllocated, kNotAllocated, kNotAllocated}));
    EXPECT_EQ(mutex.tag, 0u);

    recorder.aborts.clear();
    MUTEX_create(&mutex);
    MUTEX_lock(&mutex);
    MUTEX_create(&mutex);  // must not re-initialise the held lock
    // The comparison is exact, and this message has no newline at its end, unlike the one above.
    EXPECT_EQ(AbortMessages(), Messages{"This mutex has already been allocated"});
    MUTEX_unlock(&mutex);
    MUTEX_destroy(&mutex);

    recorder.aborts.clear();
    MUTEX_lock(&mutex);
    EXPECT_EQ(AbortMessages(), Messages{kNotAllocated});
    // A destroyed record may be created again.
    recorder.aborts.clear();
    MUTEX_create(&mutex);
    MUTEX_lock(&mutex);
    MUTEX_unlock(&mutex);
    MUTEX_destroy(&mutex);
    EXPECT_TRUE(recorder.aborts.empty());
}

// ---------------------------------------------------------------- signals

TEST_F(BasaltThread, SignalAutoResetsAndDoesNotCount) {
    XBOXSIGNAL signal = {};
    ASSERT_TRUE(SIGNAL_create(&signal));
    EXPECT_EQ(signal.tag, XBOXSIGNAL_TAG_LIVE);
    EXPECT_FALSE(SIGNAL_poll(&signal));
    SIGNAL_set(&signal);
    // Setting a signal that is already set adds nothing: two sets satisfy one poll, and the next
    // one finds it reset.
    SIGNAL_set(&signal);
    EXPECT_TRUE(SIGNAL_poll(&signal));
    EXPECT_FALSE(SIGNAL_poll(&signal));
    // Set with nobody waiting: the next wait takes it without blocking.
    SIGNAL_set(&signal);
    EXPECT_EQ(SIGNAL_wait(&signal), 0);
    EXPECT_FALSE(SIGNAL_poll(&signal));
    EXPECT_TRUE(SIGNAL_destroy(&signal));
    EXPECT_EQ(signal.tag, XBOXSIGNAL_TAG_DEAD);
    EXPECT_TRUE(recorder.aborts.empty());
}

struct SignalWaitJob {
    XBOXSIGNAL* signal;
    uint32_t ticks;
    bool received = false;
    int64_t clockAtReturn = 0;
};

// Reads the clock on the waiting thread as soon as the wait returns, so the test can measure how
// long it lasted.
uint32_t WaitTicks(uintptr_t argument) {
    SignalWaitJob* job = reinterpret_cast<SignalWaitJob*>(argument);
    job->received = SIGNAL_waitticks(job->signal, job->ticks);
    job->clockAtReturn = kernel::ClockNow();
    return 0;
}

TEST_F(BasaltThread, SignalWaitTicksLastsTicksTimesThousandOverFrequencyMilliseconds) {
    // The length is ticks * 1000 / frequency in whole milliseconds, at 10,000 units each. 5 ticks
    // at 100 give 50 ms or 500,000 units; 2 ticks at 3 give 666 ms, the fraction dropped, or
    // 6,660,000.
    const struct {
        int32_t frequency;
        uint32_t ticks;
        int64_t units;  // 100-ns units of kernel clock
    } cases[] = {{100, 5, 500'000}, {3, 2, 6'660'000}, {1000, 7, 70'000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frequency);
        StartTimer(c.frequency);
        XBOXSIGNAL signal = {};
        ASSERT_TRUE(SIGNAL_create(&signal));

        // Set before the time is up: received.
        SignalWaitJob early{&signal, c.ticks};
        XBOXTHREAD waiter = {};
        ASSERT_TRUE(THREAD_create(&waiter, &WaitTicks, reinterpret_cast<uintptr_t>(&early), 0, 0, 0));
        // Stops one unit short of the timeout, so the signal is in time even if the waiter began
        // before the clock moved. If it begins later, it has more time left.
        kernel::AdvanceClock(c.units - 1);
        SIGNAL_set(&signal);
        EXPECT_TRUE(THREAD_waitexit(&waiter, 0));
        EXPECT_TRUE(early.received);
        THREAD_destroy(&waiter);

        // Not set: times out, and not before the whole time has passed.
        SignalWaitJob late{&signal, c.ticks};
        // Taken before the thread exists, so the measured span covers the whole wait however late
        // the waiter begins.
        const int64_t before = kernel::ClockNow();
        ASSERT_TRUE(THREAD_create(&waiter, &WaitTicks, reinterpret_cast<uintptr_t>(&late), 0, 0, 0));
        // Moves the clock by a fiftieth of the wait at a time. More than 50 steps may be needed,
        // because steps made before the waiter begins do not count towards its wait.
        for (int step = 0; step < 1000 && !THREAD_hasexited(&waiter); ++step) {
            kernel::AdvanceClock(c.units / 50);
            THREAD_sleep(1);
        }
        EXPECT_TRUE(THREAD_waitexit(&waiter, 0));
        EXPECT_FALSE(late.received);
        EXPECT_GE(late.clockAtReturn - before, c.units);
        THREAD_destroy(&waiter);

        SIGNAL_destroy(&signal);
        // The next round starts the timer again at another frequency, so this one has to be
        // stopped first.
        TIMER_shutdown();
    }
    EXPECT_TRUE(recorder.aborts.empty());
}

// Passes the wait's answer on as the exit code, where the test can fetch it from the kernel.
uint32_t WaitSignal(uintptr_t argument) {
    return static_cast<uint32_t>(SIGNAL_wait(reinterpret_cast<XBOXSIGNAL*>(argument)));
}

TEST_F(BasaltThread, SignalReleasesAWaitingThread) {
    XBOXSIGNAL signal = {};
    ASSERT_TRUE(SIGNAL_create(&signal));
    XBOXTHREAD waiter = {};
    ASSERT_TRUE(THREAD_create(&waiter, &WaitSignal, reinterpret_cast<uintptr_t>(&signal), 0, 0, 0));
    // May come before the waiter has begun to wait. The signal stays set until taken, so either
    // order releases the thread.
    SIGNAL_set(&signal);
    EXPECT_TRUE(THREAD_waitexit(&waiter, 0));
    uint32_t code = 1;
    kernel::ThreadHasEnded(KernelHandle(waiter), &code);
    EXPECT_EQ(code, 0u);
    // The waiter consumed it.
    EXPECT_FALSE(SIGNAL_poll(&signal));
    THREAD_destroy(&waiter);
    SIGNAL_destroy(&signal);
}

TEST_F(BasaltThread, SignalMisuseIsReportedAndNeverReachesTheEvent) {
    XBOXSIGNAL signal = {};
    const char* const kFirst = "Call SIGNAL_create first\n";
    SIGNAL_set(&signal);
    EXPECT_FALSE(SIGNAL_poll(&signal));
    // Nobody would ever set this signal, so the call must answer -1 at once; a received signal
    // gives 0.
    EXPECT_EQ(SIGNAL_wait(&signal), -1);  // must not block
    EXPECT_FALSE(SIGNAL_waitticks(&signal, 1));
    EXPECT_FALSE(SIGNAL_destroy(&signal));
    EXPECT_EQ(AbortMessages(), (Messages{kFirst, kFirst, kFirst, kFirst, kFirst}));

    recorder.aborts.clear();
    ASSERT_TRUE(SIGNAL_create(&signal));
    SIGNAL_set(&signal);
    // Kept to show that the refused second create leaves the event in place, together with its set
    // state.
    platform::kernel::Event* event = signal.handle;
    EXPECT_FALSE(SIGNAL_create(&signal));
    EXPECT_EQ(signal.handle, event);
    EXPECT_TRUE(SIGNAL_poll(&signal));  // the same, still set event
    // No timer: a tick wait has no length.
    EXPECT_FALSE(SIGNAL_waitticks(&signal, 1));
    EXPECT_EQ(AbortMessages(), (Messages{"SIGNAL is already allocated\n", "Call TIMER_init first\n"}));

    recorder.aborts.clear();
    EXPECT_TRUE(SIGNAL_destroy(&signal));
    EXPECT_FALSE(SIGNAL_destroy(&signal));
    EXPECT_EQ(AbortMessages(), Messages{kFirst});
    // A destroyed record may be created again.
    EXPECT_TRUE(SIGNAL_create(&signal));
    EXPECT_TRUE(SIGNAL_destroy(&signal));
}

// ---------------------------------------------------------------- exit handlers

std::vector<int> g_handlerCalls;

// Each N makes a separate function with its own address, which gives the list distinct handlers to
// tell apart and the record a number for each.
template <int N>
void Handler() {
    g_handlerCalls.push_back(N);
}

// The comma fold adds the handlers from left to right, so handler 0 takes the first free slot.
template <int... N>
void AddHandlers(std::integer_sequence<int, N...>) {
    (SYSTEM_addexithandler(&Handler<N>), ...);
}

class BasaltExitHandler : public BasaltThread {
protected:
    void SetUp() override {
        BasaltThread::SetUp();
        // Empties the list by running it, before the calls are cleared, so that leftover handlers
        // cannot show up in the test's record.
        SYSTEM_runexithandlers();
        g_handlerCalls.clear();
    }
    void TearDown() override {
        // Leaves no test handler behind for a later run of the list.
        SYSTEM_runexithandlers();
        BasaltThread::TearDown();
    }
};

// Handlers 1, 2 and 3 take slots 0, 1 and 2, and the repeated 1 is ignored. Removing 2 frees slot
// 1 for handler 4, so running from the last slot down gives 3, 4, 1.
TEST_F(BasaltExitHandler, HandlersRunLastSlotFirstOnceEachAndTheListEmpties) {
    SYSTEM_addexithandler(&Handler<1>);
    SYSTEM_addexithandler(&Handler<2>);
    SYSTEM_addexithandler(&Handler<1>);  // already there
    SYSTEM_addexithandler(&Handler<3>);
    SYSTEM_removeexithandler(&Handler<2>);
    SYSTEM_addexithandler(&Handler<4>);  // takes the freed slot 1
    SYSTEM_runexithandlers();
    EXPECT_EQ(g_handlerCalls, (std::vector<int>{3, 4, 1}));
    g_handlerCalls.clear();
    SYSTEM_runexithandlers();
    EXPECT_TRUE(g_handlerCalls.empty());
}

TEST_F(BasaltExitHandler, The65thHandlerIsDroppedSilently) {
    // Handlers 0 to 63 fill the 64 slots and number 64 finds none. Running backwards then begins
    // with 63 and ends with 0.
    AddHandlers(std::make_integer_sequence<int, 65>{});
    SYSTEM_runexithandlers();
    ASSERT_EQ(g_handlerCalls.size(), 64u);
    EXPECT_EQ(g_handlerCalls.front(), 63);
    EXPECT_EQ(g_handlerCalls.back(), 0);
    EXPECT_TRUE(recorder.aborts.empty());
}

TEST_F(BasaltExitHandler, ExitUnderADebuggerRunsTheHandlersAndReturns) {
    test::RecordingDebugMonitor monitor;
    monitor.debuggerPresent = true;
    SYSTEM_addexithandler(&Handler<8>);
    // Has to return for the check below to be reached at all.
    SYSTEM_exit();
    EXPECT_EQ(g_handlerCalls, std::vector<int>{8});
}

// ---------------------------------------------------------------- pointer test

TEST_F(BasaltThread, PointerTestProbesReadAndWriteAccess) {
    int local = 0;
    static const char kReadOnly[] = "constant";
    // The last argument selects the probe: 1 asks for write access, 0 for read access.
    EXPECT_TRUE(SYSTEM_isvalidptr(&local, sizeof local, 1));
    EXPECT_TRUE(SYSTEM_isvalidptr(kReadOnly, sizeof kReadOnly, 0));
    // The constant can be read but not written, so only the write probe refuses it.
    EXPECT_FALSE(SYSTEM_isvalidptr(kReadOnly, sizeof kReadOnly, 1));
    EXPECT_FALSE(SYSTEM_isvalidptr(nullptr, 4, 0));
    // Only three bytes remain from this address to the top of the address space, so a range of 8
    // would wrap round to 0.
    EXPECT_FALSE(SYSTEM_isvalidptr(reinterpret_cast<void*>(~uintptr_t(0) - 2), 8, 0));
}

}  // namespace
