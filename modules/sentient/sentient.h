#pragma once

// Sentient: the base of every character, the player and the NPCs. An
// animated entity with a capsule character proxy, a navigation-graph
// client, bone aiming, an optional hand-to-hand unit, a tree of state
// machines that derived classes fill, a 128-bit set of state flags (and the
// previous tick's copy), an aim point, a cached view point and its team
// groups. No level places a bare Sentient.
//
// The proxy exists from the first placement (the load matrix of the first
// attribute packet) on; before it, the position and bounds overrides act on
// the entity alone, so a character placed by hand never touches an empty
// proxy. Team accessors assert until RegisterTeamGroups has run.
// Main thread only.

#include <cstdint>
#include <memory>

#include "common/bitflags.h"
#include "common/safeptr.h"
#include "framework/toolkits/animation/animated.h"
#include "graph/graphclient.h"
#include "modules/item/item.h"
#include "modules/sentient/inventory.h"
#include "modules/sentient/scriptedsequence.h"
#include "graph/navgraph.h"
#include "physics/characterproxy.h"
#include "physics/collisionfilter.h"
#include "pyra/shared/vfxguid.h"
#include "statemachine/statemachinetree.h"
#include "vandre/src/qvvector.h"

namespace TOVU::StateMachineSys {
class ScriptedSequenceSM;
}
using TOVU::StateMachineSys::ScriptedSequenceSM;
using TOVU::StateMachineSys::StateMachine;
using TOVU::StateMachineSys::StateMachineTree;

class BoneAiming;
class DamageData;
class HandToHand;

class Sentient : public Animated, public IScriptedSequenceTarget {
public:
    static const ClassID s_classId;  // "Sentient"

    // State flag bit numbers, shared by all character code.
    enum : uint32_t {
        STATE_FLAG_ACTIVE_ITEM = 4,
        STATE_FLAG_CROUCHED = 7,
        STATE_FLAG_COVER_PEEK = 11,    // the wall-cover machine wants a peek
        STATE_FLAG_COVER_SIDE_1 = 12,  // the wall-cover side flags
        STATE_FLAG_COVER_SIDE_2 = 13,
        STATE_FLAG_TARGETING = 14,  // the targeting machine has a target
        STATE_FLAG_HTH_ATTACK = 24,
        STATE_FLAG_HTH_DEFEND = 25,
        NUM_STATE_FLAGS = 128,
    };
    // Bits of the state flag word.
    enum : uint32_t {
        FLAG_IN_SCRIPTED_SEQUENCE = 1,
        FLAG_HTH_DAMAGE_ONLY = 2,
        FLAG_INTERRUPTABLE = 4,
    };
    // Bits of the scripted-sequence state.
    enum : uint32_t {
        SS_RUNNING = 1,
        SS_INSERT_PENDING = 8,
        SS_SKIP_PENDING = 16,
        SS_KILL_PENDING = 32,  // ended with kill-at-end while the tree evaluated
    };
    enum : uint32_t {
        CMD_HitEffect = 0,  // "Sentient" command: GUID of the hit effect
        CMD_HandToHand = 1,  // "Sentient" command: GUID of the hand-to-hand data
        GROUP_CHARACTERS = 3,
        HIT_EFFECT_MATERIAL = 31,
    };
    static constexpr float kStandHeight = 1.8f;
    static constexpr float kCrouchHeight = 1.0f;
    static constexpr float kRadius = 0.38f;
    static constexpr float kNavMoveTolerance = 0.0001f;
    static constexpr uint32_t kNoTime = 0xFFFFFFFFu;
    static const char* const c_aimAtBoneBindTag;  // "m_chest2"

    explicit Sentient(const AttributePacket* pPacket);
    ~Sentient() override;

    void HandleAttributes(const AttributePacket* pPacket) override;
    bool QueryInterface(ClassID classId, void** ppInterface) override;
    void HandleEvents(const CMsg& msg) override;

    void SetPosition(const QvV3d& position) override;
    void SetMatrix(const QvMatrix& matrix) override;
    void SetMatrixScaled(const QvMatrix& matrix) override;
    void CopyPosition(QvV3d& outMin, QvV3d& outMax) override;
    void GetVectorPair(QvV3d& outCentre, QvV3d& outHalfSize) override;
    void GetCentre(QvV3d& out) override;
    void GetVelocity(QvV3d& out) override;
    void Translate(const QvV3d& offset) override;
    // Root motion drives the proxy's desired velocity; the entity itself
    // moves with the proxy at the next tick.
    void ApplyRootMotion() override;

    virtual bool GetAimTargetPosition(QvV3d& /*out*/) { return false; }
    virtual bool GetAimOriginPosition(QvV3d& /*out*/) { return false; }
    virtual void EnableBoneAimModes() {}
    virtual bool IsDead() { return false; }
    // The nearest navigation node the proxy can reach, into `out`: searched
    // on the first ask, then at most once a game millisecond and only after
    // a move over kNavMoveTolerance; the stored node otherwise.
    virtual GraphNodeHandle& GetCurrentNavNode(GraphNodeHandle& out);
    virtual bool HasTarget() { return false; }
    virtual void OnHandToHandCreated() {}
    virtual void Remove(const DamageData& /*damage*/, uint32_t /*gameTimeMs*/, float /*frameSeconds*/) {}
    virtual void InitStateMachine() {}
    virtual void OnItemAdded(Item* /*pItem*/) {}
    // Empties the active item when it is that item; the item stays as it is
    // and state flag 4 stays set.
    virtual void ClearActiveItemIf(Item* pItem);
    // The item events' work; nothing without an active item.
    virtual void UseActiveItem();
    virtual void ReadyActiveItem();
    // The active gun to "r_handTAG" (true) or "l_handTAG".
    void SwitchGunHand(bool rightHand);
    void ShowActiveItem();

    void SetActiveItem(Item* pItem);
    void SelectNextItem();
    Item* GetActiveItem() const { return m_activeItem.GetPtr(); }
    bool HasActiveItem() const { return m_activeItem.GetPtr() != nullptr; }
    Item* GetActiveGun() const {
        Item* p = m_activeItem.GetPtr();
        return p != nullptr && p->IsGun() ? p : nullptr;
    }
    Item* GetGun() const { return GetActiveGun(); }
    Inventory& GetInventory() { return m_inventory; }
    AmmoStore& GetAmmoStore() { return m_ammoStore; }

    // Scripted sequences.
    bool StartScriptedSequence(ScriptedSequence* pSequence, bool skip) override;
    bool StartScriptedAction(ScriptedSequence* pSequence) override;
    bool EndScriptedSequence(ScriptedSequence* pSequence) override;
    bool IsRunningScriptedSequence(ScriptedSequence* pSequence) override;
    bool CanStartScriptedSequence(ScriptedSequence* pSequence) override;
    void AbortScriptedSequence(ScriptedSequence* pSequence) override;
    bool SupportsMoveType(uint32_t /*moveType*/) override { return true; }
    bool IsFacingSequence(ScriptedSequence* pSequence) override;
    ScriptedSequence* GetScriptedSequence() const { return m_pScriptedSequence; }
    uint32_t GetScriptedSequenceState() const { return m_scriptState; }

    // Teams: "TeamOne", "TeamTwo", "TeamPlayer".
    static void RegisterTeamGroups();
    static int32_t GetTeamOneGroup();
    static int32_t GetTeamTwoGroup();
    static int32_t GetTeamPlayerGroup();

    // The record the proxy's phantoms and the character's queries filter by.
    void SetCollisionFilter(uint32_t layer, uint32_t layerMask, uint32_t materialMask);
    // The word that stands for the record; 0 before SetCollisionFilter.
    uint32_t GetCollisionFilterWord() const;
    const CollisionQueryFilter* GetCollisionFilter() const { return m_pFilter.get(); }
    // Hand-to-hand grabs: the other character's collision id as the only
    // ignored entity (count 1), and back to none. Nothing before
    // SetCollisionFilter.
    void SetCollisionIgnore(uint32_t collisionId);
    void ClearCollisionIgnore();

    // Bit n (0-127) of the state flags; false (and no change) beyond.
    bool IsStateFlagSet(uint32_t n) const { return n < NUM_STATE_FLAGS && ((m_stateFlags[n / 32] >> (n % 32)) & 1u); }
    bool WasStateFlagSet(uint32_t n) const {
        return n < NUM_STATE_FLAGS && ((m_prevStateFlags[n / 32] >> (n % 32)) & 1u);
    }
    void SetStateFlag(uint32_t n) {
        if (n < NUM_STATE_FLAGS) m_stateFlags[n / 32] |= 1u << (n % 32);
    }
    void ResetStateFlag(uint32_t n) {
        if (n < NUM_STATE_FLAGS) m_stateFlags[n / 32] &= ~(1u << (n % 32));
    }

    void SetInScriptedSequence(bool on) { SetFlagWord(FLAG_IN_SCRIPTED_SEQUENCE, on); }
    bool IsInScriptedSequence() const { return m_flagWord.IsSet(FLAG_IN_SCRIPTED_SEQUENCE); }
    void SetHandToHandDamageOnly(bool on) { SetFlagWord(FLAG_HTH_DAMAGE_ONLY, on); }
    bool IsHandToHandDamageOnly() const { return m_flagWord.IsSet(FLAG_HTH_DAMAGE_ONLY); }
    void SetInterruptable(bool on) { SetFlagWord(FLAG_INTERRUPTABLE, on); }
    bool IsInterruptable() const { return m_flagWord.IsSet(FLAG_INTERRUPTABLE); }

    void SetAimPoint(const QvV3d& point) { m_aimPoint = point; }
    void GetAimPoint(QvV3d& out) const { out = m_aimPoint; }
    // The entity the character is locked on to, or null.
    Entity* GetLinkedEntity() const { return m_linkedEntity.Get(); }

    // The head's position and facing (the entity's without an "m_head"
    // frame), computed once per game millisecond and tick. Either may be null.
    void GetViewPoint(QvV3d* pPosition, QvV3d* pDirection);

    void SetCrouched(bool crouched);
    float GetHeight() const { return IsStateFlagSet(STATE_FLAG_CROUCHED) ? kCrouchHeight : kStandHeight; }
    float GetRadius() const { return kRadius; }
    void AlignUpVector(const QvV3d& up);

    // Characters (group 3) within the radius of the point (the character's
    // position when null), the asker excluded: filter < 0 all, 0 the
    // friendly, 1 or more the hostile ones. A dead asker counts none.
    uint32_t CountSentientsInRadius(float radius, const QvV3d* pPoint, int32_t filter);

    void GetAimAtBonePosition(QvV3d& out);
    // Starts the hit effect at the hit frame for bullet or show-hit damage.
    void PlayHitEffect(const DamageData& damage);
    bool HasHitEffect() const { return !m_hitEffect.IsNull(); }
    // Sends the character its own death: its whole health, type 128.
    void Kill();

    CharacterProxyPhantom* CreateCapsulePhantom(Entity* pListener, float height, float radius);
    void DestroyCapsulePhantom(CharacterProxyPhantom* pPhantom);

    bool IsStateMachineBusy() const { return m_smTree.IsAnyBusy(); }
    StateMachine* GetRootStateMachine() const { return m_smTree.GetRoot(); }
    StateMachineTree& GetStateMachineTree() { return m_smTree; }
    HandToHand* GetHandToHand() const { return m_pHandToHand; }
    CharacterProxy* GetCharacterProxy() { return &m_proxy; }
    bool HasCharacterProxy() const { return m_proxyPlaced; }
    GraphClient& GetGraphClient() { return m_graphClient; }
    BoneAiming* GetBoneAim() { return m_pBoneAim.get(); }
    // Installs a hand-to-hand unit (owned from now on) and tells the
    // character; what attribute 1 does once its data is found.
    void AttachHandToHand(HandToHand* pUnit);

protected:
    // The tick's work, in order; derived characters' ticks run around it.
    void RunTick();
    void UpdateCharacterProxy(float frameSeconds);
    void PlaceCharacterProxy(const QvMatrix& matrix);
    // The scripted-sequence step that waited for the tree's evaluation.
    void RunPendingScriptedStep();
    void InsertScriptedSequenceMachine();
    ScriptedSequenceSM* FindScriptedSequenceMachine() const;
    void KillAndRemove();
    // The ten animation-event messages.
    void HandleCharacterEvent(const CMsg& msg);
    void SetFlagWord(uint32_t bit, bool on) {
        if (on) m_flagWord.Set(bit);
        else m_flagWord.Clear(bit);
    }

    StateMachineTree m_smTree;
    CharacterProxy m_proxy;
    bool m_proxyPlaced = false;
    GraphClient m_graphClient;
    GraphNodeHandle m_currentNode;
    uint32_t m_nodeLookupTime = 0;
    bool m_nodeLookedUp = false;
    QvV3d m_nodeLookupPosition{0.0f, 0.0f, 0.0f};
    uint32_t m_scriptState = 0;
    ScriptedSequence* m_pScriptedSequence = nullptr;
    VFXGuid m_hitEffect{};
    uint32_t m_stateFlags[NUM_STATE_FLAGS / 32] = {};
    uint32_t m_prevStateFlags[NUM_STATE_FLAGS / 32] = {};
    QvV3d m_aimPoint{0.0f, 0.0f, 0.0f};
    QvV3d m_viewPosition{0.0f, 0.0f, 0.0f};
    QvV3d m_viewDirection{0.0f, 0.0f, 0.0f};
    uint32_t m_viewCacheTime = kNoTime;
    SafePtr<Entity> m_linkedEntity;
    Inventory m_inventory;
    SafePtr<Item> m_activeItem;
    AmmoStore m_ammoStore;
    std::unique_ptr<BoneAiming> m_pBoneAim;
    HandToHand* m_pHandToHand = nullptr;
    BitFlags32 m_flagWord;
    uint32_t m_ignoreIds[4] = {};
    std::unique_ptr<CollisionQueryFilter> m_pFilter;
    FrameQuery m_aimAtBone = 0;

    static int32_t s_teamOneGroupHandle;
    static int32_t s_teamTwoGroupHandle;
    static int32_t s_teamPlayerGroupHandle;
};
