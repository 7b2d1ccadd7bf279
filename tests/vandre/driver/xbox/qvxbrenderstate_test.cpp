/*
 * Runs engine render states through _qvXbSetRenderState and checks the outcome from two sides: the
 * engine value that _qvXbGetRenderState gives back, and the translated device value held in the
 * state cache. Translated values wait in the cache until _qvXbFlushCacheBuffer, so the checks
 * mainly read the cache and its counters. Palettes and shaders are checked in the device log
 * instead, because they go out without a flush. The driver remembers states between calls, so a
 * test either builds on the start values or calls _qvXbRenderStateOpen to bring them back. Where
 * checks are reported, the assert texts are compared as well.
 */
#include "vandre/driver/xbox/qvxbrenderstate.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/vandre/driver/xbox/xbdevicefixture.h"
#include "vandre/driver/xbox/qvxbcache.h"
#include "vandre/driver/xbox/qvxbraster.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvrenderstate.h"
#include "vandre/src/qvtexture.h"

namespace gfx = platform::gfx;

namespace {

// The setter takes its parameter as a void*, so a number travels in the pointer itself. An int64_t
// argument lets one case table hold both -6 and 0xFF102030 without a narrowing error.
void* Value(int64_t value) { return reinterpret_cast<void*>(static_cast<intptr_t>(value)); }

constexpr uint32_t anisotropyPluginId = 0x7F00;
// Filled in by RegisterExtensions and read by Texture(), which needs it to find the byte inside a
// texture.
int32_t anisotropyOffset = 0;

// Runs as the plugin's constructor on a new texture. It writes 1, the value the last binding in
// TextureBindingWithAnisotropy treats as no anisotropy, so the byte is defined before a test sets
// its own.
void* StartAnisotropy(void* object, int32_t offset, int32_t) {
    static_cast<uint8_t*>(object)[offset] = 1;
    return object;
}

// Gives the tests short readers for both sides of a state and makes rasters and textures that
// TearDown destroys. A test that creates a raster without Raster() has to destroy it itself.
class QvXbRenderStateTest : public test::XbStartedDeviceTest {
protected:
    // The anisotropy byte every texture of these tests carries.
    void RegisterExtensions() override {
        // Four bytes are reserved although the tests use just the first one.
        anisotropyOffset =
            QvTextureRegisterPlugin(4, anisotropyPluginId, StartAnisotropy, nullptr, nullptr);
        // The offset must be positive: the driver call below reports 0 through its
        // "anisotTextureOffset > 0" check.
        ASSERT_GT(anisotropyOffset, 0);
        _qvXboxSetTextureAnisotropyOffset(anisotropyOffset);
    }

    // The odd initial value exposes a getter that returns true without writing. The check is an
    // EXPECT, so a refusal is recorded and the caller still gets a value to compare.
    static uint32_t Get(int32_t state) {
        uint32_t value = 0xDEADBEEF;
        EXPECT_TRUE(_qvXbGetRenderState(state, &value)) << state;
        return value;
    }
    // Reads the cached value by device state number, not by engine state. A value shows up here
    // before any flush.
    static uint32_t RS(uint32_t state) {
        uint32_t value = 0;
        QvXboxGetCachedRenderState(state, &value);
        return value;
    }
    // Same as RS() for a texture stage: the cache is indexed by stage and then by stage type.
    static uint32_t TSS(uint32_t stage, uint32_t type) {
        uint32_t value = 0;
        QvXboxGetCachedTextureStageState(stage, type, &value);
        return value;
    }
    // Counts the render states queued for the next flush. Texture stage states are not in this
    // number; they have their own stageCount per stage, so a test of addressing or filtering has
    // to look there.
    static uint32_t Dirty() { return _qvXbGetStateCache()->renderStateCount; }
    static gfx::D3DBaseTexture* Pending(uint32_t stage) {
        return _qvXbGetStateCache()->pendingTexture[stage];
    }
    // The device texture lives in the driver's extension of the raster, and this is the pointer a
    // binding puts into pendingTexture.
    static gfx::D3DBaseTexture* TextureOf(QvRaster* raster) {
        return static_cast<gfx::D3DBaseTexture*>(QvXboxRasterGetExtension(raster)->resource);
    }

    QvRaster* Raster(int32_t format) {
        QvRaster* raster = QvRasterCreate(8, 8, 0, qvRASTERTYPETEXTURE | format);
        EXPECT_NE(raster, nullptr);
        rasters.push_back(raster);
        return raster;
    }
    QvTexture* Texture(int32_t format, int32_t filter, int32_t u, int32_t v, uint8_t anisotropy) {
        QvTexture* texture = QvTextureCreate(Raster(format));
        // Raster() pushed this raster last, so pop_back removes exactly that one. Left in the
        // list, it would be destroyed a second time in TearDown, after the texture had already
        // taken it down.
        rasters.pop_back();  // the texture owns it
        QvTextureSetFilterMode(texture, filter);
        QvTextureSetAddressingU(texture, u);
        QvTextureSetAddressingV(texture, v);
        // Overwrites the 1 from StartAnisotropy directly at the registered offset.
        reinterpret_cast<uint8_t*>(texture)[anisotropyOffset] = anisotropy;
        textures.push_back(texture);
        return texture;
    }

    // The textures and rasters go before the base class tears down, so none of them outlives what
    // the base set up.
    void TearDown() override {
        for (QvTexture* texture : textures) QvTextureDestroy(texture);
        for (QvRaster* raster : rasters) QvRasterDestroy(raster);
        test::XbStartedDeviceTest::TearDown();
    }

    std::vector<QvRaster*> rasters;
    std::vector<QvTexture*> textures;
};

TEST_F(QvXbRenderStateTest, StartValuesAndRoundTrips) {
    // The start column holds what the getter gives right after _qvXbRenderStateOpen, before
    // anything is set.
    struct Case {
        int32_t state;
        uint32_t start;
        int64_t set;        // a value the state takes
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
        // Reopening makes the cases independent. Without it the first case would leave both
        // addressing modes at 3, and the next one would not find its start value of 1.
        _qvXbRenderStateOpen();
        EXPECT_EQ(Get(c.state), c.start) << c.state;
        EXPECT_TRUE(_qvXbSetRenderState(c.state, Value(c.set))) << c.state;
        EXPECT_EQ(Get(c.state), c.readBack) << c.state;
    }
    // A restart brings every state back.
    _qvXbRenderStateOpen();
    // Reading the whole table after a single restart also shows that no state was left changed by
    // the handling of another.
    for (const Case& c : cases) EXPECT_EQ(Get(c.state), c.start) << c.state;
    EXPECT_TRUE(AssertTexts().empty());
}

// Each state lands in its device state through the tables.
TEST_F(QvXbRenderStateTest, EngineValuesAreTranslatedIntoTheCache) {
    // The target is a device number whose meaning depends on the stage flag: it goes to TSS() when
    // the flag is set and to RS() otherwise.
    struct Case {
        int32_t state;
        int64_t value;
        bool stage;  // a texture-stage type of stage 0, else a render state
        uint32_t target;
        uint32_t expected;
    };
    // One engine value can fan out, which is why filter 5 has three rows: stage types 4 and 3
    // become 1 and type 5 becomes 2. Other values change on the way, so fog type 3 lands as 2 and
    // fog type 2 as 1, while references, masks and colours pass through unchanged.
    const Case cases[] = {
        {qvRENDERSTATETEXTUREADDRESSU, 4, true, 0, 4},
        {qvRENDERSTATETEXTUREADDRESSV, 2, true, 1, 2},
        {qvRENDERSTATETEXTUREFILTER, 5, true, 4, 1},
        {qvRENDERSTATETEXTUREFILTER, 5, true, 3, 1},
        {qvRENDERSTATETEXTUREFILTER, 5, true, 5, 2},
        {qvRENDERSTATETEXTUREFILTER, 12, true, 4, 3},
        {qvRENDERSTATETEXTUREFILTER, 12, true, 5, 1},
        {qvRENDERSTATEBORDERCOLOUR, 0x11223344, true, 29, 0x11223344},
        {qvRENDERSTATESHADEMODE, qvSHADEMODEFLAT, false, 66, 0x1D00},
        {qvRENDERSTATESRCBLEND, 11, false, 62, 0x308},
        {qvRENDERSTATEDESTBLEND, 3, false, 63, 0x300},
        {qvRENDERSTATEFOGENABLE, 1, false, 92, 1},
        {qvRENDERSTATEFOGCOLOUR, 0xFF102030, false, 138, 0xFF102030},
        {qvRENDERSTATEFOGTYPE, 3, false, 93, 2},
        {qvRENDERSTATEFOGTYPE, 2, false, 93, 1},
        {qvRENDERSTATECULLMODE, 3, false, 147, 0x901},
        {qvRENDERSTATECULLMODE, 1, false, 147, 0},
        {qvRENDERSTATESTENCILENABLE, 1, false, 144, 1},
        {qvRENDERSTATESTENCILFAIL, 6, false, 145, 0x150A},
        {qvRENDERSTATESTENCILZFAIL, 7, false, 68, 0x8507},
        {qvRENDERSTATESTENCILPASS, 2, false, 69, 0},
        {qvRENDERSTATESTENCILFUNCTION, 4, false, 70, 0x203},
        {qvRENDERSTATESTENCILREFERENCE, 9, false, 71, 9},
        {qvRENDERSTATESTENCILMASK, 3, false, 72, 3},
        {qvRENDERSTATESTENCILWRITEMASK, 5, false, 73, 5},
        {qvRENDERSTATEALPHATESTFUNCTION, 2, false, 58, 0x201},
        {qvRENDERSTATEALPHATESTREFERENCE, 128, false, 61, 128},
    };
    for (const Case& c : cases) {
        _qvXbRenderStateOpen();
        ASSERT_TRUE(_qvXbSetRenderState(c.state, Value(c.value))) << c.state;
        EXPECT_EQ(c.stage ? TSS(0, c.target) : RS(c.target), c.expected) << c.state << "/" << c.value;
    }
    // Density is passed as the address of a float, unlike the numbers packed by Value(). What is
    // cached and read back is its bit pattern, 0x3E800000 for 0.25, so the comparison is made on
    // bits and not on a converted number.
    float density = 0.25f;
    ASSERT_TRUE(_qvXbSetRenderState(qvRENDERSTATEFOGDENSITY, &density));
    uint32_t bits = 0;
    std::memcpy(&bits, &density, sizeof bits);
    EXPECT_EQ(RS(96), bits);
    EXPECT_EQ(Get(qvRENDERSTATEFOGDENSITY), bits);
}

TEST_F(QvXbRenderStateTest, RememberedStatesSendNothingUnchangedButAddressingAlwaysGoes) {
    // These pairs repeat the start values checked in StartValuesAndRoundTrips. If a start value
    // changes there, its pair has to change here, or the request becomes a real change and gets
    // queued.
    const int32_t unchanged[][2] = {
        {qvRENDERSTATESHADEMODE, qvSHADEMODEGOURAUD}, {qvRENDERSTATESRCBLEND, 5},
        {qvRENDERSTATEDESTBLEND, 6}, {qvRENDERSTATEFOGTYPE, 1}, {qvRENDERSTATECULLMODE, 2},
        {qvRENDERSTATESTENCILFAIL, 1}, {qvRENDERSTATESTENCILZFAIL, 1},
        {qvRENDERSTATESTENCILPASS, 1}, {qvRENDERSTATESTENCILFUNCTION, 8},
        {qvRENDERSTATEZTESTENABLE, 1}, {qvRENDERSTATEZWRITEENABLE, 1},
        {qvRENDERSTATEVERTEXALPHAENABLE, 0}, {qvRENDERSTATEALPHATESTFUNCTION, 5},
    };
    for (const auto& request : unchanged) ASSERT_TRUE(_qvXbSetRenderState(request[0], Value(request[1])));
    EXPECT_EQ(Dirty(), 0u);

    // 1 and 2 are the start values too, yet both requests are queued. Addressing adds two entries
    // and the filter three, which makes the five counted below.
    ASSERT_TRUE(_qvXbSetRenderState(qvRENDERSTATETEXTUREADDRESS, Value(1)));
    ASSERT_TRUE(_qvXbSetRenderState(qvRENDERSTATETEXTUREFILTER, Value(2)));
    EXPECT_EQ(_qvXbGetStateCache()->stageCount[0], 5u);  // U, V, min, mag, mip
}

// Device state 143 must be on when either the test or the writes are wanted, because depth writes
// need z enabled. The compare function in state 57 then makes up for a missing test: 0x207 while
// the test is off, 0x203 once it is on.
TEST_F(QvXbRenderStateTest, DepthRule) {
    // The test off with writes on keeps z enabled and compares always.
    ASSERT_TRUE(_qvXbSetRenderState(qvRENDERSTATEZTESTENABLE, Value(0)));
    EXPECT_EQ(RS(143), 1u);
    EXPECT_EQ(RS(57), 0x207u);
    // With test and writes both off nothing needs the z-buffer any more, so the enable drops
    // together with the write state 64.
    ASSERT_TRUE(_qvXbSetRenderState(qvRENDERSTATEZWRITEENABLE, Value(0)));
    EXPECT_EQ(RS(143), 0u);
    EXPECT_EQ(RS(64), 0u);
    // Writes back on with the test off: z enabled, writes, compare always.
    ASSERT_TRUE(_qvXbSetRenderState(qvRENDERSTATEZWRITEENABLE, Value(1)));
    EXPECT_EQ(RS(143), 1u);
    EXPECT_EQ(RS(64), 1u);
    EXPECT_EQ(RS(57), 0x207u);
    ASSERT_TRUE(_qvXbSetRenderState(qvRENDERSTATEZTESTENABLE, Value(1)));
    EXPECT_EQ(RS(57), 0x203u);
}

// Blending (state 59) is on while vertex alpha or the bound raster's alpha asks for it. The alpha
// test (state 60) is on while blending is on and the function is not 8. The steps below change one
// input at a time, and each builds on the state left by the one before.
TEST_F(QvXbRenderStateTest, AlphaRule) {
    // The two formats differ in having an alpha channel, which is what the driver looks at when a
    // raster is bound.
    QvRaster* withAlpha = Raster(qvRASTERFORMAT8888);
    QvRaster* opaque = Raster(qvRASTERFORMAT888);

    // Vertex alpha on: a raster's alpha coming and going leaves blending on.
    ASSERT_TRUE(_qvXbSetRenderState(qvRENDERSTATEVERTEXALPHAENABLE, Value(1)));
    EXPECT_EQ(RS(59), 1u);
    EXPECT_EQ(RS(60), 1u);
    ASSERT_TRUE(_qvXbSetRenderState(qvRENDERSTATETEXTURERASTER, withAlpha));
    ASSERT_TRUE(_qvXbSetRenderState(qvRENDERSTATETEXTURERASTER, opaque));
    EXPECT_EQ(RS(59), 1u);
    // Vertex alpha off with an opaque raster: blending and the test go off.
    ASSERT_TRUE(_qvXbSetRenderState(qvRENDERSTATEVERTEXALPHAENABLE, Value(0)));
    EXPECT_EQ(RS(59), 0u);
    EXPECT_EQ(RS(60), 0u);
    // A raster with alpha alone switches blending on; unbinding it, off.
    ASSERT_TRUE(_qvXbSetRenderState(qvRENDERSTATETEXTURERASTER, withAlpha));
    EXPECT_EQ(RS(59), 1u);
    // The alpha function "always" switches the test off while blending is on.
    ASSERT_TRUE(_qvXbSetRenderState(qvRENDERSTATEALPHATESTFUNCTION, Value(8)));
    EXPECT_EQ(RS(60), 0u);
    EXPECT_EQ(RS(58), 0x207u);
    ASSERT_TRUE(_qvXbSetRenderState(qvRENDERSTATEALPHATESTFUNCTION, Value(5)));
    EXPECT_EQ(RS(60), 1u);
    // Vertex alpha has been off since the earlier step, so the raster was the only source of alpha
    // and both states fall together.
    ASSERT_TRUE(_qvXbSetRenderState(qvRENDERSTATETEXTURERASTER, nullptr));
    EXPECT_EQ(RS(59), 0u);
    EXPECT_EQ(RS(60), 0u);
    // Blending off: only the function changes.
    ASSERT_TRUE(_qvXbSetRenderState(qvRENDERSTATEALPHATESTFUNCTION, Value(2)));
    EXPECT_EQ(RS(60), 0u);
    EXPECT_EQ(RS(58), 0x201u);
    EXPECT_TRUE(AssertTexts().empty());
}

TEST_F(QvXbRenderStateTest, StageRasterBindingAndPurge) {
    QvRaster* raster = Raster(qvRASTERFORMAT8888);
    QvRaster* paletted = Raster(qvRASTERFORMAT888 | qvRASTERFORMATPAL8);
    ASSERT_TRUE(_qvXbSetRenderState(qvRENDERSTATETEXTURERASTER, raster));
    EXPECT_EQ(Pending(0), TextureOf(raster));
    // Taken before the flush, which empties the counter. The check that it was above 0 shows that
    // the later 0 means "nothing queued" and not a counter that never moves.
    const uint32_t dirty = Dirty();
    _qvXbFlushCacheBuffer();
    device.log.clear();
    // The same raster again sends nothing.
    ASSERT_TRUE(_qvXbSetRenderState(qvRENDERSTATETEXTURERASTER, raster));
    EXPECT_EQ(Dirty(), 0u);
    EXPECT_GT(dirty, 0u);

    // A palette goes to the device at once.
    ASSERT_TRUE(_qvXbSetRenderState(qvRENDERSTATETEXTURERASTER, paletted));
    // There is no flush between the binding and this check, so the call in the log came from the
    // binding itself.
    EXPECT_EQ(Log({"D3DDevice_SetPalette"}).size(), 1u);
    // For this state the getter writes a whole pointer, so it needs a void* and cannot go through
    // Get(), which offers 32 bits.
    void* bound = nullptr;
    ASSERT_TRUE(_qvXbGetRenderState(qvRENDERSTATETEXTURERASTER, &bound));
    EXPECT_EQ(bound, paletted);

    // Only the bound raster is let go, and its alpha with it.
    _qvXbRenderStateTextureRasterPurge(raster);
    ASSERT_TRUE(_qvXbGetRenderState(qvRENDERSTATETEXTURERASTER, &bound));
    EXPECT_EQ(bound, paletted);
    _qvXbRenderStateTextureRasterPurge(paletted);
    ASSERT_TRUE(_qvXbGetRenderState(qvRENDERSTATETEXTURERASTER, &bound));
    EXPECT_EQ(bound, nullptr);
    EXPECT_EQ(Pending(0), nullptr);

    // A sub-raster is reported.
    QvRaster* sub = QvRasterCreate(0, 0, 0, qvRASTERDONTALLOCATE);
    ASSERT_NE(sub, nullptr);
    QvRect rect = {0, 0, 4, 4};
    // The sub-raster gets the raster above as its parent, so it is not its own parent and trips
    // the driver's check.
    ASSERT_NE(QvRasterSubRaster(sub, raster, &rect), nullptr);
    // The return value is left unchecked on purpose of scope: this step covers the report, not
    // whether the binding is taken.
    _qvXbSetRenderState(qvRENDERSTATETEXTURERASTER, sub);
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(AssertTexts(), (std::vector<std::string>{"(QvRaster *)param == NULL || (QvRaster "
                                                          "*)param == QvRasterGetParent((QvRaster "
                                                          "*)param)"}));
    }
    // Purged first so that the driver cannot keep a pointer to a destroyed raster. The sub-raster
    // never entered the fixture's list, and it has to go before TearDown destroys its parent.
    _qvXbRenderStateTextureRasterPurge(sub);
    QvRasterDestroy(sub);
}

TEST_F(QvXbRenderStateTest, TextureBindingWithAnisotropy) {
    // Filter 6, U mode 1, V mode 3 and anisotropy 4. An anisotropy above 1 moves the filter to its
    // anisotropic counterpart, so the getter reports 14 where the texture itself says 6.
    QvTexture* sharp = Texture(qvRASTERFORMAT888, 6, 1, 3, 4);
    QvXboxRenderStateSetTexture(sharp, 0);
    EXPECT_EQ(TSS(0, 4), 3u);
    EXPECT_EQ(TSS(0, 3), 3u);
    EXPECT_EQ(TSS(0, 5), 2u);
    EXPECT_EQ(TSS(0, 8), 4u);
    EXPECT_EQ(TSS(0, 1), 3u);
    EXPECT_EQ(Get(qvRENDERSTATETEXTUREFILTER), 14u);
    EXPECT_EQ(Get(qvRENDERSTATETEXTUREADDRESSV), 3u);
    EXPECT_EQ(Pending(0), TextureOf(sharp->raster));

    // Stage 0 again sends only what changed (here nothing).
    _qvXbFlushCacheBuffer();
    QvXboxRenderStateSetTexture(sharp, 0);
    EXPECT_EQ(_qvXbGetStateCache()->stageCount[0], 0u);

    // Another stage takes the texture's values and changes none of stage 0's.
    QvTexture* plain = Texture(qvRASTERFORMAT888, 2, 2, 2, 1);
    QvXboxRenderStateSetTexture(plain, 1);
    EXPECT_EQ(TSS(1, 0), 2u);
    EXPECT_EQ(TSS(1, 4), 2u);
    EXPECT_EQ(TSS(1, 8), 1u);
    EXPECT_EQ(Pending(1), TextureOf(plain->raster));
    // The getter answers for stage 0, so it still gives the values of the first texture: filter 14
    // and U mode 1.
    EXPECT_EQ(Get(qvRENDERSTATETEXTUREFILTER), 14u);
    EXPECT_EQ(Get(qvRENDERSTATETEXTUREADDRESSU), 1u);
    QvXboxRenderStateSetTexture(nullptr, 1);
    EXPECT_EQ(Pending(1), nullptr);

    // The anisotropy goes back to 1 on stage 0 with a plain texture.
    QvXboxRenderStateSetTexture(plain, 0);
    EXPECT_EQ(TSS(0, 8), 1u);
    EXPECT_EQ(Get(qvRENDERSTATETEXTUREFILTER), 2u);

    // Stage 4 is past the last stage and offset 0 is not positive. The two reports are expected in
    // the order of the calls.
    QvXboxRenderStateSetTexture(plain, 4);
    _qvXboxSetTextureAnisotropyOffset(0);
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(AssertTexts(), (std::vector<std::string>{"stage < NUMSTAGES", "anisotTextureOffset > 0"}));
    }
}

TEST_F(QvXbRenderStateTest, ShadersGoToTheDeviceOnlyOnChange) {
    // The repeated handle is recognised as current, so two calls leave one entry in the log.
    QvXboxSetCurrentVertexShader(0x42);
    QvXboxSetCurrentVertexShader(0x42);
    EXPECT_EQ(Log({"D3DDevice_SetVertexShader"}).size(), 1u);
    EXPECT_EQ(QvXboxGetCurrentVertexShader(), 0x42u);

    // No pixel shader is the starting condition, so asking for none is not a change.
    QvXboxSetCurrentPixelShader(nullptr);
    EXPECT_TRUE(Log({"D3DDevice_SetPixelShader"}).empty());
    EXPECT_EQ(QvXboxGetCurrentPixelShader(), nullptr);

    // A shader brings its texture modes: the cache learns them from the device.
    gfx::D3DPIXELSHADERDEF definition{};
    definition.PSCombinerCount = 1;
    definition.PSTextureModes = 1;
    gfx::D3DPixelShader* shader = nullptr;
    ASSERT_EQ(gfx::D3DDevice_CreatePixelShader(&definition, &shader), gfx::D3D_OK);
    QvXboxSetCurrentPixelShader(shader);
    QvXboxSetCurrentPixelShader(shader);
    EXPECT_EQ(Log({"D3DDevice_SetPixelShader"}).size(), 1u);
    // First the cache is compared with the device, then with the 1 from the definition, so the two
    // cannot agree on a wrong value.
    EXPECT_EQ(RS(gfx::D3DRS_PSTEXTUREMODES), gfx::D3DDevice_GetRenderState(gfx::D3DRS_PSTEXTUREMODES));
    EXPECT_EQ(RS(gfx::D3DRS_PSTEXTUREMODES), 1u);
    // The shader is unbound before it is deleted, otherwise the driver would go on remembering a
    // dead pointer as current.
    QvXboxSetCurrentPixelShader(nullptr);
    gfx::D3DDevice_DeletePixelShader(shader);
}

TEST_F(QvXbRenderStateTest, UnsupportedStatesAndRequestsAreRefused) {
    for (int32_t state : {0, 18, 19, 31, -4, 1000}) {
        // The 99 must survive: a refused getter leaves the caller's variable alone.
        uint32_t value = 99;
        EXPECT_FALSE(_qvXbSetRenderState(state, Value(1))) << state;
        EXPECT_FALSE(_qvXbGetRenderState(state, &value)) << state;
        EXPECT_EQ(value, 99u) << state;
    }
    // Perspective correction cannot be switched off, and still reads 1.
    EXPECT_FALSE(_qvXbSetRenderState(qvRENDERSTATETEXTUREPERSPECTIVE, Value(0)));
    EXPECT_EQ(Get(qvRENDERSTATETEXTUREPERSPECTIVE), 1u);
    // U and V apart: state 2 has no single answer.
    ASSERT_TRUE(_qvXbSetRenderState(qvRENDERSTATETEXTUREADDRESSV, Value(3)));
    uint32_t value = 99;
    EXPECT_FALSE(_qvXbGetRenderState(qvRENDERSTATETEXTUREADDRESS, &value));
    EXPECT_EQ(value, 99u);
    // The change of V above does not count here, because addressing is a texture stage state and
    // is queued in stageCount.
    EXPECT_EQ(Dirty(), 0u);
    EXPECT_TRUE(AssertTexts().empty());

    // Null pointers are reported as well as refused, in contrast to the unsupported states above,
    // which fail without a report.
    EXPECT_FALSE(_qvXbSetRenderState(qvRENDERSTATEFOGDENSITY, nullptr));
    EXPECT_FALSE(_qvXbGetRenderState(qvRENDERSTATESRCBLEND, nullptr));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(AssertTexts(), (std::vector<std::string>{"density != NULL", "value != NULL"}));
    }
}

// A value outside its enumeration is reported, refused and changes nothing.
TEST_F(QvXbRenderStateTest, OutOfRangeValuesAreRefused) {
    struct Case {
        int32_t state;
        int64_t value;
        std::vector<std::string> asserts;
    };
    // The expected text tells which bound was hit: a negative value such as -6 fails the ">= 0"
    // check, a large one the "< NUM..." check. Several rows sit just past the end, such as filter
    // 15 and blend 12, where 14 and 11 are accepted in the tests above.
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
        // Cleared for each case so that the texts compared below belong to this request alone.
        debug.reports.clear();
        // The combined address state is read through U, which has an answer even where U and V
        // differ.
        const int32_t read = c.state == qvRENDERSTATETEXTUREADDRESS ? qvRENDERSTATETEXTUREADDRESSU : c.state;
        const uint32_t before = Get(read);
        EXPECT_FALSE(_qvXbSetRenderState(c.state, Value(c.value))) << c.state;
        EXPECT_EQ(Get(read), before) << c.state;
        // Besides the remembered value, the queues must stay empty, so a refused value cannot
        // reach the device with the next flush.
        EXPECT_EQ(Dirty(), 0u) << c.state;
        EXPECT_EQ(_qvXbGetStateCache()->stageCount[0], 0u) << c.state;
        if constexpr (test::kReportsChecks) {
            EXPECT_EQ(AssertTexts(), c.asserts) << c.state;
        }
    }
}

}  // namespace
