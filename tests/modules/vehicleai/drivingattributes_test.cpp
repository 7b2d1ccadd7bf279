/*
 * Builds attribute packets, has the sim create a DrivingAttributes from each, and checks the
 * result through its getters. One test covers the defaults, the values commands set and the
 * interface query; the other sends commands with no payload. Both depend on the class being
 * registered in the fixture's set-up, because a packet names its class by string.
 */
#include "modules/vehicleai/drivingattributes.h"

#include <gtest/gtest.h>

#include <vector>

#include "framework/core/attributehandler/classfactory.h"
#include "tests/framework/core/simmanager/simmanagertest.h"
#include "tests/support/configuration.h"

namespace {

using test::AttributePacketBuilder;

class DrivingAttributesTest : public test::SimManagerTest {
protected:
    void SetUp() override {
        test::SimManagerTest::SetUp();
        // A fatal failure in the base set-up only returns from that call, so it has to be tested
        // for here.
        if (HasFatalFailure()) return;
        DrivingAttributes::RegisterClass();
    }
    DrivingAttributes* Make(const AttributePacketBuilder& packet) {
        const std::vector<uint8_t> bytes = packet.Build();
        // The cast is unchecked, so the packet must create a DrivingAttributes; a null result
        // passes through for the caller to assert on.
        return static_cast<DrivingAttributes*>(sim->CreateEntityFromPacket(test::AsPacket(bytes), 0));
    }
    // The section is left open, so commands a test appends land in it.
    static AttributePacketBuilder Packet() {
        AttributePacketBuilder b;
        b.Create("DrivingAttributes").Instance(test::kGuidA).CreationFlags(1).Section("DrivingAttributes");
        return b;
    }
};

TEST_F(DrivingAttributesTest, DefaultsHoldUntilACommandSetsTheField) {
    EXPECT_EQ(CClassFactory::GetClassSize("DrivingAttributes"), sizeof(DrivingAttributes));
    DrivingAttributes* plain = Make(Packet());
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->GetSpeedLimitFraction(), 1.0f);
    EXPECT_EQ(plain->GetTurnSpeedLimitFraction(), 0.75f);
    EXPECT_EQ(plain->GetAggressiveTurnFactor(), 2.0f);
    EXPECT_EQ(plain->GetStartTurnDistance(), 15.0f);

    DrivingAttributes* set = Make(Packet().F32(0, 0.8f).F32(1, 0.5f).F32(2, 3.0f).F32(3, 22.0f).F32(7, 9.0f));
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->GetSpeedLimitFraction(), 0.8f);
    EXPECT_EQ(set->GetTurnSpeedLimitFraction(), 0.5f);
    EXPECT_EQ(set->GetAggressiveTurnFactor(), 3.0f);
    EXPECT_EQ(set->GetStartTurnDistance(), 22.0f);

    void* pAnswer = nullptr;
    EXPECT_TRUE(set->QueryInterface("DrivingAttributes", &pAnswer));
    EXPECT_EQ(pAnswer, set);
    // Cleared because it still holds the object from the query above, which would hide whether a
    // refused query leaves null.
    pAnswer = nullptr;
    EXPECT_FALSE(set->QueryInterface("CoverHintNode", &pAnswer));
    EXPECT_EQ(pAnswer, nullptr);
}

TEST_F(DrivingAttributesTest, ACommandWithoutItsFloatAssertsAndKeepsTheDefault) {
    const struct {
        uint32_t id;
        const char* expression;
    } cases[] = {{0, "pSpeedLimitFraction"},
                 {1, "pTurnSpeedLimitFraction"},
                 {2, "pAggressiveTurnFactor"},
                 {3, "pStartTurnDistance"}};
    for (const auto& c : cases) {
        // Declared inside the loop so each case sees its own reports only: id 2 must report just
        // pAggressiveTurnFactor and leave the factor at 2.0.
        test::RecordingAssertHandler asserts;
        DrivingAttributes* d = Make(Packet().Command(c.id, nullptr, 0));
        ASSERT_NE(d, nullptr) << c.id;
        ASSERT_EQ(asserts.Expressions(), test::Reported({c.expression})) << c.id;
        EXPECT_EQ(d->GetSpeedLimitFraction(), 1.0f);
        EXPECT_EQ(d->GetTurnSpeedLimitFraction(), 0.75f);
        EXPECT_EQ(d->GetAggressiveTurnFactor(), 2.0f);
        EXPECT_EQ(d->GetStartTurnDistance(), 15.0f);
    }
}

}  // namespace
