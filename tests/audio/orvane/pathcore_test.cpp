/*
 * Exercises the library's entry guard and what depends on it: refusal of a second entry, service
 * passes, shutdown, and the report, abort and allocator hooks. A call made while the guard is held
 * by an ordinary call, or by a pass on its own thread, is refused, whereas a call that meets a
 * pass on another thread waits for it. The tests read g_path.busy and g_path.passes directly, so a
 * refused entry that left a count behind would show up. Several tests take the guard by hand, and
 * every successful enter has to be paired with its leave before ordinary calls work again.
 */
#include <atomic>
#include <chrono>
#include <thread>

#include "tests/audio/orvane/orvanefixture.h"

namespace test {
namespace {

using PathCoreTest = OrvaneTest;

// The refusal looks different from call to call: most return PATH_ERR_BUSY, but destroy and
// streambytes return 0 and createstreamimp returns null. After the leave, a busy count of 0 shows
// that the refused calls took nothing, and the track's control value is still 0 because the
// refused PATH_control never wrote it.
TEST_F(PathCoreTest, GuardedCallsFailAsBusyWhileTheGuardIsHeld) {
    ASSERT_EQ(AddMap(SmallMap()), 0);
    StreamTrack(kTrack0);
    ASSERT_TRUE(PATHI_enter());
    EXPECT_FALSE(PATHI_enter());
    EXPECT_EQ(PATH_control(kTrack0, 5), PATH_ERR_BUSY);
    EXPECT_EQ(PATH_event(kTrack0, 0x01000005), PATH_ERR_BUSY);
    EXPECT_EQ(PATH_addmapfile(LastImage().data(), static_cast<uint32_t>(LastImage().size())), PATH_ERR_BUSY);
    EXPECT_EQ(PATH_destroy(kTrack0), 0);
    EXPECT_EQ(PATH_createstreamimp(kTrack0, 4, 1.5f), nullptr);
    EXPECT_EQ(PATH_numevents(kTrack0), PATH_ERR_BUSY);
    EXPECT_EQ(PATH_streambytes(kTrack0, 1000), 0);
    PATHI_leave();
    EXPECT_EQ(g_path.busy.load(), 0u);
    EXPECT_EQ(Track(kTrack0)->control, 0);
    EXPECT_EQ(PATH_control(kTrack0, 5), 0);
    EXPECT_EQ(Track(kTrack0)->control, 5);
}

TEST_F(PathCoreTest, OfTwoThreadsEnteringAtOnceExactlyOneGetsIn) {
    ASSERT_EQ(AddMap(SmallMap()), 0);
    for (int round = 0; round < 200; ++round) {
        std::atomic<int> ready{0}, inside{0};
        auto enter = [&] {
            ready.fetch_add(1);
            // Each thread spins until both have arrived, so the two enters fall as close together
            // as possible.
            while (ready.load() < 2) {
            }
            if (PATHI_enter()) inside.fetch_add(1);
        };
        std::thread a(enter), b(enter);
        a.join();
        b.join();
        // The loser must also undo whatever it counted: one leave, made here for the winner after
        // both threads have ended, has to bring busy back to 0 before the next round.
        ASSERT_EQ(inside.load(), 1) << round;
        PATHI_leave();
        ASSERT_EQ(g_path.busy.load(), 0u);
    }
}

TEST_F(PathCoreTest, CallsWaitForAServicePassOnAnotherThreadButFailInsideOne) {
    // Before the library starts a pass leaves the guard alone, so the start
    // cannot find it taken.
    ASSERT_EQ(PATH_initialised(), 0);
    EXPECT_FALSE(PATHI_enterpass());
    EXPECT_EQ(g_path.busy.load(), 0u);
    EXPECT_EQ(g_path.passes.load(), 0u);
    ASSERT_EQ(AddMap(SmallMap()), 0);
    StreamTrack(kTrack0);
    std::atomic<int> step{0};
    // A plain int is enough, because it is read only after the join.
    int insidePass = 0;
    std::thread pass([&] {
        ASSERT_TRUE(PATHI_enterpass());
        // Waiting here would never end, as the thread would be waiting for itself, so the call
        // must fail at once.
        insidePass = PATH_control(kTrack0, 3);  // a callback of the pass: its own thread
        step.store(1);
        while (step.load() < 2) std::this_thread::yield();
        // Keeps the guard held for a while after step 2, giving the main thread time to make its
        // call and run into the pass.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        PATHI_leavepass();
    });
    while (step.load() < 1) std::this_thread::yield();
    step.store(2);
    // Met while the pass holds the guard: the game's call waits it out.
    EXPECT_EQ(PATH_control(kTrack0, 5), 0);
    pass.join();
    EXPECT_EQ(insidePass, PATH_ERR_BUSY);
    EXPECT_EQ(Track(kTrack0)->control, 5);
    EXPECT_EQ(g_path.busy.load(), 0u);
    EXPECT_EQ(g_path.passes.load(), 0u);
    // A pass never waits: one that meets a call is skipped.
    ASSERT_TRUE(PATHI_enter());
    // The enter runs on a thread of its own, so the refusal comes from the guard held by the main
    // thread and not from a pass nested in a call.
    std::thread skipped([] { EXPECT_FALSE(PATHI_enterpass()); });
    skipped.join();
    PATHI_leave();
    EXPECT_EQ(g_path.passes.load(), 0u);
}

// Carries the result out of the node callback, whose lambda captures nothing. It is set to 0
// before use, so finding PATH_ERR_BUSY in it also proves that the callback ran.
int g_callbackResult = 0;

TEST_F(PathCoreTest, CallFromInsideTheNodeCallbackIsBusy) {
    ASSERT_EQ(AddMap(SmallMap()), 0);
    StreamTrack(kTrack0);
    g_callbackResult = 0;
    PATH_setcallbacks([](uint32_t, int) { g_callbackResult = PATH_control(kTrack0, 9); }, nullptr, nullptr);
    Entered(kTrack0, [] { EXPECT_EQ(PATHI_resolvenode(-1, 0, 0, 1), 1); });
    EXPECT_EQ(g_callbackResult, PATH_ERR_BUSY);
    EXPECT_EQ(PATH_control(kTrack0, 9), 0);
}

TEST_F(PathCoreTest, ShutdownBeforeAnyProjectStillDeletesTheBindings) {
    // The game installs both bindings at start; a shutdown with no project
    // ever added must not leave them for the next start's install to destroy.
    const size_t live = m_allocator.live.size();
    g_path.busy.fetch_add(1);  // another call inside the library: nothing changes
    EXPECT_EQ(PATH_shutdown(), PATH_ERR_NOTINIT);
    EXPECT_EQ(m_allocator.live.size(), live);
    g_path.busy.fetch_sub(1);
    EXPECT_EQ(PATH_shutdown(), PATH_ERR_NOTINIT);
    // Exactly two blocks go, the file binding and the sound binding, even though the call still
    // answers PATH_ERR_NOTINIT.
    EXPECT_EQ(m_allocator.live.size(), live - 2);
    EXPECT_EQ(g_path.filebinding, nullptr);
    EXPECT_EQ(g_path.sndbinding, nullptr);
    EXPECT_EQ(g_path.busy.load(), 0u);
}

// Shutdown takes two calls here. The first returns 0 and leaves the project loaded because a track
// is alive; destroying that track brings the project count to 0, and the second call then returns
// 1 and frees the bindings.
TEST_F(PathCoreTest, ShutdownWaitsForTracksAndThenDeletesTheBindings) {
    ASSERT_EQ(AddMap(SmallMap()), 0);
    EXPECT_EQ(PATH_initialised(), 1);
    EXPECT_TRUE(Reported("V5.01.00"));
    StreamTrack(kTrack0);
    EXPECT_EQ(PATH_shutdown(), 0);
    EXPECT_TRUE(Reported("Couldn't shut down PATH.lib, 1 tracks remain active\n"));
    EXPECT_EQ(PATH_numprojects(), 1);
    EXPECT_EQ(PATH_destroy(kTrack0), 1);
    EXPECT_EQ(PATH_numprojects(), 0);
    const size_t live = m_allocator.live.size();
    EXPECT_EQ(PATH_shutdown(), 1);
    EXPECT_EQ(m_allocator.live.size(), live - 2);  // file and sound bindings
    EXPECT_EQ(g_path.filebinding, nullptr);
    EXPECT_EQ(PATH_shutdown(), PATH_ERR_NOTINIT);
    EXPECT_EQ(PATH_control(kTrack0, 1), PATH_ERR_BUSY);
}

TEST_F(PathCoreTest, DebugFlagsFilterEveryReport) {
    struct Case {
        int mode;
        uint32_t bits;
        uint32_t expected;
    };
    // The rows build on one another from 0: mode 2 replaces the flags (0x100), mode 1 adds bits
    // (0x100 with 0x20 gives 0x120), mode 0 clears bits (0x120 without 0x100 gives 0x20), and the
    // unknown mode 7 leaves 0x20 alone. Reordering them changes the expected values.
    const Case cases[] = {{2, 0x100, 0x100}, {1, 0x20, 0x120}, {0, 0x100, 0x20}, {7, 0xFFFF, 0x20}};
    PATH_setdebugflags(2, 0);
    for (const Case& c : cases) {
        PATH_setdebugflags(c.mode, c.bits);
        EXPECT_EQ(PATH_getdebugflags(), c.expected) << c.mode;
    }
    ASSERT_EQ(AddMap(SmallMap()), 0);
    StreamTrack(kTrack0);
    Log().reports.clear();
    // The flags are still 0x20 from the last row, so the out-of-range value 128 goes unreported.
    // The call returns 0 with or without the report.
    EXPECT_EQ(PATH_control(kTrack0, 128), 0);
    EXPECT_TRUE(Log().reports.empty());
    PATH_setdebugflags(1, PATH_DEBUG_ERROR);
    EXPECT_EQ(PATH_control(kTrack0, 128), 0);
    EXPECT_EQ(Reports(), "PATH_control - CONTROLLER VALUE OUT OF RANGE.\n");
}

TEST_F(PathCoreTest, PrintIsCutAt511CharactersAndTaggedThroughTheBinding) {
    const std::string longText(700, 'a');
    PATHI_print("%s", longText.c_str());
    ASSERT_EQ(Log().reports.size(), 1u);
    EXPECT_EQ(Log().reports[0], std::string(511, 'a'));
    m_file->UseTaggedHook();
    PATHI_print("x%d", 7);
    EXPECT_EQ(Log().reports.back(), "VN_mg  x7");
}

TEST_F(PathCoreTest, AbortGoesToTheBindingWithItsSource) {
    // The source is stored by a separate call before the abort, which appends it to the formatted
    // message as the FILE and LINE text.
    PATHI_setabortsource("orvane/pathfile.cpp", 42);
    PATHI_abort("broken %d\n", 3);
    ASSERT_EQ(Log().aborts.size(), 1u);
    EXPECT_EQ(Log().aborts[0], "broken 3\nFILE orvane/pathfile.cpp LINE 42\n");
}

// With no binding to take the message, the abort prints to standard output and returns. From then
// on the guard counts as taken, so even PATHI_init is refused.
TEST_F(PathCoreTest, AbortWithoutABindingLocksTheLibraryInsteadOfEndingTheProgram) {
    ASSERT_EQ(AddMap(SmallMap()), 0);
    StreamTrack(kTrack0);
    PATHI_setbindingsfortest(nullptr, nullptr);
    testing::internal::CaptureStdout();
    PATHI_abort("no way on");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("******** ORVANE LIBRARY ABORTED ********\n no way on"), std::string::npos);
    EXPECT_EQ(PATH_control(kTrack0, 3), PATH_ERR_BUSY);
    EXPECT_EQ(PATHI_init(), PATH_ERR_BUSY);
}

TEST_F(PathCoreTest, AllocatorHooksForwardTheKeptParametersAndAbortWithoutOne) {
    Zu::Allocator::AllocParam name(Zu::Allocator::ALLOC_PARAM_NAME, 7);
    PATH_setallocator(&m_allocator, &name);
    EXPECT_EQ(PATH_getallocator(), &m_allocator);
    void* block = PATHI_memalloc(24);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(m_allocator.sizes.back(), 24u);
    ASSERT_EQ(m_allocator.chains.back().size(), 1u);
    EXPECT_EQ(m_allocator.chains.back()[0], (std::pair<uint32_t, uintptr_t>{Zu::Allocator::ALLOC_PARAM_NAME, 7}));
    PATHI_memfree(block);

    PATH_setallocator(nullptr, nullptr);
    EXPECT_EQ(PATHI_memalloc(8), nullptr);
    ASSERT_EQ(Log().aborts.size(), 1u);
    // Only the start of the text is compared, as the source file and line that follow depend on
    // where the allocation hook sits.
    EXPECT_EQ(Log().aborts[0].rfind("PATHI_memalloc - no allocator assigned.FILE ", 0), 0u);
    PATH_setallocator(&m_allocator, nullptr);
}

}  // namespace
}  // namespace test
