// The NPC's shot pain: the animation each hit chooses and the behind flags
// a restart keeps.
#include "modules/npc/statemachines/npcpainsm.h"

#include <gtest/gtest.h>

#include <string>

#include "modules/gun/gun.h"
#include "modules/npc/combatknowledge.h"
#include "tests/modules/npc/combatnpcfixture.h"

namespace {

using TOVU::StateMachineSys::AnimateStateMachine;
using TOVU::StateMachineSys::NPCShotPainSM;
using TOVU::StateMachineSys::StateMachine;
using TOVU::StateMachineSys::StateMachineManager;
using TOVU::StateMachineSys::TypedPtrData;

// Hits one armed NPC from two fixed attackers and checks which pain animation the shot-pain
// machine picks. Each test fills a DamageData through Hit, hands it to a machine from Machine,
// then reads GetPainAnim, which returns the animation name and writes the turn flag through its
// argument. The NPC and gun are shared by the rows of a test, so gun type and running flag are set
// anew for every row. The crouched stance is passed to SetDamage instead of being set on the NPC.
const Guid kGun(0x64, 0, 0, 1);

class NPCShotPainTest : public test::CombatNPCTest {
protected:
    void SetUp() override {
        test::CombatNPCTest::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so without this check
        // the setup would go on with a half-built fixture.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(NPCShotPainSM::BuildStateTable(&smHeap));
        Model();
        StoreGun(kGun);
        npc = MakeNPC(1, [](test::AttributePacketBuilder& b) { b.Command(CombatNPC::CMD_Weapon, G(kGun).data(), 16); });
        front = MakeCharacter(2, {0, 0, 3});
        behind = MakeCharacter(3, {0, 0, -3});
        ASSERT_TRUE(npc && front && behind);
        gun = npc->FindGunInInventory();
        ASSERT_NE(gun, nullptr);
        Tick(npc);
    }
    // A machine of the table bound to the NPC, outside any tree.
    NPCShotPainSM* Machine() {
        // The machine is created from the state table by name, so SetUp must have built that table
        // first. The caller owns the result and deletes it.
        TypedPtrData params = {AnimateStateMachine::kStateMachine_AnimateStateMachine, static_cast<Animated*>(npc)};
        return static_cast<NPCShotPainSM*>(StateMachineManager::GetSingleton().CreateStateMachineForTable(
            StateMachineManager::GetStateTableIDFromName(NPCShotPainSM::kTableName), &params));
    }
    // Hits name a bone by its frame value without the low two bits, so the tests convert an index
    // here before passing it to Hit.
    uint32_t Bone(uint32_t index) const { return npc->GetBoneFrame(index) >> 2; }
    DamageData Hit(Entity* attacker, uint32_t type, uint32_t bone, Base* source = nullptr) const {
        return DamageData(attacker, source, 10.0f, type, nullptr, nullptr, nullptr, nullptr, bone);
    }

    CombatNPC* npc = nullptr;
    test::TestCharacter* front = nullptr;
    test::TestCharacter* behind = nullptr;
    Gun* gun = nullptr;
};

TEST_F(NPCShotPainTest, TheHitTheGunAndTheStanceChooseThePain) {
    enum : uint32_t { OFF = 99 };  // no tracked bone
    struct Case {
        uint32_t gunType, damageType, bone;
        bool crouched, running, fromBehind;
        const char* anim;
        bool turn;
    };
    // The rows change one input at a time where they can. A rifle hit on bone 12 gives
    // rifle_c_pain_front_1 with a turn when crouched, but rifle_s_pain_run_front without one when
    // running. Damage types 16, 32 and 64 pick their own animations, and gun type 0 expects no
    // turn in its rows.
    const Case cases[] = {
        {2, 32, 14, false, false, true, "halden_npc_throw_behind_defense", false},
        {0, 32, 14, false, false, false, "halden_npc_throw_forward_defense", false},
        {1, 16, 14, false, false, true, "halden_npc_smash_behind_defense", false},
        {0, 64, 14, false, false, false, "unarmed_s_pain_bulletproof_2", false},  // the attacker is 3 m off
        {0, 1, OFF, false, false, false, "pain2", false},
        {1, 1, OFF, false, false, false, "pain4", true},
        {2, 1, OFF, false, false, false, "rifle_s_pain_front_1", true},
        {3, 1, 14, false, false, true, "rifle_s_pain_hit_back_b", true},
        {1, 1, 0, false, false, false, "rifle_s_pain_leg_fl", true},  // a standing pistol pains as a rifle
        {1, 1, 12, true, false, false, "pistol_c_pain_front_1", true},
        {2, 1, 12, true, false, false, "rifle_c_pain_front_1", true},
        {2, 1, 12, false, true, false, "rifle_s_pain_run_front", false},
        {0, 1, 12, false, true, false, "unarmed_s_pain_run_front", false},
        {0, 1, 12, false, true, true, "unarmed_s_pain_back_b", false},
        {0, 1, 9, false, false, false, "unarmed_s_pain_shoulder_fr", false},
    };
    for (const Case& c : cases) {
        gun->SetNPCAnimType(static_cast<Gun::NPCAnimType>(c.gunType));
        c.running ? npc->SetStateFlag(32 + 15) : npc->ResetStateFlag(32 + 15);
        // A new machine for each row, because a hit from behind stays with the machine and would
        // colour the rows after it.
        NPCShotPainSM* pain = Machine();
        ASSERT_NE(pain, nullptr);
        Entity* from = c.fromBehind ? behind : front;
        const uint32_t bone = c.bone == OFF ? 0x7777u : Bone(c.bone);
        pain->SetDamage(Hit(from, c.damageType, bone, from), c.crouched);
        // Starts as the opposite of the expected value, so the check fails if GetPainAnim leaves
        // the flag unwritten.
        bool turn = !c.turn;
        EXPECT_STREQ(pain->GetPainAnim(&turn), c.anim) << c.gunType << " " << c.damageType << " " << c.bone;
        EXPECT_EQ(turn, c.turn) << c.anim;
        delete pain;
    }
}

TEST_F(NPCShotPainTest, AHitFromBehindStaysBehindForTheMachinesLife) {
    gun->SetNPCAnimType(Gun::NPCANIMTYPE_NONE);
    NPCShotPainSM* pain = Machine();
    ASSERT_NE(pain, nullptr);
    pain->SetDamage(Hit(behind, 1, Bone(14), behind), false);
    // The second hit comes from the front on the same bone, yet the back animation is still
    // expected: a later SetDamage does not clear what the first one set.
    pain->SetDamage(Hit(front, 1, Bone(14), front), false);
    bool turn = false;
    EXPECT_STREQ(pain->GetPainAnim(&turn), "unarmed_s_pain_back_b");
    delete pain;
}

}  // namespace
