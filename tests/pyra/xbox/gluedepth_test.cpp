// The depth-of-field and fog tables against their formulas, their rebuild
// only on a changed record, and the worked values.
#include "pyra/xbox/gluedepth.h"

#include <gtest/gtest.h>

#include <cmath>

#include "pyra/src/vfxalloc.h"
#include "tests/support/pyra/effectcamera.h"
#include "tests/vandre/driver/xbox/xbdevicefixture.h"

namespace {

class GlueDepthTest : public test::XbStartedDeviceTest {
protected:
    void SetUp() override {
        test::XbStartedDeviceTest::SetUp();
        if (HasFatalFailure()) return;
        cam = test::MakeEffectCamera(1.0f, 1000.0f);  // near 1, far 1000
        Glue_DepthBlurSetup();
        Glue_FogSetup();
    }
    void TearDown() override {
        Glue_DepthBlurShutdown();
        Glue_FogShutdown();
        QvCameraDestroy(cam.camera);
        QvFrameDestroy(cam.frame);
        test::XbStartedDeviceTest::TearDown();
    }
    // The entry whose depth lies at view distance z (near 1, far 1000).
    static void EntryAt(float z, uint32_t* row, uint32_t* column) {
        const double d = 1000.0 * (z - 1.0) / (z * 999.0);
        const uint32_t index = static_cast<uint32_t>(std::lround((d - 0.5) / 0.5 * 32767.0));
        *column = index / 256;
        *row = index % 256;
    }
    test::EffectCamera cam{};
};

TEST_F(GlueDepthTest, DepthOfFieldEntriesFollowTheFormulaBeyondTheFocus) {
    const DepthBlurParams off = {0.009f, 10.0f, 3.0f};
    Glue_DepthBlurPrepare(cam.camera, &off);
    EXPECT_FALSE(Glue_DepthBlurTable().valid);

    const DepthBlurParams p = {0.5f, 10.0f, 3.0f};
    Glue_DepthBlurPrepare(cam.camera, &p);
    ASSERT_TRUE(Glue_DepthBlurTable().valid);
    const float phi = 9.0f * 1000.0f / (999.0f * 10.0f);  // about 0.9009
    uint32_t zeros = 0, checked = 0;
    for (uint32_t row = 0; row < kDepthTableHeight; row += 5)
        for (uint32_t column = 0; column < kDepthTableWidth; column += 3) {
            const float d = 0.5f + 0.5f * static_cast<float>(column * 256 + row) / 32767.0f;
            const float w = 0.5f * (d - phi) / (1.0f - phi);
            const uint8_t want = d < phi ? 0 : static_cast<uint8_t>(255.0f * std::fmin(std::fmax(w, 0.0f), 1.0f) + 0.5f);
            ASSERT_EQ(Glue_DepthTableEntry(Glue_DepthBlurTable(), row, column), want) << row << " " << column;
            zeros += want == 0;
            ++checked;
        }
    EXPECT_GT(zeros, checked / 2);  // everything nearer than 0.9009 is sharp
    EXPECT_EQ(Glue_DepthTableEntry(Glue_DepthBlurTable(), 255, 127), 128);  // depth 1: half the 0.5 scale
}

TEST_F(GlueDepthTest, LinearFogReachesHalfAtSeventyAndSaturatesPastTheFar) {
    FogParams p;
    p.type = 1;  // near 40, far 100, far density 1, near density 0
    Glue_FogPrepare(cam.camera, &p);
    ASSERT_TRUE(Glue_FogTable().valid);
    struct Case {
        float z;
        int want, slack;
    } cases[] = {{30.0f, 0, 0}, {70.0f, 128, 1}, {130.0f, 255, 0}, {400.0f, 255, 0}};
    for (const Case& c : cases) {
        uint32_t row, column;
        EntryAt(c.z, &row, &column);
        EXPECT_NEAR(Glue_DepthTableEntry(Glue_FogTable(), row, column), c.want, c.slack) << c.z;
    }
    EXPECT_EQ(Glue_DepthTableEntry(Glue_FogTable(), 255, 127), 0);  // the background stays clear

    // A near distance past the far one starts the fog at the far distance.
    p.nearDistance = 150.0f;
    Glue_FogPrepare(cam.camera, &p);
    uint32_t row, column;
    EntryAt(101.0f, &row, &column);
    EXPECT_EQ(Glue_DepthTableEntry(Glue_FogTable(), row, column), 255);
    EntryAt(99.0f, &row, &column);
    EXPECT_EQ(Glue_DepthTableEntry(Glue_FogTable(), row, column), 0);
}

TEST_F(GlueDepthTest, TablesAreRebuiltOnlyWhenTheirRecordChanges) {
    FogParams p;
    p.type = 2;
    Glue_FogPrepare(cam.camera, &p);
    const uint64_t built = VFXAllocCount();
    Glue_FogPrepare(cam.camera, &p);
    QvCameraSetFarClipPlane(cam.camera, 500.0f);  // the camera alone rebuilds nothing
    Glue_FogPrepare(cam.camera, &p);
    EXPECT_EQ(VFXAllocCount(), built);
    p.expDensity = 2.0f;
    Glue_FogPrepare(cam.camera, &p);
    EXPECT_EQ(VFXAllocCount(), built + 1);

    // Off and on again with the same record: the built table stands.
    FogParams none = p;
    none.type = 0;
    Glue_FogPrepare(cam.camera, &none);
    EXPECT_FALSE(Glue_FogTable().valid);
    Glue_FogPrepare(cam.camera, &p);
    EXPECT_TRUE(Glue_FogTable().valid);
    Glue_RequestDepthBlur(&p);  // has no effect
    EXPECT_EQ(VFXAllocCount(), built + 1);
}

}  // namespace
