// The glue's effect lights: at most four, their defaults, placement and
// destruction with their frames.
#include <gtest/gtest.h>

#include <vector>

#include "framework/toolkits/world/level.h"
#include "pyra/src/glue/vfxglue.h"
#include "tests/vandre/world/qpworldfixture.h"
#include "tools/models/qpbspworld.h"
#include "vandre/src/qvframe.h"
#include "vandre/world/qplight.h"
#include "vandre/world/qpwrldobj.h"

namespace {

// Owns a world and every light made through Make. Each test gets an active level to put lights in,
// and TearDown destroys whatever lights the test left.
class GlueLightTest : public test::WorldEngineTest {
protected:
    void SetUp() override {
        test::WorldEngineTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be asked
        // for before the world is built.
        if (HasFatalFailure()) return;
        world = models::BspWorld(models::BspWorldSpec{});
        ASSERT_NE(world, nullptr);
        CLevel::SetActiveWorld(world);
    }
    void TearDown() override {
        // Lights go first, while their world is still active and alive. The count must then be
        // zero, so a light made without Make would fail here.
        for (QpLight* light : lights) VFXGlue_DestroyLight(light);
        EXPECT_EQ(VFXGlue_NumEffectLights(), 0);
        CLevel::SetActiveWorld(nullptr);
        QpWorldDestroy(world);
        test::WorldEngineTest::TearDown();
    }
    QpLight* Make() {
        QpLight* light = VFXGlue_CreateLight(qpLIGHTPOINT, qpLIGHTLIGHTATOMICS);
        // A refused light is not tracked: the fifth Make returns null and leaves four entries.
        if (light != nullptr) lights.push_back(light);
        return light;
    }
    void Destroy(QpLight* light) {
        VFXGlue_DestroyLight(light);
        std::erase(lights, light);
    }
    static int LightsIn(QpWorld* w) {
        int n = 0;
        QpWorldForAllLights(
            w, [](QpLight* l, void* count) { ++*static_cast<int*>(count); return l; }, &n);
        return n;
    }
    QpWorld* world = nullptr;
    std::vector<QpLight*> lights;
};

TEST_F(GlueLightTest, FourLightsAtMostAndAFreedPlaceIsTakenAgain) {
    for (int i = 0; i < 4; ++i) ASSERT_NE(Make(), nullptr) << i;
    EXPECT_EQ(Make(), nullptr);
    EXPECT_EQ(VFXGlue_NumEffectLights(), 4);
    VFXGlue_DestroyLight(nullptr);
    EXPECT_EQ(VFXGlue_NumEffectLights(), 4);
    // A place in the middle is freed, so the next Make succeeds only if that gap can be taken
    // again. The pointer is passed by value, so erasing its entry does not disturb the argument.
    Destroy(lights[1]);
    EXPECT_EQ(VFXGlue_NumEffectLights(), 3);
    EXPECT_NE(Make(), nullptr);
    EXPECT_EQ(Make(), nullptr);
}

TEST_F(GlueLightTest, ANewLightHasTheDefaultsAndStandsInTheLevel) {
    QpLight* light = Make();
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(QpLightGetType(light), qpLIGHTPOINT);
    EXPECT_EQ(QpLightGetFlags(light), qpLIGHTLIGHTATOMICS);
    EXPECT_EQ(QpLightGetRadius(light), 100.0f);
    EXPECT_NEAR(QpLightGetConeAngle(light), 0.7853981f, 1e-5f);
    const QvRGBAReal* c = QpLightGetColor(light);
    EXPECT_EQ(c->red + c->green + c->blue + c->alpha, 4.0f);
    EXPECT_EQ(QpLightGetWorld(light), world);
    ASSERT_NE(QpLightGetFrame(light), nullptr);
    EXPECT_EQ(LightsIn(world), 1);

    const vec4flt position = {{1.0f, 2.0f, 3.0f}, 1.0f};
    VFXGlue_SetLightPosition(light, &position);
    EXPECT_EQ(QvFrameGetMatrix(QpLightGetFrame(light))->pos.z, 3.0f);
    mat44flt m;
    mat44flt_Identity(&m);
    // Element 12 is the x of the translation. The identity leaves z at 0, so z going from 3 back
    // to 0 shows that the matrix replaces the earlier position instead of adding to it.
    m.m[12] = 7.0f;
    VFXGlue_SetLightMatrix(light, &m);
    EXPECT_EQ(QvFrameGetMatrix(QpLightGetFrame(light))->pos.x, 7.0f);
    EXPECT_EQ(QvFrameGetMatrix(QpLightGetFrame(light))->pos.z, 0.0f);
    VFXGlue_SetLightRadius(light, 5.0f);
    EXPECT_EQ(QpLightGetRadius(light), 5.0f);
    const vec4flt red = {{1.0f, 0.0f, 0.0f}, 0.5f};
    VFXGlue_SetLightColour(light, &red);
    EXPECT_EQ(QpLightGetColor(light)->green, 0.0f);
    EXPECT_EQ(QpLightGetColor(light)->alpha, 0.5f);

    // Without a frame the placement is left alone.
    QvFrame* frame = QpLightGetFrame(light);
    // The frame pointer is saved first, because once detached the light no longer leads to it and
    // the test must destroy the frame itself.
    QpLightSetFrame(light, nullptr);
    VFXGlue_SetLightPosition(light, &position);
    QvFrameDestroy(frame);
    Destroy(light);
    EXPECT_EQ(LightsIn(world), 0);
}

}  // namespace
