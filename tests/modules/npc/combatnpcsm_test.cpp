// The NPC machine base: its binding, the numbering rule and the shared
// animation choices by gun, stance and alert, with their assertions.
#include "modules/npc/statemachines/combatnpcsm.h"

#include <gtest/gtest.h>

#include <string>

#include "modules/npc/disturbance.h"
#include "tests/modules/npc/combatnpcfixture.h"
#include "tests/support/configuration.h"

namespace {

using TOVU::StateMachineSys::CombatNPCSM;
using TOVU::StateMachineSys::StateMachine;
using TOVU::StateMachineSys::TypedPtrData;

// The gun is stored under this GUID, and the same sixteen bytes go to the NPC in its weapon
// command, so both must name one gun for the inventory lookup to find it.
const Guid kGun(0x61, 0, 0, 1);

// Makes the comparisons go by text rather than by pointer, and gives a null answer a printable
// value, since a std::string may not be built from null.
std::string Name(const char* s) { return s != nullptr ? s : "(none)"; }

// Builds one NPC carrying one gun and keeps pointers to both and to the NPC's root machine. Each
// case then changes only what the choices read: Pose sets gun type, alert and stance, and the
// tests ask the machine for a name. No second NPC or gun is needed for the other types.
class CombatNPCSMTest : public test::CombatNPCTest {
protected:
    void SetUp() override {
        test::CombatNPCTest::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so the failure is
        // tested here before anything is built on it.
        if (HasFatalFailure()) return;
        StoreGun(kGun);
        npc = MakeNPC(1, [](test::AttributePacketBuilder& b) { b.Command(CombatNPC::CMD_Weapon, G(kGun).data(), 16); });
        ASSERT_NE(npc, nullptr);
        gun = npc->FindGunInInventory();
        ASSERT_NE(gun, nullptr);
        Tick(npc);
        // The cast is unchecked: it relies on this NPC's root being a CombatNPCSM, and the
        // assertion below catches only a null root.
        sm = static_cast<CombatNPCSM*>(npc->GetRootStateMachine());
        ASSERT_NE(sm, nullptr);
    }
    // The NPC as a case puts it: gun type, alert, crouched, abseiling.
    void Pose(uint32_t type, uint32_t alert, bool crouched = false, bool abseiling = false) {
        // The type is written onto the gun itself, so type 0 poses the NPC as unarmed although the
        // gun stays in its inventory.
        gun->SetNPCAnimType(static_cast<Gun::NPCAnimType>(type));
        npc->GetCombatKnowledge()->SetAlertState(alert);
        // Flag 7 is the crouch and flag 23 the abseil. Both are set or cleared on every call, so a
        // pose inherits no stance from the one before.
        crouched ? npc->SetStateFlag(7) : npc->ResetStateFlag(7);
        abseiling ? npc->SetStateFlag(23) : npc->ResetStateFlag(23);
    }

    CombatNPC* npc = nullptr;
    Gun* gun = nullptr;
    CombatNPCSM* sm = nullptr;
};

TEST_F(CombatNPCSMTest, TheMachineIsBoundToItsNPCAndLeavesItsNumbersToTheLibrary) {
    EXPECT_EQ(sm->GetNPC(), npc);
    EXPECT_EQ(sm->GetKnowledge(), npc->GetCombatKnowledge());
    EXPECT_EQ(sm->GetPerception(), npc->GetCombatPerception());
    // The qualified name bypasses virtual dispatch, so the base's own answer is tested whatever
    // class the root has.
    EXPECT_FALSE(sm->CombatNPCSM::EvaluateTransition(0, 0.0f, 9, nullptr));
    EXPECT_FALSE(sm->CombatNPCSM::HandleMessage(0, 0.0f, 0, 11, nullptr));
    // A copy taken before the calls. A turn about the vertical axis would change x or z, so those
    // two are compared.
    const QvV3d at = npc->GetAt();
    sm->TurnTowardsTarget(0.0f);
    sm->TurnTowardsTarget(1.0f);  // no target: no turn
    EXPECT_FLOAT_EQ(npc->GetAt().x, at.x);
    EXPECT_FLOAT_EQ(npc->GetAt().z, at.z);

    // Only a combat NPC carries an NPC machine.
    test::TestCharacter* other = MakeCharacter(2, {3, 0, 0});
    ASSERT_NE(other, nullptr);
    TypedPtrData params = {TOVU::StateMachineSys::AnimateStateMachine::kStateMachine_AnimateStateMachine,
                           static_cast<Animated*>(other)};
    test::RecordingAssertHandler asserts;
    // Built from the bound machine's own table, so the only thing wrong is the character in the
    // parameters. The binding reports one assertion but still returns a machine.
    StateMachine* stray = TOVU::StateMachineSys::CreateBoundMachine<CombatNPCSM>(sm->GetTableID(), &params);
    ASSERT_NE(stray, nullptr);
    EXPECT_EQ(asserts.Expressions(), test::Reported({"bValid && pVoid"}));
    // Without an NPC the choice answers null instead of reading a stance.
    EXPECT_EQ(static_cast<CombatNPCSM*>(stray)->GetIdleAnim(), nullptr);
    // This machine was never put into a character's tree, so the test frees it.
    delete stray;
}

TEST_F(CombatNPCSMTest, StanceAndGunChooseTheArmedAnimations) {
    enum Fn { AIM, RELOAD, HOLSTER, SIGNAL, ALLCLEAR, DODGE, SEARCHWALK, DIVEROLL };
    struct Case { Fn fn; uint32_t type; bool crouched, abseiling; const char* name; };
    // Types 1, 2 and 3 mostly give pistol, rifle and rocket names, but abseiling outranks both
    // type and crouch: a crouched type 1 on the rope aims with the rifle's abseil animation. Type
    // 3 has no set of its own everywhere: it borrows the rifle's holster and signal, takes the
    // unarmed all-clear, and has no dodge.
    const Case cases[] = {
        {AIM, 1, false, false, "shoot_aim_pistol"},
        {AIM, 2, true, false, "rifle_c_aim_shoot"},
        {AIM, 3, true, false, "rocket_c_aim_shoot"},
        {AIM, 1, true, true, "rifle_s_abseil_aim_forward_shoot"},
        {RELOAD, 3, false, false, "rocket_c_aim_reload"},  // standing reloads crouched
        {RELOAD, 1, true, false, "pistol_c_aim_reload"},
        {RELOAD, 2, false, false, "rifle_s_aim_reload"},
        {RELOAD, 2, false, true, "rifle_s_abseil_reload"},
        {HOLSTER, 1, false, false, "holster_hip_pistol"},
        {HOLSTER, 1, true, false, "pistol_c_ready_holster_hip"},
        {HOLSTER, 3, false, false, "rifle_s_aim_holster"},
        {HOLSTER, 2, true, false, "rifle_c_ready_holster"},
        {SIGNAL, 1, false, false, "signal_overthere_search_pistol"},
        {SIGNAL, 3, false, false, "rifle_s_search_signal_overthere"},
        {SIGNAL, 0, false, false, "unarmed_s_investigate_spot_halden"},
        {ALLCLEAR, 2, false, false, "rifle_s_search_signal_allclear"},
        {ALLCLEAR, 3, false, false, "unarmed_s_investigate_idle"},
        {DODGE, 1, false, false, "pistol_s_aim_dodge2_left"},
        {DODGE, 0, false, false, "unarmed_s_patrol_dodge_left"},
        {DODGE, 3, false, false, nullptr},
        {SEARCHWALK, 2, false, false, "rifle_s_search_walk"},
        {SEARCHWALK, 1, false, false, "walk_search_pistol"},
        {SEARCHWALK, 3, false, false, "walk_investigate"},
        {DIVEROLL, 2, false, false, "rifle_s_aim_diveroll_left"},
    };
    for (const Case& c : cases) {
        Pose(c.type, 0, c.crouched, c.abseiling);
        const char* got = nullptr;
        switch (c.fn) {
            case AIM: got = sm->GetAimShootAnim(); break;
            case RELOAD: got = sm->GetReloadAnim(); break;
            case HOLSTER: got = sm->GetHolsterAnim(); break;
            case SIGNAL: got = sm->GetSignalAnim(); break;
            case ALLCLEAR: got = sm->GetAllClearAnim(); break;
            case DODGE: got = sm->GetDodgeAnim(); break;
            case SEARCHWALK: got = sm->GetSearchWalkAnim(); break;
            case DIVEROLL: got = sm->GetDiveRollAnim(); break;
        }
        // The choice prints as its enum number, so "5 type 3" in a failure is the dodge with type
        // 3.
        EXPECT_EQ(Name(got), Name(c.name)) << c.fn << " type " << c.type;
    }
    // The pose is still the last row's, a standing type 2 at alert 0.
    EXPECT_EQ(Name(sm->GetWalkAnim()), "walk_patrol");  // no target record

    // Unarmed, the armed choices assert and answer none.
    Pose(0, 0);
    // Created after the table, so it records only the three calls below. Reports are compared in
    // call order, and the holster's differs in its wording.
    test::RecordingAssertHandler asserts;
    EXPECT_EQ(sm->GetAimShootAnim(), nullptr);
    EXPECT_EQ(sm->GetReloadAnim(), nullptr);
    EXPECT_EQ(sm->GetHolsterAnim(), nullptr);
    EXPECT_EQ(asserts.Expressions(),
              test::Reported({"gunAnimType != Gun::NPCANIMTYPE_NONE", "gunAnimType != Gun::NPCANIMTYPE_NONE",
                              "gt != Gun::NPCANIMTYPE_NONE"}));
}

TEST_F(CombatNPCSMTest, AlertAndSituationChooseTheIdle) {
    struct Case { uint32_t type, alert; bool crouched, abseiling; uint32_t situation; const char* name; };
    // Alert 0 ignores the crouch, so a crouched type 1 gets the standing wait, while at alert 1
    // the crouch counts. Situations 16 and 17 turn an armed search idle into an aimed one: type 1
    // at alert 3 goes from searching to aiming with 16. Unarmed, 17 leaves the fidget, and
    // abseiling again outranks the crouch.
    const Case cases[] = {
        {3, 0, false, false, 0, "rocket_s_aim_idle"},
        {0, 0, false, false, 0, "unarmed_s_idle_fidget"},
        {1, 0, true, false, 0, "pistol_s_waiting"},
        {2, 2, false, false, 0, "rifle_s_search_idle"},
        {1, 3, false, false, 0, "pistol_s_search_idle_randomly"},
        {1, 3, false, false, 16, "pistol_s_aim_idle"},
        {2, 2, false, false, 17, "rifle_s_aim_idle"},
        {0, 2, false, false, 17, "unarmed_s_idle_fidget"},
        {0, 4, false, false, 0, "unarmed_s_waiting"},
        {1, 1, true, false, 0, "idle_crouch_aim_pistol"},
        {0, 4, true, false, 0, "idle_crouch"},
        {2, 4, true, true, 0, "rifle_s_abseil_aim_forward_idle"},
    };
    CombatKnowledge* k = npc->GetCombatKnowledge();
    for (const Case& c : cases) {
        Pose(c.type, c.alert, c.crouched, c.abseiling);
        // Situations outlast a pose, so without this the 16 of one row would still hold in the
        // next.
        k->ResetSituations();
        // Zero in the table means no situation and is not passed on.
        if (c.situation != 0) k->SetSituation(c.situation);
        EXPECT_EQ(Name(sm->GetIdleAnim()), c.name) << c.type << " at " << c.alert;
    }
    // A scripted sequence's idle: an unarmed standing NPC at alert 1 or 4 watches.
    k->ResetSituations();
    Pose(0, 1);
    EXPECT_EQ(Name(npc->GetScriptedIdleAnim()), "unarmed_s_watch_idles");
    Pose(0, 0);
    EXPECT_EQ(Name(npc->GetScriptedIdleAnim()), "unarmed_s_idle_fidget");
    Pose(1, 4);
    EXPECT_EQ(Name(npc->GetScriptedIdleAnim()), "pistol_s_aim_idle");
}

TEST_F(CombatNPCSMTest, TheDisturbancesDistanceChoosesWalkOrRun) {
    // Local to the body, so it is destroyed before the fixture's TearDown; the NPC's disturbance
    // is released further down, while the manager still exists.
    DisturbanceManager disturbances;
    CombatKnowledge* k = npc->GetCombatKnowledge();
    const QvV3d at = npc->GetPosition();
    struct Case { uint32_t type, alert; float distance; const char* name; const char* scripted; };
    // A distance of -1 adds no disturbance, as alerts 0, 1 and 4 choose without one. At 2 and 3 a
    // distance of 9.144 walks and 9.2 runs. The scripted choice differs only at alerts 0 and 1,
    // where it walks on patrol.
    const Case cases[] = {
        {0, 0, -1, "strafe_forward_run", "walk_patrol"},
        {1, 1, -1, "strafe_forward_run_aim_pistol", "walk_patrol"},
        {3, 4, -1, "rifle_s_aim_run", "rifle_s_aim_run"},
        {2, 2, 9.144f, "rifle_s_search_walk", "rifle_s_search_walk"},  // exactly the limit walks
        {1, 3, 9.144f, "walk_search_pistol", "walk_search_pistol"},
        {0, 2, 9.144f, "walk_investigate", "walk_investigate"},
        {2, 2, 9.2f, "rifle_s_ready_run", "rifle_s_ready_run"},
        {1, 3, 9.2f, "pistol_s_ready_run", "pistol_s_ready_run"},
        {3, 2, 9.2f, "strafe_forward_run", "strafe_forward_run"},
    };
    float time = 1.0f;
    for (const Case& c : cases) {
        // The offset lies along x alone, so it is the whole distance. The time advances with each
        // one because the same kind, place and time would be taken as one shared event.
        if (c.distance >= 0.0f) k->AddDisturbance(3, {at.x + c.distance, at.y, at.z}, time++);
        Pose(c.type, c.alert);
        EXPECT_EQ(Name(sm->GetMoveAnim()), c.name) << c.type << " at " << c.alert << ", " << c.distance;
        EXPECT_EQ(Name(npc->GetScriptedMoveAnim()), c.scripted) << c.type << " at " << c.alert;
    }
    // Following no disturbance at alert 2 or 3 asserts; the NPC runs.
    k->ReleaseDisturbance();
    Pose(2, 3);
    test::RecordingAssertHandler asserts;
    // With nothing to measure to, the result is the same run that type 2 gets beyond the limit.
    EXPECT_EQ(Name(sm->GetMoveAnim()), "rifle_s_ready_run");
    EXPECT_EQ(asserts.Expressions(), test::Reported({"pDisturbance"}));
}

}  // namespace
