// Speaker placement, channel maps and output modes.
#include "audio/snd/cmn/sndmap.h"

#include <gtest/gtest.h>

#include <cmath>

#include "audio/snd/cmn/sndvoice.h"
#include "platform/kernel/audiosetting.h"
#include "tests/audio/snd/sndfixture.h"

namespace {

using test::AbortOf;
using SndMapTest = test::SndTest;

// -7 and 13 lie beyond a full turn, 6.283, so they check that the series stays exact outside its
// first period.
TEST_F(SndMapTest, SeriesSineAndCosineMatchTheLibrary) {
    for (double x : {-7.0, -1.0, 0.0, 0.5, 1.5707963267948966, 3.0, 6.2, 13.0}) {
        EXPECT_NEAR(SNDI_sine(x), std::sin(x), 1e-9) << x;
        EXPECT_NEAR(SNDI_cosine(x), std::cos(x), 1e-9) << x;
    }
}

TEST_F(SndMapTest, AzimuthsSpreadOverTheFiveMainSpeakers) {
    InitFlat();
    // An azimuth is a 16-bit turn: 65536 is the full circle and 8192 is 45 degrees. Half way
    // between two speakers each gets 180/255 = 0.7059, so the squares add up to about 1. At 61440,
    // 337.5 degrees, that is centre and front left.
    struct Case {
        uint16_t azimuth;
        float gains[6];  // centre, front right, back right, back left, front left, low frequency
    };
    const Case cases[] = {
        {0, {1, 0, 0, 0, 0, 0}},
        {4096, {0.7059f, 0.7059f, 0, 0, 0, 0}},
        {8192, {0, 1, 0, 0, 0, 0}},
        {16384, {0, 0.7059f, 0.7059f, 0, 0, 0}},
        {32768, {0, 0, 0.7059f, 0.7059f, 0, 0}},
        {61440, {0.7059f, 0, 0, 0, 0.7059f, 0}},
    };
    for (const Case& c : cases) {
        float gains[6];
        SNDI_speakergains(c.azimuth, gains);
        for (int k = 0; k < 6; ++k) EXPECT_NEAR(gains[k], c.gains[k], 0.002f) << c.azimuth << " speaker " << k;
    }
}

TEST_F(SndMapTest, OtherLayoutsPanBetweenTheirNeighbours) {
    SNDSYS_entercritical();  // restored: the heap alone
    g_snd.opts.heapthreshold = 100;
    SNDMEMI_init(Heap(), 8192);
    SNDI_buildspeakertable(2);
    EXPECT_EQ(SNDI_speakertableentry(0, 0), 180);  // ahead: half way between 90 and 270
    EXPECT_EQ(SNDI_speakertableentry(1, 0), 180);
    EXPECT_EQ(SNDI_speakertableentry(0, 16384), 255);
    EXPECT_EQ(SNDI_speakertableentry(1, 49152), 255);
    // The table lives on the library heap and is freed before one for another layout is built.
    SNDI_freespeakertable();
    SNDI_buildspeakertable(1);
    // One speaker leaves nothing to pan between, so an arbitrary azimuth gives the fixed entry
    // 127.
    EXPECT_EQ(SNDI_speakertableentry(0, 12345), 127);
    SNDI_freespeakertable();
    EXPECT_EQ(AbortOf([] { SNDI_buildspeakertable(3); }),
              "Snd::System::Init - INTERNAL ERROR, UNSUPPORTED OUTPUT CHANNELS (3).\n");
}

TEST_F(SndMapTest, DefaultAndPacketAzimuthsAndTheSourceMap) {
    InitFlat();
    SNDVOICE& v = g_snd.voices[0];
    v.channelcount = 2;
    Snd::Util::SetDefaultAzimuths(0);
    // The defaults are 8-bit angles moved to the high byte: 224 is 315 degrees, front left, and 32
    // is 45 degrees, front right. Channel 4 of six is 96, or 135 degrees, back right.
    EXPECT_EQ(v.channelazimuths[0], 224 << 8);
    EXPECT_EQ(v.channelazimuths[1], 32 << 8);
    v.channelcount = 6;
    Snd::Util::SetDefaultAzimuths(0);
    EXPECT_EQ(v.channelazimuths[4], 96 << 8);
    v.channelcount = 3;
    EXPECT_EQ(AbortOf([] { Snd::Util::SetDefaultAzimuths(0); }),
              "Snd::Util::SetDefaultAzimuths - UNSUPPORTED CONVERSION.\n");

    EXPECT_EQ(SNDI_packetazimuth(2, 0), 57344);
    EXPECT_EQ(SNDI_packetazimuth(5, 4), 24576);
    // Three channels have no default in SetDefaultAzimuths, which aborts on them, but a packet
    // takes its azimuth from the snapshot.
    g_snd.snapshot.defaultazimuths[2] = 777;
    EXPECT_EQ(SNDI_packetazimuth(3, 2), 777);

    // Source order differs from speaker order: source 1, front left, goes to speaker 4, and source
    // 4, back right, to speaker 2.
    const std::pair<int32_t, int32_t> map[] = {{0, 0}, {1, 4}, {2, 1}, {3, 3}, {4, 2}, {5, 5}};
    for (auto [source, speaker] : map) EXPECT_EQ(Snd::mapChannelToOutput(source), speaker) << source;
    EXPECT_EQ(AbortOf([] { Snd::mapChannelToOutput(6); }), "Snd::mapChannelToOutput - INVALID SOURCE CHANNEL 6.\n");
}

TEST_F(SndMapTest, OutputModesFollowTheConsoleSetting) {
    const char* name = nullptr;
    ASSERT_EQ(Snd::System::GetOutputModeName(6, &name), 0);
    EXPECT_STREQ(name, "Dolby Digital 5.1");
    EXPECT_EQ(AbortOf([&] { Snd::System::GetOutputModeName(9, &name); }),
              "Snd::System::GetOutputModeName - MODE NOT RECOGNIZED.\n");
    bool supported = false;
    Snd::System::IsOutputModeSupported(3, &supported);
    EXPECT_TRUE(supported);
    Snd::System::IsOutputModeSupported(1, &supported);
    EXPECT_FALSE(supported);
    // An unsupported mode is answered with an error code here, while an unknown mode's name
    // aborts.
    EXPECT_EQ(Snd::System::SetOutputMode(1), SNDERR_INVALID);

    using platform::kernel::AudioSetting;
    // For surround the second field decides the mode: set gives 3, clear gives 8.
    const std::pair<platform::kernel::AudioSettings, int32_t> settings[] = {
        {{AudioSetting::kMono, true}, 0},
        {{AudioSetting::kStereo, false}, 1},
        {{AudioSetting::kSurround, true}, 3},
        {{AudioSetting::kSurround, false}, 8},
    };
    for (const auto& [setting, mode] : settings) {
        platform::kernel::SetAudioSettings(setting);
        int32_t out = -1;
        EXPECT_EQ(Snd::System::GetPlatformOutputMode(&out), 0);
        EXPECT_EQ(out, mode);
    }
    // The setting outlives the fixture, so the default goes back for later tests.
    platform::kernel::SetAudioSettings({});
}

}  // namespace
