#include "vandre/driver/xbox/qvxbrenderstate.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/vandre/qvdoubles.h"
#include "tests/vandre/qvmathfixture.h"
#include "vandre/src/qvrenderstate.h"

namespace {

void* Value(int64_t value) { return reinterpret_cast<void*>(static_cast<intptr_t>(value)); }

class QvXbRenderStateTest : public ::testing::Test {
protected:
    void SetUp() override { _qvXbRenderStateOpen(); }
    void TearDown() override { _qvXbRenderStateOpen(); }

    static uint32_t Get(int32_t state) {
        uint32_t value = 0xDEADBEEF;
        EXPECT_TRUE(_qvXbGetRenderState(state, &value)) << state;
        return value;
    }

    std::vector<std::string> Asserts() const {
        return test::AssertConditions(debug.TextsOf(qvDEBUGASSERT));
    }

    test::RecordingEngineDebugHandler debug;
};

TEST_F(QvXbRenderStateTest, StartValuesAndRoundTrips) {
    struct Case {
        int32_t state;
        uint32_t start;
        int64_t set;       // a value the state takes
        uint32_t readBack;  // what the getter then gives
    };
    const Case cases[] = {
        {qvRENDERSTATETEXTUREADDRESS, 1, 3, 3},
        {qvRENDERSTATETEXTUREADDRESSU, 1, 2, 2},
        {qvRENDERSTATETEXTUREADDRESSV, 1, 4, 4},
        {qvRENDERSTATETEXTUREPERSPECTIVE, 1, 1, 1},
        {qvRENDERSTATEZTESTENABLE, 1, 0, 0},
        {qvRENDERSTATESHADEMODE, qvSHADEMODEGOURAUD, qvSHADEMODEFLAT, qvSHADEMODEFLAT},
        {qvRENDERSTATEZWRITEENABLE, 1, 0, 0},
        {qvRENDERSTATETEXTUREFILTER, 2, 14, 14},
        {qvRENDERSTATESRCBLEND, 5, 2, 2},
        {qvRENDERSTATEDESTBLEND, 6, 1, 1},
        {qvRENDERSTATEVERTEXALPHAENABLE, 0, 7, 1},  // booleans read back as 0 or 1
        {qvRENDERSTATEBORDERCOLOUR, 0xFF000000u, 0x80402010, 0x80402010},
        {qvRENDERSTATEFOGENABLE, 0, 1, 1},
        {qvRENDERSTATEFOGCOLOUR, 0xFFFFFFFFu, 0xFF336699, 0xFF336699},
        {qvRENDERSTATEFOGTYPE, 1, 3, 3},
        {qvRENDERSTATECULLMODE, 2, 1, 1},
        {qvRENDERSTATESTENCILENABLE, 0, 1, 1},
        {qvRENDERSTATESTENCILFAIL, 1, 3, 3},
        {qvRENDERSTATESTENCILZFAIL, 1, 8, 8},
        {qvRENDERSTATESTENCILPASS, 1, 6, 6},
        {qvRENDERSTATESTENCILFUNCTION, 8, 2, 2},
        {qvRENDERSTATESTENCILREFERENCE, 0, 0x7F, 0x7F},
        {qvRENDERSTATESTENCILMASK, 0xFFFFFFFFu, 0x0F, 0x0F},
        {qvRENDERSTATESTENCILWRITEMASK, 0xFFFFFFFFu, 0xF0, 0xF0},
        {qvRENDERSTATEALPHATESTFUNCTION, 5, 8, 8},
        {qvRENDERSTATEALPHATESTREFERENCE, 0, 200, 200},
    };
    for (const Case& c : cases) {
        _qvXbRenderStateOpen();
        EXPECT_EQ(Get(c.state), c.start) << c.state;
        EXPECT_TRUE(_qvXbSetRenderState(c.state, Value(c.set))) << c.state;
        EXPECT_EQ(Get(c.state), c.readBack) << c.state;
    }
    // A restart brings every state back.
    _qvXbRenderStateOpen();
    for (const Case& c : cases) EXPECT_EQ(Get(c.state), c.start) << c.state;
    EXPECT_TRUE(Asserts().empty());
}

TEST_F(QvXbRenderStateTest, TextureRasterIsAPointerAndIsPurged) {
    void* raster = nullptr;
    ASSERT_TRUE(_qvXbGetRenderState(qvRENDERSTATETEXTURERASTER, &raster));
    EXPECT_EQ(raster, nullptr);

    // An address above 4 GiB survives, so the word is pointer-sized.
    void* const high = Value(0x123456789ABCDEF0);
    ASSERT_TRUE(_qvXbSetRenderState(qvRENDERSTATETEXTURERASTER, high));
    ASSERT_TRUE(_qvXbGetRenderState(qvRENDERSTATETEXTURERASTER, &raster));
    EXPECT_EQ(raster, high);

    // Only the raster that is bound is let go.
    int other = 0;
    _qvXbRenderStateTextureRasterPurge(&other);
    ASSERT_TRUE(_qvXbGetRenderState(qvRENDERSTATETEXTURERASTER, &raster));
    EXPECT_EQ(raster, high);
    _qvXbRenderStateTextureRasterPurge(high);
    ASSERT_TRUE(_qvXbGetRenderState(qvRENDERSTATETEXTURERASTER, &raster));
    EXPECT_EQ(raster, nullptr);
}

TEST_F(QvXbRenderStateTest, AddressingTogetherAndApart) {
    ASSERT_TRUE(_qvXbSetRenderState(qvRENDERSTATETEXTUREADDRESSU, Value(1)));
    ASSERT_TRUE(_qvXbSetRenderState(qvRENDERSTATETEXTUREADDRESSV, Value(3)));
    uint32_t value = 99;
    EXPECT_FALSE(_qvXbGetRenderState(qvRENDERSTATETEXTUREADDRESS, &value));
    EXPECT_EQ(value, 99u);

    ASSERT_TRUE(_qvXbSetRenderState(qvRENDERSTATETEXTUREADDRESSV, Value(1)));
    EXPECT_EQ(Get(qvRENDERSTATETEXTUREADDRESS), 1u);
    ASSERT_TRUE(_qvXbSetRenderState(qvRENDERSTATETEXTUREADDRESS, Value(2)));
    EXPECT_EQ(Get(qvRENDERSTATETEXTUREADDRESSU), 2u);
    EXPECT_EQ(Get(qvRENDERSTATETEXTUREADDRESSV), 2u);
}

TEST_F(QvXbRenderStateTest, FogDensityGoesByPointer) {
    uint32_t bits = Get(qvRENDERSTATEFOGDENSITY);
    float density = 0;
    std::memcpy(&density, &bits, sizeof density);
    EXPECT_EQ(density, 1.0f);

    float wanted = 0.015f;
    ASSERT_TRUE(_qvXbSetRenderState(qvRENDERSTATEFOGDENSITY, &wanted));
    ASSERT_TRUE(_qvXbGetRenderState(qvRENDERSTATEFOGDENSITY, &density));
    EXPECT_EQ(density, 0.015f);

    EXPECT_FALSE(_qvXbSetRenderState(qvRENDERSTATEFOGDENSITY, nullptr));
#if QVDEBUG
    EXPECT_EQ(Asserts(), std::vector<std::string>{"density"});
#endif
    ASSERT_TRUE(_qvXbGetRenderState(qvRENDERSTATEFOGDENSITY, &density));
    EXPECT_EQ(density, 0.015f);
}

TEST_F(QvXbRenderStateTest, UnsupportedStatesAndRequestsAreRefused) {
    for (int32_t state : {0, 18, 19, 31, -4, 1000}) {
        uint32_t value = 99;
        EXPECT_FALSE(_qvXbSetRenderState(state, Value(1))) << state;
        EXPECT_FALSE(_qvXbGetRenderState(state, &value)) << state;
        EXPECT_EQ(value, 99u) << state;
    }
    // Perspective correction cannot be switched off, and still reads 1.
    EXPECT_FALSE(_qvXbSetRenderState(qvRENDERSTATETEXTUREPERSPECTIVE, Value(0)));
    EXPECT_EQ(Get(qvRENDERSTATETEXTUREPERSPECTIVE), 1u);
    EXPECT_TRUE(Asserts().empty());

    EXPECT_FALSE(_qvXbGetRenderState(qvRENDERSTATESRCBLEND, nullptr));
#if QVDEBUG
    EXPECT_EQ(Asserts(), std::vector<std::string>{"value"});
#endif
}

// A value outside its enumeration is reported, refused and changes nothing.
TEST_F(QvXbRenderStateTest, OutOfRangeValuesAreRefused) {
    struct Case {
        int32_t state;
        int64_t value;
        std::vector<std::string> asserts;
    };
    const Case cases[] = {
        {qvRENDERSTATETEXTUREADDRESS, 5, {"addressMode < NUMADDRESSMODES"}},
        {qvRENDERSTATETEXTUREADDRESSU, -1, {"addressMode >= 0"}},
        {qvRENDERSTATETEXTUREADDRESSV, 9, {"addressMode < NUMADDRESSMODES"}},
        {qvRENDERSTATESHADEMODE, 3, {"shadeMode < NUMSHADEMODES"}},
        {qvRENDERSTATETEXTUREFILTER, 15, {"filterMode < NUMFILTERMODES"}},
        {qvRENDERSTATESRCBLEND, 12, {"srcBlend < NUMBLENDMODES"}},
        {qvRENDERSTATEDESTBLEND, -6, {"dstBlend >= 0"}},
        {qvRENDERSTATEFOGTYPE, 4, {"fogType < NUMFOGMODES"}},
        {qvRENDERSTATECULLMODE, 4, {"cullMode < NUMCULLMODES"}},
        {qvRENDERSTATESTENCILFAIL, 9, {"operation < NUMSTENCILOPERATIONS"}},
        {qvRENDERSTATESTENCILZFAIL, -1, {"operation >= 0"}},
        {qvRENDERSTATESTENCILPASS, 100, {"operation < NUMSTENCILOPERATIONS"}},
        {qvRENDERSTATESTENCILFUNCTION, 9, {"function < NUMCMPFUNCTIONS"}},
        {qvRENDERSTATEALPHATESTFUNCTION, -1, {"function >= 0"}},
    };
    for (const Case& c : cases) {
        debug.reports.clear();
        const uint32_t before = c.state == qvRENDERSTATETEXTUREADDRESS
                                    ? Get(qvRENDERSTATETEXTUREADDRESSU)
                                    : Get(c.state);
        EXPECT_FALSE(_qvXbSetRenderState(c.state, Value(c.value))) << c.state;
        EXPECT_EQ(c.state == qvRENDERSTATETEXTUREADDRESS ? Get(qvRENDERSTATETEXTUREADDRESSU)
                                                         : Get(c.state),
                  before)
            << c.state;
#if QVDEBUG
        EXPECT_EQ(Asserts(), c.asserts) << c.state;
#endif
    }
}

}  // namespace
