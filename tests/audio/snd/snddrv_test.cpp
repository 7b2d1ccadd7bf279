// The driver's mixing schedule under the recording device's scripted cursor,
// the variable-rate clients and the real thread on the manual clock.
#include <gtest/gtest.h>

#include <vector>

#include <cstring>

#include "audio/snd/cmn/sndi.h"
#include "audio/snd/xbox/sndplat.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/thread.h"
#include "tests/audio/snd/sndfixture.h"
#include "tests/support/kernelfixture.h"

namespace {

using SndDriverTest = test::SndTest;

// The pass body at a scripted read position (in frames).
void PassAt(test::RecordingSoundDevice& device, uint32_t frame) {
    // The scripted cursor counts bytes: a frame is six 16-bit samples, 12 bytes, so frame 967
    // becomes 11604. It is queued before the pass because the pass reads it.
    device.cursors.push_back(frame * 12);
    SNDDRV_pass();
}

// The ring holds 50 ms and the lead 20 ms. Only the ring is rounded down to 16 frames: at 44100
// Hz, 2205 becomes 2192, while the lead stays at 882.
TEST_F(SndDriverTest, RingAndLeadFollowTheOutputRate) {
    const int32_t cases[][3] = {{48000, 2400, 960}, {44100, 2192, 882}, {8000, 400, 160}};
    for (const auto& c : cases) {
        SNDSYSOPTS o;
        SNDSYS_getopts(&o);
        o.outputrate = static_cast<uint16_t>(c[0]);
        SNDSYS_setopts(&o);
        InitFlat();
        EXPECT_EQ(SNDDRV_schedule().ringFrames, c[1]) << c[0];
        EXPECT_EQ(SNDDRV_schedule().leadFrames, c[2]) << c[0];
        SNDSYS_restore();
    }
}

TEST_F(SndDriverTest, FillsToTheLeadAndAcrossTheWrapInTwoPieces) {
    InitFlat();
    PassAt(device, 0);
    EXPECT_EQ(SNDDRV_schedule().writePos, 960);
    EXPECT_EQ(g_snd.serverTick, 2u);  // ticks at frames 0 and 480
    PassAt(device, 967);              // target rounds down to 16 frames: 1920
    EXPECT_EQ(SNDDRV_schedule().writePos, 1920);

    // Mark the ring, then wrap: 1920..2400 and 0..480 are mixed, the rest kept.
    int16_t* ring = const_cast<int16_t*>(SNDDRV_ring());
    // Every sample becomes 0x5555, so a frame the pass mixed can be told from one it left alone.
    std::memset(ring, 0x55, 2400 * 12);
    // The target is 1920 + 960 = 2880, which wraps at 2400 to 480. The 960 new frames hold two
    // more ticks, from 4 to 6.
    PassAt(device, 1920);
    EXPECT_EQ(SNDDRV_schedule().writePos, 480);
    EXPECT_EQ(g_snd.serverTick, 6u);
    auto marked = [&](int frame) { return ring[frame * 6] == 0x5555; };
    EXPECT_FALSE(marked(0));
    EXPECT_FALSE(marked(479));
    EXPECT_TRUE(marked(480));
    EXPECT_TRUE(marked(1919));
    EXPECT_FALSE(marked(1920));
    EXPECT_FALSE(marked(2399));
}

// A tick at 44100 Hz is 441 frames, not a multiple of 16, so tick lengths must vary. Ticks of a
// constant 432 frames would lag by 18 at the second tick and fail the check against the running
// total.
TEST_F(SndDriverTest, TicksFallOn16FrameBoundariesWithoutDrift) {
    SNDSYSOPTS o;
    SNDSYS_getopts(&o);
    o.outputrate = 44100;
    SNDSYS_setopts(&o);
    InitFlat();
    SNDSYS_entercritical();
    int32_t previous = 0;
    std::vector<int16_t> mix(1024 * 6);
    for (int tick = 1; tick <= 3000; ++tick) {
        // Asking for just the frames left until the next tick ends the call on a tick boundary.
        // With none left it asks for one block of 16.
        SNDDRV_fillmix(mix.data(), SNDDRV_schedule().framesUntilTick > 0 ? SNDDRV_schedule().framesUntilTick : 16);
        const SNDDRVSCHEDULE& s = SNDDRV_schedule();
        ASSERT_EQ((s.framesScheduled - previous) % 16, 0) << tick;
        ASSERT_LT(441 * s.tickCounter - s.framesScheduled, 16) << tick;
        previous = s.framesScheduled;
    }
    SNDSYS_leavecritical();
}

// Ten passes of two 10 ms ticks cover 200 ms. A period of -1 calls the client once a pass (10), 10
// ms once a tick (20) and 100 ms twice; 5 ms still gives 20, as a tick calls a client at most
// once.
TEST_F(SndDriverTest, VariableRateClientsFollowTheUpdatePeriod) {
    static int calls;
    struct Client {
        static void Count(uintptr_t) { ++calls; }
        static void RemoveSelf(uintptr_t node) { SNDI_removevarclient(reinterpret_cast<SNDVARCLIENT*>(node)); }
    };
    const std::pair<float, int> cases[] = {{-1.0f, 10}, {10.0f, 20}, {100.0f, 2}, {5.0f, 20}};
    for (auto [period, expected] : cases) {
        SNDSYSOPTS o;
        SNDSYS_getopts(&o);
        o.updateperiod = period;
        SNDSYS_setopts(&o);
        InitFlat();
        calls = 0;
        // The node lives on the stack, so it has to leave the list before the scope ends, and
        // before the restore, which aborts while clients remain.
        SNDVARCLIENT counter{nullptr, nullptr, Client::Count, 0};
        SNDI_addvarclient(&counter);
        for (int i = 0; i < 10; ++i) PassAt(device, static_cast<uint32_t>(960 * i % 2400));  // 2 ticks each
        EXPECT_EQ(calls, expected) << period;
        SNDI_removevarclient(&counter);
        SNDSYS_restore();
    }
    SNDSYSOPTS o;
    SNDSYS_getopts(&o);
    o.updateperiod = -1.0f;
    SNDSYS_setopts(&o);
    InitFlat();
    // This client unlinks its own node during the walk. It stands ahead of the counter, so calls
    // == 1 shows that the walk still reaches the node after it.
    SNDVARCLIENT self{nullptr, nullptr, Client::RemoveSelf, 0};
    self.context = reinterpret_cast<uintptr_t>(&self);
    SNDVARCLIENT counter{nullptr, nullptr, Client::Count, 0};
    SNDI_addvarclient(&self);
    SNDI_addvarclient(&counter);
    calls = 0;
    PassAt(device, 0);
    EXPECT_EQ(g_snd.varClients.count, 1);
    EXPECT_EQ(calls, 1);
    SNDI_removevarclient(&counter);
}

TEST_F(SndDriverTest, RestoreWithAVariableClientLeftAborts) {
    InitFlat();
    SNDVARCLIENT node{nullptr, nullptr, [](uintptr_t) {}, 0};
    SNDI_addvarclient(&node);
    EXPECT_EQ(test::AbortOf([] { SNDSYS_restore(); }), "Snd::System::Restore - INTERNAL ERROR, VARIABLE CLIENTS: 1\n");
}

// The pass has to be the outermost holder of the lock; a caller already inside the critical
// section gets an abort.
TEST_F(SndDriverTest, ThePassRefusesANestedLock) {
    InitFlat();
    SNDSYS_entercritical();
    EXPECT_EQ(test::AbortOf([] { SNDDRV_pass(); }), "SNDDRV_Thread - MUTEX CODE FAILED.\n");
}

TEST_F(SndDriverTest, TheThreadRunsAPassEvery10MillisecondsOfTheKernelClock) {
    // The clock is put in place before InitFlat, so the driver thread's first wait already runs on
    // it.
    test::ManualClock clock;
    SNDDRV_setthreadenabled(true);
    InitFlat();
    // The device is read only while the thread waits: after an advance the
    // thread has left its wait once the clock returns, so a wait count of one
    // again means its pass is over.
    auto passesOnceWaiting = [&] {
        // The number of tries is bounded, so a stuck thread ends in a failed count and not in a
        // hang.
        for (int i = 0; i < 20000 && platform::kernel::BlockedWaitCount() != 1; ++i)
            platform::kernel::SleepMilliseconds(1);
        return device.Count("GetPlayCursor");
    };
    EXPECT_EQ(passesOnceWaiting(), 1u);
    clock.AdvanceMilliseconds(9);
    EXPECT_EQ(passesOnceWaiting(), 1u);
    clock.AdvanceMilliseconds(1);
    EXPECT_EQ(passesOnceWaiting(), 2u);
    // A late pass (at 35 ms) waits 1 ms; the schedule then keeps to 40 ms.
    clock.AdvanceMilliseconds(25);
    // The jump from 10 to 35 ms skips the due times 20 and 30, yet only one pass follows at once.
    // The next ones come at 36 and 40 ms, with none at 39.
    EXPECT_EQ(passesOnceWaiting(), 3u);
    clock.AdvanceMilliseconds(1);
    EXPECT_EQ(passesOnceWaiting(), 4u);
    clock.AdvanceMilliseconds(3);
    EXPECT_EQ(passesOnceWaiting(), 4u);
    clock.AdvanceMilliseconds(1);
    EXPECT_EQ(passesOnceWaiting(), 5u);
    // Restored here because the fixture's own reset runs after the body's locals, the manual clock
    // among them, are gone.
    EXPECT_GE(SNDSYS_restore(), 0);
}

}  // namespace
