// Effect lights: the light made at construction, the kind, cone, radius and
// flag commands, kind swaps keeping the settings and the frame, the colour,
// the placement of light and atomic, and the world the colour light joins.
#include "framework/modules/fx/cfx_lights/cfxlights.h"

#include <gtest/gtest.h>

#include <vector>

#include "framework/core/attributehandler/classfactory.h"
#include "framework/core/resourcemanager/resourcemanager.h"
#include "framework/toolkits/world/level.h"
#include "tests/framework/core/entity/entityfixture.h"
#include "tests/support/configuration.h"
#include "tests/support/recording.h"
#include "tools/models/qpbspworld.h"
#include "tools/models/qpmodels.h"
#include "tools/streamwriter/attributepacketbuilder.h"
#include "tools/streamwriter/lebytes.h"
#include "vandre/src/qvframe.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qplight.h"
#include "vandre/world/qpwrldobj.h"

namespace {

// The id under which SetUp registers the model, and which the packet built by Light names to get
// it.
const Guid kAtomicId(1, 0, 0, 1);

// The factory functions the class factory calls with the creation packet, one for each light class
// under test.
CAttributeHandler* MakeBase(const AttributePacket* p) { return new CFXBaseLight(p); }
CAttributeHandler* MakeColour(const AttributePacket* p) { return new CFXColorLight(p); }

// Supplies an active world and a registered model, the two things a light takes from its
// surroundings. The lights are created from packets, and the tests then read the engine light
// back.
class CFXLightTest : public test::EntityTest {
protected:
    void RegisterExtensions() override {
        test::EntityTest::RegisterExtensions();
        ASSERT_TRUE(CLevel::PluginAttach());  // the factory's atomics take the level's world hint
    }
    void SetUp() override {
        test::EntityTest::SetUp();
        if (HasFatalFailure()) return;
        CClassFactory::Register(CFXBaseLight::ClassName, MakeBase, sizeof(CFXBaseLight));
        CClassFactory::Register(CFXColorLight::ClassName, MakeColour, sizeof(CFXColorLight));
        world = models::BspWorld(models::BspWorldSpec{});
        ASSERT_NE(world, nullptr);
        // Set before any light is made, since the colour light joins the world that is active at
        // that time.
        CLevel::SetActiveWorld(world);
        model = models::StandaloneAtomic();
        // The packet refers to the model by id, so the record has to exist before the first light
        // is created.
        record = CResourceManager::Add("model", &kAtomicId, "qvID_ATOMIC", model, 0);
    }
    void TearDown() override {
        sim.reset();  // the lights leave the world before it goes
        // Deleting the record doesn't destroy the atomic, so the fixture destroys it itself. The
        // null checks cover a SetUp that stopped early.
        delete record;
        if (model != nullptr) QpAtomicDestroy(model);
        // Cleared before the world is destroyed, so that the level isn't left pointing at a dead
        // world.
        CLevel::SetActiveWorld(nullptr);
        if (world != nullptr) QpWorldDestroy(world);
        test::EntityTest::TearDown();
    }
    // A light of the class placed at x = 5, with the model atomic; `commands`
    // fill the "CFXBaseLight" section, `colour` (when set) the colour one.
    template <class T>
    T* Light(const char* className, uint32_t n, void (*commands)(test::AttributePacketBuilder&),
             const uint8_t* colour = nullptr) {
        test::AttributePacketBuilder b;
        // No creation flags: the sim manager registers what is no Base.
        b.Create(className).Instance(Guid(0xE, 0, 0, n));
        // Command 0 names the model by its 16 byte id and command 1 gives the placement matrix.
        b.Section("CSystemCommands").Command(0, test::GuidBytes(kAtomicId).data(), 16);
        // Four rows of four floats: right, up, at and position. The last row, 5, 0, 0, puts the
        // light at x = 5.
        const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 0, 0, 1};
        b.Command(1, m, sizeof(m));
        b.Section("CFXBaseLight");
        commands(b);
        // Without a colour the whole section is left out, so the light keeps its default white.
        if (colour != nullptr) b.Section("CFXColorLight").Command(0, colour, 4);
        Create(b);
        return Find<T>(Guid(0xE, 0, 0, n));
    }

    // Collects failed checks for as long as the fixture lives, so a test can demand none or count
    // them.
    test::RecordingAssertHandler asserts;
    QpWorld* world = nullptr;
    QpAtomic* model = nullptr;
    CResource* record = nullptr;
};

TEST_F(CFXLightTest, AKindAloneGivesAPlacedPointLightWithTheDefaultsInTheActiveWorld) {
    CFXColorLight* light = Light<CFXColorLight>("CFXColorLight", 1, [](test::AttributePacketBuilder& b) { b.U32(0, 3); });
    ASSERT_NE(light, nullptr);
    QpLight* engine = light->GetLight();
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(QpLightGetType(engine), qpLIGHTPOINT);
    // The default cone is 45 degrees, given in radians.
    EXPECT_FLOAT_EQ(QpLightGetConeAngle(engine), 0.7853982f);
    EXPECT_EQ(QpLightGetRadius(engine), 1000.0f);
    const QvRGBAReal* c = QpLightGetColor(engine);
    // A sum of 4 stands for white: red, green, blue and alpha at 1 each.
    EXPECT_EQ(c->red + c->green + c->blue + c->alpha, 4.0f);
    EXPECT_EQ(QpLightGetFlags(engine), qpLIGHTLIGHTATOMICS | qpLIGHTLIGHTWORLD);
    EXPECT_EQ(QpLightGetWorld(engine), world);
    // Light and model atomic both stand where the packet placed them.
    EXPECT_EQ(QvFrameGetMatrix(QpLightGetFrame(engine))->pos.x, 5.0f);
    ASSERT_NE(light->GetAtomic(), nullptr);
    EXPECT_EQ(QvFrameGetMatrix(QpAtomicGetFrame(light->GetAtomic()))->pos.x, 5.0f);
    for (const auto& r : asserts.reports) ADD_FAILURE() << r.message;
}

TEST_F(CFXLightTest, AKindSwapKeepsRadiusColourConeFlagsFrameAndWorld) {
    const uint8_t red[4] = {255, 0, 51, 255};
    // The commands are kind 3 for a point light, radius 25, a cone of 90 degrees and flags index
    // 2. None of them is a default, so a setting lost in the swap shows.
    CFXColorLight* light = Light<CFXColorLight>(
        "CFXColorLight", 1, [](test::AttributePacketBuilder& b) { b.U32(0, 3).F32(2, 25.0f).F32(1, 90.0f).U32(3, 2); },
        red);
    ASSERT_NE(light, nullptr);
    QpLight* before = light->GetLight();
    QvFrame* frame = QpLightGetFrame(before);
    test::AttributePacketBuilder b;
    b.Section("CFXBaseLight").U32(0, 4);
    // This packet carries the kind and nothing else, so all other settings checked below must have
    // been brought over from the old light.
    light->HandleAttributes(test::AsPacket(b.Build()));
    QpLight* after = light->GetLight();
    // A kind swap makes a new engine light. The old pointer is only compared from here on, and
    // code that keeps a light pointer has to fetch it again after a swap.
    ASSERT_NE(after, before);
    EXPECT_EQ(QpLightGetType(after), qpLIGHTSPOT);
    EXPECT_EQ(QpLightGetFrame(after), frame);
    EXPECT_EQ(QpLightGetRadius(after), 25.0f);
    // 90 degrees from the packet read back as pi / 2 radians.
    EXPECT_NEAR(QpLightGetConeAngle(after), 1.5707963f, 1e-6f);
    EXPECT_EQ(QpLightGetFlags(after), qpLIGHTLIGHTWORLD);
    // Colour bytes are scaled by 255, so 51 gives 51 / 255 = 0.2.
    EXPECT_NEAR(QpLightGetColor(after)->blue, 0.2f, 1e-6f);
    EXPECT_EQ(QpLightGetColor(after)->green, 0.0f);
    EXPECT_EQ(QpLightGetWorld(after), world);
}

TEST_F(CFXLightTest, OnlyTheColourLightPutsALightWithAKindIntoTheWorld) {
    // Kind 0 takes the light out; kind 1 then makes one outside any world.
    auto commands = [](test::AttributePacketBuilder& b) { b.U32(0, 3).U32(0, 0).U32(0, 1); };
    // Both lights get the same commands, so the class is the one thing that can make their worlds
    // differ.
    CFXBaseLight* plain = Light<CFXBaseLight>("CFXBaseLight", 1, commands);
    CFXColorLight* coloured = Light<CFXColorLight>("CFXColorLight", 2, commands);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(coloured, nullptr);
    EXPECT_EQ(QpLightGetType(plain->GetLight()), qpLIGHTDIRECTIONAL);
    EXPECT_EQ(QpLightGetWorld(plain->GetLight()), nullptr);
    EXPECT_EQ(QpLightGetWorld(coloured->GetLight()), world);
}

TEST_F(CFXLightTest, AnIllegalKindIsReportedAndIgnoredAndAFlagsIndexOverTwoIsIgnored) {
    // Kind 3 is accepted, then kind 6 and flags index 3 are refused. The light must stay as the
    // first command left it, a point light with both default flags.
    CFXColorLight* light =
        Light<CFXColorLight>("CFXColorLight", 1, [](test::AttributePacketBuilder& b) { b.U32(0, 3).U32(0, 6).U32(3, 3); });
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->GetLightType(), static_cast<uint32_t>(qpLIGHTPOINT));
    EXPECT_EQ(QpLightGetType(light->GetLight()), qpLIGHTPOINT);
    EXPECT_EQ(QpLightGetFlags(light->GetLight()), qpLIGHTLIGHTATOMICS | qpLIGHTLIGHTWORLD);
    // One report and not two: the illegal kind is reported, while the flags index is passed over
    // in silence. The count goes through Reported because not every configuration reports checks.
    ASSERT_EQ(asserts.reports.size(), test::Reported(1));
    // The first report can be read only where checks are reported, so the look at its text is
    // compiled in on that condition.
    if constexpr (test::kReportsChecks) {
        EXPECT_NE(asserts.reports[0].message.find("CFXBaseLight::HandleAttributes illegal parameter value."),
                  std::string::npos);
    }
}

}  // namespace
