// The software effect bus: effect files refused or installed, the network
// chosen for the mixer's channel count and its outputs, the idle tail, the
// output gains and removal.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "audio/snd/mix/sfilterkinds.h"
#include "tests/audio/snd/mixfixture.h"
#include "tools/audiowriter/fxfilewriter.h"

namespace {

using test::MixTest;
using test::audio::FxConnection;
using test::audio::FxFileWriter;
using test::audio::FxFilter;
using test::audio::OneEchoEffect;

// source -> gain (256 = 1.0) on tag 1.
std::vector<uint8_t> GainEffect(int32_t channels = 1, int16_t gain = 256) {
    // A filter is given as kind, output tag and parameters, a connection as from and to. The gain
    // is in 256ths, so 128 halves the signal.
    return FxFileWriter().Network(channels, {{0, 0}, {6, 1, gain}}, {{0, 1}}).Build();
}

class MixFxTest : public MixTest {
protected:
    // The heap's map as text. Comparing two of them shows a block left behind or moved, which a
    // count of bytes might miss.
    std::string HeapMap() {
        std::vector<char> map(16384);
        SNDMEM_heapmap(map.data(), static_cast<int32_t>(map.size()));
        return map.data();
    }
    // Puts the effect on bus 0 at 48,000 Hz. A refused file gives nullptr.
    MIXFXNODE* Install(const std::vector<uint8_t>& file) {
        return MIX_initreverb(48000, 0, file.data(), file.size());
    }
    // A voice playing `data` once, with dry gain `dry` on channel 0 and wet
    // gain `wet` into bus 0.
    void SendVoice(const std::vector<int16_t>& data, float dry, float wet) {
        voiceData = data;  // the voice reads it while it plays
        MIX_playinit(0, 8, 1, voiceData.data(), nullptr, nullptr, 1, static_cast<int32_t>(data.size()), 0, 0, 0,
                     0, 0, 0);
        MIXI_setpitch(0, SFILTER_UNITYSTEP);
        // Both gains are set before MIX_play, so they hold from the first frame and no ramp
        // disturbs the expected samples.
        SNDMIX_setdrygain(0, 0, dry);
        SNDMIX_setwetgain(0, 0, wet);
        MIX_play(0);
    }
    std::vector<int16_t> voiceData;
    // Mixes the given number of slices and joins one channel of them. Each call moves the mixer
    // on, so successive calls read successive stretches of the output.
    std::vector<int16_t> Channel(int32_t slices, int32_t frames, int32_t channel = 0) {
        std::vector<int16_t> out;
        for (int32_t s = 0; s < slices; ++s) {
            const auto slice = Slice(frames);
            out.insert(out.end(), slice[channel].begin(), slice[channel].end());
        }
        return out;
    }
};

TEST(MixFxTablesTest, BigEndianReadsSignExtendShortValues) {
    const uint8_t fffe[] = {0xFF, 0xFE};
    const uint8_t fffffffe[] = {0xFF, 0xFF, 0xFF, 0xFE};
    const uint8_t mixed[] = {0x01, 0x80, 0x00, 0x7F};
    // The sign comes from the top bit of the bytes read: FF FE gives -2, and the single byte 80
    // gives -128, while 01 80 00 stays positive because its first byte is 01. Zero bytes give 0.
    EXPECT_EQ(SNDI_readbigendian(fffe, 2), -2);
    EXPECT_EQ(static_cast<uint32_t>(SNDI_readbigendian(fffffffe, 4)), 0xFFFFFFFEu);
    EXPECT_EQ(SNDI_readbigendian(mixed, 3), 0x018000);
    EXPECT_EQ(SNDI_readbigendian(mixed + 1, 1), -128);
    EXPECT_EQ(SNDI_readbigendian(mixed, 0), 0);
    EXPECT_EQ(MIXI_fxslot(3, 5, 1), 2);
    EXPECT_EQ(MIXI_fxslot(3, 4, 2), 0);
    EXPECT_EQ(MIXI_fxslot(4, 2, 1), 0);  // fewer outputs than network channels
    EXPECT_EQ(MIXI_fxcopy(2, 6, 3)[0], 4);
    EXPECT_EQ(MIXI_fxcopy(2, 6, 1)[0], -1);
}

TEST_F(MixFxTest, FaultyFilesAreRefusedNamingTheFieldAndInstallNothing) {
    const std::vector<uint8_t> good = OneEchoEffect(100, 50);
    // Changes one byte of a good file, so that this byte alone can be the reason for the refusal.
    auto with = [&](size_t at, uint8_t value) {
        std::vector<uint8_t> f = good;
        f[at] = value;
        return f;
    };
    auto cut = [&](size_t bytes) { return std::vector<uint8_t>(good.begin(), good.begin() + bytes); };
    const FxConnection toMixer = {0, 1};
    // The offsets follow the layout of the good file: the header takes 56 bytes, then come three
    // filter records at 56, 60 and 68, and the connections start at 56 + 16. Cutting at 56 + 13
    // therefore leaves one byte of record 2, and filter index 3 is the first one outside.
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        const char* report;
    } cases[] = {
        {"short header", cut(40), "header: 40 bytes, 56 needed"},
        {"identifier", with(0, 'G'), "identifier"},
        {"version 10", FxFileWriter(FxFileWriter().Version(10)).Network(1, {{0, 1}}, {}).Build(), "VERSION OF 10"},
        {"version 12", FxFileWriter().Version(12).Network(1, {{0, 1}}, {}).Build(), "VERSION OF 12"},
        {"no network", FxFileWriter().Build(), "NO MONO CASE"},
        {"filter count", with(11, 200), "network 1: filter count 200 runs past"},
        {"record cut", cut(56 + 13), "filter record 2 runs past"},
        {"connection count", with(35, 9), "connection count 9 runs past"},
        {"connections cut", cut(good.size() - 1), "connection count 2 runs past"},
        {"unknown kind", with(56 + 4, 10), "filter record 1 has unknown kind 10"},
        {"connection index", with(56 + 16 + 7, 3), "connection 0: filter 0 to 3 outside"},
        {"output tag", with(56 + 4 + 8 + 1, 7), "output tag 7"},
        {"mixer input", FxFileWriter().Network(1, {{0, 0}, {8, 1}}, {toMixer}).Build(),
         "mixer filter 1 is left without an input"},
        {"splitter input", FxFileWriter().Network(1, {{0, 0}, {9, 1}}, {}).Build(), "splitter filter 1"},
        {"no source", FxFileWriter().Network(1, {{6, 1, 256}}, {}).Build(), "no source filter"},
        {"loop", FxFileWriter().Network(1, {{0, 0}, {8, 1}, {6, 0, 256}}, {{0, 1}, {2, 1, 1, 2}, {1, 2}}).Build(),
         "a loop through filter"},
        {"echo heap", OneEchoEffect(100, 32767), "echo line of"},
    };
    // Filters shared by every level double the runs of a slice.
    std::vector<FxFilter> doubling = {{0, 0}};
    std::vector<FxConnection> links;
    // Each level is a mixer that takes both its inputs from the filter below. One run of the top
    // filter means 2 runs of the next, then 4, and after 14 levels 16,384 runs of the source. The
    // file is small and well formed, and only its cost is at fault.
    for (uint32_t level = 0; level < 14; ++level) {
        const uint32_t below = static_cast<uint32_t>(doubling.size()) - 1;
        doubling.push_back({8, static_cast<uint8_t>(level == 13 ? 1 : 0)});
        links.push_back({below, below + 1, 1, 1});
        links.push_back({below, below + 1, 2, 2});
    }
    const std::vector<uint8_t> costly = FxFileWriter().Network(1, doubling, links).Build();

    // Taken once, before the first file: each refusal must bring the heap back to this same state,
    // so leftovers cannot add up unseen.
    const std::string before = HeapMap();
    for (const Case& c : cases) {
        // Without this, a report from an earlier case could satisfy the search.
        monitor.output.clear();
        EXPECT_EQ(Install(c.file), nullptr) << c.what;
        EXPECT_NE(monitor.output.find(std::string("[MIX_initreverb] Effect file refused: ")), std::string::npos);
        EXPECT_NE(monitor.output.find(c.report), std::string::npos) << c.what << ": " << monitor.output;
        EXPECT_EQ(MIXI_fxglobals().heads[0], nullptr) << c.what;
        EXPECT_EQ(MIXI_fxglobals().sendbuffers[0], nullptr) << c.what;
        EXPECT_EQ(HeapMap(), before) << c.what;
    }
    monitor.output.clear();
    EXPECT_EQ(Install(costly), nullptr);
    EXPECT_NE(monitor.output.find("filter runs a slice"), std::string::npos) << monitor.output;
    // A wrong argument aborts, whereas a faulty file only gives a report and nullptr. The file is
    // the good one, so the argument is the sole cause.
    EXPECT_EQ(Refused([&] { MIX_initreverb(7999, 0, good.data(), good.size()); }),
              "MIX_initreverb - outputrate OF 7999 INVALID.\n");
    EXPECT_EQ(Refused([&] { MIX_initreverb(48000, 1, good.data(), good.size()); }),
              "MIX_initreverb - BUS OF 1 INVALID.\n");
}

TEST_F(MixFxTest, EchoOfAWetVoiceArrivesAtItsDelayWithItsAmplitude) {
    MIXFXNODE* node = Install(OneEchoEffect(100, 50));  // g = 50 / 127, 2,384 samples
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(MIXI_fxglobals().idlecount, 3000);  // idle until a voice sends
    std::vector<int16_t> impulse(16, 0);
    // The wet gain of 0.5 sends 8,000 of this to the bus, while the dry path keeps the full
    // 16,000.
    impulse[0] = 16000;
    SendVoice(impulse, 1.0f, 0.5f);
    const std::vector<int16_t> out = Channel(20, 512);
    const double g = 50.0 / 127.0;
    // With g about 0.394, the echo filter passes -g of its input at once: 16,000 - 3,150 = 12,850.
    // After one delay 8,000 x (1 - g x g) = 6,760 follows, and after two delays g times that,
    // 2,661.
    EXPECT_NEAR(out[0], 16000 - 8000 * g, 1.0);
    EXPECT_NEAR(out[2384], 8000 * (1 - g * g), 1.0);
    EXPECT_NEAR(out[4768], 8000 * g * (1 - g * g), 1.0);
    // The neighbours of each peak must be silent, so a delay wrong by one sample fails.
    for (int32_t i : {1, 15, 2383, 2385, 4767, 4769}) EXPECT_EQ(out[i], 0) << i;
    EXPECT_EQ(MIX_removereverb(0, node), 0);
}

TEST_F(MixFxTest, TwoChannelNetworkOnSixOutputsFeedsTheCopiedChannels) {
    Reconfigure(6, 0);
    // source -> splitter serving tag 1 (low nibble) and tag 2 (high nibble).
    MIXFXNODE* node = Install(FxFileWriter().Network(2, {{0, 0}, {9, 0x21}}, {{0, 1}}).Build());
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->channels, 2);
    // With a dry gain of 0, whatever is heard has come through the effect.
    SendVoice(std::vector<int16_t>(64, 1000), 0.0f, 1.0f);
    const auto slice = Slice(32);
    // Two network outputs reach five channels through the copies, and the last channel stays
    // without a feed.
    for (int32_t c : {0, 1, 2, 3, 4}) EXPECT_EQ(slice[c], std::vector<int16_t>(32, 1000)) << c;
    EXPECT_EQ(slice[5], std::vector<int16_t>(32, 0));
}

TEST_F(MixFxTest, EffectRunsForItsTailAfterTheLastSendThenStops) {
    // A pure delay of 48 samples: feedback 0 at 1,000 ms / 16 x 48 = 3 x 16.
    MIXFXNODE* node = Install(OneEchoEffect(0, 0));
    ASSERT_NE(node, nullptr);
    SendVoice(std::vector<int16_t>(16, 1000), 0.0f, 1.0f);
    EXPECT_EQ(Channel(3, 16), std::vector<int16_t>(48, 0));  // sent in the first; the rest running
    EXPECT_EQ(MIXI_fxglobals().idlecount, 3);
    // Moves the count close to its limit instead of mixing thousands of slices.
    MIXI_fxglobals().idlecount = 2998;
    // The delay line moves only in slices that run. This is the fourth such slice, so the 16
    // samples sent in the first come out now, 48 samples later.
    EXPECT_EQ(Channel(1, 16), std::vector<int16_t>(16, 1000));  // the 2,999th slice after the send still runs
    EXPECT_EQ(MIXI_fxglobals().idlecount, 2999);
    EXPECT_EQ(Channel(1, 16), std::vector<int16_t>(16, 0));  // the 3,000th does not
    EXPECT_EQ(MIXI_fxglobals().idlecount, 3000);
    MIX_removereverb(0, node);
}

TEST_F(MixFxTest, OutputGainRampsOverSixteenFramesAndSeveralEffectsShareTheBus) {
    MIXFXNODE* first = Install(GainEffect());
    MIXFXNODE* second = Install(GainEffect(1, 128));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // A new effect goes to the head of the list, so the first one is now behind it.
    EXPECT_EQ(MIXI_fxglobals().heads[0], second);
    SendVoice(std::vector<int16_t>(4096, 1700), 0.0f, 1.0f);
    EXPECT_EQ(Channel(1, 32), std::vector<int16_t>(32, 2550));  // 1,700 x (1 + 0.5)
    MIX_setfxoutputgain(0, 0.5f, first);
    const std::vector<int16_t> ramp = Channel(1, 32);
    // The level of 1,700 makes the steps whole: the first effect drops by 50 a frame, so the sum
    // goes 2,500, 2,450 and so on to 1,750 at frame 15, and reaches 1,700 at frame 16.
    for (int32_t i = 0; i < 16; ++i)
        EXPECT_NEAR(ramp[i], 1700.0f * (1.0f - 0.5f * static_cast<float>(i + 1) / 17.0f) + 850.0f, 1.0f) << i;
    for (int32_t i = 16; i < 32; ++i) EXPECT_EQ(ramp[i], 1700) << i;
    EXPECT_EQ(first->curgain[0], 0.5f);

    // Removal at any position; the last one disables the bus.
    EXPECT_EQ(MIX_removereverb(0, first), 0);
    // The removed effect was not the head, so the head and the bus stay as they were, and 850 is
    // the second effect's half alone.
    EXPECT_EQ(MIXI_fxglobals().heads[0], second);
    EXPECT_EQ(MIXI_fxglobals().enabled[0], 1);
    EXPECT_EQ(Channel(1, 32), std::vector<int16_t>(32, 850));
    EXPECT_EQ(MIX_removereverb(0, second), 0);
    EXPECT_EQ(MIXI_fxglobals().heads[0], nullptr);
    EXPECT_EQ(MIXI_fxglobals().enabled[0], 0);
    EXPECT_EQ(MIXI_fxglobals().sendbuffers[0], nullptr);
    // The voice is still playing and sending at this point: 128 of its 4,096 samples are used up.
    // The silence comes from the disabled bus.
    EXPECT_EQ(Channel(1, 32), std::vector<int16_t>(32, 0));
}

TEST_F(MixFxTest, ANetworkOfEveryKindBuildsFromItsRecordsAndRuns) {
    // source -> splitter; one branch through the one-pole, FIR low- and
    // high-pass, the other through the band-pass, resonator and echo; mixed
    // and scaled by a gain on tag 1.
    MIXFXNODE* node = Install(
        FxFileWriter()
            .Network(1,
                     {{0, 0}, {9, 0}, {1, 0, 0, 4000, 256}, {2, 0, 8000}, {3, 0, 200}, {4, 0, 0, 300, 3000},
                      {5, 0, 1000, 200, 200}, {7, 0, 120, 30, 0}, {8, 0}, {6, 1, 200}},
                     {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {1, 5, 2, 1}, {5, 6}, {6, 7}, {4, 8}, {7, 8, 1, 2}, {8, 9}})
            .Build());
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->filtercount, 10u);
    // Outputs are indexed by tag, and filters keep the order of their records. The casts below
    // depend on that order to name the right type.
    EXPECT_EQ(node->outputs[1], node->filters[9]);
    const SFILTERLOWPASS1* lp = reinterpret_cast<const SFILTERLOWPASS1*>(node->filters[2]);
    EXPECT_FLOAT_EQ(lp->b, 2.0f * 4000.0f / 48000.0f);
    EXPECT_EQ(reinterpret_cast<const SFILTERECHO*>(node->filters[7])->length, 16 * 53);  // 30 / 16 = 1: 48 samples, next prime 53
    EXPECT_EQ(reinterpret_cast<const SFILTERGAIN*>(node->filters[9])->g, 200.0f / 256.0f);
    std::vector<int16_t> noise(4096);
    // A fixed formula gives the same noise on every run, within -10,000 to 9,999.
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<int16_t>((i * 7919) % 20000 - 10000);
    SendVoice(noise, 0.0f, 1.0f);
    const std::vector<int16_t> out = Channel(8, 512);
    // This asks only that some signal gets through the whole network, not for particular samples.
    EXPECT_NE(out, std::vector<int16_t>(out.size(), 0));
    EXPECT_EQ(MIX_removereverb(0, node), 0);
}

}  // namespace
