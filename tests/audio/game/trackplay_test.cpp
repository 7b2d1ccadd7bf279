// A sound's program played end to end on the real provider: a looping track
// started through the generator interface keys on two tones that both sound
// in the capture, a key-off silences one, a soft stop ends the other and
// the next cycle frees the performance.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/audio/game/trackfixture.h"
#include "tools/audiowriter/bankwriter.h"

namespace {

using test::SessionWriter;

constexpr uint32_t kSound = 30;

class TrackPlayTest : public test::TrackTest {
protected:
    // One audio frame: the system update, then its 10 ms of mix.
    std::vector<int16_t> Frame10() {
        ms += 10;
        EXPECT_TRUE(Audio_SystemUpdate(ms));
        return Next();
    }
    double Centre(const std::vector<int16_t>& mix) const { return test::CaptureMean(mix, platform::sound::kBinCenter); }

    uint32_t ms = 0;
};

TEST_F(TrackPlayTest, TwoTonesSoundAKeyOffSilencesOneAndASoftStopEndsTheOther) {
    ASession* session = Load(SessionWriter()
                                 .Add(test::ToneBank(2, true))
                                 .Add(test::Track(kSound,
                                                  {{0, TRACK_CMD_KEYON, 0, 127},
                                                   {0, TRACK_CMD_KEYON, 1, 127},
                                                   {105, TRACK_CMD_KEYOFF, 0, 0},
                                                   {1000, TRACK_CMD_END, 0, 0}},
                                                  2, TRACK_FLAG_LOOPING)));
    ASSERT_NE(session, nullptr);
    EmitterInstance* e = Emitter(kSound, session);
    const std::vector<uint8_t> image =
        test::BankWriter().Add(test::PcmTone(48000, 8000, 48000)).Add(test::PcmTone(48000, 3000, 48000)).Build();
    ASSERT_TRUE(Provider().LoadBank(image.data(), static_cast<uint32_t>(image.size()), 0, e->bank, nullptr));
    Provider().LoadBankMemory(0);

    const TrackGenInterface* gen = Track_GetGenInterface(TrackOf(e));
    EmitterTrackParams u{e, TrackOf(e), 1.0f, 0, 0, 255};
    ASSERT_TRUE(gen->updatePerf(e->track, &u));
    TrackPerformance* p = e->track;
    ASSERT_NE(p, nullptr);

    double both = 0;
    for (int i = 0; i < 8; ++i) both = Centre(Frame10());
    ASSERT_EQ(Voices(p), 2u);
    double one = 0;
    for (int i = 0; i < 8; ++i) one = Centre(Frame10());
    EXPECT_GT(both, 1000.0);
    EXPECT_GT(one, 300.0) << "the second tone plays on";
    // The key-off took the louder tone: what is left is its partner's 3 in 11.
    EXPECT_NEAR(one / both, 3.0 / 11.0, 0.08);
    EXPECT_EQ(Voices(p), 1u);

    u.attn = 0.0f;  // inaudible: the continuous track stops softly
    ASSERT_TRUE(gen->updatePerf(e->track, &u));
    EXPECT_EQ(p->state, PERFORMANCE_STATE_STOPPING);
    for (int i = 0; i < 8 && e->track != nullptr; ++i) Frame10();
    EXPECT_EQ(e->track, nullptr) << "freed by the cycle after its last voice ended";
    EXPECT_LT(std::fabs(Centre(Frame10())), 50.0);
    EXPECT_EQ(Events(EMITTER_TRACK_CB_END), 1u);
    EXPECT_EQ(FreeVoices(), MAX_VOICES);
    EXPECT_TRUE(Provider().UnloadBank(e->bank));
}

}  // namespace
