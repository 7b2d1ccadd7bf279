/*
 * Checks a palette quantiser on small generated images. The usual path is QvPalQuantInit,
 * QvPalQuantAddImage, QvPalQuantResolvePalette for a limited number of colours,
 * QvPalQuantMatchImage to turn pixels into indices, then QvPalQuantTerm. QvPalQuantMatchImage is
 * given no palette, so its indices rest on the resolve done before it. Buffers are filled with
 * marker bytes first, which shows where the calls write and where they must not.
 */
#include "vandre/driver/xbox/qvxbpalquant.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "tests/vandre/qvstartedengine.h"
#include "vandre/src/qvimage.h"

namespace {

class QvPalQuantTest : public test::StartedEngineTest {
protected:
    // Images are destroyed before the base TearDown, while the engine they were created in is
    // still up.
    void TearDown() override {
        for (QvImage* image : m_images) QvImageDestroy(image);
        test::StartedEngineTest::TearDown();
    }

    // A 32-bit image whose pixel (x, y) is colour(x, y).
    template <typename F>
    QvImage* Image(int32_t width, int32_t height, F colour) {
        QvImage* image = QvImageCreate(width, height, 32);
        EXPECT_NE(QvImageAllocatePixels(image), nullptr);
        m_images.push_back(image);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                const QvRGBA value = colour(x, y);
                // Rows are found by stride, not width * 4, so padding at the end of a row does no
                // harm.
                std::memcpy(image->cpPixels + y * image->stride + x * 4, &value, 4);
            }
        return image;
    }

private:
    std::vector<QvImage*> m_images;
};

bool Same(const QvRGBA& a, const QvRGBA& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}

TEST_F(QvPalQuantTest, FewColoursComeBackExactly) {
    const QvRGBA colours[3] = {{255, 0, 0, 255}, {0, 0, 255, 128}, {7, 7, 7, 7}};
    QvImage* image = Image(5, 2, [&](int32_t x, int32_t y) { return colours[(x + y) % 3]; });
    QvPalQuant palQuant;
    ASSERT_TRUE(QvPalQuantInit(&palQuant));
    QvPalQuantAddImage(&palQuant, image, 1.0f);
    QvRGBA palette[256];
    // The fill proves that entries after the three colours are zeroed by the resolve and not left
    // as they were.
    std::memset(palette, 0xAB, sizeof palette);
    ASSERT_EQ(QvPalQuantResolvePalette(palette, 256, &palQuant), 3);
    EXPECT_EQ(palette[3].red, 0);
    EXPECT_EQ(palette[255].alpha, 0);

    uint8_t indices[2][8];
    std::memset(indices, 0xEE, sizeof indices);
    QvPalQuantMatchImage(&indices[0][0], 8, 8, 0, &palQuant, image);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 5; ++x) {
            ASSERT_LT(indices[y][x], 3);
            // Compared through the palette, because the test does not fix which index a colour
            // gets.
            EXPECT_TRUE(Same(palette[indices[y][x]], colours[(x + y) % 3]));
        }
    EXPECT_EQ(indices[0][5], 0xEE);  // nothing past the row
    QvPalQuantTerm(&palQuant);
}

TEST_F(QvPalQuantTest, ManyColoursFoldIntoTheirBudget) {
    // More colours than the tree keeps at full precision.
    QvImage* image = Image(128, 128, [](int32_t x, int32_t y) {
        // x * 2 and y * 2 stay below 256, so red and green alone make all 16384 pixels different.
        return QvRGBA{static_cast<uint8_t>(x * 2), static_cast<uint8_t>(y * 2),
                      static_cast<uint8_t>((x * y) & 255), static_cast<uint8_t>(x ^ y)};
    });
    QvPalQuant palQuant;
    ASSERT_TRUE(QvPalQuantInit(&palQuant));
    QvPalQuantAddImage(&palQuant, image, 1.0f);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].find("8 bits"), std::string::npos) << Messages()[0];

    QvRGBA palette[16];
    const int32_t count = QvPalQuantResolvePalette(palette, 16, &palQuant);
    ASSERT_GT(count, 1);
    ASSERT_LE(count, 16);

    // With packing on, two 4-bit indices share a byte and 128 pixels fill a 64-byte row. The extra
    // byte guards the end.
    std::vector<uint8_t> packed(64 * 128 + 1, 0xEE);
    QvPalQuantMatchImage(packed.data(), 64, 4, 1, &palQuant, image);
    EXPECT_EQ(packed.back(), 0xEE);
    std::set<int32_t> seen;
    for (size_t i = 0; i + 1 < packed.size(); ++i) {
        seen.insert(packed[i] & 15);
        seen.insert(packed[i] >> 4);
    }
    // The set is sorted, so its last element is the largest index used, and it must name a
    // resolved entry.
    EXPECT_LE(static_cast<int32_t>(*seen.rbegin()), count - 1);
    EXPECT_GT(seen.size(), 1u);
    QvPalQuantTerm(&palQuant);
}

TEST_F(QvPalQuantTest, IndicesStayInsideTheDestinationsPalette) {
    QvImage* image = Image(64, 1, [](int32_t x, int32_t) {
        return QvRGBA{static_cast<uint8_t>(x * 4), 0, static_cast<uint8_t>(255 - x * 4), 255};
    });
    QvPalQuant palQuant;
    ASSERT_TRUE(QvPalQuantInit(&palQuant));
    QvPalQuantAddImage(&palQuant, image, 1.0f);
    QvRGBA palette[256];
    // Red steps by 4 from 0 to 252, so the 64 pixels have 64 different colours and none needs
    // folding.
    ASSERT_EQ(QvPalQuantResolvePalette(palette, 256, &palQuant), 64);
    // Resolved for 256 colours, matched into 4-bit indices.
    uint8_t indices[64];
    QvPalQuantMatchImage(indices, 64, 4, 0, &palQuant, image);
    for (uint8_t index : indices) EXPECT_LT(index, 16);
    // A stride too short for a row writes nothing.
    std::memset(indices, 0xEE, sizeof indices);
    // A row of 64 pixels at 8 bits needs 64 bytes, one more than this stride.
    QvPalQuantMatchImage(indices, 63, 8, 0, &palQuant, image);
    EXPECT_EQ(indices[0], 0xEE);
    QvPalQuantTerm(&palQuant);
}

TEST_F(QvPalQuantTest, APaletteOfMoreThan256IsRefused) {
    QvPalQuant palQuant;
    ASSERT_TRUE(QvPalQuantInit(&palQuant));
    QvRGBA palette[300];
    EXPECT_EQ(QvPalQuantResolvePalette(palette, 300, &palQuant), 0);
    EXPECT_TRUE(OnlyReport(qvDEBUGASSERT, "maxcols <= 256"));
    // The refusal leaves the object usable: a permitted size is accepted afterwards and finds no
    // colours.
    EXPECT_EQ(QvPalQuantResolvePalette(palette, 16, &palQuant), 0);  // nothing added
    QvPalQuantTerm(&palQuant);
    QvPalQuantTerm(&palQuant);  // twice is harmless
}

}  // namespace
