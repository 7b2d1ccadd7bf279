// The library lock, the client tables, the fatal-error routine, the debug
// print and the links to the registry and the core runtime.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "audio/snd/cmn/sndi.h"
#include "basaltcore/debug/abort.h"
#include "basaltcore/system/thread.h"
#include "kori/korisystem.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/thread.h"
#include "tests/audio/snd/sndfixture.h"
#include "tests/support/kernelfixture.h"

namespace {

using test::AbortOf;

class SndLockTest : public test::SndTest {
protected:
    // Runs before the base destructor resets the library. An abort thrown past an Unlock can leave
    // the registry locked several levels deep, so all are released before the shutdown.
    ~SndLockTest() override {
        while (Kori::System::IsLocked()) Kori::System::Unlock();
        Kori::System::Shutdown();
    }
};

TEST_F(SndLockTest, NestsToAHundredAndAbortsOnMisuse) {
    InitFlat();
    // A hundred levels are the most allowed; the next call aborts. No matching leaves follow,
    // because the abort gives up all the caller's levels before it throws.
    for (int i = 0; i < 100; ++i) SNDSYS_entercritical();
    EXPECT_EQ(AbortOf([] { SNDSYS_entercritical(); }),
              "SNDSYS_entercritical - CALLED 100 TIMES MORE THAN SNDSYS_leavecritical, PROBABLE UNMATCHED PAIR.\n");
    // The abort left every level of the lock.
    EXPECT_EQ(g_snd.nesting, 0);
    EXPECT_FALSE(SNDI_isheldbycaller());
    // The mutex refuses first, before the nesting check.
    EXPECT_EQ(AbortOf([] { SNDSYS_leavecritical(); }), "SNDI_mutexunlock - UNLOCK CALLED MORE THAN LOCK.");
}

TEST_F(SndLockTest, HoldsOfTheLimitOrMoreWarn) {
    test::ManualClock clock;
    InitFlat();
    monitor.output.clear();
    SNDSYS_entercritical();
    // The clock takes 10,000 units a millisecond, so 100 units short is 10 microseconds under the
    // limit.
    clock.Advance(SNDI_HOLDWARNING_MS * 10'000 - 100);  // just short of the limit
    SNDSYS_leavecritical();
    EXPECT_EQ(monitor.output, "");
    // The time runs from the outermost enter to the outermost leave, so the inner leave prints
    // nothing. A hold of exactly the limit already warns.
    SNDSYS_entercritical();
    SNDSYS_entercritical();
    clock.AdvanceMilliseconds(SNDI_HOLDWARNING_MS);
    SNDSYS_leavecritical();  // still held
    EXPECT_EQ(monitor.output, "");
    SNDSYS_leavecritical();
    EXPECT_EQ(monitor.output, "[SNDSYS_leavecritical] Warning - CRITICAL SECTION HELD TOO LONG (" +
                                  std::to_string(SNDI_HOLDWARNING_MS) + " MILLISECONDS).\n");
}

// On the real clock a hold is the holder's own running time: one spent
// asleep, as one spent descheduled on a crowded machine, does not warn
// however long it lasts; one spent working the limit does.
TEST_F(SndLockTest, AHoldCountsTheHoldersWorkNotItsSleep) {
    InitFlat();
    monitor.output.clear();
    SNDSYS_entercritical();
    // The sleep is three times the limit, but the thread's cycle count hardly moves meanwhile, so
    // no warning is due.
    platform::kernel::SleepMilliseconds(3 * SNDI_HOLDWARNING_MS);
    SNDSYS_leavecritical();
    EXPECT_EQ(monitor.output, "");

    SNDSYS_entercritical();
    // Burns the thread's own cycles for one millisecond more than the limit, all inside the lock,
    // so the measured hold cannot come out shorter.
    const uint64_t start = platform::kernel::ThreadCycleCount();
    while (platform::kernel::ThreadCycleCount() - start < uint64_t{SNDI_HOLDWARNING_MS + 1} * SNDI_CYCLES_PER_MS) {
    }
    SNDSYS_leavecritical();
    const std::string prefix = "[SNDSYS_leavecritical] Warning - CRITICAL SECTION HELD TOO LONG (";
    ASSERT_EQ(monitor.output.rfind(prefix, 0), 0u) << monitor.output;
    // stoi reads the number after the prefix and stops at the blank. The check is a lower bound,
    // since the hold also includes the work around the loop.
    EXPECT_GE(std::stoi(monitor.output.substr(prefix.size())), static_cast<int>(SNDI_HOLDWARNING_MS + 1));
}

// The stage orders the two threads: 1 means the holder has the lock, 2 tells it to leave, 3 that
// it has left.
TEST_F(SndLockTest, AnAbortLeavesOnlyTheCallersLock) {
    InitFlat();
    std::atomic<int> stage{0};
    // The lambda captures nothing, so it converts to a plain thread function; the stage reaches it
    // as an integer argument.
    auto holder = [](uintptr_t p) -> uint32_t {
        auto* s = reinterpret_cast<std::atomic<int>*>(p);
        SNDSYS_entercritical();
        *s = 1;
        while (s->load() != 2) platform::kernel::SleepMilliseconds(1);
        SNDSYS_leavecritical();
        *s = 3;
        return 0;
    };
    platform::kernel::ThreadHandle t = platform::kernel::StartThread(holder, reinterpret_cast<uintptr_t>(&stage), 0, 0);
    while (stage.load() != 1) platform::kernel::SleepMilliseconds(1);
    // This thread aborts without holding the lock. The abort must not wait for it either: the
    // holder lets go only at stage 2, which is set afterwards.
    EXPECT_NE(AbortOf([] { SNDI_ABORT("TEST - ABORTED.\n"); }), "");
    EXPECT_EQ(g_snd.nesting, 1);  // the other thread's hold stands
    stage = 2;
    // The join keeps the stage variable alive until the holder has finished with it.
    platform::kernel::JoinThread(t, platform::kernel::kWaitInfinite);
    platform::kernel::CloseThread(t);
    EXPECT_EQ(stage.load(), 3);
    EXPECT_EQ(g_snd.nesting, 0);
}

TEST_F(SndLockTest, AbortTextNamesFileAndLineAndThePrintIsBounded) {
    std::string text;
    try {
        // The site is stored first and SNDI_abort adds it to the text.
        SNDI_setabortsite("audio/snd/x.cpp", 42);
        SNDI_abort("F - %s.\n", std::string(300, 'A').c_str());
    } catch (const test::SndAborted& aborted) {
        text = aborted.text;
    }
    // The message is cut to 255 characters, 4 for "F - " and 251 of the A's, which also loses the
    // ending. File and line are added after the cut, so they survive it.
    EXPECT_EQ(text, "F - " + std::string(251, 'A') + " FILE audio/snd/x.cpp LINE 42\n");
    EXPECT_EQ(g_snd.aborted, 1);

    // The debug print: a null format prints nothing, long text is cut.
    EXPECT_EQ(SNDI_printf(nullptr), 0);
    // The print keeps 391 characters and answers 0 even when it cuts.
    EXPECT_EQ(SNDI_printf("%s", std::string(500, 'B').c_str()), 0);
    EXPECT_EQ(monitor.output, std::string(391, 'B'));
}

TEST_F(SndLockTest, VectoringToTheRegistryLockSharesOneLock) {
    // The registry has to be initialized before its lock can be taken over, and the library must
    // not be yet; the last check covers that other end.
    EXPECT_EQ(AbortOf([] { Snd::System::VectorToKoriMutex(); }),
              "Snd::System::VectorToKoriMutex - KORI MUST BE INITIALIZED BEFORE VECTORING TO IT'S MUTEX.\n");
    Kori::System::SetAllocator(GetDefaultAllocator());
    Kori::System::Init();
    EXPECT_EQ(Snd::System::VectorToKoriMutex(), 0);
    // Asking a second time before Init is accepted.
    EXPECT_EQ(Snd::System::VectorToKoriMutex(), 0);
    InitObject();
    // The sharing is checked from both sides: entering the library locks the registry, and locking
    // the registry makes the caller a holder of the library's lock.
    SNDSYS_entercritical();
    EXPECT_TRUE(Kori::System::IsLocked());
    SNDSYS_leavecritical();
    Kori::System::Lock();
    EXPECT_TRUE(SNDI_isheldbycaller());
    Kori::System::Unlock();
    EXPECT_EQ(AbortOf([] { Snd::System::VectorToKoriMutex(); }),
              "Snd::System::VectorToKoriMutex - MUST BE CALLED BEFORE Snd::System::Init().\n");
}

TEST_F(SndLockTest, VectorToBasaltRoutesAbortsAndRestoresAtExit) {
    static std::vector<std::string> texts;
    texts.clear();
    struct Handler {
        static void Record(const char* format, ...) {
            va_list args;
            va_start(args, format);
            // The handler takes the first variable argument as the finished text and throws, so
            // control returns to AbortOf.
            texts.push_back(va_arg(args, const char*));
            va_end(args);
            throw test::SndAborted{texts.back()};
        }
    };
    const BASALT_ABORTHANDLER previous = BASALT_setabortmessage(Handler::Record);
    SNDI_resetbasaltlinkfortests();
    EXPECT_EQ(Snd::System::VectorToBasalt(), 0);
    InitObject();
    EXPECT_EQ(AbortOf([] { SNDI_ABORT("X - Y.\n"); }), "X - Y.\n");
    ASSERT_EQ(texts.size(), 1u);
    // The site follows the message's own line end here, as nothing was cut.
    EXPECT_EQ(texts[0].rfind("X - Y.\n FILE ", 0), 0u);

    // The abort above left this flag set; it is cleared so that the exit handlers meet the library
    // as in a normal run and restore it.
    g_snd.aborted = 0;
    SYSTEM_runexithandlers();
    EXPECT_FALSE(Snd::System::IsInitialized());
    // The handler is global, so the earlier one goes back for later tests.
    BASALT_setabortmessage(previous);
}

TEST_F(SndLockTest, ClientTablesKeepOrderAndLimits) {
    static std::string order;
    order.clear();
    struct C {
        static void A() { order += 'a'; }
        static void B() { order += 'b'; }
        static void D() { order += 'd'; }
    };
    SNDSYS_add100hzclient(C::A);  // restored: ignored
    EXPECT_EQ(g_snd.count100hz, 0);
    InitFlat();
    SNDSYS_add100hzclient(C::A);
    SNDSYS_add100hzclient(C::B);
    SNDSYS_add100hzclient(C::D);
    // Removing the middle client closes the gap and keeps the order of the others, a then d.
    SNDSYS_remove100hzclient(C::B);
    SNDSYS_entercritical();
    iSNDserve();
    SNDSYS_leavecritical();
    EXPECT_EQ(order, "ad");
    // Two clients remain and four more fill the table at six, so the next one aborts. The same
    // function may be added repeatedly, each time taking a slot.
    for (int i = 0; i < 4; ++i) SNDSYS_add100hzclient(C::B);
    EXPECT_EQ(AbortOf([] { SNDSYS_add100hzclient(C::B); }), "SNDSYS_add100hzclient - OUT OF LIST SPACE.\n");
    // A is still in the 100 Hz table, but this call searches the server table, which is separate
    // and empty here.
    EXPECT_EQ(AbortOf([] { iSNDserverremoveclient(C::A); }), "iSNDserverremoveclient - COULDN'T FIND SERVER.\n");

    order.clear();
    iSNDserveraddclient(C::D);
    iSNDserveraddclient(C::A);
    SNDSYS_service();
    EXPECT_EQ(order, "da");
    SNDSYS_entercritical();
    // The service call takes the lock itself when called from outside; a caller already holding it
    // is refused.
    EXPECT_EQ(AbortOf([] { SNDSYS_service(); }),
              "SNDSYS_service - PLEASE CALL OUTSIDE OF SNDSYS_entercritical() SECTION, SEE DOCUMENTATION FOR MORE "
              "DETAILS.\n");
}

}  // namespace
