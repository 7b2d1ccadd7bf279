// The sample data's music streams, played by the sound library on the
// software sound device in its six-speaker layout: each is a pair, heard from
// the front left and front right speakers alone, the right a fifth above the
// left.
#include "tools/make_sample_data/sampledata.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/audio/snd/streamcapturefixture.h"

namespace {

namespace sound = platform::sound;

class SampleMusicTest : public test::StreamCaptureTest {
protected:
    void SetUp() override {
        std::vector<uint8_t> config, frontEnd, level;
        std::string error;
        ASSERT_TRUE(sampledata::AudioFiles(&sample, &config, &frontEnd, &level, &error)) << error;
    }
    const std::vector<uint8_t>* File(const std::string& name) const {
        for (const sampledata::SampleFile& file : sample)
            if (file.path == name) return &file.bytes;
        return nullptr;
    }

    std::vector<sampledata::SampleFile> sample;
};

TEST_F(SampleMusicTest, EachMusicIsAPairOnTheFrontSpeakers) {
    ASSERT_GE(channel, 0);
    for (const char* name : {sampledata::kFrontEndMusicStream, sampledata::kLevelMusicStream}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t>* bytes = File(std::string("audiostreams/") + name);
        ASSERT_NE(bytes, nullptr);
        image = *bytes;
        Locked([&] { SNDSTRM_purge(channel); });
        const int32_t request = SNDSTRM_queuemem(channel, 0, image.data(), 0);
        ASSERT_GT(request, 0);
        // The first 400 ms hold the phrase's first note: its energy and
        // zero crossings per speaker.
        double energy[6] = {};
        int crossings[6] = {};
        int16_t last[6] = {};
        for (int32_t b = 0; b < 40; ++b) {
            SNDSYS_service();
            const std::vector<int16_t> mix = Next();
            for (size_t f = 0; f < mix.size() / 6; ++f)
                for (int bin = 0; bin < 6; ++bin) {
                    const int16_t v = mix[f * 6 + bin];
                    energy[bin] += static_cast<double>(v) * v;
                    crossings[bin] += (v < 0) != (last[bin] < 0);
                    last[bin] = v;
                }
        }
        const double frames = 40.0 * kFrames;
        const double frontLeft = std::sqrt(energy[sound::kBinFrontLeft] / frames);
        const double frontRight = std::sqrt(energy[sound::kBinFrontRight] / frames);
        // A tone at 6000 has an RMS level of 4243 once it plays.
        EXPECT_GT(frontLeft, 3000.0);
        EXPECT_GT(frontRight, 3000.0);
        for (int bin : {sound::kBinCenter, sound::kBinLowFrequency, sound::kBinBackLeft, sound::kBinBackRight})
            EXPECT_EQ(energy[bin], 0.0) << "bin " << bin;
        ASSERT_GT(crossings[sound::kBinFrontLeft], 0);
        EXPECT_NEAR(static_cast<double>(crossings[sound::kBinFrontRight]) / crossings[sound::kBinFrontLeft], 1.5, 0.05);
    }
}

}  // namespace
