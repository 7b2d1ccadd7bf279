/*
 * Encodes generated moving pictures and decodes them again, judging the result by its distance
 * from the source. Encoder and decoder each keep reference frames, so every frame is decoded
 * before the next is encoded and one pair serves a whole clip.
 */
#include "tools/vp6enc/vp6enc.h"

#include <gtest/gtest.h>

#include <cmath>

#include "videodecoder/vp6decoder.h"

namespace {

using namespace Vp6;

// Peak signal to noise ratio of the decoded luma against the source, in dB.
double LumaPsnr(const YUV_FRAME_DESC& out, const vp6enc::Picture& source) {
    double error = 0;
    for (uint32_t y = 0; y < source.height; ++y)
        for (uint32_t x = 0; x < source.width; ++x) {
            // The cast keeps the difference signed before it is squared.
            const double d = double(out.yPlane[size_t(y) * out.yStride + x]) - source.y[size_t(y) * source.width + x];
            error += d * d;
        }
    error /= double(source.width) * source.height;
    // Identical pictures would divide by zero, so they score 99. An error of 1 on every pixel
    // gives about 48 dB.
    return error == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / error);
}

TEST(Vp6Encoder, ClipsDecodeCloseToTheirSourceOnEveryPath) {
    const struct {
        uint32_t q, huffman, profile, filterMode, deblock;
        double minimumPsnr;
    } cases[] = {{50, 0, 0, 0, 0, 34}, {50, 1, 0, 0, 0, 34}, {30, 0, 3, 1, 1, 28}, {10, 1, 3, 2, 0, 22}};
    // A lower q is coarser here, so the required quality falls from 34 dB at 50 to 22 dB at 10.
    for (const auto& c : cases) {
        vp6enc::Options options;
        options.q = c.q;
        options.useHuffman = c.huffman;
        options.profile = c.profile;
        options.filterMode = c.filterMode;
        options.deblock = c.deblock;
        vp6enc::Encoder encoder(options);
        PB_INST* decoder = nullptr;
        ASSERT_EQ(1, VP6_StartDecoder(&decoder, 64, 48));
        uint32_t moved = 0;
        for (uint32_t i = 0; i < 6; ++i) {
            const vp6enc::Picture picture = vp6enc::MakeMovingPicture(64, 48, i);
            std::vector<uint8_t> frame;
            std::string error;
            ASSERT_TRUE(encoder.Encode(picture, frame, error)) << error;
            ASSERT_EQ(0, VP6_DecodeFrameToYUV(decoder, frame.data(), static_cast<uint32_t>(frame.size()), 0, 0));
            YUV_FRAME_DESC out;
            VP6_GetOutputFrame(decoder, &out);
            EXPECT_GT(LumaPsnr(out, picture), c.minimumPsnr) << "q " << c.q << " frame " << i;
            EXPECT_EQ(i == 0 ? 0 : 1, decoder->frameType);
            // Summed over the clip, so the check below asks for more than five macroblocks with a
            // coded vector in six frames.
            for (uint32_t k = 0; k < decoder->mbCount; ++k) moved += decoder->mbModes[k] == MB_INTER_DELTA;
        }
        // The drift is found as motion.
        EXPECT_GT(moved, 5u) << "q " << c.q;
        VP6_StopDecoder(&decoder);
    }
}

TEST(Vp6Encoder, RefusesPicturesThatDoNotFitTheStream) {
    vp6enc::Encoder encoder(vp6enc::Options{});
    std::vector<uint8_t> frame;
    std::string error;
    // 40 is two and a half macroblocks. The refusal leaves the encoder usable, as the next picture
    // is accepted.
    EXPECT_FALSE(encoder.Encode(vp6enc::MakeMovingPicture(40, 32, 0), frame, error));
    EXPECT_NE(std::string::npos, error.find("multiples of 16"));
    ASSERT_TRUE(encoder.Encode(vp6enc::MakeMovingPicture(32, 32, 0), frame, error)) << error;
    // 48 is a multiple of 16, so only the change from the accepted 32x32 can cause this refusal.
    EXPECT_FALSE(encoder.Encode(vp6enc::MakeMovingPicture(48, 32, 1), frame, error));
    EXPECT_NE(std::string::npos, error.find("size differs"));
}

}  // namespace
