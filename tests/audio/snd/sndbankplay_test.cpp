// Bank play on the recording device: timbre selection, groups, render modes,
// buffers and loop regions, and the group controls on hardware and software
// voices.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "audio/snd/cmn/sndbank.h"
#include "audio/snd/mix/mix.h"
#include "tests/audio/snd/sndbankfixture.h"

namespace {

using test::AbortOf;
using test::BankWriter;
using test::PcmTone;

// Plays banks on a device that records its calls, then checks the outcome in three places: the
// voices in g_snd, the mixer's voices, and the text of the recorded calls. Add registers what
// BankWriter describes, and Play starts a patch and returns a handle whose low byte indexes
// g_snd.voices. Control calls after that run inside the lock, through Locked or an explicit enter
// and leave pair. Envelopes and LFOs move when a test calls SNDVOICEI_pass, so timing here is
// counted in passes.
constexpr int32_t kSoftwareOnly = 0x4;

class SndBankPlayTest : public test::SndBankTest {
protected:
    int32_t InUse() const {
        int32_t n = 0;
        for (int32_t i = 0; i < g_snd.voiceCount; ++i) n += g_snd.voices[i].state == SNDVOICE_INUSE;
        return n;
    }
    // Matches the name together with its opening bracket at the start of the text, so a longer
    // call name with the same beginning is not picked up. The order of the calls is kept, which
    // the index checks below depend on.
    std::vector<std::string> CallsOf(const std::string& name) const {
        std::vector<std::string> out;
        for (const std::string& c : device.calls)
            if (c.rfind(name + "(", 0) == 0) out.push_back(c);
        return out;
    }
};

TEST_F(SndBankPlayTest, VelocityLayersStartExactlyOneTimbre) {
    BankWriter::Patch patch;
    // The ranges meet without a gap or an overlap, so each velocity from 0 to 127 belongs to one
    // layer.
    const uint8_t ranges[3][2] = {{0, 40}, {41, 80}, {81, 127}};
    for (const auto& r : ranges) patch.timbres.push_back(PcmTone(100, 1).Velocities(r[0], r[1]));
    const int32_t bank = Add(BankWriter().Add(patch));
    // 40 and 41 sit on either side of a border: an overlap there would start two voices and a gap
    // none.
    for (int8_t velocity : {0, 40, 41, 100, 127}) {
        SNDPLAYOPTS o = Options();
        o.velocity = velocity;
        const int32_t h = Play(bank, 0, o);
        ASSERT_GE(h, 0);
        EXPECT_EQ(InUse(), 1) << int(velocity);
        EXPECT_EQ(Voice(h).groupid, 0);  // a lone sound has no group
        // Each sound is stopped before the next velocity, or InUse would count the earlier ones
        // too.
        Locked([&] { return SNDstop(h); });
    }
    SNDPLAYOPTS o = Options();
    // Key 61 is one above the timbre's range. The patch exists but nothing in it matches, which is
    // SNDERR_NOVOICE; a patch or bank that does not exist is SNDERR_BADVOICE.
    o.keynum = 61;
    EXPECT_EQ(Play(Add(BankWriter().Add(PcmTone(10, 1).Keys(0, 60))), 0, o), SNDERR_NOVOICE);
    EXPECT_EQ(Play(bank, 1), SNDERR_BADVOICE);
    EXPECT_EQ(Play(bank, -1), SNDERR_BADVOICE);
    EXPECT_EQ(Play(9, 0), SNDERR_BADVOICE);
}

TEST_F(SndBankPlayTest, TimbresStartedTogetherShareAGroupAndAFailureStopsThemAll) {
    const int32_t bank = Add(BankWriter()
                                 .Add(BankWriter::Patch{{PcmTone(100, 1), PcmTone(100, 2)}, std::nullopt})
                                 .Add(BankWriter::Patch{{PcmTone(100, 1), PcmTone(100, 2).Num(140, 0x8, 2)}, std::nullopt}));
    const int32_t h = Play(bank, 0);
    ASSERT_GE(h, 0);
    int32_t members[2] = {};
    int32_t n = 0;
    for (int32_t i = 0; i < g_snd.voiceCount; ++i)
        if (g_snd.voices[i].state == SNDVOICE_INUSE) members[n++] = i;
    ASSERT_EQ(n, 2);
    EXPECT_NE(g_snd.voices[members[0]].groupid, 0);
    EXPECT_EQ(g_snd.voices[members[0]].groupid, g_snd.voices[members[1]].groupid);
    EXPECT_EQ(g_snd.voices[h & 0xFF].groupanchor, 1);  // the last started
    // A successful control call returns the voice index, not the full handle. The group carries
    // the change, and the SNDstop below ends both voices through this one handle.
    EXPECT_EQ(Locked([&] { return SNDvol(h, 64); }), h & 0xFF);
    EXPECT_FLOAT_EQ(g_snd.voices[members[0]].progvol, 64 / 127.0f);
    Locked([&] { return SNDstop(h); });
    EXPECT_EQ(InUse(), 0);

    // The second timbre asks for a location no render mode has.
    EXPECT_EQ(Play(bank, 1), SNDERR_NOVOICE);
    // A first timbre left sounding after the second one failed would show up here.
    EXPECT_EQ(InUse(), 0);
}

TEST_F(SndBankPlayTest, PanRandomRangeAndTooManyTimbres) {
    // Pan 64 is straight ahead, 0 is three quarters of the 65536-unit turn and 127 is just short
    // of one quarter. The mapping is not linear: pan 32 gives 53957, where the midpoint between
    // 49152 and 65536 would be 57344.
    const int32_t pans[][2] = {{0, 49152}, {64, 0}, {127, 16383}, {32, 53957}};
    for (const auto& p : pans) EXPECT_EQ(SNDI_pantoazimuth(p[0]), p[1]);
    EXPECT_EQ(AbortOf([] { SNDI_pantoazimuth(128); }), "SNDI_pantoazimuth - PAN OUT OF RANGE.\n");
    for (int i = 0; i < 200; ++i) {
        // The range is half open: -100 can come up, 100 cannot.
        const int32_t r = SNDI_randrange(100);
        EXPECT_GE(r, -100);
        EXPECT_LT(r, 100);
    }
    EXPECT_EQ(SNDI_randrange(0), 0);

    BankWriter::Patch many;
    // One more than the limit of 12. The bank is refused when it is added, so Add returns the
    // error in place of a handle.
    for (int i = 0; i < 13; ++i) many.timbres.push_back(PcmTone(10, 1));
    EXPECT_EQ(Add(BankWriter().Add(many)), SNDERR_INVALID);
    EXPECT_TRUE(Printed("patch 0: more than 12 timbres"));
}

TEST_F(SndBankPlayTest, HardwareBuffersAndLoopRegionsForPcmAndAdpcm) {
    BankWriter::Timbre adpcm;
    // ADPCM is laid out in blocks of 64 samples in 36 bytes, so 1000 samples need 16 blocks, or
    // 576 bytes.
    adpcm.Adpcm({std::vector<int16_t>(1000, 100)}, 22050).Loop(70, 900);
    BankWriter::Timbre pcm = PcmTone(100, 5);
    pcm.Loop(10, 99);
    const int32_t bank = Add(BankWriter().Add(adpcm).Add(pcm).Add(PcmTone(100, 5)));
    ASSERT_GE(Play(bank, 0), 0);
    ASSERT_GE(Play(bank, 1), 0);
    ASSERT_GE(Play(bank, 2), 0);
    const auto attach = CallsOf("AttachSamples");  // the output ring's first
    ASSERT_EQ(attach.size(), 4u);
    EXPECT_NE(attach[1].find(", 576)"), std::string::npos) << attach[1];
    EXPECT_NE(attach[2].find(", 200)"), std::string::npos) << attach[2];
    const auto loops = CallsOf("SetLoop");
    ASSERT_EQ(loops.size(), 2u);
    // The loop is cut to whole blocks: start 70 falls in block 1, at byte 36, and the end at 900
    // drops to block 14, leaving 13 blocks, or 468 bytes.
    EXPECT_NE(loops[0].find(", 36, 468)"), std::string::npos) << loops[0];
    // PCM needs no rounding. The loop end is inclusive, so 10 to 99 is 90 samples: byte 20, length
    // 180.
    EXPECT_NE(loops[1].find(", 20, 180)"), std::string::npos) << loops[1];
    const auto starts = CallsOf("Start");  // the output ring's first
    ASSERT_EQ(starts.size(), 4u);
    // The last argument tells a looping start from a one-shot: 1 for the looped ADPCM sound, 0 for
    // the plain tone played third.
    EXPECT_NE(starts[1].find(", 1)"), std::string::npos) << starts[1];
    EXPECT_NE(starts[3].find(", 0)"), std::string::npos) << starts[3];
}

TEST_F(SndBankPlayTest, CurrentFrameOfHardwareAndSoftwareVoices) {
    BankWriter::Timbre adpcm;
    adpcm.Adpcm({std::vector<int16_t>(640, 100)}, 22050);
    const int32_t bank = Add(BankWriter().Add(PcmTone(1000, 5)).Add(adpcm).Add(PcmTone(1000, 5).Num(140, kSoftwareOnly, 2)));
    const int32_t pcm = Play(bank, 0);
    const int32_t ad = Play(bank, 1);
    const int32_t soft = Play(bank, 2);
    // Cursors are byte offsets: 400 bytes of 16-bit PCM are 200 frames, and 72 bytes of ADPCM are
    // two blocks, or 128 frames.
    device.cursors = {400, 72};
    SNDSYS_entercritical();
    EXPECT_EQ(SNDPLATFORM_getcurframe(pcm & 0xFF), 200);
    EXPECT_EQ(SNDPLATFORM_getcurframe(ad & 0xFF), 128);
    EXPECT_EQ(SNDPLATFORM_getcurframe(soft & 0xFF), 0);
    EXPECT_GE(soft & 0xFF, g_snd.snapshot.hwvoices);
    SNDSYS_leavecritical();
}

TEST_F(SndBankPlayTest, PitchPositionEffectLevelAndFilters) {
    const int32_t bank = Add(BankWriter().Add(PcmTone(1000, 5)).Add(PcmTone(1000, 5).Num(140, kSoftwareOnly, 2)));
    const int32_t hw = Play(bank, 0);
    const int32_t sw = Play(bank, 1);
    SNDSYS_entercritical();
    // Counted first, so the next check can show that setting the same pitch sends nothing to the
    // device.
    const size_t rates = CallsOf("SetRate").size();
    EXPECT_EQ(SNDpitchmult(hw, 4096), 0);  // unchanged: nothing to do
    EXPECT_EQ(CallsOf("SetRate").size(), rates);
    EXPECT_EQ(SNDpitchmult(hw, 8192), hw & 0xFF);
    EXPECT_NE(CallsOf("SetRate").back().find(", 48000)"), std::string::npos) << CallsOf("SetRate").back();
    EXPECT_EQ(Voice(hw).finalpitch, 8192);

    EXPECT_EQ(SND3dpos(hw, 16384, -20000), hw & 0xFF);
    EXPECT_EQ(Voice(hw).azimuth, 16384);  // pan 64 is straight ahead
    // The elevation asked for was -20000; it is held at a quarter turn down.
    EXPECT_EQ(Voice(hw).elevation, -16384);

    EXPECT_EQ(SNDfxlevel(hw, 0, 127), hw & 0xFF);
    EXPECT_NE(CallsOf("SetBinLevels").back().find("11:0"), std::string::npos) << CallsOf("SetBinLevels").back();
    EXPECT_EQ(SNDfxlevel(sw, 0, 127), sw & 0xFF);
    const int32_t mixer = (sw & 0xFF) - g_snd.snapshot.hwvoices;
    // A send of 127 is full scale, so the wet target equals the voice's final volume.
    EXPECT_FLOAT_EQ(MIX_voice(mixer)->tgtwet[0], Voice(sw).finalvol);
    SNDSYS_leavecritical();

    // Passes its input through unchanged; only its place in the chain matters here.
    static const SNDFILTERDEF kFilter{0, sizeof(SNDFILTER), 31,
                                      [](SNDFILTER*, uintptr_t, int32_t) {},
                                      [](SNDFILTER* f, int32_t frames, float* work, float* out, int32_t) {
                                          return f->input1->process(f->input1, frames, work, out, f->selector);
                                      },
                                      nullptr};
    SNDSYS_entercritical();
    EXPECT_EQ(SNDCTRL_filteradd(sw, &kFilter), sw & 0xFF);
    EXPECT_EQ(MIX_voice(mixer)->chain->priority, 31);
    EXPECT_EQ(SNDCTRL_filterremove(sw, &kFilter), sw & 0xFF);
    EXPECT_NE(MIX_voice(mixer)->chain->priority, 31);
    // Adding 256 leaves the low byte alone, so this names the same voice slot with a different
    // upper part. It must be rejected as a handle that is not current.
    EXPECT_EQ(SNDCTRL_filteradd(sw + 256, &kFilter), SNDERR_BADVOICE);
    EXPECT_EQ(AbortOf([&] { SNDCTRL_filteradd(hw, &kFilter); }), "SNDPLATFORM_filteradd - UNKNOWN PLAYLOC.\n");
    // Each call expected to abort gets its own entry into the critical section, with no leave
    // after it; keep that pattern when adding cases.
    SNDSYS_entercritical();
    EXPECT_EQ(AbortOf([&] { SNDpitchmult(hw, 65536); }), "SNDpitchmult - PITCHMULT OUT OR RANGE.\n");
    SNDSYS_entercritical();
    EXPECT_EQ(AbortOf([&] { SNDfxlevel(hw, 1, 0); }), "SNDfxlevel - BUS OF 1 OUT OF RANGE.\n");
}

TEST_F(SndBankPlayTest, LfosStartInsideTheirTablesAndStepWithThePass) {
    BankWriter::Timbre wide = PcmTone(1000, 5);
    // The start range of 200 is far beyond the three volume steps.
    wide.VolumeLfo({127, 0, 64}).Num(31, 200, 1).PitchLfo({64, 127}, 1200).Num(35, 1, 1);
    BankWriter::Timbre empty = PcmTone(1000, 5);
    empty.VolumeLfo({}).PitchLfo({}, 1200).Num(31, 5, 1).Num(35, 1, 1);
    const int32_t bank = Add(BankWriter().Add(wide).Add(empty));
    for (int i = 0; i < 20; ++i) {  // a random start range past the table wraps into it
        const int32_t h = Play(bank, 0);
        EXPECT_LT(Voice(h).vollfostep, 3);
        EXPECT_LT(Voice(h).pitchlfostep, 2);
        Locked([&] { return SNDstop(h); });
    }
    const int32_t h = Play(bank, 0);
    SNDSYS_entercritical();
    for (int tick = 0; tick < 4; ++tick) {
        const uint8_t step = Voice(h).pitchlfostep;
        SNDVOICEI_pass();
        // The two-step table wraps, so the step alternates between 0 and 1.
        EXPECT_EQ(Voice(h).pitchlfostep, (step + 1) % 2);
        // The pitch is that of the step just reached. Value 127 is 63 above the centre of 64, and
        // 1200 * 63 / 64 is 1181 when truncated; value 64 means no detune, hence 4096.
        EXPECT_EQ(Voice(h).finalpitch, Voice(h).pitchlfostep == 1 ? iSNDdetunetolinear(1181) : 4096);
    }
    SNDSYS_leavecritical();

    // Tables of no steps are no LFO at all.
    const int32_t none = Play(bank, 1);
    ASSERT_GE(none, 0);
    EXPECT_EQ(Voice(none).vollfo, nullptr);
    EXPECT_EQ(Voice(none).pitchlfo, nullptr);
    SNDSYS_entercritical();
    // A pass over a voice without LFOs must cope with the null tables and leave the pitch alone.
    SNDVOICEI_pass();
    SNDSYS_leavecritical();
    EXPECT_EQ(Voice(none).finalpitch, 4096);
}

TEST_F(SndBankPlayTest, ASoundWhoseEnvelopeEndsIsOver) {
    BankWriter::Timbre blip = PcmTone(1000, 5);
    // The envelope has a single point, so one pass is enough to finish it.
    blip.Envelope({{1, 127}});
    const int32_t h = Play(Add(BankWriter().Add(BankWriter::Patch{{blip, blip}, std::nullopt})), 0);
    SNDSYS_entercritical();
    EXPECT_EQ(SNDover(h), 0);
    SNDVOICEI_pass();
    EXPECT_EQ(SNDover(h), 1);
    SNDSYS_leavecritical();
    // Nothing called SNDstop: both voices of the group were released by their envelopes ending.
    EXPECT_EQ(InUse(), 0);
}

}  // namespace
