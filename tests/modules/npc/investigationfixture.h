#pragma once

// Combat NPCs reacting to what they heard: the senses fixture's disturbances
// and 3 x 3 navigation grid, the investigation and search tables with the
// path follower, and a model on which the animations those tables wait for
// play once, ten frames long.

#include <cmath>
#include <string>

#include "modules/npc/combatknowledge.h"
#include "modules/npc/statemachines/npcinvestigatesm.h"
#include "modules/npc/statemachines/npcsearchsm.h"
#include "modules/sentient/followpathstatemachine.h"
#include "tests/modules/npc/sensesfixture.h"

namespace test {

// There is no ground under these NPCs: they fall while they stand.
inline float HorizontalDistance(const QvV3d& a, const QvV3d& b) {
    const float dx = a.x - b.x, dz = a.z - b.z;
    return std::sqrt(dx * dx + dz * dz);
}

class InvestigationTest : public SensesTest {
protected:
    void SetUp() override {
        SensesTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(TOVU::StateMachineSys::FollowPathStateMachine::BuildStateTable(&smHeap));
        ASSERT_TRUE(TOVU::StateMachineSys::InvestigateSM::BuildStateTable(&smHeap));
        ASSERT_TRUE(TOVU::StateMachineSys::SearchSM::BuildStateTable(&smHeap));
        ASSERT_TRUE(TOVU::StateMachineSys::StationarySearchSM::BuildStateTable(&smHeap));
        UseToolkitCharacter(0.0f, false, {}, 0, false,
                            {"react_hearsound_investigate", "idle_investigate", "pickup_aim_pistol",
                             "unarmed_s_idle_fidget", "unarmed_s_waiting", "pain2", "death"});
    }
    // The NPC heard an event of the kind at the point, a second into the game.
    static void Hear(CombatNPC* who, uint32_t kind, const QvV3d& at) {
        who->GetCombatKnowledge()->AddDisturbance(kind, at, 1.0f);
    }
    static std::string StateOf(TOVU::StateMachineSys::StateMachine* m) { return m->GetStateName(); }
    // Whether the machine is still the root of the NPC's tree.
    static bool Running(CombatNPC* who, TOVU::StateMachineSys::StateMachine* m) {
        return who->GetRootStateMachine() == m;
    }
    static void TickFor(CombatNPC* who, float seconds) {
        const int ticks = static_cast<int>(seconds / g_gameTime.gameDeltaSeconds + 0.5f);
        for (int i = 0; i < ticks; ++i) {
            g_gameTime.gameMs += static_cast<uint32_t>(g_gameTime.gameDeltaSeconds * 1000.0f + 0.5f);
            Tick(who);
        }
    }
};

}  // namespace test
