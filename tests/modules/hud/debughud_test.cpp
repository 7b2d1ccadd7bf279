// The debug HUD: records kept per player and refused past the last, the
// weapon, prompt and meter displays over HUD elements and as text, the
// arrows toward other players and the squares drawn without marker effects.
#include "modules/hud/debughud.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "framework/core/camera/cameramanager.h"
#include "framework/core/graphics/camerahelper.h"
#include "framework/core/player/playermanager.h"
#include "framework/core/attributehandler/classfactory.h"
#include "framework/core/simmanager/simmanager.h"
#include "pyra/src/pyranames.h"
#include "pyra/src/vfxbyname.h"
#include "tests/modules/hud/hudfixture.h"
#include "modules/hud/hudresourcemanager.h"
#include "tests/pyra/src/pyrafixture.h"
#include "tests/support/configuration.h"
#include "tests/support/resourceload.h"
#include "tests/support/pyra/bynamecalls.h"
#include "tools/streamwriter/attributepacketbuilder.h"
#include "tools/streamwriter/hudlayoutwriter.h"
#include "tools/streamwriter/lebytes.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvraster.h"

namespace {

// Records each shape as one line of text (and draws it too when `draw` is set).
class RecordingDebugHUD : public DebugHUD {
public:
    // Records before drawing, with the colour as eight hex digits at the end of the line. Tests
    // rely on that and read it with substr(size - 8), so a new field must go before the colour.
    void DrawRect(QvCamera* c, float x, float y, float w, float h, uint32_t rgba) override {
        char line[96];
        std::snprintf(line, sizeof line, "rect %g,%g %gx%g %08x", x, y, w, h, rgba);
        shapes.push_back(line);
        if (draw) DebugHUD::DrawRect(c, x, y, w, h, rgba);
    }
    // Position and angle are rounded to whole numbers and the size to one decimal, so small float
    // differences do not change the text. The colour stays last, as for the rectangles.
    void DrawArrow(QvCamera* c, float x, float y, float size, float angle, uint32_t rgba) override {
        char line[96];
        std::snprintf(line, sizeof line, "arrow %.0f,%.0f %.1f %.0f %08x", x, y, size, angle, rgba);
        shapes.push_back(line);
        if (draw) DebugHUD::DrawArrow(c, x, y, size, angle, rgba);
    }
    // False keeps a test on the text alone. The split-screen fixture sets it to true so that the
    // shapes also reach the frame it compares.
    bool draw = false;
    std::vector<std::string> shapes;
};

// Gives the debug HUD a display filled with the elements it looks for. The display is handed
// pointers to members of the fixture, which outlive TearDown, so the elements need no removal of
// their own.
class DebugHUDTest : public test::HudTest {
protected:
    void SetUp() override {
        HudTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so without this
        // check the HUD would be built on a half-made fixture.
        if (HasFatalFailure()) return;
        hud = std::make_unique<RecordingDebugHUD>();
        for (HudElement* e : std::initializer_list<HudElement*>{&gun, &sten, &pistol, &ammo, &rounds, &jetpack, &meters,
                                                                &secondary, &armour, &health, &secondHealth})
            display->AddElement(e);
        // The maximum starts at 1 so that the 50 and 100 read back in PromptAndMeters can have
        // come only from DrawMeters.
        armour.SetMax(1);
        health.SetMax(1);
    }
    void TearDown() override {
        // The HUD goes before the base fixture, the reverse of the order in SetUp.
        hud.reset();
        HudTest::TearDown();
    }
    static bool Visible(const HudElement& e) { return (e.GetFlags() & HUD_ELEMENT_VISIBLE) != 0; }

    // Several starting flags are the opposite of what the first draw must leave: "stenz" is hidden
    // and the pistol shown before the Sten Gun case, and "meterContainer" is hidden and
    // "secondaryMeterContainer" shown before the meters case. A draw that touched nothing would
    // therefore fail.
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

// Valid indices are 0 to 3. Index 4 still yields a non-null record, so callers may write through
// the result, but it must not be the record of player 0 or 3.
TEST_F(DebugHUDTest, PlayerIndexOfFourIsRefusedAndLeavesTheOthersAlone) {
    DebugHUDMarker* pMarker = hud->GetPlayerHUD(3);
    pMarker->active = 1;
    DebugHUDMarker* pBad = hud->GetPlayerHUD(4);
    ASSERT_NE(pBad, nullptr);
    EXPECT_NE(pBad, pMarker);
    EXPECT_NE(pBad, hud->GetPlayerHUD(0));
    // If this write landed in player 0's record, the DrawWeapon(0) below would print a "Knife"
    // line.
    hud->SetAmmoInfo({1, "Knife", 0, 0, 0, 0}, 4);
    hud->DrawWeapon(0);
    EXPECT_TRUE(fonts->lines.empty());
    EXPECT_EQ(hud->GetPlayerHUD(3)->active, 1u);
}

// Each case sets the info for player 1 and draws it. The third field picks the form: 0 gives the
// name alone, 1 loaded rounds and reserve, 2 an amount. On the "rounds" element the reserve is
// shown as whole clips: 23 / 10 gives 2, hence "7 - 2". The text form prints the reserve itself,
// as in "4 / 12".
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
        // Made visible before each case, so that the cases with null rounds prove that DrawWeapon
        // hides it.
        rounds.SetFlags(HUD_ELEMENT_VISIBLE);
        hud->SetAmmoInfo(c.info, 1);
        hud->DrawWeapon(1);
        // A case that expects no text lines is one drawn through the HUD elements.
        const bool named = c.text.empty();
        EXPECT_EQ(Visible(gun), named);
        if (named) {
            EXPECT_EQ(Visible(sten), c.stenShown);
            // The two icons exclude each other: the Sten Gun shows "stenz" and hides the pistol,
            // and the pistol does the reverse.
            EXPECT_EQ(Visible(pistol), !c.stenShown);
        }
        EXPECT_EQ(fonts->lines, c.text);
        if (c.rounds != nullptr) {
            EXPECT_TRUE(Visible(rounds));
            EXPECT_STREQ(rounds.GetText(), c.rounds);
            // Compares addresses, not characters: the element must point at the HUD's own rounds
            // buffer, so that buffer has to stay alive and in place while the element shows it.
            EXPECT_EQ(rounds.GetText(), hud->GetRoundsText());
            // Both cases that expect a rounds text have 7 rounds loaded.
            EXPECT_EQ(ammo.GetValue(), 7);
            EXPECT_TRUE(Visible(ammo));
        } else if (named) {
            EXPECT_FALSE(Visible(rounds));
        }
    }
    // With the first field 0 the container is hidden even for a gun that has its own element.
    hud->SetAmmoInfo({0, "Sten Gun", 1, 7, 23, 10}, 1);
    hud->DrawWeapon(1);
    EXPECT_FALSE(Visible(gun));
}

TEST_F(DebugHUDTest, PromptAndMeters) {
    // The vehicle prompt is shown through "jetpackContainer" and prints nothing. The next prompt
    // has no element, so it hides the container and becomes a text line.
    hud->SetPrompt(1, "Press Y to enter vehicle", 0);
    hud->DrawPrompt(0);
    EXPECT_TRUE(Visible(jetpack));
    EXPECT_TRUE(fonts->lines.empty());
    hud->SetPrompt(1, "Press Y to use object", 0);
    hud->DrawPrompt(0);
    EXPECT_FALSE(Visible(jetpack));
    EXPECT_EQ(fonts->lines, std::vector<std::string>{"0.600,0.100 0.6 4 Press Y to use object"});

    // The order is active, health, its maximum, armour, its maximum. The values reach the elements
    // cut to whole numbers, not rounded: 42.9 gives 42 and 7.5 gives 7.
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

// The view point is divided by its depth, and the screen centre is 0.5,0.5. A point outside the
// margin is pulled in along its line to the centre, so its direction is kept. For {2.5, 1.5, 1}
// the offset 2.0,1.0 is scaled by 0.2 to 0.4,0.2, which gives 0.9,0.7.
TEST(DebugHUDIndicator, ClampsToTheMarginAndFlipsBehind) {
    struct Case {
        QvV3d view;
        float x, y, angle;
        bool clamped;
    } cases[] = {
        {{0.6f, 0.5f, 1.0f}, 0.6f, 0.5001f, 0.0f, false},
        {{2.5f, 1.5f, 1.0f}, 0.9f, 0.7f, 0.0f, true},
        // Twice as far, the same place on the screen.
        {{5.0f, 3.0f, 2.0f}, 0.9f, 0.7f, 0.0f, true},
        // Behind and to the left of the screen's centre: flipped to the right, at the margin.
        {{0.0f, -0.5f, -1.0f}, 0.9f, 0.5f, 0.0f, true},
    };
    for (const Case& c : cases) {
        const DebugHUDIndicator ind = ComputePlayerIndicator(c.view);
        EXPECT_NEAR(ind.x, c.x, 1e-3f);
        EXPECT_NEAR(ind.y, c.y, 1e-3f);
        EXPECT_EQ(ind.clamped, c.clamped);
    }
    // Right of centre turns the arrow to -90 degrees; below the centre it stays at 0.
    EXPECT_NEAR(ComputePlayerIndicator({0.6f, 0.5f, 1.0f}).angle, -90.0f, 0.1f);
    // The offset here is straight along y, with no sideways part, so the arrow keeps its unturned
    // angle.
    EXPECT_NEAR(ComputePlayerIndicator({0.5f, 0.6f, 1.0f}).angle, 0.0f, 0.1f);
}

// With no effect named, an active marker and an active aim marker each draw one square, the
// player's marker first in red and the aim marker second in blue, both with alpha 80.
TEST_F(DebugHUDTest, SquaresWithoutEffectsAndNothingBehindTheCamera) {
    // The planes are set so that depth 10 is inside the range, while -10 and 200 are outside at
    // either end.
    QvCameraSetNearClipPlane(camera, 0.1f);
    QvCameraSetFarClipPlane(camera, 100.0f);
    DebugHUDMarker* pMarker = hud->GetPlayerHUD(0);
    *pMarker = {1, 0, {0.0f, 0.0f, 10.0f}};
    hud->SetAimMarker(1, {1.0f, 0.0f, 10.0f}, 0);
    hud->Render(camera, 0);
    ASSERT_EQ(hud->shapes.size(), 2u);
    EXPECT_EQ(hud->shapes[0].substr(hud->shapes[0].size() - 8), "80ff0000");
    EXPECT_EQ(hud->shapes[1].substr(hud->shapes[1].size() - 8), "800000ff");
    // The recorder adds to its list on each draw, so the first frame's squares must be dropped
    // before the second frame can be checked for none.
    hud->shapes.clear();
    pMarker->point = {0.0f, 0.0f, -10.0f};
    // This point is in front of the camera but beyond the far plane at 100, so the frame checks
    // both ends of the depth range.
    hud->SetAimMarker(1, {0.0f, 0.0f, 200.0f}, 0);
    hud->Render(camera, 0);
    EXPECT_TRUE(hud->shapes.empty());
}

TEST_F(DebugHUDTest, SplitScreenFramesEachViewportAndPointsAtThePlayerBehind) {
    CameraManager cameras;
    PlayerManager players(4);
    int dummy[2];
    // The addresses of two ints serve as distinct client identities. Nothing may read a
    // ControllerClient through them.
    players.AddPlayer(reinterpret_cast<ControllerClient*>(&dummy[0]));
    players.AddPlayer(reinterpret_cast<ControllerClient*>(&dummy[1]));
    HudImageElement p2{"P2", 0, 0, 0};
    p2.m_width = 0.1f;
    p2.m_height = 0.05f;
    display->AddElement(&p2);
    // With one local player there are no viewports to part, so neither frame nor arrow is drawn.
    cameras.SetLocalPlayerCount(1);
    hud->Render(camera, 0);
    EXPECT_TRUE(hud->shapes.empty());

    cameras.SetLocalPlayerCount(2);
    hud->SetPlayerPosition({0.0f, 0.0f, 0.0f}, 0);
    // Ten units behind a camera that looks along +z, so player 2 is out of view and gets an arrow.
    hud->SetPlayerPosition({0.0f, -1.9f, -10.0f}, 1);
    hud->SetTargetedPlayer(1, 1);
    hud->Render(camera, 0);
    EXPECT_TRUE(Visible(p2));
    // One arrow, then the four edges of the frame. The top edge is one pixel high and the bottom
    // edge two, so the last starts at 480 - 2 = 478.
    ASSERT_EQ(hud->shapes.size(), 5u);
    // Targeted by player 2: the arrow takes the red entry.
    EXPECT_EQ(hud->shapes[0].substr(0, 6), "arrow ");
    EXPECT_EQ(hud->shapes[0].substr(hud->shapes[0].size() - 8), "80ff0000");
    EXPECT_EQ(hud->shapes[1], "rect 0,0 640x1 ff000000");
    EXPECT_EQ(hud->shapes[4], "rect 0,478 640x2 ff000000");
    // The element is a local of this test while the display lives on in the fixture, so its
    // pointer must be taken out before the test returns.
    display->RemoveElement(&p2);
    players.RemovePlayer(reinterpret_cast<ControllerClient*>(&dummy[0]));
    players.RemovePlayer(reinterpret_cast<ControllerClient*>(&dummy[1]));
}

// Marker effects: every name the level may give exists, GUID word 3 picks it.
VFXInit* g_markerInit = nullptr;
// The index is GUID word 3: 0 is "aimfx", 1 "lockfx" and 2 "multifx".
const char* const kMarkerNames[] = {"aimfx", "lockfx", "multifx"};
// All three names share one init, so tests tell the effects apart by the name recorded at
// creation, not by the init.
VFXInit* FindMarkerInit(const VFXGuid& name) {
    for (const char* text : kMarkerNames)
        if (name == VFXName::FromText(text)) return g_markerInit;
    return nullptr;
}
// Words 1 and 2 are not looked at. On a refused GUID, such as one with word 3 equal to 9, *pName
// is left untouched.
bool FindMarkerName(const Guid& guid, VFXGuid* pName) {
    if (guid.GetWord(0) != 0xEFF || guid.GetWord(3) >= 3) return false;
    *pName = VFXName::FromText(kMarkerNames[guid.GetWord(3)]);
    return true;
}

// Runs the debug HUD with Pyra effects present. Two finders are replaced for the length of a test,
// one from name to init and one from GUID to name, and the recorded creations and live sequencers
// are what the tests read.
class DebugHUDEffectsTest : public test::PyraTestOn<DebugHUDTest> {
protected:
    // The by-name creations its tests read are recorded while it lives.
    test::RecordedByNameCalls byNameCalls;
    void SetUp() override {
        PyraTestOn<DebugHUDTest>::SetUp();
        if (HasFatalFailure()) return;
        test::InitWriter w;
        w.Event(w.Effect(test::kTypeA, 0, 0, 4), 0, 0.0f);
        g_markerInit = Patched(w.Flags(kVFXInitFlag_AlwaysUpdate));
        // The setters return the finder they replace. Both are kept and put back in TearDown,
        // since the finders are static and would otherwise carry over into other tests.
        previousInits = Pyra::SetInitByNameFinder(FindMarkerInit);
        previousNames = Pyra::SetInitFinder(FindMarkerName);
        // The list of calls is static too, so entries left by an earlier test would shift the
        // counts and indices read from Created().
        Pyra::GetByNameCalls().clear();
        QvCameraSetNearClipPlane(camera, 0.1f);
        QvCameraSetFarClipPlane(camera, 100.0f);
    }
    void TearDown() override {
        Pyra::SetInitByNameFinder(previousInits);
        Pyra::SetInitFinder(previousNames);
        Pyra::GetByNameCalls().clear();
        g_markerInit = nullptr;
        PyraTestOn<DebugHUDTest>::TearDown();
    }
    // "name x,y,z" of every effect created so far.
    static std::vector<std::string> Created() {
        // In order of creation, and stopped effects stay listed. Moving or stopping an effect adds
        // nothing, so the length tells whether a frame made a new one.
        std::vector<std::string> texts;
        for (const Pyra::ByNameCall& c : Pyra::GetByNameCalls()) {
            char text[64];
            std::snprintf(text, sizeof text, "%s %g,%g,%g", c.name, c.pos[0], c.pos[1], c.pos[2]);
            texts.push_back(text);
        }
        return texts;
    }
    // Sequencers still running (not stopped).
    static uint32_t Running() {
        uint32_t n = 0;
        // A stopped sequencer can stay on the list while it fades, so the flag is tested rather
        // than the list's length.
        for (TFXSequencer* s = TFXSequencer::First(); s != nullptr; s = s->next)
            if ((s->flags & kSeqFlag_Stopped) == 0) ++n;
        return n;
    }
    void Frame(uint32_t viewport = 0) {
        // After this call the shapes are those of one frame, while Created() keeps growing over
        // the whole test.
        hud->shapes.clear();
        hud->Render(camera, viewport);
    }

    Pyra::InitByNameFinder previousInits = nullptr;
    Pyra::InitFinder previousNames = nullptr;
};

// The marker is followed through locked, moved, unlocked, locked again and inactive. At most one
// of its two effects runs at a time, and a change of state stops one before the other counts as
// running.
TEST_F(DebugHUDEffectsTest, MarkerEffectsAreCreatedOnceMovedAndStoppedWhenTheMarkerGoes) {
    hud->SetTargetMarkerEffect(VFXName::FromText("aimfx"));
    hud->SetLockMarkerEffect(VFXName::FromText("lockfx"));
    DebugHUDMarker* pMarker = hud->GetPlayerHUD(0);
    *pMarker = {1, 1, {1.0f, 2.0f, 3.0f}};
    Frame();
    EXPECT_EQ(Created(), std::vector<std::string>{"lockfx 1,2,3"});
    EXPECT_TRUE(hud->HasLockEffect(0));
    EXPECT_FALSE(hud->HasTargetEffect(0));
    EXPECT_TRUE(hud->shapes.empty());  // named effects draw no squares

    // Later frames move the one effect.
    pMarker->point = {4.0f, 5.0f, 6.0f};
    Frame();
    ASSERT_EQ(Created().size(), 1u);
    ASSERT_NE(TFXSequencer::First(), nullptr);
    const float* m = TFXSequencer::First()->matrix.m;
    // Elements 12 to 14 of the matrix are its translation. The position is read from the sequencer
    // because a move does not show in the recorded creations.
    EXPECT_EQ((std::vector<float>{m[12], m[13], m[14]}), (std::vector<float>{4.0f, 5.0f, 6.0f}));

    // Unlocked: the lock effect stops and the target effect starts.
    pMarker->locked = 0;
    Frame();
    EXPECT_EQ(Created().back(), "aimfx 4,5,6");
    EXPECT_FALSE(hud->HasLockEffect(0));
    EXPECT_TRUE(hud->HasTargetEffect(0));
    EXPECT_EQ(Running(), 1u);

    // Locked again at once, while the stopped effect still fades: a new one.
    pMarker->locked = 1;
    Frame();
    EXPECT_EQ(Created().back(), "lockfx 4,5,6");
    // Three in all: lockfx, aimfx, then lockfx again. The fading first effect is not taken up
    // again.
    EXPECT_EQ(Created().size(), 3u);
    EXPECT_TRUE(hud->HasLockEffect(0));
    EXPECT_EQ(Running(), 1u);

    // Another viewport's player has none; an inactive marker stops them all.
    Frame(1);
    EXPECT_FALSE(hud->HasLockEffect(1));
    pMarker->active = 0;
    Frame();
    EXPECT_FALSE(hud->HasLockEffect(0));
    EXPECT_FALSE(hud->HasTargetEffect(0));
    EXPECT_EQ(Running(), 0u);
    EXPECT_EQ(Created().size(), 3u);
}

TEST_F(DebugHUDEffectsTest, MultiTargetSlotsBelowTheCountRunAndACountAboveEightIsClamped) {
    hud->SetMultiTargetEffect(VFXName::FromText("multifx"));
    DebugHUDMultiTargetInfo* pMulti = hud->GetMultiTargetInfo(2);
    pMulti->active = 1;
    // The x of each point equals its slot, so a created effect's position tells which slot it
    // belongs to.
    for (uint32_t i = 0; i < DebugHUDMultiTargetInfo::kMaxTargets; ++i)
        pMulti->points[i] = {static_cast<float>(i), 0.0f, 1.0f};
    // Each step starts from the effects the last one left: three start, two stop, seven start
    // because 12 is cut to 8, and then clearing the active field stops all eight while the count
    // stays 12.
    struct Step {
        uint32_t active, count, running;
    } steps[] = {{1, 3, 3}, {1, 1, 1}, {1, 12, 8}, {0, 12, 0}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.count);
        pMulti->active = s.active;
        pMulti->count = s.count;
        Frame(2);
        EXPECT_EQ(Running(), s.running);
        for (uint32_t slot = 0; slot < DebugHUDMultiTargetInfo::kMaxTargets; ++slot)
            EXPECT_EQ(hud->HasEffect(2, slot), slot < s.running) << slot;
    }
    // Slots 0-2, then 1-7 again after the count fell to 1.
    EXPECT_EQ(Created().size(), 3u + 7u);
    EXPECT_EQ(Created()[2], "multifx 2,0,1");
    // A slot one past the last reports no effect.
    EXPECT_FALSE(hud->HasEffect(2, DebugHUDMultiTargetInfo::kMaxTargets));
}

// A locked marker does not fall back on the target effect: "aimfx" is named here, yet nothing is
// created.
TEST_F(DebugHUDEffectsTest, ALockedMarkerWithoutALockEffectDrawsTheSquares) {
    hud->SetTargetMarkerEffect(VFXName::FromText("aimfx"));
    *hud->GetPlayerHUD(0) = {1, 1, {0.0f, 0.0f, 10.0f}};
    hud->SetAimMarker(1, {1.0f, 0.0f, 10.0f}, 0);
    Frame();
    EXPECT_TRUE(Created().empty());
    ASSERT_EQ(hud->shapes.size(), 2u);
    EXPECT_EQ(hud->shapes[0].substr(hud->shapes[0].size() - 8), "80ff0000");
    EXPECT_EQ(hud->shapes[1].substr(hud->shapes[1].size() - 8), "800000ff");
}

// The level's attribute entity names the three effects by GUID; a command
// without GUID data is asserted and the others still apply; an unknown GUID
// leaves its marker drawing squares.
TEST_F(DebugHUDEffectsTest, DebugHUDAttrsNamesTheMarkerEffectsByGuid) {
    test::RecordingAllocator entities;
    SimManager sim(16, 16, &entities);
    // Builds a packet for one DebugHUDAttrs entity from pairs of command id and data. An empty
    // data vector makes a command without a GUID.
    auto packet = [](const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& commands) {
        test::AttributePacketBuilder b;
        b.Create("DebugHUDAttrs").Instance(Guid(0xD, 0, 0, 1)).Section("DebugHUDAttrs");
        for (const auto& [id, data] : commands) b.Command(id, data.data(), static_cast<uint32_t>(data.size()));
        return b.Build();
    };
    using test::GuidBytes;
    // Command 0 names the target effect and command 2 the multi-target effect. Command 3 carries
    // the GUID of "lockfx" but is not one the entity takes, so that name must not turn up.
    const std::vector<uint8_t> bytes = packet({{0, GuidBytes(Guid(0xEFF, 0, 0, 0))},
                                               {1, {}},
                                               {2, GuidBytes(Guid(0xEFF, 0, 0, 2))},
                                               {3, GuidBytes(Guid(0xEFF, 0, 0, 1))}});
    CClassFactory::Register("DebugHUDAttrs", CreateFromPacket<DebugHUDAttrs>, sizeof(DebugHUDAttrs));
    auto spawn = [&](const std::vector<uint8_t>& packetBytes) {
        // The entity is deleted as soon as it is made, so the frames below also show that the HUD
        // keeps the names after the entity is gone.
        delete sim.CreateEntityFromPacket(test::AsPacket(packetBytes), 0);
    };
    spawn(bytes);
    // The number of reports depends on the build's configuration, and the message can be read only
    // where checks are reported.
    ASSERT_EQ(asserts.reports.size(), test::Reported(1));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports[0].message, "pGUID");
    }
    *hud->GetPlayerHUD(0) = {1, 1, {0.0f, 0.0f, 10.0f}};
    DebugHUDMultiTargetInfo* pMulti = hud->GetMultiTargetInfo(0);
    *pMulti = {};
    pMulti->active = 1;
    pMulti->count = 1;
    Frame();
    // The lock marker was not named (command 1 had no GUID, command 3 is not one of the three).
    EXPECT_EQ(Created(), std::vector<std::string>{"multifx 0,0,0"});
    // The one square is the locked marker's. The multi-target point has its effect and draws none.
    EXPECT_EQ(hud->shapes.size(), 1u);
    // Unlocking brings in the target effect, which shows that command 0 was applied although
    // command 1 failed.
    hud->GetPlayerHUD(0)->locked = 0;
    Frame();
    EXPECT_EQ(Created().back(), "aimfx 0,0,10");

    // An unknown GUID (reported by the lookup) leaves the name empty: squares again.
    const std::vector<uint8_t> unknown = packet({{0, GuidBytes(Guid(0xEFF, 0, 0, 9))}});
    spawn(unknown);
    Frame();
    EXPECT_FALSE(hud->HasTargetEffect(0));
    ASSERT_EQ(hud->shapes.size(), 1u);
    EXPECT_EQ(hud->shapes[0].substr(hud->shapes[0].size() - 8), "80ff0000");
    CClassFactory::Shutdown();
}

// Split screen on the software device: the 640 x 480 frame cut into two
// viewports of 640 x 240, a layout with meters and the other players' "P"
// images from the layout writer, and each viewport's player's records.
class DebugHUDSplitScreenTest : public test::HudTest {
protected:
    void SetUp() override {
        HudTest::SetUp();
        if (HasFatalFailure()) return;
        // TearDown releases these in the reverse order, with the HUD gone before the managers and
        // the layout unloaded while its resource manager still exists.
        huds = std::make_unique<HUDResourceManager>(&layoutHeap);
        cameraManager = std::make_unique<CameraManager>();
        players = std::make_unique<PlayerManager>(4);
        hud = std::make_unique<RecordingDebugHUD>();
        hud->draw = true;
        display->draw = true;
        for (int& client : clients) players->AddPlayer(reinterpret_cast<ControllerClient*>(&client));
    }
    void TearDown() override {
        for (int& client : clients) players->RemovePlayer(reinterpret_cast<ControllerClient*>(&client));
        for (uint32_t v = 0; v < 2; ++v) {
            QvCamera* c = cameraManager->SetViewportCamera(v, nullptr);
            // SetViewportCamera returns the camera it replaces. Those made by View() are on the
            // fixture's camera list and are skipped here; any other camera must be destroyed by
            // the caller.
            if (c != nullptr && c != views[0] && c != views[1]) QVS::CameraHelper::Destroy(c);
        }
        hud.reset();
        players.reset();
        cameraManager.reset();
        // Null when a test ended before its layout was loaded.
        if (layout != nullptr) {
            EXPECT_TRUE(huds->Unload("HUD", layout));
        }
        huds.reset();
        HudTest::TearDown();
    }
    // A camera over a band of the main camera's frame buffer, at a place
    // in the world and turned about y by `turn` degrees.
    QvCamera* View(int32_t y, int32_t height, const QvV3d& at, float turn) {
        QvCamera* c = QvCameraCreate();
        // The raster allocates no pixels. The sub-raster call below makes it a window onto rows y
        // to y + height - 1 of the main camera's raster, so both views draw into one frame.
        QvRaster* raster = QvRasterCreate(0, 0, 0, qvRASTERTYPECAMERA | qvRASTERDONTALLOCATE);
        QvRect rect = {0, y, 640, height};
        EXPECT_NE(QvRasterSubRaster(raster, QvCameraGetRaster(camera), &rect), nullptr);
        QvCameraSetRaster(c, raster);
        QvFrame* frame = QvFrameCreate();
        const QvV3d up = {0.0f, 1.0f, 0.0f};
        // The rotation replaces the frame's matrix, so it has to come first: a translation made
        // before it would be lost. Translating afterwards turns the camera in place and then moves
        // it.
        QvFrameRotate(frame, &up, turn, qvCOMBINE_REPLACE);
        QvFrameTranslate(frame, &at, qvCOMBINE_POST);
        QvCameraSetFrame(c, frame);
        // 0.1875 / 0.5 is 0.375, the same as 240 / 640, which keeps pixels square in a viewport of
        // half height.
        const QvV2d window = {0.5f, 0.1875f};
        QvCameraSetViewWindow(c, &window);
        QvCameraSetNearClipPlane(c, 0.1f);
        QvCameraSetFarClipPlane(c, 100.0f);
        cameras.push_back(c);
        return c;
    }

    test::RecordingAllocator layoutHeap;
    std::unique_ptr<HUDResourceManager> huds;
    std::unique_ptr<CameraManager> cameraManager;
    std::unique_ptr<PlayerManager> players;
    std::unique_ptr<RecordingDebugHUD> hud;
    // Used for their addresses alone, as distinct client identities.
    int clients[2] = {};
    QvCamera* views[2] = {};
    // Belongs to the resource manager and is given back through Unload in TearDown.
    void* layout = nullptr;
};

TEST_F(DebugHUDSplitScreenTest, TwoViewportsDrawTheirPlayersMarkersArrowsBarsMetersAndFrames) {
    using test::HudLayoutWriter;
    HudLayoutWriter w;
    w.root = HudLayoutWriter::Container("root", 0.0f, 0.0f);
    // The container starts with flags 0, so the meters appear only if DrawMeters shows it.
    HudLayoutWriter::Element meters = HudLayoutWriter::Container("meterContainer", 0.0f, 0.0f, 0);
    for (auto [name, y, colour] : {std::tuple{"healthMeter", 0.8f, HudLayoutWriter::Colour{40, 200, 40, 255}},
                                   std::tuple{"armorMeter", 0.88f, HudLayoutWriter::Colour{200, 200, 40, 255}}}) {
        HudLayoutWriter::Element m = HudLayoutWriter::Image(name, 0.05f, y, 0.3f, 0.05f, colour);
        m.type = 11;
        m.direction = METER_FILL_RIGHT;
        m.max = 1;
        // Elements are copied into their parent's list, so each meter must be complete here, and
        // the container complete before it goes into the root below.
        meters.children.push_back(m);
    }
    w.root.children = {meters, HudLayoutWriter::Image("P1", 0.0f, 0.0f, 0.04f, 0.08f, {255, 255, 0, 255}),
                       HudLayoutWriter::Image("P2", 0.0f, 0.0f, 0.04f, 0.08f, {109, 207, 246, 255})};
    // Both images start hidden and are shown by the HUD along with the arrow to that player.
    w.root.children[1].flags = w.root.children[2].flags = 0;
    layout = test::LoadResource(*huds, w.Build(), "split.hud", "HUD");
    ASSERT_NE(layout, nullptr);

    // Player 1 looks along +z from the origin; player 2 stands 30 m to the
    // side and 10 m ahead, looking back along -z, and has targeted player 1.
    views[0] = View(0, 240, {0.0f, 0.0f, 0.0f}, 0.0f);
    views[1] = View(240, 240, {30.0f, 0.0f, 10.0f}, 180.0f);
    // The replaced camera is handed back and is no longer held by the manager, so it is destroyed
    // here.
    for (uint32_t v = 0; v < 2; ++v)
        if (QvCamera* old = cameraManager->SetViewportCamera(v, views[v])) QVS::CameraHelper::Destroy(old);
    cameraManager->SetLocalPlayerCount(2);
    hud->SetPlayerPosition({0.0f, -1.9f, 0.0f}, 0);
    hud->SetPlayerPosition({30.0f, -1.9f, 10.0f}, 1);
    hud->SetTargetedPlayer(1, 1);
    *hud->GetPlayerHUD(0) = {1, 0, {-2.0f, 0.5f, 10.0f}};
    hud->SetAimMarker(1, {1.0f, -0.5f, 10.0f}, 0);
    // The two players get different fill levels, 75 and 40 percent against 30 and 100, so a
    // viewport that read the wrong record would change the picture.
    hud->SetMeterInfo({1, 75.0f, 100.0f, 20.0f, 50.0f}, 0);
    hud->SetMeterInfo({1, 30.0f, 100.0f, 50.0f, 50.0f}, 1);
    hud->SetBarInfo({1, 0.8f, 0.5f}, 1);

    device.SetBackEnd(nullptr);
    QvRGBA background = {0x10, 0x20, 0x40, 0xFF};
    QvCameraClear(camera, &background, qvCAMERACLEARIMAGE);
    // Under the engine's start states, which cull one winding: the shapes
    // and quads draw whichever way round their corners run.
    const QvRenderState states[] = {qvRENDERSTATECULLMODE, qvRENDERSTATESRCBLEND, qvRENDERSTATEDESTBLEND,
                                    qvRENDERSTATEZTESTENABLE};
    auto read = [&] {
        std::vector<uint32_t> values;
        // emplace_back returns a reference to the new element, so each state is read straight into
        // the vector.
        for (QvRenderState s : states) QvRenderStateGet(s, &values.emplace_back());
        return values;
    };
    const std::vector<uint32_t> before = read();
    for (QvCamera* v : views) Render(v);
    // Drawing must leave these four states as it found them, or whatever is drawn next would
    // inherit them.
    EXPECT_EQ(read(), before);
    QvCameraBeginUpdate(camera);
    // The target is captured between begin and end of an update on the main camera, whose raster
    // covers both viewports.
    const test::Image frame = test::CaptureRenderTarget();
    QvCameraEndUpdate(camera);
    // Each viewport's frame lies on its own edges of the frame buffer.
    ASSERT_EQ(frame.width, 640u);
    // Rows 0 and 239 are the top and bottom edges of the first viewport, 240 and 478 to 479 those
    // of the second.
    for (uint32_t y : {0u, 239u, 240u, 478u, 479u}) EXPECT_EQ(frame.pixels[y * 640 + 320], 0xFF000000u) << y;
    // The bottom edge is two pixels high, rows 238 and 239, so row 237 must still show the
    // picture.
    EXPECT_NE(frame.pixels[237 * 640 + 320], 0xFF000000u);
    EXPECT_TRUE(test::MatchesGolden("debughud_split_screen", frame));
}

}  // namespace
