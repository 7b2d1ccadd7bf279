/*
 * Checks pixel shaders built from a D3DPIXELSHADERDEF: their layout, their reference counts and
 * where their constants go. Creating the first shader finds out where the device's shader object
 * keeps its definition, and that layout is kept until _qpXboxMaterialPixelShaderClose. Materials
 * share a shader by counting references, and a cloned material counts as one more holder.
 * Constants are written into the shader's own copy of the definition through its register
 * mappings, and go on to the device as render states while that shader is current.
 */
#include "vandre/world/pipe/p2/xbox/qpxbpixelshader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/gfx/d3d.h"
#include "tests/vandre/driver/xbox/xbdevicefixture.h"
#include "vandre/driver/xbox/qvxbrenderstate.h"
#include "vandre/world/qpmaterial.h"
#include "vandre/world/qpworld.h"

namespace gfx = platform::gfx;

namespace {

// Register 0 feeds stage 0's C0 and register 2 stage 1's; register 3 feeds
// stage 0's C1; the final combiner takes registers 4 and 2.
gfx::D3DPIXELSHADERDEF Definition() {
    gfx::D3DPIXELSHADERDEF definition{};
    // Each hex digit names the register for one stage, the lowest digit for stage 0, and 0xF marks
    // a stage without one. So 0x20 gives register 0 to stage 0 and register 2 to stage 1. In the
    // final combiner's 0x24, the low digit 4 feeds its constant 0 and the 2 its constant 1.
    definition.PSC0Mapping = 0xFFFFFF20u;
    definition.PSC1Mapping = 0xFFFFFFF3u;
    definition.PSFinalCombinerConstants = 0x24u;
    definition.PSCombinerCount = 2;
    return definition;
}

class QpXbPixelShaderTest : public test::XbStartedDeviceTest {
protected:
    void RegisterExtensions() override { ASSERT_TRUE(QpWorldPluginAttach()); }
    void TearDown() override {
        // The device lets go of the current shader before the module behind it is closed.
        QvXboxSetCurrentPixelShader(nullptr);
        _qpXboxMaterialPixelShaderClose();
        test::XbStartedDeviceTest::TearDown();
    }
};

TEST_F(QpXbPixelShaderTest, ShadersCopyTheDeviceLayoutAndPointAtTheirOwnDefinition) {
    const gfx::D3DPIXELSHADERDEF definition = Definition();
    QpXboxPixelShader* shader = QpXboxPixelShaderCreate(&definition);
    ASSERT_NE(shader, nullptr);
    uint32_t p = 0, q = 0;
    _qpXboxPixelShaderGetLayout(&p, &q);
    EXPECT_EQ(p, offsetof(gfx::D3DPixelShader, PSDef));
    EXPECT_EQ(q, offsetof(gfx::D3DPixelShader, pPSDef));
    const gfx::D3DPixelShader* d3d = QpXboxPixelShaderGetD3D(shader);
    // The device's object points at the definition inside the shader itself, not at the caller's
    // struct, so the caller's may go away and constants set later are seen through the same
    // pointer.
    EXPECT_EQ(d3d->pPSDef, QpXboxPixelShaderGetDefinition(shader));
    EXPECT_EQ(std::memcmp(d3d->pPSDef, &definition, sizeof definition), 0);
    EXPECT_EQ(_qpXboxPixelShaderGetRefCount(shader), 1);

    // The device takes it as a shader of its own.
    QvXboxSetCurrentPixelShader(d3d);
    EXPECT_EQ(gfx::D3DDevice_GetPixelShader(), d3d);
    // Unset before it is destroyed, so the device is not left with a pointer to a shader that is
    // gone.
    QvXboxSetCurrentPixelShader(nullptr);
    QpXboxPixelShaderDestroy(shader);

    // A close forgets the layout; the next creation probes again.
    _qpXboxMaterialPixelShaderClose();
    _qpXboxPixelShaderGetLayout(&p, &q);
    EXPECT_EQ(p + q, 0u);
    shader = QpXboxPixelShaderCreate(&definition);
    ASSERT_NE(shader, nullptr);
    _qpXboxPixelShaderGetLayout(&p, &q);
    EXPECT_EQ(p, 16u);
    QpXboxPixelShaderDestroy(shader);
    EXPECT_TRUE(AssertTexts().empty());
}

TEST_F(QpXbPixelShaderTest, MaterialsHoldReferencesAndCopiesShare) {
    const gfx::D3DPIXELSHADERDEF definition = Definition();
    QpXboxPixelShader* shader = QpXboxPixelShaderCreate(&definition);
    ASSERT_NE(shader, nullptr);
    QpMaterial* a = QpMaterialCreate();
    QpMaterial* b = QpMaterialCreate();
    QpXboxMaterialSetPixelShader(a, shader);
    QpXboxMaterialSetPixelShader(b, shader);
    QpXboxMaterialSetPixelShader(b, shader);  // the same again changes nothing
    // One reference belongs to the creator and one to each material. Setting the same shader again
    // must not count twice, or b would hold a reference it gives back only once.
    EXPECT_EQ(_qpXboxPixelShaderGetRefCount(shader), 3);
    QpMaterial* copy = QpMaterialClone(a);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(QpXboxMaterialGetPixelShader(copy), shader);
    EXPECT_EQ(_qpXboxPixelShaderGetRefCount(shader), 4);

    // Destroying gives up only the creator's reference. With those of the copy and of a gone too,
    // 4 - 3 = 1 is left, the one b holds.
    QpXboxPixelShaderDestroy(shader);
    QpMaterialDestroy(copy);
    QpMaterialDestroy(a);
    EXPECT_EQ(_qpXboxPixelShaderGetRefCount(shader), 1);
    // Setting null gives up b's reference, the last one, so the shader pointer is not used after
    // this call.
    QpXboxMaterialSetPixelShader(b, nullptr);
    EXPECT_EQ(QpXboxMaterialGetPixelShader(b), nullptr);
    QpMaterialDestroy(b);  // the last reference: the shader goes back to its pool
    EXPECT_TRUE(AssertTexts().empty());

    // A count already at 0 is reported and left alone.
    alignas(16) uint8_t released[512] = {};
    auto* stale = reinterpret_cast<QpXboxPixelShader*>(released);
    QpXboxPixelShaderDestroy(stale);
    _qpXboxPixelShaderAddRef(stale);
    EXPECT_EQ(_qpXboxPixelShaderGetRefCount(stale), 0);
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(AssertTexts(), (std::vector<std::string>{"count > 0", "count > 0"}));
    }
}

TEST_F(QpXbPixelShaderTest, ConstantsGoWhereTheirRegistersAreMapped) {
    const gfx::D3DPIXELSHADERDEF definition = Definition();
    QpXboxPixelShader* shader = QpXboxPixelShaderCreate(&definition);
    ASSERT_NE(shader, nullptr);
    const gfx::D3DPIXELSHADERDEF* def = QpXboxPixelShaderGetDefinition(shader);

    const float colours[3][4] = {{0.5f, 1.0f, 0.0f, 2.0f}, {-1.0f, 0.25f, 0.75f, 1.0f}, {0, 0, 0, 1}};
    // Components are clamped to 0..1, scaled by 255 and truncated, the first one going to the
    // lowest byte: 0.5 gives 127 or 0x7F, and 2.0 is held at 0xFF.
    QpXboxPixelShaderSetConstant(shader, 0, colours[0], 1);
    EXPECT_EQ(def->PSConstant0[0], 0xFF00FF7Fu);
    QpXboxPixelShaderSetConstant(shader, 2, colours[1], 1);
    EXPECT_EQ(def->PSConstant0[1], 0xFFBF3F00u);
    EXPECT_EQ(def->PSFinalCombinerConstant1, 0xFFBF3F00u);
    EXPECT_EQ(def->PSConstant0[2], 0u);  // the scan stops at the trailing 0xF nibbles

    // While live, changes reach the device's states at once, only when new.
    QvXboxSetCurrentPixelShader(QpXboxPixelShaderGetD3D(shader));
    device.log.clear();
    const uint32_t values[3] = {0x11223344u, 0x55667788u, 0x99AABBCCu};
    // Three values from register 2 on fill registers 2, 3 and 4. Register 2 is mapped twice, to
    // stage 1's C0 and to the final combiner, so three values make four state changes.
    QpXboxPixelShaderSetConstantFast(shader, 2, values, 3);
    EXPECT_EQ(Log({"D3DDevice_SetRenderState"}),
              (std::vector<std::string>{"D3DDevice_SetRenderState(11, 287454020)",
                                        "D3DDevice_SetRenderState(44, 287454020)",
                                        "D3DDevice_SetRenderState(18, 1432778632)",
                                        "D3DDevice_SetRenderState(43, 2578103244)"}));
    device.log.clear();
    QpXboxPixelShaderSetConstantFast(shader, 2, values, 1);
    EXPECT_TRUE(Log({"D3DDevice_SetRenderState"}).empty());
    EXPECT_TRUE(Messages().empty());

    // An unused register is reported; one of 16 or more refused.
    QpXboxPixelShaderSetConstant(shader, 5, colours[2], 1);
    ASSERT_EQ(Messages().size(), test::Reported(1));
    if constexpr (test::kReportsChecks) {
        EXPECT_NE(Messages()[0].find(": The constant #5 is set but never used."), std::string::npos);
    }
    // Two registers from 15 on reach 16, which is past the last one and trips the assert.
    QpXboxPixelShaderSetConstant(shader, 15, colours[0], 2);
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(AssertTexts(), (std::vector<std::string>{"index < 16"}));
    }
    QvXboxSetCurrentPixelShader(nullptr);
    QpXboxPixelShaderDestroy(shader);
}

}  // namespace
