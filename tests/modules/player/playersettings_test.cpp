// The player's settings from its packet and the character toolkit's
// variable functions over its animation variables.
#include "modules/player/settings/playersettings.h"

#include <gtest/gtest.h>

#include <cmath>

#include "modules/cct/cctvarfntable.h"
#include "rt_cct/highlevel/chrcntl.h"
#include "tests/modules/player/playerfixture.h"
#include "tests/support/recording.h"

namespace {

using test::PlayerFixture;

class PlayerSettingsTest : public PlayerFixture {};

TEST_F(PlayerSettingsTest, CommandsSetTheirFieldsAnglesInRadiansAndShortOnesAreSkipped) {
    reports.writes.clear();
    Player* p = MakePlayer(1, [](test::AttributePacketBuilder& b) {
        b.Section("PlayerSettings")
            .F32(PlayerSettings::CMD_InitialHealth, 80.0f)
            .F32(PlayerSettings::CMD_MaxHealth, 120.0f)
            .F32(PlayerSettings::CMD_InitialArmour, 5.0f)
            .F32(PlayerSettings::CMD_TurnRate, 180.0f)
            .F32(PlayerSettings::CMD_VaultSearchAngle, 90.0f)
            .F32(PlayerSettings::CMD_FocusLockedAngleB, 45.0f)
            .Command(PlayerSettings::CMD_SlowTurnAngle, nullptr, 0)
            .F32(40, 1.0f);  // not a settings command
    });
    ASSERT_NE(p, nullptr);
    const PlayerSettings* s = p->GetSettings();
    EXPECT_EQ(s->GetInitialHealth(), 80.0f);
    EXPECT_EQ(s->GetMaxHealth(), 120.0f);
    EXPECT_EQ(s->GetInitialArmour(), 5.0f);
    EXPECT_EQ(s->GetMaxArmour(), 200.0f);
    EXPECT_EQ(s->GetTurnRate(), 180.0f);
    EXPECT_EQ(s->GetSlowTurnAngle(), 90.0f) << "a short value keeps the default";
    EXPECT_EQ(s->GetVaultSearchAngle(), 1.5707964f);
    EXPECT_EQ(s->GetFocusLockedAngleB(), 45.0f * 0.017453292f);
    EXPECT_EQ(s->GetMinTurnScale(), 0.35f);
    EXPECT_EQ(s->GetCoverSearchDistance(), 1.0f);
    EXPECT_NE(reports.Text().find("PlayerSettings: command 5 carries no value; skipped"), std::string::npos);
    // The health record starts from the settings.
    EXPECT_EQ(p->GetHealthRecord()->GetHealth(), 80.0f);
    EXPECT_EQ(p->GetHealthRecord()->GetArmour(), 5.0f);
    Guid chase{1, 1, 1, 1};
    s->GetChaseCamera(chase);
    EXPECT_TRUE(chase.IsNull());
}

// A view record owned by the player, with the table's variable slots.
struct PlayerView {
    explicit PlayerView(Player* p) {
        view.owner = static_cast<Animated*>(p);
        view.variableSlots = slots;
    }
    AnimViewInfo view{};
    ChrCntl_VariableSlot slots[CCTVarFnTable::gChrCntl_NumVariableFns] = {};
};

TEST_F(PlayerSettingsTest, TheVariableFunctionsReadThePlayersVariablesAndSmoothTwo) {
    Player* p = MakePlayer(1);
    ASSERT_NE(p, nullptr);
    CCTVarFnTable::Register();
    EXPECT_EQ(ChrCntl_GetNumVariableFunctions(), 10);
    PlayerView pv(p);
    float* v = p->GetCCTVariables()->values;
    v[0] = 0.5f;
    v[1] = 0.25f;
    v[3] = 180.0f;
    v[5] = 7.0f;
    EXPECT_STREQ(CCTVarFnTable::g_table[3].name, "pl stick speed");
    EXPECT_EQ(ChrCntl_GetVariable(0, &pv.view), 0.0f) << "the null entry";
    EXPECT_EQ(ChrCntl_GetVariable(1, &pv.view), 1.0f);
    EXPECT_EQ(ChrCntl_GetVariable(4, &pv.view), 0.25f);
    EXPECT_EQ(ChrCntl_GetVariable(7, &pv.view), 7.0f);
    // First ask: long after the slot's time, so the target itself; a turn
    // delta of 180 leaves a fifth of the speed.
    EXPECT_FLOAT_EQ(ChrCntl_GetVariable(3, &pv.view), 0.5f * 0.2f);
    // Asked again in the same millisecond the value stays.
    v[3] = 0.0f;
    EXPECT_FLOAT_EQ(ChrCntl_GetVariable(3, &pv.view), 0.1f);
    // 0.15 s later it has moved sin(pi/4) of the way to the new target.
    g_gameTime.gameMs += 150;
    EXPECT_NEAR(ChrCntl_GetVariable(3, &pv.view), 0.1f + (0.5f - 0.1f) * std::sin(3.14159265f / 4.0f), 1e-5f);

    // Bad asks assert and answer 0.
    test::RecordingAssertHandler asserts;
    EXPECT_EQ(CCTVarFnTable::Smooth(&pv.view, 10, 1.0f, 0.3f), 0.0f);
    PlayerView orphan(nullptr);
    EXPECT_EQ(ChrCntl_GetVariable(6, &orphan.view), 0.0f);
    if constexpr (test::kReportsChecks) {
        ASSERT_EQ(asserts.reports.size(), 2u);
        EXPECT_EQ(asserts.reports[0].message, "varIndex < gChrCntl_NumVariableFns");
        EXPECT_EQ(asserts.reports[1].message, "parentObj");
    }
    ChrCntl_SetVariableFunctions(nullptr, 0);
}

}  // namespace
