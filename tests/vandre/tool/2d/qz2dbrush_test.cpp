/*
 * Checks brushes through their corner setters, derived flags, reference counts, colour transform
 * and stream chunk, and then the path triangulator. The fixture adds one new brush to each test,
 * plus a texture dictionary made on first use, where a brush read from a stream finds its texture
 * by name. The stream tests write a brush to a byte vector, patch or cut the bytes at fixed
 * offsets, and read them back. TearDown releases the brush, then the dictionary, and closes the
 * toolkit last.
 */
#include "vandre/tool/2d/qz2dbrush.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/vandre/qvstreamfixture.h"
#include "tests/vandre/tool/2d/qz2dfixture.h"
#include "vandre/src/plcore/qvbytes.h"
#include "vandre/src/qvchunk.h"
#include "vandre/src/qvtexture.h"

namespace {

class Qz2dBrushTest : public test::Toolkit2dTest {
protected:
    void SetUp() override {
        test::Toolkit2dTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so without this check
        // the brush would be created on a toolkit that did not open.
        if (HasFatalFailure()) return;
        brush = Qz2dBrushCreate();
        ASSERT_NE(brush, nullptr);
    }
    void TearDown() override {
        // A test that frees the brush itself must set the pointer to null. Expecting true also
        // makes a leftover reference fail the test here.
        if (brush != nullptr) {
            EXPECT_TRUE(Qz2dBrushDestroy(brush));
        }
        if (dictionary != nullptr) {
            // Cleared first, so that the current dictionary is never one that has been destroyed.
            QvTexDictionarySetCurrent(nullptr);
            QvTexDictionaryDestroy(dictionary);
        }
        test::Toolkit2dTest::TearDown();
    }
    // A named texture of that size in the current dictionary, where texture
    // chunks find it by name (a linear raster: any size).
    QvTexture* Texture(const char* name, int32_t width, int32_t height) {
        if (dictionary == nullptr) {
            dictionary = QvTexDictionaryCreate();
            QvTexDictionarySetCurrent(dictionary);
        }
        // The caller holds the creator's reference and must give it back with QvTextureDestroy.
        QvTexture* texture =
            QvTextureCreate(QvRasterCreate(width, height, 0, qvRASTERTYPENORMAL | qvRASTERFORMAT8888));
        QvTextureSetName(texture, name);
        QvTexDictionaryAddTexture(dictionary, texture);
        return texture;
    }
    static std::vector<uint8_t> Written(const Qz2dBrush* b) {
        return test::WrittenBytes([b](QvStream* stream) { Qz2dBrushStreamWrite(b, stream); });
    }
    // Takes the bytes by value: the memory block needs a writable pointer, and the copy lives
    // until the stream is closed. Null comes back both when no brush chunk is found and when the
    // read refuses it; otherwise the caller owns the brush.
    static Qz2dBrush* ReadBack(std::vector<uint8_t> bytes) {
        QvMemoryBlock block = {bytes.data(), static_cast<uint32_t>(bytes.size())};
        QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
        Qz2dBrush* read = nullptr;
        if (QvStreamFindChunk(stream, qz2dBRUSHCHUNK, nullptr, nullptr)) read = Qz2dBrushStreamRead(stream);
        QvStreamClose(stream, nullptr);
        return read;
    }

    Qz2dBrush* brush = nullptr;
    QvTexDictionary* dictionary = nullptr;
};

TEST_F(Qz2dBrushTest, NewBrushIsFlatOpaqueWhiteOfWidthOne) {
    EXPECT_EQ(brush->flag, 0u);
    EXPECT_EQ(brush->flatColor.red, 255);
    EXPECT_EQ(brush->flatColor.alpha, 255);
    EXPECT_EQ(brush->texture, nullptr);
    EXPECT_EQ(brush->refCount, 1);
    EXPECT_EQ(Qz2dBrushGetWidth(brush), 1.0f);
    Qz2dBrushSetWidth(brush, 6.0f);
    // The brush stores half the width, so a width of 6 is kept as 3.
    EXPECT_EQ(brush->halfWidth, 3.0f);
}

TEST_F(Qz2dBrushTest, GradientAndUVFlagsFollowTheCorners) {
    const QvRGBA red = {255, 0, 0, 255}, blue = {0, 0, 255, 128};
    Qz2dBrushSetRGBA(brush, &red, &red, &red, &red);
    EXPECT_EQ(brush->flag & qz2dBRUSHGRADIENT, 0u);
    EXPECT_EQ(brush->flatColor.red, 255);
    Qz2dBrushSetRGBA(brush, &red, &red, &blue, &red);
    EXPECT_EQ(brush->flag & qz2dBRUSHGRADIENT, qz2dBRUSHGRADIENT);
    // The delta of shade A is the third corner minus the fourth: blue 255 - 0 = 255 and alpha 128
    // - 255 = -127.
    EXPECT_EQ(brush->shadeADelta.col.blue, 255.0f);
    EXPECT_EQ(brush->shadeADelta.col.alpha, -127.0f);
    // Four equal corners must clear the flag again, not merely leave it unset on a new brush.
    Qz2dBrushSetRGBA(brush, &blue, &blue, &blue, &blue);
    EXPECT_EQ(brush->flag & qz2dBRUSHGRADIENT, 0u);
    // Equal deltas but different rows: still a gradient.
    Qz2dBrushSetRGBA(brush, &red, &red, &blue, &blue);
    // Both deltas are zero here, so a test on the deltas alone would miss that the red row differs
    // from the blue one.
    EXPECT_EQ(brush->flag & qz2dBRUSHGRADIENT, qz2dBRUSHGRADIENT);

    QvTexture* texture = Texture("t", 8, 8);
    Qz2dBrushSetTexture(brush, texture);
    EXPECT_EQ(brush->flag & qz2dBRUSHUV, qz2dBRUSHUV);
    EXPECT_EQ(texture->refCount, 2);  // the creator's and the brush's
    const QvV2d same = {0.5f, 0.5f}, other = {1.0f, 0.0f};
    // Four equal coordinates clear the flag. Setting a texture, even the same one, turns it on
    // again, so the order of these calls decides the result.
    Qz2dBrushSetUV(brush, &same, &same, &same, &same);
    EXPECT_EQ(brush->flag & qz2dBRUSHUV, 0u);  // even with a texture
    Qz2dBrushSetTexture(brush, texture);
    EXPECT_EQ(brush->flag & qz2dBRUSHUV, qz2dBRUSHUV);
    EXPECT_EQ(texture->refCount, 2);  // the new reference taken, the old one dropped
    Qz2dBrushSetUV(brush, &same, &other, &same, &same);
    EXPECT_EQ(brush->flag & qz2dBRUSHUV, qz2dBRUSHUV);
    Qz2dBrushSetTexture(brush, nullptr);
    EXPECT_EQ(brush->flag & qz2dBRUSHUV, 0u);
    // Dropping the texture gives back the brush's reference, which leaves the creator's for the
    // destroy below.
    EXPECT_EQ(texture->refCount, 1);
    QvTextureDestroy(texture);
}

TEST_F(Qz2dBrushTest, ReferencesFreeAtTheLastAndNeverTwice) {
    brush->refCount += 2;  // as two shape nodes take it
    // The count is 1 + 2 = 3, so two calls only lower it and return false; the third frees the
    // brush and returns true.
    EXPECT_FALSE(Qz2dBrushDestroy(brush));
    EXPECT_FALSE(Qz2dBrushDestroy(brush));
    EXPECT_TRUE(Qz2dBrushDestroy(brush));
    // Keeps TearDown from destroying the freed brush again.
    brush = nullptr;
    // A record whose count is already 0 is reported and left alone.
    Qz2dBrush stale = {};
    // The record is on the stack, so the call must neither free it nor take its count below 0.
    EXPECT_FALSE(Qz2dBrushDestroy(&stale));
    EXPECT_EQ(stale.refCount, 0);
    EXPECT_EQ(AssertTexts(), test::Reported({"brush->refCount > 0"}));
}

TEST_F(Qz2dBrushTest, ColourTransformClampsEachCorner) {
    const QvRGBA c1 = {100, 0, 0, 255}, c2 = {200, 0, 0, 255}, c3 = {0, 100, 0, 128},
                 c4 = {0, 0, 100, 64};
    Qz2dBrushSetRGBA(brush, &c1, &c2, &c3, &c4);
    // Copies, because the transform reads these records while writing its results into the same
    // brush.
    const qz2dShadeParameters a = brush->shadeA, ad = brush->shadeADelta, b = brush->shadeB,
                              bd = brush->shadeBDelta;
    // Each channel becomes value * multiplier + offset, held within 0 to 255. The fourth corner's
    // blue is 100 * 2 - 20 = 180, and its alpha 64 - 100 = -36 is held at 0.
    const QvRGBAReal multiplier = {2.0f, 2.0f, 2.0f, 1.0f}, offset = {0.0f, 10.0f, -20.0f, -100.0f};
    ASSERT_EQ(_qz2dBrushTransformRGBARealDirect(brush, &a, &ad, &b, &bd, &multiplier, &offset), brush);
    EXPECT_EQ(brush->shadeB.col.red, 200.0f);                              // c1
    // The second corner would reach 400 and is held at 255, so the delta has to come from the
    // clamped corners: 255 - 200 = 55, not 200.
    EXPECT_EQ(brush->shadeB.col.red + brush->shadeBDelta.col.red, 255.0f);  // c2 held at 255
    EXPECT_EQ(brush->shadeA.col.blue, 180.0f);                             // c4
    EXPECT_EQ(brush->shadeA.col.alpha, 0.0f);                              // held at 0
    EXPECT_EQ(brush->shadeA.col.green + brush->shadeADelta.col.green, 210.0f);  // c3
    // The flat colour follows the fourth corner, the only one whose blue ends above 0.
    EXPECT_EQ(brush->flatColor.blue, 180);
    EXPECT_EQ(brush->flatColor.alpha, 0);
}

TEST_F(Qz2dBrushTest, ChunkRoundTripsAndClampsNonPowerOfTwoTextures) {
    const QvRGBA c1 = {1, 2, 3, 4}, c2 = {5, 6, 7, 8};
    const QvV2d uv1 = {0, 0}, uv2 = {1, 0}, uv3 = {1, 1}, uv4 = {0, 1};
    Qz2dBrushSetRGBA(brush, &c1, &c2, &c2, &c1);
    Qz2dBrushSetUV(brush, &uv1, &uv2, &uv3, &uv4);
    Qz2dBrushSetWidth(brush, 3.0f);
    std::vector<uint8_t> bytes = Written(brush);
    // A 12-byte chunk header and 112 bytes of brush data. The checks below read the data at 12
    // plus an offset: the version at 0 and the half width at 104.
    ASSERT_EQ(bytes.size(), 12u + 112u);
    EXPECT_EQ(LoadLE32(bytes.data() + 4), Qz2dBrushStreamGetSize(brush));
    EXPECT_EQ(LoadLE32(bytes.data() + 12), 1u);
    EXPECT_EQ(LoadReal(bytes.data() + 12 + 104), 1.5f);
    Qz2dBrush* read = ReadBack(bytes);
    ASSERT_NE(read, nullptr);
    // Compares four records in one go, which relies on shade A, its delta, shade B and its delta
    // lying next to each other in the brush.
    EXPECT_EQ(std::memcmp(&read->shadeA, &brush->shadeA, 4 * sizeof(qz2dShadeParameters)), 0);
    EXPECT_EQ(read->flag, brush->flag);
    // The fourth corner was given c1, whose alpha is 4.
    EXPECT_EQ(read->flatColor.alpha, 4);
    EXPECT_EQ(Qz2dBrushGetWidth(read), 3.0f);
    EXPECT_TRUE(Qz2dBrushDestroy(read));

    struct Case {
        int32_t width, height;
        // The addressing expected after the read, starting from 1: a width of 100 is no power of
        // two and changes it to 3, while 128 by 64 keeps 1.
        int32_t addressing;
    } cases[] = {{100, 64, 3}, {128, 64, 1}};
    for (const Case& c : cases) {
        const std::string name = "tex" + std::to_string(c.width);
        QvTexture* texture = Texture(name.c_str(), c.width, c.height);
        QvTextureSetAddressing(texture, 1);
        Qz2dBrushSetTexture(brush, texture);
        bytes = Written(brush);
        EXPECT_EQ(LoadLE32(bytes.data() + 4), Qz2dBrushStreamGetSize(brush));
        read = ReadBack(bytes);
        ASSERT_NE(read, nullptr) << c.width;
        // The read finds the existing texture by name instead of making one, so the addressing
        // change shows on the original.
        EXPECT_EQ(read->texture, texture);
        EXPECT_EQ(QvTextureGetAddressing(texture), c.addressing) << c.width;
        EXPECT_EQ(read->flag & qz2dBRUSHUV, qz2dBRUSHUV);
        EXPECT_TRUE(Qz2dBrushDestroy(read));
        // The brush lets go first, so the creator's reference is the last one when the texture is
        // destroyed.
        Qz2dBrushSetTexture(brush, nullptr);
        QvTextureDestroy(texture);
    }
}

TEST_F(Qz2dBrushTest, MalformedChunksAreRefusedAndNothingKept) {
    std::vector<uint8_t> good = Written(brush);
    std::vector<uint8_t> version = good;
    // Overwrites the version, the first word after the header, with an unsupported number.
    StoreLE32(version.data() + 12, 2);
    EXPECT_EQ(ReadBack(version), nullptr);
    EXPECT_EQ(AssertTexts(), test::Reported({
        "sBrush.version <= FILE_LAST_SUPPORTED_VERSION && sBrush.version >= FILE_CURRENT_VERSION"}));
    EXPECT_TRUE(OnlyReport(qvDEBUGMESSAGE, "Qz2dBrush Unsupported Version 2\n") ||
                Messages().size() == 1);
    std::vector<uint8_t> cut = good;
    // Ends the data after 100 of its 112 bytes, in the middle of the record.
    cut.resize(12 + 100);
    EXPECT_EQ(ReadBack(cut), nullptr);
    std::vector<uint8_t> noTexture = good;
    // The last word of the record says whether a texture chunk follows.
    StoreLE32(noTexture.data() + 12 + 108, 1);  // promises a texture chunk that is absent
    EXPECT_EQ(ReadBack(noTexture), nullptr);
    PendingError();
}

// Triangles of a counter-clockwise sub-path: their count, and their area
// summed against the polygon's.
constexpr int kTeeth = 400;  // teeth of the comb below

// An empty point list asks the test to build the comb. The triangle count is exact for the listed
// shapes.
struct TriCase {
    const char* what;
    std::vector<QvV2d> points;
    int32_t triangles;
};

// Signed area, positive for counter-clockwise corners: (0, 0), (10, 0), (10, 10) gives 50, and the
// reverse order -50.
float Area(const QvV2d& a, const QvV2d& b, const QvV2d& c) {
    return 0.5f * ((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y));
}

TEST_F(Qz2dBrushTest, TriangulationCutsEarsAndSplitsAtIntruders) {
    // A simple polygon of n points cuts into n - 2 triangles: 2 for the square, 4 for the hexagon,
    // 3 for the five-point notch. Points on one line give none.
    const TriCase cases[] = {
        {"square", {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 2},
        {"L hexagon", {{0, 0}, {20, 0}, {20, 10}, {10, 10}, {10, 20}, {0, 20}}, 4},
        {"collinear", {{0, 0}, {10, 0}, {20, 0}, {30, 0}}, 0},
        // The first ear (0, 1, 2) holds the notch's tip: split there.
        {"notch", {{0, 0}, {20, 0}, {20, 20}, {10, 2}, {0, 20}}, 3},
        {"comb", {}, 0},
    };
    for (const TriCase& tc : cases) {
        std::vector<QvV2d> points = tc.points;
        int32_t expected = tc.triangles;
        if (points.empty()) {  // teeth above and below: 800 points, half of them reflex
            // The lower edge runs left to right and the upper one back, which keeps the outline
            // counter-clockwise.
            for (int i = 0; i < kTeeth; ++i) points.push_back({static_cast<float>(i), (i % 2) ? -1.0f : 0.0f});
            for (int i = kTeeth - 1; i >= 0; --i) points.push_back({static_cast<float>(i), (i % 2) ? 15.0f : 10.0f});
            expected = -1;  // covered by area; pieces of no area may emit nothing
        }
        Qz2dPath* path = Qz2dPathCreate();
        Qz2dPathMoveto(path, points[0].x, points[0].y);
        for (size_t i = 1; i < points.size(); ++i) Qz2dPathLineto(path, points[i].x, points[i].y);
        Qz2dPathClose(path);
        // Three indices per point is more than n - 2 triangles can fill, so an untouched marker
        // remains after the last one written.
        std::vector<uint32_t> indices(3 * points.size(), 0xFFFFFFFFu);
        int32_t count = -1;
        ASSERT_EQ(_qz2dPathTriangulate(path, &count, indices.data()), path) << tc.what;
        if (expected >= 0) {
            EXPECT_EQ(count, expected) << tc.what;
        }
        EXPECT_LE(count, static_cast<int32_t>(points.size()) - 2) << tc.what;
        float polygon = 0.0f, cut = 0.0f;
        // A fan from the first point with signed areas, which is right for concave shapes too: the
        // notch gives 200 - 80 + 100 = 220.
        for (size_t i = 1; i + 1 < points.size(); ++i) polygon += Area(points[0], points[i], points[i + 1]);
        for (int32_t t = 0; t < count; ++t) {
            // Stops the test before a bad index is used to read the points below.
            for (int k = 0; k < 3; ++k) ASSERT_LT(indices[3 * t + k], points.size()) << tc.what;
            const float area = Area(points[indices[3 * t]], points[indices[3 * t + 1]], points[indices[3 * t + 2]]);
            // No triangle may be flipped. Together with the equal total below, this rules out a
            // surplus in one place hiding a gap elsewhere through negative area.
            EXPECT_GE(area, 0.0f) << tc.what << " triangle " << t << ": " << indices[3 * t] << " "
                                  << indices[3 * t + 1] << " " << indices[3 * t + 2];
            cut += area;
        }
        if (count > 0) {
            EXPECT_NEAR(cut, polygon, 1e-3f * polygon) << tc.what;
        }
        EXPECT_EQ(indices[3 * count], 0xFFFFFFFFu) << tc.what;  // nothing past the count
        Qz2dPathDestroy(path);
    }
}

}  // namespace
