/*
 * Checks the Xbox light setup by making lights, calling the driver's light functions and reading
 * back what the device then holds. The fixture keeps one world as the current one, and its helper
 * puts each light on a frame of its own, in that world or outside it. Lights in the world go
 * through _qvXBLightsGlobalEnable, while local ones are handed straight to _qxXBLightLocalEnable;
 * both move the caller's index past the hardware lights they fill. QvXboxLightsEnable then
 * switches a number of those slots on or off, and the device log shows the exact calls.
 */
#include "vandre/world/pipe/p2/xbox/qpxblights.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gfx/d3d.h"
#include "tests/vandre/driver/xbox/xbdevicefixture.h"
#include "vandre/src/qvcolor.h"
#include "vandre/src/qvframe.h"
#include "vandre/world/qplight.h"
#include "vandre/world/qpworld.h"
#include "vandre/world/qpwrldobj.h"

namespace gfx = platform::gfx;

namespace {

class QpXbLightsTest : public test::XbStartedDeviceTest {
protected:
    void RegisterExtensions() override { ASSERT_TRUE(QpWorldPluginAttach()); }
    void SetUp() override {
        test::XbStartedDeviceTest::SetUp();
        const QvBBox box = {{100, 100, 100}, {-100, -100, -100}};
        world = QpWorldCreate(&box);
        ASSERT_NE(world, nullptr);
        QVSRCGLOBAL(currentWorld) = reinterpret_cast<QvWorld*>(world);
        // The number of enabled lights lives outside the fixture, so it is brought to 0 here and
        // the log cleared afterwards; a test then sees only its own calls.
        QvXboxLightsEnable(0, false);
        device.log.clear();
    }
    void TearDown() override {
        QvXboxLightsEnable(0, false);
        QVSRCGLOBAL(currentWorld) = nullptr;
        // The frame is fetched before it is detached, since the fixture keeps no other pointer to
        // it. Types from qpLIGHTPOSITIONINGSTART up skip the removal because the tests keep them
        // out of the world.
        for (QpLight* light : lights) {
            QvFrame* frame = QpLightGetFrame(light);
            if (QpLightGetType(light) < qpLIGHTPOSITIONINGSTART) QpWorldRemoveLight(world, light);
            QpLightSetFrame(light, nullptr);
            QvFrameDestroy(frame);
            QpLightDestroy(light);
        }
        QpWorldDestroy(world);
        test::XbStartedDeviceTest::TearDown();
    }

    // Passing false for global leaves the light out of the world, as the local test needs; either
    // way it is stored in lights, so TearDown destroys it and its frame.
    QpLight* Light(int32_t type, QvRGBAReal colour, int32_t flags, bool global = true) {
        QpLight* light = QpLightCreate(type);
        QpLightSetColor(light, &colour);
        QpLightSetFlags(light, flags);
        QvFrame* frame = QvFrameCreate();
        const QvV3d at = {1, 2, 3};
        QvFrameTranslate(frame, &at, qvCOMBINE_REPLACE);
        QpLightSetFrame(light, frame);
        if (global) QpWorldAddLight(world, light);
        lights.push_back(light);
        return light;
    }
    static gfx::D3DLIGHT8 HardwareLight(uint32_t index) {
        gfx::D3DLIGHT8 light{};
        gfx::D3DDevice_GetLight(index, &light);
        return light;
    }

    QpWorld* world = nullptr;
    std::vector<QpLight*> lights;
};

TEST_F(QpXbLightsTest, AmbientSumsClampAndDirectionalLightsAreNumbered) {
    Light(qpLIGHTAMBIENT, {0.3f, 0.3f, 0.3f, 1}, qpLIGHTLIGHTATOMICS);
    Light(qpLIGHTAMBIENT, {0.9f, 0.1f, 0.1f, 1}, qpLIGHTLIGHTATOMICS | qpLIGHTLIGHTWORLD);
    Light(qpLIGHTAMBIENT, {1, 1, 1, 1}, qpLIGHTLIGHTWORLD);  // not for atomics
    Light(qpLIGHTDIRECTIONAL, {0.5f, 0.25f, 1, 1}, qpLIGHTLIGHTATOMICS);

    int32_t index = 0;
    // Red adds up to 0.3 + 0.9 = 1.2 and clamps to 0xFF; green and blue reach 0.3 + 0.1 = 0.4,
    // which is 102 or 0x66. Ambient lights take no hardware slot, so the index counts the
    // directional light alone.
    EXPECT_TRUE(_qvXBLightsGlobalEnable(&index, qpLIGHTLIGHTATOMICS, true));
    EXPECT_EQ(index, 1);
    EXPECT_EQ(gfx::D3DDevice_GetRenderState(115), 0xFFFF6666u);
    const gfx::D3DLIGHT8 directional = HardwareLight(0);
    EXPECT_EQ(directional.Type, 3u);
    EXPECT_EQ(directional.Diffuse.g, 0.25f);
    EXPECT_EQ(directional.Direction.z, 1.0f);  // the frame's at

    // Without normals: no directional light, the ambient still.
    index = 0;
    device.log.clear();
    EXPECT_TRUE(_qvXBLightsGlobalEnable(&index, qpLIGHTLIGHTATOMICS, false));
    EXPECT_EQ(index, 0);
    EXPECT_TRUE(Log({"D3DDevice_SetLight"}).empty());

    // No light matches: false, and ambient black with alpha 0.
    EXPECT_FALSE(_qvXBLightsGlobalEnable(&index, 0x04, true));
    EXPECT_EQ(gfx::D3DDevice_GetRenderState(115), 0u);
}

TEST_F(QpXbLightsTest, LocalLightsByType) {
    struct Case {
        int32_t type;
        bool set;
        uint32_t d3dType;
        float theta;
        float phi;
    };
    // The cone angle is half the cone, so 0.4 gives a Phi of 0.8. A plain spot has Theta equal to
    // Phi and so a hard edge; the soft one has Theta 0 and fades from its axis outwards.
    const Case cases[] = {
        {qpLIGHTPOINT, true, 1, 0, 0},
        {qpLIGHTSPOT, true, 2, 0.8f, 0.8f},
        {qpLIGHTSPOTSOFT, true, 2, 0, 0.8f},
        {qpLIGHTAMBIENT, false, 0, 0, 0},
    };
    // Starting at 2 shows that the slot comes from the caller's index: the point light fills 2 and
    // the spots 3 and 4. The refused ambient light leaves it at 5.
    int32_t index = 2;
    for (const Case& c : cases) {
        QpLight* light = Light(c.type, {1, 0.5f, 0, 1}, qpLIGHTLIGHTATOMICS, false);
        QpLightSetRadius(light, 4.0f);
        QpLightSetConeAngle(light, 0.4f);
        const int32_t before = index;
        EXPECT_EQ(_qxXBLightLocalEnable(light, &index), c.set) << c.type;
        if (!c.set) {
            EXPECT_EQ(index, before);
            continue;
        }
        EXPECT_EQ(index, before + 1);
        const gfx::D3DLIGHT8 hw = HardwareLight(static_cast<uint32_t>(before));
        EXPECT_EQ(hw.Type, c.d3dType) << c.type;
        EXPECT_FLOAT_EQ(hw.Theta, c.theta) << c.type;
        EXPECT_FLOAT_EQ(hw.Phi, c.phi) << c.type;
        EXPECT_EQ(hw.Range, 4.0f);
        // The quadratic term is 5 / radius², here 5 / 16 for the radius of 4.
        EXPECT_FLOAT_EQ(hw.Attenuation2, 5.0f / 16);
        EXPECT_EQ(hw.Attenuation0, 1.0f);
        EXPECT_EQ(hw.Position.y, 2.0f);
        EXPECT_EQ(hw.Diffuse.g, 0.5f);
    }
}

TEST_F(QpXbLightsTest, EnablingSwitchesExactRangesAndCapsAtEight) {
    gfx::D3DLIGHT8 light{};
    light.Type = 3;
    light.Direction = {0, 0, 1};
    for (uint32_t i = 0; i < 10; ++i) gfx::D3DDevice_SetLight(i, &light);
    device.log.clear();

    // Only the difference from the previous count is switched: going from 3 to 1 turns off 2 and
    // then 1, from the top down, and going back to 3 turns on 1 and 2 without touching 0.
    QvXboxLightsEnable(3, true);
    QvXboxLightsEnable(1, true);
    QvXboxLightsEnable(3, true);
    QvXboxLightsEnable(3, true);  // nothing to change
    EXPECT_EQ(Log({"D3DDevice_LightEnable"}),
              (std::vector<std::string>{
                  "D3DDevice_LightEnable(0, true)", "D3DDevice_LightEnable(1, true)",
                  "D3DDevice_LightEnable(2, true)", "D3DDevice_LightEnable(2, false)",
                  "D3DDevice_LightEnable(1, false)", "D3DDevice_LightEnable(1, true)",
                  "D3DDevice_LightEnable(2, true)"}));
    EXPECT_EQ(gfx::D3DDevice_GetRenderState(102), 1u);

    // Only ambient light: lit with none enabled.
    QvXboxLightsEnable(0, true);
    EXPECT_EQ(_qvXBLightsEnabledCount(), 0);
    EXPECT_EQ(gfx::D3DDevice_GetRenderState(102), 1u);
    QvXboxLightsEnable(2, false);
    EXPECT_EQ(gfx::D3DDevice_GetRenderState(102), 0u);
    EXPECT_TRUE(AssertTexts().empty());

    // Ten is over the limit, so the count is cut to 8 and the assert reported. The empty check
    // just before makes sure the text comes from this call.
    QvXboxLightsEnable(10, true);
    EXPECT_EQ(_qvXBLightsEnabledCount(), 8);
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(AssertTexts(), (std::vector<std::string>{"numLights <= qvXBMAXLIGHTS"}));
    }
}

}  // namespace
