// Light entities: attribute commands, type swaps that keep the light's
// settings and world, and the colour of a TOVULight from colour and intensity.
#include "framework/modules/lights/baselight.h"

#include <gtest/gtest.h>

#include "framework/toolkits/world/level.h"
#include "tests/framework/core/entity/entityfixture.h"
#include "tests/support/configuration.h"
#include "tests/support/recording.h"
#include "tools/models/qpbspworld.h"
#include "vandre/src/qvframe.h"
#include "vandre/world/qplight.h"
#include "vandre/world/qpwrldobj.h"

namespace {

class LightTest : public test::EntityTest {
protected:
    void SetUp() override {
        test::EntityTest::SetUp();
        if (HasFatalFailure()) return;
        // The classes must be known before a test's packet asks for one by name.
        RegisterLightClasses();
        world = models::BspWorld(models::BspWorldSpec{});
        ASSERT_NE(world, nullptr);
        // The active world is set before any light is made, since lights that join a world while
        // handling their attributes join this one.
        CLevel::SetActiveWorld(world);
    }
    void TearDown() override {
        sim.reset();  // the lights leave the world before it goes
        // The active world is cleared before it is destroyed, so the level never points at a freed
        // world.
        CLevel::SetActiveWorld(nullptr);
        if (world != nullptr) QpWorldDestroy(world);
        test::EntityTest::TearDown();
    }
    template <class T>
    T* Light(const char* className, uint32_t n, void (*commands)(test::AttributePacketBuilder&)) {
        // Builds and runs a packet that creates one light, then looks it up by the same Guid. The
        // commands are written after the section of the light's own class is opened, so a test
        // that sets base settings has to open "BaseLight" itself.
        test::AttributePacketBuilder b;
        b.Create(className).Instance(Guid(0xE, 0, 0, n)).CreationFlags(1);
        b.Section(className);
        commands(b);
        Create(b);
        return Find<T>(Guid(0xE, 0, 0, n));
    }
    // Packs the colour as one four-byte command in the order red, green, blue, alpha.
    static void Rgba(test::AttributePacketBuilder& b, uint32_t id, uint8_t r, uint8_t g, uint8_t bl, uint8_t a) {
        const uint8_t bytes[4] = {r, g, bl, a};
        b.Command(id, bytes, 4);
    }
    test::RecordingAssertHandler asserts;
    QpWorld* world = nullptr;
};

TEST_F(LightTest, ATypeSwapKeepsFrameRadiusColourConeFlagsAndWorld) {
    ColorLight* light = Light<ColorLight>("ColorLight", 1, [](test::AttributePacketBuilder& b) {
        Rgba(b, 0, 255, 0, 51, 255);
        // Kind 1 gives a directional light, the cone of 90 degrees is stored as pi / 2 radians,
        // and flags choice 1 lights atomics only. The blue byte above becomes 51 / 255 = 0.2.
        b.Section("BaseLight").U32(0, 1).F32(1, 90.0f).F32(2, 20.0f).U32(3, 1);
    });
    ASSERT_NE(light, nullptr);
    QpLight* engine = light->GetLight();
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(QpLightGetType(engine), qpLIGHTDIRECTIONAL);
    EXPECT_EQ(QpLightGetWorld(engine), world);
    EXPECT_NEAR(QpLightGetConeAngle(engine), 1.5707963f, 1e-6f);
    EXPECT_EQ(QpLightGetRadius(engine), 20.0f);
    EXPECT_EQ(QpLightGetFlags(engine), qpLIGHTLIGHTATOMICS);
    EXPECT_NEAR(QpLightGetColor(engine)->blue, 0.2f, 1e-6f);
    // Kept to show that the swap hands over the same frame, so whatever holds or moves that frame
    // still moves the light.
    QvFrame* frame = QpLightGetFrame(engine);

    light->SetLightType(qpLIGHTPOINT);
    // The engine light is fetched again after the swap instead of reusing the earlier pointer,
    // which may no longer be the light in use.
    QpLight* point = light->GetLight();
    EXPECT_EQ(QpLightGetType(point), qpLIGHTPOINT);
    EXPECT_EQ(QpLightGetFrame(point), frame);
    EXPECT_EQ(QpLightGetRadius(point), 20.0f);
    EXPECT_NEAR(QpLightGetColor(point)->blue, 0.2f, 1e-6f);
    EXPECT_EQ(QpLightGetFlags(point), qpLIGHTLIGHTATOMICS);
    EXPECT_EQ(QpLightGetWorld(point), world);

    // Kind 0 leaves the world; a later type lights outside any world until
    // AddToWorld puts it in the active one.
    light->SetLightType(0);
    EXPECT_EQ(QpLightGetWorld(light->GetLight()), nullptr);
    light->SetLightType(qpLIGHTAMBIENT);
    EXPECT_EQ(QpLightGetWorld(light->GetLight()), nullptr);
    light->AddToWorld();
    EXPECT_EQ(QpLightGetWorld(light->GetLight()), world);
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(LightTest, TOVULightColourIsTheColourTimesTheIntensityInEitherOrder) {
    // The two lights get the same three commands in different orders: kind, intensity, colour
    // here, and colour, intensity, kind below. Each setter must therefore combine its value with
    // what is already stored.
    TOVULight* a = Light<TOVULight>("TOVULight", 1, [](test::AttributePacketBuilder& b) {
        b.U32(0, 3).F32(5, 0.5f);
        Rgba(b, 4, 200, 100, 50, 255);
    });
    TOVULight* b = Light<TOVULight>("TOVULight", 2, [](test::AttributePacketBuilder& p) {
        Rgba(p, 4, 200, 100, 50, 255);
        p.F32(5, 0.5f).U32(0, 3);
    });
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    for (TOVULight* light : {a, b}) {
        const QvRGBAReal* c = QpLightGetColor(light->GetLight());
        // 200 * 0.5 = 100, then divided by 255 for the engine's range of 0 to 1; green and blue go
        // the same way.
        EXPECT_NEAR(c->red, 100.0f / 255.0f, 1e-6f);
        EXPECT_NEAR(c->green, 50.0f / 255.0f, 1e-6f);
        EXPECT_NEAR(c->blue, 25.0f / 255.0f, 1e-6f);
        EXPECT_EQ(QpLightGetWorld(light->GetLight()), world);
    }
    // Intensity scales red, green and blue but not alpha: 255 stays 1.0, not 0.5.
    EXPECT_EQ(QpLightGetColor(a->GetLight())->alpha, 1.0f);
}

TEST_F(LightTest, AnIllegalKindIsReportedAndIgnoredAndAFlagsChoiceOverTwoIsIgnored) {
    BaseLight* light = Light<BaseLight>("BaseLight", 1, [](test::AttributePacketBuilder& b) {
        // Kind 6 is refused with a report and leaves the kind at 0. Flags choice 3 is dropped
        // without one, so the light keeps both flags and the report count below stays at one.
        b.U32(0, 6).U32(3, 3);
    });
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->GetLightType(), 0u);
    EXPECT_EQ(QpLightGetFlags(light->GetLight()), qpLIGHTLIGHTATOMICS | qpLIGHTLIGHTWORLD);
    ASSERT_EQ(asserts.reports.size(), test::Reported(1));
    // Whether a failed check is reported depends on the build, so the message is read only where
    // there is one.
    if constexpr (test::kReportsChecks) {
        EXPECT_NE(asserts.reports[0].message.find("BaseLight::HandleAttributes illegal parameter value."),
                  std::string::npos);
    }
    EXPECT_EQ(QpLightGetWorld(light->GetLight()), nullptr);  // a plain BaseLight joins no world
}

}  // namespace
