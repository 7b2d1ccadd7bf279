#include "pyra/src/glue/vfxglue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "effects/vfxutils/vfxutils.h"
#include "pyra/src/vfxmanager.h"
#include "tests/support/pyra/effectcamera.h"
#include "tests/vandre/qvstartedengine.h"

namespace {

using GlueCameraTest = test::StartedEngineTest;

TEST_F(GlueCameraTest, TheProjectionFollowsTheCameraKind) {
    const test::EffectCamera made = test::MakeEffectCamera(0.5f, 101.0f);
    const QvV2d offset = {0.25f, -0.5f};
    QvCameraSetViewOffset(made.camera, &offset);
    mat44flt p;
    VFXGlue_GetProjectionMatrix(made.camera, &p);
    const float a = 101.0f / 100.0f;
    const float perspective[16] = {-2, 0, 0, 0, 0, 2, 0, 0, -0.5f, -1, a, 1, 0.5f, 1, -a, 0};
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(p.m[i], perspective[i]) << i;
    QvCameraSetProjection(made.camera, qvPARALLEL);
    VFXGlue_GetProjectionMatrix(made.camera, &p);
    EXPECT_FLOAT_EQ(p.m[10], 1.0f / 100.0f);
    EXPECT_EQ(p.m[11], 0.0f);
    EXPECT_EQ(p.m[15], 1.0f);
    EXPECT_FLOAT_EQ(VFXGlue_GetCosHalfFov(made.camera), 1.0f / std::sqrt(1.25f));
    vec4flt position;
    VFXGlue_GetCameraPosition(made.camera, &position);
    EXPECT_EQ(position.w, 1.0f);
    QvCameraDestroy(made.camera);
    QvFrameDestroy(made.frame);
}

TEST(VFXGlueTest, APoolGivesItsBlocksThenNullAndTakesThemBack) {
    VFXPool* pool = VFXGlue_CreatePool(3, 20, 16);
    ASSERT_NE(pool, nullptr);
    std::vector<void*> blocks;
    for (int i = 0; i < 3; ++i) {
        blocks.push_back(VFXGlue_PoolAlloc(pool));
        ASSERT_NE(blocks.back(), nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(blocks.back()) % 16, 0u);
    }
    EXPECT_EQ(VFXGlue_PoolNumFree(pool), 0u);
    EXPECT_EQ(VFXGlue_PoolAlloc(pool), nullptr);
    VFXGlue_PoolFree(pool, blocks[1]);
    EXPECT_EQ(VFXGlue_PoolAlloc(pool), blocks[1]);
    VFXGlue_DestroyPool(pool);
}

TEST(VFXGlueTest, FXObjectsAreFoundByTheirPackedName) {
    const VFXGuid rock = VFXName::FromText("rock");
    auto* handle = reinterpret_cast<FXObjectHandle*>(uintptr_t{0x40});
    VFXManager::AddFXObject(rock, handle);
    EXPECT_EQ(VFXGlue_FindFXObject(rock.u.ui8), handle);
    const VFXGuid other = VFXName::FromText("pebble");
    EXPECT_EQ(VFXGlue_FindFXObject(other.u.ui8), nullptr);
    VFXManager::RemoveFXObject(rock);
}

QvCamera* g_hooked = nullptr;

TEST(VFXGlueTest, TheLayerHooksSetTheRenderCameraAndCallTheRenderHookAfter) {
    auto* camera = reinterpret_cast<QvCamera*>(uintptr_t{0x80});
    const VFXRenderHook previous = VFXSetRenderHook([](QvCamera* c) {
        g_hooked = c;
        // Still the render camera while the hook runs.
        EXPECT_EQ(VFXGlue_GetRenderCamera(), c);
    });
    EXPECT_EQ(VFXGlue_LayerBegin(5, camera), 1);
    EXPECT_EQ(VFXGlue_GetRenderCamera(), camera);
    EXPECT_EQ(Glue_GetCamera(), camera);
    EXPECT_EQ(VFXGlue_LayerEnd(13, camera), 1);
    EXPECT_EQ(g_hooked, camera);
    EXPECT_EQ(VFXGlue_GetRenderCamera(), nullptr);
    EXPECT_EQ(Glue_GetCamera(), camera);  // the last one received
    VFXSetRenderHook(previous);
}

}  // namespace
