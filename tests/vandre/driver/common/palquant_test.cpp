/*
 * Checks a colour quantiser that collects image pixels in a tree, reduces the tree to a palette
 * and maps pixels to palette indices. The calls run in a fixed order: init, add images, resolve,
 * match, term. Matching reads the tree that resolving left behind, so term comes last. The fixture
 * keeps one quantiser and one palette for its helpers and owns the one-row images they use. The
 * tree depth is a global setting read at init, which is why the fixture puts it back after each
 * test.
 */
#include "vandre/driver/common/palquant.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/vandre/qvstartedengine.h"
#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/qvimage.h"

namespace {

using ::testing::HasSubstr;

class PalQuantTest : public test::StartedEngineTest {
protected:
    // Destroys the images while the engine is still running, and sets the global depth back to 6
    // because some tests leave it at 8.
    void TearDown() override {
        for (QvImage* image : m_images) QvImageDestroy(image);
        QvPalQuantSetMaxDepth(6);
        test::StartedEngineTest::TearDown();
    }

    // A 32-bit image of the colours, one row.
    QvImage* Row(const std::vector<QvRGBA>& colours) {
        QvImage* image = QvImageCreate(static_cast<int32_t>(colours.size()), 1, 32);
        EXPECT_NE(QvImageAllocatePixels(image), nullptr);
        m_images.push_back(image);
        // One row of 4 byte pixels, so a single copy is enough and the stride plays no part.
        std::memcpy(image->cpPixels, colours.data(), colours.size() * 4);
        return image;
    }

    // Init, add, resolve: the number of entries made.
    int32_t Resolve(QvImage* image, int32_t maxColours) {
        // Each call starts a new tree, so the caller has to run QvPalQuantTerm after its last
        // Match and before the next Resolve.
        EXPECT_TRUE(QvPalQuantInit(&palQuant));
        QvPalQuantAddImage(&palQuant, image, 1.0f);
        return QvPalQuantResolvePalette(palette, maxColours, &palQuant);
    }

    std::vector<uint8_t> Match(QvImage* image) {
        // 0xEE is larger than the indices these tests expect, so a pixel that was not written
        // stands out.
        std::vector<uint8_t> indices(static_cast<size_t>(image->width), 0xEE);
        QvPalQuantMatchImage(indices.data(), image->width, 8, 0, &palQuant, image);
        return indices;
    }

    // Resolve fills it and Match reads it. It is usable just between init and term.
    QvPalQuant palQuant;
    QvRGBA palette[256];

private:
    std::vector<QvImage*> m_images;
};

MATCHER_P4(IsColour, r, g, b, a, "") {
    return arg.red == r && arg.green == g && arg.blue == b && arg.alpha == a;
}

TEST_F(PalQuantTest, FewCellsGetOneEntryEachInTreeOrderWithTheirMean) {
    // Top-level children: the dark one 0, the blue one 3 (blue, alpha), the
    // red pair 9 (red, alpha). The red pair differ in their low bits only.
    QvImage* image = Row({{200, 0, 0, 255}, {0, 0, 255, 128}, {201, 0, 0, 255}, {7, 7, 7, 7}});
    ASSERT_EQ(Resolve(image, 256), 3);
    EXPECT_THAT(palette[0], IsColour(7, 7, 7, 7));
    EXPECT_THAT(palette[1], IsColour(0, 0, 255, 128));
    EXPECT_THAT(palette[2], IsColour(201, 0, 0, 255));  // 200.5 x 255.99 / 255, truncated
    EXPECT_THAT(palette[3], IsColour(0, 0, 0, 0));
    // Both reds share entry 2 although their values differ, since they fell into one leaf.
    EXPECT_EQ(Match(image), (std::vector<uint8_t>{2, 1, 2, 0}));
    QvPalQuantTerm(&palQuant);
}

TEST_F(PalQuantTest, TheDepthDecidesWhichLowBitsShareALeaf) {
    struct Case {
        uint32_t depth;
        QvRGBA a, b;
        int32_t entries;
    };
    // A depth of n separates colours by the top n bits of each channel. At depth 6, 100 and 103
    // both give 25 when shifted right by 2, while 104 gives 26 and gets its own entry. At depth 1
    // the values 0 to 127 are one cell.
    const Case cases[] = {
        {6, {100, 100, 100, 255}, {103, 101, 102, 255}, 1},  // low 2 bits only
        {6, {100, 100, 100, 255}, {104, 100, 100, 255}, 2},
        {8, {100, 100, 100, 255}, {101, 100, 100, 255}, 2},
        {1, {0, 0, 0, 255}, {127, 127, 127, 255}, 1},
    };
    for (const Case& c : cases) {
        QvPalQuantSetMaxDepth(c.depth);
        EXPECT_EQ(Resolve(Row({c.a, c.b}), 256), c.entries) << c.depth;
        QvPalQuantTerm(&palQuant);
    }
    // Depth 8 keeps each value exactly.
    QvPalQuantSetMaxDepth(8);
    ASSERT_EQ(Resolve(Row({{1, 2, 3, 4}, {250, 251, 252, 253}}), 256), 2);
    EXPECT_THAT(palette[0], IsColour(1, 2, 3, 4));
    EXPECT_THAT(palette[1], IsColour(250, 251, 252, 253));
    QvPalQuantTerm(&palQuant);
}

TEST_F(PalQuantTest, TheDepthIsFixedAtInitAndNamedInTheMessage) {
    ASSERT_TRUE(QvPalQuantInit(&palQuant));
    // Comes after init, so this tree still works at depth 6, and 100 and 101 end up in one entry.
    // The second init picks up the 8.
    QvPalQuantSetMaxDepth(8);
    QvPalQuantAddImage(&palQuant, Row({{100, 100, 100, 255}, {101, 100, 100, 255}}), 1.0f);
    EXPECT_EQ(QvPalQuantResolvePalette(palette, 256, &palQuant), 1);
    QvPalQuantTerm(&palQuant);
    ASSERT_TRUE(QvPalQuantInit(&palQuant));
    QvPalQuantAddImage(&palQuant, Row({{1, 1, 1, 1}}), 1.0f);
    QvPalQuantTerm(&palQuant);
    const std::vector<std::string> messages = debug.TextsOf(qvDEBUGMESSAGE);
    // The number of messages depends on whether the build reports checks, so the texts are read
    // just when it does.
    ASSERT_EQ(messages.size(), test::Reported(2));
    if constexpr (test::kReportsChecks) {
        EXPECT_THAT(messages[0], HasSubstr("Palettising image with only 6 bits of color precision. Use "
                                           "QvPalQuantSetMaxDepth to improve color quality."));
        EXPECT_THAT(messages[1], HasSubstr("Palettising image for maximum color quality."));
    }
}

TEST_F(PalQuantTest, ASingleColourLeavesTheOtherEntriesClear) {
    // A marker that shows which entries resolving writes: 0 to 15 here, the unused ones as zero.
    for (QvRGBA& entry : palette) entry = {9, 9, 9, 9};
    ASSERT_EQ(Resolve(Row({{40, 80, 120, 160}, {40, 80, 120, 160}}), 16), 1);
    EXPECT_THAT(palette[0], IsColour(40, 80, 120, 160));
    for (int32_t i = 1; i < 16; ++i) EXPECT_THAT(palette[i], IsColour(0, 0, 0, 0)) << i;
    EXPECT_THAT(palette[16], IsColour(9, 9, 9, 9));  // past maxColours: untouched
    QvPalQuantTerm(&palQuant);
}

TEST_F(PalQuantTest, CutsSeparateClustersWhenTheCellsOutnumberThePalette) {
    // Four clusters of many cells each: four entries, one per cluster, and
    // every pixel matched to its own cluster's entry.
    const QvRGBA centres[4] = {{32, 32, 32, 255}, {224, 32, 32, 255}, {32, 224, 32, 255}, {32, 32, 224, 255}};
    std::vector<QvRGBA> pixels;
    // The offsets in each channel are 0, 4, 8 and 12. Steps of 4 differ in the top 6 bits, so each
    // of the 64 pixels has its own cell, 256 cells for 4 entries. The mean offset is 6, the value
    // checked below.
    for (const QvRGBA& centre : centres)
        for (int32_t i = 0; i < 64; ++i)
            pixels.push_back({static_cast<uint8_t>(centre.red + (i & 3) * 4), static_cast<uint8_t>(centre.green + (i >> 2 & 3) * 4),
                              static_cast<uint8_t>(centre.blue + (i >> 4) * 4), 255});
    QvImage* image = Row(pixels);
    ASSERT_EQ(Resolve(image, 4), 4);
    const std::vector<uint8_t> indices = Match(image);
    for (int32_t cluster = 0; cluster < 4; ++cluster) {
        // The order of the entries is not assumed. The first pixel of a cluster names the index
        // that its other 63 must share.
        const uint8_t index = indices[static_cast<size_t>(cluster) * 64];
        const QvRGBA& entry = palette[index];
        EXPECT_NEAR(entry.red, centres[cluster].red + 6, 1) << cluster;
        EXPECT_NEAR(entry.green, centres[cluster].green + 6, 1) << cluster;
        EXPECT_NEAR(entry.blue, centres[cluster].blue + 6, 1) << cluster;
        for (int32_t i = 0; i < 64; ++i) EXPECT_EQ(indices[static_cast<size_t>(cluster) * 64 + i], index);
    }
    QvPalQuantTerm(&palQuant);
}

TEST_F(PalQuantTest, AColourNeverAddedTakesTheNearestSubtree) {
    ASSERT_EQ(Resolve(Row({{0, 0, 0, 255}, {255, 255, 255, 255}, {255, 0, 0, 255}}), 256), 3);
    // These colours were not in the tree. For example, red 130 is 125 away from 255 and 130 away
    // from 0, so it goes to the red entry and not to black.
    const std::vector<uint8_t> indices =
        Match(Row({{250, 250, 250, 255}, {20, 10, 10, 255}, {130, 0, 0, 255}, {200, 230, 240, 255}}));
    EXPECT_THAT(palette[indices[0]], IsColour(255, 255, 255, 255));
    EXPECT_THAT(palette[indices[1]], IsColour(0, 0, 0, 255));
    EXPECT_THAT(palette[indices[2]], IsColour(255, 0, 0, 255));
    EXPECT_THAT(palette[indices[3]], IsColour(255, 255, 255, 255));
    QvPalQuantTerm(&palQuant);
}

TEST_F(PalQuantTest, NibblePackingPutsTheEvenPixelLowAndKeepsTheLastHighNibble) {
    const QvRGBA colours[3] = {{0, 0, 0, 255}, {0, 0, 255, 255}, {255, 0, 0, 255}};
    QvImage* image = Row({colours[2], colours[1], colours[0]});
    ASSERT_EQ(Resolve(image, 16), 3);  // tree order: black 0, blue 1, red 2
    // Three pixels need one and a half bytes. The A in the second byte and the whole third byte
    // must survive.
    uint8_t packed[3] = {0x00, 0xA0, 0x55};
    QvPalQuantMatchImage(packed, 2, 4, 1, &palQuant, image);
    // Pixel 0 is red, index 2, in the low nibble, and pixel 1 is blue, index 1, in the high one.
    // Pixel 2 is black and clears just the low nibble of the next byte.
    EXPECT_EQ(packed[0], 0x12);
    EXPECT_EQ(packed[1], 0xA0);
    EXPECT_EQ(packed[2], 0x55);
    QvPalQuantTerm(&palQuant);
}

TEST_F(PalQuantTest, PalettisedImagesAddTheirPaletteEntries) {
    QvImage* image = QvImageCreate(2, 2, 4);
    ASSERT_NE(QvImageAllocatePixels(image), nullptr);
    image->palette[3] = {10, 20, 30, 255};
    image->palette[5] = {200, 100, 0, 255};
    const uint8_t indices[4] = {3, 5, 5, 3};
    // The indices take one byte per pixel even in a 4 bit image, and rows are placed by the
    // stride, which may exceed the width.
    for (int32_t y = 0; y < 2; ++y) std::memcpy(image->cpPixels + y * image->stride, indices + 2 * y, 2);
    // Two entries, because just the palette colours that pixels refer to are added.
    ASSERT_EQ(Resolve(image, 16), 2);
    EXPECT_THAT(palette[0], IsColour(10, 20, 30, 255));
    EXPECT_THAT(palette[1], IsColour(200, 100, 0, 255));
    uint8_t out[4] = {};
    QvPalQuantMatchImage(out, 2, 8, 0, &palQuant, image);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0, 1, 1, 0}));
    QvPalQuantTerm(&palQuant);
    // Created without Row, so TearDown does not know this image and it has to be destroyed here.
    QvImageDestroy(image);
}

TEST_F(PalQuantTest, MoreThan256ColoursAreRefused) {
    ASSERT_TRUE(QvPalQuantInit(&palQuant));
    // An index has at most 8 bits, so 300 is refused with a result of 0. The quantiser was
    // initialised all the same and still needs its term call.
    EXPECT_EQ(QvPalQuantResolvePalette(palette, 300, &palQuant), 0);
    QvPalQuantTerm(&palQuant);
    debug.reports.clear();
}

}  // namespace
