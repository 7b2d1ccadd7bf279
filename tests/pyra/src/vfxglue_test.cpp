/*
 * Tests the glue layer through which effects read cameras, draw debug lines, draw random numbers,
 * take pool blocks and hook into display layers. The camera fixture's tests run on a started
 * engine and catch debug drawing through observers, which receive each batch of vertices as it is
 * drawn. The plain tests call the generators, the pool, the FX object table and the layer hooks
 * directly, with made-up addresses for the camera and handle that are compared but not read here.
 * Observers and the render hook are global, so a test that sets one puts the previous one back at
 * its end.
 */
#include "pyra/src/glue/vfxglue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "pyra/src/vfxmanager.h"
#include "tests/support/pyra/effectcamera.h"
#include "tests/vandre/qvstartedengine.h"
#include "vandre/src/pipe/p2/qvim3d.h"
#include "vandre/src/qvim2d.h"
#include "vandre/tool/vfxutils/vfxutils.h"

namespace {

using GlueCameraTest = test::StartedEngineTest;

TEST_F(GlueCameraTest, TheProjectionFollowsTheCameraKind) {
    const test::EffectCamera made = test::MakeEffectCamera(0.5f, 101.0f);
    const QvV2d offset = {0.25f, -0.5f};
    QvCameraSetViewOffset(made.camera, &offset);
    mat44flt p;
    VFXGlue_GetProjectionMatrix(made.camera, &p);
    const float a = 101.0f / 100.0f;
    // Laid out for row vectors: w takes z, and depth a * z - a over w runs from 0 at z = 1 to 1 at
    // z = 101. The view offset enters twice with opposite signs, -0.5 * z + 0.5 in x and -z + 1 in
    // y, so it cancels at z = 1 and shears the view elsewhere.
    const float perspective[16] = {-2, 0, 0, 0, 0, 2, 0, 0, -0.5f, -1, a, 1, 0.5f, 1, -a, 0};
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(p.m[i], perspective[i]) << i;
    QvCameraSetProjection(made.camera, qvPARALLEL);
    VFXGlue_GetProjectionMatrix(made.camera, &p);
    // Parallel depth is linear, 1 / (101 - 1) for each unit of z, and w stays 1 because it no
    // longer takes z.
    EXPECT_FLOAT_EQ(p.m[10], 1.0f / 100.0f);
    EXPECT_EQ(p.m[11], 0.0f);
    EXPECT_EQ(p.m[15], 1.0f);
    // A half window of 0.5 at distance 1 gives 1 / sqrt(1 + 0.5 * 0.5), even though the projection
    // is parallel by now.
    EXPECT_FLOAT_EQ(VFXGlue_GetCosHalfFov(made.camera), 1.0f / std::sqrt(1.25f));
    vec4flt position;
    VFXGlue_GetCameraPosition(made.camera, &position);
    EXPECT_EQ(position.w, 1.0f);
    QvCameraDestroy(made.camera);
    QvFrameDestroy(made.frame);
}

TEST_F(GlueCameraTest, LongPolylinesDrawInRunsAndBigSpheresWithFewerSegments) {
    std::vector<vec4flt> points;
    for (int i = 0; i < 40; ++i) points.push_back({static_cast<float>(i), 0.0f, 0.0f, 1.0f});
    const vec4flt red = {1.0f, 0.0f, 0.0f, 1.0f};
    // Static because the observer is a lambda without captures and can reach no local variable
    // otherwise; cleared because the contents outlive one run of the test.
    static std::vector<std::vector<QvIm3DVertex>> batches;
    batches.clear();
    const VFXDebugDrawObserver previous = VFXGlue_SetDebugDrawObserver(
        [](const QvIm3DVertex* v, int32_t n, int32_t) { batches.emplace_back(v, v + n); });
    VFXGlue_DrawPolyline3D(points.data(), 40, &red, nullptr);
    // Runs of 32 sharing their ends: 0..31, then 31..39.
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches[0].size(), 32u);
    ASSERT_EQ(batches[1].size(), 9u);
    EXPECT_EQ(batches[1][0].objVertex.x, 31.0f);
    EXPECT_EQ(batches[1][8].objVertex.x, 39.0f);
    EXPECT_EQ(batches[1][0].color, 0xFFFF0000u);

    struct Case {
        int32_t asked, drawn;
    };
    // Up to 8 segments are drawn as asked; 12 and 64 both come down to 8.
    for (const Case c : {Case{6, 6}, Case{8, 8}, Case{12, 8}, Case{64, 8}}) EXPECT_EQ(VFXGlue_SphereSegmentsThatFit(c.asked), c.drawn) << c.asked;
    const vec4flt centre = {0.0f, 0.0f, 0.0f, 1.0f};
    batches.clear();
    VFXGlue_DrawSphere(&centre, 2.0f, &red, 12);
    ASSERT_EQ(batches.size(), 1u);
    // Asked for 12 segments but drawn with 8: 5 rings * 8 segments * 4 vertices, so segment s of
    // ring r starts at 4 * (8 * r + s).
    ASSERT_EQ(batches[0].size(), 160u);
    EXPECT_FLOAT_EQ(batches[0][3].objVertex.y, 2.0f);  // ring 0 repeats the pole
    // Ring 1, segment 0: the meridian up to the pole, the parallel to segment 7.
    EXPECT_FLOAT_EQ(batches[0][4 * 8 + 1].objVertex.y, 2.0f);
    EXPECT_FLOAT_EQ(batches[0][4 * 8 + 3].objVertex.x, batches[0][4 * 15].objVertex.x);
    VFXGlue_SetDebugDrawObserver(previous);
}

TEST_F(GlueCameraTest, TheScreenPolylineDrawsInRunsAtDepthZero) {
    std::vector<float> points;
    for (int i = 0; i < 33; ++i) points.insert(points.end(), {static_cast<float>(i), 2.0f * static_cast<float>(i)});
    const vec4flt half = {{0.0f, 1.0f, 0.0f}, 0.5f};
    static std::vector<std::vector<QvIm2DVertex>> batches;
    batches.clear();
    const VFXDebugDraw2DObserver previous =
        VFXGlue_SetDebugDraw2DObserver([](const QvIm2DVertex* v, int32_t n) { batches.emplace_back(v, v + n); });
    // One point more than a run holds: the runs are 0..31 and 31..32, so the second has just two
    // vertices.
    VFXGlue_DrawPolyline2D(points.data(), 33, &half);
    VFXGlue_DrawPolyline2D(points.data(), 1, &half);  // nothing to join
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches[0].size(), 32u);
    ASSERT_EQ(batches[1].size(), 2u);
    const QvIm2DVertex& last = batches[1][1];
    EXPECT_EQ(last.x, 32.0f);
    EXPECT_EQ(last.y, 64.0f);
    EXPECT_EQ(last.z, 0.0f);
    EXPECT_EQ(last.rhw, 1.0f);
    // Alpha is in the top byte and is cut, not rounded: 0.5 * 255 = 127.5 becomes 127, or 0x7F.
    EXPECT_EQ(last.colour, 0x7F00FF00u);
    VFXGlue_SetDebugDraw2DObserver(previous);
}

// Values worked out by hand from s' = 16807 s mod (2^31 - 1) and the
// additive rule t[i] += t[(i + 3) mod 20], i running 19, 18, ..., 0, 19.
TEST(VFXGlueTest, BothGeneratorsGiveTheirExactSequences) {
    VFXGlue_SeedRandom(1);
    // The table holds the first twenty minimal-standard values (16807,
    // 282475249, 1622650073, ...); the state goes on from the twentieth.
    EXPECT_EQ(VFXGlue_Rand31(), 896544303u);   // 16807^21 mod (2^31 - 1)
    // The call above moved the state on, so seeding again puts the generators back at their start.
    VFXGlue_SeedRandom(1);
    std::vector<uint32_t> drawn;
    // Twenty draws pass through the whole table, so 22 also cover the wrap from i = 0 back to 19.
    for (int k = 0; k < 22; ++k) drawn.push_back(VFXGlue_Random());
    EXPECT_EQ(drawn[0], 1766192685u);   // t[19] + t[2] = 143542612 + 1622650073
    EXPECT_EQ(drawn[1], 1105854089u);   // t[18] + t[1] = 823378840 + 282475249
    // This is above 2^31 - 1: the additive sums wrap at 32 bits and are not reduced by the modulus
    // used for the seeds.
    EXPECT_EQ(drawn[19], 2826119506u);  // t[0] + t[3], t[3] already moved on
    EXPECT_EQ(drawn[20], 2269659345u);  // back to i = 19, j = 2
    EXPECT_EQ(drawn[21], 3800604344u);
    // The manager's seed has bit 31 set: the 32-bit steps still hold.
    VFXGlue_SeedRandom(0xDECAFBADu);
    EXPECT_EQ(VFXGlue_Random(), 962839494u);
}

TEST(VFXGlueTest, APoolGivesItsBlocksThenNullAndTakesThemBack) {
    // Three blocks of 20 bytes aligned to 16. Packed end to end, the second would start at byte
    // 20, so the spacing has to be rounded up for each block to pass the check below.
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
    // The pool was empty, so the block just returned is the only one it can give.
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
    // The table is shared by the whole program, so the made-up handle must not stay in it for
    // later tests.
    VFXManager::RemoveFXObject(rock);
}

// Global for the same reason as the static batches: the hook is a lambda without captures.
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
