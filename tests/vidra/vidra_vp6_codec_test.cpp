#include "vidra/source/decoder/cmn/vidra_vp6_codec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "tests/support/configuration.h"
#include "tests/support/vidra/chunksource.h"
#include "tests/vidra/vidrafixture.h"
#include "trellis/shape/shape.h"
#include "vidra/source/decoder/cmn/vidrasys.h"

namespace {

using namespace Vidra;
using vidratest::Bytes;
using vidratest::Picture;
using vidratest::PictureOf;

constexpr uint16_t kWidth = 32;
constexpr uint16_t kHeight = 32;

class Vp6CodecTest : public vidratest::VidraTest {
protected:
    // A movie of `count` 32 x 32 frames, a key frame every `keyEvery`.
    void MakeMovie(uint32_t count, uint32_t keyEvery) {
        frames = vidratest::MakeVp6Frames(2, 2, count, keyEvery, 11);
        movie = vidratest::WriteMovie(kWidth, kHeight, 30000, 1001, frames);
        source = std::make_unique<vidratest::MemoryChunkSource>(movie);
        decoder = vidratest::MakeDecoder(source->Source());
        AV_CHUNK* first = decoder->GetChunk();
        ASSERT_EQ(decoder->SetCodec(CreateVP6Codec(), first), 2u);
        codec = static_cast<VP6_CODEC_INTERNAL*>(decoder->m_codec);
    }
    void TearDown() override {
        decoder.reset();
        source.reset();
        VidraTest::TearDown();
    }
    Picture Direct(const std::vector<size_t>& order) {
        return vidratest::DirectDecode(kWidth, kHeight, frames, order).back();
    }

    std::vector<vidratest::Vp6Frame> frames;
    Bytes movie;
    std::unique_ptr<vidratest::MemoryChunkSource> source;
    std::unique_ptr<DECODER> decoder;
    VP6_CODEC_INTERNAL* codec = nullptr;
};

TEST_F(Vp6CodecTest, FirstFrameReadsTheHeaderAndPointsTheShapeAtTheDecoderBuffer) {
    Vp6::VP6_SetAllocator(nullptr);
    MakeMovie(3, 0);
    EXPECT_EQ(Vp6::VP6_GetAllocator(), &g_vp6Allocator);  // the codec installs its allocator
    EXPECT_EQ(codec->m_bFirstFrame, 1u);
    FRAME* frame = decoder->GetFrame(0);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(codec->m_Width, kWidth);
    EXPECT_EQ(codec->m_Height, kHeight);
    EXPECT_EQ(codec->GetFrameRate(), static_cast<float>(30000.0 / 1001.0));
    EXPECT_EQ(codec->GetFrameNumber(), 2);  // the header and the first picture
    EXPECT_EQ(hooks.Tags()[1], "Vidra::VP6_CODEC_INTERNAL");
    size_t frameBlocks = 0;
    for (const std::string& tag : hooks.Tags()) frameBlocks += tag == "Vidra::VP6_FRAME";
    EXPECT_EQ(frameBlocks, kDefaultExtraFrames + 1);

    EXPECT_EQ(frame->GetFrameType(), FRAME_VP6);
    EXPECT_EQ(frame->m_ReferenceCount, 1);
    Vp6::YUV_FRAME_DESC desc{};
    Vp6::VP6_GetOutputFrame(codec->m_pPB_INST, &desc);
    Trellis::ShapeElement* texture = Trellis::Shape::FindTextureElement(frame->GetShape());
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(Trellis::TextureElement::GetData(texture), desc.frameBase);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(desc.frameBase) % 16, 0u);
    EXPECT_EQ(Trellis::TextureElement::GetWidth(texture), kWidth);
    EXPECT_EQ(Trellis::TextureElement::GetHeight(texture), kHeight);
    EXPECT_EQ(frame->m_Planes.m_pY, desc.yPlane);
    EXPECT_EQ(frame->m_Planes.m_YStride, desc.yStride);
    EXPECT_EQ(frame->m_Planes.m_pV, desc.vPlane);
    EXPECT_EQ(PictureOf(frame), Direct({0}));
    decoder->ReleaseFrame(frame);
    EXPECT_EQ(source->Outstanding(), 0);
    EXPECT_TRUE(aborts.aborts.empty());
}

// Behind by 1 to 16: one frame decoded without output, the next returned.
// Further behind: undecoded chunks skipped up to the next key frame.
TEST_F(Vp6CodecTest, CatchingUpDropsOneFrameOrSkipsToAKeyFrame) {
    MakeMovie(30, 8);  // key frames 0, 8, 16, 24: chunks 1, 9, 17, 25
    FRAME* frame = decoder->GetFrame(0);
    decoder->ReleaseFrame(frame);
    // Chunk count 2 after the first picture; wanting 3 + 16 behind the next take.
    frame = decoder->GetFrame(3 + 16);
    EXPECT_EQ(codec->GetFrameNumber(), 4);
    EXPECT_EQ(PictureOf(frame), Direct({0, 1, 2}));
    decoder->ReleaseFrame(frame);

    // Chunk 4 taken (count 5), wanting 22: 17 behind, so chunks 4..8 go
    // back undecoded and the key frame at chunk 9 (frame 8) is shown.
    const size_t getsBefore = source->log.size();
    frame = decoder->GetFrame(5 + 17);
    EXPECT_EQ(codec->GetFrameNumber(), 10);
    EXPECT_EQ(PictureOf(frame), Direct({8}));
    decoder->ReleaseFrame(frame);
    EXPECT_EQ(source->log.size() - getsBefore, 12u);  // six gets, six releases

    // Not behind: the next frame in order.
    frame = decoder->GetFrame(0);
    EXPECT_EQ(PictureOf(frame), Direct({8, 9}));
    decoder->ReleaseFrame(frame);
    EXPECT_EQ(source->Outstanding(), 0);
    EXPECT_TRUE(aborts.aborts.empty());
}

TEST_F(Vp6CodecTest, SkippingPastTheLastKeyFrameEndsTheStream) {
    MakeMovie(4, 0);
    decoder->ReleaseFrame(decoder->GetFrame(0));
    EXPECT_EQ(decoder->GetFrame(1000), nullptr);
    EXPECT_EQ(codec->GetFrameNumber(), 6);  // every chunk and the end counted
    EXPECT_EQ(decoder->GetFrame(0), nullptr);
    EXPECT_EQ(source->Outstanding(), 0);
}

TEST_F(Vp6CodecTest, OutOfFramesStillDecodesTheChunk) {
    MakeMovie(6, 0);
    FRAME* held[3];
    for (FRAME*& f : held) ASSERT_NE(f = decoder->GetFrame(0), nullptr);
    EXPECT_EQ(decoder->GetFrame(0), nullptr);  // the fourth picture has no frame
    EXPECT_EQ(Reports("VP6_CODEC_INTERNAL::GetFrameFromList() out of frames did you call "
                      "CODEC::ReleaseFrame( FRAME *Frame )\n"),
              test::Reported(1));
    for (FRAME* f : held) decoder->ReleaseFrame(f);
    // The fifth picture is right only if the fourth was decoded.
    FRAME* frame = decoder->GetFrame(0);
    EXPECT_EQ(PictureOf(frame), Direct({0, 1, 2, 3, 4}));
    decoder->ReleaseFrame(frame);
    EXPECT_EQ(source->Outstanding(), 0);
}

TEST_F(Vp6CodecTest, ReleasingTwiceReportsAndLeavesTheFrameFree) {
    MakeMovie(2, 0);
    FRAME* frame = decoder->GetFrame(0);
    ASSERT_NE(frame, nullptr);
    decoder->ReleaseFrame(frame);
    EXPECT_TRUE(codec->m_FreeFrames.Contains(frame));
    decoder->ReleaseFrame(frame);
    EXPECT_EQ(Reports(" \n Frame->m_ReferenceCount >= 0 \n Trying to release unreferenced frame\n "), test::Reported(1));
    EXPECT_TRUE(codec->m_FreeFrames.Contains(frame));
    EXPECT_FALSE(codec->m_UsedFrames.Contains(frame));
}

TEST_F(Vp6CodecTest, AHeaderAtTheEndOfTheStreamGivesNoPicture) {
    MakeMovie(0, 0);
    EXPECT_EQ(decoder->GetFrame(0), nullptr);
    EXPECT_NE(codec->m_pPB_INST, nullptr);
    EXPECT_EQ(source->Outstanding(), 0);
}

// A header that would be read past its end or divide by zero is refused.
TEST(Vp6Header, BadHeadersAreRefused) {
    struct Case {
        const char* what;
        uint16_t width, height;
        uint32_t numerator, denominator;
        size_t size;
        bool ok;
    } cases[] = {
        {"good", 320, 240, 25, 1, 30, true},        {"short", 320, 240, 25, 1, 29, false},
        {"width 0", 0, 240, 25, 1, 30, false},      {"height 0", 320, 0, 25, 1, 30, false},
        {"numerator 0", 320, 240, 0, 1, 30, false}, {"denominator 0", 320, 240, 25, 0x10000, 30, false},
        {"widest", 4080, 4080, 25, 1, 30, true},    {"too wide", 4081, 16, 25, 1, 30, false},
        {"too tall", 16, 4096, 25, 1, 30, false},
    };
    for (const Case& c : cases) {
        Bytes chunk(32, 0);
        std::memcpy(chunk.data(), "MVhd", 4);
        const Bytes payload = vidratest::MVhdPayload(c.width, c.height, c.numerator, c.denominator);
        std::memcpy(chunk.data() + 8, payload.data(), payload.size());
        AV_CHUNK record{nullptr, chunk.data(), static_cast<uint32_t>(c.size)};
        EXPECT_EQ(CheckVP6Header(&record) == nullptr, c.ok) << c.what;
        VP6_CODEC_INTERNAL codec;
        EXPECT_EQ(codec.Start(nullptr, &record) == 2, c.ok) << c.what;
    }
}

using VidraTest = vidratest::VidraTest;

// Every block is aligned for the pointer records the decoder keeps in it,
// whatever its size, and its hidden size word survives the block's use in
// full: freeing it gives back exactly what it took.
TEST_F(VidraTest, MyAllocatorBlocksAreAlignedAndKeepTheirSizeWord) {
    static_assert(kMyAllocatorHeader == 16 && kMyAllocatorHeader % alignof(void*) == 0);
    MyAllocator allocator;
    const uint32_t sizes[] = {0, 1, 7, 24, 33, 4096 + 3};
    std::vector<void*> blocks;
    for (uint32_t size : sizes) {
        void* block = allocator.Alloc(size, nullptr);
        ASSERT_NE(block, nullptr) << size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u) << size;
        uint32_t word = 0;
        std::memcpy(&word, static_cast<uint8_t*>(block) - kMyAllocatorHeader, sizeof word);
        EXPECT_EQ(word, size);
        std::memset(block, 0xA5, size);  // the caller's bytes end before the next header
        blocks.push_back(block);
    }
    int32_t held = 0;
    for (uint32_t size : sizes) held += static_cast<int32_t>(size);
    EXPECT_EQ(allocator.m_CurrentBytes, held);
    for (size_t i = 0; i < blocks.size(); ++i) {
        allocator.Free(blocks[i], 0);
        held -= static_cast<int32_t>(sizes[i]);
        EXPECT_EQ(allocator.m_CurrentBytes, held) << sizes[i];
    }
    EXPECT_EQ(hooks.Live(), 0u);
}

TEST_F(VidraTest, MyAllocatorCountsWhatItHolds) {
    MyAllocator allocator;
    void* a = allocator.Alloc(100, nullptr);
    void* b = allocator.Alloc(50, nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    allocator.Free(a, 0);
    EXPECT_EQ(allocator.m_CurrentBytes, 50);
    EXPECT_EQ(allocator.m_PeakBytes, 150);
    EXPECT_EQ(allocator.m_AllocCount, 2);
    // The hidden word in front, in a header of the heap's granule (which
    // honours alignment offsets only in whole granules); the address after
    // it is the aligned one.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 16, 0u);
    EXPECT_EQ(hooks.log[0], "alloc MyAllocator::Alloc 116 0 16 0");
    EXPECT_EQ(allocator.Alloc(UINT32_MAX - kMyAllocatorHeader + 1, nullptr), nullptr);  // no room for the header
    hooks.refuseTags = {"MyAllocator::Alloc"};
    EXPECT_EQ(allocator.Alloc(8, nullptr), nullptr);
    EXPECT_EQ(allocator.m_AllocCount, 2);  // a refused block is not counted
    allocator.Free(b, 999);                // the size argument is not used
    EXPECT_EQ(allocator.m_CurrentBytes, 0);
    EXPECT_EQ(allocator.AddRef(), 2u);
    EXPECT_EQ(allocator.Release(), 1u);
    EXPECT_EQ(allocator.Release(), 0u);  // a static allocator stays
}

}  // namespace
