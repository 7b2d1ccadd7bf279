// Skinned atomics drawn whole through the skin node and its vertex programs
// on the rasterising software device: goldens under each light kind, depth
// shared with the fixed-function path, and the constant block and states
// the node leaves.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/gfx/d3d.h"
#include "platform/gfx/rasterstates.h"
#include "tests/support/gfx/golden.h"
#include "tests/vandre/world/pipe/p2/xbox/xbgoldenfixture.h"
#include "tools/models/qpbspworld.h"
#include "tools/models/qpmodels.h"
#include "vandre/src/pipe/p2/qxpipeline.h"
#include "vandre/src/qvrenderstate.h"
#include "vandre/driver/xbox/qvxbcache.h"
#include "vandre/driver/xbox/qvxbrenderstate.h"
#include "vandre/plugin/hanim/qphanim.h"
#include "vandre/plugin/matfx/qpmatfx.h"
#include "vandre/plugin/matfx/qpmultitex.h"
#include "vandre/plugin/matfx/xbox/effectPipesXbox.h"
#include "vandre/plugin/matfx/xbox/multitexxbox.h"
#include "vandre/plugin/skin2/qpskin.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvmatrixinv.h"
#include "vandre/src/qvvector.h"
#include "vandre/tool/anim/qzanim.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpgeometry.h"
#include "vandre/world/qpmaterial.h"

namespace {

namespace gfx = platform::gfx;

// No texture coordinates here: a test that needs them adds qpGEOMETRYTEXTURED.
constexpr uint32_t kQuadFlags = qpGEOMETRYPOSITIONS | qpGEOMETRYNORMALS | qpGEOMETRYLIT | qpGEOMETRYMATERIALCOLOR;

// Draws through the skin node in a small world. The atomics that Place makes start on one shared
// frame, turned 20 degrees about y at (32, 32, 32), and are kept in a list that TearDown works
// through; a test that destroys an atomic itself must take it off the list too.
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
        // The rotation replaces the frame's matrix and the translation is applied after it, so the
        // quad turns about its own centre. With the camera at z = 29.5 the centre lies 2.5 ahead,
        // and the turn spreads the distances from 2.33 to 2.67.
        QvFrameRotate(frame, &yAxis, 20, qvCOMBINE_REPLACE);
        QvFrameTranslate(frame, &at, qvCOMBINE_POST);
        Look({32, 32, 29.5f}, 0);
    }
    void TearDown() override {
        // An atomic lets go of the shared frame before it is destroyed, and the frame goes once no
        // atomic refers to it. The base class tears the rest down after that.
        for (QpAtomic* atomic : atomics) {
            QpWorldRemoveAtomic(world, atomic);
            QpAtomicSetFrame(atomic, nullptr);
            QpAtomicDestroy(atomic);
        }
        QvFrameDestroy(frame);
        XbGoldenTest::TearDown();
    }
    // A one-unit quad facing the camera.
    static QpGeometry* QuadGeometry(QvRGBA colour, uint32_t flags = kQuadFlags) {
        QpMaterial* material = QpMaterialCreate();
        QpMaterialSetColor(material, &colour);
        QpGeometry* geometry = QpGeometryCreate(4, 2, flags);
        QpMorphTarget* target = QpGeometryGetMorphTarget(geometry, 0);
        const float corners[4][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
        // Normals point along -z, towards the camera, which stands at the smaller z. The v
        // coordinate runs against y, so the corner (-0.5, -0.5) gets the coordinates (0, 1).
        for (int c = 0; c < 4; ++c) {
            target->verts[c] = {corners[c][0], corners[c][1], 0};
            target->normals[c] = {0, 0, -1};
            if (flags & qpGEOMETRYTEXTURED) geometry->texCoords[0][c] = {corners[c][0] + 0.5f, 0.5f - corners[c][1]};
        }
        QpTriangle* triangles = QpGeometryGetTriangles(geometry);
        QpGeometryTriangleSetVertexIndices(geometry, &triangles[0], 0, 1, 2);
        QpGeometryTriangleSetVertexIndices(geometry, &triangles[1], 0, 2, 3);
        for (int t = 0; t < 2; ++t) QpGeometryTriangleSetMaterial(geometry, &triangles[t], material);
        // Drops the creator's reference; the triangles keep the material alive, and tests fetch it
        // again through QpGeometryGetMaterial.
        QpMaterialDestroy(material);
        // The sphere is computed once the vertices are written and before the unlock ends the
        // editing.
        QvSphere sphere;
        QpMorphTargetCalcBoundingSphere(target, &sphere);
        QpMorphTargetSetBoundingSphere(target, &sphere);
        EXPECT_NE(QpGeometryUnlock(geometry), nullptr);
        return geometry;
    }
    // The geometry (its reference taken over) on an atomic in the world;
    // skinned over `bones` bones, vertex v weighted on bones v, v + 1 ...
    // (`weights` of them, 1 to 4; identity skin-to-bone matrices) unless bones
    // is 0.
    QpAtomic* Place(QpGeometry* geometry, uint32_t bones, uint32_t weights = 2, int32_t type = qpSKINTYPEGENERIC) {
        QpAtomic* atomic = QpAtomicCreate();
        QpAtomicSetGeometry(atomic, geometry, 0);
        const uint32_t n = uint32_t(QpGeometryGetNumVertices(geometry));
        // The atomic holds the geometry by now, so the caller's reference can go; from here the
        // geometry is reached through the atomic.
        QpGeometryDestroy(geometry);
        if (bones > 0) {
            std::vector<QpSkinMatrixWeights> w(n);
            std::vector<uint32_t> indices(n);
            for (uint32_t v = 0; v < n; ++v) {
                // Weights whose packed bytes sum to 255, so the blend keeps the size.
                static const float kWeights[4][4] = {
                    {1, 0, 0, 0}, {0.75f, 0.25f, 0, 0}, {0.498f, 0.251f, 0.251f, 0}, {0.247f, 0.251f, 0.251f, 0.251f}};
                // Copies four floats starting at w0, which relies on the four weights lying next
                // to each other.
                std::memcpy(&w[v].w0, kWeights[weights - 1], sizeof kWeights[0]);
                // One byte per influence, the first in the lowest. With 2 bones and 2 weights,
                // vertex 0 gets bones 0 and 1, packed as 0x0100, and vertex 1 gets bones 1 and 0,
                // packed as 0x0001.
                for (uint32_t j = 0; j < weights; ++j) indices[v] |= ((v + j) % bones) << (8 * j);
            }
            std::vector<QvMatrix> identity(bones);
            for (QvMatrix& m : identity) QvMatrixSetIdentity(&m);
            QpSkin* skin = QpSkinCreate(n, bones, w.data(), indices.data(), identity.data());
            EXPECT_NE(QpSkinGeometrySetSkin(QpAtomicGetGeometry(atomic), skin), nullptr);
            // An atomic of the material-effects type has its effects enabled before the type is
            // set.
            if (type == qpSKINTYPEMATFX) {
                EXPECT_EQ(QpMatFXAtomicEnableEffects(atomic), atomic);
            }
            EXPECT_EQ(QpSkinAtomicSetType(atomic, QpSkinType(type)), atomic);
        }
        QpAtomicSetFrame(atomic, frame);
        QpWorldAddAtomic(world, atomic);
        atomics.push_back(atomic);
        return atomic;
    }
    QpAtomic* Quad(bool skinned, QvRGBA colour) { return Place(QuadGeometry(colour), skinned ? 2 : 0); }
    QpLight* Light(int32_t type, QvRGBAReal colour) {
        QpLight* light = PlacedLight(type, {32, 32, 20}, 100.0f);
        if (type == qpLIGHTDIRECTIONAL) {
            // Down and along +z, onto the quad's face.
            const QvV3d xAxis = {1, 0, 0};
            // Combined before the existing matrix, the turn leaves the light where PlacedLight put
            // it.
            QvFrameRotate(QpLightGetFrame(light), &xAxis, 30, qvCOMBINE_PRE);
        }
        QpLightSetColor(light, &colour);
        return light;
    }
    test::Image Render(const std::vector<QpAtomic*>& drawn) {
        // Frames changed since the last draw are brought up to date first, as the atomics'
        // matrices are read while rendering.
        _qvFrameSyncDirty();
        // The callback has no captures, so the list reaches it through a static pointer. The
        // pointer is valid just for this call, which is enough as Draw runs the callback before it
        // returns.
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
        // Without a surface the result is empty, and so it is when the lock fails. A surface that
        // was obtained carries a reference, given back at the end.
        if (gfx::D3DDevice_GetDepthStencilSurface(&surface) != gfx::D3D_OK || surface == nullptr) return words;
        gfx::D3DSURFACE_DESC desc{};
        gfx::D3DSurface_GetDesc(surface, &desc);
        gfx::D3DLOCKED_RECT locked{};
        if (gfx::D3DSurface_LockRect(surface, &locked, nullptr, 0) == gfx::D3D_OK)
            for (uint32_t y = 0; y < desc.Height; ++y) {
                // Rows are stepped by the locked pitch, which can be wider than the picture.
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
    // The light stands in front of the quad at (0.3, 0.2, -0.8) from its centre, a distance of
    // about 0.88 inside a radius of 2, so the falloff varies over the face.
    QpLight* light = PointLight({32.3f, 32.2f, 31.2f}, 2.0f);
    const QvRGBAReal white = {1, 1, 1, 1};
    QpLightSetColor(light, &white);
    EXPECT_TRUE(test::MatchesGolden("skin_quad_point", Render({quad})));
    EXPECT_TRUE(Asserts().empty());
}

// Skinned and plain geometry share a depth buffer, so both paths must give the same place nearly
// the same depth. Each quad is drawn alone and its depth words are kept for the comparison.
TEST_F(SkinDrawTest, SkinnedAndUnskinnedQuadsAtOnePlaceShareTheirDepth) {
    QpAtomic* plain = Quad(false, {255, 0, 0, 255});
    QpAtomic* skinned = Quad(true, {0, 255, 0, 255});
    Light(qpLIGHTAMBIENT, {1, 1, 1, 1});
    for (int32_t projection : {qvPERSPECTIVE, qvPARALLEL}) {
        SCOPED_TRACE(projection);
        ASSERT_NE(QvCameraSetProjection(camera, projection), nullptr);
        Render({plain});
        const std::vector<uint32_t> plainDepth = Depth();
        Render({skinned});
        const std::vector<uint32_t> skinnedDepth = Depth();
        ASSERT_EQ(plainDepth.size(), skinnedDepth.size());
        // The same pixels, at depths at most three steps of the 24-bit buffer
        // apart. The skinned program's transform (projection x (view x world),
        // the depth scale folded in) and the fixed function's ((world x view) x
        // projection, scaled after the divide) round their products apart by
        // a unit in the last place of the clip-space depth, a float as large
        // as the quad's distance (2.33 to 2.67): 2^-22, which after the divide
        // is 2^24 x 2^-22 / 2.33 = 1.7 steps, so two; each path rounds its
        // stored step once more, so three.
        size_t covered = 0, coveredOnce = 0;
        uint32_t worst = 0;
        for (size_t i = 0; i < plainDepth.size(); ++i) {
            // The low byte of a word is the stencil, so the shift leaves 24 bits of depth.
            // 0xFFFFFF is the cleared value and marks a pixel the quad did not reach.
            const uint32_t a = plainDepth[i] >> 8, b = skinnedDepth[i] >> 8;
            covered += a != 0xFFFFFF;
            coveredOnce += (a == 0xFFFFFF) != (b == 0xFFFFFF);
            const uint32_t d = a > b ? a - b : b - a;
            worst = d > worst ? d : worst;
        }
        // Guards against two empty buffers, which would agree everywhere.
        EXPECT_GT(covered, 1000u);
        EXPECT_EQ(coveredOnce, 0u);
        EXPECT_LE(worst, 3u);
    }
}

// A light callback standing in for the framework's: the ambient register
// and the counts it is told, with plain values.
int32_t g_dir = 0, g_point = 0;
// Lays the block out as the node expects it: one ambient register, two for a directional light,
// one of inverse radii at the head of each group of up to four point lights and two for a point
// light. With 2 directional and 5 point lights that is 1 + 4 + 2 + 10 = 17 registers. The returned
// pointer, just past the last float written, marks the end of the block.
float* CountedLights(float* constants, int32_t* numDirectional, int32_t* numPoint, QpAtomic*) {
    float* at = constants;
    for (int i = 0; i < 4; ++i) *at++ = 0.25f;
    // Even registers are directions and become 0, odd ones are colours and become 1, so these
    // lights take up registers without adding light.
    for (int32_t i = 0; i < 2 * g_dir; ++i, at += 4) at[0] = at[1] = at[2] = at[3] = float(i % 2);
    for (int32_t i = 0; i < g_point; ++i) {
        if (i % 4 == 0) {
            for (int e = 0; e < 4; ++e) at[e] = 0.5f;
            at += 4;
        }
        for (int e = 0; e < 8; ++e) at[e] = 1.0f;
        at += 8;
    }
    *numDirectional = g_dir;
    *numPoint = g_point;
    return at;
}

// Lets a test choose the number of lights directly. Its Draw hides the inherited one, which is why
// tests with a callback of their own name XbGoldenTest::Draw in full.
class SkinNodeTest : public SkinDrawTest {
protected:
    void TearDown() override {
        // Puts the engine's light callback back on the node, or later tests could draw with
        // CountedLights. It has to run before the base tears down the pipeline that Node() looks
        // up.
        Node()->privateData != nullptr ? QxXboxSkinAllInOneSetEnumerateLightsCallBack(Node(), _qpSkinXboxEnumerateLights)
                                       : void();
        SkinDrawTest::TearDown();
    }
    static QxPipelineNode* Node() { return QxPipelineFindNodeByIndex(QpSkinGetXboxPipeline(qpSKINXBOXPIPELINEGENERIC), 0); }
    // The atomic drawn with the lights the callback is told; the block's
    // load and the key of the last program asked for.
    void Draw(QpAtomic* atomic, int32_t dir, int32_t point) {
        g_dir = dir, g_point = point;
        QxXboxSkinAllInOneSetEnumerateLightsCallBack(Node(), CountedLights);
        // An empty program cache makes LastKey speak of this draw alone, and the log is cleared
        // right before rendering so that it holds this draw's calls.
        QpXboxSkinVertexShaderCachePurge();
        device.log.clear();
        Render({atomic});
    }
    uint32_t LastKey() const {
        const VertexShaderDesc* last = nullptr;
        int32_t count = 0;
        _qpSkinXboxGetShaderCache(&count, &last);
        // After a purge the last-used descriptor can still be read, so the count decides whether
        // its key means anything.
        return count > 0 ? last->key : 0;
    }
};

TEST_F(SkinNodeTest, TheNodePutsBackTheFixedFunctionViewportModeShaderAndStreams) {
    QpAtomic* quad = Place(QuadGeometry({220, 200, 160, 255}), 2);
    Light(qpLIGHTAMBIENT, {0.5f, 0.5f, 0.5f, 1});
    _qvFrameSyncDirty();
    static uint32_t before, after;
    static float colour[4];
    Render({});  // the camera's own state first
    XbGoldenTest::Draw(
        [](void* a) {
            before = gfx::D3DDevice_GetVertexShader();
            QpAtomicRender(static_cast<QpAtomic*>(a));
            after = gfx::D3DDevice_GetVertexShader();
            gfx::D3DDevice_GetVertexShaderConstant(95, colour, 1);
        },
        quad);
    EXPECT_EQ(after, before);
    EXPECT_FALSE(_qpSkinXboxIn192Constants());
    gfx::D3DVECTOR4 offset{}, scale{};
    gfx::D3DDevice_GetViewportOffsetAndScale(&offset, &scale);
    float c38[4] = {}, c37[4] = {};
    // Back in 96 constants: the fixed-function registers are refused to callers.
    EXPECT_NE(gfx::D3DDevice_GetVertexShaderConstant(-38, c38, 1), gfx::D3D_OK);
    // These registers can be read just in the 192-constant mode, so it is switched on for two
    // reads and off again. c[-38] must hold the viewport scale and c[-37] its offset; both lie in
    // the range that a long enough palette overwrites.
    gfx::D3DDevice_SetShaderConstantMode(gfx::D3DSCM_192CONSTANTS);
    gfx::D3DDevice_GetVertexShaderConstant(-38, c38, 1);
    gfx::D3DDevice_GetVertexShaderConstant(-37, c37, 1);
    gfx::D3DDevice_SetShaderConstantMode(gfx::D3DSCM_96CONSTANTS);
    EXPECT_EQ(std::vector<float>(c38, c38 + 4), (std::vector<float>{scale.x, scale.y, scale.z, scale.w}));
    EXPECT_EQ(std::vector<float>(c37, c37 + 4), (std::vector<float>{offset.x, offset.y, offset.z, offset.w}));
    gfx::D3DVertexBuffer* stream1 = nullptr;
    uint32_t stride = 7;
    gfx::D3DDevice_GetStreamSource(1, &stream1, &stride);
    EXPECT_EQ(stream1, nullptr);
    // The modulated material colour, diffuse 1.
    EXPECT_NEAR(colour[0], 220 * 0.003921569f, 1e-6f);
    EXPECT_NEAR(colour[2], 160 * 0.003921569f, 1e-6f);
    EXPECT_EQ(colour[3], 1.0f);
    EXPECT_TRUE(Asserts().empty());
}

TEST_F(SkinNodeTest, LightsGiveWayToThePaletteAndAPaletteThatCannotFitIsNotDrawn) {
    // The lights and the palette share c[-90] to c[94]: c[95] is the
    // material colour, loaded per mesh after the palette.
    struct Case {
        // A bone takes three of the 185 registers from c[-90] to c[94]. 60 bones take 180 and
        // leave 5: two directional lights at two each fit, a point light at three does not. 61
        // bones take 183 and leave room for one directional light; 62 would need 186.
        uint32_t bones;
        int32_t dir, point;
        // The block starts with 6 fixed registers, c[-96] to c[-91], before lights and palette: 16
        // bones with 2 directional and 5 point lights load 6 + 4 + 12 + 48 = 70.
        uint32_t load;   // registers of the block, 0 not drawn
        uint32_t key;    // of the program drawn (the grid is pre-lit)
    } cases[] = {
        {16, 2, 5, 6 + 4 + 12 + 48, QpSkinXboxShaderKey(1, 2, 5, 0x80)},  // room for all: base -74
        {60, 4, 2, 6 + 4 + 180, QpSkinXboxShaderKey(1, 2, 0, 0x80)},     // five registers left: 2 directional
        {61, 1, 1, 6 + 2 + 183, QpSkinXboxShaderKey(1, 1, 0, 0x80)},     // up to c[94]: the point light goes
        {61, 0, 0, 6 + 183, QpSkinXboxShaderKey(1, 0, 0, 0x80)},
        {62, 0, 0, 0, 0},   // its last row would be the material colour: not drawn
        {63, 0, 0, 0, 0},
        {120, 0, 0, 0, 0},  // a palette past the 192 registers
    };
    for (const Case& c : cases) {
        QpMaterial* material = QpMaterialCreate();
        QpGeometry* grid = models::GridGeometry(8, &material, 1);
        QpMaterialDestroy(material);
        QpAtomic* atomic = Place(grid, c.bones, 1);
        debug.reports.clear();
        Draw(atomic, c.dir, c.point);
        const std::string load = "D3DDevice_SetVertexShaderConstant(-96, @, " + std::to_string(c.load) + ")";
        if (c.load == 0) {
            EXPECT_TRUE(device.Calls("D3DDevice_DrawIndexedVertices").empty()) << c.bones;
            EXPECT_TRUE(Log({"D3DDevice_SetVertexShaderConstant(-96"}).empty()) << c.bones;
            EXPECT_TRUE(OnlyReport(qvDEBUGMESSAGE, "palette slots do not fit below c[95]")) << c.bones;
        } else {
            // First a single upload starting at c[-96], then its exact length, so a second load of
            // another size cannot pass unseen.
            EXPECT_EQ(Log({"D3DDevice_SetVertexShaderConstant(-96"}).size(), 1u) << c.bones;
            EXPECT_FALSE(Log({load.c_str()}).empty()) << c.bones;
            EXPECT_EQ(LastKey(), c.key) << c.bones;
            EXPECT_FALSE(device.Calls("D3DDevice_DrawIndexedVertices").empty()) << c.bones;
        }
        // The atomic is destroyed here and taken off the list, or TearDown would destroy it a
        // second time.
        QpWorldRemoveAtomic(world, atomic);
        QpAtomicSetFrame(atomic, nullptr);
        QpAtomicDestroy(atomic);
        atomics.pop_back();
    }
}

TEST_F(SkinNodeTest, OnTheMaterialEffectsPipelineThePaletteEndsBelowWhatTheMaterialsPassesLoad) {
    // Bump vectors from c[88], UV rows from c[93]: a palette reaching them
    // would be overwritten by the mesh's own pass before it draws.
    static QvMatrix uv;
    // Static, so the address given to the material stays valid for as long as the material may use
    // it.
    QvMatrixSetIdentity(&uv);
    struct Case {
        uint32_t effect;
        // Without lights the palette starts at c[-90], so n bones end at c[3n - 91]: 59 give 177 -
        // 91 = 86 and 60 give 89.
        uint32_t bones;
        bool drawn;
    } cases[] = {
        {qpMATFXEFFECTBUMP, 59, true},      // up to c[86]
        {qpMATFXEFFECTBUMP, 60, false},     // would reach c[89]
        {qpMATFXEFFECTUVXFORM, 61, true},   // up to c[92]
        {qpMATFXEFFECTUVXFORM, 62, false},  // would reach c[95]
        {qpMATFXEFFECTNULL, 61, true},
    };
    QvTexture* texture = Texture("bump", 8, [](int32_t x, int32_t) { return x & 1 ? 0xFFFFFFFFu : 0xFF000000u; });
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "effect " << c.effect << ", " << c.bones << " bones");
        QpMaterial* material = QpMaterialCreate();
        QpGeometry* grid = models::GridGeometry(8, &material, 1);
        ASSERT_EQ(QpMatFXMaterialSetEffects(material, c.effect), material);
        if (c.effect == qpMATFXEFFECTBUMP) QpMatFXMaterialSetupBumpMap(material, texture, nullptr, 1.0f);
        if (c.effect == qpMATFXEFFECTUVXFORM) QpMatFXMaterialSetUVTransformMatrices(material, &uv, nullptr);
        QpMaterialDestroy(material);
        QpAtomic* atomic = Place(grid, c.bones, 1, qpSKINTYPEMATFX);
        debug.reports.clear();
        device.log.clear();
        Render({atomic});
        EXPECT_EQ(device.Calls("D3DDevice_DrawIndexedVertices").empty(), !c.drawn);
        if (c.drawn) {
            const std::string load = "D3DDevice_SetVertexShaderConstant(-96, @, " + std::to_string(6 + 3 * c.bones) + ")";
            EXPECT_FALSE(Log({load.c_str()}).empty());
        } else {
            // The report names the register the palette must stay below: c[88] for bump, c[93] for
            // the UV rows.
            const int32_t limit = c.effect == qpMATFXEFFECTBUMP ? 88 : 93;
            const std::string text = "palette slots do not fit below c[" + std::to_string(limit) + "]";
            EXPECT_TRUE(OnlyReport(qvDEBUGMESSAGE, text));
        }
        QpWorldRemoveAtomic(world, atomic);
        QpAtomicSetFrame(atomic, nullptr);
        QpAtomicDestroy(atomic);
        atomics.pop_back();
    }
}

TEST_F(SkinNodeTest, InstanceOnlyGeometryAndMeshesWithoutAProgramAreNotDrawn) {
    // The instancing flag makes the draw build the device data, seen in repEntry, and stop there:
    // no constants are loaded and no mesh is drawn.
    QpAtomic* instanced = Place(QuadGeometry({255, 255, 255, 255}, kQuadFlags | qpGEOMETRYINSTANCING), 2);
    Draw(instanced, 0, 0);
    EXPECT_NE(QpAtomicGetGeometry(instanced)->repEntry, nullptr);
    EXPECT_TRUE(device.Calls("D3DDevice_DrawIndexedVertices").empty());
    EXPECT_TRUE(Log({"D3DDevice_SetVertexShaderConstant(-96"}).empty());

    // Four weights under sixteen lights of each kind make a program past
    // the 136 instructions: it is cached as null and nothing is drawn.
    QpAtomic* heavy = Place(QuadGeometry({255, 255, 255, 255}), 4, 4);
    QpWorldRemoveAtomic(world, instanced);
    // Registers are not the limit: 32 for directional lights, 36 for point lights and 12 for four
    // bones fit in 185. The refusal comes from the program's length.
    Draw(heavy, 16, 16);
    EXPECT_EQ(LastKey(), QpSkinXboxShaderKey(4, 16, 16, 0));
    EXPECT_TRUE(device.Calls("D3DDevice_DrawIndexedVertices").empty());
    // Asserts are expected exactly in builds where kReportsChecks holds.
    EXPECT_EQ(Asserts().empty(), !test::kReportsChecks);
    // The states are put back all the same.
    EXPECT_FALSE(_qpSkinXboxIn192Constants());
    EXPECT_FALSE(Log({"D3DDevice_SetStreamSource(1, null"}).empty());
}

TEST_F(SkinNodeTest, VertexAlphaFollowsTheHeaderAndTheMaterialAlpha) {
    // The material's alpha is the one thing that differs between the rounds: 255 must leave vertex
    // alpha off, 128 must switch it on.
    for (uint8_t alpha : {255, 128}) {
        QpAtomic* quad = Place(QuadGeometry({255, 255, 255, alpha}), 2);
        static uint32_t vertexAlpha;
        _qvFrameSyncDirty();
        XbGoldenTest::Draw(
            [](void* a) {
                QpAtomicRender(static_cast<QpAtomic*>(a));
                QvRenderStateGet(qvRENDERSTATEVERTEXALPHAENABLE, &vertexAlpha);
            },
            quad);
        EXPECT_EQ(vertexAlpha, alpha == 255 ? 0u : 1u) << int(alpha);
    }
}

TEST_F(SkinNodeTest, ADualTextureWithoutASecondCoordinateSetDrawsEffectZeroTwice) {
    // The default flags give the quad no texture coordinates, so the second pass has no set of its
    // own to use. Both passes then share the program of effect 0, which is why two draws leave one
    // cache entry.
    QpGeometry* geometry = QuadGeometry({255, 255, 255, 255});
    QpMaterial* material = QpGeometryGetMaterial(geometry, 0);
    ASSERT_EQ(QpMatFXMaterialSetEffects(material, qpMATFXEFFECTDUALTEX), material);
    QvTexture* texture = Texture("dual", 8, [](int32_t, int32_t) { return 0xFF808080u; });
    ASSERT_EQ(QpMatFXMaterialSetupDualTexture(material, texture, 2, 2), material);
    QpAtomic* atomic = Place(geometry, 2, 2, qpSKINTYPEMATFX);
    QpXboxSkinVertexShaderCachePurge();
    device.log.clear();
    _qvFrameSyncDirty();
    static uint32_t blendBefore, blendAfter;
    XbGoldenTest::Draw(
        [](void* a) {
            QvXboxGetCachedRenderState(gfx::D3DRS_ALPHABLENDENABLE, &blendBefore);
            QpAtomicRender(static_cast<QpAtomic*>(a));
            QvXboxGetCachedRenderState(gfx::D3DRS_ALPHABLENDENABLE, &blendAfter);
        },
        atomic);
    EXPECT_EQ(device.Calls("D3DDevice_DrawIndexedVertices").size(), 2u);
    int32_t count = 0;
    const VertexShaderDesc* cache = _qpSkinXboxGetShaderCache(&count, nullptr);
    ASSERT_EQ(count, 1);
    // The shift binds tighter than the mask, so this is the effect held from bit 24 up.
    EXPECT_EQ(cache[0].key >> 24 & qpSKINXBOXKEYEFFECTMASK, 0u);
    // The dual pass's blend was put back.
    EXPECT_EQ(blendAfter, blendBefore);
}

TEST_F(SkinDrawTest, PalettesFollowTheHierarchysKindOfMatrices) {
    QpAtomic* atomic = Place(QuadGeometry({255, 255, 255, 255}), 2);
    QvFrame* at = QvFrameCreate();
    const QvV3d where = {32, 32, 32};
    QvFrameTranslate(at, &where, qvCOMBINE_REPLACE);
    QpAtomicSetFrame(atomic, at);
    QpSkin* skin = QpSkinGeometryGetSkin(QpAtomicGetGeometry(atomic));
    // Both bones get an inverse bind matrix that moves by 2 in y. The hierarchy's matrices move
    // bone b by b + 1 in x, and the atomic stands at (32, 32, 32). So slot 0 is (1, 2, 0) in local
    // space and (1 - 32, 2 - 32, 0 - 32) = (-31, -30, -32) from world matrices; the unbound case
    // uses neither and stays zero.
    for (uint32_t b = 0; b < 2; ++b) skin->boneData.invBoneToSkinMat[b].pos = {0, 2, 0};
    QpHAnimHierarchy* hierarchy = QpHAnimHierarchyCreate(2, nullptr, nullptr, 0, 36);
    ASSERT_NE(hierarchy, nullptr);
    for (int32_t b = 0; b < 2; ++b) {
        QvMatrixSetIdentity(&hierarchy->matrixArray[b]);
        hierarchy->matrixArray[b].pos = {float(b + 1), 0, 0};
    }
    // Used by the frames-only case, where both slots give (5 - 32, 2 - 32, 0 - 32) = (-27, -30,
    // -32).
    QvFrame* nodeFrames[2];
    for (QvFrame*& f : nodeFrames) {
        f = QvFrameCreate();
        const QvV3d five = {5, 0, 0};
        QvFrameTranslate(f, &five, qvCOMBINE_REPLACE);
    }
    _qvFrameSyncDirty();
    struct Case {
        bool bound;
        uint32_t flags;
        float translation[2][3];  // per palette slot
    } cases[] = {
        {false, 0, {{0, 0, 0}, {0, 0, 0}}},                       // bind pose
        {true, 0, {{-31, -30, -32}, {-30, -30, -32}}},            // world matrices, back into the atomic's space
        {true, qpHANIMHIERARCHYLOCALSPACEMATRICES, {{1, 2, 0}, {2, 2, 0}}},
        {true, qpHANIMHIERARCHYFRAMESONLY, {{-27, -30, -32}, {-27, -30, -32}}},  // the nodes' frames
    };
    for (const Case& c : cases) {
        hierarchy->flags = c.flags;
        QvMatrix* matrices = hierarchy->matrixArray;
        if (c.flags & qpHANIMHIERARCHYFRAMESONLY) {
            // With the array gone the update can take its matrices from the node frames alone. The
            // saved pointer goes back after the checks, so that the hierarchy is whole again when
            // it is destroyed.
            hierarchy->matrixArray = nullptr;
            for (int32_t b = 0; b < 2; ++b) hierarchy->nodeInfo[b].frame = nodeFrames[b];
        }
        QpSkinAtomicSetHAnimHierarchy(atomic, c.bound ? hierarchy : nullptr);
        float palette[2 * 12];
        _qpSkinXboxMatrixUpdate(palette, atomic, skin);
        for (int32_t slot = 0; slot < 2; ++slot) {
            // A slot is three rows of four floats, rotation in the first three and translation in
            // the fourth.
            const float* rows = palette + 12 * slot;
            for (int r = 0; r < 3; ++r) {
                for (int e = 0; e < 3; ++e) EXPECT_NEAR(rows[4 * r + e], r == e ? 1.0f : 0.0f, 1e-5f) << c.flags;
                EXPECT_NEAR(rows[4 * r + 3], c.translation[slot][r], 1e-4f) << c.flags << " slot " << slot;
            }
        }
        hierarchy->matrixArray = matrices;
        for (int32_t b = 0; b < 2; ++b) hierarchy->nodeInfo[b].frame = nullptr;
    }
    // The atomic lets go of the hierarchy and of the temporary frame before either is destroyed.
    QpSkinAtomicSetHAnimHierarchy(atomic, nullptr);
    QpHAnimHierarchyDestroy(hierarchy);
    for (QvFrame* f : nodeFrames) QvFrameDestroy(f);
    QpAtomicSetFrame(atomic, frame);
    QvFrameDestroy(at);
}

TEST_F(SkinNodeTest, SplitSkinsLoadEachMeshsBonesAtTheirRemappedSlots) {
    QpAtomic* quad = Place(QuadGeometry({255, 255, 255, 255}), 2);
    QpSkin* skin = QpSkinGeometryGetSkin(QpAtomicGetGeometry(quad));
    ASSERT_NE(_qpSkinSplitDataCreate(skin, 2, 2, 1, 1), nullptr);
    QpSkinSplitData& split = skin->skinSplitData;
    split.matrixRemapIndices[0] = 1;  // bone 0 in slot 1, bone 1 in slot 0
    split.matrixRemapIndices[1] = 0;
    // The counts come as pairs of first run and number of runs, the runs as pairs of first bone
    // and number of bones. Here mesh 0 has one run with bones 0 and 1.
    split.meshBoneRLECount[0] = 0, split.meshBoneRLECount[1] = 1;  // mesh 0: run 0
    split.meshBoneRLE[0] = 0, split.meshBoneRLE[1] = 2;            // bones 0 and 1
    Draw(quad, 0, 0);
    // The block stops before the palette; each bone's three rows follow.
    EXPECT_FALSE(Log({"D3DDevice_SetVertexShaderConstant(-96, @, 6)"}).empty());
    // Bone 0 goes to slot 1, at c[-90 + 3] = c[-87], and bone 1 to slot 0 at c[-90].
    EXPECT_EQ(Log({"D3DDevice_SetVertexShaderConstant(-87, @, 3)"}).size(), 1u);
    EXPECT_EQ(Log({"D3DDevice_SetVertexShaderConstant(-90, @, 3)"}).size(), 1u);
    EXPECT_EQ(device.Calls("D3DDevice_DrawIndexedVertices").size(), 1u);
}

// A split skin loads its bones one at a time instead of with the block, so the limit has to hold
// for the slots. The base is c[-90]: slot 60 takes c[90] to c[92], while slot 61 would take c[93]
// to c[95] and overwrite the material colour.
TEST_F(SkinNodeTest, ASplitSkinsHighestRemappedSlotMustEndBelowTheMaterialColour) {
    for (const uint32_t bones : {61u, 62u}) {
        SCOPED_TRACE(bones);
        QpMaterial* material = QpMaterialCreate();
        QpGeometry* grid = models::GridGeometry(8, &material, 1);
        QpMaterialDestroy(material);
        QpAtomic* atomic = Place(grid, bones, 1);
        QpSkin* skin = QpSkinGeometryGetSkin(QpAtomicGetGeometry(atomic));
        ASSERT_NE(_qpSkinSplitDataCreate(skin, int32_t(bones), bones, 1, 1), nullptr);
        QpSkinSplitData& split = skin->skinSplitData;
        for (uint32_t b = 0; b < bones; ++b) split.matrixRemapIndices[b] = uint8_t(b);
        split.meshBoneRLECount[0] = 0, split.meshBoneRLECount[1] = 1;  // mesh 0: run 0, every bone
        split.meshBoneRLE[0] = 0, split.meshBoneRLE[1] = uint8_t(bones);
        debug.reports.clear();
        Draw(atomic, 0, 0);
        if (bones == 61) {
            // The last slot's rows are c[90] to c[92], clear of the material colour.
            EXPECT_EQ(Log({"D3DDevice_SetVertexShaderConstant(90, @, 3)"}).size(), 1u);
            EXPECT_FALSE(device.Calls("D3DDevice_DrawIndexedVertices").empty());
        } else {
            EXPECT_TRUE(Log({"D3DDevice_SetVertexShaderConstant(93, @, 3)"}).empty());
            EXPECT_TRUE(device.Calls("D3DDevice_DrawIndexedVertices").empty());
            EXPECT_TRUE(OnlyReport(qvDEBUGMESSAGE, "62 palette slots do not fit below c[95]"));
        }
        QpWorldRemoveAtomic(world, atomic);
        QpAtomicSetFrame(atomic, nullptr);
        QpAtomicDestroy(atomic);
        atomics.pop_back();
    }
}

TEST_F(SkinNodeTest, MaterialEffectPassesSetTheirStatesAndConstantsAndPutThemBack) {
    QvTexture* texture = Texture("env", 8, [](int32_t x, int32_t) { return x & 1 ? 0xFFFFFFFFu : 0xFF000000u; });
    static QvMatrix uv;
    QvMatrixSetIdentity(&uv);
    // The flags are cleared because the translation set next makes the matrix something other than
    // the identity.
    uv.flags = 0;
    uv.pos = {0.25f, 0.5f, 0};
    struct Case {
        uint32_t effect;
        void (*setUp)(QpMaterial*, QvTexture*);
    } cases[] = {
        {qpMATFXEFFECTBUMP, [](QpMaterial* m, QvTexture* t) { QpMatFXMaterialSetupBumpMap(m, t, nullptr, 1.0f); }},
        {qpMATFXEFFECTENV, [](QpMaterial* m, QvTexture* t) { QpMatFXMaterialSetupEnvMap(m, t, nullptr, false, 0.5f); }},
        {qpMATFXEFFECTUVXFORM, [](QpMaterial* m, QvTexture*) { QpMatFXMaterialSetUVTransformMatrices(m, &uv, nullptr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.effect);
        QpGeometry* geometry = QuadGeometry({255, 255, 255, 255});
        QpMaterial* material = QpGeometryGetMaterial(geometry, 0);
        ASSERT_EQ(QpMatFXMaterialSetEffects(material, c.effect), material);
        c.setUp(material, texture);
        QpAtomic* atomic = Place(geometry, 2, 2, qpSKINTYPEMATFX);
        QpXboxSkinVertexShaderCachePurge();
        _qvFrameSyncDirty();
        // The two alpha test values start out different, so getters that wrote nothing could not
        // pass the comparison.
        uint32_t stage1After = 0, alphaTestBefore = 0, alphaTestAfter = 1;
        const gfx::D3DPixelShader* shaderAfter = nullptr;
        float uvRows[2][4] = {};
        // The states are read between the draw and the end of the camera update, so they show what
        // the passes left, not what ending the update does.
        const std::vector<test::DrawStates> passes = Recorded([&] {
            QpWorldAddCamera(world, camera);
            EXPECT_NE(QvCameraBeginUpdate(camera), nullptr);
            QvXboxGetCachedRenderState(gfx::D3DRS_ALPHATESTENABLE, &alphaTestBefore);
            QpAtomicRender(atomic);
            QvXboxGetCachedTextureStageState(1, gfx::D3DTSS_COLOROP, &stage1After);
            QvXboxGetCachedRenderState(gfx::D3DRS_ALPHATESTENABLE, &alphaTestAfter);
            shaderAfter = QvXboxGetCurrentPixelShader();
            gfx::D3DDevice_GetVertexShaderConstant(93, uvRows, 2);
            QvCameraEndUpdate(camera);
            QpWorldRemoveCamera(world, camera);
        });
        ASSERT_EQ(passes.size(), 1u);
        EXPECT_EQ(LastKey() >> 24 & qpSKINXBOXKEYEFFECTMASK, c.effect);
        // After the passes stage 1 is off again, the alpha test has its earlier value and no pixel
        // shader stays bound, so a later mesh does not inherit the effect.
        EXPECT_EQ(stage1After, uint32_t(gfx::D3DTOP_DISABLE));
        EXPECT_EQ(alphaTestAfter, alphaTestBefore);
        EXPECT_EQ(shaderAfter, nullptr);
        if (c.effect == qpMATFXEFFECTBUMP) {
            EXPECT_NE(passes[0].pixelShader, nullptr);
            EXPECT_EQ(passes[0].render[gfx::D3DRS_ALPHATESTENABLE], 0u);
        }
        if (c.effect == qpMATFXEFFECTENV) {
            EXPECT_EQ(passes[0].stage[1][gfx::D3DTSS_COLOROP], uint32_t(gfx::D3DTOP_MULTIPLYADD));
            // The coefficient 0.5 becomes 0.5 x 255 = 127.5, cut to 127 = 0x7F, in all four bytes.
            EXPECT_EQ(passes[0].render[gfx::D3DRS_TEXTUREFACTOR], 0x7F7F7F7Fu);
            EXPECT_EQ(passes[0].texture[1], DeviceTexture(texture));
        }
        if (c.effect == qpMATFXEFFECTUVXFORM) {
            // The rows at c[93] and c[94] are the matrix transposed: the x of its axes and
            // position, then the y. The translation (0.25, 0.5) thus ends up in the fourth
            // elements.
            EXPECT_EQ(std::vector<float>(uvRows[0], uvRows[0] + 4), (std::vector<float>{1, 0, 0, 0.25f}));
            EXPECT_EQ(std::vector<float>(uvRows[1], uvRows[1] + 4), (std::vector<float>{0, 1, 0, 0.5f}));
        }
        QpWorldRemoveAtomic(world, atomic);
    }
}

TEST_F(SkinNodeTest, TheLoadedProgramIsRememberedUntilForgotten) {
    const uint32_t* program = _qpSkinXboxGetShader(QpSkinXboxShaderKey(1, 0, 0, 0));
    const uint32_t* other = _qpSkinXboxGetShader(QpSkinXboxShaderKey(2, 0, 0, 0));
    ASSERT_TRUE(program != nullptr && other != nullptr);
    // Forgets which pair is on the device without touching the programs, whose pointers are used
    // again below.
    _qpSkinXboxPurgeShaderCache();
    device.log.clear();
    _qpSkinXboxSetShader(9, program);
    _qpSkinXboxSetShader(9, program);  // the same pair: nothing sent
    EXPECT_EQ(Log({"D3DDevice_SelectVertexShader"}).size(), 1u);
    // A change in either half of the pair sends it again: a new program at 9, then the same
    // program at 11. One plus two makes three.
    _qpSkinXboxSetShader(9, other);
    _qpSkinXboxSetShader(11, other);
    EXPECT_EQ(Log({"D3DDevice_SelectVertexShader"}).size(), 3u);
    _qpSkinXboxPurgeShaderCache();
    _qpSkinXboxSetShader(11, other);
    // One from the call before the last purge and one from the call after it, though the pair is
    // the same.
    EXPECT_EQ(Log({"D3DDevice_SelectVertexShader(11, 12)"}).size(), 2u);
}

TEST_F(SkinNodeTest, MultitextureStagesSpliceTheirFragmentsAndDropWhatTheTableLacks) {
    QpMaterial* material = QpMaterialCreate();
    ASSERT_EQ(QpMaterialCreateMultiTexture(material, qvID_XBOX, 0), material);
    QpMTEffect* effect = QpXboxMTEffectCreate(4);
    ASSERT_NE(effect, nullptr);
    QpXboxMTEffectConfig* config = QpXboxMTEffectGetConfig(effect);
    config->stages[0].texCoordIndex = 1;  // v6, direct: fragment (0 x 6 + 1) x 4 + 0
    config->stages[1].texCoordIndex = 0x20000;  // the skinned position, divided by z
    // The flag together with a count of 3 selects transform 2, the division by z.
    config->stages[1].textureTransformFlags = 0x100 | 3;
    config->stages[2].texCoordIndex = 0x30000;  // no such source: dropped
    config->stages[3].texCoordIndex = 7;        // nor such a set
    QpMultiTextureSetEffect(QpMaterialGetMultiTexture(material, qvID_XBOX), effect);
    QpMTEffectDestroy(effect);
    debug.reports.clear();
    const uint32_t* program = _qpSkinXboxFindBestShader(material, true, 0, 1, 0, 0, 1);
    ASSERT_NE(program, nullptr);
    // Skinning with normals 7, normal 3, colour 1, closing 7; then 4 and 5.
    EXPECT_EQ(program[0] & 0xFFFF, 18u + 4 + 5);
    int32_t count = 0;
    const QpSkinXboxMTShaderDesc* cache = _qpSkinXboxGetMTShaderCache(&count, nullptr);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(cache[0].skinKey, QpSkinXboxShaderKey(1, 0, 0, 7));
    // Each stage puts its fragment index into a byte of the key. Stage 0 gives (0 + 1) x 4 + 0 = 4
    // and stage 1 gives (6 + 5) x 4 + 2 = 46, so the key is 4 + 46 x 256 = 0x2E04. The dropped
    // stages 2 and 3 leave their bytes at zero.
    EXPECT_EQ(cache[0].fragmentKey, 4u | ((1u * 6 + 5) * 4 + 2) << 8);
    EXPECT_EQ(Messages().size(), test::Reported(2));
    // Asked again, the cache answers.
    EXPECT_EQ(_qpSkinXboxFindBestShader(material, true, 0, 1, 0, 0, 1), program);
    _qpSkinXboxGetMTShaderCache(&count, nullptr);
    EXPECT_EQ(count, 1);
    QpMaterialDestroy(material);
}

// Device states and the pass registers c[79]..c[94] at every draw.
struct PassRecorder : test::DrawStateRecorder {
    // The registers are read during the draw because a second pass loads its own over them, as the
    // UV rows at c[93] show. The base call records the device states, so constants[i] belongs to
    // draws[i]. Sixteen registers of four floats fill the 64, starting with c[79].
    void Draw(const gfx::DrawCall& draw) override {
        DrawStateRecorder::Draw(draw);
        constants.emplace_back();
        gfx::D3DDevice_GetVertexShaderConstant(79, constants.back().data(), 16);
    }
    std::vector<std::array<float, 64>> constants;
};

std::vector<float> Register(const std::array<float, 64>& c, int32_t reg) {
    // c[93] lies at floats 56 to 59; valid registers are 79 to 94.
    return {c.begin() + 4 * (reg - 79), c.begin() + 4 * (reg - 79) + 4};
}

// A case builds a material, draws it once with known states set before, and checks three things:
// the states and constants during the passes, the key of the last program, and what is left
// afterwards.
TEST_F(SkinNodeTest, BumpEnvironmentDualUVAndMultitexturePassesSetTheirStatesAndPutThemBack) {
    QvTexture* bump = Texture("bump", 8, [](int32_t x, int32_t y) { return (x ^ y) & 1 ? 0xFFFFFFFFu : 0xFF808080u; });
    QvTexture* env = Texture("env", 8, [](int32_t x, int32_t) { return x & 1 ? 0xFFFFFFFFu : 0xFF000000u; });
    QvTexture* dual = Texture("dual", 8, [](int32_t, int32_t y) { return y & 1 ? 0xFF2040FFu : 0xFF000000u; });
    static QvTexture *s_bump, *s_env, *s_dual;
    // The set-up functions are plain function pointers without captures, so the textures and
    // matrices they use have to be static.
    s_bump = bump, s_env = env, s_dual = dual;
    static QvMatrix base, second;
    QvMatrixSetIdentity(&base);
    QvMatrixSetIdentity(&second);
    base.flags = second.flags = 0;
    base.pos = {0.25f, 0.5f, 0};
    second.right = {2, 0, 0}, second.up = {0, 3, 0}, second.pos = {0.125f, 0.75f, 0};
    // Stage matrices whose transpose is plain to see.
    static float stageMatrix[2][16];
    // Element e of stage s is 16s + e, and register r of a stage takes elements r, r + 4, r + 8
    // and r + 12. Register c[79 + 4 + 2] = c[85] thus reads 18, 22, 26, 30, which an untransposed
    // copy would not give.
    for (int s = 0; s < 2; ++s)
        for (int e = 0; e < 16; ++e) stageMatrix[s][e] = float(16 * s + e);
    struct Case {
        const char* name;
        uint32_t effect;
        uint32_t key;       // effect of the last program asked for
        size_t passes;
        // Bit i stands for row i of kBefore: 0x1 is the alpha test alone, 0xC the two blend
        // factors without the test and the blend switch, 0xF all four.
        uint32_t restored;  // bits of the states below that the tear-down puts back
        void (*setUp)(QpMaterial*);
    } cases[] = {
        {"bump and environment", qpMATFXEFFECTBUMPENV, qpMATFXEFFECTBUMPENV, 1, 0x1,
         [](QpMaterial* m) {
             QpMatFXMaterialSetEffects(m, qpMATFXEFFECTBUMPENV);
             QpMatFXMaterialSetupBumpMap(m, s_bump, nullptr, 0.5f);
             QpMatFXMaterialSetupEnvMap(m, s_env, nullptr, true, 0.25f);
         }},
        // Without a second coordinate set the second pass keeps the UV program.
        {"dual with UV animation", qpMATFXEFFECTDUALUVXFORM, qpMATFXEFFECTUVXFORM, 2, 0xF,
         [](QpMaterial* m) {
             QpMatFXMaterialSetEffects(m, qpMATFXEFFECTDUALUVXFORM);
             QpMatFXMaterialSetupDualTexture(m, s_dual, 5, 6);  // source alpha, inverse source alpha
             QpMatFXMaterialSetUVTransformMatrices(m, &base, &second);
         }},
        // The engine's alpha rule owns the test and blending once stage 0 is bound.
        {"multitexture", 7, 7, 1, 0xC,
         [](QpMaterial* m) {
             QpMaterialCreateMultiTexture(m, qvID_XBOX, 2);
             QpMultiTexture* multi = QpMaterialGetMultiTexture(m, qvID_XBOX);
             QpMultiTextureSetTexture(multi, 0, s_env);
             QpMultiTextureSetTexture(multi, 1, s_dual);
             QpMTEffect* effect = QpXboxMTEffectCreate(2);
             QpXboxMTEffectConfig* config = QpXboxMTEffectGetConfig(effect);
             for (uint32_t s = 0; s < 2; ++s) {
                 QpXboxMTStage& stage = config->stages[s];
                 stage.colorOp = s == 0 ? gfx::D3DTOP_MODULATE : gfx::D3DTOP_ADD;
                 stage.colorArg1 = gfx::D3DTA_TEXTURE;
                 stage.colorArg2 = s == 0 ? gfx::D3DTA_DIFFUSE : gfx::D3DTA_CURRENT;
                 stage.alphaOp = gfx::D3DTOP_SELECTARG1;
                 stage.alphaArg1 = gfx::D3DTA_DIFFUSE;
                 stage.texCoordIndex = s;
                 std::memcpy(stage.textureMatrix, stageMatrix[s], sizeof stageMatrix[s]);
             }
             QpMultiTextureSetEffect(multi, effect);
             QpMTEffectDestroy(effect);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QpGeometry* geometry = QuadGeometry({255, 255, 255, 255});
        QpMaterial* material = QpGeometryGetMaterial(geometry, 0);
        c.setUp(material);
        QpAtomic* atomic = Place(geometry, 2, 2, qpSKINTYPEMATFX);
        const uint32_t flags = QpAtomicGetGeometry(atomic)->flags;
        QpXboxSkinVertexShaderCachePurge();
        _qvFrameSyncDirty();
        PassRecorder recorder;
        // What the passes must put back: set apart from what they set.
        const uint32_t kBefore[][2] = {{gfx::D3DRS_ALPHATESTENABLE, 1},
                                       {gfx::D3DRS_ALPHABLENDENABLE, 0},
                                       {gfx::D3DRS_SRCBLEND, gfx::D3DBLEND_ONE},
                                       {gfx::D3DRS_DESTBLEND, gfx::D3DBLEND_ZERO}};
        uint32_t after[4] = {}, stageAfter[2] = {};
        gfx::D3DBaseTexture* textureAfter[3] = {};
        const gfx::D3DPixelShader* shaderAfter = nullptr;
        device.SetBackEnd(&recorder);
        QpWorldAddCamera(world, camera);
        EXPECT_NE(QvCameraBeginUpdate(camera), nullptr);
        // Set after the camera update has begun, so that nothing in its start can change them
        // before the draw.
        for (const auto& [state, value] : kBefore) QvXboxSetCachedRenderState(state, value);
        QpAtomicRender(atomic);
        for (int i = 0; i < 4; ++i) QvXboxGetCachedRenderState(kBefore[i][0], &after[i]);
        for (uint32_t s = 0; s < 2; ++s) QvXboxGetCachedTextureStageState(s, gfx::D3DTSS_COLOROP, &stageAfter[s]);
        for (uint32_t s = 0; s < 3; ++s) QvXboxGetCachedTexture(s, &textureAfter[s]);
        shaderAfter = QvXboxGetCurrentPixelShader();
        QvCameraEndUpdate(camera);
        QpWorldRemoveCamera(world, camera);
        // The recorder lives for one round of this loop, so the device must let go of it before
        // the ASSERT below can leave the function.
        device.SetBackEnd(nullptr);

        ASSERT_EQ(recorder.draws.size(), c.passes);
        EXPECT_EQ(LastKey() >> 24 & qpSKINXBOXKEYEFFECTMASK, c.key);
        for (int i = 0; i < 4; ++i)
            if (c.restored & 1u << i) {
                EXPECT_EQ(after[i], kBefore[i][1]) << "render state " << kBefore[i][0];
            }
        EXPECT_EQ(stageAfter[1], uint32_t(gfx::D3DTOP_DISABLE));
        EXPECT_EQ(shaderAfter, nullptr);
        const test::DrawStates& first = recorder.draws[0];
        const std::array<float, 64>& k = recorder.constants[0];
        if (c.effect == qpMATFXEFFECTBUMPENV) {
            // The bumped texture made from the height map, on both stages.
            EXPECT_NE(first.texture[0], nullptr);
            EXPECT_NE(first.texture[0], DeviceTexture(env));
            EXPECT_EQ(first.texture[1], first.texture[0]);
            EXPECT_EQ(first.texture[2], DeviceTexture(env));
            EXPECT_EQ(first.pixelShader, _qpXboxMatFXGetBumpMapPixelShader(flags, env, true));
            EXPECT_NE(first.pixelShader, _qpXboxMatFXGetBumpMapPixelShader(flags, nullptr, false));
            EXPECT_EQ(first.render[gfx::D3DRS_PSCONSTANT1_0], 0x3F3F3F3Fu);  // 0.25 of 255
            EXPECT_EQ(first.render[gfx::D3DRS_ALPHATESTENABLE], 0u);
            EXPECT_EQ(first.render[gfx::D3DRS_ALPHABLENDENABLE], 0u);
            // The world rows carry the atomic's place; the environment rows
            // send a normal facing the camera to the map's centre.
            for (int32_t r = 0; r < 3; ++r) EXPECT_NEAR(Register(k, 90 + r)[3], 32.0f, 1e-5f) << r;
            QvMatrix inverse;
            // The environment rows work on object-space normals, so the world direction towards
            // the camera is first taken back through the inverse of the atomic's matrix. A result
            // of 0.5 in both rows is the centre of the map.
            QvMatrixInvert(&inverse, QvFrameGetLTM(frame));
            const QvV3d towards = {0, 0, -1};
            QvV3d n;
            QvV3dTransformVector(&n, &towards, &inverse);
            for (int32_t reg : {93, 94}) {
                const std::vector<float> row = Register(k, reg);
                EXPECT_NEAR(row[0] * n.x + row[1] * n.y + row[2] * n.z + row[3], 0.5f, 1e-5f) << reg;
            }
            for (uint32_t s = 1; s < 3; ++s) EXPECT_EQ(textureAfter[s], nullptr) << s;
        }
        if (c.effect == qpMATFXEFFECTDUALUVXFORM) {
            const test::DrawStates& second = recorder.draws[1];
            EXPECT_EQ(first.stage[0][gfx::D3DTSS_COLOROP], uint32_t(gfx::D3DTOP_SELECTARG1));
            EXPECT_EQ(first.render[gfx::D3DRS_ALPHABLENDENABLE], 0u);
            EXPECT_EQ(Register(k, 93), (std::vector<float>{1, 0, 0, 0.25f}));
            EXPECT_EQ(Register(k, 94), (std::vector<float>{0, 1, 0, 0.5f}));
            EXPECT_EQ(second.texture[0], DeviceTexture(dual));
            EXPECT_EQ(second.stage[0][gfx::D3DTSS_COLOROP], uint32_t(gfx::D3DTOP_MODULATE));
            EXPECT_EQ(second.render[gfx::D3DRS_ALPHATESTENABLE], 0u);
            EXPECT_EQ(second.render[gfx::D3DRS_ALPHABLENDENABLE], 1u);
            EXPECT_EQ(second.render[gfx::D3DRS_SRCBLEND], gfx::D3DBLEND_SRCALPHA);
            EXPECT_EQ(second.render[gfx::D3DRS_DESTBLEND], gfx::D3DBLEND_INVSRCALPHA);
            // The second matrix scales u by 2 and v by 3 and shifts them by 0.125 and 0.75.
            // Finding it here, and the first matrix in the first pass, shows that the rows are
            // loaded again between the passes.
            EXPECT_EQ(Register(recorder.constants[1], 93), (std::vector<float>{2, 0, 0, 0.125f}));
            EXPECT_EQ(Register(recorder.constants[1], 94), (std::vector<float>{0, 3, 0, 0.75f}));
        }
        if (c.effect == 7) {
            EXPECT_EQ(first.stage[0][gfx::D3DTSS_COLOROP], uint32_t(gfx::D3DTOP_MODULATE));
            EXPECT_EQ(first.stage[1][gfx::D3DTSS_COLOROP], uint32_t(gfx::D3DTOP_ADD));
            EXPECT_EQ(first.texture[0], DeviceTexture(env));
            EXPECT_EQ(first.texture[1], DeviceTexture(dual));
            // Each stage's four registers hold its matrix's columns.
            for (int32_t s = 0; s < 2; ++s)
                for (int32_t r = 0; r < 4; ++r)
                    for (int32_t e = 0; e < 4; ++e)
                        EXPECT_EQ(Register(k, 79 + 4 * s + r)[e], stageMatrix[s][4 * e + r]) << s << r << e;
            // A multitexture pass also has to clear stage 0: both of its stages are off and both
            // textures unbound afterwards.
            EXPECT_EQ(stageAfter[0], uint32_t(gfx::D3DTOP_DISABLE));
            for (uint32_t s = 0; s < 2; ++s) EXPECT_EQ(textureAfter[s], nullptr) << s;
        }
        EXPECT_TRUE(Asserts().empty());
        QpWorldRemoveAtomic(world, atomic);
    }
}

TEST_F(SkinDrawTest, ADualTextureWithUVAnimationBlendsItsSecondPassThroughTheSecondMatrix) {
    QpGeometry* geometry = QuadGeometry({200, 60, 60, 255}, kQuadFlags | qpGEOMETRYTEXTURED);
    QpMaterial* material = QpGeometryGetMaterial(geometry, 0);
    // Half-transparent white and opaque blue columns, four to the texture.
    QvTexture* dual = Texture("dual", 8, [](int32_t x, int32_t) { return x & 2 ? 0xFF2040FFu : 0x80FFFFFFu; });
    static QvMatrix base, second;
    QvMatrixSetIdentity(&base);
    QvMatrixSetIdentity(&second);
    second.flags = 0;
    second.right = {2, 0, 0};  // the columns twice across, shifted by a quarter
    // u becomes 2u + 0.25. The left edge reads 0.25, texel 2 of 8, where a blue column begins; at
    // u = 0.125 it reads 0.5, texel 4, and white begins.
    second.pos = {0.25f, 0, 0};
    ASSERT_EQ(QpMatFXMaterialSetEffects(material, qpMATFXEFFECTDUALUVXFORM), material);
    ASSERT_EQ(QpMatFXMaterialSetupDualTexture(material, dual, 5, 6), material);
    ASSERT_EQ(QpMatFXMaterialSetUVTransformMatrices(material, &base, &second), material);
    QpAtomic* quad = Place(geometry, 2, 2, qpSKINTYPEMATFX);
    Light(qpLIGHTAMBIENT, {1, 1, 1, 1});
    EXPECT_TRUE(test::MatchesGolden("skin_quad_dual_uv", Render({quad})));
    EXPECT_TRUE(Asserts().empty());
}

TEST_F(SkinDrawTest, PointLightsFallOffOverTheirWorldRadiusOnAScaledAtomic) {
    // A scaled frame makes the inverse non-orthonormal: positions and
    // distances are in object units, the radius is in world units.
    for (float scale : {1.0f, 2.0f, 0.5f}) {
        SCOPED_TRACE(scale);
        QvFrame* scaled = QvFrameCreate();
        const QvV3d s = {scale, scale, scale}, yAxis = {0, 1, 0}, at = {32, 32, 32};
        // Scale, turn and move are applied in this order, so the translation is not scaled and the
        // quad's centre stays at (32, 32, 32).
        QvFrameScale(scaled, &s, qvCOMBINE_REPLACE);
        QvFrameRotate(scaled, &yAxis, 20, qvCOMBINE_POST);
        QvFrameTranslate(scaled, &at, qvCOMBINE_POST);
        QpAtomic* atomic = Place(QuadGeometry({255, 255, 255, 255}), 2);
        QpAtomicSetFrame(atomic, scaled);
        const QvV3d lightAt = {32.3f, 32.2f, 31.2f};
        const float radius = 3.0f;
        QpLight* light = PointLight(lightAt, radius);
        _qvFrameSyncDirty();
        static float constants[64];
        static int32_t dir, point;
        static QpAtomic* drawn;
        drawn = atomic;
        // The lights are enumerated inside a draw but no atomic is rendered: the constants
        // themselves are the result under test.
        XbGoldenTest::Draw([](void*) { _qpSkinXboxEnumerateLights(constants, &dir, &point, drawn); }, nullptr);
        ASSERT_EQ(point, 1);
        // Ambient, the group's inverse radii, then the light's object position.
        const float inverseRadius = constants[4];
        // Floats 0 to 3 are the ambient register, 4 to 7 the inverse radii and 8 onwards the
        // position, since there are no directional lights between them.
        const QvV3d object = {constants[8], constants[9], constants[10]};
        const QvMatrix* ltm = QvFrameGetLTM(scaled);
        for (const QvV3d corner : {QvV3d{0.5f, 0.5f, 0}, QvV3d{-0.5f, 0.25f, 0}}) {
            QvV3d world;
            QvV3dTransformPoint(&world, &corner, ltm);
            const QvV3d dw = {lightAt.x - world.x, lightAt.y - world.y, lightAt.z - world.z};
            // With scale 2 an object distance is half the world distance, so the inverse radius
            // has to be 2 / 3 instead of 1 / 3 to give the same falloff; with scale 0.5 it has to
            // be 1 / 6.
            const QvV3d dobj = {object.x - corner.x, object.y - corner.y, object.z - corner.z};
            // The program's falloff is 1 - distance x inverse radius.
            EXPECT_NEAR(std::sqrt(QvV3dDot(dobj, dobj)) * inverseRadius, std::sqrt(QvV3dDot(dw, dw)) / radius, 1e-4f);
        }
        // The light leaves the world so that the next round counts one point light again. The
        // atomic goes back to the shared frame before the scaled one is destroyed.
        QpWorldRemoveLight(world, light);
        QpWorldRemoveAtomic(world, atomic);
        QpAtomicSetFrame(atomic, frame);
        QvFrameDestroy(scaled);
    }
}

}  // namespace
