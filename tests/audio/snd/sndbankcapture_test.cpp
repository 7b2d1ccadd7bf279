// A bank from the bank writer heard in the software sound device's capture:
// on a hardware voice and on a software voice, with position, pitch, effect
// level and a filter changing what is heard.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/snd/cmn/sndbank.h"
#include "audio/snd/mix/mix.h"
#include "platform/sound/softwaredevice.h"
#include "tests/audio/snd/sndfixture.h"
#include "tests/support/audio/bankwriter.h"
#include "tests/support/kernelfixture.h"

namespace {

namespace sound = platform::sound;
using test::BankWriter;

constexpr int32_t kSoftwareOnly = 0x4;
constexpr size_t kFrames = 480;  // 10 ms of output
constexpr int32_t kHeapBytes = 409'600;

class SndCaptureTest : public ::testing::Test {
protected:
    SndCaptureTest() : heap(kHeapBytes + 16) {
        SNDI_resetfortests();
        SNDDRV_setthreadenabled(false);
        g_snd.opts.abortfunc = test::ThrowingAbort;
        previous = sound::Install(&device);
        uint8_t* aligned = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(heap.data()) + 15) & ~uintptr_t{15});
        EXPECT_EQ(SNDSYS_init(aligned, kHeapBytes, SND_VERSION), 0);
    }
    ~SndCaptureTest() override {
        SNDSYS_restore();
        SNDI_resetfortests();
        SNDDRV_setthreadenabled(true);
        sound::Install(previous);
    }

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
    // The next 10 ms of the mix: the driver fills the ring, then time passes.
    std::vector<int16_t> Next() {
        SNDDRV_pass();
        clock.Advance(static_cast<int64_t>(kFrames) * platform::kernel::kClockUnitsPerMillisecond / 48);
        std::vector<int16_t> out(kFrames * 6);
        out.resize(device.Capture().Read(sound::CaptureStream::kMix, out.data(), kFrames) * 6);
        return out;
    }
    // Mean of a bin over the block's second half (past any ramp).
    static double Mean(const std::vector<int16_t>& mix, int bin) {
        const size_t frames = mix.size() / 6;
        double sum = 0;
        for (size_t f = frames / 2; f < frames; ++f) sum += mix[f * 6 + bin];
        return sum / static_cast<double>(frames - frames / 2);
    }
    static int Loudest(const std::vector<int16_t>& mix) {
        int best = 0;
        for (int b = 1; b < 6; ++b)
            if (std::fabs(Mean(mix, b)) > std::fabs(Mean(mix, best))) best = b;
        return best;
    }
    template <typename F>
    void Locked(F f) {
        SNDSYS_entercritical();
        f();
        SNDSYS_leavecritical();
    }

    test::ManualClock clock;
    test::RecordingDebugMonitor monitor;
    sound::SoftwareDevice device{{sound::RenderMode::kOnDemand, 48000}};
    sound::Device* previous = nullptr;
    std::vector<uint8_t> heap;
    std::vector<uint8_t> bank;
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
