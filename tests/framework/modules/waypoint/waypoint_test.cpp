/*
 * Builds waypoint packets and checks the position, orientation and id read from them, then how a
 * waypoint system creates, finds, unloads and draws its points. Packets reach a system through the
 * static HandlePacket, so a system has to be alive before a point is added. Points belong to the
 * stream number they were created with and are found in creation order. Since the pool has a fixed
 * size, the tests also cover a full pool and the reuse of freed places.
 */
#include "framework/modules/waypoint/waypoint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/hash.h"
#include "common/report.h"
#include "framework/mainloop/mainloop.h"
#include "framework/toolkits/debugtools/debugdraw.h"
#include "tests/support/configuration.h"
#include "tests/support/recording.h"
#include "tools/streamwriter/attributepacketbuilder.h"
#include "framework/core/streamhandler/streamhandler.h"
#include "tests/support/debugdrawrecorder.h"

namespace {

// A placement as the packet carries it: four rows of four floats.
struct Placement {
    float rows[16];
};

// The first three rows are the axes, turned about Y and multiplied by the scale; the fourth is the
// position, which the scale does not touch. Yaw 0 with scale 1 gives the identity axes.
Placement Rotated(float yaw, float scale, QvV3d pos) {
    const float c = std::cos(yaw) * scale, s = std::sin(yaw) * scale;
    return {{c, 0.0f, -s, 0.0f, 0.0f, scale, 0.0f, 0.0f, s, 0.0f, c, 0.0f, pos.x, pos.y, pos.z, 1.0f}};
}

// Writes one command for each placement and each name, in order, so a test can repeat a command
// or, with an empty list, leave it out. A null name becomes a command without any bytes, which
// differs from an empty text.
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
    // The quaternion uses half the angle: for 0.6 it is sin 0.3, about 0.296, on Y and cos 0.3,
    // about 0.955, as the scalar part.
    const float yaw = 0.6f;
    const std::vector<uint8_t> bytes =
        Packet({Rotated(1.2f, 1.0f, {9, 9, 9}), Rotated(yaw, 1.0f, {1, 2, 3})}, {"Other", "GateWest"});
    WayPoint point;
    point.HandleAttributes(test::AsPacket(bytes));
    EXPECT_EQ(point.id, WaypointSystem::NameToID("GateWest"));
    // The id is the hash of the lower-case name, so the spelling "GateWest" gives the same id.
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
    // A position multiplied by 3.5 along with the axes would read 14 on x instead of 4.
    scaled.HandleAttributes(test::AsPacket(Packet({Rotated(2.0f, 3.5f, {4, 5, 6})}, {})));
    ExpectQuatNear(scaled.orientation, unit.orientation);
    EXPECT_EQ(scaled.position.x, 4.0f);
    EXPECT_EQ(scaled.position.z, 6.0f);
}

TEST(WayPointTest, MissingCommandsLeaveTheIdentityAtTheOriginAndIdZero) {
    // No name command, an empty text and a command without bytes all give id 0. In the last case
    // the empty name follows "Named" and replaces it, as the last command wins.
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
    // Two pointers share the target, so clearing just one of them on deletion would show.
    SafePtrBase first(pPoint), second(pPoint);
    EXPECT_EQ(first.GetTarget(), pPoint);
    delete pPoint;
    EXPECT_EQ(first.GetTarget(), nullptr);
    EXPECT_EQ(second.GetTarget(), nullptr);
}

// Records reports and asserts around each test. The system itself is made inside the test, as the
// pool size differs.
class WaypointSystemTest : public ::testing::Test {
protected:
    void SetUp() override { ReportAddTarget(0, &reports); }
    void TearDown() override {
        // The target is a member of this fixture, so it is taken off the list before it is
        // destroyed. The debug draw records outlive the test and have to be emptied for the next
        // one.
        ReportRemoveTarget(0);
        ClearDebugDraw();
    }
    // A point named `name` at x, made from its packet on `stream`.
    WayPoint* Add(WaypointSystem& system, const char* name, float x, uint32_t stream = 1) {
        const std::vector<uint8_t> bytes = Packet({Rotated(0.0f, 1.0f, {x, 0, 0})}, {name});
        // No system is passed along: the packet goes to the one that is alive, which must be the
        // same one given for the lookup below.
        EXPECT_TRUE(WaypointSystem::HandlePacket("WayPoint", Guid(), stream, test::AsPacket(bytes)));
        return LastPoint(system, name);
    }
    static WayPoint* LastPoint(WaypointSystem& system, const char* name) {
        WayPoint* all[64];
        const uint32_t n = system.FindAllByID(WaypointSystem::NameToID(name), all, 64);
        // Results come in creation order, so the last one is the newest. The array holds 64, the
        // largest pool used in these tests.
        return n > 0 ? all[n - 1] : nullptr;
    }
    test::RecordingAssertHandler asserts;
    test::RecordingReportTarget reports;
};

TEST_F(WaypointSystemTest, PointsAreFoundByIdInCreationOrderAndTheEarlierOfEqualsIsNearest) {
    WaypointSystem system(64);
    WayPoint* a1 = Add(system, "A", 5.0f);
    WayPoint* b = Add(system, "B", 0.0f);
    WayPoint* a2 = Add(system, "a", -5.0f);  // letter case does not matter
    ASSERT_EQ(system.GetCount(), 3u);
    const uint32_t idA = WaypointSystem::NameToID("A");
    WayPoint* found[5] = {};
    // The return value is the number written, limited by the room given, and not the total of 2.
    EXPECT_EQ(system.FindAllByID(idA, found, 1), 1u);
    EXPECT_EQ(found[0], a1);
    EXPECT_EQ(system.FindAllByID(idA, found, 5), 2u);
    EXPECT_EQ(found[1], a2);
    EXPECT_EQ(system.FindByID(idA), a1);
    EXPECT_EQ(system.FindByID(WaypointSystem::NameToID("B")), b);
    EXPECT_EQ(system.FindByID(WaypointSystem::NameToID("C")), nullptr);
    // Squared distances from 0 are 25 and 25, so the earlier point wins. From -1 they are 36 and
    // 16, and the later one is nearer.
    EXPECT_EQ(system.FindNearestByID(idA, QvV3d{0, 0, 0}), a1);  // both 25 away
    EXPECT_EQ(system.FindNearestByID(idA, QvV3d{-1, 0, 0}), a2);
    EXPECT_EQ(system.FindNearestByID(WaypointSystem::NameToID("C"), QvV3d{0, 0, 0}), nullptr);
    EXPECT_EQ(a1->systemKey, 1u);
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(WaypointSystemTest, UnloadingAStreamRemovesItsPointsAndKeepsTheOthersInOrder) {
    WaypointSystem system(64);
    WayPoint* first = Add(system, "P", 1.0f, 7);
    Add(system, "P", 2.0f, 9);
    WayPoint* third = Add(system, "P", 3.0f, 7);
    Add(system, "Q", 4.0f, 9);
    SafePtrBase gone(LastPoint(system, "Q"));
    // Stream 9 owns the second P and the Q; removing a point from the middle must not disturb the
    // order of the two from stream 7.
    system.UnloadStream(9);
    EXPECT_EQ(gone.GetTarget(), nullptr);
    WayPoint* left[4] = {};
    ASSERT_EQ(system.FindAllByID(WaypointSystem::NameToID("P"), left, 4), 2u);
    EXPECT_EQ(left[0], first);
    EXPECT_EQ(left[1], third);
    EXPECT_EQ(system.GetCount(), 2u);
    // Freed blocks are used again.
    for (int i = 0; i < 62; ++i) Add(system, "R", 0.0f, 3);
    // Four of the 64 places were taken and two were given back. Without reuse the 62 new points
    // would not fit beside the two left.
    EXPECT_EQ(system.GetCount(), 64u);
}

TEST_F(WaypointSystemTest, AFullPoolReportsAndLeavesThePacketUnapplied) {
    WaypointSystem system(2);
    Add(system, "A", 0.0f);
    Add(system, "A", 1.0f);
    // The packet carries just a name, so looking up "Extra" afterwards tells whether it was
    // applied to any existing point.
    const std::vector<uint8_t> bytes = Packet({}, {"Extra"});
    EXPECT_FALSE(WaypointSystem::HandlePacket("WayPoint", Guid(), 1, test::AsPacket(bytes)));
    EXPECT_EQ(system.CreatePoint(1), nullptr);
    EXPECT_EQ(system.GetCount(), 2u);
    EXPECT_EQ(system.FindByID(WaypointSystem::NameToID("Extra")), nullptr);
    EXPECT_NE(reports.Text().find("no room for another waypoint"), std::string::npos);
}

TEST_F(WaypointSystemTest, AxesAreDrawnOnlyWhileTheFlagIsSet) {
    WaypointSystem system(64);
    Add(system, "A", 0.0f);
    Add(system, "B", 3.0f);
    ASSERT_FALSE(system.GetDebugDraw());
    // With the system's own flag off, a tick draws nothing.
    system.HandleEvents(CMsg(iMsgRunningTick, uintptr_t{1}));
    EXPECT_TRUE(GetDebugDrawRecords().empty());
    system.SetDebugDraw(true);
    SetSystemFlag(SYSTEM_FLAG_DEBUG_DRAW_ACCEPT, 1);  // debug drawing on
    system.HandleEvents(CMsg(iMsgRunningTick, uintptr_t{2}));
    const auto& drawn = GetDebugDrawRecords();
    // Three axes a point, in creation order; Final draws no debug shapes.
    ASSERT_EQ(drawn.size(), test::kDevelopmentTools ? 6u : 0u);
    // Record 3 is the first of the second point: it starts at x = 3 and reaches one unit along z.
    if constexpr (test::kDevelopmentTools) {
        EXPECT_EQ(drawn[3].shape, DebugDrawKind::Arrow);
        EXPECT_EQ(drawn[3].from.x, 3.0f);
        EXPECT_EQ(drawn[3].to.z, 1.0f);
    }
    // This flag is global and would otherwise stay on for later tests.
    SetSystemFlag(SYSTEM_FLAG_DEBUG_DRAW_ACCEPT, 0);
}

}  // namespace
