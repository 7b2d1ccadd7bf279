// The shared geometry and physics helpers: swept spheres, a segment against
// a box, the ballistic launch velocity (and its no-flight-time answer), the
// launch rotation, extra gravity and the level's collision-layer pair.
#include "modules/utils/utils.h"

#include <gtest/gtest.h>

#include <cmath>

#include "common/report.h"
#include "framework/toolkits/time/gametime.h"
#include "physics/physicsmanager.h"
#include "platform/physics/kitquery.h"
#include "tests/platform/physics/kitscene.h"
#include "tests/support/recording.h"

namespace {

// Two spheres by centre (a, b) and velocity (va, vb). `time` is the expected contact time, or the
// -7 that the test puts in beforehand when there is no contact.
struct SweptCase {
    const char* what;
    QvV3d a, b, va, vb;
    bool touches;
    float time;
};

TEST(UtilsTest, SweptSpheresFindTheFirstContact) {
    const SweptCase cases[] = {
        {"overlapping, moving apart", {0, 0, 0}, {1, 0, 0}, {-1, 0, 0}, {1, 0, 0}, true, 0.0f},
        {"overlapping, moving together", {0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {-1, 0, 0}, true, 0.0f},
        {"apart, moving apart", {0, 0, 0}, {5, 0, 0}, {-1, 0, 0}, {1, 0, 0}, false, -7.0f},
        {"equal velocities, touching", {0, 0, 0}, {2, 0, 0}, {3, 0, 0}, {3, 0, 0}, true, 0.0f},
        {"equal velocities, apart", {0, 0, 0}, {2.5f, 0, 0}, {3, 0, 0}, {3, 0, 0}, false, -7.0f},
        // Gap 8 closing at 2 per unit: contact after 4.
        {"closing head on", {0, 0, 0}, {10, 0, 0}, {1, 0, 0}, {-1, 0, 0}, true, 4.0f},
        {"passing wide", {0, 0, 0}, {10, 5, 0}, {1, 0, 0}, {-1, 0, 0}, false, -7.0f},
    };
    for (const SweptCase& c : cases) {
        // A start value that no contact gives, so the cases without contact also prove that the
        // output is left untouched.
        float t = -7.0f;
        // Both radii are 1, so the spheres touch at a centre distance of 2. With equal velocities
        // a distance of exactly 2 counts as contact at time 0, and 2.5 does not.
        EXPECT_EQ(SweptSpheresFirstContact(c.a, c.b, c.va, c.vb, 1.0f, 1.0f, t), c.touches) << c.what;
        EXPECT_FLOAT_EQ(t, c.time) << c.what;
    }
}

struct SegmentCase {
    const char* what;
    QvV3d s, e;
    bool hits;
};

TEST(UtilsTest, ASegmentIntersectsABoxOnlyThroughAFace) {
    // The box is passed maximum first, then minimum.
    const QvV3d max{1, 1, 1}, min{-1, -1, -1};
    const SegmentCase cases[] = {
        {"outside to the centre", {3, 0, 0}, {0, 0, 0}, true},
        {"through along z", {0.2f, 0.3f, -5}, {0.2f, 0.3f, 5}, true},
        {"wholly inside", {-0.5f, 0, 0}, {0.5f, 0, 0}, false},
        {"along an edge", {1, 1, -5}, {1, 1, 5}, false},
        {"ending on a face", {3, 0, 0}, {1, 0, 0}, false},
        {"missing beside", {3, 2, 0}, {-3, 2, 0}, false},
    };
    // The segment has to pass through the inside of a face. One that stays within the box, runs
    // along an edge or stops exactly on a face is no hit.
    for (const SegmentCase& c : cases) EXPECT_EQ(SegmentIntersectsBox(c.s, c.e, max, min), c.hits) << c.what;
    // Parallel to a face plane: that face is skipped.
    EXPECT_FLOAT_EQ(SegmentPlaneParameter({0, 0, 0}, {0, 1, 0}, {1, 0, 0}, -1.0f), -1.0f);
    // Normal (1, 0, 0) with offset -1 is the plane x = 1. A segment from x = 0 to x = 4 meets it a
    // quarter of the way along, at 0.25.
    EXPECT_FLOAT_EQ(SegmentPlaneParameter({0, 0, 0}, {4, 0, 0}, {1, 0, 0}, -1.0f), 0.25f);
}

class LaunchTest : public ::testing::Test {
protected:
    void SetUp() override {
        ReportInit();
        ReportAddTarget(3, &reports);
    }
    // The registered target is a member of this fixture, so reporting is set up afresh before that
    // member is destroyed.
    void TearDown() override { ReportInit(); }
    test::RecordingReportTarget reports;
};

TEST_F(LaunchTest, TheBallisticVelocityCarriesOverTheDisplacement) {
    PhysicsKit::Vector4 v;
    // The time is the horizontal distance over the speed, 10 / 5 = 2. The vertical part has to
    // cancel gravity over half of that time, 9.8 x 2 / 2 = 9.8.
    ComputeLaunchVelocity({10, 0, 0}, v, 5.0f);  // flight time 2
    EXPECT_FLOAT_EQ(v.x, 5.0f);
    EXPECT_FLOAT_EQ(v.y, 9.8f);
    EXPECT_FLOAT_EQ(v.z, 0.0f);
    EXPECT_FLOAT_EQ(v.w, 0.0f);
    // The displacement is (0, 9.8, 10), again with a flight time of 2. The vertical velocity is
    // 9.8 / 2 for the rise plus 9.8 against gravity, 14.7.
    ComputeLaunchVelocityBetween({1, 2, 3}, {1, 11.8f, 13}, v, 5.0f);  // a rise of 9.8
    EXPECT_FLOAT_EQ(v.x, 0.0f);
    EXPECT_NEAR(v.y, 14.7f, 1e-5f);
    EXPECT_FLOAT_EQ(v.z, 5.0f);
    EXPECT_TRUE(reports.writes.empty());
}

// No flight time has no arc: straight up as high as the target, said once.
TEST_F(LaunchTest, NoFlightTimeGoesStraightUpAndIsReportedOnce) {
    // A rise h needs a vertical velocity of sqrt(2 x 9.8 x h): for 4.9 that is sqrt(96.04) = 9.8,
    // and for a target below it is 0. The cases reach this answer by no horizontal distance, a
    // zero or negative speed, and a NaN component.
    struct Case {
        QvV3d d;
        float speed;
        float vy;
    } cases[] = {{{0, 4.9f, 0}, 5.0f, 9.8f}, {{0, -3, 0}, 5.0f, 0.0f}, {{3, 4.9f, 4}, 0.0f, 9.8f},
                 {{3, 4.9f, 4}, -2.0f, 9.8f}, {{NAN, 4.9f, 0}, 5.0f, 9.8f}};
    for (const Case& c : cases) {
        // Filled with 7 so that a component the function fails to write shows up.
        PhysicsKit::Vector4 v{7, 7, 7, 7};
        ComputeLaunchVelocity(c.d, v, c.speed);
        EXPECT_FLOAT_EQ(v.x, 0.0f);
        EXPECT_NEAR(v.y, c.vy, 1e-5f);
        EXPECT_FLOAT_EQ(v.z, 0.0f);
        EXPECT_TRUE(v.IsFinite3());
    }
    // Counted over all five cases together, so the one report covers the whole loop and not each
    // call.
    size_t said = 0;
    for (const test::RecordedReport& r : reports.writes)
        if (r.text.find("no flight time") != std::string::npos) ++said;
    EXPECT_EQ(said, 1u);
}

TEST(UtilsTest, ALaunchAlongZKeepsTheRotation) {
    PhysicsKit::Quaternion q;
    EXPECT_FALSE(LaunchRotation({0, 0, 1}, q));
    // Pointing backwards along z also counts as along z, and so does a zero vector; no rotation is
    // given for any of them.
    EXPECT_FALSE(LaunchRotation({0, 0, -3}, q));
    EXPECT_FALSE(LaunchRotation({0, 0, 0}, q));
    ASSERT_TRUE(LaunchRotation({2, 0, 0}, q));
    // Column 2 is where the rotation takes the z axis. It must be the launch direction at unit
    // length, so (2, 0, 0) gives (1, 0, 0).
    const PhysicsKit::Vector4 z = PhysicsKit::Rotation::FromQuaternion(q).col[2];
    EXPECT_NEAR(z.x, 1.0f, 1e-6f);
    EXPECT_NEAR(z.y, 0.0f, 1e-6f);
    EXPECT_NEAR(z.z, 0.0f, 1e-6f);
}

class UtilsPhysicsTest : public ::testing::Test {
protected:
    void SetUp() override {
        manager = PhysicsManager::Create();
        ASSERT_NE(manager, nullptr);
    }
    // GoogleTest runs this even when the assertion in SetUp failed.
    void TearDown() override { PhysicsManager::Destroy(); }
    PhysicsManager* manager = nullptr;
};

TEST_F(UtilsPhysicsTest, TheLevelPairOfLayersFourAndEighteenStopsColliding) {
    auto* filter = dynamic_cast<PhysicsKit::GroupFilter*>(manager->GetWorld()->GetCollisionFilter());
    ASSERT_NE(filter, nullptr);
    // The arguments are bit masks of layers: 0x10 is bit 4 and 0x40000 is bit 18. Enabling the
    // pair first makes sure that the later false comes from the call under test.
    filter->EnableLayerPairs(0x10, 0x40000);  // whatever the layer table says
    // Another pair of layer 4, compared with its own earlier state to show that only the one pair
    // is changed.
    const bool before41 = filter->IsLayerPairEnabled(4, 1);
    DisableLevelCollisionPair();
    EXPECT_FALSE(filter->IsLayerPairEnabled(4, 18));
    EXPECT_FALSE(filter->IsLayerPairEnabled(18, 4));
    EXPECT_EQ(filter->IsLayerPairEnabled(4, 1), before41);
}

TEST_F(UtilsPhysicsTest, ExtraGravityAddsToTheVerticalVelocityByTheFrameTime) {
    PhysicsKit::RigidBody* body = test::AddSphere(*manager->GetWorld(), test::Point(0, 5, 0));
    ASSERT_NE(body, nullptr);
    body->SetLinearVelocity({1, 2, 0, 0});
    // The frame time is a global that other tests share, so it is put back right after the call.
    const float saved = g_gameTime.gameDeltaSeconds;
    g_gameTime.gameDeltaSeconds = 0.05f;
    ApplyExtraGravity(body, 2.0f);
    g_gameTime.gameDeltaSeconds = saved;
    EXPECT_FLOAT_EQ(body->GetLinearVelocity().x, 1.0f);
    // The factor scales gravity: 2 x 9.8 x 0.05 = 0.98 is taken off, leaving 1.02, while x keeps
    // its value.
    EXPECT_NEAR(body->GetLinearVelocity().y, 2.0f - 2.0f * 9.8f * 0.05f, 1e-5f);
    ApplyExtraGravity(nullptr, 1.0f);  // nothing to move
}

}  // namespace
