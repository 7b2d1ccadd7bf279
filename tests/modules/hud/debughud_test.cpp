// The debug HUD: records kept per player and refused past the last, the
// weapon, prompt and meter displays over HUD elements and as text, the
// arrows toward other players and the squares drawn without marker effects.
#include "modules/hud/debughud.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "framework/core/camera/cameramanager.h"
#include "framework/core/player/playermanager.h"
#include "tests/modules/hud/hudfixture.h"
#include "vandre/src/qvcamera.h"

namespace {

class RecordingDebugHUD : public DebugHUD {
public:
    void DrawRect(QvCamera*, float x, float y, float w, float h, uint32_t rgba) override {
        char line[96];
        std::snprintf(line, sizeof line, "rect %g,%g %gx%g %08x", x, y, w, h, rgba);
        shapes.push_back(line);
    }
    void DrawArrow(QvCamera*, float x, float y, float size, float angle, uint32_t rgba) override {
        char line[96];
        std::snprintf(line, sizeof line, "arrow %.0f,%.0f %.1f %.0f %08x", x, y, size, angle, rgba);
        shapes.push_back(line);
    }
    std::vector<std::string> shapes;
};

class DebugHUDTest : public test::HudTest {
protected:
    void SetUp() override {
        HudTest::SetUp();
        if (HasFatalFailure()) return;
        hud = std::make_unique<RecordingDebugHUD>();
        for (HudElement* e : std::initializer_list<HudElement*>{&gun, &sten, &pistol, &ammo, &rounds, &jetpack, &meters,
                                                                &secondary, &armour, &health, &secondHealth})
            display->AddElement(e);
        armour.SetMax(1);
        health.SetMax(1);
    }
    void TearDown() override {
        hud.reset();
        HudTest::TearDown();
    }
    static bool Visible(const HudElement& e) { return (e.GetFlags() & HUD_ELEMENT_VISIBLE) != 0; }

    HudElement gun{"gunContainer", 0, 0, HUD_ELEMENT_VISIBLE};
    HudElement sten{"stenz", 0, 0, 0};
    HudElement pistol{DebugHUD::kPistolIcon, 0, 0, HUD_ELEMENT_VISIBLE};
    HudIconMeterElement ammo{"ammo", 0, 0, 0};
    HudTextElement rounds{"rounds", 0, 0, 0};
    HudElement jetpack{"jetpackContainer", 0, 0, HUD_ELEMENT_VISIBLE};
    HudElement meters{"meterContainer", 0, 0, 0};
    HudElement secondary{"secondaryMeterContainer", 0, 0, HUD_ELEMENT_VISIBLE};
    HudMeterElement armour{"armorMeter", 0, 0, 0};
    HudMeterElement health{"healthMeter", 0, 0, 0};
    HudMeterElement secondHealth{"secondaryHealthMeter", 0, 0, 0};
    std::unique_ptr<RecordingDebugHUD> hud;
};

TEST_F(DebugHUDTest, PlayerIndexOfFourIsRefusedAndLeavesTheOthersAlone) {
    DebugHUDMarker* pMarker = hud->GetPlayerHUD(3);
    pMarker->active = 1;
    DebugHUDMarker* pBad = hud->GetPlayerHUD(4);
    ASSERT_NE(pBad, nullptr);
    EXPECT_NE(pBad, pMarker);
    EXPECT_NE(pBad, hud->GetPlayerHUD(0));
    hud->SetAmmoInfo({1, "Knife", 0, 0, 0, 0}, 4);
    hud->DrawWeapon(0);
    EXPECT_TRUE(fonts->lines.empty());
    EXPECT_EQ(hud->GetPlayerHUD(3)->active, 1u);
}

TEST_F(DebugHUDTest, WeaponShowsElementsForTheTwoNamedGunsAndTextForTheRest) {
    struct Case {
        DebugHUDAmmoInfo info;
        const char* rounds;  // null: "rounds" hidden
        bool stenShown;
        std::vector<std::string> text;
    } cases[] = {
        {{1, "Sten Gun", 1, 7, 23, 10}, "7 - 2", true, {}},
        // A clip size of 0 shows the reserve undivided.
        {{1, DebugHUD::kPistolName, 1, 7, 23, 0}, "7 - 23", false, {}},
        {{1, "Sten Gun", 2, 3, 0, 0}, nullptr, true, {}},
        {{1, "Knife", 0, 0, 0, 0}, nullptr, false, {"0.700,0.200 0.6 4 Knife"}},
        {{1, "Rifle", 1, 4, 12, 6}, nullptr, false, {"0.700,0.200 0.6 4 Rifle", "0.700,0.150 0.6 4 4 / 12"}},
        {{1, "Mine", 2, 3, 0, 0}, nullptr, false, {"0.700,0.200 0.6 4 Mine", "0.700,0.150 0.6 4 Amt: 3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.info.pName);
        fonts->lines.clear();
        rounds.SetFlags(HUD_ELEMENT_VISIBLE);
        hud->SetAmmoInfo(c.info, 1);
        hud->DrawWeapon(1);
        const bool named = c.text.empty();
        EXPECT_EQ(Visible(gun), named);
        if (named) {
            EXPECT_EQ(Visible(sten), c.stenShown);
            EXPECT_EQ(Visible(pistol), !c.stenShown);
        }
        EXPECT_EQ(fonts->lines, c.text);
        if (c.rounds != nullptr) {
            EXPECT_TRUE(Visible(rounds));
            EXPECT_STREQ(rounds.GetText(), c.rounds);
            EXPECT_EQ(rounds.GetText(), hud->GetRoundsText());
            EXPECT_EQ(ammo.GetValue(), 7);
            EXPECT_TRUE(Visible(ammo));
        } else if (named) {
            EXPECT_FALSE(Visible(rounds));
        }
    }
    hud->SetAmmoInfo({0, "Sten Gun", 1, 7, 23, 10}, 1);
    hud->DrawWeapon(1);
    EXPECT_FALSE(Visible(gun));
}

TEST_F(DebugHUDTest, PromptAndMeters) {
    hud->SetPrompt(1, "Press Y to enter vehicle", 0);
    hud->DrawPrompt(0);
    EXPECT_TRUE(Visible(jetpack));
    EXPECT_TRUE(fonts->lines.empty());
    hud->SetPrompt(1, "Press Y to use object", 0);
    hud->DrawPrompt(0);
    EXPECT_FALSE(Visible(jetpack));
    EXPECT_EQ(fonts->lines, std::vector<std::string>{"0.600,0.100 0.6 4 Press Y to use object"});

    hud->SetMeterInfo({1, 42.9f, 100.0f, 7.5f, 50.0f}, 2);
    hud->DrawMeters(2);
    EXPECT_TRUE(Visible(meters));
    EXPECT_FALSE(Visible(secondary));
    EXPECT_EQ(health.GetValue(), 42);
    EXPECT_EQ(health.GetMax(), 100);
    EXPECT_EQ(armour.GetValue(), 7);
    EXPECT_EQ(armour.GetMax(), 50);
    // Another player's records are its own.
    hud->DrawMeters(1);
    EXPECT_FALSE(Visible(meters));
}

TEST(DebugHUDIndicator, ClampsToTheMarginAndFlipsBehind) {
    struct Case {
        QvV3d view;
        float x, y, angle;
        bool clamped;
    } cases[] = {
        {{0.1f, 0.0f, 1.0f}, 0.6f, 0.5001f, 0.0f, false},
        {{2.0f, 1.0f, 1.0f}, 0.9f, 0.7f, 0.0f, true},
        // Behind and to the right: the flip keeps it on the right, at the margin.
        {{0.5f, 0.0f, -1.0f}, 0.9f, 0.5f, 0.0f, true},
    };
    for (const Case& c : cases) {
        const DebugHUDIndicator ind = ComputePlayerIndicator(c.view);
        EXPECT_NEAR(ind.x, c.x, 1e-3f);
        EXPECT_NEAR(ind.y, c.y, 1e-3f);
        EXPECT_EQ(ind.clamped, c.clamped);
    }
    // Right of centre turns the arrow to -90 degrees; below the centre it stays at 0.
    EXPECT_NEAR(ComputePlayerIndicator({0.1f, 0.0f, 1.0f}).angle, -90.0f, 0.1f);
    EXPECT_NEAR(ComputePlayerIndicator({0.0f, 0.1f, 1.0f}).angle, 0.0f, 0.1f);
}

TEST_F(DebugHUDTest, SquaresWithoutEffectsAndNothingBehindTheCamera) {
    QvCameraSetNearClipPlane(camera, 0.1f);
    QvCameraSetFarClipPlane(camera, 100.0f);
    DebugHUDMarker* pMarker = hud->GetPlayerHUD(0);
    *pMarker = {1, 0, {0.0f, 0.0f, 10.0f}};
    hud->SetAimMarker(1, {1.0f, 0.0f, 10.0f}, 0);
    hud->Render(camera, 0);
    ASSERT_EQ(hud->shapes.size(), 2u);
    EXPECT_EQ(hud->shapes[0].substr(hud->shapes[0].size() - 8), "80ff0000");
    EXPECT_EQ(hud->shapes[1].substr(hud->shapes[1].size() - 8), "800000ff");
    hud->shapes.clear();
    pMarker->point = {0.0f, 0.0f, -10.0f};
    hud->SetAimMarker(1, {0.0f, 0.0f, 200.0f}, 0);
    hud->Render(camera, 0);
    EXPECT_TRUE(hud->shapes.empty());
}

TEST_F(DebugHUDTest, SplitScreenFramesEachViewportAndPointsAtThePlayerBehind) {
    CameraManager cameras;
    PlayerManager players(4);
    int dummy[2];
    players.AddPlayer(reinterpret_cast<ControllerClient*>(&dummy[0]));
    players.AddPlayer(reinterpret_cast<ControllerClient*>(&dummy[1]));
    HudImageElement p2{"P2", 0, 0, 0};
    p2.m_width = 0.1f;
    p2.m_height = 0.05f;
    display->AddElement(&p2);
    cameras.SetLocalPlayerCount(1);
    hud->Render(camera, 0);
    EXPECT_TRUE(hud->shapes.empty());

    cameras.SetLocalPlayerCount(2);
    hud->SetPlayerPosition({0.0f, 0.0f, 0.0f}, 0);
    hud->SetPlayerPosition({0.0f, -1.9f, -10.0f}, 1);
    hud->SetTargetedPlayer(1, 1);
    hud->Render(camera, 0);
    EXPECT_TRUE(Visible(p2));
    ASSERT_EQ(hud->shapes.size(), 5u);
    // Targeted by player 2: the arrow takes the red entry.
    EXPECT_EQ(hud->shapes[0].substr(0, 6), "arrow ");
    EXPECT_EQ(hud->shapes[0].substr(hud->shapes[0].size() - 8), "80ff0000");
    EXPECT_EQ(hud->shapes[1], "rect 0,0 640x1 ff000000");
    EXPECT_EQ(hud->shapes[4], "rect 0,478 640x2 ff000000");
    display->RemoveElement(&p2);
    players.RemovePlayer(reinterpret_cast<ControllerClient*>(&dummy[0]));
    players.RemovePlayer(reinterpret_cast<ControllerClient*>(&dummy[1]));
}

}  // namespace
