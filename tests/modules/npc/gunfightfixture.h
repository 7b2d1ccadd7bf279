#pragma once

// NPCs with guns and the tables they fight with: the gun handling, shooting
// and combat tables over the senses fixture, a toolkit character whose
// one-shot animations (ten frames) are the ones these tables play, and a
// gun of chosen clip, range and fire kind.

#include <string>
#include <vector>

#include "modules/gun/gun.h"
#include "modules/npc/combatknowledge.h"
#include "modules/npc/statemachines/npcdeathsm.h"
#include "modules/npc/statemachines/npcgroundmovementsm.h"
#include "modules/npc/statemachines/npcguncombatsm.h"
#include "modules/npc/statemachines/npcgunhandlingsm.h"
#include "modules/npc/statemachines/npcinvestigatesm.h"
#include "modules/npc/statemachines/npcpainsm.h"
#include "modules/npc/statemachines/npcpatrolsm.h"
#include "modules/npc/statemachines/npcsearchsm.h"
#include "modules/npc/statemachines/npcshootsm.h"
#include "modules/npc/statemachines/npcunarmedcombatsm.h"
#include "modules/sentient/followpathstatemachine.h"
#include "modules/sentient/sentientservices.h"
#include "tests/modules/npc/sensesfixture.h"

namespace test {

// The gun fight's tables (draw, holster, reload, shooting, gun combat and
// its sub-machines), built from the heap; false when one is refused.
inline bool BuildGunFightTablesFrom(IAllocator& heap) {
    using namespace TOVU::StateMachineSys;
    bool ok = true;
    ok = DrawGunSM::BuildStateTable(&heap) && ok;
    ok = HolsterGunSM::BuildStateTable(&heap) && ok;
    ok = ReloadGunSM::BuildStateTable(&heap) && ok;
    ok = ShootSM::BuildStateTable(&heap) && ok;
    ok = BurstFireSM::BuildStateTable(&heap) && ok;
    ok = BurstFireSM::BuildNoAnimStateTable(&heap) && ok;
    ok = ProjectileFireSM::BuildStateTable(&heap) && ok;
    ok = GunCombatSM::BuildGunCombatST(&heap) && ok;
    ok = ProjectileCombatSM::BuildStateTable(&heap) && ok;
    ok = StrafeAttackSM::BuildStateTable(&heap) && ok;
    ok = PathToPosAndAttackSM::BuildStateTable(&heap) && ok;
    ok = PrepCombatSM::BuildStateTable(&heap) && ok;
    ok = DodgeAndStayVisibleSM::BuildStateTable(&heap) && ok;
    ok = UnarmedCombatSM::BuildStateTable(&heap) && ok;
    return ok;
}

// What a guard of a level falls back on around the gun fight: patrol,
// investigation, search, death and shot pain; false when one is refused.
inline bool BuildGuardLevelTablesFrom(IAllocator& heap) {
    using namespace TOVU::StateMachineSys;
    bool ok = true;
    ok = NPCPatrolSM::BuildStateTable(&heap) && ok;
    ok = InvestigateSM::BuildStateTable(&heap) && ok;
    ok = SearchSM::BuildStateTable(&heap) && ok;
    ok = DeathSM::BuildStateTable(&heap) && ok;
    ok = NPCShotPainSM::BuildStateTable(&heap) && ok;
    return ok;
}

class GunFightTest : public SensesTest {
protected:
    void SetUp() override {
        SensesTest::SetUp();
        if (HasFatalFailure()) return;
        using namespace TOVU::StateMachineSys;
        ASSERT_TRUE(FollowPathStateMachine::BuildStateTable(&smHeap));
        ASSERT_TRUE(ChaseSM::BuildStateTable(&smHeap));
        ASSERT_TRUE(StrafeToPositionSM::BuildStateTable(&smHeap));
        ASSERT_TRUE(BuildGunFightTablesFrom(smHeap));
        std::vector<std::string> once = {"unarmed_s_patrol_draw_rifle", "unarmed_c_patrol_draw_rifle", "rifle_s_aim_reload",
                                         "rifle_c_aim_reload", "rifle_s_aim_holster", "rifle_s_aim_shoot", "rifle_c_aim_shoot",
                                         "rocket_s_aim_shoot", "rifle_s_search_signal_overthere", "rifle_s_aim_dodge2_right",
                                         "rifle_s_aim_dodge2_left", "rifle_s_aim_diveroll_right", "rifle_s_aim_diveroll_left",
                                         "pain2", "death"};
        once.insert(once.end(), moreAnims.begin(), moreAnims.end());
        UseToolkitCharacter(0.0f, false, {}, 0, false, once);
    }
    // One-shot animations a derived fixture adds before SetUp.
    std::vector<std::string> moreAnims;
    // A gun made at load with the clip (full), range and use delay; fire
    // kind 1 with a projectile template.
    Gun* MakeGun(uint32_t n, uint32_t clip, float range = 100.0f, bool projectile = false,
                 Gun::NPCAnimType type = Gun::NPCANIMTYPE_RIFLE) {
        AttributePacketBuilder b;
        b.Create("Gun").Instance(Guid(0x67, 0, 0, n)).CreationFlags(1);
        b.Section("PickupItem").Text(0, "rifle");
        b.Section("Gun").F32(Gun::CMD_Range, range).U32(Gun::CMD_ClipSize, clip).U32(Gun::CMD_Rounds, 100);
        if (projectile) {
            const std::vector<uint8_t> t = GuidBytes(Guid(0x68, 0, 0, n));
            b.Command(Gun::CMD_ProjectileTemplate, t.data(), uint32_t(t.size()));
        }
        Create(b);
        Gun* gun = Find<Gun>(Guid(0x67, 0, 0, n));
        if (gun != nullptr) gun->SetNPCAnimType(type);
        return gun;
    }
    // The NPC holds the gun, its clip full.
    static void Arm(CombatNPC* who, Gun* gun) {
        gun->PickUp(who, false);
        who->SetActiveItem(gun);
        gun->AddOptionFlags(Gun::OPTION_INFINITE_AMMO);
        gun->Reload();
        gun->RemoveOptionFlags(Gun::OPTION_INFINITE_AMMO);
    }
    // As RunAsRoot, with `setUp` given the machine before it starts (what a
    // parent's child set-up does).
    template <class Machine, class SetUp>
    static Machine* RootWith(CombatNPC* who, const char* table, SetUp setUp) {
        using namespace TOVU::StateMachineSys;
        who->GetStateMachineTree().RemoveRoot();
        TypedPtrData params = {AnimateStateMachine::kStateMachine_AnimateStateMachine, static_cast<Animated*>(who)};
        StateMachine* m = StateMachineManager::GetSingleton().CreateStateMachineForTable(
            StateMachineManager::GetStateTableIDFromName(table), &params);
        if (m == nullptr) return nullptr;
        auto* typed = static_cast<Machine*>(m);
        setUp(typed);
        // A machine that ends as it starts is gone once inserted.
        who->GetStateMachineTree().Insert(GetGameTimeMs(), GetGameDeltaSeconds(), m, nullptr, false);
        return typed;
    }
    static std::string StateOf(TOVU::StateMachineSys::StateMachine* m) { return m->GetStateName(); }
    // The fixture's fire animations carry no events: the tick after an
    // animated burst enters "fire", its gun fires as the animation's
    // "gun_fire" event would make it.
    static void FireAnimatedShot(CombatNPC* who) {
        using namespace TOVU::StateMachineSys;
        StateMachine* m = who->GetStateMachineTree().FindByClassID(BurstFireSM::kClassID);
        if (m != nullptr && std::string(m->GetStateName()) == "fire" && m->GetTimeInState() <= 0.05f)
            SendEvent(who, iMsgGunFire, nullptr, 0);
    }
    static void TickFor(CombatNPC* who, float seconds) {
        const int ticks = static_cast<int>(seconds / g_gameTime.gameDeltaSeconds + 0.5f);
        for (int i = 0; i < ticks; ++i) {
            g_gameTime.gameMs += static_cast<uint32_t>(g_gameTime.gameDeltaSeconds * 1000.0f + 0.5f);
            Tick(who);
            FireAnimatedShot(who);
        }
    }
    // Ticks until the machine is no longer the NPC's root, at most `max`.
    static int TicksUntilGone(CombatNPC* who, TOVU::StateMachineSys::StateMachine* m, int max = 60) {
        for (int i = 1; i <= max; ++i) {
            g_gameTime.gameMs += 33;
            Tick(who);
            if (who->GetRootStateMachine() != m) return i;
        }
        return -1;
    }
};

}  // namespace test
