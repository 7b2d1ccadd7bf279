// Skinned atomics drawn whole through the skin node and its vertex programs
// on the rasterising software device: goldens under each light kind, depth
// shared with the fixed-function path, and the constant block and states
// the node leaves.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/gfx/d3d.h"
#include "platform/gfx/rasterstates.h"
#include "tests/support/gfx/golden.h"
#include "tests/vandre/world/pipe/p2/xbox/xbgoldenfixture.h"
#include "tools/models/qpbspworld.h"
#include "vandre/driver/xbox/qvxbcache.h"
#include "vandre/plugin/hanim/qphanim.h"
#include "vandre/plugin/matfx/qpmatfx.h"
#include "vandre/plugin/skin2/qpskin.h"
#include "vandre/src/qvframe.h"
#include "vandre/tool/anim/qzanim.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpgeometry.h"
#include "vandre/world/qpmaterial.h"

namespace {

namespace gfx = platform::gfx;

constexpr uint32_t kQuadFlags = qpGEOMETRYPOSITIONS | qpGEOMETRYNORMALS | qpGEOMETRYLIT | qpGEOMETRYMATERIALCOLOR;

class SkinDrawTest : public test::XbGoldenTest {
protected:
    void RegisterExtensions() override {
        ASSERT_TRUE(QpWorldPluginAttach());
        ASSERT_TRUE(QzAnimInitialize());
        ASSERT_TRUE(QpHAnimPluginAttach());
        ASSERT_TRUE(QpMatFXPluginAttach());
        ASSERT_TRUE(QpSkinPluginAttach());
    }
    void SetUp() override {
        XbGoldenTest::SetUp();
        ASSERT_EQ(MakeWorld(models::BspWorldSpec{}).size(), 4u);
        frame = QvFrameCreate();
        const QvV3d yAxis = {0, 1, 0}, at = {32, 32, 32};
        QvFrameRotate(frame, &yAxis, 20, qvCOMBINE_REPLACE);
        QvFrameTranslate(frame, &at, qvCOMBINE_POST);
        Look({32, 32, 29.5f}, 0);
    }
    void TearDown() override {
        for (QpAtomic* atomic : atomics) {
            QpWorldRemoveAtomic(world, atomic);
            QpAtomicSetFrame(atomic, nullptr);
            QpAtomicDestroy(atomic);
        }
        QvFrameDestroy(frame);
        XbGoldenTest::TearDown();
    }
    // A one-unit quad facing the camera; skinned over two bones (weights
    // 0.75 and 0.25, identity skin-to-bone matrices) when asked.
    QpAtomic* Quad(bool skinned, QvRGBA colour) {
        QpMaterial* material = QpMaterialCreate();
        QpMaterialSetColor(material, &colour);
        QpGeometry* geometry = QpGeometryCreate(4, 2, kQuadFlags);
        QpMorphTarget* target = QpGeometryGetMorphTarget(geometry, 0);
        const float corners[4][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
        for (int c = 0; c < 4; ++c) {
            target->verts[c] = {corners[c][0], corners[c][1], 0};
            target->normals[c] = {0, 0, -1};
        }
        QpTriangle* triangles = QpGeometryGetTriangles(geometry);
        QpGeometryTriangleSetVertexIndices(geometry, &triangles[0], 0, 1, 2);
        QpGeometryTriangleSetVertexIndices(geometry, &triangles[1], 0, 2, 3);
        for (int t = 0; t < 2; ++t) QpGeometryTriangleSetMaterial(geometry, &triangles[t], material);
        QpMaterialDestroy(material);
        QvSphere sphere;
        QpMorphTargetCalcBoundingSphere(target, &sphere);
        QpMorphTargetSetBoundingSphere(target, &sphere);
        EXPECT_NE(QpGeometryUnlock(geometry), nullptr);
        QpAtomic* atomic = QpAtomicCreate();
        QpAtomicSetGeometry(atomic, geometry, 0);
        QpGeometryDestroy(geometry);
        if (skinned) {
            const QpSkinMatrixWeights weights[4] = {
                {0.75f, 0.25f, 0, 0}, {0.75f, 0.25f, 0, 0}, {0.75f, 0.25f, 0, 0}, {0.75f, 0.25f, 0, 0}};
            const uint32_t indices[4] = {0x0100, 0x0100, 0x0001, 0x0001};
            QvMatrix identity[2];
            for (QvMatrix& m : identity) QvMatrixSetIdentity(&m);
            QpSkin* skin = QpSkinCreate(4, 2, weights, indices, identity);
            EXPECT_NE(QpSkinGeometrySetSkin(geometry, skin), nullptr);
            EXPECT_EQ(QpSkinAtomicSetType(atomic, qpSKINTYPEGENERIC), atomic);
        }
        QpAtomicSetFrame(atomic, frame);
        QpWorldAddAtomic(world, atomic);
        atomics.push_back(atomic);
        return atomic;
    }
    QpLight* Light(int32_t type, QvRGBAReal colour) {
        QpLight* light = PlacedLight(type, {32, 32, 20}, 100.0f);
        if (type == qpLIGHTDIRECTIONAL) {
            // Down and along +z, onto the quad's face.
            const QvV3d xAxis = {1, 0, 0};
            QvFrameRotate(QpLightGetFrame(light), &xAxis, 30, qvCOMBINE_PRE);
        }
        QpLightSetColor(light, &colour);
        return light;
    }
    test::Image Render(const std::vector<QpAtomic*>& drawn) {
        _qvFrameSyncDirty();
        static const std::vector<QpAtomic*>* list;
        list = &drawn;
        return Draw(
            [](void*) {
                for (QpAtomic* atomic : *list) QpAtomicRender(atomic);
            },
            nullptr);
    }

    // The depth buffer's words, row by row.
    static std::vector<uint32_t> Depth() {
        gfx::D3DSurface* surface = nullptr;
        std::vector<uint32_t> words;
        if (gfx::D3DDevice_GetDepthStencilSurface(&surface) != gfx::D3D_OK || surface == nullptr) return words;
        gfx::D3DSURFACE_DESC desc{};
        gfx::D3DSurface_GetDesc(surface, &desc);
        gfx::D3DLOCKED_RECT locked{};
        if (gfx::D3DSurface_LockRect(surface, &locked, nullptr, 0) == gfx::D3D_OK)
            for (uint32_t y = 0; y < desc.Height; ++y) {
                const auto* row = static_cast<const uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch;
                for (uint32_t x = 0; x < desc.Width; ++x) {
                    uint32_t w;
                    std::memcpy(&w, row + 4 * x, 4);
                    words.push_back(w);
                }
            }
        gfx::D3DResource_Release(surface);
        return words;
    }

    QvFrame* frame = nullptr;
    std::vector<QpAtomic*> atomics;
};

TEST_F(SkinDrawTest, ASkinnedQuadUnderADirectionalAndAnAmbientLight) {
    QpAtomic* quad = Quad(true, {220, 200, 160, 255});
    Light(qpLIGHTDIRECTIONAL, {0.9f, 0.8f, 0.7f, 1});
    Light(qpLIGHTAMBIENT, {0.15f, 0.15f, 0.2f, 1});
    EXPECT_TRUE(test::MatchesGolden("skin_quad_directional", Render({quad})));
    EXPECT_TRUE(Asserts().empty());
}

TEST_F(SkinDrawTest, ASkinnedQuadUnderAPointLight) {
    QpAtomic* quad = Quad(true, {220, 200, 160, 255});
    QpLight* light = PointLight({32.3f, 32.2f, 31.2f}, 2.0f);
    const QvRGBAReal white = {1, 1, 1, 1};
    QpLightSetColor(light, &white);
    EXPECT_TRUE(test::MatchesGolden("skin_quad_point", Render({quad})));
    EXPECT_TRUE(Asserts().empty());
}

TEST_F(SkinDrawTest, SkinnedAndUnskinnedQuadsAtOnePlaceShareTheirDepth) {
    QpAtomic* plain = Quad(false, {255, 0, 0, 255});
    QpAtomic* skinned = Quad(true, {0, 255, 0, 255});
    Light(qpLIGHTAMBIENT, {1, 1, 1, 1});
    Render({plain});
    const std::vector<uint32_t> plainDepth = Depth();
    Render({skinned});
    const std::vector<uint32_t> skinnedDepth = Depth();
    ASSERT_EQ(plainDepth.size(), skinnedDepth.size());
    // The same pixels, at depths that differ at most in the last bit a float
    // carries at this range (the two paths round their products apart).
    size_t covered = 0, coveredOnce = 0;
    uint32_t worst = 0;
    for (size_t i = 0; i < plainDepth.size(); ++i) {
        const uint32_t a = plainDepth[i] >> 8, b = skinnedDepth[i] >> 8;
        covered += a != 0xFFFFFF;
        coveredOnce += (a == 0xFFFFFF) != (b == 0xFFFFFF);
        const uint32_t d = a > b ? a - b : b - a;
        worst = d > worst ? d : worst;
    }
    EXPECT_GT(covered, 10000u);
    EXPECT_EQ(coveredOnce, 0u);
    EXPECT_LE(worst, 1u);
}

}  // namespace
