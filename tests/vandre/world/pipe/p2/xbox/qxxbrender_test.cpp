/*
 * Draws small hand-built blocks through _qxXbDefaultRenderCallback and checks which device calls
 * and cached states result. Block supplies the meshes, Material makes the materials they point to,
 * and Render fixes the lighting state before each draw. Render also flushes the state cache and
 * then clears the device log, so what a test reads afterwards comes from the draw alone. Materials
 * are collected in a shared list and destroyed in TearDown.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gfx/d3d.h"
#include "platform/gfx/rasterstates.h"
#include "tests/vandre/driver/xbox/xbdevicefixture.h"
#include "vandre/driver/xbox/qvxbcache.h"
#include "vandre/driver/xbox/qvxbrenderstate.h"
#include "vandre/world/pipe/p2/xbox/qpxbpixelshader.h"
#include "vandre/world/pipe/p2/xbox/qxxbrender.h"
#include "vandre/world/qpmaterial.h"
#include "vandre/world/qpworld.h"

namespace gfx = platform::gfx;

namespace {

// A block of meshes over the given materials, one triangle each.
struct Block {
    QxXboxInstancedHeader header{};
    std::vector<QxXboxInstancedMesh> meshes;
    uint16_t indices[3] = {0, 1, 2};

    // The meshes point at this object's own indices array, so a Block has to stay where it was
    // built. The header takes its begin and end only after the loop, since growing the vector can
    // move the records.
    explicit Block(std::vector<QpMaterial*> materials) {
        for (QpMaterial* material : materials) {
            QxXboxInstancedMesh mesh{};
            mesh.numIndices = 3;
            mesh.indexBuffer = indices;
            mesh.material = material;
            meshes.push_back(mesh);
        }
        header.primType = gfx::D3DPT_TRIANGLELIST;
        header.numMeshes = static_cast<uint16_t>(meshes.size());
        header.begin = meshes.data();
        header.end = meshes.data() + meshes.size();
    }
};

constexpr uint32_t lit = qxXBRENDERLIGHT, prelit = qxXBRENDERPRELIT,
                   modulate = qxXBRENDERMODULATE;

class QxXbRenderTest : public test::XbStartedDeviceTest {
protected:
    void RegisterExtensions() override { ASSERT_TRUE(QpWorldPluginAttach()); }
    // Materials go first because they can hold pixel shaders. The current shader is then unset
    // before the material shader support closes, all while the device is still running.
    void TearDown() override {
        for (QpMaterial* material : materials) QpMaterialDestroy(material);
        QvXboxSetCurrentPixelShader(nullptr);
        _qpXboxMaterialPixelShaderClose();
        test::XbStartedDeviceTest::TearDown();
    }
    QpMaterial* Material(QvRGBA color, float ambient = 1, float diffuse = 1) {
        QpMaterial* material = QpMaterialCreate();
        material->color = color;
        material->surfaceProps.ambient = ambient;
        material->surfaceProps.diffuse = diffuse;
        materials.push_back(material);
        return material;
    }
    // Lighting goes through the cache and is flushed before the log is cleared; otherwise the
    // setup's own state writes would be counted as the callback's.
    void Render(Block& block, bool lightingOn, uint32_t flags) {
        QvXboxSetCachedRenderState(gfx::D3DRS_LIGHTING, lightingOn ? 1 : 0);
        _qvXbFlushCacheBuffer();
        device.log.clear();
        _qxXbDefaultRenderCallback(&block.header, nullptr, 1, flags);
    }
    // Picks out writes of the texture factor, state 148, and of the colour operation of stage 1,
    // in the order the device received them.
    std::vector<std::string> Stage1AndFactor() const {
        return Log({"D3DDevice_SetRenderState(148,", "D3DDevice_SetTextureStageState(1, 12,"});
    }
    std::vector<QpMaterial*> materials;
};

// The factors are ARGB words in decimal: 4294901760 is 0xFFFF0000, opaque red; 4278190080 is
// 0xFF000000, opaque black; 2147483648 is 0x80000000, black with alpha 128. Operation 4 is
// modulate. Opaque white would be all ones and change nothing, so no write is expected.
TEST_F(QxXbRenderTest, TheTextureFactorCarriesWhatLightingCannot) {
    struct Case {
        const char* what;
        QvRGBA color;
        bool lightingOn;
        uint32_t flags;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"pre-lit, lit, modulated red", {255, 0, 0, 255}, true, lit | prelit | modulate,
         {"D3DDevice_SetRenderState(148, 4294901760)", "D3DDevice_SetTextureStageState(1, 12, 4)"}},
        {"unlit, asking for light, no pre-light", {255, 0, 0, 255}, false, lit,
         {"D3DDevice_SetRenderState(148, 4278190080)", "D3DDevice_SetTextureStageState(1, 12, 4)"}},
        {"the same, modulated: only the material alpha", {255, 0, 0, 128}, false, lit | modulate,
         {"D3DDevice_SetRenderState(148, 2147483648)", "D3DDevice_SetTextureStageState(1, 12, 4)"}},
        {"opaque white needs no second stage", {255, 255, 255, 255}, true, lit | prelit | modulate,
         {}},
    };
    for (const Case& c : cases) {
        Block block({Material(c.color)});
        Render(block, c.lightingOn, c.flags);
        std::vector<std::string> got = Stage1AndFactor();
        // The stage is switched off again after the last mesh, through the cache.
        if (!c.expected.empty()) {
            ASSERT_FALSE(got.empty()) << c.what;
            got.resize(c.expected.size());
        }
        EXPECT_EQ(got, c.expected) << c.what;
        EXPECT_EQ(Log({"D3DDevice_DrawIndexedVertices"}).size(), 1u) << c.what;
    }
}

// Two neighbouring meshes share the red material, so three draws need only two material writes.
TEST_F(QxXbRenderTest, MaterialsAndStagesAreWrittenOnlyWhenTheyChange) {
    QpMaterial* red = Material({255, 0, 0, 255}, 0.5f, 0.75f);
    QpMaterial* blue = Material({0, 0, 255, 255});
    Block block({red, red, blue});
    Render(block, true, lit | modulate);  // not pre-lit: the colour goes into the material
    EXPECT_EQ(Log({"D3DDevice_SetMaterial"}).size(), 2u);
    EXPECT_EQ(Log({"D3DDevice_DrawIndexedVertices"}).size(), 3u);
    EXPECT_TRUE(Log({"D3DDevice_SetRenderState(148,"}).empty());
    // Lighting on: colour vertex, emissive and diffuse sources follow the flags.
    uint32_t value = 1;
    // The value starts at 1, so the zero checked next must have been read from the cache.
    QvXboxGetCachedRenderState(gfx::D3DRS_COLORVERTEX, &value);
    EXPECT_EQ(value, 0u);
    // Vertex alpha together with the pre-lit flag turns vertex colours on; a source value of 1
    // takes the colour from the vertex instead of the material.
    block.header.vertexAlpha = 1;
    Render(block, true, lit | prelit);
    QvXboxGetCachedRenderState(gfx::D3DRS_COLORVERTEX, &value);
    EXPECT_EQ(value, 1u);
    QvXboxGetCachedRenderState(gfx::D3DRS_EMISSIVEMATERIALSOURCE, &value);
    EXPECT_EQ(value, 1u);
    QvXboxGetCachedRenderState(gfx::D3DRS_DIFFUSEMATERIALSOURCE, &value);
    EXPECT_EQ(value, 1u);
}

// The shaded mesh is drawn first and the plain one second, so the draw has to return from a pixel
// shader to the texture stages midway.
TEST_F(QxXbRenderTest, LeavingAPixelShaderReforcesBothStages) {
    gfx::D3DPIXELSHADERDEF definition{};
    definition.PSCombinerCount = 1;
    QpXboxPixelShader* shader = QpXboxPixelShaderCreate(&definition);
    ASSERT_NE(shader, nullptr);
    QpMaterial* plain = Material({255, 0, 0, 255});
    QpMaterial* shaded = Material({255, 0, 0, 255});
    QpXboxMaterialSetPixelShader(shaded, shader);
    QpXboxPixelShaderDestroy(shader);  // the material holds it
    Block block({shaded, plain});
    // Stages left over from an earlier draw.
    QvXboxSetCachedTextureStageState(0, gfx::D3DTSS_COLOROP, gfx::D3DTOP_MODULATE);
    // Render flushes these modulate values to the device before it clears the log, so the stage
    // writes checked below come from the draw itself.
    QvXboxSetCachedTextureStageState(1, gfx::D3DTSS_COLOROP, gfx::D3DTOP_MODULATE);
    Render(block, false, 0);  // unlit: the factor stage is in play, here all ones
    // One call sets the shader for the first mesh and one removes it for the second.
    EXPECT_EQ(Log({"D3DDevice_SetPixelShader"}).size(), 2u);
    // Back to the combiners: stage 0 is forced, and stage 1 too although the
    // factor never changed from its all-ones start.
    EXPECT_EQ(Log({"D3DDevice_SetTextureStageState(0, 12,", "D3DDevice_SetTextureStageState(1, 12,"}),
              (std::vector<std::string>{"D3DDevice_SetTextureStageState(0, 12, 2)",
                                        "D3DDevice_SetTextureStageState(1, 12, 1)"}));
}

}  // namespace
