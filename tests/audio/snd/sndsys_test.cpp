// States, options, the object layer, the random source and the lists.
#include "audio/snd/cmn/snd.h"

#include <gtest/gtest.h>

#include <cstring>

#include "audio/snd/cmn/sndi.h"
#include "audio/snd/cmn/sndvoice.h"
#include "audio/snd/xbox/sndplat.h"
#include "tests/audio/snd/sndfixture.h"

namespace {

using test::AbortOf;
using SndSystemTest = test::SndTest;

// No init runs here: options can be read and set before the library starts, and values out of
// range are pulled to a usable one instead of being refused.
TEST_F(SndSystemTest, DefaultsThenPlatformClamps) {
    SNDSYSOPTS o;
    ASSERT_EQ(SNDSYS_getopts(&o), 0);
    EXPECT_EQ(o.minoutputrate, 8000);
    EXPECT_EQ(o.maxoutputrate, 48000);
    EXPECT_EQ(o.maxmaincpuvoices, 64);
    EXPECT_EQ(o.maxhwvoices, 176);
    EXPECT_EQ(o.maxbanks, 16);
    EXPECT_EQ(o.outputrate, 48000);
    EXPECT_EQ(o.maincpuvoices, 32);
    EXPECT_EQ(o.hwvoices, 176);
    EXPECT_EQ(o.updateperiod, -1.0f);
    EXPECT_EQ(o.stealequal, 1);
    EXPECT_EQ(o.maxpacketplayers, 16);
    EXPECT_EQ(o.outputchannels + o.outputlfe, 6);
    EXPECT_EQ(o.heapthreshold, 90);
    EXPECT_EQ(o.rendermodes[0], 0x420);
    EXPECT_EQ(o.rendermodes[1], 0x24);

    // Each value from here is one the platform does not take. The rate of 96 rises to the minimum
    // of 8000, 200 hardware voices fall to 176, 100 software voices to 64 and 40 packet players to
    // 32, while the channel count and the render mode return to 5 and 0x420.
    o.outputrate = 96;
    o.hwvoices = 200;
    o.maincpuvoices = 100;
    o.maxpacketplayers = 40;
    o.outputchannels = 2;
    o.rendermodes[0] = 0x404;
    o.updateperiod = 200.0f;
    o.maxoutputrate = 1;  // capabilities are read-only
    SNDSYS_setopts(&o);
    // Reads the options back over the local struct, so the checks see what the library kept and
    // not what was asked for.
    SNDSYS_getopts(&o);
    EXPECT_EQ(o.outputrate, 8000);
    EXPECT_EQ(o.hwvoices, 176);
    EXPECT_EQ(o.maincpuvoices, 64);
    EXPECT_EQ(o.maxpacketplayers, 32);
    EXPECT_EQ(o.outputchannels, 5);
    EXPECT_EQ(o.rendermodes[0], 0x420);
    EXPECT_EQ(o.maxoutputrate, 48000);
    EXPECT_EQ(g_snd.workingPeriod, 100.0f);
    EXPECT_FLOAT_EQ(g_snd.varIncrement, 0.1f);
    // The clamped counts together: 176 hardware and 64 software voices.
    EXPECT_EQ(g_snd.totalVoices, 240);
}

TEST_F(SndSystemTest, InitReportsItsSettingsAndASecondInitOnlyTheBanner) {
    InitFlat();
    const std::vector<std::string> expected = {
        "[SNDSYS_init] Random seed: 0.",      "[SNDSYS_init] Output rate: 48000.",
        "[SNDSYS_init] Output channels: 5.",  "[SNDSYS_init] Output LFE: 1.",
        "[SNDSYS_init] Max banks: 16.",       "[SNDSYS_init] Main CPU voices: 32.",
        "[SNDSYS_init] DS2D HW voices: 176.", "[SNDSYS_init] Resample quality: 0%.",
        "[SNDSYS_init] Update period: 20.000000 (VBL)",
        "[SNDSYS_init] Render mode 0 is Pan spatialized DS2D Hardware.",
        "[SNDSYS_init] Render mode 1 is Pan spatialized Main CPU software audio rendering.",
    };
    // The settings are compared with the end of the output, so lines between the banner and them
    // do not matter.
    std::vector<std::string> lines = OutputLines();
    ASSERT_GE(lines.size(), expected.size());
    EXPECT_EQ(lines[0].rfind("SNDlibauthor: ", 0), 0u);
    EXPECT_NE(lines[0].find(" V9.04.00"), std::string::npos);
    EXPECT_EQ(std::vector<std::string>(lines.end() - expected.size(), lines.end()), expected);

    // A copy of the whole heap, to show that a second init returns 0 without changing a byte of
    // it.
    const std::vector<uint8_t> before(Heap(), Heap() + kHeapBytes);
    monitor.output.clear();
    EXPECT_EQ(SNDSYS_init(Heap(), kHeapBytes, SND_VERSION), 0);
    EXPECT_EQ(OutputLines().size(), 1u);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), Heap()));

    // On success the return value is the share of the heap that was used, in percent. A second
    // restore finds nothing initialised and returns an error.
    const int32_t percent = SNDSYS_restore();
    EXPECT_GT(percent, 0);
    EXPECT_TRUE(Printed("[Snd::System::Restore] " + std::to_string(percent) + "% of the SND Library heap was utilized.\n"));
    EXPECT_EQ(SNDSYS_restore(), SNDERR_NOTINIT);
}

TEST_F(SndSystemTest, MisuseAtInitAborts) {
    // The version holds two hex digits for each part, so 0x90301 is reported as 9.03.01.
    EXPECT_EQ(AbortOf([&] { SNDSYS_init(Heap(), kHeapBytes, 0x90301); }),
              "SNDSYS_init - APPLICATION COMPILED WITH SND.H VERSION 9.03.01, BUT LINKED WITH LIBRARY VER 9.04.00. "
              "MAKE SURE TO USE THE PROPER SND.H FOR YOUR SND LIBRARY.\n");
    EXPECT_EQ(AbortOf([&] { SNDSYS_init(nullptr, kHeapBytes, SND_VERSION); }),
              "SNDSYS_create - HEAP POINTER WAS NULL.\n");
    EXPECT_EQ(AbortOf([&] { SNDSYS_init(Heap(), 100, SND_VERSION); }),
              "SNDSYS_create - HEAP OF 100 BYTES TOO SMALL.\n");
    // None of the three aborted calls may leave the library marked as initialised.
    EXPECT_FALSE(Snd::System::IsInitialized());
}

TEST_F(SndSystemTest, ObjectLayerCallsThenFlatCallsAbort) {
    // One setter call before any init is enough to commit the program to the object layer, after
    // which the flat init aborts.
    EXPECT_EQ(Snd::System::SetMaxBanks(8), 0);
    EXPECT_EQ(AbortOf([&] { SNDSYS_init(Heap(), kHeapBytes, SND_VERSION); }),
              "Snd::System - MIXING CALLS TO OBSOLETE SNDSYS_getopts, SNDSYS_setopts, SNDSYS_init, AND "
              "SNDSYS_restore WITH Snd::System EQUIVALENTS IS ILLEGAL.\n");
}

TEST_F(SndSystemTest, ObjectLayerLifecycleAndPendingVoiceCounts) {
    EXPECT_EQ(AbortOf([] { Snd::System::Init(SND_VERSION); }),
              "Snd::SYSTEM::Init - MAIN CPU SND HEAP MUST BE SET FIRST.\n");
    // AbortOf leaves this flag set, and a restore that finds it set returns at once.
    g_snd.aborted = 0;  // so that Restore below does its work
    void* base = nullptr;
    int32_t size = 0;
    EXPECT_EQ(Snd::Memory::GetHeap(0, &base, &size), SNDERR_NOTINIT_OBJ);
    EXPECT_EQ(Snd::Memory::SetHeap(1, Heap(), kHeapBytes), SNDERR_INVALID);
    InitObject();
    EXPECT_EQ(Snd::Memory::GetHeap(0, &base, &size), 0);
    EXPECT_EQ(base, Heap());

    // Voice counts and output rate set while running only wait: GetVoices still gives 176, and the
    // voice total stays at 176 + 32 = 208, until ReInit applies them and it becomes 100 + 16 =
    // 116.
    EXPECT_EQ(Snd::System::SetVoices(2, 100), 0);
    EXPECT_EQ(Snd::System::SetVoices(0, 16), 0);
    EXPECT_EQ(Snd::System::SetOutputRate(0, 24000), 0);
    uint8_t count = 0;
    Snd::System::GetVoices(2, &count);
    EXPECT_EQ(count, 176);
    EXPECT_EQ(g_snd.voiceCount, 208);

    ASSERT_EQ(Snd::System::ReInit(), 0);
    Snd::System::GetVoices(2, &count);
    EXPECT_EQ(count, 100);
    Snd::System::GetVoices(0, &count);
    EXPECT_EQ(count, 16);
    int32_t rate = 0;
    Snd::System::GetOutputRate(0, &rate);
    EXPECT_EQ(rate, 24000);
    EXPECT_EQ(g_snd.voiceCount, 116);
    // 1200 frames at the new rate of 24000 are 50 ms, so the ring was sized again for that rate.
    EXPECT_EQ(SNDDRV_schedule().ringFrames, 1200);

    EXPECT_EQ(Snd::System::Restore(), 0);
    EXPECT_FALSE(Snd::System::IsInitialized());
    EXPECT_EQ(AbortOf([] { Snd::System::ReInit(); }),
              "Snd::System::ReInit - REINIT CAN ONLY BE CALLED WHEN SND IS IN THE INITIALIZED STATE.\n");
}

TEST_F(SndSystemTest, ReInitRefusesWhileVoicesPlay) {
    InitObject();
    // Writing the state into one voice's record is enough to count as active; no sound has to be
    // started.
    g_snd.voices[3].state = SNDVOICE_INUSE;
    EXPECT_EQ(AbortOf([] { Snd::System::ReInit(); }),
              "Snd::System::ReInit - REINIT SHOULD ONLY BE CALLED WHEN NO VOICES ARE ACTIVE.\n");
    EXPECT_EQ(AbortOf([&] { Snd::Memory::SetHeap(0, Heap(), kHeapBytes); }),
              "Snd::Memory::SetHeap - A HEAP CAN ONLY BE SET WHEN SND IS IN A RESTORED STATE.\n");
}

TEST_F(SndSystemTest, SettersConvertAndCheckTheirRanges) {
    float value = 0;
    // The rate is stored as a period in milliseconds: 50 updates a second become 1000 / 50 = 20.
    Snd::System::SetUpdateRate(50.0f);
    EXPECT_EQ(g_snd.opts.updateperiod, 20.0f);
    Snd::System::GetUpdateRate(&value);
    EXPECT_EQ(value, 50.0f);
    Snd::System::SetUpdateRate(-1.0f);
    Snd::System::GetUpdateRate(&value);
    EXPECT_EQ(g_snd.opts.updateperiod, 20.0f);  // a negative rate leaves the period

    // Stored in whole percent with the fraction dropped, so 0.755 becomes 75.
    Snd::Memory::SetHeapThreshold(0, 0.755f);
    EXPECT_EQ(g_snd.opts.heapthreshold, 75);
    EXPECT_EQ(AbortOf([] { Snd::Memory::SetHeapThreshold(0, 1.5f); }),
              "Snd::Memory::SetHeapThreshold - THRESHOLD RANGE IS 0.0 TO 1.0.\n");

    int32_t nearest = 0;
    Snd::System::GetNearestOutputRate(0, 96000, &nearest);
    EXPECT_EQ(nearest, 48000);
    Snd::System::GetNearestOutputRate(0, 100, &nearest);
    EXPECT_EQ(nearest, 8000);
    EXPECT_EQ(Snd::System::GetNearestOutputRate(1, 100, &nearest), SNDERR_INVALID);
    Snd::System::SetResampleQuality(0, 0.5f);
    Snd::System::GetResampleQuality(0, &value);
    EXPECT_FLOAT_EQ(value, 0.5f);
    EXPECT_EQ(Snd::System::SetCpuAffinity(), SNDERR_INVALID);
    EXPECT_EQ(Snd::System::SetPlatformWord(7), 0);
}

TEST(SndTranslateTest, FlatCodesBecomeObjectCodes) {
    // Several flat codes share an object code, such as -9 and -6 that both give -2, so the
    // translation cannot be turned back. It needs no library state, hence the plain TEST.
    const std::pair<int32_t, int32_t> cases[] = {{0, 0},    {-19, -1}, {-18, -7}, {-15, -8}, {-14, -4}, {-10, -9},
                                                 {-9, -2},  {-6, -2},  {-8, -10}, {-7, -11}, {-5, -6},  {-1, -6}};
    for (auto [flat, object] : cases) EXPECT_EQ(Snd::TranslateResult(flat), object) << flat;
}

TEST_F(SndSystemTest, RandomSourceCarriesBetweenItsWords) {
    SNDI_seedrandom(0);
    EXPECT_EQ(g_snd.random[0], 0xF22D0E56u);
    SNDI_seedrandom(1);
    EXPECT_EQ(g_snd.random[5], 0x6FDF3B65u);

    // s4 + s5 carries into s3, s2, s1 and s0.
    const uint32_t carry[6] = {0, 0, 0, 0, 0xFFFFFFFFu, 1};
    // The state is written over directly, so the result rests on these six words and not on a
    // seed. Here 0xFFFFFFFF + 1 wraps to 0, and the carried 1 is what comes out; the last word
    // then steps from 1 to 2.
    std::copy(carry, carry + 6, g_snd.random);
    EXPECT_EQ(SNDI_random(), 1u);
    EXPECT_EQ(g_snd.random[5], 2u);
    // The increment runs from s5 all the way into s0, and so does the result.
    const uint32_t roll[6] = {5, 0, 0, 0, 0, 0xFFFFFFFFu};
    std::copy(roll, roll + 6, g_snd.random);
    EXPECT_EQ(SNDI_random(), 5u);
    EXPECT_EQ(g_snd.random[0], 5u);
    EXPECT_EQ(g_snd.random[1], 0u);
}

TEST_F(SndSystemTest, ListsLinkAtBothEndsAndUnlinkAnywhere) {
    SNDLINKLIST list;
    SNDLINKI_init(&list);
    SNDLINKNODE a{}, b{}, c{}, d{};
    // Pushing b, then a, at the head and c, then d, at the tail gives the order a, b, c, d. The
    // lists link the caller's own nodes, so the pops return these same addresses.
    SNDLINKI_push(&list, &b);
    SNDLINKI_push(&list, &a);
    SNDLINKI_pushtail(&list, &c);
    SNDLINKI_pushtail(&list, &d);
    EXPECT_EQ(list.count, 4);
    SNDLINKI_remove(&list, &c);  // inner
    // With c already gone, removing d has to move the tail back to b and end the chain there.
    SNDLINKI_remove(&list, &d);  // tail
    EXPECT_EQ(list.tail, &b);
    EXPECT_EQ(b.next, nullptr);
    EXPECT_EQ(SNDLINKI_pop(&list), &a);
    EXPECT_EQ(SNDLINKI_pop(&list), &b);
    EXPECT_EQ(SNDLINKI_pop(&list), nullptr);
    // The pop that empties the list must clear the tail as well, or the next pushtail would link
    // behind a node no longer in the list.
    EXPECT_EQ(list.tail, nullptr);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(AbortOf([&] { SNDLINKI_pushtail(&list, nullptr); }), "SNDLINKI_pushtail - PUSHED A NULL NODE.\n");

    CListStack stack;
    CListStackNode x{}, y{};
    stack.Push(&x);
    stack.Push(&y);
    EXPECT_EQ(stack.Pop(), &y);
    EXPECT_EQ(stack.Pop(), &x);
    EXPECT_EQ(stack.Pop(), nullptr);
    EXPECT_EQ(AbortOf([&] { stack.Push(nullptr); }), "CListStack::Push - PUSHED A NULL NODE.\n");
}

TEST_F(SndSystemTest, PlayOptionDefaultsAndVoiceRecords) {
    SNDPLAYOPTS opts;
    // Filled with a non-zero pattern so that the fields expected to be 0, such as fxlevel0 and
    // highpass, prove that they were written.
    std::memset(&opts, 0x5A, sizeof opts);
    SNDplaysetdef(&opts);
    EXPECT_EQ(opts.vol, 127);
    EXPECT_EQ(opts.bend, 64);
    EXPECT_EQ(opts.keynum, 60);
    EXPECT_EQ(opts.fxlevel0, 0);
    EXPECT_EQ(opts.pitchmult, 4096);
    EXPECT_EQ(opts.lowpass, 0xFFFF);
    EXPECT_EQ(opts.highpass, 0);
    EXPECT_EQ(AbortOf([] { SNDplaysetdef(nullptr); }), "SNDplaysetdef - POINTER PASSED WAS NULL.\n");

    // The abort just provoked set this flag; it is cleared before the library is started for the
    // voice checks.
    g_snd.aborted = 0;
    InitFlat();
    // 176 hardware and 32 software voices, which makes 207 the last valid index.
    ASSERT_EQ(g_snd.voiceCount, 208);
    EXPECT_EQ(g_snd.voices[207].fxlevels[0], 1.0f);
    // A group's anchor is only released while another member plays; the
    // last member's release frees both.
    for (int v : {0, 1}) {
        g_snd.voices[v].state = SNDVOICE_INUSE;
        g_snd.voices[v].handle = v;
        g_snd.voices[v].groupid = 5;
    }
    // Voices 0 and 1 now form group 5 by hand, with voice 0 as its anchor.
    g_snd.voices[0].groupanchor = 1;
    g_snd.serverTick = 77;
    // The anchor goes first, while voice 1 still plays, so it only becomes released. Freeing voice
    // 1 then frees both, stamps voice 1's age with the tick of 77 and clears the anchor's group.
    SNDVOICEI_free(0);
    EXPECT_EQ(g_snd.voices[0].state, SNDVOICE_RELEASED);
    SNDVOICEI_free(1);
    EXPECT_EQ(g_snd.voices[0].state, SNDVOICE_FREE);
    EXPECT_EQ(g_snd.voices[1].state, SNDVOICE_FREE);
    EXPECT_EQ(g_snd.voices[1].age, 77u);
    EXPECT_EQ(g_snd.voices[0].groupid, 0);
}

TEST_F(SndSystemTest, RestoreAfterAnAbortDoesNothing) {
    InitFlat();
    EXPECT_NE(AbortOf([] { SNDI_ABORT("TEST - FAILED.\n"); }), "");
    // Returns 0 instead of a percentage and leaves the library initialised, which is why a test
    // that wants a real restore after an abort clears g_snd.aborted first.
    EXPECT_EQ(SNDSYS_restore(), 0);
    EXPECT_TRUE(Snd::System::IsInitialized());
}

}  // namespace
