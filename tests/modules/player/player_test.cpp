// The player as the pad's user: its registration by index, its answers by
// class id and its client id.
#include "modules/player/player.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/modules/camera/onfootfixture.h"

namespace {

class PlayerTest : public test::OnFootCameraTest {};

TEST_F(PlayerTest, APlayerHoldsItsIndexWhileItLivesAndAnswersItsInterfaces) {
    test::TestPlayer* first = MakePlayer(0.0f, 0.0f, 0.0f, 1);
    test::TestPlayer* second = MakePlayer(3.0f, 0.0f, 0.0f, 2);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->GetPlayerIndex(), 0u);
    EXPECT_EQ(second->GetPlayerIndex(), 1u);
    EXPECT_EQ(second->GetClientId(), 1u);
    EXPECT_EQ(players->GetPlayer(1), static_cast<ControllerClient*>(second));
    EXPECT_EQ(static_cast<ControllerClient*>(second)->GetEntity(), second);
    EXPECT_FALSE(static_cast<Player*>(second)->IsDying());
    // The player's proxy is placed with the player's filter record.
    const CollisionQueryFilter* filter = second->GetCollisionFilter();
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->layerMask, 0x53Eu);
    EXPECT_EQ(filter->materialMask, 0x10000u);
    EXPECT_EQ(CollisionFilter::GetLayer(second->GetCollisionFilterWord()), 2u);

    EXPECT_EQ(Base::QueryInterface(second, Player::s_classId), static_cast<Player*>(second));
    // Items, guns, equip commands and NPCs' knowledge ask by the name, from
    // a text at another address.
    const std::string name = "Player";
    EXPECT_EQ(Base::QueryInterface(second, name.c_str()), static_cast<Player*>(second));
    EXPECT_EQ(Base::QueryInterface<BasePlayer>(second, BasePlayer::s_classId)->GetControllerPort(), 1u);
    EXPECT_EQ(Base::QueryInterface(second, Sentient::s_classId), static_cast<Sentient*>(second));
    EXPECT_EQ(Base::QueryInterface(second, Entity::s_classId), static_cast<Entity*>(second));
    test::TestSentient* guard = MakeSentient(6.0f, 0.0f, 0.0f);
    ASSERT_NE(guard, nullptr);
    EXPECT_EQ(Base::QueryInterface(guard, Player::s_classId), nullptr);
    EXPECT_EQ(Base::QueryInterface(guard, BasePlayer::s_classId), nullptr);
    EXPECT_FALSE(guard->IsStateFlagSet(Sentient::STATE_FLAG_TARGETING));
    guard->Flag(Sentient::STATE_FLAG_TARGETING, true);
    EXPECT_TRUE(guard->IsStateFlagSet(Sentient::STATE_FLAG_TARGETING));
    EXPECT_FALSE(guard->IsStateFlagSet(40)) << "past the flags";

    // Gone, it frees its index for the next player.
    std::erase(madePlayers, first);
    first->proxy.reset();
    delete first;
    EXPECT_EQ(players->GetPlayer(0), nullptr);
    test::TestPlayer* third = MakePlayer(0.0f, 5.0f, 0.0f, 3);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->GetPlayerIndex(), 0u);
}

}  // namespace
