#pragma once

// CombatNPC: the combat soldier the levels place. It embeds its combat
// knowledge and perception and a focus part, keeps health and a pain
// accumulator, reads its level attributes (after its bases' and its
// perception's), arms itself at post-spawn from the weapon and item spawn
// requests, registers as a target (character type 0) unless it is on the
// player's team, reacts to damage, the hand-to-hand defence and its own
// kill message, and builds its machine tree: the guard's top machine, or
// the defend table an AI scripted sequence asked for. Its thinking is the
// scheduler's: the knowledge registers there when the NPC is built.
//
// It joins TeamOne when built; attribute 2 moves it (it leaves the team
// group it was in). Commands whose text or GUID is missing are skipped
// with a report naming "CombatNPC" and the command. Main thread only.

#include <cstdint>

#include "common/guid.h"
#include "framework/core/eventhandler/eventhandler.h"
#include "modules/focus/ifocusobject.h"
#include "modules/npc/combatknowledge.h"
#include "modules/npc/combatperception.h"
#include "modules/npc/npc.h"
#include "modules/npc/statemachines/npcmachineclasses.h"

class AIScriptedSequence;
class Gun;
class Item;
namespace TOVU::StateMachineSys {
class StateMachine;
}

class CombatNPC : public NPC {
public:
    static const ClassID s_classId;  // "CombatNPC"

    enum : uint32_t {
        CMD_KillMsg = 0,
        CMD_DeathMsg = 1,
        CMD_Team = 2,
        CMD_PatrolGraph = 3,
        CMD_Weapon = 4,
        CMD_Item = 5,
        CMD_WayPoint = 6,
        CMD_Health = 7,
        CMD_Flags = 8,
        CMD_SpawnFlags = 9,
        CMD_PainThreshold = 10,
        CMD_AlertMsg = 11,
        CMD_AlertMsgArmed = 12,
    };
    enum : uint32_t { TEAM_ONE = 0, TEAM_TWO = 1, TEAM_PLAYER = 2 };
    enum : uint32_t {
        FLAG_INFINITE_AMMO = 0x1,
        FLAG_PAIN_AT_START = 0x2,  // the first damage after spawn causes pain
    };
    enum : uint32_t { SPAWN_FLAG_ALERTED = 0x1 };
    enum : uint32_t { SCRIPT_FLAG_DEFEND = 0x1 };
    // Why a scripted sequence may be ended early.
    enum : uint32_t {
        REASON_DAMAGE = 2,         // damage, a hand-to-hand defence, the kill message
        REASON_TARGET_SENSED = 4,  // the knowledge senses its target on a tick
        REASON_NOT_CALM = 8,       // the knowledge is not calm on a tick
    };
    // Interrupt bits raised at the root of the machine tree.
    enum : uint32_t { INTERRUPT_PAIN = 0x1, INTERRUPT_HTH_DEFEND = 0x80 };
    enum : uint32_t {
        NUM_BONES = 16,
        BONE_CHEST = 14,
        BONE_HEAD = 15,
        NUM_BONE_AIM_BONES = 10,
        NUM_FOCUS_POINTS = 2,
    };
    enum : uint32_t {
        TARGET_TYPE_CHARACTERS = 0,
        // An attacker with this state flag kills with a head shot.
        STATE_FLAG_HEAD_SHOT_KILLS = 20,
    };
    static constexpr uint32_t kTopMachineClassId = TOVU::StateMachineSys::NPCSM_NPCGuard;
    static constexpr const char* kTopTableName = "NPCGuardST";
    static constexpr uint32_t kDefendMachineClassId = TOVU::StateMachineSys::NPCSM_DefendWayPoints;
    static constexpr const char* kDefendTableName = "DefendWayPointsST";
    static constexpr uint16_t kMsgPriority = 0x8000;
    static constexpr float kDefaultHealth = 100.0f;
    static constexpr float kDefaultPainThreshold = -1.0f;
    static constexpr float kAimPointHeight = 1.4f;
    static const char* const s_boneNames[NUM_BONES];

    explicit CombatNPC(const AttributePacket* pPacket);
    // Tree, targeting, messages, then the parts (focus, perception, knowledge).
    ~CombatNPC() override;

    void HandleAttributes(const AttributePacket* pPacket) override;
    // "CombatNPC", "CombatKnowledge", "CombatPerception", "IFocusObject";
    // anything else through NPC.
    bool QueryInterface(ClassID classId, void** ppInterface) override;
    void HandleEvents(const CMsg& msg) override;

    // 0 toward members of its team, 1 toward anyone else.
    float GetHostility(Entity* pOther) override;
    float GetHealth() override { return m_health; }
    float GetMaxHealth() override { return m_maxHealth; }
    // The knowledge target's aim point; false without a target.
    bool GetAimTargetPosition(QvV3d& out) override;
    // The chest bone's position; always true.
    bool GetAimOriginPosition(QvV3d& out) override;
    void EnableBoneAimModes() override;
    bool IsDead() override { return m_health <= 0.0f; }
    bool HasTarget() override { return m_knowledge.GetTargetEntity() != nullptr; }
    void OnItemAdded(Item* pItem) override;
    // A gun leaving the inventory loses infinite ammunition; the active
    // item is kept (a safe pointer, so it empties when the item goes).
    void ClearActiveItemIf(Item* pItem) override;
    void Remove(const DamageData& damage, uint32_t gameTimeMs, float frameSeconds) override;
    void InitStateMachine() override;

    // Null when the manager or the table is missing.
    virtual StateMachine* CreateTopStateMachine();
    virtual void OnDamage(uint32_t gameTimeMs, const DamageData& damage);
    // Mode 0: true, nothing; 1: the defend order for the next tree, true;
    // other modes false. Null asserts "pAISS" and answers false.
    virtual bool RunAIScriptedSequence(AIScriptedSequence* pAISS);
    // Ends a running scripted sequence the reason may end and rebuilds the
    // tree; whether it did.
    virtual bool InterruptScriptedSequence(uint32_t reasons);

    bool StartScriptedSequence(ScriptedSequence* pSequence, bool skip) override;
    bool EndScriptedSequence(ScriptedSequence* pSequence) override;
    const char* GetScriptedMoveAnim() override;
    const char* GetScriptedIdleAnim() override;

    // Spawns the request as a child of the NPC's spawn and has the NPC pick
    // it up; null (reported, with the NPC's name) when nothing was spawned.
    static Item* SpawnItem(CombatNPC* pNPC, const Guid& guid);
    // The name reports give the NPC: its level name, else the text of its
    // instance id, kept in `buffer`.
    const char* GetReportName(guidstr_t& buffer) const;
    // Tells once in the NPC's life that its patrol graph id names no loaded
    // graph: the patrol then stands idle.
    void ReportMissingPatrolGraph();
    // Called by the knowledge when it leaves calm (value 1): sends the alert
    // message once while armed.
    void OnAlerted(uint32_t value);

    uint32_t GetGunAnimType() const;
    Gun* FindGunInInventory();
    // The tracked bone a damage record's hit word names (the frame handle
    // without its two flag bits), or -1.
    int32_t GetHitBoneIndex(uint32_t hitPart) const;
    // Whether the hit word names that tracked bone (compared with it alone,
    // so a bone and a locator of the same index both answer).
    bool IsHitBone(uint32_t hitPart, int32_t bone) const {
        return hitPart != 0 && bone >= 0 && bone < int32_t{NUM_BONES} && m_boneFrames[bone] != 0 &&
               (m_boneFrames[bone] >> 2) == hitPart;
    }
    FrameQuery GetBoneFrame(uint32_t bone) const { return bone < NUM_BONES ? m_boneFrames[bone] : 0; }

    uint32_t GetWayPointId() const { return m_wayPointId; }
    const Guid* GetPatrolGraphId() const { return &m_patrolGraphId; }
    int32_t GetTeam() const { return m_team; }
    CombatKnowledge* GetCombatKnowledge() { return &m_knowledge; }
    CombatPerception* GetCombatPerception() { return &m_perception; }
    IFocusObject* GetFocus() { return &m_focus; }
    float GetPainThreshold() const { return m_painThreshold; }
    float GetPainAccumulator() const { return m_painAccumulator; }
    uint32_t GetFlags() const { return m_flags; }
    uint32_t GetSpawnFlags() const { return m_spawnFlags; }
    uint32_t GetScriptFlags() const { return m_scriptFlags; }
    uint32_t GetScriptMode() const { return m_scriptMode; }
    uint32_t GetScriptWayPointId() const { return m_scriptWayPointId; }
    uint32_t GetAlertMsgArmed() const { return m_alertMsgArmed; }
    const Guid& GetWeaponGuid() const { return m_weaponGuid; }
    const Guid& GetItemGuid() const { return m_itemGuid; }
    const CEventId& GetKillMsg() const { return m_killMsg; }
    const CEventId& GetDeathMsg() const { return m_deathMsg; }
    const CEventId& GetAlertMsg() const { return m_alertMsg; }

    // The game-music conditions of the NPCs: 1 some combat NPC fights, 2
    // none does, 3 all are dead (true without any).
    static bool IsAnyNPCInCombat();
    static bool IsNoNPCInCombat() { return !IsAnyNPCInCombat(); }
    static bool AreAllNPCsDead();

    // The targeting record's point: kind 0 above the position, 1 the chest.
    static void AimPointCallback(Entity* pTarget, Entity* pUser, uint32_t kind, QvV3d* pPoint);
    // The focus part's callback: the proxy's position and the head; at most
    // `maxPoints` written.
    uint32_t FocusPoints(QvV3d* pPoints, uint32_t maxPoints);

private:
    void PostSpawnInitialize();
    void RegisterAsTarget();
    void RemoveAsTarget();
    void SetTeam(uint32_t team);
    void InterruptRoot(uint32_t bits);
    // What a tick's knowledge asks of a running sequence.
    void InterruptFromKnowledge();

    CEventId m_killMsg;
    CEventId m_deathMsg;
    float m_health = kDefaultHealth;
    float m_maxHealth = kDefaultHealth;
    int32_t m_team = -1;
    CombatKnowledge m_knowledge;
    CombatPerception m_perception;
    Guid m_weaponGuid{0, 0, 0, 0};
    Guid m_itemGuid{0, 0, 0, 0};
    Guid m_patrolGraphId{0, 0, 0, 0};
    uint32_t m_wayPointId = 0;
    float m_painThreshold = kDefaultPainThreshold;
    float m_painAccumulator = 0.0f;
    IFocusObject m_focus;
    uint32_t m_flags = 0;
    uint32_t m_spawnFlags = 0;
    uint32_t m_scriptFlags = 0;
    uint32_t m_scriptMode = 0;
    uint32_t m_scriptWayPointId = 0;
    uint32_t m_alertMsgArmed = 0;
    CEventId m_alertMsg;
    FrameQuery m_boneFrames[NUM_BONES] = {};
    bool m_missingPatrolGraphReported = false;
};
