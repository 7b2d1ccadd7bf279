/*
 * Checks how players get their slots: the lowest free index by default, a requested one if it is
 * in range and free. Refused calls must return INVALID_ID and leave the player count alone.
 */
#include "framework/core/player/playermanager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "framework/modules/controllermanager/controllerclient.h"
#include "tests/support/configuration.h"
#include "tests/support/recording.h"

namespace {

// Players are told apart by address, so the answers of this stub do not matter.
class Client : public ControllerClient {
public:
    uint8_t GetClientId() override { return 0; }
    Entity* GetEntity() override { return nullptr; }
};

TEST(PlayerManagerTest, PlayersTakeTheFirstFreeIndexOrTheOneTheyAskFor) {
    test::RecordingAssertHandler asserts;
    PlayerManager players(4);
    Client a, b, c, d;
    EXPECT_EQ(players.AddPlayer(&a), 0u);
    EXPECT_EQ(players.AddPlayer(&b), 1u);
    // Frees index 0 while index 1 stays taken, so the next player without a wish gets 0 again.
    EXPECT_TRUE(players.RemovePlayer(&a));
    EXPECT_FALSE(players.RemovePlayer(&a));
    EXPECT_EQ(players.AddPlayer(&c), 0u);
    EXPECT_EQ(players.AddPlayer(&d, 3), 3u);
    EXPECT_EQ(players.GetNumPlayers(), 3u);
    EXPECT_EQ(players.GetPlayer(3), &d);
    // Index 2 is an empty slot and 4 lies past the end; both give null without an assert.
    EXPECT_EQ(players.GetPlayer(2), nullptr);
    EXPECT_EQ(players.GetPlayer(4), nullptr);
    EXPECT_EQ(players.GetId(&b), 1u);
    EXPECT_EQ(players.GetId(nullptr), PlayerManager::INVALID_ID);
    EXPECT_EQ(players.GetId(&a), PlayerManager::INVALID_ID);
    EXPECT_TRUE(asserts.reports.empty());
}

TEST(PlayerManagerTest, RefusedAdditionsAnswerInvalidAndCountNothing) {
    test::RecordingAssertHandler asserts;
    PlayerManager players(2);
    Client a, b, c;
    ASSERT_EQ(players.AddPlayer(&a), 0u);
    // One expression guards four conditions, so a duplicate and a null player report the same
    // text.
    const char* whole = "pPlayer && m_pPlayerArr && (m_numPlayers < m_maxPlayers) && (GetId(pPlayer) == INVALID_ID)";
    struct Case {
        ControllerClient* client;
        uint32_t id;
        const char* assertion;
    };
    const Case cases[] = {
        {&a, PlayerManager::INVALID_ID, whole},                     // added twice
        {nullptr, PlayerManager::INVALID_ID, whole},
        {&b, 0, "(id < m_maxPlayers) && !m_pPlayerArr[id]"},       // taken
        {&b, 2, "(id < m_maxPlayers) && !m_pPlayerArr[id]"},       // out of range
        {&b, 0xFFFFFFFE, "(id < m_maxPlayers) && !m_pPlayerArr[id]"},
    };
    for (const Case& c : cases) {
        asserts.reports.clear();
        EXPECT_EQ(players.AddPlayer(c.client, c.id), PlayerManager::INVALID_ID);
        // The return value must be the same whether or not checks are reported; just the recorded
        // message depends on the configuration.
        ASSERT_EQ(asserts.reports.empty(), !test::kReportsChecks);
        if constexpr (test::kReportsChecks) {
            EXPECT_EQ(asserts.reports[0].message, c.assertion);
        }
    }
    EXPECT_EQ(players.GetNumPlayers(), 1u);
    // Index 1 is still free, so the refusals above have not used up a slot.
    EXPECT_EQ(players.AddPlayer(&b), 1u);
    asserts.reports.clear();
    EXPECT_EQ(players.AddPlayer(&c), PlayerManager::INVALID_ID);  // full
    EXPECT_EQ(players.GetNumPlayers(), 2u);
}

}  // namespace
