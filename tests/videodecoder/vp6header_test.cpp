/*
 * Turns chosen header fields into frame bytes, has the decoder read them, and checks what the
 * instance holds afterwards. Frames go from FrameFields through WriteFrame to the fixture's
 * Header, which keeps a copy in m_frame, starts the bit reader on it and runs ReadFrameHeader; no
 * picture is decoded. A result of 1 means the frame was accepted and 0 that it was refused. The
 * instance carries its profile, size and tables from one read to the next, so the order of reads
 * within a test is part of what it checks.
 */
#include "videodecoder/vp6header.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/videodecoder/vp6fixture.h"
#include "videodecoder/vp6idct.h"

namespace {

using namespace Vp6;
using vp6test::Bytes;
using vp6test::FrameFields;
using vp6test::WriteFrame;

class Vp6Header : public vp6test::Vp6Fixture {
protected:
    void SetUp() override {
        Vp6Fixture::SetUp();
        // 64 x 48 is 4 x 3 macroblocks, the size Key() describes by default, so tests that need a
        // size change must ask for other numbers.
        ASSERT_NE(nullptr, Start(64, 48));
    }
    // The display size equals the coded size here, which gives a scale of 1/1; tests of scaling
    // overwrite the display fields afterwards.
    static FrameFields Key(uint32_t mbRows = 3, uint32_t mbCols = 4) {
        FrameFields f;
        f.mbRows = f.displayMbRows = mbRows;
        f.mbCols = f.displayMbCols = mbCols;
        return f;
    }
    static FrameFields Inter() {
        FrameFields f;
        f.keyFrame = false;
        return f;
    }
    // The second partition is the single byte 0xEE, so wherever a frame carries an offset to it,
    // that offset must be the frame size minus 1.
    int Read(const FrameFields& f) { return Header(WriteFrame(f, nullptr, Bytes{0xEE})); }
};

TEST_F(Vp6Header, HeaderBytesOfTheKnownExamples) {
    FrameFields f = Key();
    f.q = 35;
    f.interlaced = 1;
    const Bytes frame = WriteFrame(f, nullptr, Bytes{0xEE});
    // The step index sits above the lowest bit: 35 << 1 is 0x46, with the top bit clear for a key
    // frame and the lowest bit clear for multiStream 0. The inter frame below sets both, giving
    // 0x80 + 0x46 + 1 = 0xC7. In the second byte, version 6 << 3 is 0x30 and the interlace bit
    // makes it 0x31.
    ASSERT_EQ(0x46, frame[0]);
    ASSERT_EQ(0x31, frame[1]);
    EXPECT_EQ(1, Header(frame));
    EXPECT_EQ(0, m_instance->frameType);
    EXPECT_EQ(35u, m_instance->quantizer->qIndex);
    EXPECT_EQ(0u, m_instance->multiStream);
    EXPECT_EQ(6, m_instance->version);
    EXPECT_EQ(0, m_instance->profile);
    EXPECT_EQ(1u, m_instance->geometry.interlaced);
    // Header reads from its copy in m_frame, so the pointer is compared with that and not with the
    // local frame. Two header bytes and a two-byte offset come before the first partition.
    EXPECT_EQ(m_frame.data() + 4, m_instance->br.buffer);
    EXPECT_EQ(frame.size() - 1, m_instance->secondPartitionOffset);
    FrameFields inter = Inter();
    inter.q = 35;
    inter.multiStream = 1;
    ASSERT_EQ(0xC7, WriteFrame(inter, nullptr, Bytes{0xEE})[0]);
}

TEST_F(Vp6Header, KeyFrameWithoutBlocksIsRefused) {
    for (auto [rows, cols] : {std::pair{0u, 4u}, std::pair{3u, 0u}}) {
        EXPECT_EQ(0, Read(Key(rows, cols)));
        EXPECT_EQ(64u, m_instance->geometry.codedWidth);  // nothing resized
        EXPECT_TRUE(HasFrameBuffers(m_instance));
    }
    EXPECT_EQ(0, Header(Bytes{0x46}));  // shorter than 2 bytes
    EXPECT_EQ(0, Header(Bytes{}));
}

TEST_F(Vp6Header, TheFourPartitionLayouts) {
    struct Case {
        bool key;
        uint32_t multiStream, profile;
        ptrdiff_t boolStart;
        bool offset;
    };
    // The two-byte offset is present when multiStream is set or the profile is 0. A key frame has
    // two bytes before it and an inter frame one, so the bool-coded part starts at 4 or 2 on key
    // frames and at 3 or 1 on inter frames.
    for (const Case& c : {Case{true, 0, 0, 4, true}, Case{true, 1, 3, 4, true}, Case{true, 0, 3, 2, false},
                          Case{false, 0, 0, 3, true}, Case{false, 1, 3, 3, true}, Case{false, 0, 3, 1, false}}) {
        SCOPED_TRACE(testing::Message() << c.key << c.multiStream << c.profile);
        FrameFields f = Key();
        f.multiStream = c.multiStream;
        f.profile = c.profile;
        // Inter frames take the profile of the last key frame.
        ASSERT_EQ(1, Read(f));
        if (!c.key) {
            f = Inter();
            f.multiStream = c.multiStream;
            f.profile = c.profile;
            ASSERT_EQ(1, Read(f));
        }
        EXPECT_EQ(c.boolStart, m_instance->br.buffer - m_frame.data());
        if (c.offset) {
            EXPECT_EQ(m_frame.size() - 1, m_instance->secondPartitionOffset);
        }
    }
}

// A refused frame leaves the stream as the last accepted key frame set it:
// the inter frames that follow take their layout from that one.
TEST_F(Vp6Header, ARefusedFrameChangesNothingOfTheStream) {
    // With this set, an interlaced key frame that is accepted turns ppDeinterlace on. The refused
    // frames below that are interlaced would therefore show up there if they leaked through.
    m_instance->deinterlace = 1;
    FrameFields good = Key();
    good.version = 6;
    good.profile = 0;
    ASSERT_EQ(1, Read(good));
    FrameFields tooNew = Key(5, 5);
    tooNew.version = 8;
    tooNew.profile = 2;
    FrameFields noBlocks = Key(0, 5);
    noBlocks.profile = 3;
    noBlocks.interlaced = 1;
    noBlocks.displayMbRows = 7;
    FrameFields huffman = Key(5, 5);
    huffman.version = 7;
    huffman.profile = 3;
    huffman.interlaced = 1;
    huffman.displayMbRows = 9;
    huffman.useHuffman = 1;
    FrameFields interHuffman = Inter();
    interHuffman.profile = 3;
    interHuffman.refreshGolden = 1;
    interHuffman.useHuffman = 1;
    for (const FrameFields& refused : {tooNew, noBlocks, huffman}) {
        const PB_INST before = *m_instance;
        // Copying the instance copies just the pointer to the postprocessing record, so its
        // geometry needs a copy of its own to compare against.
        const FRAME_GEOMETRY ppBefore = m_instance->postProc->ppGeometry;
        EXPECT_EQ(0, Read(refused));
        EXPECT_EQ(6, m_instance->version);
        EXPECT_EQ(0, m_instance->profile);
        EXPECT_EQ(0, m_instance->frameType);
        EXPECT_EQ(0u, m_instance->useHuffman);
        EXPECT_EQ(0, std::memcmp(&before.geometry, &m_instance->geometry, sizeof(FRAME_GEOMETRY)));
        EXPECT_EQ(0, std::memcmp(&ppBefore, &m_instance->postProc->ppGeometry, sizeof(FRAME_GEOMETRY)));
        EXPECT_EQ(0u, m_instance->postProc->ppDeinterlace);
        EXPECT_EQ(before.outputHeight, m_instance->outputHeight);
        EXPECT_EQ(before.secondPartitionOffset, m_instance->secondPartitionOffset);
        EXPECT_EQ(before.filterMode, m_instance->filterMode);
    }
    // Profile 0 still holds: an inter frame has its second partition.
    ASSERT_EQ(1, Read(Inter()));
    EXPECT_EQ(m_frame.data() + 3, m_instance->br.buffer);
    // The same frame with version 7 is accepted, which shows that the version alone caused the
    // refusal, and it moves the stream to profile 2.
    tooNew.version = 7;
    EXPECT_EQ(1, Read(tooNew));
    EXPECT_EQ(2, m_instance->profile);
    // An inter frame refused for its coding path keeps the golden flag.
    EXPECT_EQ(0, Read(interHuffman));
    EXPECT_EQ(0u, m_instance->refreshGolden);
    EXPECT_EQ(0, m_instance->frameType);
}

TEST_F(Vp6Header, ScaleRatiosAndOutputSize) {
    struct Case {
        uint32_t stored, displayed, num, den;
    };
    // The ratio is the smallest of 1/1, 5/4, 5/3 and 2/1 that reaches the displayed size, with 2/1
    // as the ceiling. For 10 stored, 5/3 gives 16.67, enough for 16 but not for 17, which takes
    // 2/1; 30 stays at 2/1 although that gives just 20.
    for (const Case& c : {Case{15, 16, 5, 4}, Case{4, 4, 1, 1}, Case{5, 4, 1, 1}, Case{10, 16, 5, 3},
                          Case{10, 17, 2, 1}, Case{10, 30, 2, 1}, Case{12, 15, 5, 4}}) {
        SCOPED_TRACE(testing::Message() << c.stored << " " << c.displayed);
        FrameFields f = Key(c.stored, 2);
        f.displayMbRows = c.displayed;
        f.displayMbCols = c.displayed;
        f.mbCols = c.stored;
        ASSERT_EQ(1, Read(f));
        const FRAME_GEOMETRY& g = m_instance->geometry;
        EXPECT_EQ(c.num, g.vScaleNum);
        EXPECT_EQ(c.den, g.vScaleDen);
        EXPECT_EQ(c.num, g.hScaleNum);
        EXPECT_EQ(c.den, g.hScaleDen);
        // The division comes last and truncates: 10 macroblocks at 5/3 give 800 / 3 = 266 lines.
        // The display size is kept apart from this, in unscaled macroblocks times 16.
        EXPECT_EQ(c.num * c.stored * 16 / c.den, m_instance->outputHeight);
        EXPECT_EQ(c.displayed * 16, g.displayWidth);
    }
}

TEST_F(Vp6Header, ASizeChangeReallocatesFilledBuffersAndTheSameSizeKeepsThem) {
    ASSERT_EQ(1, Read(Key(3, 4)));
    uint8_t* const last = m_instance->lastFrame;
    ASSERT_EQ(1, Read(Key(3, 4)));
    EXPECT_EQ(last, m_instance->lastFrame);
    ASSERT_EQ(1, Read(Key(2, 5)));
    EXPECT_EQ(80u, m_instance->geometry.codedWidth);
    EXPECT_EQ(32u, m_instance->geometry.codedHeight);
    // The stride is the 80 coded samples plus 96 of margin, which is the same 6 macroblocks that
    // mbCols has on top of its 5.
    EXPECT_EQ(176u, m_instance->geometry.yStride);
    EXPECT_EQ(5u + 6u, m_instance->mbCols);
    EXPECT_EQ(80u, m_instance->postProc->ppGeometry.codedWidth);
    // New buffers must start as luma 0 and chroma 128, since inter frames can predict from them;
    // the samples tested lie at the ends of the planes.
    for (uint8_t* frame : {m_instance->newFrame, m_instance->lastFrame, m_instance->goldenFrame}) {
        EXPECT_EQ(0, frame[m_instance->yPlaneSize - 1]);
        EXPECT_EQ(128, frame[m_instance->uOffset]);
        EXPECT_EQ(128, frame[m_instance->vOffset + m_instance->uvPlaneSize - 1]);
    }
}

TEST_F(Vp6Header, AFailedSizeChangeLeavesAnInstanceThatRefusesFrames) {
    m_allocator.refuse = true;
    EXPECT_EQ(0, Read(Key(6, 6)));
    EXPECT_FALSE(HasFrameBuffers(m_instance));
    m_allocator.refuse = false;
    // The failure lasts: even with memory available again and the original size requested, the
    // instance does not try to allocate anew.
    EXPECT_EQ(0, Read(Key(3, 4)));
    EXPECT_EQ(0, Read(Inter()));
}

TEST_F(Vp6Header, ScaledFrameIsClearedWhenTheOutputSizeChanges) {
    // Start overwrites m_instance, so the instance from SetUp has to be freed first or its blocks
    // would fail the leak check in TearDown.
    FreeInstance(m_instance);
    ASSERT_NE(nullptr, Start(320, 240));
    ASSERT_EQ(1, Read(Key(12, 16)));  // coded 256 x 192, below the requested size
    ASSERT_NE(nullptr, m_instance->scaledFrame);
    // This is the requested 320 x 240 with 32 more samples each way, not the smaller coded size.
    // Both chroma planes together take another half of it.
    const size_t luma = 352 * 272;
    EXPECT_EQ(0, m_instance->scaledFrame[0]);
    EXPECT_EQ(0, m_instance->scaledFrame[luma - 1]);
    EXPECT_EQ(128, m_instance->scaledFrame[luma]);
    EXPECT_EQ(128, m_instance->scaledFrame[luma + luma / 2 - 1]);
    m_instance->scaledFrame[0] = 7;
    ASSERT_EQ(1, Read(Key(12, 16)));
    EXPECT_EQ(7, m_instance->scaledFrame[0]);  // same output size: kept
    FrameFields bigger = Key(12, 16);
    // 12 rows at 5/4 make 15, so the output height goes from 192 to 240 while the coded size stays
    // the same.
    bigger.displayMbRows = 15;  // 5/4 vertically: a new output size
    ASSERT_EQ(1, Read(bigger));
    EXPECT_EQ(0, m_instance->scaledFrame[0]);
}

TEST_F(Vp6Header, FilterAndDeblockFields) {
    FrameFields f = Key();
    f.profile = 3;
    f.filterMode = 2;
    f.varianceThreshold = 5;
    f.maxVectorLengthBits = 6;
    ASSERT_EQ(1, Read(f));
    EXPECT_EQ(2, m_instance->filterMode);
    // The threshold is stored in units of 32: the field value 5 becomes 160.
    EXPECT_EQ(160u, m_instance->varianceThreshold);
    EXPECT_EQ(6, m_instance->maxVectorLengthBits);
    for (uint32_t mode : {1u, 0u}) {
        f.filterMode = mode;
        ASSERT_EQ(1, Read(f));
        EXPECT_EQ(mode, m_instance->filterMode);
    }
    for (uint32_t deblock : {0u, 2u, 3u}) {
        FrameFields inter = Inter();
        inter.profile = 3;  // as the last key frame said
        inter.deblockFlags = deblock;
        // Set on the middle frame alone, so the last one shows that the flag falls back to 0 and
        // does not stick.
        inter.refreshGolden = deblock == 2;
        ASSERT_EQ(1, Read(inter));
        EXPECT_EQ(deblock, m_instance->deblockFlags);
        EXPECT_EQ(deblock == 2 ? 1u : 0u, m_instance->refreshGolden);
    }
}

TEST_F(Vp6Header, InterlaceReachesThePostprocessingRecord) {
    m_instance->deinterlace = 1;
    FrameFields f = Key();
    f.interlaced = 1;
    ASSERT_EQ(1, Read(f));
    EXPECT_EQ(1u, m_instance->postProc->ppGeometry.interlaced);
    EXPECT_EQ(1u, m_instance->postProc->ppDeinterlace);
}

TEST_F(Vp6Header, HuffmanWithoutASecondPartitionIsRefused) {
    FrameFields f = Key();
    // Profile 3 without multiStream has no second partition, and Huffman data needs one; setting
    // multiStream below is enough to have the frame accepted.
    f.profile = 3;
    f.useHuffman = 1;
    EXPECT_EQ(0, Read(f));
    f.multiStream = 1;
    EXPECT_EQ(1, Read(f));
    EXPECT_EQ(1u, m_instance->useHuffman);
}

TEST_F(Vp6Header, TheFactorTablesAreRebuiltOnlyWhenTheStepChanges) {
    FrameFields f = Key();
    f.q = 10;
    ASSERT_EQ(1, Read(f));
    QUANT_STATE* q = m_instance->quantizer;
    EXPECT_EQ(10u, q->qIndex);
    // Index 10 stands for an AC step of 62 and a DC step of 42, and the factors are four times
    // those: 248 and 168. builtForValue holds the step the tables were last built for, which is
    // what decides on a rebuild.
    EXPECT_EQ(62u, q->qValue);
    EXPECT_EQ(62u, q->builtForValue);
    EXPECT_EQ(4 * 42, q->yDequant[0]);
    EXPECT_EQ(4 * 62, q->uvDequant[63]);
    q->yDequant[5] = -1;  // a marker that only a rebuild would overwrite
    ASSERT_EQ(1, Read(f));  // a key frame with the same step
    FrameFields inter = Inter();
    inter.q = 10;
    ASSERT_EQ(1, Read(inter));
    EXPECT_EQ(-1, q->yDequant[5]);
    inter.q = 11;
    ASSERT_EQ(1, Read(inter));
    EXPECT_EQ(4 * 58, q->yDequant[5]);
    EXPECT_EQ(58u, q->builtForValue);
}

}  // namespace
