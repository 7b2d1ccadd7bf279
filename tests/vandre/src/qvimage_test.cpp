/*
 * Exercises the image module from creation and pixel storage through resizing, copying, masks,
 * gamma, pixel conversion and plugins to its stream format. The main fixture opens the module over
 * a memory table that records allocations and frees, and fails a test that leaves blocks behind.
 * Failures are checked three ways: the returned null, the pending error fetched with TakeError,
 * and the texts seen by the debug handler. The stream fixture builds on the main one with helpers
 * that write to and read from memory streams. The engine fixture instead runs the whole engine and
 * checks that starting it opens the module.
 */
#include "vandre/src/qvimage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tests/vandre/lasterror.h"
#include "tests/vandre/qvdoubles.h"
#include "tests/vandre/qvimagefixture.h"
#include "tests/vandre/qvmathfixture.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/qvchunk.h"
#include "vandre/src/qvengine.h"

namespace {

using test::TakeError;

using test::AssertConditions;

// Version 0x37002, build 0x2D, as packed in a chunk header.
constexpr uint32_t libraryStamp = 0x1C02002D;

// Argument-dependent lookup from gtest's templates does not find an operator in this unnamed
// namespace, as QvRGBA itself is global. Colours are therefore compared as EXPECT_TRUE(a == b),
// not with EXPECT_EQ.
bool operator==(const QvRGBA& a, const QvRGBA& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}

class QvImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Takes any error left pending by earlier code, so that a later TakeError speaks for this
        // test only.
        TakeError();
        modules.emplace(&memory.table);
        ASSERT_TRUE(modules->Opened());
        // Cleared after the base modules are open and before the images are, so the list starts
        // with the image module's own allocations. The first test depends on those positions.
        memory.allocations.clear();
        ASSERT_TRUE(modules->OpenImages());
    }

    void TearDown() override {
        // The modules must be shut down before the check below, or the blocks they still hold
        // would count as leaks.
        modules.reset();
        EXPECT_TRUE(memory.live.empty()) << memory.live.size() << " blocks left";
    }

    std::vector<std::string> Asserts() const {
        return AssertConditions(debug.TextsOf(qvDEBUGASSERT));
    }

    bool ErrorReported(const std::string& text) const { return debug.Holds(qvDEBUGERROR, text); }

    // An allocated image; 4- and 8-bit palettes get entry i = (i, 2i, 3i, 255).
    QvImage* Make(int32_t width, int32_t height, int32_t depth) {
        QvImage* image = QvImageCreate(width, height, depth);
        EXPECT_NE(image, nullptr);
        // When only the pixel allocation fails, the image comes back without pixels; null means
        // that no record could be made.
        if (image == nullptr || QvImageAllocatePixels(image) == nullptr) return image;
        // Images of depth 32 have no palette and keep unfilled pixels. Components wrap at 8 bits:
        // entry 0xF5 (245) gets green 490 - 256 = 0xEA and blue 735 - 512 = 0xDF, values the copy
        // test relies on.
        if (image->palette != nullptr)
            for (int i = 0; i < (1 << depth); ++i)
                image->palette[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(2 * i),
                                     static_cast<uint8_t>(3 * i), 255};
        return image;
    }

    // The row offset is added in bytes before the cast, because the stride is a byte count and not
    // a pixel count.
    static QvRGBA* Pixels32(QvImage* image, int32_t row) {
        return reinterpret_cast<QvRGBA*>(image->cpPixels + row * image->stride);
    }

    test::RecordingEngineDebugHandler debug;
    test::RecordingMemoryTable memory;
    // Declared after memory, whose table it uses, so it is also destroyed first. Being optional
    // lets TearDown end it early.
    std::optional<test::EngineImageModule> modules;
};

TEST_F(QvImageTest, TheOpenMakesItsListsPathScratchAndIdentityGamma) {
    const QvImageGlobals& globals = modules->Images();
    ASSERT_NE(globals.imageFreeList, nullptr);
    EXPECT_EQ(globals.imageFreeList->entriesPerBlock, 128u);
    // An entry may be larger than QvImage, since registered plugins add their data to the same
    // record.
    EXPECT_GE(globals.imageFreeList->entrySize, sizeof(QvImage));
    ASSERT_NE(globals.formatFreeList, nullptr);
    EXPECT_EQ(globals.formatFreeList->entriesPerBlock, 3u);

    // The open makes exactly four allocations; the next test relies on that number when it lets 0
    // to 3 of them succeed.
    ASSERT_EQ(memory.allocations.size(), 4u);
    EXPECT_EQ(memory.allocations[0].hint, 0x40018u);  // the images' reserved block
    EXPECT_EQ(memory.allocations[1].hint, 0x40406u);  // the formats' reserved block
    EXPECT_EQ(memory.allocations[2].size, 256u);       // the path
    EXPECT_EQ(memory.allocations[2].hint, 0x1040406u);
    EXPECT_EQ(memory.allocations[3].size, 256u);       // the scratch buffer
    EXPECT_EQ(memory.allocations[3].hint, 0x1040018u);

    EXPECT_STREQ(globals.imagePath, "");
    EXPECT_EQ(globals.imagePathSize, 256u);
    EXPECT_EQ(globals.scratchMemSize, 256u);
    EXPECT_EQ(globals.formatList, nullptr);
    EXPECT_EQ(QvImageGetGamma(), 1.0f);
    // A gamma of 1 leaves each value unchanged, so both tables map i to i.
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(globals.gammaTable[i], i);
        EXPECT_EQ(globals.gammaUncorrectTable[i], i);
    }
}

TEST_F(QvImageTest, AFailedOpenGivesBackWhatItMade) {
    modules->CloseImages();
    for (int32_t allowed = 0; allowed < 4; ++allowed) {
        // Sets how many more allocations succeed. Values 0 to 3 make the open fail at its first to
        // fourth allocation in turn, so each partial state has to be undone; -1 lifts the limit.
        memory.allowed = allowed;
        EXPECT_FALSE(modules->OpenImages()) << allowed;
        memory.allowed = -1;
        // Only the stream module's blocks are left.
        EXPECT_TRUE(modules->OpenImages()) << allowed;
        modules->CloseImages();
    }
    // Leaves the module open again, the state in which SetUp handed it over.
    ASSERT_TRUE(modules->OpenImages());
}

TEST_F(QvImageTest, PixelBlocksFollowTheAllocationRule) {
    struct Case {
        int32_t width, height, depth;
        int32_t stride;
        uint32_t total;
    };
    // The total is stride times height plus four bytes per palette entry. For 3 x 2 at depth 4, a
    // row of 3 bytes is rounded up to 4, two rows take 8, and 16 entries take 64, which makes 72.
    // At depth 32 a row is 3 * 4 = 12 bytes and there is no palette. An empty image of depth 8
    // still gets its 1024 palette bytes.
    const Case cases[] = {
        {3, 2, 4, 4, 8 + 64},     // one index per byte, rows to 4 bytes, 16-entry palette
        {5, 1, 8, 8, 8 + 1024},
        {3, 2, 32, 12, 24},
        {0, 0, 8, 0, 1024},
    };
    // Keeps the record block: an empty block goes back at once.
    QvImage* anchor = QvImageCreate(1, 1, 32);
    for (const Case& c : cases) {
        memory.allocations.clear();
        QvImage* image = QvImageCreate(c.width, c.height, c.depth);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->flags, 0);
        EXPECT_EQ(image->cpPixels, nullptr);
        ASSERT_EQ(QvImageAllocatePixels(image), image);
        EXPECT_EQ(QvImageGetStride(image), c.stride);
        // One allocation covers rows and palette together. The list was cleared before the create,
        // so this also shows that the record came from the block the anchor keeps alive.
        ASSERT_EQ(memory.allocations.size(), 1u);
        EXPECT_EQ(memory.allocations[0].size, c.total);
        EXPECT_EQ(memory.allocations[0].hint, 0x30018u);
        EXPECT_EQ(image->flags, qvIMAGEALLOCATED);
        // The palette has no block of its own: it points just past the last row, so freeing the
        // pixels takes it along.
        if (c.depth == 32)
            EXPECT_EQ(image->palette, nullptr);
        else
            EXPECT_EQ(reinterpret_cast<uint8_t*>(image->palette),
                      image->cpPixels + c.stride * c.height);

        const uint32_t frees = memory.frees;
        EXPECT_EQ(QvImageFreePixels(image), image);
        // A single free releases both, after which both pointers are null and the ownership flag
        // is gone, so the image could be allocated again.
        EXPECT_EQ(memory.frees, frees + 1);
        EXPECT_EQ(image->cpPixels, nullptr);
        EXPECT_EQ(image->palette, nullptr);
        EXPECT_EQ(image->flags, 0);
        EXPECT_TRUE(QvImageDestroy(image));
    }
    EXPECT_TRUE(QvImageDestroy(anchor));
    EXPECT_TRUE(debug.reports.empty());
}

TEST_F(QvImageTest, SettersChangeNeitherOwnershipNorWhatIsFreed) {
    uint8_t external[16] = {};
    QvRGBA externalPalette[16] = {};

    QvImage* borrowed = QvImageCreate(2, 2, 8);
    ASSERT_NE(borrowed, nullptr);
    EXPECT_EQ(QvImageSetPixels(borrowed, external), borrowed);
    EXPECT_EQ(QvImageSetStride(borrowed, 4), borrowed);
    EXPECT_EQ(QvImageSetPalette(borrowed, externalPalette), borrowed);
    EXPECT_EQ(QvImageGetPixels(borrowed), external);
    EXPECT_EQ(QvImageGetPalette(borrowed), externalPalette);
    EXPECT_EQ(QvImageGetStride(borrowed), 4);
    // Setting pixels does not set qvIMAGEALLOCATED. That flag decides what destroy frees, and
    // these arrays live on the stack.
    EXPECT_EQ(borrowed->flags, 0);

    QvImage* owner = Make(2, 2, 8);
    ASSERT_NE(owner, nullptr);
    QvImageSetPalette(owner, externalPalette);  // the owned block still goes at destroy
    QvImage* anchor = QvImageCreate(1, 1, 32);  // keeps the record block
    const uint32_t frees = memory.frees;
    EXPECT_TRUE(QvImageDestroy(borrowed));
    // Nothing is freed for the borrowed image: its arrays are not owned, and the anchor keeps the
    // record's block in use.
    EXPECT_EQ(memory.frees, frees);
    EXPECT_TRUE(QvImageDestroy(owner));
    // Exactly one free, the owned block, although the palette pointer had been turned to an
    // outside array.
    EXPECT_EQ(memory.frees, frees + 1);
    EXPECT_TRUE(QvImageDestroy(anchor));
}

TEST_F(QvImageTest, BadDepthsSizesAndSecondAllocationsAreRefused) {
    EXPECT_EQ(QvImageCreate(2, 2, 16), nullptr);
    EXPECT_EQ(QvImageCreate(-1, 2, 8), nullptr);
    EXPECT_EQ(QvImageCreate(2, -1, 8), nullptr);
    // Both size failures report the same text, so it appears twice. The reports are not cleared
    // afterwards, which is why the list further down repeats these three before its own.
    EXPECT_EQ(Asserts(), test::Reported({
                             "(depth == 4) || (depth == 8) || (depth == 32)",
                             "(width >= 0) && (height >= 0)", "(width >= 0) && (height >= 0)"}));

    QvImage* image = Make(2, 2, 32);
    ASSERT_NE(image, nullptr);
    uint8_t* pixels = image->cpPixels;
    // The refusal keeps the first block reachable through cpPixels; replacing the pointer would
    // leave that block live at TearDown.
    EXPECT_EQ(QvImageAllocatePixels(image), nullptr);  // would lose the block
    EXPECT_EQ(image->cpPixels, pixels);
    EXPECT_EQ(Asserts(), test::Reported({"(depth == 4) || (depth == 8) || (depth == 32)",
                                         "(width >= 0) && (height >= 0)",
                                         "(width >= 0) && (height >= 0)",
                                         "!(image->flags & qvIMAGEALLOCATED) && !image->cpPixels"}));
    EXPECT_TRUE(QvImageDestroy(image));
}

TEST_F(QvImageTest, OversizedImagesAreRefusedBeforeAnyAllocation) {
    struct Case {
        int32_t width, height, depth;
    };
    // Each size defeats a different shortcut. 0x40000000 * 4 is 2^32, which wraps to 0 in 32 bits.
    // 46341 * 46341 * 4 is 8589953124, which wraps to 18532, a harmless-looking size. 0x7FFFFFFC
    // bytes of rows stay within the signed range until 1024 palette bytes are added.
    const Case cases[] = {
        {0x7FFFFFFF, 1, 32},   // the stride alone overflows 32 bits
        {0x40000000, 4, 8},    // rows times height beyond the limit
        {46341, 46341, 32},    // a 32-bit product that wraps
        {0x7FFFFFFC, 1, 8},    // the rows fit, the palette after them does not
    };
    for (const Case& c : cases) {
        QvImage* image = QvImageCreate(c.width, c.height, c.depth);
        // Creating such an image succeeds, since a record holds only the dimensions; the size is
        // worked out when pixels are requested.
        ASSERT_NE(image, nullptr);
        memory.allocations.clear();
        EXPECT_EQ(QvImageAllocatePixels(image), nullptr) << c.width;
        EXPECT_TRUE(memory.allocations.empty());
        EXPECT_EQ(TakeError().errorCode, E_QV_RANGE);
        EXPECT_EQ(image->cpPixels, nullptr);
        EXPECT_EQ(image->flags, 0);
        EXPECT_EQ(QvImageResize(image, c.width, c.height), image);  // no pixels: fields only
        EXPECT_TRUE(QvImageDestroy(image));
    }

    QvImage* owned = Make(2, 2, 32);
    ASSERT_NE(owned, nullptr);
    EXPECT_EQ(QvImageResize(owned, 46341, 46341), nullptr);
    EXPECT_EQ(TakeError().errorCode, E_QV_RANGE);
    // The size is checked before any field is written, so a refused resize leaves the old
    // dimensions with the old pixels.
    EXPECT_EQ(owned->width, 2);
    EXPECT_TRUE(QvImageDestroy(owned));
}

TEST_F(QvImageTest, OutOfMemoryLeavesTheImageAsItWas) {
    QvImage* image = QvImageCreate(3, 2, 4);
    ASSERT_NE(image, nullptr);
    memory.allowed = 0;
    EXPECT_EQ(QvImageAllocatePixels(image), nullptr);
    memory.allowed = -1;
    const QvError error = TakeError();
    EXPECT_EQ(error.errorCode, E_QV_NOMEM);
    // 72 is 8 bytes of rows plus 64 bytes of palette, requested as one block.
    EXPECT_TRUE(ErrorReported("Unable to allocate 72 bytes of memory"));
    EXPECT_EQ(image->cpPixels, nullptr);
    EXPECT_EQ(image->flags, 0);

    // A failed allocation leaves the image usable: the same call succeeds once memory is
    // available.
    ASSERT_EQ(QvImageAllocatePixels(image), image);
    image->cpPixels[0] = 9;
    uint8_t* pixels = image->cpPixels;
    memory.allowed = 0;
    EXPECT_EQ(QvImageResize(image, 8, 8), nullptr);
    memory.allowed = -1;
    EXPECT_EQ(TakeError().errorCode, E_QV_NOMEM);
    // The old block is still in place after the failure, so a resize must obtain the new block
    // before it gives up the old one.
    EXPECT_EQ(image->cpPixels, pixels);
    EXPECT_EQ(image->width, 3);
    EXPECT_EQ(image->stride, 4);
    EXPECT_TRUE(QvImageDestroy(image));

    // No record left: null without an error.
    QvImageSetFreeListSizes(1, 0);
    modules->CloseImages();
    ASSERT_TRUE(modules->OpenImages());
    memory.allowed = 0;
    EXPECT_EQ(QvImageCreate(1, 1, 32), nullptr);
    memory.allowed = -1;
    // The sizes outlast the module, so the usual ones are put back; the first test expects 128
    // entries per block.
    QvImageSetFreeListSizes(128, 1);
}

TEST_F(QvImageTest, ResizeKeepsTheTopLeftCornerAndThePalette) {
    QvImage* image = Make(2, 2, 8);
    ASSERT_NE(image, nullptr);
    // Two rows of two pixels with a stride of 4, so the second row starts at byte 4 of the block.
    const uint8_t indices[4] = {1, 2, 3, 4};
    for (int j = 0; j < 2; ++j)
        std::memcpy(image->cpPixels + j * image->stride, indices + 2 * j, 2);
    image->palette[7] = {70, 71, 72, 73};

    ASSERT_EQ(QvImageResize(image, 5, 3), image);
    EXPECT_EQ(image->width, 5);
    EXPECT_EQ(image->height, 3);
    // Five bytes round up to 8, so the old second row has to move from byte 4 to byte 8. A plain
    // copy of the old block would put it in the wrong place.
    EXPECT_EQ(image->stride, 8);
    EXPECT_EQ(image->cpPixels[0], 1);
    EXPECT_EQ(image->cpPixels[1], 2);
    EXPECT_EQ(image->cpPixels[8], 3);
    EXPECT_EQ(image->cpPixels[9], 4);
    // Three rows of 8 bytes put the palette at byte 24; its entries are carried to the new
    // position.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(image->palette), image->cpPixels + 24);
    EXPECT_TRUE(image->palette[7] == (QvRGBA{70, 71, 72, 73}));
    EXPECT_EQ(image->flags, qvIMAGEALLOCATED);

    ASSERT_EQ(QvImageResize(image, 1, 1), image);  // smaller: the corner only
    EXPECT_EQ(image->stride, 4);
    EXPECT_EQ(image->cpPixels[0], 1);
    EXPECT_TRUE(image->palette[7] == (QvRGBA{70, 71, 72, 73}));
    EXPECT_TRUE(QvImageDestroy(image));

    uint8_t external[4] = {};
    QvImage* borrowed = QvImageCreate(2, 2, 8);
    // Pixels set from outside leave the ownership flag clear, and the resize goes by that flag
    // when it decides whether to move data.
    QvImageSetPixels(borrowed, external);
    memory.allocations.clear();
    EXPECT_EQ(QvImageResize(borrowed, 9, 9), borrowed);  // not owned: the fields only
    EXPECT_TRUE(memory.allocations.empty());
    EXPECT_EQ(borrowed->cpPixels, external);
    EXPECT_EQ(borrowed->width, 9);
    EXPECT_TRUE(QvImageDestroy(borrowed));
}

TEST_F(QvImageTest, CopyingConvertsUpwardAndRefusesDownward) {
    QvImage* four = Make(3, 2, 4);
    QvImage* eight = Make(3, 2, 8);
    QvImage* rgba = Make(3, 2, 32);
    ASSERT_TRUE(four && eight && rgba);
    // Pixel values count 0 to 5 across the two rows; the last is then replaced by 0xF5, whose high
    // nibble is outside a 4-bit palette.
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 3; ++i)
            four->cpPixels[j * four->stride + i] = static_cast<uint8_t>(j * 3 + i);
    // An index past a 4-bit palette reads its low nibble.
    four->cpPixels[four->stride + 2] = 0xF5;
    four->flags |= qvIMAGEGAMMACORRECTED;
    // A marker that a palette copy would overwrite with (5, 10, 15, 255).
    eight->palette[5] = {9, 9, 9, 9};

    // 4 to 8: the indices, not the palette.
    ASSERT_EQ(QvImageCopy(eight, four), eight);
    EXPECT_EQ(eight->cpPixels[eight->stride + 1], 4);
    // The index byte is copied whole; the low nibble is taken only when a colour is looked up in a
    // 4-bit palette.
    EXPECT_EQ(eight->cpPixels[eight->stride + 2], 0xF5);
    EXPECT_TRUE(eight->palette[5] == (QvRGBA{9, 9, 9, 9}));
    EXPECT_TRUE(eight->flags & qvIMAGEGAMMACORRECTED);

    // 4 to 32: through the palette.
    ASSERT_EQ(QvImageCopy(rgba, four), rgba);
    EXPECT_TRUE(Pixels32(rgba, 0)[2] == (QvRGBA{2, 4, 6, 255}));
    // 0xF5 & 0x0F is 5, so the pixel takes entry 5, (5, 10, 15, 255).
    EXPECT_TRUE(Pixels32(rgba, 1)[2] == (QvRGBA{5, 10, 15, 255}));
    EXPECT_TRUE(rgba->flags & qvIMAGEGAMMACORRECTED);

    // 8 to 32 takes the gamma mark away again.
    ASSERT_EQ(QvImageCopy(rgba, eight), rgba);
    EXPECT_TRUE(Pixels32(rgba, 1)[1] == (QvRGBA{4, 8, 12, 255}));
    EXPECT_TRUE(Pixels32(rgba, 1)[2] == (QvRGBA{0xF5, 0xEA, 0xDF, 255}));
    EXPECT_TRUE(rgba->flags & qvIMAGEGAMMACORRECTED);

    // Downward conversions fail and touch neither image's flags.
    rgba->flags &= ~qvIMAGEGAMMACORRECTED;
    // With the mark cleared on rgba, flags wrongly copied from it into eight or four would show as
    // a change.
    for (auto [destination, source] : {std::pair{eight, rgba}, std::pair{four, rgba},
                                       std::pair{four, eight}}) {
        const int32_t flags = destination->flags;
        EXPECT_EQ(QvImageCopy(destination, source), nullptr);
        EXPECT_EQ(TakeError().errorCode, E_QV_INVIMAGEFORMAT);
        EXPECT_EQ(destination->flags, flags);
    }
    EXPECT_TRUE(ErrorReported("Invalid or unsupported image format"));

    for (QvImage* image : {four, eight, rgba}) EXPECT_TRUE(QvImageDestroy(image));
}

TEST_F(QvImageTest, EqualDepthsCopyRowsAndPalette) {
    QvImage* source = Make(3, 2, 8);
    QvImage* destination = QvImageCreate(3, 2, 8);
    ASSERT_TRUE(source && destination);
    // A destination with a wider stride of its own.
    std::vector<uint8_t> rows(2 * 16, 0xEE);
    std::vector<QvRGBA> palette(256);
    QvImageSetPixels(destination, rows.data());
    QvImageSetStride(destination, 16);
    QvImageSetPalette(destination, palette.data());
    // The source stride is 4, so the fourth byte is padding and 4, 5, 6 form the second row.
    std::memcpy(source->cpPixels, "\x01\x02\x03\x00\x04\x05\x06", 7);

    ASSERT_EQ(QvImageCopy(destination, source), destination);
    EXPECT_EQ(rows[0], 1);
    EXPECT_EQ(rows[2], 3);
    EXPECT_EQ(rows[3], 0xEE);  // past the row's pixels
    // The second row lands at the destination's stride of 16, not at the source's 4, so each side
    // is stepped by its own stride.
    EXPECT_EQ(rows[16], 4);
    EXPECT_EQ(rows[18], 6);
    EXPECT_TRUE(palette[200] == source->palette[200]);

    QvImage* wider = Make(4, 2, 8);
    // The sizes must match exactly: a destination that is merely large enough is refused too.
    EXPECT_EQ(QvImageCopy(wider, source), nullptr);
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(Asserts().back(),
                  "(destination->width == source->width) && (destination->height == source->height)");
    }

    // A stride shorter than a row would run past the block: refused.
    QvImageSetStride(destination, 2);
    EXPECT_EQ(QvImageCopy(destination, source), nullptr);
    EXPECT_EQ(TakeError().errorCode, E_QV_RANGE);
    QvImage* empty = QvImageCreate(3, 2, 8);
    EXPECT_EQ(QvImageCopy(source, empty), nullptr);
    EXPECT_EQ(TakeError().errorCode, E_QV_NULLP);

    // destination only borrows the two vectors, so destroying it leaves them alone.
    for (QvImage* image : {source, destination, wider, empty}) EXPECT_TRUE(QvImageDestroy(image));
}

TEST_F(QvImageTest, MakeMaskMovesBrightnessIntoAlpha) {
    QvImage* rgba = Make(2, 1, 32);
    ASSERT_NE(rgba, nullptr);
    Pixels32(rgba, 0)[0] = {10, 200, 30, 7};
    Pixels32(rgba, 0)[1] = {250, 1, 2, 3};
    EXPECT_EQ(QvImageMakeMask(rgba), rgba);
    // The new alpha is the largest of red, green and blue: 200 from (10, 200, 30), and 250 in the
    // next pixel. The old alpha plays no part and the colours stay.
    EXPECT_TRUE(Pixels32(rgba, 0)[0] == (QvRGBA{10, 200, 30, 200}));
    EXPECT_TRUE(Pixels32(rgba, 0)[1] == (QvRGBA{250, 1, 2, 250}));

    QvImage* four = Make(1, 1, 4);
    ASSERT_NE(four, nullptr);
    EXPECT_EQ(QvImageMakeMask(four), four);
    // For a palettised image the palette entries change, not the indices: entry 15 is (15, 30,
    // 45), so its alpha becomes 45.
    EXPECT_TRUE(four->palette[15] == (QvRGBA{15, 30, 45, 45}));
    EXPECT_TRUE(QvImageDestroy(rgba));
    EXPECT_TRUE(QvImageDestroy(four));
}

TEST_F(QvImageTest, ApplyMaskTurnsAPalettisedImageIntoColourWithTheMasksAlpha) {
    QvImage* image = Make(2, 2, 8);
    ASSERT_NE(image, nullptr);
    // Two indices, two padding bytes, then the second row at the stride of 4.
    std::memcpy(image->cpPixels, "\x01\x02\x00\x00\x03\x04", 6);

    QvImage* rgbaMask = Make(2, 2, 32);
    QvImage* indexMask = Make(2, 2, 4);
    ASSERT_TRUE(rgbaMask && indexMask);
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
            // The colours are black, so any mask colour leaking into the result would show. The
            // alphas run 10, 20, 30, 40 in row order.
            Pixels32(rgbaMask, j)[i] = {0, 0, 0, static_cast<uint8_t>(10 * (2 * j + i + 1))};
            indexMask->cpPixels[j * indexMask->stride + i] = static_cast<uint8_t>(2 * j + i + 1);
        }
    QvImageMakeMask(indexMask);  // entry k: alpha 3k

    // The conversion happens inside the same record: the indices become colours, the stride grows
    // to 2 * 4 = 8 and the palette is dropped. Callers keep their image pointer, but pointers to
    // its old pixels or palette are stale.
    ASSERT_EQ(QvImageApplyMask(image, rgbaMask), image);
    EXPECT_EQ(image->depth, 32);
    EXPECT_EQ(image->stride, 8);
    EXPECT_EQ(image->palette, nullptr);
    EXPECT_EQ(image->flags, qvIMAGEALLOCATED);
    EXPECT_TRUE(Pixels32(image, 0)[0] == (QvRGBA{1, 2, 3, 10}));
    EXPECT_TRUE(Pixels32(image, 1)[1] == (QvRGBA{4, 8, 12, 40}));

    // The image is already in colour, so this pass only replaces alpha. Pixel 1 of row 0 has mask
    // index 2, whose entry carries alpha 3 * 2 = 6.
    ASSERT_EQ(QvImageApplyMask(image, indexMask), image);
    EXPECT_TRUE(Pixels32(image, 0)[1] == (QvRGBA{2, 4, 6, 6}));
    EXPECT_TRUE(Pixels32(image, 1)[0] == (QvRGBA{3, 6, 9, 9}));

    // Same height but half the width; one differing dimension is enough for a refusal.
    QvImage* small = Make(1, 2, 32);
    EXPECT_EQ(QvImageApplyMask(image, small), nullptr);
    EXPECT_EQ(TakeError().errorCode, E_QV_INVIMAGEMASK);
    EXPECT_TRUE(ErrorReported("The mask and image are not the same size"));

    for (QvImage* i : {image, rgbaMask, indexMask, small}) EXPECT_TRUE(QvImageDestroy(i));
}

TEST_F(QvImageTest, ARefusedMaskLeavesThePalettisedImageAsItWas) {
    QvImage* image = Make(2, 2, 8);
    QvImage* mask = Make(2, 2, 32);
    // Given pixels but no palette below, so an index has no colour to supply an alpha.
    QvImage* noPalette = QvImageCreate(2, 2, 8);
    ASSERT_TRUE(image && mask && noPalette);
    uint8_t indices[8] = {};
    QvImageSetPixels(noPalette, indices);
    QvImageSetStride(noPalette, 4);
    uint8_t* pixels = image->cpPixels;

    // No memory for the colour pixels.
    memory.allowed = 0;  // the temporary record comes from the block in use
    EXPECT_EQ(QvImageApplyMask(image, mask), nullptr);
    memory.allowed = -1;
    EXPECT_EQ(TakeError().errorCode, E_QV_NOMEM);
    EXPECT_EQ(image->depth, 8);
    // The new colour pixels must be obtained before the old ones are let go, so the refusal leaves
    // the same block in place.
    EXPECT_EQ(image->cpPixels, pixels);
    EXPECT_EQ(image->flags, qvIMAGEALLOCATED);

    // A palettised mask without its palette.
    EXPECT_EQ(QvImageApplyMask(image, noPalette), nullptr);
    EXPECT_EQ(TakeError().errorCode, E_QV_NULLP);
    // The mask is rejected before the image has been converted, so a caller does not end up with a
    // half-applied result.
    EXPECT_EQ(image->depth, 8);
    EXPECT_EQ(image->cpPixels, pixels);

    for (QvImage* i : {image, mask, noPalette}) EXPECT_TRUE(QvImageDestroy(i));
}

TEST_F(QvImageTest, GammaTablesFollowTheirPowers) {
    ASSERT_TRUE(QvImageSetGamma(2.0f));
    const QvImageGlobals& globals = modules->Images();
    EXPECT_EQ(QvImageGetGamma(), 2.0f);
    EXPECT_EQ(globals.gammaTable[0], 0);
    // The table rounds 255 * (128 / 255)^(1 / 2), which is about 180.7, to 181. The reverse table
    // uses the power 2 and gives about 64.3, so 64.
    EXPECT_EQ(globals.gammaTable[128], 181);
    EXPECT_EQ(globals.gammaUncorrectTable[128], 64);
    EXPECT_EQ(globals.gammaTable[255], 255);
    EXPECT_EQ(globals.gammaUncorrectTable[255], 255);

    QvRGBA colours[2] = {{128, 0, 255, 17}, {64, 128, 1, 200}};
    // Source and destination may be the same array. Alpha is not run through the table: 17 and 200
    // stay.
    _qvImageGammaCorrectArrayOfRGBA(colours, colours, 2);
    EXPECT_TRUE(colours[0] == (QvRGBA{181, 0, 255, 17}));
    EXPECT_EQ(colours[1].alpha, 200);
    QvRGBA back[2];
    _qvImageGammaUnCorrectArrayOfRGBA(back, colours, 2);
    // 181 goes back to 255 * (181 / 255)^2, about 128.5 before it is cut to a byte value, and the
    // table yields 128.
    EXPECT_TRUE(back[0] == (QvRGBA{128, 0, 255, 17}));

    QvRGBA one = {128, 128, 128, 128};
    EXPECT_EQ(QvRGBAGammaCorrect(&one), &one);
    EXPECT_TRUE(one == (QvRGBA{181, 181, 181, 128}));

    // Gammas that make no curve still give table values.
    for (float gamma : {0.0f, -1.0f, std::nanf("")}) {
        EXPECT_TRUE(QvImageSetGamma(gamma));
        for (int i = 0; i < 256; ++i) EXPECT_LE(globals.gammaTable[i], 255);
    }
    // Rebuilding with 1 gives exact identity tables, so nothing of the odd gammas before it stays
    // behind.
    EXPECT_TRUE(QvImageSetGamma(1.0f));
    for (int i = 0; i < 256; ++i) EXPECT_EQ(globals.gammaTable[i], i);
}

TEST_F(QvImageTest, GammaCorrectionTouchesPalettesOrPixelsAndRepeats) {
    ASSERT_TRUE(QvImageSetGamma(2.0f));
    QvImage* eight = Make(1, 1, 8);
    QvImage* rgba = Make(2, 2, 32);
    ASSERT_TRUE(eight && rgba);
    eight->palette[1] = {128, 128, 128, 5};
    Pixels32(rgba, 1)[1] = {128, 64, 0, 9};

    ASSERT_EQ(QvImageGammaCorrect(eight), eight);
    EXPECT_TRUE(eight->palette[1] == (QvRGBA{181, 181, 181, 5}));
    EXPECT_TRUE(eight->flags & qvIMAGEGAMMACORRECTED);
    ASSERT_EQ(QvImageGammaCorrect(eight), eight);  // the mark does not stop a second pass
    // The second pass corrects the corrected value: 128 became 181, and 181 is now looked up
    // again. A caller who wants one correction has to test the mark itself.
    EXPECT_EQ(eight->palette[1].red, modules->Images().gammaTable[181]);

    ASSERT_EQ(QvImageGammaCorrect(rgba), rgba);
    // With gamma 2, 128 becomes 181 and 64 becomes about 127.7, rounded to 128. Checking the last
    // pixel shows that the second row is reached.
    EXPECT_TRUE(Pixels32(rgba, 1)[1] == (QvRGBA{181, 128, 0, 9}));

    QvImage* bare = QvImageCreate(2, 2, 32);
    QvImage* barePalette = QvImageCreate(2, 2, 4);
    EXPECT_EQ(QvImageGammaCorrect(bare), nullptr);
    EXPECT_EQ(TakeError().errorCode, E_QV_NULLP);
    EXPECT_EQ(QvImageGammaCorrect(barePalette), nullptr);
    EXPECT_EQ(TakeError().errorCode, E_QV_NULLP);
    // A failed correction does not set the gamma mark.
    EXPECT_EQ(bare->flags, 0);
    // Written straight into the field because QvImageCreate refuses this depth. The image has no
    // pixels either, yet the error names the depth, so the depth is looked at first.
    bare->depth = 16;
    EXPECT_EQ(QvImageGammaCorrect(bare), nullptr);
    EXPECT_EQ(TakeError().errorCode, E_QV_INVIMAGEDEPTH);
    EXPECT_TRUE(ErrorReported("Invalid Image Depth"));

    for (QvImage* i : {eight, rgba, bare, barePalette}) EXPECT_TRUE(QvImageDestroy(i));
}

// A device conversion that packs a colour as 0xAARRGGBB plus the format.
bool StubRGBToPixel(void* out, void* inOut, int32_t number) {
    // The slot's three parameters carry the source in inOut, the result in out and the raster
    // format in number.
    const auto* colour = static_cast<const QvRGBA*>(inOut);
    *static_cast<uint32_t*>(out) = ((uint32_t{colour->alpha} << 24) | (colour->red << 16) |
                                    (colour->green << 8) | colour->blue) +
                                   static_cast<uint32_t>(number);
    return true;
}

bool StubPixelToRGB(void* out, void* inOut, int32_t number) {
    // Takes the format off again before unpacking, so both directions have to be given the same
    // format to get the colour back.
    const uint32_t pixel = *static_cast<const uint32_t*>(inOut) - static_cast<uint32_t>(number);
    *static_cast<QvRGBA*>(out) = {static_cast<uint8_t>(pixel >> 16),
                                  static_cast<uint8_t>(pixel >> 8), static_cast<uint8_t>(pixel),
                                  static_cast<uint8_t>(pixel >> 24)};
    return true;
}

TEST_F(QvImageTest, PixelConversionGoesThroughTheDevice) {
    QvStandardFunc* slots = QVSRCGLOBAL(standardFunctions);
    // The slot table is shared by the whole engine, so both entries are kept and written back at
    // the end of the test.
    const QvStandardFunc saved[2] = {slots[qvSTANDARDRGBTOPIXEL], slots[qvSTANDARDPIXELTORGB]};
    slots[qvSTANDARDRGBTOPIXEL] = StubRGBToPixel;
    slots[qvSTANDARDPIXELTORGB] = StubPixelToRGB;

    const QvRGBA colour = {1, 2, 3, 4};
    // Colour (1, 2, 3, 4) packs to 0x04010203. The added format shows that the third argument
    // reaches the device.
    EXPECT_EQ(QvRGBAToPixel(&colour, 0x500), 0x04010203u + 0x500u);
    QvRGBA back = {};
    EXPECT_EQ(QvRGBASetFromPixel(&back, 0x04010203u + 0x500u, 0x500), &back);
    EXPECT_TRUE(back == colour);

    // A device that cannot convert.
    slots[qvSTANDARDRGBTOPIXEL] = _qvDeviceStandardNotSupported;
    // A conversion that fails gives pixel 0 instead of an undefined value.
    EXPECT_EQ(QvRGBAToPixel(&colour, 0x500), 0u);
    slots[qvSTANDARDRGBTOPIXEL] = saved[0];
    slots[qvSTANDARDPIXELTORGB] = saved[1];
}

struct PluginData {
    uint32_t word;
};
// Starts at -1, the value that a refused registration returns.
int32_t pluginOffset = -1;
std::vector<std::string> pluginCalls;

void* ConstructPlugin(void* object, int32_t offset, int32_t) {
    // The plugin's data lies inside the image record, offset bytes from its start.
    reinterpret_cast<PluginData*>(static_cast<uint8_t*>(object) + offset)->word = 0xC0FFEE;
    pluginCalls.push_back("construct");
    return object;
}
void* DestructPlugin(void* object, int32_t, int32_t) {
    pluginCalls.push_back("destruct");
    return object;
}

TEST_F(QvImageTest, PluginsExtendEveryImageWhenRegisteredBeforeTheOpen) {
    // SetUp has already opened the module. Records of a fixed size are in use by then, so the
    // layout can no longer grow.
    EXPECT_EQ(QvImageRegisterPlugin(4, 0x7755, nullptr, nullptr, nullptr), -1);
    if constexpr (test::kReportsChecks) { EXPECT_EQ(Asserts().back(), "!imageModule.numInstances"); }

    // Close, register, reopen: the record size is settled when the open builds its free list.
    modules->CloseImages();
    pluginCalls.clear();
    pluginOffset = QvImageRegisterPlugin(static_cast<int32_t>(sizeof(PluginData)), 0x7755,
                                         ConstructPlugin, DestructPlugin, nullptr);
    // Plugin data must begin behind QvImage's own fields, or the constructor would overwrite them.
    ASSERT_GE(pluginOffset, static_cast<int32_t>(sizeof(QvImage)));
    EXPECT_EQ(QvImageGetPluginOffset(0x7755), pluginOffset);
    ASSERT_TRUE(modules->OpenImages());

    QvImage* image = QvImageCreate(1, 1, 32);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(reinterpret_cast<PluginData*>(reinterpret_cast<uint8_t*>(image) + pluginOffset)->word,
              0xC0FFEEu);
    EXPECT_TRUE(QvImageValidatePlugins(image));
    EXPECT_TRUE(QvImageDestroy(image));
    // One construct from the create and one destruct from the destroy; validating calls neither.
    EXPECT_EQ(pluginCalls, (std::vector<std::string>{"construct", "destruct"}));
}

// The IMAGE chunk.

class QvImageStreamTest : public QvImageTest {
protected:
    std::vector<uint8_t> Write(const QvImage* image) {
        // An empty block lets the stream allocate its own storage, which is handed over through
        // block when the stream is closed.
        QvMemoryBlock none = {nullptr, 0};
        QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMWRITE, &none);
        EXPECT_NE(stream, nullptr);
        written = QvImageStreamWrite(image, stream);
        QvMemoryBlock block = {nullptr, 0};
        QvStreamClose(stream, &block);
        std::vector<uint8_t> bytes(block.base, block.base + block.size);
        // The closed stream's buffer now belongs to the caller. Without this free, TearDown would
        // count it as a leftover block.
        QvFree(block.base);
        return bytes;
    }

    // Reads after the IMAGE header, as a caller that found the chunk does.
    QvImage* Read(std::vector<uint8_t> bytes, bool skipImageHeader = true) {
        // The stream reads directly from the vector, which must therefore stay alive until the
        // close below.
        QvMemoryBlock block = {bytes.data(), static_cast<uint32_t>(bytes.size())};
        QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
        EXPECT_NE(stream, nullptr);
        // A chunk header is three 32-bit words, 12 bytes. Data from Chunk() has no IMAGE header,
        // so those callers pass false.
        if (skipImageHeader) QvStreamSkip(stream, 12);
        QvImage* image = QvImageStreamRead(stream);
        QvStreamClose(stream, nullptr);
        return image;
    }

    static void Put32(std::vector<uint8_t>& bytes, uint32_t value) {
        // Low byte first: 0x1C02002D is stored as 2D 00 02 1C.
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }

    // A STRUCT chunk with the four fields, then the given payload.
    static std::vector<uint8_t> Chunk(int32_t width, int32_t height, int32_t depth, int32_t stride,
                                      const std::vector<uint8_t>& payload) {
        std::vector<uint8_t> bytes;
        Put32(bytes, 1);
        // The size word counts only the four fields. Rows and palette follow the STRUCT chunk and
        // are not part of it.
        Put32(bytes, 16);
        Put32(bytes, libraryStamp);
        for (int32_t value : {width, height, depth, stride})
            Put32(bytes, static_cast<uint32_t>(value));
        bytes.insert(bytes.end(), payload.begin(), payload.end());
        return bytes;
    }

    // The result of the last QvImageStreamWrite, kept because Write itself returns the bytes.
    const QvImage* written = nullptr;
};

TEST_F(QvImageStreamTest, SizesCountTheStructRowsAndPalette) {
    QvImage* rgba = QvImageCreate(2, 2, 32);
    QvImageSetStride(rgba, 8);
    // 12 bytes of STRUCT header, 16 of fields and 2 rows of 8 make 44. The stride is set by hand,
    // as the image has no pixels and the size does not need them.
    EXPECT_EQ(QvImageStreamGetSize(rgba), 44u);
    QvImage* eight = QvImageCreate(4, 1, 8);
    QvImageSetStride(eight, 4);
    // 28 bytes of header and fields, one row of 4 and 1024 bytes of palette.
    EXPECT_EQ(QvImageStreamGetSize(eight), 1056u);
    EXPECT_TRUE(QvImageDestroy(rgba));
    EXPECT_TRUE(QvImageDestroy(eight));
}

TEST_F(QvImageStreamTest, AnImageRoundTripsFieldByField) {
    QvImage* image = Make(5, 2, 8);
    ASSERT_NE(image, nullptr);
    // Five pixels round up to a stride of 8, so two rows take 16 bytes. Filling the padding as
    // well shows that it is stored with the rows.
    for (int i = 0; i < 16; ++i) image->cpPixels[i] = static_cast<uint8_t>(0x40 + i);

    const std::vector<uint8_t> bytes = Write(image);
    EXPECT_EQ(written, image);
    // In total 1080: the 12-byte IMAGE header, then 28 for the STRUCT chunk, 16 of rows and 1024
    // of palette.
    ASSERT_EQ(bytes.size(), 12u + 1056u + 12u);
    uint32_t header[6];
    std::memcpy(header, bytes.data(), sizeof header);
    EXPECT_EQ(header[0], qvID_IMAGE);
    EXPECT_EQ(header[1], 28u + 16u + 1024u);
    EXPECT_EQ(header[2], libraryStamp);
    EXPECT_EQ(header[3], qvID_STRUCT);
    EXPECT_EQ(header[4], 16u);
    int32_t fields[4];
    // Byte 24 follows the two 12-byte headers. The 16 bytes of fields end at 40, where the rows
    // begin.
    std::memcpy(fields, bytes.data() + 24, sizeof fields);
    EXPECT_EQ(fields[0], 5);
    EXPECT_EQ(fields[1], 2);
    EXPECT_EQ(fields[2], 8);
    EXPECT_EQ(fields[3], 8);
    EXPECT_EQ(bytes[40], 0x40);
    EXPECT_EQ(bytes[40 + 16 + 4 * 3 + 1], 6);  // palette entry 3, green

    QvImage* read = Read(bytes);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->width, 5);
    EXPECT_EQ(read->stride, 8);
    EXPECT_EQ(std::memcmp(read->cpPixels, image->cpPixels, 16), 0);
    EXPECT_EQ(std::memcmp(read->palette, image->palette, 1024), 0);
    EXPECT_TRUE(QvImageDestroy(read));
    EXPECT_TRUE(QvImageDestroy(image));
}

TEST_F(QvImageStreamTest, StoredStridesOtherThanOursAreFittedRowByRow) {
    // Stored rows of 6 bytes for a 1 x 2 image whose own stride is 4.
    QvImage* wide = Read(Chunk(1, 2, 32, 6, {1, 2, 3, 4, 0xAA, 0xBB, 5, 6, 7, 8, 0xCC, 0xDD}),
                         false);
    ASSERT_NE(wide, nullptr);
    // The reader uses the stride it computes itself. From each stored row it takes 4 bytes and
    // drops the other 2, so the second row is read from stored byte 6.
    EXPECT_EQ(wide->stride, 4);
    EXPECT_TRUE(Pixels32(wide, 0)[0] == (QvRGBA{1, 2, 3, 4}));
    EXPECT_TRUE(Pixels32(wide, 1)[0] == (QvRGBA{5, 6, 7, 8}));

    // Rows stored without our padding: 3 pixels of depth 8 in 3 bytes, ours 4.
    std::vector<uint8_t> narrowRows = {1, 2, 3, 5, 6, 7};
    // Depth 8 requires 256 entries of 4 bytes behind the rows; without them the read would fail at
    // the end of the stream.
    narrowRows.resize(narrowRows.size() + 256 * 4, 0x11);  // the palette
    QvImage* narrow = Read(Chunk(3, 2, 8, 3, narrowRows), false);
    ASSERT_NE(narrow, nullptr);
    EXPECT_EQ(narrow->stride, 4);
    // The fourth byte of each row was not stored, and the reader leaves it zero.
    const uint8_t rows[8] = {1, 2, 3, 0, 5, 6, 7, 0};
    EXPECT_EQ(std::memcmp(narrow->cpPixels, rows, sizeof rows), 0);
    EXPECT_TRUE(QvImageDestroy(wide));
    EXPECT_TRUE(QvImageDestroy(narrow));
}

TEST_F(QvImageStreamTest, BadOrShortChunksGiveNoImage) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int32_t error;
    };
    // Eight bytes of payload, enough for two 32-bit pixels and too few for the larger sizes below.
    const std::vector<uint8_t> twoPixels(8, 7);
    const std::vector<uint8_t> structOnly = Chunk(1, 1, 32, 4, {});
    // Stored rows may be wider than their pixels but not narrower: 3 bytes cannot hold one 32-bit
    // pixel. The cut-short case needs 2 * 8 = 16 bytes and gets 8. The palette case has its 4 row
    // bytes and then 1 of 1024. The cut struct keeps its header and two of the four fields.
    const Case cases[] = {
        {"depth 16", Chunk(1, 1, 16, 4, twoPixels), E_QV_INVIMAGEDEPTH},
        {"negative width", Chunk(-1, 1, 32, 4, twoPixels), E_QV_RANGE},
        {"negative stride", Chunk(1, 1, 32, -4, twoPixels), E_QV_RANGE},
        // Rows stored shorter than their pixels: a few bytes cannot stand for
        // a large image.
        {"rows shorter than their pixels", Chunk(1, 2, 32, 3, {1, 2, 3, 5, 6, 7}), E_QV_RANGE},
        {"rows stored empty", Chunk(0x4000, 0x8000, 32, 0, twoPixels), E_QV_RANGE},
        {"rows cut short", Chunk(2, 2, 32, 8, twoPixels), E_QV_ENDOFSTREAM},
        // 128 MiB of rows declared in a few bytes: nothing is set aside for them.
        {"rows far past the end", Chunk(0x1000, 0x2000, 32, 0x4000, twoPixels), E_QV_ENDOFSTREAM},
        {"palette cut short", Chunk(4, 1, 8, 4, {0, 1, 2, 3, 9}), E_QV_ENDOFSTREAM},
        {"struct cut short", std::vector<uint8_t>(structOnly.begin(), structOnly.begin() + 20),
         E_QV_ENDOFSTREAM},
    };
    for (const Case& c : cases) {
        memory.allocations.clear();
        EXPECT_EQ(Read(c.bytes, false), nullptr) << c.what;
        const QvError error = TakeError();
        EXPECT_EQ(error.errorCode, c.error) << c.what;
        // Declared dimensions must not drive the allocation before the data is known to be there:
        // no block made during a failed read exceeds 4096 bytes.
        for (const test::RecordedAllocation& a : memory.allocations)
            EXPECT_LE(a.size, 4096u) << c.what;
    }
}

TEST_F(QvImageStreamTest, AnImageWithoutPixelsIsNotWritten) {
    QvImage* bare = QvImageCreate(2, 2, 32);
    // Not even a header is written: the pixels are checked first, so the stream does not end up
    // with a partial chunk.
    EXPECT_TRUE(Write(bare).empty());
    EXPECT_EQ(written, nullptr);
    EXPECT_EQ(TakeError().errorCode, E_QV_NULLP);
    EXPECT_TRUE(QvImageDestroy(bare));
}

// The module in the engine.

class QvImageEngineTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Steps down from whatever state the test reached. The status is read again for the second
        // check, so a started engine is stopped and then closed, even when a failed ASSERT ended
        // the test early.
        if (QVSRCGLOBAL(engineStatus) == qvENGINESTATUSSTARTED) QvEngineStop();
        if (QVSRCGLOBAL(engineStatus) == qvENGINESTATUSOPENED) QvEngineClose();
        QvEngineTerm();
        EXPECT_TRUE(memory.live.empty()) << memory.live.size() << " blocks left";
    }

    test::RecordingEngineDebugHandler debug;
    test::RecordingMemoryTable memory;
};

TEST_F(QvImageEngineTest, TheEngineStartOpensImagesWithTheDevicesGamma) {
    ASSERT_TRUE(QvEngineInit(&memory.table, 0, 4096));
    // A positive offset shows that the image module has its place in the engine's globals right
    // after init, before any open.
    EXPECT_GT(QvEngineGetPluginOffset(qvIMAGEPLUGINID), 0);
    const QvEngineOpenArgs args = {0};
    ASSERT_TRUE(QvEngineOpen(&args));
    // Set between open and start, because the start is what opens the image module and passes it
    // the device's gamma.
    QVSRCGLOBAL(dOpenDevice).gamma = 2.0f;
    ASSERT_TRUE(QvEngineStart());
    EXPECT_EQ(QvImageGetGamma(), 2.0f);

    QvImage* image = QvImageCreate(4, 4, 8);
    ASSERT_NE(image, nullptr);
    EXPECT_NE(QvImageAllocatePixels(image), nullptr);
    EXPECT_TRUE(QvImageDestroy(image));
    // Stopped here so that the check below also covers assertions raised by closing the images;
    // TearDown does the rest.
    ASSERT_TRUE(QvEngineStop());
    EXPECT_TRUE(debug.TextsOf(qvDEBUGASSERT).empty());
}

}  // namespace
