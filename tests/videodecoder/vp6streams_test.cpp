// Frozen streams decode to the same pictures, frame by frame.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/videodecoder/vp6fixture.h"
#include "videodecoder/vp6decoder.h"

namespace {

using namespace Vp6;

// FNV-1a over the visible rows of the three planes.
uint64_t PictureHash(const YUV_FRAME_DESC& d) {
    // One running hash is carried through all three planes, so the order of planes, rows and
    // columns is part of the result; changing it invalidates the stored hashes.
    uint64_t hash = 14695981039346656037ull;
    auto rows = [&](const uint8_t* plane, int32_t width, int32_t height, int32_t stride) {
        // Stepping by stride but reading only width bytes keeps border and padding bytes out of
        // the hash.
        for (int32_t r = 0; r < height; ++r)
            for (int32_t c = 0; c < width; ++c) hash = (hash ^ plane[size_t(r) * stride + c]) * 1099511628211ull;
    };
    rows(d.yPlane, d.yWidth, d.yHeight, d.yStride);
    rows(d.uPlane, d.uvWidth, d.uvHeight, d.uvStride);
    rows(d.vPlane, d.uvWidth, d.uvHeight, d.uvStride);
    return hash;
}

// Frames behind 32-bit little-endian sizes.
std::vector<std::vector<uint8_t>> ReadStream(const std::string& name) {
    // A file that cannot be opened reads as zero bytes and gives no frames, which the caller's
    // empty check reports.
    std::ifstream in(std::string(HALDEN_SOURCE_DIR) + "/tests/data/vp6/" + name, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<std::vector<uint8_t>> frames;
    size_t pos = 0;
    while (pos + 4 <= bytes.size()) {
        // The top byte is widened before its shift, because as an int a value of 0x80 or more
        // would reach the sign bit. Bytes 10 02 00 00 in hex give 0x210, a frame of 528 bytes.
        const size_t size = bytes[pos] | bytes[pos + 1] << 8 | bytes[pos + 2] << 16 | size_t{bytes[pos + 3]} << 24;
        pos += 4;
        // The loop condition keeps pos within the data, so the subtraction cannot wrap, whereas
        // pos + size could where size_t has 32 bits. A cut-off last frame is dropped and the
        // earlier ones are kept.
        if (size > bytes.size() - pos) break;
        frames.emplace_back(bytes.begin() + ptrdiff_t(pos), bytes.begin() + ptrdiff_t(pos + size));
        pos += size;
    }
    return frames;
}

class Vp6Streams : public vp6test::Vp6Fixture {};

TEST_F(Vp6Streams, FrozenStreamsKeepTheirPictures) {
    const struct {
        const char* name;
        std::vector<uint64_t> hashes;
    } streams[] = {
        // vp6enc 64 48 8 30: bool, two-tap.
        {"clip_bool.vp6",
         {0x2f2b257d4632a8d8ull, 0xc60d4ed920d4e2a4ull, 0x590d3e2bb7aec911ull, 0xfe1281f3fb76fb24ull,
          0x9ed8681bba8363afull, 0x82d8b412a8a16e5ull, 0x267434d9052b36f8ull, 0x70c846b11c34fa90ull}},
        // vp6enc 48 32 6 45 1 1 2 1: Huffman, the filter choice by variance, edge smoothing.
        {"clip_huffman_filtered.vp6",
         {0x660bbbbc90845705ull, 0x4f9021ad1d89b2e4ull, 0xae5c571fd57c916cull, 0x4bd0f21ed4ceb88ull,
          0x591418899c683d10ull, 0x1d5c544e7ebe5a5eull}},
        // The frame writer: every mode, interlaced macroblocks, a golden refresh.
        {"writer_interlaced.vp6",
         {0x1b20914641104cc2ull, 0x27eb82c4b4e164d2ull, 0xfb8f4b5b75768bf9ull, 0x44346a1e20ce9c35ull}},
    };
    for (const auto& s : streams) {
        const std::vector<std::vector<uint8_t>> frames = ReadStream(s.name);
        ASSERT_FALSE(frames.empty()) << s.name;
        // Each stream gets a newly started decoder; the hashed dimensions come from the output
        // description, not from the 16 x 16 given here.
        ASSERT_EQ(1, VP6_StartDecoder(&m_instance, 16, 16));
        for (size_t i = 0; i < frames.size(); ++i) {
            ASSERT_EQ(0, VP6_DecodeFrameToYUV(m_instance, frames[i].data(), uint32_t(frames[i].size()), 0, 0));
            YUV_FRAME_DESC out;
            VP6_GetOutputFrame(m_instance, &out);
            const uint64_t hash = PictureHash(out);
            // A frame beyond the table fails and prints its hash as a literal ready to paste. Hex
            // output drops leading zeros, so an entry may have fifteen digits.
            if (i < s.hashes.size())
                EXPECT_EQ(s.hashes[i], hash) << s.name << " frame " << i;
            else
                ADD_FAILURE() << s.name << " frame " << i << " hash 0x" << std::hex << hash << "ull";
        }
        VP6_StopDecoder(&m_instance);
    }
}

}  // namespace
