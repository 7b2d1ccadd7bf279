// Normal-mapped quads drawn through the plug-in's atomic pipeline and
// normal-mapped sectors: the light chosen, the constants loaded, the state
// per mesh, and pictures on the rasterising device.
#include "vandre/plugin/normmap/xbox/normmapxbox.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/gfx/rasterstates.h"
#include "tests/support/gfx/golden.h"
#include "tests/vandre/world/pipe/p2/xbox/xbgoldenfixture.h"
#include "vandre/driver/xbox/qvxbcache.h"
#include "vandre/driver/xbox/qvxbrenderstate.h"
#include "vandre/plugin/normmap/qpnormmap.h"
#include "vandre/world/pipe/p2/xbox/qpwpipe.h"
#include "vandre/world/pipe/p2/xbox/qpxbpixelshader.h"
#include "vandre/world/qpgeometry.h"
#include "vandre/world/qplight.h"
#include "vandre/world/qpmaterial.h"

namespace {

namespace gfx = platform::gfx;

// Quad builds what is drawn and records it in atomics and frames, so a test need not clean up its
// quads; TearDown does. Lights passed to QpNormMapSetActiveLights are used as they are; with none
// set, the plug-in picks from the world. Clear device.log just before a render whose calls are to
// be checked, or earlier calls are counted too.
class NormMapDrawTest : public test::XbGoldenTest {
protected:
    void RegisterExtensions() override {
        ASSERT_TRUE(QpWorldPluginAttach());
        ASSERT_TRUE(QpNormMapPluginAttach());
    }
    void SetUp() override {
        test::XbGoldenTest::SetUp();
        models::BspWorldSpec spec;
        spec.format = qpWORLDNORMALS | 0x04 | 1u << 16;  // one coordinate set
        ASSERT_EQ(MakeWorld(spec).size(), 4u);
        // 4 units in front of the quads, which Quad puts at z = 32.
        Look({32, 32, 28}, 0);
        // Bumps in rings: the normal tilts away from the middle.
        normals = Texture("bumps", 32, [](int32_t x, int32_t y) {
            // Runs from -0.96875 at texel 0 to 0.96875 at texel 31, with 0 between texels 15 and
            // 16, so the rings are symmetric.
            const float dx = (static_cast<float>(x) - 15.5f) / 16.0f, dy = (static_cast<float>(y) - 15.5f) / 16.0f;
            const float s = std::sin(std::sqrt(dx * dx + dy * dy) * 9.0f) * 0.6f;
            // nz makes the normal a unit vector. The tilt stays below 0.6 x 1.38, about 0.83, so
            // the root has something left; fmax is a guard against a negative argument.
            const float nx = dx * s, ny = dy * s, nz = std::sqrt(std::fmax(0.0f, 1 - nx * nx - ny * ny));
            // Maps -1..1 to 0..255 and drops the fraction: 0 gives 127, so an untilted normal is
            // stored as 0xFF7F7FFF.
            const auto c = [](float v) { return static_cast<uint32_t>((v * 0.5f + 0.5f) * 255.0f); };
            return 0xFF000000u | c(nx) << 16 | c(ny) << 8 | c(nz);
        });
        // Squares of 8 texels in two colours. The format has no alpha, which the ambient test
        // relies on for its opaque texture.
        base = Texture(
            "base", 32, [](int32_t x, int32_t y) { return (x / 8 + y / 8) & 1 ? 0xFFE0E0E0u : 0xFFC08040u; },
            qvRASTERFORMAT888);
    }
    void TearDown() override {
        QpNormMapSetActiveLights(nullptr, nullptr);
        for (QpAtomic* a : atomics) {
            QpWorldRemoveAtomic(world, a);
            // The frame is taken off the atomic first, because the frames are destroyed by
            // themselves in the loop below.
            QpAtomicSetFrame(a, nullptr);
            QpAtomicDestroy(a);
        }
        for (QvFrame* f : frames) QvFrameDestroy(f);
        test::XbGoldenTest::TearDown();
    }
    // The caller owns the one reference and hands it to Quad, which drops it once the geometry
    // holds its own.
    QpMaterial* Material(QvRGBA colour = {255, 255, 255, 255}) {
        QpMaterial* material = QpMaterialCreate();
        QpMaterialSetTexture(material, base);
        QpMaterialSetColor(material, &colour);
        QpNormMapMaterialSetNormMapTexture(material, normals);
        return material;
    }
    // A 2 x 2 quad facing the camera at (32, 32, 32), of one mesh per
    // material (two triangles each, side by side), with `sets` coordinate
    // sets; the atomic takes the normal-map pipeline.
    QpAtomic* Quad(std::vector<QpMaterial*> materials, int32_t sets = 1, uint32_t extraFlags = 0) {
        const int32_t meshes = static_cast<int32_t>(materials.size());
        // Meshes share no vertices: two materials give 8 vertices and 4 triangles. That lets both
        // meshes run through the whole texture.
        QpGeometry* geometry =
            QpGeometryCreate(4 * meshes, 2 * meshes,
                             qpGEOMETRYPOSITIONS | qpGEOMETRYNORMALS | qpGEOMETRYLIT | qpGEOMETRYTEXTURED |
                                 static_cast<uint32_t>(sets) << 16 | extraFlags);
        QpMorphTarget* target = QpGeometryGetMorphTarget(geometry, 0);
        QpTriangle* triangles = QpGeometryGetTriangles(geometry);
        const float width = 2.0f / static_cast<float>(meshes);
        for (int32_t m = 0; m < meshes; ++m) {
            const float x0 = -1.0f + width * static_cast<float>(m);
            const QvV3d corners[4] = {{x0, -1, 0}, {x0 + width, -1, 0}, {x0 + width, 1, 0}, {x0, 1, 0}};
            const QvTexCoords uv[4] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
            for (int32_t v = 0; v < 4; ++v) {
                target->verts[4 * m + v] = corners[v];
                target->normals[4 * m + v] = {0, 0, -1};
                for (int32_t s = 0; s < sets; ++s) QpGeometryGetVertexTexCoords(geometry, s + 1)[4 * m + v] = uv[v];
                if (extraFlags & qpGEOMETRYPRELIT) QpGeometryGetPreLightColors(geometry)[4 * m + v] = {40, 40, 40, 255};
            }
            const auto at = [&](int32_t v) { return static_cast<uint16_t>(4 * m + v); };
            QpGeometryTriangleSetVertexIndices(geometry, &triangles[2 * m], at(0), at(1), at(2));
            QpGeometryTriangleSetVertexIndices(geometry, &triangles[2 * m + 1], at(0), at(2), at(3));
            QpGeometryTriangleSetMaterial(geometry, &triangles[2 * m], materials[static_cast<size_t>(m)]);
            QpGeometryTriangleSetMaterial(geometry, &triangles[2 * m + 1], materials[static_cast<size_t>(m)]);
        }
        // The sphere is what a search for local lights measures against, so it has to fit the
        // corners: radius about 1.41 for the full quad.
        QvSphere sphere;
        QpMorphTargetCalcBoundingSphere(target, &sphere);
        QpMorphTargetSetBoundingSphere(target, &sphere);
        // Ends the editing, so vertices, triangles and materials must all be in place by now.
        QpGeometryUnlock(geometry);
        // The geometry keeps the materials from here on. A material listed twice would be released
        // twice, so pass one reference for each entry.
        for (QpMaterial* material : materials) QpMaterialDestroy(material);
        QpAtomic* atomic = QpAtomicCreate();
        QpAtomicSetGeometry(atomic, geometry, 0);
        QpGeometryDestroy(geometry);
        // Comes after QpAtomicSetGeometry, because it also changes the vertex format of the
        // geometry it finds there.
        QpNormMapAtomicInitialize(atomic, qpNORMMAPATOMICSTATICPIPELINE);
        frames.push_back(QvFrameCreate());
        const QvV3d at = {32, 32, 32};
        QvFrameTranslate(frames.back(), &at, qvCOMBINE_REPLACE);
        QpAtomicSetFrame(atomic, frames.back());
        QpWorldAddAtomic(world, atomic);
        atomics.push_back(atomic);
        return atomic;
    }
    // Looking along +z, at the quad.
    QpLight* Light(int32_t type, QvV3d at, float radius, float coneDegrees = 0) {
        QpLight* light = PlacedLight(type, at, radius);
        // Zero leaves the cone as created. The angle goes in as radians: 60 degrees become 1.047.
        if (coneDegrees > 0) QpLightSetConeAngle(light, coneDegrees * 3.14159265f / 180.0f);
        return light;
    }
    test::Image Render(QpAtomic* atomic) {
        // Brings the matrices of moved frames up to date first; the quad's and the lights'
        // positions come from them.
        _qvFrameSyncDirty();
        return Draw([](void* a) { QpAtomicRender(static_cast<QpAtomic*>(a)); }, atomic);
    }
    std::vector<test::DrawStates> Record(QpAtomic* atomic) {
        return Recorded([&] { Render(atomic); });
    }
    std::vector<std::string> ConstantLoads() const { return Log({"D3DDevice_SetVertexShaderConstant"}); }

    QvTexture* normals = nullptr;
    QvTexture* base = nullptr;
    std::vector<QpAtomic*> atomics;
    std::vector<QvFrame*> frames;
};

TEST_F(NormMapDrawTest, WithoutALightMeshesTakeTheAmbientColourThroughTheirOwnShaders) {
    QpAtomic* atomic = Quad({Material()});
    QpLight* ambient = QpLightCreate(qpLIGHTAMBIENT);
    const QvRGBAReal grey = {0.5f, 0.25f, 1.0f, 1.0f};
    QpLightSetColor(ambient, &grey);
    QpNormMapSetActiveLights(nullptr, ambient);
    std::vector<test::DrawStates> draws = Record(atomic);
    ASSERT_EQ(draws.size(), 1u);
    // With no light to shade the bumps by, the draw goes through texture stage states and not a
    // pixel shader.
    EXPECT_EQ(draws[0].pixelShader, nullptr);
    EXPECT_EQ(draws[0].stage[0][gfx::D3DTSS_COLOROP], gfx::D3DTOP_MODULATE);
    // 0.5, 0.25 and 1 times 255 with the fraction dropped are 7F, 3F and FF; the alpha byte comes
    // first.
    EXPECT_EQ(draws[0].render[gfx::D3DRS_TEXTUREFACTOR], 0xFF7F3FFFu);  // x the ambient coefficient 1
    EXPECT_EQ(draws[0].texture[0], DeviceTexture(base));

    // An ambient coefficient of 0 and an opaque texture: black, no texture.
    QpMaterial* material = QpGeometryGetMaterial(QpAtomicGetGeometry(atomic), 0);
    QpSurfaceProperties props = material->surfaceProps;
    props.ambient = 0;
    QpMaterialSetSurfaceProperties(material, &props);
    draws = Record(atomic);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].texture[0], nullptr);
    EXPECT_EQ(draws[0].stage[0][gfx::D3DTSS_COLORARG1], gfx::D3DTA_TFACTOR);
    EXPECT_EQ(draws[0].render[gfx::D3DRS_TEXTUREFACTOR], 0xFF000000u);
    // Let go before the light is destroyed, as the plug-in would otherwise be left with a dead
    // pointer.
    QpNormMapSetActiveLights(nullptr, nullptr);
    QpLightDestroy(ambient);
}

TEST_F(NormMapDrawTest, LightKindsLoadTheirConstants) {
    // c5 is the falloff for a radius of 10: -0.1 x distance + 1, from 1 at the light to 0 at the
    // radius. c7 does the same for the cone, from the cosine: for the soft spot 2 x cos - 1 gives
    // 0 at 60 degrees and 1 on the axis, while the hard spot climbs from 0 to 1 between the
    // cosines 0.5 and 0.501, almost a step.
    const struct {
        int32_t type;
        float cone;
        uint32_t registers;
        float c5[4], c7[4];
    } cases[] = {
        {qpLIGHTPOINT, 0, 6, {-0.1f, 1, 0.5f, 0}, {}},
        {qpLIGHTSPOTSOFT, 60, 8, {-0.1f, 1, 0.5f, 0}, {2, -1, 0.5f, 0}},
        {qpLIGHTSPOT, 60, 8, {-0.1f, 1, 0.5f, 0}, {999.99994f, -499.99997f, 0.5f, 0}},
    };
    QpAtomic* atomic = Quad({Material()});
    for (const auto& c : cases) {
        QpLight* light = Light(c.type, {32, 32, 22}, 10, c.cone);
        QpNormMapSetActiveLights(light, nullptr);
        device.log.clear();
        Render(atomic);
        const std::vector<std::string> loads = ConstantLoads();
        ASSERT_FALSE(loads.empty());
        // One load from register 0 covers all the light's constants: c0 to c5 for a point light,
        // c0 to c7 for a spot.
        EXPECT_EQ(loads[0], "D3DDevice_SetVertexShaderConstant(0, @, " + std::to_string(c.registers) + ")");
        float c5[4], c7[4];
        gfx::D3DDevice_GetVertexShaderConstant(5, c5, 1);
        EXPECT_EQ(std::vector<float>(c5, c5 + 4), std::vector<float>(c.c5, c.c5 + 4)) << c.type;
        if (c.registers == 8) {
            gfx::D3DDevice_GetVertexShaderConstant(7, c7, 1);
            EXPECT_NEAR(c7[0], c.c7[0], 1e-3f) << c.type;
            EXPECT_NEAR(c7[1], c.c7[1], 1e-3f) << c.type;
            EXPECT_EQ(c7[2], 0.5f);
        }
        // The light position in the atomic's space: 10 in front of it.
        float c4[4];
        gfx::D3DDevice_GetVertexShaderConstant(4, c4, 1);
        EXPECT_NEAR(c4[2], -10.0f, 1e-4f);
        EXPECT_EQ(c4[3], 0.5f);
        QpWorldRemoveLight(world, light);
    }
}

TEST_F(NormMapDrawTest, ADirectionalLightStraightDownOnASector) {
    QpLight* light = QpLightCreate(qpLIGHTDIRECTIONAL);
    QvFrame* frame = QvFrameCreate();
    const QvV3d xAxis = {1, 0, 0};
    QvFrameRotate(frame, &xAxis, 90, qvCOMBINE_REPLACE);  // at = (0, -1, 0)
    QpLightSetFrame(light, frame);
    QpNormMapSetActiveLights(light, nullptr);
    // Before QpNormMapWorldSectorInitialize, which refuses a sector of a world that is not
    // enabled.
    QpNormMapWorldEnable(world);
    std::vector<QpWorldSector*> sectors;
    QpWorldForAllWorldSectors(
        world, [](QpWorldSector* s, void* d) { return static_cast<std::vector<QpWorldSector*>*>(d)->push_back(s), s; },
        &sectors);
    QpNormMapWorldSectorInitialize(sectors[0]);
    QpWorldForAllMaterials(
        world, [](QpMaterial* m, void* t) { return QpNormMapMaterialSetNormMapTexture(m, static_cast<QvTexture*>(t)); },
        normals);
    _qvFrameSyncDirty();
    device.log.clear();
    Draw([](void* s) { QpWorldSectorRender(static_cast<QpWorldSector*>(s)); }, sectors[0]);
    float c4[4];
    // c4 points towards the light, opposite to the frame's at: (0, -1, 0) becomes (0, 1, 0). A
    // sector has no frame of its own, so no change of space is involved.
    gfx::D3DDevice_GetVertexShaderConstant(4, c4, 1);
    // World space, as the frame's rotation gives it.
    EXPECT_NEAR(c4[0], 0.0f, 1e-3f);
    EXPECT_NEAR(c4[1], 1.0f, 1e-3f);
    EXPECT_NEAR(c4[2], 0.0f, 1e-3f);
    EXPECT_EQ(c4[3], 0.5f);
    ASSERT_FALSE(ConstantLoads().empty());
    // c0 to c4: a directional light has no falloff to load into c5.
    EXPECT_EQ(ConstantLoads().front(), "D3DDevice_SetVertexShaderConstant(0, @, 5)");
    QpNormMapSetActiveLights(nullptr, nullptr);
    QpLightSetFrame(light, nullptr);
    QpLightDestroy(light);
    QvFrameDestroy(frame);
}

TEST_F(NormMapDrawTest, MeshesWithOneEnvironmentShareTheirConstantsAndShaders) {
    QvTexture* sky = Texture("sky", 16, [](int32_t, int32_t y) { return y < 8 ? 0xFF4080FFu : 0xFF204010u; });
    // Two materials alike: a mesh each.
    QpMaterial* first = Material();
    QpMaterial* second = Material();
    QpNormMapMaterialSetEnvMapTexture(first, sky);
    QpNormMapMaterialSetEnvMapTexture(second, sky);
    QpAtomic* atomic = Quad({first, second}, 1);
    QpNormMapSetActiveLights(Light(qpLIGHTPOINT, {32, 32, 22}, 20), nullptr);
    device.log.clear();
    const std::vector<test::DrawStates> draws = Record(atomic);
    // Two meshes loading for themselves would make four constant loads, not the two expected next.
    ASSERT_EQ(draws.size(), 2u);
    // The vertex constants and the environment rows, once.
    EXPECT_EQ(ConstantLoads().size(), 2u);
    EXPECT_EQ(draws[0].vertexShader, _qpNormMapVertexShader(NORMMAPPOINT, true, false, 0));
    EXPECT_EQ(draws[0].texture[3], DeviceTexture(sky));
    EXPECT_EQ(draws[1].pixelShader, draws[0].pixelShader);
    EXPECT_EQ(draws[0].render[gfx::D3DRS_SPECULARENABLE], 0u);
    // Afterwards: no pixel shader, stages 1 to 3 empty.
    gfx::D3DBaseTexture* bound = nullptr;
    // Stage 3 held the environment map; left bound, it would leak into the next pipeline's draws.
    QvXboxGetCachedTexture(3, &bound);
    EXPECT_EQ(bound, nullptr);
    EXPECT_EQ(QvXboxGetCurrentPixelShader(), nullptr);
}

TEST_F(NormMapDrawTest, ThreeCoordinateSetsTakeTheThirdMemberOfTheSet) {
    QpAtomic* atomic = Quad({Material()}, 3, qpGEOMETRYPRELIT);
    QpNormMapSetActiveLights(Light(qpLIGHTSPOTSOFT, {32, 32, 22}, 20, 40), nullptr);
    const std::vector<test::DrawStates> draws = Record(atomic);
    ASSERT_EQ(draws.size(), 1u);
    // The last argument is the number of coordinate sets less one, so 2 stands for three sets; the
    // third argument is the pre-lighting that the geometry flag brings.
    EXPECT_EQ(draws[0].vertexShader, _qpNormMapVertexShader(NORMMAPSPOT, false, true, 2));
    EXPECT_EQ(draws[0].pixelShader, QpXboxPixelShaderGetD3D(_qpNormMapPixelShader(1)));
}

TEST_F(NormMapDrawTest, TooManyCoordinateSetsFallBackToTheDefaultRender) {
    QpAtomic* atomic = Quad({Material()}, 5);
    QpNormMapSetActiveLights(Light(qpLIGHTPOINT, {32, 32, 22}, 20), nullptr);
    const std::vector<test::DrawStates> draws = Record(atomic);
    // The atomic must still be drawn, once, and without the plug-in's pixel shader.
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].pixelShader, nullptr);
}

TEST_F(NormMapDrawTest, TheNearestLocalLightIsFoundByItsSectors) {
    QpAtomic* atomic = Quad({Material()});
    // Its distance to the quad is about 8.1, against a reach of 1 + 1.41.
    Light(qpLIGHTPOINT, {33, 33, 40}, 1);   // out of reach of the atomic's sphere
    // 7 away with a radius of 10, so it reaches the quad. Neither light is set active: the plug-in
    // has to find it in the world.
    Light(qpLIGHTPOINT, {32, 32, 25}, 10);
    _qvFrameSyncDirty();
    device.log.clear();
    Render(atomic);
    float c4[4];
    gfx::D3DDevice_GetVertexShaderConstant(4, c4, 1);
    // The other light would give 40 - 32 = 8.
    EXPECT_NEAR(c4[2], -7.0f, 1e-4f);  // the near light, in the atomic's space
}

TEST_F(NormMapDrawTest, WithoutSetLightsTheWorldsGlobalLightsChoose) {
    QpAtomic* atomic = Quad({Material()});
    QpLight* directional = QpLightCreate(qpLIGHTDIRECTIONAL);
    QpLight* ambient = QpLightCreate(qpLIGHTAMBIENT);
    const QvRGBAReal dim = {0.25f, 0.5f, 0.75f, 1.0f};
    QpLightSetColor(ambient, &dim);
    QvFrame* frame = QvFrameCreate();
    QpLightSetFrame(directional, frame);
    QpWorldAddLight(world, directional);
    QpWorldAddLight(world, ambient);
    _qvFrameSyncDirty();
    device.log.clear();
    const std::vector<test::DrawStates> draws = Record(atomic);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].vertexShader, _qpNormMapVertexShader(NORMMAPDIRECTIONAL, false, false, 0));
    // Constant 1: the ambient light's colour, x 255.
    EXPECT_EQ(draws[0].render[gfx::D3DRS_PSCONSTANT1_0] & 0xFFFFFF, 0x3F7FBFu);
    EXPECT_EQ(draws[0].render[gfx::D3DRS_LIGHTING], 0u);
    for (QpLight* light : {directional, ambient}) QpWorldRemoveLight(world, light);
    QpLightSetFrame(directional, nullptr);
    QpLightDestroy(directional);
    QpLightDestroy(ambient);
    QvFrameDestroy(frame);
}

// One quad under each kind of light, side by side in one picture.
TEST_F(NormMapDrawTest, ANormalMappedQuadUnderThreeLights) {
    std::vector<test::Image> images;
    QpAtomic* atomic = Quad({Material()});
    QpLight* directional = QpLightCreate(qpLIGHTDIRECTIONAL);
    QvFrame* frame = QvFrameCreate();
    const QvV3d yAxis = {0, 1, 0};
    QvFrameRotate(frame, &yAxis, 30, qvCOMBINE_REPLACE);
    QpLightSetFrame(directional, frame);
    const QvRGBAReal warm = {1.0f, 0.8f, 0.6f, 1.0f};
    QpLightSetColor(directional, &warm);
    QpLight* point = Light(qpLIGHTPOINT, {31.2f, 32.6f, 30}, 5);
    QpLight* spot = Light(qpLIGHTSPOTSOFT, {32.5f, 32, 27}, 20, 30);
    for (QpLight* light : {directional, point, spot}) {
        QpNormMapSetActiveLights(light, nullptr);
        images.push_back(Render(atomic));
    }
    test::Image strip = {3 * 200, 200, {}};
    // Rows are outermost and pictures next, so that a row of the strip runs through all three
    // pictures before the next begins. The crop starts at row 140, column 220, and so is centred
    // on column 320 of the 640 wide picture; the first pixel copied is 140 x 640 + 220 = 89820.
    for (uint32_t y = 0; y < 200; ++y)
        for (uint32_t i = 0; i < 3; ++i)
            for (uint32_t x = 0; x < 200; ++x)
                strip.pixels.push_back(images[i].pixels[(140 + y) * 640 + 220 + x]);
    EXPECT_TRUE(test::MatchesGolden("normmap_quad_three_lights", strip));
    // Unset, then detached from its frame, then destroyed, since the light and its frame are both
    // the test's own.
    QpNormMapSetActiveLights(nullptr, nullptr);
    QpLightSetFrame(directional, nullptr);
    QpLightDestroy(directional);
    QvFrameDestroy(frame);
}

}  // namespace
