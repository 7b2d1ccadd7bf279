/*
 * Feeds PCM16 wave images built in memory to the encoder and checks its blocks through the sound
 * library's own decoder, so both must agree on the block layout. The first test runs wave, encode
 * and decode and compares the samples; the second checks what is refused. EncodeWave answers with
 * a bool and hands back the blocks and the error text through its reference arguments.
 */
#include "tools/adpcm69enc/adpcm69enc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/sound/adpcm69.h"
#include "platform/sound/wavefile.h"

namespace {

using namespace platform::sound;

TEST(Adpcm69Enc, EncodesAMonoWaveIntoPaddedBlocksThatDecodeBack) {
    std::vector<int16_t> sine(100);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = static_cast<int16_t>(std::lrint(8000 * std::sin(2 * M_PI * 1000.0 * i / 22050.0)));
    const std::vector<uint8_t> image = BuildPcm16Wave(1, 22050, sine.data(), sine.size());
    adpcm69enc::Encoded encoded;
    std::string error;
    ASSERT_TRUE(adpcm69enc::EncodeWave(image.data(), image.size(), encoded, error)) << error;
    EXPECT_EQ(encoded.rate, 22050u);
    EXPECT_EQ(encoded.frames, 100u);
    // 100 frames take two blocks of 64, so the second holds 36 real frames and 28 of padding.
    ASSERT_EQ(encoded.blocks.size(), 2 * kAdpcmBlockBytes);
    std::vector<int16_t> decoded(128);
    DecodeAdpcmBlock(&encoded.blocks[0], &decoded[0]);
    DecodeAdpcmBlock(&encoded.blocks[kAdpcmBlockBytes], &decoded[64]);
    // The second header continues from the first block's last frame.
    EXPECT_EQ(static_cast<int16_t>(encoded.blocks[36] | (encoded.blocks[37] << 8)), decoded[63]);
    // The first 8 frames are left out of the bound; the others may stray by 800, a tenth of the
    // sine's amplitude.
    for (size_t i = 8; i < 100; ++i) EXPECT_LE(std::abs(decoded[i] - sine[i]), 800) << i;
    // The padding is silence: the decoded tail settles towards 0.
    EXPECT_LE(std::abs(decoded[127]), 200);
}

TEST(Adpcm69Enc, RefusesWhatIsNotMonoPcm16) {
    const int16_t stereo[4] = {1, 2, 3, 4};
    const std::vector<uint8_t> image = BuildPcm16Wave(2, 48000, stereo, 2);
    adpcm69enc::Encoded encoded;
    // A marker value: both refusals below must leave it in place.
    encoded.rate = 7;
    std::string error;
    EXPECT_FALSE(adpcm69enc::EncodeWave(image.data(), image.size(), encoded, error));
    EXPECT_EQ(error, "2 channels; voices are mono, so the encoder takes 1");
    EXPECT_FALSE(adpcm69enc::EncodeWave(image.data(), 20, encoded, error));
    EXPECT_EQ(error, "chunk runs past the end of the file");
    EXPECT_EQ(encoded.rate, 7u);
}

}  // namespace
