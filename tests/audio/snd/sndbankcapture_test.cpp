// A bank from the bank writer heard in the software sound device's capture:
// on a hardware voice and on a software voice, with position, pitch, effect
// level and a filter changing what is heard.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "audio/snd/cmn/sndbank.h"
#include "audio/snd/mix/mix.h"
#include "tests/audio/snd/capturefixture.h"
#include "tests/support/audio/lamemp3.h"
#include "tools/audiowriter/bankwriter.h"
#include "tools/zul3pack/zul3pack.h"

namespace {

namespace sound = platform::sound;
using test::BankWriter;

// Builds banks in memory, adds them to a running library and judges the rendered result by ear, so
// to speak: Next() hands back a block of six interleaved 16-bit channels, and the tests look at
// which bin is loudest and at its mean, RMS or slope. A bank goes through AddBank, then Play, and
// the handle from Play is what later control calls take inside Locked. The low byte of a handle is
// the voice index; below g_snd.snapshot.hwvoices it is a hardware voice, and from there up it is a
// software voice whose mixer index is what remains after subtracting that count.
constexpr int32_t kSoftwareOnly = 0x4;

class SndCaptureTest : public test::SndCaptureTest {
protected:
    // The built bytes go into the fixture's bank member, so a second call in one test replaces
    // those of the first; each test here puts all its patches in one bank. The handle starts at
    // -1, which is what comes back if the add never sets it.
    int32_t AddBank(const BankWriter& writer) {
        bank = writer.Build();
        int32_t handle = -1;
        EXPECT_EQ(SNDbankadd(&handle, bank.data(), static_cast<uint32_t>(bank.size())), SNDBANK_ADDED);
        return handle;
    }
    // Plays with default options inside the critical section, which SNDBANK_play needs, and
    // returns the result unchecked. Callers test it themselves.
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

    // Azimuth has 65536 units to the turn, so 16384 is a quarter turn.
    Locked([&] { SND3dpos(h, 16384, 0); });  // to the right
    mix = Next();
    EXPECT_EQ(Loudest(mix), sound::kBinFrontRight);
    EXPECT_NEAR(Mean(mix, sound::kBinCenter), 0.0, 80.0);

    Locked([&] { SNDvol(h, 0); });
    mix = Next();
    EXPECT_NEAR(Mean(mix, sound::kBinFrontRight), 0.0, 1.0);

    // The send is raised while the volume is still 0, to show that the send level follows the
    // volume and not just its own setting.
    Locked([&] { SNDfxlevel(h, 0, 127); });
    int32_t level = 0;
    ASSERT_TRUE(device.BinLevelOf(SNDDRV_channel(h & 0xFF)->hwbuf->buffer, sound::kBinEffectSend0, &level));
    EXPECT_EQ(level, sound::kLevelSilent);  // no volume, no send
    // No second SNDfxlevel call is made: the volume change alone must bring the stored send level
    // back to the device.
    Locked([&] { SNDvol(h, 127); });
    ASSERT_TRUE(device.BinLevelOf(SNDDRV_channel(h & 0xFF)->hwbuf->buffer, sound::kBinEffectSend0, &level));
    EXPECT_EQ(level, 0);
    ASSERT_TRUE(device.BinLevelOf(SNDDRV_channel(h & 0xFF)->hwbuf->buffer, sound::kBinEffectSend1, &level));
    EXPECT_EQ(level, sound::kLevelSilent);
}

TEST_F(SndCaptureTest, PitchChangesHowFastTheSampleIsRead) {
    std::vector<int16_t> ramp(48000);
    // The ramp rises by one for each source frame, so the slope of the output is the read speed.
    // Wrapping at 16000 keeps the values within int16_t.
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<int16_t>(i % 16000);
    BankWriter::Timbre t;
    t.Pcm16({ramp}, 48000);
    const int32_t handle = AddBank(BankWriter().Add(t));
    const int32_t h = Play(handle, 0);
    std::vector<int16_t> mix = Next();
    // Frames 300 and 400 are 100 apart, so reading one source frame per output frame gives a
    // difference of 100.
    const double slope1 = mix[400 * 6 + sound::kBinCenter] - mix[300 * 6 + sound::kBinCenter];
    // 4096 is the unchanged pitch, so 8192 reads twice as fast and the same 100 output frames span
    // 200 source frames.
    Locked([&] { SNDpitchmult(h, 8192); });
    mix = Next();
    const double slope2 = mix[400 * 6 + sound::kBinCenter] - mix[300 * 6 + sound::kBinCenter];
    EXPECT_NEAR(slope1, 100.0, 3.0);
    EXPECT_NEAR(slope2, 200.0, 6.0);
}

// Pulls frames from the next filter down the chain, then scales them in place. Only the n frames
// actually delivered are touched, and n is passed on so the caller sees the same count.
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
    // The bin is taken from the output and reused below, so the filter is measured where the voice
    // was first heard.
    const int centre = Loudest(mix);
    const double full = Mean(mix, centre);
    EXPECT_NEAR(full, 8000.0, 80.0);

    // Static, so the pointer given to the library stays valid after the test body ends. 31 is the
    // filter's priority.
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
    // This reads the mixer's target directly instead of listening: at full volume, level 64 of 127
    // gives about 0.504.
    EXPECT_FLOAT_EQ(MIX_voice((h & 0xFF) - g_snd.snapshot.hwvoices)->tgtwet[0], 64 / 127.0f);
}

// Root mean square of a bin over the block.
double Rms(const std::vector<int16_t>& mix, int bin) {
    // A sine averages to about zero, so Mean cannot measure the decoded tones and their RMS is
    // used instead.
    double sum = 0;
    const size_t frames = mix.size() / 6;
    for (size_t f = 0; f < frames; ++f) { const double v = mix[f * 6 + bin]; sum += v * v; };
    // An empty block gives 0 instead of a division by zero.
    return frames == 0 ? 0 : std::sqrt(sum / static_cast<double>(frames));
}

// A ZuLayer3 timbre from lame's MP3 of a 1 kHz tone, each channel at its own
// amplitude: the frames are what the records give after the decoder's start
// delay.
BankWriter::Timbre ZuLayer3Tone(const std::vector<int16_t>& amplitudes, std::string* why) {
    const auto channels = static_cast<int>(amplitudes.size());
    const uint32_t rate = 44100;
    std::vector<int16_t> pcm(rate * amplitudes.size());
    for (size_t i = 0; i < rate; ++i)
        for (size_t c = 0; c < amplitudes.size(); ++c)
            pcm[i * amplitudes.size() + c] =
                static_cast<int16_t>(amplitudes[c] * std::sin(2 * 3.14159265358979 * 1000.0 * static_cast<double>(i) / rate));
    const std::vector<uint8_t> mp3 = test::LameEncode(pcm, rate, channels, channels == 1 ? "-m m" : "-m j");
    zul3pack::Packed packed;
    BankWriter::Timbre t;
    // On failure the returned timbre is empty and the reason is in *why, so callers must check
    // that string before using the timbre.
    if (!zul3pack::Pack(mp3.data(), mp3.size(), packed, *why)) return t;
    std::vector<std::vector<uint8_t>> blocks{packed.records};
    // Channel 1 plays from channel 0's decoder; its data is never read.
    if (channels == 2) blocks.push_back({zul3pack::kPrefix});
    // A granule holds 576 frames per channel, and 1105 are dropped for the start delay: 80
    // granules would declare 80 * 576 - 1105 = 44975 frames.
    t.Encoded(23, blocks, static_cast<int32_t>(packed.granules * 576 - 1105), 44100).Num(140, kSoftwareOnly, 2);
    return t;
}

TEST_F(SndCaptureTest, ZuLayer3BankSoundsAreHeardOnSoftwareVoices) {
    if (!test::LameAvailable()) GTEST_SKIP() << "lame is not installed: no MP3 to make the sound from";
    SNDSYS_linkzulayer3();
    std::string why;
    const BankWriter::Timbre mono = ZuLayer3Tone({8000}, &why);
    ASSERT_TRUE(why.empty()) << why;
    const BankWriter::Timbre stereo = ZuLayer3Tone({8000, 2000}, &why);
    ASSERT_TRUE(why.empty()) << why;
    const int32_t handle = AddBank(BankWriter().Add(mono).Add(stereo));
    ASSERT_GE(handle, 0) << monitor.output;

    int32_t h = Play(handle, 0);
    ASSERT_GE(h & 0xFF, g_snd.snapshot.hwvoices);
    Next();
    std::vector<int16_t> mix = Next();
    const int centre = Loudest(mix);
    // A sine's RMS is its amplitude over the square root of two, here about 5657; the wide
    // tolerance leaves room for lossy coding.
    EXPECT_NEAR(Rms(mix, centre), 8000 / std::sqrt(2.0), 600.0);
    // The mono tone is stopped and a block thrown away so that it does not add to the stereo
    // measurement.
    Locked([&] { SNDstop(h); });
    Next();

    // Both channels of the stereo sound come from the one decoder, each at
    // its own level.
    h = Play(handle, 1);
    ASSERT_GE(h & 0xFF, g_snd.snapshot.hwvoices);
    Next();
    mix = Next();
    const double left = Rms(mix, sound::kBinFrontLeft);
    const double right = Rms(mix, sound::kBinFrontRight);
    // Without this floor, two nearly silent channels could still happen to give the right ratio.
    EXPECT_GT(left, 1500.0);
    // The amplitudes were 8000 and 2000, hence 4. Identical data on both channels would give 1.
    EXPECT_NEAR(left / right, 4.0, 0.6);
}

}  // namespace
