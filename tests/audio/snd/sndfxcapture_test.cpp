// Global reverb heard in the software sound device's capture: a hardware
// voice's effect send through a preset decays at the preset's decay time,
// and the reverb switched off returns nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/snd/cmn/sndbank.h"
#include "audio/snd/xbox/sndfxpreset.h"
#include "tests/audio/snd/capturefixture.h"
#include "tools/audiowriter/bankwriter.h"
#include "tests/support/decaytime.h"

namespace {

namespace sound = platform::sound;
using test::BankWriter;

using test::Rt60;

class SndFxCaptureTest : public test::SndCaptureTest {
protected:
    // A 10 ms burst on a hardware voice with its effect send at full level;
    // answers back left (which only the reverb reaches) over `blocks` of
    // 10 ms.
    std::vector<double> Burst(int32_t blocks) {
        bank = BankWriter().Add(test::PcmTone(480, 16000, 48000)).Build();
        int32_t handle = -1;
        EXPECT_EQ(SNDbankadd(&handle, bank.data(), static_cast<uint32_t>(bank.size())), SNDBANK_ADDED);
        SNDPLAYOPTS o;
        SNDplaysetdef(&o);
        o.fxlevel0 = 127;
        Locked([&] { EXPECT_GE(SNDBANK_play(handle, 0, &o), 0); });
        std::vector<double> back;
        for (int32_t b = 0; b < blocks; ++b) {
            const std::vector<int16_t> mix = Next();
            for (size_t f = 0; f < mix.size() / 6; ++f) back.push_back(mix[f * 6 + sound::kBinBackLeft]);
        }
        SNDbankremove(handle);
        return back;
    }
};

TEST_F(SndFxCaptureTest, HardwareSendThroughAPresetDecaysAtItsDecayTimeAndOffReturnsNothing) {
    Snd::FxBus bus;
    ASSERT_EQ(Snd::Hal::SetPresetFx(&bus, 100), 0);  // generic, 1.49 s
    const std::vector<double> generic = Burst(250);
    EXPECT_NEAR(Rt60(generic), 1.49, 0.2 * 1.49);

    ASSERT_EQ(Snd::Hal::Reset(&bus), 0);
    const std::vector<double> off = Burst(20);
    for (double s : off) ASSERT_EQ(s, 0.0);
}

}  // namespace
