// The tippable block: the nearer side with ties to 0, targeting near either
// use point, one use that tips it for good, its animations by key and the
// user's by name.
#include "modules/tippable/tippableblock.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/modules/doors/doorfixture.h"

namespace {

using test::AttributePacketBuilder;
using test::DoorTest;
using test::TestCharacter;

// Builds blocks and asks their targeting callback for the tests below. The door fixture supplies
// the characters, the target list and the model whose named points and animations the block's
// attributes refer to.
class TippableBlockTest : public DoorTest {
protected:
    // A block at the origin: use points at x = +-1.5, approach points at
    // x = +-3; side 0 tips with "tip0" (a later name its character lacks
    // keeps it), side 1 names only such an animation; the user pushes with
    // "push0" and "push1".
    TippableBlock* MakeBlock(uint32_t n, const std::string& userAnim1 = "push1") {
        return MakeUsable<TippableBlock>("TippableBlock", n, {0, 0, 0}, [&](AttributePacketBuilder& b) {
            b.Text(TippableBlock::CMD_UsePoint0, "approach0").Text(TippableBlock::CMD_UsePoint1, "approach1");
            b.Text(TippableBlock::CMD_ApproachPoint0, "clear00").Text(TippableBlock::CMD_ApproachPoint1, "clear01");
            b.Text(TippableBlock::CMD_BlockAnim0, "tip0").Text(TippableBlock::CMD_BlockAnim0, "missing");
            b.Text(TippableBlock::CMD_BlockAnim1, "missing");
            b.Text(TippableBlock::CMD_UserAnim0, "push0").Text(TippableBlock::CMD_UserAnim1, "push1");
            // This second name for side 1 replaces "push1" only if the block takes it, so a test
            // can pass one that is refused and look for the earlier name.
            b.Text(TippableBlock::CMD_UserAnim1, userAnim1.c_str());
        });
    }
    // Asks the static callback as targeting would. The flag starts false and must come back true
    // whether the user is accepted or not.
    static bool Accepts(TippableBlock* block, Entity* user) {
        bool flag = false;
        const bool accepted = TippableBlock::TargetAcceptCallback(block, user, nullptr, &flag);
        EXPECT_TRUE(flag);
        return accepted;
    }
};

TEST_F(TippableBlockTest, TheNearerUsePointGivesTheSideAndATieGivesZero) {
    TippableBlock* block = MakeBlock(1);
    ASSERT_NE(block, nullptr);
    // Side 0 is the use point at x = 1.5 and side 1 the one at -1.5. At {-0.1, 0, 5} the squared
    // distances are 27.56 and 26.96, so a small lean decides for side 1; the last two positions
    // are equally far from both and give 0.
    const struct {
        QvV3d at;
        uint32_t side;
    } cases[] = {{{2, 0, 0}, 0}, {{-2, 0, 0}, 1}, {{-0.1f, 0, 5}, 1}, {{0, 0, 3}, 0}, {{0, 4, 0}, 0}};
    uint32_t n = 1;
    for (const auto& c : cases) {
        TestCharacter* character = MakeCharacter(n++, c.at);
        ASSERT_NE(character, nullptr);
        EXPECT_EQ(block->ComputeSide(character), c.side) << c.at.x << "," << c.at.z;
    }
    // No character at all also gives side 0.
    EXPECT_EQ(block->ComputeSide(nullptr), 0u);
}

TEST_F(TippableBlockTest, OneUseFromTheNearerSideTipsItForGood) {
    // The block refuses a name of this length, as the use animation below shows.
    const std::string tooLong(127, 'x');
    TippableBlock* block = MakeBlock(1, tooLong);
    ASSERT_NE(block, nullptr);
    int32_t tip0 = 0;
    ASSERT_TRUE(block->GetAnimIndex("tip0", tip0));
    EXPECT_EQ(block->GetBlockAnim(0), uint32_t(tip0));
    EXPECT_EQ(block->GetBlockAnim(1), 0u) << "an animation the character lacks leaves none";
    // Counted with the block already listed, so its removal must show as one less.
    const uint32_t listed = targeting->GetTargetCount();
    // The user stands 1 from the point of side 1 and the other 1 from that of side 0; the third is
    // about 3.35 from both, too far to be accepted.
    TestCharacter* user = MakeCharacter(1, {-2.5f, 0, 0});
    TestCharacter* other = MakeCharacter(2, {2.5f, 0, 0});
    TestCharacter* away = MakeCharacter(3, {0, 0, 3});
    ASSERT_TRUE(user && other && away);
    // Accepted near either use point, at the point of the nearer side.
    EXPECT_TRUE(Accepts(block, user));
    EXPECT_TRUE(Accepts(block, other));
    EXPECT_FALSE(Accepts(block, away));
    // Without a block the callback accepts even the character that was too far away.
    EXPECT_TRUE(Accepts(nullptr, away));
    QvV3d point{0, 0, 0};
    TippableBlock::TargetPointCallback(block, user, 0, &point);
    EXPECT_NEAR(point.x, -1.5f, 2e-3f);

    IUsable* usable = Base::QueryInterface<IUsable>(block, IUsable::s_classId);
    ASSERT_NE(usable, nullptr);
    EXPECT_EQ(usable->GetEntity(), block);
    ASSERT_TRUE(usable->CanBeUsedBy(user));
    ASSERT_TRUE(usable->SetUser(user));
    // The block holds one user at a time, and the first keeps it.
    EXPECT_FALSE(usable->SetUser(other));
    EXPECT_EQ(targeting->GetTargetCount(), listed) << "still a target until the use begins";
    // Beginning the use fixes the side from the user's position and takes the block off the target
    // list. The animation and approach answers below all follow from that side.
    usable->OnUseEnter(0);
    EXPECT_EQ(block->GetSide(), 1u);
    EXPECT_EQ(targeting->GetTargetCount(), listed - 1);
    EXPECT_FALSE(usable->PlayEnterAnim());
    EXPECT_FALSE(usable->PlayUseAnim()) << "side 1 has no block animation";
    EXPECT_STREQ(usable->GetUserUseAnim(), "push1") << "a name of 127 characters keeps the one before";
    EXPECT_EQ(usable->GetUserEnterAnim(), nullptr);
    QvV3d position{0, 0, 0}, facing{0, 0, 1};
    ASSERT_TRUE(usable->GetApproachPoint(position, facing));
    EXPECT_NEAR(position.x, -3.0f, 2e-3f);
    QvV3d eye, target;
    uint8_t lookAt = 0;
    float fov = 0.5f;
    EXPECT_FALSE(usable->UsesUseCamera());
    EXPECT_FALSE(usable->GetUseCamera(eye, target, lookAt, fov));
    EXPECT_TRUE(usable->GetCameraBlendFlag());
    EXPECT_EQ(usable->GetCameraBlendTime(), 0.0f);
    EXPECT_EQ(usable->GetUseMode(), IUsable::USE_MODE_ANIM);
    // The use itself does not tip the block; only leaving the use does.
    usable->OnUse(0);
    EXPECT_FALSE(block->IsTipped());
    usable->OnUseExit(0);
    EXPECT_TRUE(block->IsTipped());
    // The user is released first, so the refusal that follows comes from the block being tipped
    // and not from it being occupied.
    EXPECT_TRUE(usable->SetUser(nullptr));
    EXPECT_FALSE(usable->CanBeUsedBy(other));
    EXPECT_EQ(targeting->GetTargetCount(), listed - 1) << "a tipped block is never a target again";

    // From side 0 the block plays its own animation.
    TippableBlock* second = MakeBlock(2);
    ASSERT_TRUE(second->SetUser(other));
    // The side is computed here and not in SetUser, so this call has to come before the side and
    // the animations are asked for.
    second->OnUseEnter(0);
    EXPECT_EQ(second->GetSide(), 0u);
    EXPECT_TRUE(second->PlayUseAnim());
    EXPECT_STREQ(second->GetUserUseAnim(), "push0");
}

}  // namespace
