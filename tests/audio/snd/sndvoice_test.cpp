// Voice allocation and stealing, groups, the volume and pitch formulas, the
// voice pass and the public voice controls.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <utility>

#include "audio/snd/cmn/sndvoice.h"
#include "tests/audio/snd/sndbankfixture.h"

namespace {

using test::AbortOf;
using test::BankWriter;
using test::PcmTone;

// Alloc and Free call the voice allocator directly, without a bank or a sound, so the tests can
// set voice fields in g_snd by hand and check each rule alone.
class SndVoiceTest : public test::SndBankTest {
protected:
    // Takes voices among [0, 4) on the hardware location.
    int32_t Alloc(int32_t channels, int32_t priority, int32_t* handle) {
        // A failed allocation returns a negative code, which must not be used as an index below.
        // On success channelvoices also lists the primary itself, so the loop covers every voice
        // taken.
        const int32_t primary = SNDVOICEI_alloc(channels, priority, handle, 0, 4);
        if (primary >= 0)
            for (int32_t i = 0; i < channels; ++i) g_snd.voices[g_snd.voices[primary].channelvoices[i]].playloc = 0x420;
        return primary;
    }
    // Enters the critical section itself, whereas Alloc does not. The stealing test therefore
    // takes the lock around its last Alloc.
    void Free(int32_t voice) {
        SNDSYS_entercritical();
        SNDVOICEI_free(voice);
        SNDSYS_leavecritical();
    }
};

TEST_F(SndVoiceTest, HandlesCarryASerialThatStepsBy256AndWrapsToZero) {
    int32_t h = 0;
    EXPECT_EQ(Alloc(1, 10, &h), 0);
    // A handle is the serial plus the voice index in the low byte: serial 256 and voice 0 give
    // 256.
    EXPECT_EQ(h, 256);
    // INT_MAX - 255 is 0x7FFFFF00, so adding 256 would leave the int32_t range. The serial
    // restarts at 0, and voice 1 gets the handle 0 + 1 = 1.
    g_snd.serial = INT_MAX - 255;  // the next step would turn negative
    EXPECT_EQ(Alloc(1, 10, &h), 1);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(SNDVOICEI_getvoice(1), 1);
    EXPECT_EQ(SNDVOICEI_getvoice(256), 0);
    EXPECT_EQ(SNDVOICEI_getvoice(512), SNDERR_BADVOICE);  // stale serial
    EXPECT_EQ(SNDVOICEI_getvoice(-1), SNDERR_BADVOICE);
    EXPECT_EQ(SNDVOICEI_getvoice(255), SNDERR_BADVOICE);
}

TEST_F(SndVoiceTest, TheOldestFreeVoiceIsTakenFirstAndChannelsSortAscending) {
    // The ages become 40, 30, 20 and 10; a smaller value means an older voice.
    for (int32_t v = 0; v < 4; ++v) g_snd.voices[v].age = 40 - v * 10;  // voice 3 oldest
    int32_t h = 0;
    EXPECT_EQ(Alloc(2, 10, &h), 2);  // voices 3 and 2, the lower is primary
    const SNDVOICE& p = g_snd.voices[2];
    EXPECT_EQ(p.primary, -1);
    EXPECT_EQ(p.channelvoices[0], 2);
    EXPECT_EQ(p.channelvoices[1], 3);
    // The second channel has no handle of its own and is reached through its primary, which marks
    // itself with primary -1.
    EXPECT_EQ(g_snd.voices[3].handle, -1);
    EXPECT_EQ(g_snd.voices[3].primary, 2);
}

// A thief takes the voice of lowest priority, and the oldest one on a tie. It needs a strictly
// higher priority unless stealequal is set, so 40 against 40 fails with 0 and takes voice 2 with
// 1, while 30 fails either way.
TEST_F(SndVoiceTest, StealingFollowsPriorityAgeAndTheEqualPrioritySetting) {
    struct Case {
        uint8_t stealequal;
        int32_t priority;
        int32_t expected;  // voice taken, or -9
    };
    // Voices 0..3 hold priorities 50, 40, 40, 101; voice 2 is older than 1.
    const Case cases[] = {
        {0, 50, 2}, {0, 40, SNDERR_NOVOICE}, {1, 40, 2}, {1, 30, SNDERR_NOVOICE}, {1, 127, 2},
    };
    for (const Case& c : cases) {
        // Every case starts from a restarted library, because a successful theft changes the
        // priorities the next case relies on.
        SNDSYS_restore();
        SNDSYSOPTS o;
        SNDSYS_getopts(&o);
        o.stealequal = c.stealequal;
        SNDSYS_setopts(&o);
        InitFlat();
        const int32_t priorities[4] = {50, 40, 40, 101};
        // Filling all four voices leaves none free, so the allocation after the loop can succeed
        // only by stealing.
        for (int32_t v = 0; v < 4; ++v) {
            int32_t h = 0;
            g_snd.serverTick = v == 2 ? 1 : 5;
            ASSERT_EQ(Alloc(1, priorities[v], &h), v);
        }
        // Voices 1 and 2 tie at priority 40, so their age decides which one is taken.
        g_snd.voices[2].age = 1;
        int32_t h = 0;
        SNDSYS_entercritical();
        const int32_t r = Alloc(1, c.priority, &h);
        SNDSYS_leavecritical();
        EXPECT_EQ(r, c.expected) << int(c.stealequal) << " " << c.priority;
        if (r >= 0) {
            EXPECT_EQ(g_snd.voices[r].priority, c.priority);
        }
    }
}

TEST_F(SndVoiceTest, AGroupAnchorIsReleasedUntilItsLastMemberGoes) {
    int32_t h[3];
    for (int32_t i = 0; i < 3; ++i) ASSERT_EQ(Alloc(1, 10, &h[i]), i);
    for (int32_t i = 0; i < 3; ++i) g_snd.voices[i].groupid = 9;
    g_snd.voices[2].groupanchor = 1;

    // The cursor is both input and output: -1 starts the walk, and each call moves it to the next
    // member. Starting from voice 1 still yields voice 0 first.
    int32_t cursor = -1;
    std::vector<int32_t> seen;
    while (SNDVOICEI_nextgroupvoice(1, &cursor)) seen.push_back(cursor);
    EXPECT_EQ(seen, (std::vector<int32_t>{0, 1, 2}));

    Free(2);  // the anchor with members left: released, still allocated
    EXPECT_EQ(g_snd.voices[2].state, SNDVOICE_RELEASED);
    // Voice 1 is still a member, so freeing voice 0 leaves the released anchor allocated.
    Free(0);
    EXPECT_EQ(g_snd.voices[0].state, SNDVOICE_FREE);
    EXPECT_EQ(g_snd.voices[2].state, SNDVOICE_RELEASED);
    Free(1);  // the last member takes the released anchor with it
    EXPECT_EQ(g_snd.voices[1].state, SNDVOICE_FREE);
    EXPECT_EQ(g_snd.voices[2].state, SNDVOICE_FREE);

    int32_t lone = 0;
    ASSERT_EQ(Alloc(1, 10, &lone), 0);
    // With no other voice allocated, the walk yields the given voice once and then ends, so the
    // same loop also serves a single sound.
    cursor = -1;
    EXPECT_TRUE(SNDVOICEI_nextgroupvoice(0, &cursor));
    EXPECT_EQ(cursor, 0);
    EXPECT_FALSE(SNDVOICEI_nextgroupvoice(0, &cursor));
}

TEST_F(SndVoiceTest, CentsBecomeLinearPitch) {
    // 4096 is the unchanged pitch, and each 1200 cents doubles or halves it. The values between
    // octaves are pinned as the function rounds them: 100 cents gives 4336, where the exact result
    // is about 4339.6.
    const int32_t cases[][2] = {{0, 4096},     {1200, 8192}, {-1200, 2048}, {2400, 16384},
                                {-2400, 1024}, {100, 4336},  {-100, 3864},  {1199, 8176}};
    for (const auto& c : cases) EXPECT_EQ(iSNDdetunetolinear(c[0]), c[1]) << c[0];
    // Far out of range stays cheap and saturates or reaches 0.
    EXPECT_EQ(iSNDdetunetolinear(INT_MAX / 2), 0xFFFF);
    EXPECT_EQ(iSNDdetunetolinear(INT_MIN / 2), 0);
}

TEST_F(SndVoiceTest, PitchAddsBendAndLfoToTheDetune) {
    SNDVOICE& v = g_snd.voices[0];
    v.detune = 0;
    v.bendrange = 1200;
    v.bend = 127;  // (127 - 64) x 1200 >> 6 = 1181 cents
    v.pitchmult = 4096;
    // Cleared so that the check below proves the call filled it in.
    v.linearpitch = 0;
    SNDI_calcpitch(0);
    EXPECT_EQ(v.linearpitch, iSNDdetunetolinear(1181));
    // The multiplier scales only finalpitch, with 4096 as one, so 2048 gives half of linearpitch.
    v.pitchmult = 2048;
    SNDI_calcpitch(0);  // the cached linear pitch stays
    EXPECT_EQ(v.finalpitch, v.linearpitch / 2);
}

TEST_F(SndVoiceTest, PlayOptionsAreCheckedAndTheTimeMultiplierClamped) {
    struct Case {
        void (*set)(SNDPLAYOPTS&);
        const char* message;
    };
    // Each case spoils one field, with a different value, so the message shows which check fired.
    // The elevation of 16384 is the first value above its limit.
    const Case cases[] = {
        {[](SNDPLAYOPTS& o) { o.keynum = -1; }, "SNDI_checkplayopts - KEYNUM OF -1 OUT OF RANGE 0..127.\n"},
        {[](SNDPLAYOPTS& o) { o.velocity = -2; }, "SNDI_checkplayopts - VELOCITY OF -2 OUT OF RANGE 0..127.\n"},
        {[](SNDPLAYOPTS& o) { o.vol = -3; }, "SNDI_checkplayopts - VOL OF -3 OUT OF RANGE 0..127.\n"},
        {[](SNDPLAYOPTS& o) { o.drylevel = -4; }, "SNDI_checkplayopts - DRYLEVEL OF -4 OUT OF RANGE 0..127.\n"},
        {[](SNDPLAYOPTS& o) { o.fxlevel0 = -5; }, "SNDI_checkplayopts - FXLEVEL0 OF -5 OUT OF RANGE 0..127.\n"},
        {[](SNDPLAYOPTS& o) { o.bend = -6; }, "SNDI_checkplayopts - BEND OF -6 OUT OF RANGE 0..127.\n"},
        {[](SNDPLAYOPTS& o) { o.elevation = 16384; },
         "SNDI_checkplayopts - ELEVATION OF 16384 OUT OF RANGE -16384..16383.\n"},
    };
    for (const Case& c : cases) {
        // Fresh options for each case keep an earlier bad field from aborting first.
        SNDPLAYOPTS o = Options();
        c.set(o);
        EXPECT_EQ(AbortOf([&] { SNDI_checkplayopts(&o); }), c.message);
    }
    SNDPLAYOPTS o = Options();
    // Unlike the fields above, timemult does not abort: it is clamped in the caller's struct to
    // 2048..8192, with a warning.
    o.timemult = 9000;
    SNDI_checkplayopts(&o);
    EXPECT_EQ(o.timemult, 8192);
    EXPECT_TRUE(Printed("[SNDPLAYOPTS] Warning - timemult of 9000 out of range, clamping to 0x2000.\n"));
    o.timemult = 100;
    SNDI_checkplayopts(&o);
    EXPECT_EQ(o.timemult, 2048);
    EXPECT_TRUE(Printed("[SNDPLAYOPTS] Warning - timemult of 100 out of range, clamping to 2048.\n"));
    EXPECT_EQ(AbortOf([] { SNDplaysetdef(nullptr); }), "SNDplaysetdef - POINTER PASSED WAS NULL.\n");
}

TEST_F(SndVoiceTest, ControlsCheckStateLockAndHandle) {
    const int32_t bank = Add(BankWriter().Add(PcmTone(4800, 1000)));
    const int32_t h = Play(bank, 0);
    ASSERT_GE(h, 0);
    EXPECT_EQ(AbortOf([&] { SNDvol(h, 10); }),
              "SNDvol - PLEASE CALL INSIDE SNDSYS_entercritical() SECTION, SEE DOCUMENTATION FOR MORE DETAILS.\n");
    SNDSYS_entercritical();
    // Adding 256 keeps the voice index but changes the serial, which makes a stale handle for a
    // voice that is playing.
    EXPECT_EQ(SNDvol(h + 256, 10), SNDERR_BADVOICE);
    EXPECT_EQ(SNDautovol(h + 256, 1, 10), SNDERR_BADVOICE);
    EXPECT_EQ(SNDstop(h + 256), SNDERR_BADVOICE);
    EXPECT_EQ(SNDCTRL_getprogvol(h + 256), SNDERR_BADVOICE);
    EXPECT_EQ(SNDCTRL_drylevel(h + 256, 1), SNDERR_BADVOICE);
    // The return value is 0 here and for the live handle below, so it does not tell a caller that
    // the handle was stale.
    EXPECT_EQ(SNDCTRL_timemult(h + 256, 4096), 0);
    SNDSYS_leavecritical();
    // An abort leaves the lock: each case enters it afresh.
    const std::pair<std::function<void()>, const char*> aborts[] = {
        {[&] { SNDvol(h, 128); }, "SNDvol - vol OF 128 IS OUT OR RANGE.\n"},
        {[&] { SNDautovol(h, 1, -2); }, "SNDautovol - targetvol OF -2 OUT OF RANGE.\n"},
        {[&] { SNDCTRL_drylevel(h, 200); }, "SNDCTRL_drylevel - LEVEL OF 200 OUT OF RANGE.\n"},
        {[&] { SNDmastervol(128); }, "SNDmastervol - VOLUME OF 128 OUT OR RANGE.\n"},
    };
    for (const auto& [f, message] : aborts) {
        EXPECT_EQ(AbortOf([&] {
                      SNDSYS_entercritical();
                      f();
                  }),
                  message);
    }
    SNDSYS_entercritical();
    EXPECT_EQ(SNDvol(h, 64), h & 0xFF);
    EXPECT_EQ(SNDCTRL_getprogvol(h), 64);
    EXPECT_EQ(SNDCTRL_timemult(h, 100), 0);
    EXPECT_EQ(Voice(h).timemult, 2048);
    EXPECT_TRUE(Printed("[SNDCTRL_timemult] Warning - timeMult of 100 out of range, clamping to 2048.\n"));
    // Stopping invalidates the handle at once, so the second stop finds a stale one.
    EXPECT_EQ(SNDstop(h), h & 0xFF);
    EXPECT_EQ(SNDstop(h), SNDERR_BADVOICE);
    SNDSYS_leavecritical();
}

TEST_F(SndVoiceTest, ControlsAbortWhileTheLibraryIsRestored) {
    SNDSYS_restore();
    // No lock is held here, yet the message names the uninitialized library, so that is reported
    // first.
    EXPECT_EQ(AbortOf([] { SNDstop(256); }), "SNDstop - SND LIBRARY NOT INITIALIZED.\n");
    EXPECT_EQ(AbortOf([] { SNDmastervol(1); }), "SNDmastervol - SND LIBRARY NOT INITIALIZED.\n");
}

TEST_F(SndVoiceTest, RampsEndAtTheirTargetAndATargetOfMinusOneEndsTheSound) {
    const int32_t bank = Add(BankWriter().Add(PcmTone(4800, 1000)));
    const int32_t h = Play(bank, 0);
    SNDSYS_entercritical();
    EXPECT_GE(SNDautovol(h, 0, 0), 0);  // 0 ticks count as 1
    // One pass is enough to reach the target. A volume of 0 only silences the voice, and SNDvol
    // below still accepts its handle.
    SNDVOICEI_pass();
    EXPECT_FLOAT_EQ(Voice(h).progvol, 0.0f);
    EXPECT_EQ(Voice(h).rampstep, 0.0f);
    EXPECT_EQ(SNDvol(h, 127), h & 0xFF);
    // From 127 to -1 in 2 ticks is a step of -64: the first pass reaches 63 and the voice lives,
    // the second reaches -1 and ends it.
    EXPECT_GE(SNDautovol(h, 2, -1), 0);
    SNDVOICEI_pass();
    EXPECT_EQ(SNDVOICEI_getvoice(h), h & 0xFF);
    SNDVOICEI_pass();  // the ramp completes below 0: the sound ends
    EXPECT_EQ(SNDVOICEI_getvoice(h), SNDERR_BADVOICE);
    SNDSYS_leavecritical();
}

TEST_F(SndVoiceTest, EnvelopesStepHoldAndEnd) {
    BankWriter::Timbre held = PcmTone(4800, 1000);
    // Each pair is a length in ticks and a target level; a length of -1 holds the sound.
    held.Envelope({{2, 127}, {-1, 0}});
    BankWriter::Timbre zero = PcmTone(4800, 1000);
    zero.Num(28, 0, 1).Envelope({{2, 100}, {0, 50}, {3, 0}});
    const int32_t bank = Add(BankWriter().Add(held).Add(zero));
    const int32_t a = Play(bank, 0);
    const int32_t b = Play(bank, 1);
    SNDSYS_entercritical();
    // Levels are fixed point with 16 fraction bits, so climbing from 0 to 100 in 2 ticks adds 50
    // << 16 per tick.
    EXPECT_EQ(Voice(b).envslope, (100 << 16) / 2);
    // These passes also run voice b past its end, which is why the segment checks below play a new
    // voice.
    for (int i = 0; i < 100; ++i) SNDVOICEI_pass();
    EXPECT_EQ(SNDVOICEI_getvoice(a), a & 0xFF);  // held
    // The hold is a countdown from 0x7FFFFFFF: 2 of the 100 passes went to the first segment and
    // 98 to the hold.
    EXPECT_EQ(Voice(a).envticks, 0x7FFFFFFF - 98);
    SNDSYS_leavecritical();

    // A later segment of no length passes in one tick.
    const int32_t c = Play(bank, 1);
    SNDSYS_entercritical();
    SNDVOICEI_pass();
    SNDVOICEI_pass();
    // Two passes finish the first segment at level 100. The zero-length segment is then loaded
    // with 1 tick, so the third pass drops to 50 and the remaining three fall to 0.
    EXPECT_EQ(Voice(c).envsegment, 1);
    EXPECT_EQ(Voice(c).envticks, 1);
    SNDVOICEI_pass();
    EXPECT_EQ(Voice(c).envsegment, 2);
    EXPECT_EQ(Voice(c).envlevel >> 16, 50);
    for (int i = 0; i < 3; ++i) SNDVOICEI_pass();
    EXPECT_EQ(SNDVOICEI_getvoice(c), SNDERR_BADVOICE);  // past the last segment
    SNDSYS_leavecritical();
}

TEST_F(SndVoiceTest, VolumeFormulaAndItsAborts) {
    SNDVOICE& v = g_snd.voices[0];
    // Static because the global voice keeps the pointer after the test body returns.
    static const uint8_t kEnvelope[8] = {5, 0, 0, 0, 100, 0, 0, 0};
    v.envelope = reinterpret_cast<const int32_t*>(kEnvelope);
    v.envsegments = 1;
    v.builtinvol = 127;
    v.progvol = 0.5f;
    v.envlevel = 127 << 16;
    g_snd.masterVolume = 0.5f;
    // Built-in volume and envelope are both at their full 127, so only the two halves count: 0.5 x
    // 0.5 = 0.25.
    iSNDcalcvol(0);
    EXPECT_FLOAT_EQ(v.finalvol, 0.25f);
    static const int8_t kLfo[2] = {127, 0};
    v.vollfo = kLfo;
    v.vollfolength = 2;
    v.vollfostep = 1;
    // Only the LFO fields changed since the first call, so the drop to 0 comes from them alone.
    iSNDcalcvol(0);
    EXPECT_FLOAT_EQ(v.finalvol, 0.0f);
    // The whole part of the level may be at most 127; 128 aborts, and the message prints the
    // envelope's first segment.
    v.envlevel = 128 << 16;
    EXPECT_EQ(AbortOf([] { iSNDcalcvol(0); }),
              "iSNDcalcvol - INTERNAL ERROR, ENVVOL 128, CURENV 0, DUR 0.\ndur: 5 vol: 100.\n");
}

TEST_F(SndVoiceTest, TimeRemainingOfOneShotsLoopsAndRateZero) {
    BankWriter::Timbre looped = PcmTone(4800, 1000);
    looped.Loop(0, 4799);
    const int32_t bank = Add(BankWriter().Add(PcmTone(4800, 1000, 24000)).Add(looped));
    const int32_t once = Play(bank, 0);
    const int32_t loop = Play(bank, 1);
    // The cursor is in bytes, two per sample, which leaves 2400 of 4800 samples. At a rate of
    // 24000 they last a tenth of a second, reported as 10.
    device.defaultCursor = 2400 * 2;  // half way
    SNDSYS_entercritical();
    EXPECT_EQ(SNDtimeremaining(once), 10);
    // A loop has no end to count down to. It returns the same -7 as a zero rate, so the value
    // alone does not tell the two apart.
    EXPECT_EQ(SNDtimeremaining(loop), -7);
    Voice(once).samplerate = 0;  // no rate: no time can be told
    EXPECT_EQ(SNDtimeremaining(once), -7);
    SNDSYS_leavecritical();
}

}  // namespace
