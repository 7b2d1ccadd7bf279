#include "modules/sequa/sequainterfaceproject.h"

#include <gtest/gtest.h>

#include "tests/support/sequa/vtableslot.h"

namespace {

// Until the game's side is built, every operation answers as for a null entity.
TEST(SequaInterfaceProjectTest, AnswersTheNullEntityDefaults) {
    SequaInterface& game = SequaInterfaceProject::Get();
    EXPECT_EQ(&game, &SequaInterfaceProject::Get());
    vec4flt v = {{1, 2, 3}, 1};
    vec4flt hit = {{7, 7, 7}, 7}, normal = hit;
    EXPECT_FALSE(game.castRay(v, v, &hit, &normal));
    EXPECT_EQ(hit.x, 7.0f);
    EXPECT_FALSE(game.isActorPossessed(nullptr));
    EXPECT_EQ(game.getMotionScale(nullptr), 1.0f);
    EXPECT_EQ(game.getAnimSpeed(nullptr), 1.0f);
    EXPECT_FALSE(game.addJawModifier(nullptr, nullptr));
    EXPECT_FALSE(game.removeJawModifier(nullptr, nullptr));
    EXPECT_FALSE(SequaInterfaceProject::Get().query(1, 2));
}

TEST(SequaInterfaceProjectTest, ItsOwnQueryFollowsTheInterfaceSlots) {
    EXPECT_EQ(test::VirtualSlot(&SequaInterfaceProject::query), 44u);
    EXPECT_EQ(test::VirtualSlot(&SequaInterfaceProject::scriptEvent), 43u);
}

}  // namespace
