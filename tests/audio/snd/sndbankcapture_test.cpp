// A bank from the bank writer heard in the software sound device's capture:
// on a hardware voice and on a software voice, with position, pitch, effect
// level and a filter changing what is heard.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/snd/cmn/sndbank.h"
#include "audio/snd/mix/mix.h"
#include "tests/audio/snd/capturefixture.h"
#include "tools/audiowriter/bankwriter.h"

namespace {

namespace sound = platform::sound;
using test::BankWriter;

constexpr int32_t kSoftwareOnly = 0x4;

class SndCaptureTest : public test::SndCaptureTest {
protected:
    int32_t AddBank(const BankWriter& writer) {
        bank = writer.Build();
        int32_t handle = -1;
        EXPECT_EQ(SNDbankadd(&handle, bank.data(), static_cast<uint32_t>(bank.size())), SNDBANK_ADDED);
        return handle;
    }
    int32_t Play(int32_t handle, int32_t patch) {
        SNDPLAYOPTS o;
        SNDplaysetdef(&o);
        SNDSYS_entercritical();
        const int32_t h = SNDBANK_play(handle, patch, &o);
        SNDSYS_leavecritical();
        return h;
    }
};

TEST_F(SndCaptureTest, AHardwareVoiceSoundsAtItsLevelAndMovesWithPosition) {
    const int32_t handle = AddBank(BankWriter().Add(test::PcmTone(48000, 8000, 48000)));
    const int32_t h = Play(handle, 0);
    ASSERT_GE(h, 0);
    ASSERT_LT(h & 0xFF, g_snd.snapshot.hwvoices);
    std::vector<int16_t> mix = Next();
    ASSERT_EQ(mix.size(), kFrames * 6);
    EXPECT_EQ(Loudest(mix), sound::kBinCenter);
    EXPECT_NEAR(Mean(mix, sound::kBinCenter), 8000.0, 80.0);  // pan 64: straight ahead at full level
    EXPECT_NEAR(Mean(mix, sound::kBinFrontLeft), 0.0, 1.0);

    Locked([&] { SND3dpos(h, 16384, 0); });  // to the right
    mix = Next();
    EXPECT_EQ(Loudest(mix), sound::kBinFrontRight);
    EXPECT_NEAR(Mean(mix, sound::kBinCenter), 0.0, 80.0);

    Locked([&] { SNDvol(h, 0); });
    mix = Next();
    EXPECT_NEAR(Mean(mix, sound::kBinFrontRight), 0.0, 1.0);

    Locked([&] { SNDfxlevel(h, 0, 127); });
    int32_t level = 0;
    ASSERT_TRUE(device.BinLevelOf(SNDDRV_channel(h & 0xFF)->hwbuf->buffer, sound::kBinEffectSend0, &level));
    EXPECT_EQ(level, sound::kLevelSilent);  // no volume, no send
    Locked([&] { SNDvol(h, 127); });
    ASSERT_TRUE(device.BinLevelOf(SNDDRV_channel(h & 0xFF)->hwbuf->buffer, sound::kBinEffectSend0, &level));
    EXPECT_EQ(level, 0);
    ASSERT_TRUE(device.BinLevelOf(SNDDRV_channel(h & 0xFF)->hwbuf->buffer, sound::kBinEffectSend1, &level));
    EXPECT_EQ(level, sound::kLevelSilent);
}

TEST_F(SndCaptureTest, PitchChangesHowFastTheSampleIsRead) {
    std::vector<int16_t> ramp(48000);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<int16_t>(i % 16000);
    BankWriter::Timbre t;
    t.Pcm16({ramp}, 48000);
    const int32_t handle = AddBank(BankWriter().Add(t));
    const int32_t h = Play(handle, 0);
    std::vector<int16_t> mix = Next();
    const double slope1 = mix[400 * 6 + sound::kBinCenter] - mix[300 * 6 + sound::kBinCenter];
    Locked([&] { SNDpitchmult(h, 8192); });
    mix = Next();
    const double slope2 = mix[400 * 6 + sound::kBinCenter] - mix[300 * 6 + sound::kBinCenter];
    EXPECT_NEAR(slope1, 100.0, 3.0);
    EXPECT_NEAR(slope2, 200.0, 6.0);
}

int32_t Halve(SNDFILTER* f, int32_t frames, float* work, float* out, int32_t) {
    const int32_t n = f->input1->process(f->input1, frames, work, out, f->selector);
    for (int32_t i = 0; i < n; ++i) out[i] *= 0.5f;
    return n;
}

TEST_F(SndCaptureTest, ASoftwareVoiceSoundsThroughTheMixerAndItsFilters) {
    const int32_t handle = AddBank(BankWriter().Add(test::PcmTone(48000, 8000, 48000).Num(140, kSoftwareOnly, 2)));
    const int32_t h = Play(handle, 0);
    ASSERT_GE(h & 0xFF, g_snd.snapshot.hwvoices);
    std::vector<int16_t> mix = Next();
    ASSERT_EQ(mix.size(), kFrames * 6);
    const int centre = Loudest(mix);
    const double full = Mean(mix, centre);
    EXPECT_NEAR(full, 8000.0, 80.0);

    static const SNDFILTERDEF kHalve{0, sizeof(SNDFILTER), 31, [](SNDFILTER*, uintptr_t, int32_t) {}, Halve, nullptr};
    Locked([&] { SNDCTRL_filteradd(h, &kHalve); });
    Next();  // what the ring held before the filter
    mix = Next();
    EXPECT_NEAR(Mean(mix, centre), full / 2, 80.0);

    Locked([&] { SND3dpos(h, 16384, 0); });
    Next();
    mix = Next();
    EXPECT_NE(Loudest(mix), centre);
    Locked([&] { SNDfxlevel(h, 0, 64); });
    EXPECT_FLOAT_EQ(MIX_voice((h & 0xFF) - g_snd.snapshot.hwvoices)->tgtwet[0], 64 / 127.0f);
}

}  // namespace
