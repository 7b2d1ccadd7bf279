/*
 * Checks how vertex data is packed into the Xbox component types and how a format descriptor
 * records those types. Encoders take a count and a stride, write one element per vertex and return
 * the size of a single element; decoders turn an element back into floats, which lets the tests
 * compare rounding and clamping. Morphing encodes a blend of two sources and must agree with plain
 * encoding at both ends. The descriptor tests set fields one at a time and follow them through to
 * the stride. The module's instance count has to be above 0, otherwise the calls that check it
 * assert.
 */
#include "vandre/world/pipe/p2/xbox/qpxbvtxfmt.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "tests/vandre/qvdoubles.h"
#include "tests/vandre/qvmathfixture.h"
#include "vandre/src/plcore/qvbytes.h"
#include "vandre/src/qvcolor.h"
#include "vandre/src/qvvector.h"
#include "vandre/world/qpgeometry.h"

namespace {

class QpXbVtxFmtTest : public ::testing::Test {
protected:
    // Sets the count directly in place of attaching the plugin, so these tests need no running
    // engine.
    void SetUp() override { _QpVtxFmtModule.numInstances = 1; }
    void TearDown() override { _QpVtxFmtModule.numInstances = 0; }
    std::vector<std::string> Asserts() const {
        return test::AssertConditions(debug.TextsOf(qvDEBUGASSERT));
    }
    test::RecordingEngineDebugHandler debug;
};

// Encodes one 3-vector and gives the element's bytes.
std::vector<uint8_t> Encode(int32_t type, QvV3d v) {
    // The buffer has room for the widest element, three floats, and is cut to the size the encoder
    // returns. A wrong size therefore shows up as a wrong number of bytes.
    std::vector<uint8_t> out(12, 0xEE);
    const uint32_t size = _qpXboxVtxFmtInstV3d(type, out.data(), &v, 1, 12);
    out.resize(size);
    return out;
}

TEST_F(QpXbVtxFmtTest, EncodingsAreExactAndClampInsteadOfWrapping) {
    struct Case {
        int32_t type;
        QvV3d value;
        std::vector<uint8_t> bytes;
    };
    // Scaled values are truncated towards zero: 0.5 * 255 = 127.5 gives 127, and the short -3.7
    // gives -3, stored as FD FF. The normalised short scales by 32767, so -1 becomes 0x8001 and
    // not 0x8000.
    const Case cases[] = {
        {qpCOMPTYPEBYTE, {0.5f, 1.0f, 0.0f}, {127, 255, 0}},
        {qpCOMPTYPEBYTE, {1.5f, -0.2f, 2.0f}, {255, 0, 255}},  // no wrap past 1 or below 0
        {qpCOMPTYPESHORT, {3.7f, -3.7f, 40000.0f}, {3, 0, 0xFD, 0xFF, 0xFF, 0x7F}},
        {qpCOMPTYPENORMSHORT, {1.0f, -1.0f, 2.0f}, {0xFF, 0x7F, 0x01, 0x80, 0xFF, 0x7F}},
        // x 1.0 is 1023, y -0.5 the 11-bit 0x601, z 1.0 is 511.
        {qpCOMPTYPEPACKED, {1.0f, -0.5f, 1.0f}, {0xFF, 0x0B, 0xF0, 0x7F}},
        // Beyond 1 the fields stay at their largest instead of turning negative.
        {qpCOMPTYPEPACKED, {3.0f, -3.0f, 5.0f}, {0xFF, 0x0B, 0xE0, 0x7F}},
        {qpCOMPTYPEFLOAT, {1.0f, 0.0f, -2.0f}, {0, 0, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0xC0}},
        {qpCOMPTYPENONE, {1.0f, 1.0f, 1.0f}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(Encode(c.type, c.value), c.bytes) << c.type;

    // Decoding 0x601 gives about -0.4995; decoding round-trips within a step.
    QvV3d back{};
    // In the packed word x takes the low 11 bits, y the next 11 and z the top 10. For y, -0.5 *
    // 1023 truncates to -511, which is 0x601 in 11 bits, and -511 / 1023 is the -0.4995 expected
    // below.
    const std::vector<uint8_t> packed = Encode(qpCOMPTYPEPACKED, {1.0f, -0.5f, 1.0f});
    _qpXboxVtxFmtUnInstV3d(qpCOMPTYPEPACKED, &back, packed.data());
    EXPECT_FLOAT_EQ(back.x, 1.0f);
    EXPECT_NEAR(back.y, -0.4995f, 1e-4);
    EXPECT_FLOAT_EQ(back.z, 1.0f);
    // Type 4, the packed one, was decoded just above. A plain short drops the whole fraction, so
    // 0.75 comes back as 0 and the tolerance must be 1; for the others 1 / 250 is slightly more
    // than a byte's step of 1 / 255.
    for (int32_t type : {1, 2, 3, 5}) {
        const QvV3d v = {0.25f, 0.75f, 0.5f};
        const std::vector<uint8_t> bytes = Encode(type, v);
        _qpXboxVtxFmtUnInstV3d(type, &back, bytes.data());
        const float step = type == qpCOMPTYPESHORT ? 1.0f : 1.0f / 250;
        EXPECT_NEAR(back.x, v.x, step) << type;
        EXPECT_NEAR(back.y, v.y, step) << type;
        EXPECT_NEAR(back.z, v.z, step) << type;
    }
    // Unknown types decode to zeros.
    const uint8_t junk[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // Starting from 9 proves that the zeros are written and not just left over.
    back = {9, 9, 9};
    _qpXboxVtxFmtUnInstV3d(7, &back, junk);
    EXPECT_EQ(back.x + back.y + back.z, 0.0f);
    EXPECT_TRUE(Asserts().empty());
}

TEST_F(QpXbVtxFmtTest, TexCoordsAndPackedByteNormals) {
    const QvTexCoords uv[2] = {{0.5f, -0.25f}, {1.0f, 1.0f}};
    uint8_t out[16] = {};
    // The answer is the size of one element, 4, although two were written; the second starts at
    // the stride, at out + 8.
    EXPECT_EQ(_qpXboxVtxFmtInstV2d(qpCOMPTYPEPACKED, out, uv, 2, 8), 4u);
    EXPECT_EQ(LoadLE32(out) >> 22, 0u);  // 2D vectors leave z zero
    QvTexCoords back{};
    _qpXboxVtxFmtUnInstV2d(qpCOMPTYPEPACKED, &back, out + 8);
    EXPECT_FLOAT_EQ(back.u, 1.0f);
    // 0.5 * 32767 = 16383.5, truncated to 16383.
    EXPECT_EQ(_qpXboxVtxFmtInstV2d(qpCOMPTYPENORMSHORT, out, uv, 1, 4), 4u);
    EXPECT_EQ(LoadLE16(out), 16383);

    // Bytes over 128: -128 is -1, 64 is 0.5.
    const uint8_t normals[4] = {0x80, 64, 0, 0x55};
    EXPECT_EQ(_qpXboxVtxFmtInstV3dComp(qpCOMPTYPEFLOAT, out, normals, 1, 12), 12u);
    EXPECT_EQ(LoadReal(out), -1.0f);
    EXPECT_EQ(LoadReal(out + 4), 0.5f);
    EXPECT_EQ(LoadReal(out + 8), 0.0f);
}

TEST_F(QpXbVtxFmtTest, MorphEndsGiveTheTargetsAndClamp) {
    const QvV3d a[1] = {{0.2f, -0.4f, 0.6f}};
    const QvV3d b[1] = {{0.8f, 0.4f, -0.6f}};
    for (int32_t type : {1, 2, 3, 4, 5}) {
        const QvV3d* sources[2] = {a, b};
        for (int end = 0; end < 2; ++end) {
            uint8_t morphed[12] = {};
            const uint32_t size =
                _qpXboxVtxFmtInstV3dMorph(type, morphed, a, b, static_cast<float>(end), 1, 12);
            EXPECT_EQ(size, _qpXboxVtxFmtGetSize(type, 3));
            QvV3d got{}, want{};
            _qpXboxVtxFmtUnInstV3d(type, &got, morphed);
            _qpXboxVtxFmtUnInstV3d(type, &want, Encode(type, sources[end][0]).data());
            // Encoded forms are compared after decoding, so both sides carry the same loss. The
            // tolerance is less than a byte's step of 1 / 255, but lets the packed z differ by one
            // step of 1 / 511.
            EXPECT_NEAR(got.x, want.x, 1.0f / 500) << type << " t=" << end;
            EXPECT_NEAR(got.y, want.y, 1.0f / 500) << type << " t=" << end;
            EXPECT_NEAR(got.z, want.z, 1.0f / 500) << type << " t=" << end;
        }
    }
    // Beyond the ends the scaled types clamp.
    const QvV3d big[1] = {{2.0f, 2.0f, 2.0f}};
    uint8_t out[4] = {};
    // Halfway between 2 and 2 is still 2, so the clamp has to apply to the blended value.
    _qpXboxVtxFmtInstV3dMorph(qpCOMPTYPEPACKED, out, big, big, 0.5f, 1, 4);
    EXPECT_EQ(LoadLE32(out), _qpXboxVtxFmtPack(1.0f, 1.0f, 1.0f));
    _qpXboxVtxFmtInstV3dMorph(qpCOMPTYPEBYTE, out, big, big, 0.5f, 1, 4);
    EXPECT_EQ(out[0], 255);
}

// Many vertices at once give each vertex exactly what it gets alone, bytes
// between elements untouched: ends, clamps, NaN and values a hair either side
// of a step, in every type, with a stride that leaves gaps; plain instancing
// and morphing alike.
TEST_F(QpXbVtxFmtTest, ManyVerticesMatchEachAlone) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Nine is not a multiple of 2, 4 or 8, so an encoder working in groups of those sizes also has
    // a remainder to finish.
    const QvV3d a[9] = {{0.2f, -0.4f, 0.6f}, {2.0f, -2.0f, nan},     {0.0f, -0.0f, 1.0f},
                        {0.999f, -0.999f, 0.5f}, {300.0f, -40000.0f, 7.25f}, {-1.0f, 1.0f, -1.0f},
                        {1e-8f, -1e-8f, 0.1f}, {0.5f, 0.25f, 0.125f},      {nan, 3.0f, -3.0f}};
    const QvV3d b[9] = {{0.8f, 0.4f, -0.6f}, {-2.0f, 2.0f, 0.0f},  {1.0f, 1.0f, -1.0f},
                        {1.001f, -1.001f, 0.5f}, {-300.0f, 40000.0f, 7.5f}, {1.0f, -1.0f, 1.0f},
                        {0.3f, 0.3f, 0.3f},   {0.5f, 0.25f, 0.125f},   {0.0f, nan, 3.0f}};
    // The widest element is 12 bytes, so at least 4 bytes of each stride must keep their 0xEE.
    constexpr uint32_t kStride = 16;
    for (int32_t type : {1, 2, 3, 4, 5}) {
        std::vector<uint8_t> plain(9 * kStride, 0xEE);
        _qpXboxVtxFmtInstV3d(type, plain.data(), a, 9, kStride);
        for (uint32_t v = 0; v < 9; ++v) {
            std::vector<uint8_t> alone(kStride, 0xEE);
            _qpXboxVtxFmtInstV3d(type, alone.data(), a + v, 1, kStride);
            // The whole stride is compared as bytes, which covers the gap too and works for NaN,
            // where comparing floats would fail even on equal results.
            const std::vector<uint8_t> got(plain.begin() + v * kStride, plain.begin() + (v + 1) * kStride);
            EXPECT_EQ(got, alone) << "type " << type << " vertex " << v;
        }
        // 1.25 lies beyond the second source, so results outside both inputs have to match as
        // well.
        for (float t : {0.0f, 0.35f, 0.5f, 1.0f, 1.25f}) {
            std::vector<uint8_t> together(9 * kStride, 0xEE);
            _qpXboxVtxFmtInstV3dMorph(type, together.data(), a, b, t, 9, kStride);
            for (uint32_t v = 0; v < 9; ++v) {
                std::vector<uint8_t> alone(kStride, 0xEE);
                _qpXboxVtxFmtInstV3dMorph(type, alone.data(), a + v, b + v, t, 1, kStride);
                const std::vector<uint8_t> got(together.begin() + v * kStride, together.begin() + (v + 1) * kStride);
                EXPECT_EQ(got, alone) << "type " << type << " t=" << t << " vertex " << v;
            }
        }
    }
}

TEST_F(QpXbVtxFmtTest, ColoursAnswerVertexAlpha) {
    QvRGBA colours[3] = {{1, 2, 3, 255}, {4, 5, 6, 255}, {7, 8, 9, 255}};
    uint8_t out[3 * 8] = {};
    // The answer is false while each alpha is 255. The second colour shows the order in the word:
    // alpha on top, then red, green and blue in the lowest byte.
    EXPECT_FALSE(_qpXboxVtxFmtInstColor(out, colours, 3, 8));
    EXPECT_EQ(LoadLE32(out + 8), 0xFF040506u);
    // Only the last colour changes, so the scan has to reach the end of the array to notice it.
    colours[2].alpha = 254;
    EXPECT_TRUE(_qpXboxVtxFmtInstColor(out, colours, 3, 8));
}

TEST_F(QpXbVtxFmtTest, DescriptorsSizesAndStrides) {
    // All bits are set beforehand, so any field that the initialisation fails to clear would show.
    QpXboxVtxFmtDesc desc = 0xFFFFFFFFu;
    QpXboxVtxFmtInit(&desc, qpGEOMETRYNORMALS | qpGEOMETRYTEXTURED | qpGEOMETRYPRELIT, 2);
    // From the lowest digit up: position 5 is float, normal 4 is packed, and the next four digits
    // are the texture sets, two of them float here. The 1 in the top byte marks prelight colours.
    EXPECT_EQ(desc, 0x01005545u);
    EXPECT_EQ(_qpXboxVtxFmtGetStride(desc), 12u + 4 + 4 + 8 + 8);
    QpXboxVtxFmtInit(&desc, qpWORLDTEXTURED2, 9);  // more than 4 sets are 4
    EXPECT_EQ(desc, 0x00555505u);
    QpXboxVtxFmtInit(&desc, qpGEOMETRYPOSITIONS, 2);  // not textured: no sets
    EXPECT_EQ(desc, 0x5u);

    // Sets 0 and 2 without set 1: only set 0 counts.
    QpXboxVtxFmtSetTexCoord(&desc, 1, qpCOMPTYPENORMSHORT);
    QpXboxVtxFmtSetTexCoord(&desc, 3, qpCOMPTYPEFLOAT);
    EXPECT_EQ(_qpXboxVtxFmtGetStride(desc), 12u + 4);
    QpXboxVtxFmtSetPosition(&desc, qpCOMPTYPESHORT);
    QpXboxVtxFmtSetNormal(&desc, qpCOMPTYPEPACKED);
    QpXboxVtxFmtSetPreLight(&desc, true);
    QpXboxVtxFmtSetBinormalTangent(&desc, true, 2);
    // The set is stored plus one, so 2 reads back as 3 and 0 can mean that there is none.
    EXPECT_EQ(QpXboxVtxFmtGetBinormalTangent(desc), 3);
    // A short position takes 6 bytes, then come normal, colour and one texture set with 4 each,
    // and 8 for binormal and tangent together.
    EXPECT_EQ(_qpXboxVtxFmtGetStride(desc), 6u + 4 + 4 + 4 + 8);
    QpXboxVtxFmtSetBinormalTangent(&desc, false, 0);
    EXPECT_EQ(QpXboxVtxFmtGetBinormalTangent(desc), 0);
    // The packed type fills one 32-bit word even for two components.
    EXPECT_EQ(_qpXboxVtxFmtGetSize(qpCOMPTYPEPACKED, 2), 4u);
    EXPECT_EQ(_qpXboxVtxFmtGetSize(qpCOMPTYPESHORT, 3), 6u);
    EXPECT_TRUE(Asserts().empty());

    // Out of range: reported and ignored.
    const QpXboxVtxFmtDesc before = desc;
    QpXboxVtxFmtSetPosition(&desc, qpCOMPTYPEMAX);
    QpXboxVtxFmtSetTexCoord(&desc, 0, qpCOMPTYPEFLOAT);
    QpXboxVtxFmtSetTexCoord(&desc, 5, qpCOMPTYPEFLOAT);
    QpXboxVtxFmtSetBinormalTangent(&desc, true, 4);
    EXPECT_EQ(desc, before);
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(Asserts(), (std::vector<std::string>{"type < qpCOMPTYPEMAX", "index >= 1",
                                                       "index <= qpXBMAXTEXCOORDSETS",
                                                       "texCoordSet < qpXBMAXTEXCOORDSETS"}));
    }
    // Reports are cleared so that the single assert expected here can come only from the stride
    // call made with no instance.
    debug.reports.clear();
    _QpVtxFmtModule.numInstances = 0;
    _qpXboxVtxFmtGetStride(desc);
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(Asserts(), (std::vector<std::string>{"_QpVtxFmtModule.numInstances > 0"}));
    }
}

}  // namespace
