#include "framework/modules/waypoint/waypoint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/hash.h"
#include "tools/streamwriter/attributepacketbuilder.h"

namespace {

// A placement as the packet carries it: four rows of four floats.
struct Placement {
    float rows[16];
};

Placement Rotated(float yaw, float scale, QvV3d pos) {
    const float c = std::cos(yaw) * scale, s = std::sin(yaw) * scale;
    return {{c, 0.0f, -s, 0.0f, 0.0f, scale, 0.0f, 0.0f, s, 0.0f, c, 0.0f, pos.x, pos.y, pos.z, 1.0f}};
}

std::vector<uint8_t> Packet(const std::vector<Placement>& placements, const std::vector<const char*>& names) {
    test::AttributePacketBuilder builder;
    builder.Create("WayPoint");
    builder.Section("CSystemCommands");
    builder.U32(0, 7);  // a resource reference, passed over
    for (const Placement& p : placements) builder.Command(1, p.rows, sizeof(p.rows));
    builder.Section("WayPoint");
    builder.U32(5, 1);  // another command, passed over
    for (const char* name : names) {
        if (name != nullptr)
            builder.Text(0, name);
        else
            builder.Command(0, nullptr, 0);
    }
    return builder.Build();
}

void ExpectQuatNear(const QzQuat& a, const QzQuat& b) {
    // q and -q are one rotation.
    const float sign = (a.scalarPart * b.scalarPart + a.imagPart.x * b.imagPart.x + a.imagPart.y * b.imagPart.y +
                        a.imagPart.z * b.imagPart.z) < 0.0f ? -1.0f : 1.0f;
    EXPECT_NEAR(a.imagPart.x, sign * b.imagPart.x, 2e-4f);
    EXPECT_NEAR(a.imagPart.y, sign * b.imagPart.y, 2e-4f);
    EXPECT_NEAR(a.imagPart.z, sign * b.imagPart.z, 2e-4f);
    EXPECT_NEAR(a.scalarPart, sign * b.scalarPart, 2e-4f);
}

TEST(WayPointTest, PlacementAndNameComeFromThePacketAndTheLastCommandWins) {
    const float yaw = 0.6f;
    const std::vector<uint8_t> bytes =
        Packet({Rotated(1.2f, 1.0f, {9, 9, 9}), Rotated(yaw, 1.0f, {1, 2, 3})}, {"Other", "GateWest"});
    WayPoint point;
    point.HandleAttributes(test::AsPacket(bytes));
    EXPECT_EQ(point.id, WaypointSystem::NameToID("GateWest"));
    EXPECT_EQ(point.id, CommonHash("gatewest"));
    EXPECT_EQ(point.position.x, 1.0f);
    EXPECT_EQ(point.position.y, 2.0f);
    EXPECT_EQ(point.position.z, 3.0f);
    // The rotation about Y by the yaw: (0, sin(yaw/2), 0, cos(yaw/2)) up to sign.
    ExpectQuatNear(point.orientation, QzQuat{{0.0f, std::sin(yaw / 2), 0.0f}, std::cos(yaw / 2)});
}

TEST(WayPointTest, ScaledAxesGiveTheSameOrientationAndKeepThePosition) {
    WayPoint unit, scaled;
    unit.HandleAttributes(test::AsPacket(Packet({Rotated(2.0f, 1.0f, {4, 5, 6})}, {})));
    scaled.HandleAttributes(test::AsPacket(Packet({Rotated(2.0f, 3.5f, {4, 5, 6})}, {})));
    ExpectQuatNear(scaled.orientation, unit.orientation);
    EXPECT_EQ(scaled.position.x, 4.0f);
    EXPECT_EQ(scaled.position.z, 6.0f);
}

TEST(WayPointTest, MissingCommandsLeaveTheIdentityAtTheOriginAndIdZero) {
    const std::vector<std::vector<const char*>> nameCases = {{}, {""}, {nullptr}, {"Named", ""}};
    for (const std::vector<const char*>& names : nameCases) {
        WayPoint point;
        point.HandleAttributes(test::AsPacket(Packet({}, names)));
        EXPECT_EQ(point.id, 0u) << names.size();
        ExpectQuatNear(point.orientation, QzQuat{{0.0f, 0.0f, 0.0f}, 1.0f});
        EXPECT_EQ(point.position.x, 0.0f);
    }
    EXPECT_EQ(WaypointSystem::NameToID(nullptr), 0u);
}

TEST(WayPointTest, SafePointersReadNullOnceTheWaypointIsGone) {
    auto* pPoint = new WayPoint;
    SafePtrBase first(pPoint), second(pPoint);
    EXPECT_EQ(first.GetTarget(), pPoint);
    delete pPoint;
    EXPECT_EQ(first.GetTarget(), nullptr);
    EXPECT_EQ(second.GetTarget(), nullptr);
}

}  // namespace
