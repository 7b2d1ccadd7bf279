/*
 * Checks that 16-bit PCM wave images built in memory parse back to the same channels, rate and
 * samples, and that damaged ones are refused with an exact message. Both tests start from
 * BuildPcm16Wave, patch the bytes in place and hand the result to ParsePcm16Wave. The patches
 * count on a 16-byte fmt body: fmt header at 12, body at 20, data header at 36, data size at 40.
 */
#include "platform/sound/wavefile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using platform::sound::BuildPcm16Wave;
using platform::sound::ParsePcm16Wave;
using platform::sound::Pcm16Wave;

// Little-endian, as RIFF sizes are stored: 1000 becomes E8 03 00 00. The image must already reach
// at + 4, since nothing is resized here.
void Put32(std::vector<uint8_t>& image, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) image[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST(WaveFile, BuildsAndParsesBackSkippingUnknownPaddedChunks) {
    const int16_t samples[] = {1, -2, 300, -32768, 32767, 0};
    std::vector<uint8_t> image = BuildPcm16Wave(2, 22050, samples, 3);
    // An odd-length chunk (padded to even) between fmt and data.
    const uint8_t extra[] = {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0};
    // The length field says 3 but 4 bytes follow it, so a parser that ignored the pad byte would
    // look for the data chunk one byte early.
    image.insert(image.begin() + 36, extra, extra + sizeof extra);
    Pcm16Wave wave;
    std::string error;
    ASSERT_TRUE(ParsePcm16Wave(image.data(), image.size(), wave, error)) << error;
    EXPECT_EQ(wave.channels, 2);
    EXPECT_EQ(wave.rate, 22050u);
    EXPECT_EQ(wave.samples, std::vector<int16_t>(samples, samples + 6));
}

TEST(WaveFile, RefusesBrokenImagesWithTheReason) {
    const int16_t samples[] = {1, 2, 3, 4};
    const std::vector<uint8_t> good = BuildPcm16Wave(1, 48000, samples, 4);
    // Each edit starts from four mono samples, 8 data bytes. A data size of 7 therefore stays
    // inside the file but splits a 2-byte frame, and a fmt size of 0xFFFFFFFF would wrap a 32-bit
    // end offset.
    struct Case {
        const char* name;
        void (*edit)(std::vector<uint8_t>&);
        const char* error;
    } cases[] = {
        {"short", [](std::vector<uint8_t>& i) { i.resize(8); }, "too short for a RIFF header"},
        {"not riff", [](std::vector<uint8_t>& i) { i[0] = 'X'; }, "not a RIFF WAVE file"},
        {"data first", [](std::vector<uint8_t>& i) { std::memcpy(&i[12], "junk", 4); }, "data chunk before the fmt chunk"},
        {"no fmt", [](std::vector<uint8_t>& i) { std::memcpy(&i[12], "junk", 4); i.resize(36); }, "no fmt chunk"},
        {"not pcm", [](std::vector<uint8_t>& i) { i[20] = 3; }, "not PCM (format tag is not 1)"},
        {"8 bit", [](std::vector<uint8_t>& i) { i[34] = 8; }, "not 16 bits per sample"},
        {"no channels", [](std::vector<uint8_t>& i) { i[22] = 0; }, "no channels"},
        {"data past end", [](std::vector<uint8_t>& i) { Put32(i, 40, 1000); }, "data chunk runs past the end of the file"},
        {"fmt past end", [](std::vector<uint8_t>& i) { Put32(i, 16, 0xFFFFFFFF); }, "chunk runs past the end of the file"},
        {"odd data", [](std::vector<uint8_t>& i) { Put32(i, 40, 7); }, "data chunk is not whole frames"},
        {"no data", [](std::vector<uint8_t>& i) { i.resize(36); }, "no data chunk"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> image = good;
        c.edit(image);
        Pcm16Wave wave;
        // A marker: finding 1 again after the failure shows that a refused image left the caller's
        // rate alone.
        wave.rate = 1;
        std::string error;
        EXPECT_FALSE(ParsePcm16Wave(image.data(), image.size(), wave, error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_EQ(wave.rate, 1u) << c.name;
    }
}

}  // namespace
