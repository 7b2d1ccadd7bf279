// The bone rotator over a toolkit character: set-up and release of its
// modifier, limited turning on each axis, aiming and reference spaces.
#include "modules/turret/bonerotator/bonerotator.h"

#include <cmath>

#include "rt_math/umatflt.h"
#include "tests/modules/sentient/sentientfixture.h"

namespace {

// 45 degrees in radians, the limit used in several tests, rounded well within their tolerance of
// 1e-5.
constexpr float kQuarterPi = 0.785398f;

class BoneRotators : public test::SentientTest {
protected:
    // A failed ASSERT returns only from the function it stands in, so SetUp checks after each
    // helper and stops before it uses a character that was not made. The toolkit character must be
    // chosen before MakeCharacter.
    void SetUp() override {
        test::SentientTest::SetUp();
        if (HasFatalFailure()) return;
        UseToolkitCharacter(0.0f);
        if (HasFatalFailure()) return;
        c = MakeCharacter(1, {0, 0, 0});
        ASSERT_NE(c, nullptr);
        ASSERT_NE(c->GetAnimViewInfo(), nullptr);
    }
    // The count kept by the character's own view, so it shows whether a rotator is really
    // registered there and not just what the rotator believes.
    int16_t Modifiers() const { return c->GetAnimViewInfo()->numBoneModifiers; }
    // GetAngles returns yaw first, while axes are numbered x, y, z: 0 is pitch, 1 is yaw and 2 is
    // roll.
    float Angle(const BoneRotator& r, uint32_t axis) const {
        float yaw, pitch, roll;
        r.GetAngles(yaw, pitch, roll);
        return axis == 0 ? pitch : axis == 1 ? yaw : roll;
    }
    test::TestCharacter* c = nullptr;
};

TEST_F(BoneRotators, InitRegistersAKindFiveModifierOnlyForABoneTheEntityHas) {
    {
        // The inner block ends the rotator's life before the last check, which tests the
        // destructor.
        BoneRotator r;
        EXPECT_FALSE(r.Init(nullptr, "m_chest2", 1, -45, 45));
        EXPECT_FALSE(r.Init(c, nullptr, 1, -45, 45));
        EXPECT_FALSE(r.Init(c, "", 1, -45, 45));
        EXPECT_FALSE(r.Init(c, "m_tail", 1, -45, 45));
        EXPECT_EQ(Modifiers(), 0);
        // A failed Init leaves the rotator without owner, and turning it is then harmless and
        // answers 0.
        EXPECT_EQ(r.GetOwner(), nullptr);
        EXPECT_EQ(r.Rotate(1, 1.0f, 1.0f), 0);

        ASSERT_TRUE(r.Init(c, "m_chest2", 2.0f, -90, 30));
        EXPECT_TRUE(r.IsRegistered());
        ASSERT_EQ(Modifiers(), 1);
        const ChrCntl_BoneModifier& m = c->GetAnimViewInfo()->boneModifiers[0];
        // The character's view holds the address of the modifier inside the rotator, not a copy.
        // The rotator must therefore stay in place while registered and must remove the entry
        // before it goes.
        EXPECT_EQ(m.transform, &r.GetModifier());
        EXPECT_EQ(m.bone, 1);
        EXPECT_EQ(m.flags, 5u);
        EXPECT_FLOAT_EQ(r.GetMinAngle(), -90 * 0.017453292f);
        EXPECT_FLOAT_EQ(r.GetMaxAngle(), 30 * 0.017453292f);
        // The modifier starts as the identity, so registering it does not by itself change the
        // pose.
        EXPECT_EQ(r.GetModifier().rotation.w, 1.0f);
        EXPECT_EQ(r.GetModifier().translation.x, 0.0f);
        // Setting up again replaces the registration, never adds a second.
        r.Rotate(1, 1.0f, 0.1f);
        // Setting up anew also clears the turn: at rate 2 the call above had moved the yaw to 0.2,
        // and it is 0 again.
        ASSERT_TRUE(r.Setup(c, r.GetBone(), 1.0f, -45, 45));
        EXPECT_EQ(Modifiers(), 1);
        EXPECT_EQ(Angle(r, 1), 0.0f);
        EXPECT_FALSE(r.Setup(c, 0x2, 1.0f, -45, 45));
        r.Release();
        EXPECT_EQ(Modifiers(), 0);
        // A released rotator can be set up once more. It is left registered on purpose for the end
        // of the block.
        ASSERT_TRUE(r.Init(c, "m_chest2", 1, -45, 45));
    }
    // The destructor removes what is still registered.
    EXPECT_EQ(Modifiers(), 0);
}

TEST_F(BoneRotators, RotateStopsAtEitherLimitOnEveryAxis) {
    BoneRotator r;
    ASSERT_TRUE(r.Init(c, "m_chest2", 1.0f, -45, 45));
    for (uint32_t axis = 0; axis < 3; ++axis) {
        SCOPED_TRACE(axis);
        // The turn is rate times the second and third arguments, here 1 * 0.5 * 1 = 0.5. The
        // result 0 means that no limit was reached.
        EXPECT_EQ(r.Rotate(axis, 0.5f, 1.0f), 0);
        EXPECT_NEAR(Angle(r, axis), 0.5f, 1e-5f);
        // 0.5 + 2 would be 2.5, so the angle is held at 0.785 and the result is 1. The next call
        // asks for 0.785 - 2 = -1.215 and is held at -0.785 with -1.
        EXPECT_EQ(r.Rotate(axis, 1.0f, 2.0f), 1);
        EXPECT_NEAR(Angle(r, axis), kQuarterPi, 1e-5f);
        EXPECT_EQ(r.Rotate(axis, -1.0f, 2.0f), -1);
        EXPECT_NEAR(Angle(r, axis), -kQuarterPi, 1e-5f);
        // Only the axis asked for moves.
        for (uint32_t other = 0; other < 3; ++other)
            if (other != axis) {
                EXPECT_NEAR(Angle(r, other), 0.0f, 1e-5f);
            }
        // Brings this axis back from the lower limit to 0, so the check on the other axes also
        // holds in the next round.
        r.Rotate(axis, 1.0f, kQuarterPi);
    }
    // A new rate changes the speed, not the limits.
    r.SetRate(0.1f);
    EXPECT_EQ(r.GetMaxAngle(), 45 * 0.017453292f);
    EXPECT_EQ(r.Rotate(1, 1.0f, 1.0f), 0);
    EXPECT_NEAR(Angle(r, 1), 0.1f, 1e-5f);
}

TEST_F(BoneRotators, ClampAngleLetsTheMaximumWinWhenTheLimitsCross) {
    BoneRotator r;
    ASSERT_TRUE(r.Init(c, "m_chest2", 1.0f, 10, -10));
    // With a minimum of 10 and a maximum of -10 degrees no angle fits both. Even -1 radian, below
    // either limit, ends at the maximum with result 1, so the upper limit has the last word.
    const struct {
        float in, out;
        int32_t result;
    } cases[] = {{0.0f, -10 * 0.017453292f, 1}, {1.0f, -10 * 0.017453292f, 1}, {-1.0f, -10 * 0.017453292f, 1}};
    for (const auto& k : cases) {
        float a = k.in;
        EXPECT_EQ(r.ClampAngle(a), k.result);
        EXPECT_EQ(a, k.out);
    }
    ASSERT_TRUE(r.Init(c, "m_chest2", 1.0f, -10, 10));
    float inside = 0.1f, below = -1.0f;
    EXPECT_EQ(r.ClampAngle(inside), 0);
    EXPECT_EQ(inside, 0.1f);
    EXPECT_EQ(r.ClampAngle(below), -1);
    EXPECT_EQ(below, -10 * 0.017453292f);
}

TEST_F(BoneRotators, RotateTowardsStepsAtMostTheRateAndReportsTheRemainder) {
    BoneRotator r;
    ASSERT_TRUE(r.Init(c, "m_chest2", 1.0f, -90, 90));
    // Starts at a value that no call below should leave, so a step that was not written would
    // show.
    float step = -1.0f;
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(r.RotateTowards(0, 0.1f, 0.25f, &step), 0);
        EXPECT_NEAR(step, 0.1f, 1e-6f);
    }
    // Two steps of 0.1 have been made, so 0.05 of the 0.25 remains. The last step is cut to that
    // and does not overshoot.
    r.RotateTowards(0, 0.1f, 0.25f, &step);
    EXPECT_NEAR(step, 0.05f, 1e-5f);
    EXPECT_NEAR(Angle(r, 0), 0.25f, 1e-5f);
    // Toward a limit beyond reach, and the z axis, which never moves.
    EXPECT_EQ(r.RotateTowards(1, 10.0f, -3.0f, &step), -1);
    EXPECT_NEAR(Angle(r, 1), -1.5707964f, 1e-5f);
    EXPECT_EQ(r.RotateTowards(2, 1.0f, 0.5f, &step), 0);
    EXPECT_EQ(step, 0.0f);
    EXPECT_NEAR(Angle(r, 2), 0.0f, 1e-5f);
}

TEST_F(BoneRotators, AimAtTurnsTowardThePointByTheRemainingError) {
    BoneRotator r;
    ASSERT_TRUE(r.Init(c, "m_chest2", 1.0f, -90, 90));
    // The points are built from the bone's own world axes, so the test does not depend on how the
    // character's skeleton is oriented.
    QvMatrix bone;
    c->GetFrameMatrixOrthoNormal(bone, r.GetBone());
    const QvV3d ahead{bone.pos.x + 5 * bone.at.x, bone.pos.y + 5 * bone.at.y, bone.pos.z + 5 * bone.at.z};
    float step = -1.0f;
    // A point straight along the bone's forward axis leaves no error, so neither yaw nor pitch
    // takes a step.
    EXPECT_EQ(r.AimAt(1, 0.1f, ahead, &step), 0);
    EXPECT_NEAR(step, 0.0f, 1e-5f);
    EXPECT_EQ(r.AimAt(0, 0.1f, ahead, &step), 0);
    EXPECT_NEAR(step, 0.0f, 1e-5f);
    // A point off to the bone's right and above: yaw toward +x, pitch up
    // (negative), each limited to the rate.
    const QvV3d side{bone.pos.x + 5 * bone.right.x, bone.pos.y + 5 * bone.right.y, bone.pos.z + 5 * bone.right.z};
    r.AimAt(1, 0.1f, side, &step);
    EXPECT_NEAR(step, 0.1f, 1e-5f);
    const QvV3d above{bone.pos.x + 5 * bone.up.x, bone.pos.y + 5 * bone.up.y, bone.pos.z + 5 * bone.up.z};
    r.AimAt(0, 0.1f, above, &step);
    EXPECT_NEAR(step, -0.1f, 1e-5f);
    // Roll cannot bring a point nearer to the forward axis, so axis 2 does nothing and reports a
    // step of 0.
    EXPECT_EQ(r.AimAt(2, 0.1f, above, &step), 0);
    EXPECT_EQ(step, 0.0f);
}

TEST_F(BoneRotators, SetAnglesTakesTheAxissOwnEntryInDegrees) {
    BoneRotator r;
    ASSERT_TRUE(r.Init(c, "m_chest2", 1.0f, -45, 45));
    // The arguments after the axis are pitch, yaw and roll. Axis 1 picks the 20; the 10 and 30 are
    // ignored.
    EXPECT_EQ(r.SetAngles(1, 10, 20, 30), 0);
    EXPECT_NEAR(Angle(r, 1), 20 * 0.017453292f, 1e-5f);
    // 60 degrees is beyond the limit, so the angle is held at 45 and the result is 1, as with
    // Rotate.
    EXPECT_EQ(r.SetAngles(0, 60, 0, 0), 1);
    EXPECT_NEAR(Angle(r, 0), kQuarterPi, 1e-5f);
    EXPECT_EQ(r.SetAngles(2, 0, 0, -50), -1);
    EXPECT_NEAR(Angle(r, 2), -kQuarterPi, 1e-5f);
    // Yaw set first survives the later pitch and roll calls; the wider tolerance allows for taking
    // the angles out of a combined rotation.
    EXPECT_NEAR(Angle(r, 1), 20 * 0.017453292f, 1e-4f);
}

TEST_F(BoneRotators, SetRotationInSpaceTurnsAboutTheReferenceAxes) {
    BoneRotator r;
    ASSERT_TRUE(r.Init(c, "m_chest2", 1.0f, -90, 90));
    // Identity space from no rotation: the product of the x, y and z turns.
    r.SetRotationInSpace(BoneRotator::SPACE_IDENTITY, 0.3f, 0.2f, 0.1f);
    vec4flt qx, qy, qz, expected;
    QuatFromAngleX(0.2f, &qx);
    QuatFromAngleY(0.3f, &qy);
    QuatFromAngleZ(0.1f, &qz);
    QuatMultiply3(&qx, &qy, &qz, &expected);
    // A reference to the live modifier, so it follows later calls on r.
    const vec4flt& q = r.GetModifier().rotation;
    EXPECT_NEAR(q.x, expected.x, 1e-5f);
    EXPECT_NEAR(q.y, expected.y, 1e-5f);
    EXPECT_NEAR(q.z, expected.z, 1e-5f);
    EXPECT_NEAR(q.w, expected.w, 1e-5f);
    // The rotator's own share is taken out of the reference first, so the
    // same single turn asked again gives the same rotation.
    {
        BoneRotator y;
        ASSERT_TRUE(y.Init(c, "m_chest2", 1.0f, -90, 90));
        y.SetRotationInSpace(BoneRotator::SPACE_IDENTITY, 0.4f, 0.0f, 0.0f);
        // Must be a copy, since the second call writes the same modifier. If turns added up, the
        // yaw would be 0.8 instead of 0.4.
        const vec4flt once = y.GetModifier().rotation;
        y.SetRotationInSpace(BoneRotator::SPACE_IDENTITY, 0.4f, 0.0f, 0.0f);
        EXPECT_NEAR(y.GetModifier().rotation.y, once.y, 1e-6f);
        EXPECT_NEAR(y.GetModifier().rotation.w, once.w, 1e-6f);
        EXPECT_NEAR(Angle(y, 1), 0.4f, 1e-5f);
    }
    // The unturned chest of a character placed without rotation: its bone
    // spaces are the identity's, less the rotator's own share.
    for (uint32_t space : {0u, 1u}) {
        SCOPED_TRACE(space);
        // A new rotator for each space, so each starts from no rotation of its own.
        BoneRotator b;
        ASSERT_TRUE(b.Init(c, "m_chest2", 1.0f, -90, 90));
        b.SetRotationInSpace(space, 0.3f, 0.2f, 0.1f);
        EXPECT_NEAR(b.GetModifier().rotation.x, expected.x, 1e-4f);
        EXPECT_NEAR(b.GetModifier().rotation.y, expected.y, 1e-4f);
        EXPECT_NEAR(b.GetModifier().rotation.z, expected.z, 1e-4f);
        EXPECT_NEAR(b.GetModifier().rotation.w, expected.w, 1e-4f);
    }
    // Other spaces leave the rotation as it is.
    const vec4flt kept = r.GetModifier().rotation;
    r.SetRotationInSpace(3, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ(r.GetModifier().rotation.x, kept.x);
    EXPECT_EQ(r.GetModifier().rotation.w, kept.w);
}

}  // namespace
