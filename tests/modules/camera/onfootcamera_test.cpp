// The on-foot cameras' shared look-ups: the ground under a real proxy and
// entities by GUID.
#include "modules/camera/onfootcamera.h"

#include <gtest/gtest.h>

#include "tests/modules/camera/onfootfixture.h"

namespace {

class OnFootHelpersTest : public test::OnFootCameraTest {};

TEST_F(OnFootHelpersTest, TheGroundIsTheSupportOfACharactersProxy) {
    test::TestPlayer* player = MakePlayer(0.0f, 0.0f, 0.0f);
    ASSERT_NE(player, nullptr);
    Ticks(10);
    QvV3d normal{9, 9, 9}, velocity{9, 9, 9};
    ASSERT_TRUE(GetMovingGround(player, normal, velocity));
    EXPECT_NEAR(normal.y, 1.0f, 1e-3f);
    EXPECT_EQ(test::Length(velocity), 0.0f);

    // In the air, without a proxy, or nothing at all: no ground, outputs kept.
    Place(*player, {0.0f, 8.0f, 0.0f}, 0.0f);
    Tick();
    normal = velocity = {9, 9, 9};
    EXPECT_FALSE(GetMovingGround(player, normal, velocity));
    EXPECT_FALSE(GetMovingGround(Make(3), normal, velocity));
    EXPECT_FALSE(GetMovingGround(nullptr, normal, velocity));
    EXPECT_EQ(normal.x, 9.0f);
    EXPECT_EQ(velocity.y, 9.0f);
}

TEST_F(OnFootHelpersTest, EntitiesAreFoundByTheirLiveInstanceGuid) {
    Entity* e = Make(5);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(FindEntityByGuid(Guid(0xE, 0, 0, 5)), e);
    EXPECT_EQ(FindEntityByGuid(Guid(0xE, 0, 0, 6)), nullptr);
    EXPECT_EQ(FindEntityByGuid(Guid()), nullptr) << "the bad GUID of an unset target";
}

}  // namespace
