#pragma once

// Combat NPCs made from their packets over the weapons range: the team
// groups, a targeting manager, the guard's table, and (with `Model`) a
// toolkit character carrying the sixteen tracked bones.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/simmanager/simmanager.h"
#include "modules/npc/aiscriptedsequence.h"
#include "modules/npc/combatnpc.h"
#include "modules/npc/statemachines/npcguardsm.h"
#include "modules/sentient/aisound.h"
#include "modules/sentient/handtohandmanager.h"
#include "modules/sentient/machinebuild.h"
#include "modules/sentient/scriptedsequencesm.h"
#include "modules/targeting/targetingmanager.h"
#include "tests/modules/gun/weaponsfixture.h"
#include "tools/streamwriter/lebytes.h"

namespace test {

// An NPC of the class on the fixture's toolkit character while one is set.
template <class Variant>
class ToolkitNPC : public Variant {
public:
    explicit ToolkitNPC(const AttributePacket* pPacket) : Variant(pPacket) { this->m_pChrInfo = g_sentientCharacter; }
};
using ModelNPC = ToolkitNPC<CombatNPC>;

class CombatNPCTest : public WeaponsTest {
protected:
    void SetUp() override {
        WeaponsTest::SetUp();
        if (HasFatalFailure()) return;
        RegisterDefaultGroups();  // the team groups come after the fixed ones, as in a level
        Sentient::RegisterTeamGroups();
        RegisterAISoundMsg();
        if (!iMsgHTHDefend.IsRegistered()) CEventHandler::RegisterMsg(iMsgHTHDefend, "iMsgHTHDefend", nullptr);
        CClassFactory::Register("CombatNPC", CreateFromPacket<ModelNPC>, sizeof(ModelNPC));
        CClassFactory::Register("AIScriptedSequence", CreateFromPacket<AIScriptedSequence>, sizeof(AIScriptedSequence));
        UseMachines();
        ASSERT_TRUE(TOVU::StateMachineSys::NPCGuardSM::BuildStateTable(&smHeap));
        ASSERT_TRUE(ScriptedSequenceSM::BuildStateTable(&smHeap));
        targeting = std::make_unique<TargetingManager>(6, 128, 64);
    }
    void TearDown() override {
        RemoveCharacters();
        targeting.reset();
        UnregisterAISoundMsg();
        CEventHandler::UnRegisterMsg(iMsgHTHDefend);
        WeaponsTest::TearDown();
    }
    // The character with every tracked frame: the head is a locator, the
    // chest a bone of the base character, the rest bones under the chest.
    void Model() {
        UseToolkitCharacter(0.0f, false,
                            {"l_foot", "r_foot", "l_loLeg", "l_upLeg", "l_loArm", "l_upArm", "l_hand", "r_loLeg", "r_upLeg", "r_loArm",
                             "r_upArm", "r_hand", "m_hip", "m_waist1"});
    }
    // An NPC (instance {0xC, 0, 0, n}) at the position; `more` writes its
    // "CombatNPC" commands (the section is open).
    CombatNPC* MakeNPC(uint32_t n, const std::function<void(AttributePacketBuilder&)>& more = nullptr,
                       const QvV3d& pos = {0, 0, 0}, bool postSpawn = true) {
        AttributePacketBuilder b;
        const std::vector<uint8_t> m = LoadMatrix(pos);
        b.Create("CombatNPC").Instance(Guid(0xC, 0, 0, n)).CreationFlags(1);
        b.Section("CSystemCommands").Command(1, m.data(), uint32_t(m.size()));
        b.Section("CombatNPC");
        if (more) more(b);
        Create(b);
        auto* npc = Find<CombatNPC>(Guid(0xC, 0, 0, n));
        if (npc != nullptr && postSpawn) CEventHandler::SendMsgToEventHandler(iMsgPostSpawnInitialize, npc);
        return npc;
    }
    // An NPC of the class (instance {0xC, 0, 0, n}) at the position holding
    // the stored weapon, post-spawn initialised and kept in `npcs`; `more`
    // adds commands.
    template <class Variant>
    Variant* SpawnArmed(const char* cls, uint32_t n, const QvV3d& pos, const Guid& weapon,
                        const std::function<void(AttributePacketBuilder&)>& more = nullptr) {
        AttributePacketBuilder b;
        const std::vector<uint8_t> m = LoadMatrix(pos);
        b.Create(cls).Instance(Guid(0xC, 0, 0, n)).CreationFlags(1);
        b.Section("CSystemCommands").Command(1, m.data(), uint32_t(m.size()));
        b.Section("CombatNPC").Command(CombatNPC::CMD_Weapon, G(weapon).data(), 16);
        if (more) more(b);
        Create(b);
        auto* npc = Find<Variant>(Guid(0xC, 0, 0, n));
        if (npc == nullptr) return nullptr;
        CEventHandler::SendMsgToEventHandler(iMsgPostSpawnInitialize, npc);
        npcs.push_back(npc);
        return npc;
    }
    // The characters and NPCs go, their machines first, while the managers
    // they reach live.
    void RemoveCharacters() {
        for (TestCharacter* c : made) c->GetStateMachineTree().RemoveRoot();
        for (CombatNPC* n : npcs) n->GetStateMachineTree().RemoveRoot();
        made.clear();
        npcs.clear();
        sim.reset();
    }
    // A stored gun (not made at load) that a spawn request names; with
    // `weaponClass` not negative its packet gives that weapon class.
    void StoreGun(const Guid& id, int32_t weaponClass = -1, float damage = 10.0f, uint32_t clip = 5,
                  uint32_t rounds = 20) {
        AttributePacketBuilder b;
        b.Create("Gun").Instance(id).CreationFlags(0);
        b.Section("PickupItem").Text(0, "rifle");
        if (weaponClass >= 0) b.Section("Item").U32(Item::CMD_WeaponClass, uint32_t(weaponClass));
        b.Section("Gun").F32(Gun::CMD_Damage, damage).U32(Gun::CMD_ClipSize, clip).U32(Gun::CMD_Rounds, rounds);
        Create(b);
    }
    static std::vector<uint8_t> G(const Guid& id) { return GuidBytes(id); }
    static void Damage(CombatNPC* npc, float amount, uint32_t type = 1, Entity* attacker = nullptr,
                       uint32_t hitPart = 0) {
        DamageData d(attacker, nullptr, amount, type, nullptr, nullptr, nullptr, nullptr, hitPart);
        CEventHandler::SendMsgToEventHandler(CMsg(iMsgDamage, d.AsMsgData()), npc);
    }
    // The root machine accepts the pain and defence bits from here on.
    static TOVU::StateMachineSys::InterruptableSM* Root(CombatNPC* npc) {
        auto* root = static_cast<TOVU::StateMachineSys::InterruptableSM*>(npc->GetRootStateMachine());
        if (root != nullptr) root->SetInterruptMask(CombatNPC::INTERRUPT_PAIN | CombatNPC::INTERRUPT_HTH_DEFEND);
        return root;
    }

    // The NPC's tree holds a machine of the table in place of the guard;
    // null when the table is missing.
    template <class Machine>
    static Machine* RunAsRoot(CombatNPC* who, const char* table) {
        using TOVU::StateMachineSys::StateMachineManager;
        Tick(who);
        who->GetStateMachineTree().RemoveRoot();
        TOVU::StateMachineSys::TypedPtrData params = {
            TOVU::StateMachineSys::AnimateStateMachine::kStateMachine_AnimateStateMachine, static_cast<Animated*>(who)};
        TOVU::StateMachineSys::StateMachine* m = StateMachineManager::GetSingleton().CreateStateMachineForTable(
            StateMachineManager::GetStateTableIDFromName(table), &params);
        if (m == nullptr) return nullptr;
        who->GetStateMachineTree().Insert(GetGameTimeMs(), GetGameDeltaSeconds(), m, nullptr, false);
        return static_cast<Machine*>(m);
    }

    std::unique_ptr<TargetingManager> targeting;
    std::vector<CombatNPC*> npcs;  // the spawned NPCs, whose machines go before the characters
};

}  // namespace test
