/*
 * Drives the decoder through its public calls and compares the pixels, the output description and
 * the instance state with values worked out in the test. Most cases start m_instance, have a
 * FrameWriter build a frame, pass the bytes to the fixture's Decode and read the result with
 * Output and Luma. The writer carries state from a key frame into the inter frames after it, so
 * frames are decoded in the order they were written. The library tables and the frame counter are
 * global, so the counter is checked as a difference from a value saved earlier. Allocation
 * failures come from the fixture's m_allocator and its refuseFrom threshold.
 */
#include "videodecoder/vp6decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/kernel/file.h"
#include "tests/support/kernelfixture.h"
#include "tests/videodecoder/vp6fixture.h"
#include "tests/videodecoder/vp6frametestkit.h"
#include "videodecoder/vp6routines.h"

namespace {

using namespace Vp6;
using vp6test::Bytes;
using vp6test::FrameWriter;
using vp6test::MacroblockSyntax;
using vp6test::Picture;

// The fixture object is new for each test, so m_writer starts fresh. Within a test it is shared by
// a key frame and its inter frames, and its grid holds the vectors it resolved.
class Vp6Decoder : public vp6test::Vp6Fixture {
protected:
    // The fill gives padding and any field the call leaves alone the same bytes every time, so two
    // descriptions can be compared with memcmp.
    YUV_FRAME_DESC Output() {
        YUV_FRAME_DESC desc;
        std::memset(&desc, 0xAB, sizeof(desc));
        VP6_GetOutputFrame(m_instance, &desc);
        return desc;
    }
    int Luma(const YUV_FRAME_DESC& d, int x, int y) { return d.yPlane[size_t(y) * d.yStride + x]; }
    FrameWriter m_writer;
};

TEST(Vp6Library, VersionStopOnNullAndARepeatedStartUp) {
    EXPECT_STREQ("6.1.0.5", VP6_GetVersionText());
    PB_INST* none = nullptr;
    EXPECT_EQ(1, VP6_StopDecoder(&none));
    EXPECT_EQ(1, VP6_StopDecoder(nullptr));
    // Both snapshots are taken after one start-up and compared after a second, so initialising
    // twice must rebuild the same routine set and constants.
    VP6_InitLibrary();
    const ReconRoutineSet recon = g_recon;
    uint16_t constants[kVectorConstantCount];
    std::memcpy(constants, g_vectorConstants, sizeof(constants));
    VP6_InitLibrary();
    EXPECT_EQ(0, std::memcmp(&recon, &g_recon, sizeof(recon)));
    EXPECT_EQ(0, std::memcmp(constants, g_vectorConstants, sizeof(constants)));
    EXPECT_EQ(733u, g_vp6Library.processorSpeed);
    // DC step / 2 + 2.
    EXPECT_EQ(47 / 2 + 2, g_vp6Library.postProcLimits[0]);
    // Integer division: a step of 47 gives 23 + 2 = 25 at index 0, a step of 2 gives 1 + 2 = 3 at
    // index 63.
    EXPECT_EQ(2 / 2 + 2, g_vp6Library.postProcLimits[63]);
    // The table is indexed by a coefficient count. Entries 10 and 11 are the two sides of the
    // switch from the corner transform to the full one; 64 is the last count of an 8x8 block.
    EXPECT_EQ(InverseTransformDc, g_recon.idctByCount[1]);
    EXPECT_EQ(InverseTransformCorner, g_recon.idctByCount[10]);
    EXPECT_EQ(InverseTransformFull, g_recon.idctByCount[11]);
    EXPECT_EQ(InverseTransformFull, g_recon.idctByCount[64]);
    // Lane masks, then C4 in four lanes, then the rounding value.
    EXPECT_EQ(0xFFFF, g_vectorConstants[0]);
    EXPECT_EQ(0, g_vectorConstants[1]);
    EXPECT_EQ(0xFFFF, g_vectorConstants[15]);
    // Sixteen mask words come first, then four words per constant: 16 + 3 * 4 + 2 = 30 is lane 2
    // of the fourth constant. 46341 is cos(pi/4) * 65536 rounded, which fits only an unsigned
    // 16-bit word.
    EXPECT_EQ(46341, g_vectorConstants[16 + 3 * 4 + 2]);
    EXPECT_EQ(8, g_vectorConstants[kVectorConstantCount - 1]);
}

// The known types are not one range: 0, 5, 10 and 13 sit beside accepted types and must report no
// unit at all. Only 11 and 12 have the first extension, and only 12 the second.
TEST(Vp6Library, ProcessorTypes) {
    const struct {
        uint32_t type, vector, first, second;
    } cases[] = {{1, 1, 0, 0}, {3, 1, 0, 0}, {6, 1, 0, 0}, {7, 1, 0, 0}, {11, 1, 1, 0},
                 {12, 1, 1, 1}, {0, 0, 0, 0}, {5, 0, 0, 0}, {10, 0, 0, 0}, {13, 0, 0, 0}};
    for (const auto& c : cases) {
        const ProcessorCaps caps = CheckProcessor(c.type);
        EXPECT_EQ(c.vector, caps.vectorUnit) << c.type;
        EXPECT_EQ(c.first, caps.firstExtension) << c.type;
        EXPECT_EQ(c.second, caps.secondExtension) << c.type;
    }
}

TEST_F(Vp6Decoder, AFailedStartFreesWhatItMade) {
    // Refuse each allocation of a start in turn.
    for (size_t refuse = 0; refuse < 64; ++refuse) {
        // The threshold counts from the allocations already recorded, so refuse = 0 hits the first
        // allocation of this start and each round lets one more through.
        m_allocator.refuseFrom = m_allocator.sizes.size() + refuse;
        // A non-null dummy, so that the null check after a failed start proves the call itself
        // cleared the pointer.
        PB_INST* instance = reinterpret_cast<PB_INST*>(1);
        const int started = VP6_StartDecoder(&instance, 64, 48);
        m_allocator.refuseFrom = SIZE_MAX;
        if (started == 1) {
            VP6_StopDecoder(&instance);
            EXPECT_EQ(nullptr, instance);
            // Success in round n means n rounds failed before it, so this requires a start to make
            // at least 11 allocations, each with its failure path exercised.
            EXPECT_GT(refuse, 10u);
            return;
        }
        EXPECT_EQ(nullptr, instance) << refuse;
        EXPECT_TRUE(m_allocator.live.empty()) << refuse;
    }
    // Reached only when all 64 rounds fail, since the first successful start returns above.
    ADD_FAILURE() << "the start never succeeded";
}

TEST_F(Vp6Decoder, Parameters) {
    ASSERT_EQ(1, VP6_StartDecoder(&m_instance, 32, 32));
    // Parameters 0 and 1 exclude each other: a level clears the CPU budget and a budget clears the
    // level. The value 9 is not stored as a level but selects a budget of 70 with level 0.
    VP6_SetParameter(m_instance, 0, 9);
    EXPECT_EQ(70u, m_instance->cpuBudget);
    EXPECT_EQ(0u, m_instance->postProcLevel);
    VP6_SetParameter(m_instance, 0, 4);
    EXPECT_EQ(0u, m_instance->cpuBudget);
    EXPECT_EQ(4u, m_instance->postProcLevel);
    VP6_SetParameter(m_instance, 1, 55);
    EXPECT_EQ(55u, m_instance->cpuBudget);
    EXPECT_EQ(0u, m_instance->postProcLevel);
    VP6_SetParameter(m_instance, 5, 16);
    VP6_SetParameter(m_instance, 6, 20);
    VP6_SetParameter(m_instance, 8, 1);
    VP6_SetParameter(m_instance, 9, 0);
    EXPECT_EQ(16u, m_instance->lumaClampLow);
    EXPECT_EQ(20u, m_instance->lumaClampHighMargin);
    EXPECT_EQ(1u, m_instance->deinterlace);
    EXPECT_EQ(0u, m_instance->addNoise);
    EXPECT_EQ(0u, m_instance->postProc->ppAddNoise);
    // 77 differs from the noise setting of 0 left by parameter 9, so a write that strayed into it
    // would show.
    for (uint32_t ignored : {2u, 3u, 4u, 10u, 1000u}) VP6_SetParameter(m_instance, ignored, 77);
    EXPECT_EQ(0u, m_instance->postProc->ppAddNoise);
    // A picture loads into both references, clipped to the coded size.
    Picture picture(40, 40, [](int x, int y) { return static_cast<uint8_t>(x + 3 * y); }, 90);
    YUV_FRAME_DESC desc = picture.Desc();
    // Parameter 7 takes the address of a description passed as an integer; desc and the picture
    // behind it must be alive during the call.
    VP6_SetParameter(m_instance, 7, reinterpret_cast<uintptr_t>(&desc));
    const YUV_FRAME_DESC out = Output();
    // The last pixel inside the 32x32 coded area of the 40x40 picture: 31 + 93 = 124.
    EXPECT_EQ(31 + 3 * 31, Luma(out, 31, 31));
    EXPECT_EQ(90, out.uPlane[15 * out.uvStride + 15]);
    EXPECT_EQ(0, std::memcmp(m_instance->lastFrame, m_instance->goldenFrame, m_instance->yPlaneSize));
}

TEST_F(Vp6Decoder, KeyFramesOfFlatDcOnBothPathsAndLayouts) {
    const struct {
        uint32_t multiStream, profile, huffman, interlaced;
    } layouts[] = {{0, 0, 0, 0}, {0, 0, 1, 0}, {0, 1, 0, 0}, {1, 1, 0, 1}, {1, 3, 1, 1}, {0, 0, 0, 1}};
    for (const auto& l : layouts) {
        ASSERT_EQ(1, VP6_StartDecoder(&m_instance, 48, 32));
        FrameWriter writer;
        // Two rows of three macroblocks, which is 48x32, with a DC of 5. Every layout must decode
        // to the same flat value, so a fault in one path shows as a different pixel.
        vp6test::FrameSyntax key = vp6test::KeyFrame(2, 3, 5);
        key.fields.q = 40;
        key.fields.multiStream = l.multiStream;
        key.fields.profile = l.profile;
        key.fields.useHuffman = l.huffman;
        key.fields.interlaced = l.interlaced;
        // Interlaced macroblocks of a flat picture look the same.
        if (l.interlaced) key.macroblocks = vp6test::MakeMacroblocks(2, 3, 9, 0, true);
        ASSERT_EQ(0, Decode(writer.Write(key)));
        const YUV_FRAME_DESC out = Output();
        ASSERT_EQ(48, out.yWidth);
        ASSERT_EQ(32, out.yHeight);
        const int expected = vp6test::IntraDcPixel(5, 40);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 48; ++x) ASSERT_EQ(expected, Luma(out, x, y)) << x << "," << y;
        // Walks the 24x16 chroma samples by one index: i = 25 is row 1, column 1.
        for (int i = 0; i < 16 * 24; ++i) ASSERT_EQ(128, out.vPlane[(i / 24) * out.uvStride + i % 24]);
        // The border of the reference is extended.
        EXPECT_EQ(expected, out.yPlane[-48 - 48 * out.yStride]);
        // A key frame replaces both references, borders included, as the comparison covers the
        // whole luma plane.
        EXPECT_EQ(0, std::memcmp(m_instance->lastFrame, m_instance->goldenFrame, m_instance->yPlaneSize));
        VP6_StopDecoder(&m_instance);
    }
}

TEST_F(Vp6Decoder, InterModesMoveTheReferenceByTheirVectors) {
    ASSERT_EQ(1, VP6_StartDecoder(&m_instance, 48, 48));
    const vp6test::FrameSyntax key = vp6test::KeyFrame(3, 3, 0);
    ASSERT_EQ(0, Decode(m_writer.Write(key)));
    // Last frame: a gradient; golden: another one.
    Picture golden(48, 48, [](int x, int y) { return static_cast<uint8_t>(200 - x - y); });
    YUV_FRAME_DESC goldenDesc = golden.Desc();
    // This loads golden into both references; the last frame is then overwritten below, so a block
    // fetched from the wrong reference gives different pixels.
    VP6_SetParameter(m_instance, 7, reinterpret_cast<uintptr_t>(&goldenDesc));
    // An inter frame of INTER_ZERO with a flat residual keeps golden and
    // moves the last frame; simpler: load the last frame by hand.
    Picture last(48, 48, [](int x, int y) { return static_cast<uint8_t>(2 * x + 3 * y); });
    {
        const PP_INST* pp = m_instance->postProc;
        for (int r = 0; r < 48; ++r)
            std::memcpy(m_instance->lastFrame + pp->ppYOrigin + r * pp->ppYStride, &last.y[r * 48], 48);
        // The copy filled only the visible 48x48 luma, so the border still belongs to the golden
        // picture until it is extended again.
        ExtendBorders(m_instance, m_instance->lastFrame);
    }
    // Nine macroblocks in raster order, three to a row. Their order matters, because the NEAREST
    // and NEAR modes take vectors from macroblocks decoded earlier.
    std::vector<MacroblockSyntax> mbs(9);
    // Vectors are in quarter pixels: 8 moves two whole pixels and -2 half a pixel. Modes that
    // derive their vector leave it at the default zero here.
    auto set = [&](int k, uint32_t mode, int16_t x = 0, int16_t y = 0) {
        mbs[k].mode = mode;
        mbs[k].vector = {x, y};
    };
    set(0, MB_INTER_DELTA, 8, 4);     // two pixels right, one down
    set(1, MB_INTER_NEAREST);         // from the left: (8, 4)
    set(2, MB_GOLDEN_ZERO);
    set(3, MB_INTER_NEAR);            // no second candidate: (0, 0)
    set(4, MB_GOLDEN_DELTA, -4, 0);   // one pixel left in golden
    set(5, MB_INTER_ZERO);
    set(6, MB_INTRA);
    set(7, MB_INTER_DELTA, -2, 0);    // half a pixel left (two-tap on profile 0)
    set(8, MB_GOLDEN_NEAREST);        // the golden candidate above-left, at position 2: (-4, 0)
    ASSERT_EQ(0, Decode(m_writer.Write(vp6test::InterFrame(key.fields, mbs))));
    const YUV_FRAME_DESC out = Output();
    // Turns a macroblock number and an offset inside it into a picture position: macroblock 5
    // starts at (32, 16).
    auto at = [&](int mb, int x, int y) { return Luma(out, (mb % 3) * 16 + x, (mb / 3) * 16 + y); };
    auto lastAt = [&](int mb, int x, int y, int dx, int dy) { return last.At((mb % 3) * 16 + x + dx, (mb / 3) * 16 + y + dy); };
    auto goldenAt = [&](int mb, int x, int y, int dx, int dy) {
        return golden.At((mb % 3) * 16 + x + dx, (mb / 3) * 16 + y + dy);
    };
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            ASSERT_EQ(lastAt(0, x, y, 2, 1), at(0, x, y)) << x << "," << y;
            ASSERT_EQ(lastAt(1, x, y, 2, 1), at(1, x, y)) << x << "," << y;
            ASSERT_EQ(goldenAt(2, x, y, 0, 0), at(2, x, y)) << x << "," << y;
            ASSERT_EQ(lastAt(3, x, y, 0, 0), at(3, x, y)) << x << "," << y;
            ASSERT_EQ(goldenAt(4, x, y, -1, 0), at(4, x, y)) << x << "," << y;
            ASSERT_EQ(lastAt(5, x, y, 0, 0), at(5, x, y)) << x << "," << y;
            // An intra macroblock without coefficients is flat mid grey and takes nothing from
            // either reference.
            ASSERT_EQ(128, at(6, x, y)) << x << "," << y;
            // Equal weights of 64 with rounding, then a shift by 7. At (16, 32) the last frame has
            // 128 and its left neighbour 126: (8064 + 8192 + 64) >> 7 = 127.
            const int halfLeft = (64 * lastAt(7, x, y, -1, 0) + 64 * lastAt(7, x, y, 0, 0) + 64) >> 7;
            ASSERT_EQ(halfLeft, at(7, x, y)) << x << "," << y;
            ASSERT_EQ(goldenAt(8, x, y, -1, 0), at(8, x, y)) << x << "," << y;
        }
    const uint8_t modes[9] = {MB_INTER_DELTA, MB_INTER_NEAREST, MB_GOLDEN_ZERO, MB_INTER_NEAR, MB_GOLDEN_DELTA,
                              MB_INTER_ZERO, MB_INTRA, MB_INTER_DELTA, MB_GOLDEN_NEAREST};
    for (int k = 0; k < 9; ++k) {
        // The maps keep three entries of margin before the first row and column, so macroblock 4
        // lies at row 4, column 4, and mbCols is the step between map rows.
        const size_t index = size_t(k / 3 + 3) * m_instance->mbCols + k % 3 + 3;
        EXPECT_EQ(modes[k], m_instance->mbModes[index]) << k;
        EXPECT_EQ(m_writer.Grid().vectors[k].x, m_instance->mbVectors[index].x) << k;
        EXPECT_EQ(m_writer.Grid().vectors[k].y, m_instance->mbVectors[index].y) << k;
    }
    // Pins the derived vector to a literal; the loop above only shows that writer and decoder
    // agree with each other.
    EXPECT_EQ(-4, m_writer.Grid().vectors[8].x);
}

TEST_F(Vp6Decoder, ABiggerRequestDescribesTheScaledFrame) {
    ASSERT_EQ(1, VP6_StartDecoder(&m_instance, 320, 240));
    ASSERT_EQ(0, Decode(m_writer.Write(vp6test::KeyFrame(12, 16, 0))));  // 256 x 192
    ASSERT_NE(nullptr, m_instance->scaledFrame);
    const YUV_FRAME_DESC out = Output();
    // The scaled frame has a 16-pixel border on each side: 320 + 32 = 352, and half of that for
    // chroma.
    EXPECT_EQ(352, out.yStride);
    EXPECT_EQ(176, out.uvStride);
    EXPECT_EQ(320, out.yWidth);
    EXPECT_EQ(240, out.yHeight);
    EXPECT_EQ(160, out.uvWidth);
    EXPECT_EQ(120, out.uvHeight);
    EXPECT_EQ(m_instance->scaledFrame, out.frameBase);
    EXPECT_EQ(m_instance->scaledFrame + 16 * 352 + 16, out.yPlane);
    // Lines include the border too: 240 + 32 = 272. U follows the luma plane and V follows a
    // quarter of its size later, each with an 8-sample border.
    const size_t luma = size_t{352} * 272;
    EXPECT_EQ(m_instance->scaledFrame + luma + 8 * 176 + 8, out.uPlane);
    EXPECT_EQ(m_instance->scaledFrame + luma + luma / 4 + 8 * 176 + 8, out.vPlane);
}

// A start size between whole macroblocks: the key frames that follow, of
// the size rounded down or up, decode with every border inside its buffer.
TEST_F(Vp6Decoder, AStartSizeBetweenMacroblocksKeepsTheBordersInside) {
    const uint32_t sizes[][2] = {{53, 32}, {60, 32}, {8, 8}};
    for (const auto& size : sizes) {
        ASSERT_EQ(1, VP6_StartDecoder(&m_instance, size[0], size[1])) << size[0];
        // Three columns are 48 pixels, less than 53 and 60; four are 64, more than both. For the
        // 8x8 start both streams are larger than the request.
        for (uint32_t cols : {3u, 4u}) {
            vp6test::FrameWriter writer;
            ASSERT_EQ(0, Decode(writer.Write(vp6test::KeyFrame(2, cols, 0)))) << size[0] << " " << cols;
            const YUV_FRAME_DESC out = Output();
            EXPECT_GE(out.yWidth, static_cast<int32_t>(size[0]));  // the request, scaled, or more
        }
        EXPECT_EQ(1, VP6_StopDecoder(&m_instance));
    }
}

TEST_F(Vp6Decoder, ARefusedFrameChangesNoPictureAndNoDescription) {
    ASSERT_EQ(1, VP6_StartDecoder(&m_instance, 32, 32));
    ASSERT_EQ(0, Decode(m_writer.Write(vp6test::KeyFrame(2, 2, 7))));
    const YUV_FRAME_DESC before = Output();
    const std::vector<uint8_t> last(m_instance->lastFrame, m_instance->lastFrame + m_instance->yPlaneSize);
    // Saved after the good frame, to show that refused frames are not counted.
    const uint32_t counter = g_vp6Library.frameCounter;
    vp6test::FrameSyntax tooNew = vp6test::KeyFrame(2, 2, 90);
    tooNew.fields.version = 8;
    vp6test::FrameSyntax noBlocks = vp6test::KeyFrame(2, 2, 90);
    noBlocks.fields.mbRows = 0;
    // The block list must match the macroblock count, which is zero with no rows.
    noBlocks.blocks.clear();
    FrameWriter other;
    const Bytes refused[] = {other.Write(tooNew), Bytes{0x00}, Bytes{}, other.Write(noBlocks)};
    for (const Bytes& frame : refused) {
        EXPECT_EQ(-1, Decode(frame)) << frame.size();
        const YUV_FRAME_DESC after = Output();
        EXPECT_EQ(0, std::memcmp(&before, &after, sizeof(before)));
        EXPECT_EQ(0, std::memcmp(last.data(), m_instance->lastFrame, last.size()));
    }
    EXPECT_EQ(counter, g_vp6Library.frameCounter);
    // A null buffer is refused even when the length given with it is not zero.
    EXPECT_EQ(-1, VP6_DecodeFrameToYUV(m_instance, nullptr, 10, 0, 0));
}

// A refused key frame between a key frame and its inter frame changes
// nothing of how that inter frame decodes.
TEST_F(Vp6Decoder, AnInterFrameAfterARefusedKeyFrameDecodesAsWithout) {
    const vp6test::FrameSyntax key = vp6test::KeyFrame(2, 2, 7);
    vp6test::FrameSyntax inter = vp6test::InterFrame(key.fields, std::vector<MacroblockSyntax>(4));
    // A coefficient in the inter frame makes its pixels depend on the quantiser and prediction
    // state, so state altered by the refused frame would show.
    inter.blocks[0].byScan[0] = 4;
    const Bytes keyBytes = m_writer.Write(key);
    const Bytes interBytes = m_writer.Write(inter);
    // The refused frames differ from the good stream in size, profile and interlacing, so any
    // header field that leaked into the instance has a value to be noticed by.
    vp6test::FrameSyntax tooNew = vp6test::KeyFrame(3, 3, 90);
    tooNew.fields.version = 8;
    tooNew.fields.profile = 3;
    tooNew.fields.interlaced = 1;
    vp6test::FrameSyntax noBlocks = tooNew;
    // With an accepted version this frame gets past that check and is refused for its row count
    // instead.
    noBlocks.fields.version = 6;
    noBlocks.fields.mbRows = 0;
    noBlocks.blocks.clear();
    FrameWriter other;
    const Bytes refused[] = {other.Write(tooNew), other.Write(noBlocks)};

    ASSERT_EQ(1, VP6_StartDecoder(&m_instance, 32, 32));
    ASSERT_EQ(0, Decode(keyBytes));
    ASSERT_EQ(0, Decode(interBytes));
    const YUV_FRAME_DESC expectedDesc = Output();
    // Copied out before the stop, because the frame belongs to the instance.
    const std::vector<uint8_t> expected(expectedDesc.frameBase, expectedDesc.frameBase + m_instance->yPlaneSize);
    VP6_StopDecoder(&m_instance);
    for (const Bytes& frame : refused) {
        ASSERT_EQ(1, VP6_StartDecoder(&m_instance, 32, 32));
        ASSERT_EQ(0, Decode(keyBytes));
        EXPECT_EQ(-1, Decode(frame));
        EXPECT_EQ(0, Decode(interBytes));
        const YUV_FRAME_DESC out = Output();
        EXPECT_EQ(0, std::memcmp(expected.data(), out.frameBase, expected.size()));
        EXPECT_EQ(0, m_instance->profile);
        VP6_StopDecoder(&m_instance);
    }
}

TEST_F(Vp6Decoder, AfterAFailedSizeChangeEveryFrameIsRefused) {
    ASSERT_EQ(1, VP6_StartDecoder(&m_instance, 32, 32));
    const vp6test::FrameSyntax small = vp6test::KeyFrame(2, 2, 7);
    ASSERT_EQ(0, Decode(m_writer.Write(small)));
    // Three allocations of the size change succeed and the fourth is refused, so the failure comes
    // with the buffers partly replaced.
    m_allocator.refuseFrom = m_allocator.sizes.size() + 3;
    FrameWriter bigger;
    EXPECT_EQ(-1, Decode(bigger.Write(vp6test::KeyFrame(4, 4, 7))));
    m_allocator.refuseFrom = SIZE_MAX;
    FrameWriter again;
    // Going back to the old size does not revive the instance: its key frame and its inter frame
    // are both refused, and the description has a null plane and zero width.
    EXPECT_EQ(-1, Decode(again.Write(small)));
    EXPECT_EQ(-1, Decode(again.Write(vp6test::InterFrame(small.fields, std::vector<MacroblockSyntax>(4)))));
    const YUV_FRAME_DESC out = Output();
    EXPECT_EQ(nullptr, out.yPlane);
    EXPECT_EQ(0, out.yWidth);
}

TEST_F(Vp6Decoder, AFrameReadPastItsEndIsRecordedInTheBadFramesFile) {
    test::TempDrives drives;
    ASSERT_EQ(1, VP6_StartDecoder(&m_instance, 32, 32));
    const vp6test::FrameSyntax key = vp6test::KeyFrame(2, 2, 7);
    const Bytes whole = m_writer.Write(key);
    ASSERT_EQ(0, Decode(whole));
    EXPECT_FALSE(drives.Exists('T', "badframes.stt"));
    // One partition, cut short: the bool decoder loads past the end.
    const Bytes cut(whole.begin(), whole.begin() + 6);
    // Read before decoding, since the line in the file carries the count before this frame is
    // added.
    const uint32_t counter = g_vp6Library.frameCounter;
    // Reading past the end is not an error to the caller: the frame is decoded, returns 0 and is
    // only recorded.
    ASSERT_EQ(0, Decode(cut));
    const uint32_t position = m_instance->br.pos;
    ASSERT_GT(position, 6u);
    char line[64];
    // The fields are the frame counter, the final read position and the frame size. A line takes
    // 28 characters, so the two built here need 57 bytes with the terminator and fit in 64.
    std::snprintf(line, sizeof(line), "%8u %8u %8u \n", counter, position, 6u);
    EXPECT_EQ(line, drives.Read('T', "badframes.stt"));
    // Appended.
    ASSERT_EQ(0, Decode(cut));
    std::snprintf(line + std::strlen(line), sizeof(line) - std::strlen(line), "%8u %8u %8u \n", counter + 1,
                  position, 6u);
    EXPECT_EQ(line, drives.Read('T', "badframes.stt"));
}

TEST_F(Vp6Decoder, ABadFrameWithoutItsDriveWritesNothing) {
    char root[4096];
    const bool mapped = platform::kernel::GetDriveRoot('T', root, sizeof(root));
    // Unmaps the drive for this test only; the saved root is put back at the end if there was one.
    platform::kernel::SetDriveRoot('T', nullptr);
    ASSERT_EQ(1, VP6_StartDecoder(&m_instance, 32, 32));
    const Bytes whole = m_writer.Write(vp6test::KeyFrame(2, 2, 7));
    EXPECT_EQ(0, Decode(Bytes(whole.begin(), whole.begin() + 6)));
    if (mapped) platform::kernel::SetDriveRoot('T', root);
}

TEST_F(Vp6Decoder, AStreamStartingWithAnInterFrameHasNoResidual) {
    // Before any key frame the quantiser has no step, so the factor tables
    // are those of the start: zero, whatever the coefficients say.
    ASSERT_EQ(1, VP6_StartDecoder(&m_instance, 32, 32));
    // Describes the picture size for the inter frame without a key frame having been decoded.
    vp6test::FrameFields like;
    like.mbRows = like.mbCols = 2;
    FrameWriter writer;
    (void)writer.Write(vp6test::KeyFrame(2, 2, 0));  // the writer's own state only
    vp6test::FrameSyntax inter = vp6test::InterFrame(like, std::vector<MacroblockSyntax>(4));
    // The blocks carry real coefficients, so black output shows that zero factors cancel them and
    // that the reference starts as zeros.
    inter.blocks = vp6test::MakeBlocks(2, 2, 3);
    ASSERT_EQ(0, Decode(writer.Write(inter)));
    const YUV_FRAME_DESC out = Output();
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) ASSERT_EQ(0, Luma(out, x, y)) << x << "," << y;
}

TEST_F(Vp6Decoder, GoldenRefreshAverageQuantiserAndFrameCounter) {
    ASSERT_EQ(1, VP6_StartDecoder(&m_instance, 32, 32));
    vp6test::FrameSyntax key = vp6test::KeyFrame(2, 2, 0);
    key.fields.q = 40;
    const uint32_t counter = g_vp6Library.frameCounter;
    ASSERT_EQ(0, Decode(m_writer.Write(key)));
    EXPECT_EQ(40u, m_instance->avgQIndex);
    // An inter frame that brightens every block: its DC is coded once and
    // predicted for the rest.
    auto brighter = [&](uint32_t q, uint32_t refresh) {
        vp6test::FrameSyntax inter = vp6test::InterFrame(key.fields, std::vector<MacroblockSyntax>(4));
        inter.fields.q = q;
        inter.fields.refreshGolden = refresh;
        inter.blocks[0].byScan[0] = 4;
        return m_writer.Write(inter);
    };
    ASSERT_EQ(0, Decode(brighter(20, 0)));
    // The average moves a quarter of the way to the new index, rounded: (120 + 20 + 2) >> 2 = 35.
    EXPECT_EQ((3 * 40 + 20 + 2) >> 2, int(m_instance->avgQIndex));
    const int afterOne = Luma(Output(), 5, 5);
    EXPECT_GT(afterOne, vp6test::IntraDcPixel(0, 40));
    // Without a refresh golden keeps the key picture; the next frame asks for one and both
    // references match again.
    EXPECT_NE(0, std::memcmp(m_instance->lastFrame, m_instance->goldenFrame, m_instance->yPlaneSize));
    ASSERT_EQ(0, Decode(brighter(20, 1)));
    // The planes lie one after the other, so one comparison covers luma and both chroma planes.
    EXPECT_EQ(0, std::memcmp(m_instance->lastFrame, m_instance->goldenFrame,
                             m_instance->yPlaneSize + 2 * size_t{m_instance->uvPlaneSize}));
    EXPECT_EQ(counter + 3, g_vp6Library.frameCounter);
}

}  // namespace
