// The engine grain player over the started sound library: memory and bank
// sizes, start, the parameter's steps per packet, and the period of a sweep
// bank heard in the capture following the parameter.
#include "audio/game/engine/enginegrainplayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "audio/snd/cmn/sndpktplay.h"
#include "tests/audio/snd/capturefixture.h"
#include "tools/audiowriter/grainbankwriter.h"

namespace {

using test::GrainBankWriter;

class GrainPlayerTest : public test::SndCaptureTest {
protected:
    GrainPlayerTest() : memory(EngineGrainPlayer::GetRequiredMemory() / 8 + 1) {
        sweep = Bank(GrainBankWriter::Sweep(200, 60, 40, 10));
    }

    EngineGrainBank Bank(const GrainBankWriter& writer) {
        images.push_back(writer.Build());
        EngineGrainBank bank;
        EXPECT_TRUE(bank.Parse(images.back().data(), static_cast<uint32_t>(images.back().size())));
        return bank;
    }
    // Takes the oldest packet as the mixer would and runs the callbacks, so
    // the player refills what was taken before it.
    static void Pump(int32_t player) {
        SNDSYS_entercritical();
        int32_t frames = 0;
        int32_t flag = 0;
        SNDPKTPLAYI_get(player, 0, &frames, &flag);
        SNDPKTPLAYI_dispatch();
        SNDSYS_leavecritical();
    }
    static int32_t PlayerOf(int32_t voice) {
        SNDSYS_entercritical();
        const int32_t player = SNDPKTPLAYI_voicetopackethandle(SNDVOICEI_getvoice(voice));
        SNDSYS_leavecritical();
        return player;
    }
    // Mean distance between rising zero crossings of the centre bin.
    static double Period(const std::vector<int16_t>& mix) {
        std::vector<size_t> rising;
        for (size_t f = 1; f < mix.size() / 6; ++f)
            if (mix[(f - 1) * 6 + platform::sound::kBinCenter] < 0 && mix[f * 6 + platform::sound::kBinCenter] >= 0)
                rising.push_back(f);
        if (rising.size() < 2) return 0.0;
        return static_cast<double>(rising.back() - rising.front()) / static_cast<double>(rising.size() - 1);
    }

    // A player of the sweep started at `parameter`: its voice.
    int32_t Start(EngineGrainPlayer& player, float parameter) {
        EXPECT_TRUE(player.SetBank(&sweep));
        return player.Start(parameter);
    }

    std::vector<uint64_t> memory;
    std::vector<std::vector<uint8_t>> images;
    EngineGrainBank sweep;
};

TEST_F(GrainPlayerTest, MemoryAndBankDecideTheBufferGrainAndCrossfade) {
    EXPECT_EQ(EngineGrainPlayer::GetRequiredMemory(), static_cast<uint32_t>(SNDPKTPLAY_memrequired(8)) + 2212u);
    EngineGrainPlayer player(memory.data(), EngineGrainPlayer::GetRequiredMemory());
    EXPECT_EQ(player.GetBufferCapacity(), 552);
    EXPECT_EQ(player.Start(0.5f), -1);  // no bank yet

    EngineGrainBank& bank = sweep;
    ASSERT_TRUE(player.SetBank(&bank));
    EXPECT_EQ(player.GetGrainLength(), 528);
    EXPECT_EQ(player.GetCrossfadeLength(), 24);
    EngineGrainBank fast = Bank(GrainBankWriter::Sweep(200, 60, 40, 10, 96000));
    EXPECT_FALSE(player.SetBank(&fast));  // 1056 + 48 samples do not fit
    EngineGrainBank empty;
    EXPECT_FALSE(player.SetBank(&empty));

    const int32_t voice = player.Start(0.5f);
    ASSERT_GE(voice, 0);
    Locked([&] {
        EXPECT_GE(SNDVOICEI_getvoice(voice), SNDI_opts().hwvoices);  // a software voice
        EXPECT_EQ(SNDCTRL_getprogvol(voice), 0);
        EXPECT_EQ(SNDPKTPLAY_framesoutstanding(PlayerOf(voice)), 2 * 528);
    });
    EngineGrainBank other = Bank(GrainBankWriter::Sweep(200, 60, 40, 10, 44100));
    EXPECT_FALSE(player.SetBank(&other));  // another rate while playing
    EXPECT_TRUE(player.SetBank(&bank));
    player.Stop();
    EXPECT_EQ(player.GetCycleRate(), 0.0f);
    EXPECT_TRUE(player.SetBank(&other));

    // Too little memory: no packet player, never starts.
    EngineGrainPlayer small(memory.data(), static_cast<uint32_t>(SNDPKTPLAY_memrequired(8)) + 80 * 4 - 1);
    EXPECT_EQ(small.GetBufferCapacity(), 0);
    EXPECT_FALSE(small.SetBank(&bank));
    EXPECT_EQ(small.Start(0.5f), -1);
}

TEST_F(GrainPlayerTest, TheParameterReachesItsTargetOneStepPerPacket) {
    const EngineGrainBank& bank = sweep;
    EngineGrainPlayer player(memory.data(), EngineGrainPlayer::GetRequiredMemory());
    const int32_t voice = Start(player, 0.0f);
    ASSERT_GE(voice, 0);
    const int32_t id = PlayerOf(voice);
    // The cycle rate of the grain at a position.
    auto rateAt = [&](float parameter) {
        return 48000.0f / bank.GrainLengthAt(bank.GrainIndexAt(bank.PositionForParameter(parameter)) + 0.5f);
    };
    EXPECT_FLOAT_EQ(player.GetCycleRate(), rateAt(0.0f));
    Pump(id);  // the first take completes nothing

    // 0 ms: one packet moves the position; the next shows its grain.
    player.SetTarget(1.0f, 0.0f);
    Pump(id);
    Pump(id);
    EXPECT_FLOAT_EQ(player.GetCycleRate(), rateAt(1.0f));

    // 110 ms: eleven packets, each a step of the way.
    player.SetTarget(0.0f, 110.0f);
    float previous = player.GetCycleRate();
    for (int32_t i = 0; i < 11; ++i) {
        Pump(id);
        EXPECT_LE(player.GetCycleRate(), previous) << i;
        previous = player.GetCycleRate();
    }
    EXPECT_GT(player.GetCycleRate(), rateAt(0.0f));
    Pump(id);
    EXPECT_FLOAT_EQ(player.GetCycleRate(), rateAt(0.0f));
}

TEST_F(GrainPlayerTest, PacketsJumpBackWithACrossfadeAndNeverBreakTheWave) {
    // Forty packets outrun either bank many times over unless the player
    // jumps back. The sweep's grains are whole periods, so its jumps keep the
    // sine's phase; the ramp's jumps land hundreds of samples lower, which
    // only the crossfade turns into a slope.
    GrainBankWriter ramp;
    for (int32_t i = 0; i < 5000; ++i) ramp.samples.push_back(static_cast<int16_t>(-15000 + 6 * i));
    for (uint32_t g = 0; g <= 50; ++g) ramp.grains.push_back(100 * g);
    ramp.steps = {0, 5000};
    EngineGrainBank rampBank = Bank(ramp);
    struct Case {
        EngineGrainBank* bank;
        int32_t steepest;  // the largest step between two samples allowed
        double shortest, longest;  // of the mean period
    };
    const Case cases[] = {
        {&sweep, 2000, 100.0, 140.0},  // periods near 128 around grain 20; 840 a sample at most
        {&rampBank, 400, 0.0, 2e9},    // a jump of ~3000 spread over 24 samples
    };
    for (const Case& c : cases) {
        EngineGrainPlayer player(memory.data(), EngineGrainPlayer::GetRequiredMemory());
        ASSERT_TRUE(player.SetBank(c.bank));
        const int32_t voice = player.Start(0.5f);
        ASSERT_GE(voice, 0);
        const int32_t id = PlayerOf(voice);
        std::vector<int16_t> wave;
        for (int32_t i = 0; i < 42; ++i) {
            SNDSYS_entercritical();
            int32_t frames = 0;
            int32_t flag = 0;
            const auto* samples = static_cast<const int16_t*>(SNDPKTPLAYI_get(id, 0, &frames, &flag));
            ASSERT_NE(samples, nullptr);
            if (i >= 2) wave.insert(wave.end(), samples, samples + frames);  // past the two silent packets
            EXPECT_LE(frames, player.GetGrainLength() + player.GetCrossfadeLength());
            SNDPKTPLAYI_dispatch();
            SNDSYS_leavecritical();
        }
        int32_t steepest = 0;
        int32_t rising = 0;
        for (size_t i = 1; i < wave.size(); ++i) {
            steepest = std::max(steepest, std::abs(wave[i] - wave[i - 1]));
            rising += wave[i - 1] < 0 && wave[i] >= 0 ? 1 : 0;
        }
        EXPECT_LT(steepest, c.steepest);
        const double period = rising > 0 ? static_cast<double>(wave.size()) / rising : 1e9;
        EXPECT_GT(period, c.shortest);
        EXPECT_LT(period, c.longest);
    }
}

TEST_F(GrainPlayerTest, TheHeardPeriodFollowsTheParameter) {
    EngineGrainPlayer player(memory.data(), EngineGrainPlayer::GetRequiredMemory());
    const int32_t voice = Start(player, 0.1f);
    ASSERT_GE(voice, 0);
    Locked([&] { SNDvol(voice, 127); });
    auto listen = [&] {
        std::vector<int16_t> all;
        for (int32_t block = 0; block < 10; ++block) {
            const std::vector<int16_t> mix = Next();
            if (block >= 4) all.insert(all.end(), mix.begin(), mix.end());  // past the silent first packets
        }
        return Period(all);
    };
    const double low = listen();
    player.SetTarget(0.8f, 0.0f);
    const double high = listen();
    // A tenth of the way the sweep's period is 186 samples, at eight tenths
    // 85; each packet plays on a few grains and the crossfades shift the
    // phase, so the heard periods come near, not exact.
    EXPECT_GT(low, 165.0);
    EXPECT_LT(low, 195.0);
    EXPECT_GT(high, 70.0);
    EXPECT_LT(high, 100.0);
}

}  // namespace
