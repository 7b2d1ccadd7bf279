// Bone aiming over a toolkit character with a chest and a right upper arm:
// the four states, target angles, the eased step and the split over bones.
#include "modules/sentient/boneaiming.h"

#include <cmath>

#include "tests/modules/sentient/sentientfixture.h"

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kFrame = 1.0f / 60.0f;

// A character that aims from its position at `target` and offers all ten bones.
class Aimer : public test::TestCharacter {
public:
    explicit Aimer(const AttributePacket* pPacket) : TestCharacter(pPacket) {}
    bool GetAimTargetPosition(QvV3d& out) override {
        out = target;
        return canAim;
    }
    bool GetAimOriginPosition(QvV3d& out) override {
        out = GetPosition();
        return canAim;
    }
    void EnableBoneAimModes() override {
        for (int32_t i = 0; i < BoneAiming::BONE_COUNT; ++i) GetBoneAim()->SetBoneState(i, true);
    }
    QvV3d target{0, 0, 10};
    bool canAim = true;
};

class BoneAimingTest : public test::SentientTest {
protected:
    void SetUp() override {
        test::SentientTest::SetUp();
        if (HasFatalFailure()) return;
        UseToolkitCharacter(0.0f, false, {"r_upArm"});
        if (HasFatalFailure()) return;
        CClassFactory::Register("Aimer", CreateFromPacket<Aimer>, sizeof(Aimer));
        test::AttributePacketBuilder b;
        const std::vector<uint8_t> m = test::LoadMatrix({0, 0, 0});
        b.Create("Aimer").Instance(Guid(0xB, 0, 0, 1)).CreationFlags(1);
        b.Section("CSystemCommands").Command(1, m.data(), uint32_t(m.size()));
        Create(b);
        c = Find<Aimer>(Guid(0xB, 0, 0, 1));
        ASSERT_NE(c, nullptr);
        aim = c->GetBoneAim();
    }
    // A point at the yaw (radians, from the character's facing +z) and pitch.
    QvV3d At(float yaw, float pitch = 0.0f) const {
        const QvV3d p = c->GetPosition();
        return {p.x + 10 * std::sin(yaw) * std::cos(pitch), p.y + 10 * std::sin(pitch),
                p.z + 10 * std::cos(yaw) * std::cos(pitch)};
    }
    float RotatorYaw(int32_t bone) const {
        float yaw, pitch, roll;
        aim->GetRotator(bone)->GetAngles(yaw, pitch, roll);
        return yaw;
    }
    Aimer* c = nullptr;
    BoneAiming* aim = nullptr;
};

TEST_F(BoneAimingTest, TheModeFlagsChooseTheBonesAndTheirWeightTotals) {
    const struct {
        uint32_t flags;
        std::vector<int32_t> bones;
        float totals[3];
    } cases[] = {
        {BoneAiming::FLAG_TORSO, {5, 6, 7, 8, 9}, {0, 50, 2}},  // the chest bones count in the shoulder total too
        {BoneAiming::FLAG_SHOULDER, {4, 5, 6}, {0, 20, 12}},
        {BoneAiming::FLAG_HEAD, {0, 1, 2, 3}, {22, 0, 0}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.flags);
        aim->Start(c, k.flags, kTwoPi, kTwoPi, kTwoPi);
        for (int32_t i = 0; i < BoneAiming::BONE_COUNT; ++i)
            EXPECT_EQ(aim->IsBoneEnabled(i), std::count(k.bones.begin(), k.bones.end(), i) == 1) << i;
        for (uint32_t mode = 0; mode < 3; ++mode) EXPECT_EQ(aim->GetModeWeightTotal(mode), k.totals[mode]) << mode;
        // Only bones the skeleton has get bound.
        EXPECT_EQ(aim->GetRotator(5)->GetOwner() != nullptr, true);
        aim->Stop();
        c->canAim = false;
        aim->Update(0, kFrame);  // from zero, the ease-out ends at once
        c->canAim = true;
        EXPECT_EQ(aim->GetState(), uint32_t{BoneAiming::STATE_IDLE});
        for (uint32_t mode = 0; mode < 3; ++mode) EXPECT_EQ(aim->GetModeWeightTotal(mode), 0.0f);
    }
}

TEST_F(BoneAimingTest, SetBoneStateRefusesABoneTheModesDoNotUse) {
    EXPECT_EQ(aim->SetBoneState(4, true), 0u);  // no mode flags yet
    EXPECT_FALSE(aim->IsBoneEnabled(4));
    EXPECT_EQ(aim->GetModeWeightTotal(BoneAiming::MODE_SHOULDER), 0.0f);
    aim->Start(c, BoneAiming::FLAG_TORSO, kTwoPi, kTwoPi, kTwoPi);
    EXPECT_FALSE(aim->IsBoneEnabled(4));
}

TEST_F(BoneAimingTest, WithoutAnAimTheStatesPassStraightThrough) {
    c->canAim = false;
    aim->Start(c, BoneAiming::FLAG_TORSO, kTwoPi, kTwoPi, kTwoPi);
    EXPECT_EQ(aim->GetState(), uint32_t{BoneAiming::STATE_STARTING});
    aim->Update(0, kFrame);
    EXPECT_EQ(aim->GetState(), uint32_t{BoneAiming::STATE_AIMING});
    aim->Start(c, BoneAiming::FLAG_HEAD, kTwoPi, kTwoPi, kTwoPi);  // ignored while aiming
    EXPECT_EQ(aim->GetModeFlags(), uint32_t{BoneAiming::FLAG_TORSO});
    aim->Stop();
    EXPECT_EQ(aim->GetState(), uint32_t{BoneAiming::STATE_ENDING});
    aim->Stop();  // ignored while ending
    aim->Update(0, kFrame);
    EXPECT_EQ(aim->GetState(), uint32_t{BoneAiming::STATE_IDLE});
    EXPECT_FALSE(aim->IsBoneEnabled(5));
    EXPECT_FALSE(aim->GetRotator(5)->IsRegistered());
}

TEST_F(BoneAimingTest, TheDistanceIsWrappedButTheBlendIsRaw) {
    const uint32_t flags = BoneAiming::FLAG_TORSO | BoneAiming::FLAG_BONE_YAW;
    c->target = At(3.1f);
    aim->Start(c, flags, 1000.0f, kTwoPi, kTwoPi);
    aim->Update(0, kFrame);
    ASSERT_NEAR(aim->GetCurrentAngles()[BoneAiming::YAW], 3.1f, 1e-4f);
    EXPECT_EQ(aim->GetState(), uint32_t{BoneAiming::STATE_AIMING});
    // -3.1 is about 0.083 away through pi: one frame at 2 pi covers it, and
    // the value goes the long way in the raw blend.
    c->target = At(-3.1f);
    aim->Update(0, kFrame);
    EXPECT_NEAR(aim->GetCurrentAngles()[BoneAiming::YAW], -3.1f, 1e-4f);
    // A small step otherwise: the largest error moves at the speed.
    c->target = At(-2.0f);
    aim->Update(0, kFrame);
    EXPECT_NEAR(aim->GetCurrentAngles()[BoneAiming::YAW], -3.1f + kTwoPi * kFrame, 1e-4f);
}

TEST_F(BoneAimingTest, WithoutBoneYawTheBodyTurnsAndTheYawNeverAccumulates) {
    c->target = At(0.5f, 0.2f);
    aim->Start(c, BoneAiming::FLAG_TORSO, 1000.0f, kTwoPi, kTwoPi);
    aim->Update(0, kFrame);
    EXPECT_EQ(aim->GetCurrentAngles()[BoneAiming::YAW], 0.0f);
    const QvV3d at = c->GetAt();
    EXPECT_NEAR(std::atan2(at.x, at.z), 0.5f, 1e-3f);
    // The chest takes a fifth of the pitch and none of the yaw.
    EXPECT_NEAR(RotatorYaw(5), 0.0f, 1e-4f);
    float yaw, pitch, roll;
    aim->GetRotator(5)->GetAngles(yaw, pitch, roll);
    EXPECT_NEAR(pitch, -0.2f / 5, 1e-3f);
}

TEST_F(BoneAimingTest, ABoneOverItsLimitIsScaledUniformlyToIt) {
    c->target = At(2.5f);
    aim->Start(c, BoneAiming::FLAG_SHOULDER | BoneAiming::FLAG_BONE_YAW, 1000.0f, kTwoPi, kTwoPi);
    aim->Update(0, kFrame);
    // r_upArm would take 10/12 of 2.5; the chest 1/12 of it.
    // Read back through the rotator's quaternion, which keeps about 1e-4.
    EXPECT_NEAR(RotatorYaw(4), 1.5707964f, 5e-4f);
    EXPECT_NEAR(RotatorYaw(5), 2.5f / 12, 5e-4f);
}

TEST_F(BoneAimingTest, StartingWhileEndingRebindsOnlyChangedBonesFromWhereTheEaseOutStands) {
    c->target = At(0.0f, 0.5f);
    aim->Start(c, BoneAiming::FLAG_TORSO, 1000.0f, 1.0f, kTwoPi);
    aim->Update(0, kFrame);
    aim->Stop();
    aim->Update(0, kFrame);
    const float easing = aim->GetCurrentAngles()[BoneAiming::PITCH];
    EXPECT_NE(easing, 0.0f);
    const BoneRotator* chest = aim->GetRotator(5);
    ASSERT_TRUE(chest->IsRegistered());
    const void* block = &chest->GetModifier();
    aim->Start(c, BoneAiming::FLAG_TORSO | BoneAiming::FLAG_SHOULDER, 1000.0f, 1.0f, kTwoPi);
    EXPECT_EQ(aim->GetState(), uint32_t{BoneAiming::STATE_STARTING});
    EXPECT_EQ(aim->GetCurrentAngles()[BoneAiming::PITCH], easing);
    EXPECT_TRUE(chest->IsRegistered());
    EXPECT_EQ(&chest->GetModifier(), block);
    EXPECT_TRUE(aim->IsBoneEnabled(4));
    EXPECT_TRUE(aim->GetRotator(4)->IsRegistered());
    EXPECT_EQ(c->GetAnimViewInfo()->numBoneModifiers, 2);  // the chest and the arm, each once
}

}  // namespace
