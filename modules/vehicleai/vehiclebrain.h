#pragma once

// The placed entity that makes a vehicle computer-controlled. After
// spawning it binds the DrivingAttributes entity and the vehicle its packet
// names (commands 0 and 1 of "VehicleBrain", GUIDs), builds the vehicle's
// proxy, keeps a knowledge of its enemies and registers the vehicle as a
// target. Each running tick it runs, in order: the main machine when the
// tree is empty, the proxy's frame reset, the knowledge, the machine tree,
// a deferred scripted-sequence start and the subclass's ApplyControls.
// It is the vehicle's side of a scripted sequence: the sequence's machine
// replaces the tree's root until it ends.
//
// Abstract: the car and helicopter brains supply the tables, the behaviours
// and the inputs. Identifiers that name no entity leave the brain unbound;
// a found entity of the wrong class asserts "bValid && pVoid" and binds
// nothing. A vehicle found dead by the tick is detached once. Main thread
// only, in the logic tick.

#include <cstdint>
#include <span>

#include "common/guid.h"
#include "common/safeptr.h"
#include "framework/core/entity/base.h"
#include "modules/sentient/scriptedsequence.h"
#include "modules/vehicles/basevehicle.h"
#include "modules/vehicleai/vehicleknowledge.h"
#include "statemachine/statemachinetree.h"

class DrivingAttributes;
class VehicleProxy;

namespace TOVU::StateMachineSys {
class VehicleScriptedSequenceSM;
}

class VehicleBrain : public Base, public IScriptedSequenceTarget {
public:
    static const ClassID s_classId;  // "VehicleBrain", also the attribute class
    enum : uint32_t {
        CMD_DrivingAttributes = 0,
        CMD_Vehicle = 1,
    };
    enum : uint32_t {
        SS_HELD = 0x1,
        SS_CREATE_PENDING = 0x4,
        SS_IN_POSITION_PENDING = 0x8,
    };
    static constexpr uint16_t kTickPriority = 0x5000;
    static constexpr uint16_t kPostSpawnPriority = 0x8000;
    static constexpr float kStuckSpeed = 0.1f;    // m/s, counted as stuck at or below
    static constexpr float kStuckSeconds = 0.5f;  // stuck above this
    static constexpr float kAimPointUp = 0.5f;    // along the vehicle's up axis
    // A behaviour's machine: the table it runs and its machine type.
    struct BehaviourMachine {
        const char* tableName;
        uint32_t machineTypeID;
    };

    explicit VehicleBrain(const AttributePacket* pPacket);
    // Unlinks, empties the tree, detaches the vehicle (target and proxy).
    ~VehicleBrain() override;

    void HandleAttributes(const AttributePacket* pPacket) override;
    bool QueryInterface(ClassID classId, void** ppInterface) override;
    void HandleEvents(const CMsg& msg) override;

    virtual uint32_t GetScriptedSequenceMachineId() const = 0;
    virtual uint32_t GetScriptedSequenceTableId() const = 0;
    // Detaches a different vehicle first; with a vehicle: the proxy (made
    // once), the road follower, the default behaviour, the phantom and the
    // target registration. False for null and when no proxy could be had.
    virtual bool AttachVehicle(BaseVehicle* pVehicle);
    virtual bool OnScriptedSequenceEnded(ScriptedSequence* pSequence) = 0;
    virtual void StartBehaviour(uint32_t behaviour, TOVU::StateMachineSys::StateMachine* pParent) = 0;
    virtual void InitRoadFollower();
    // The tree's root, the target registration and the proxy go.
    virtual void DetachVehicle();
    virtual void Update();
    virtual void StartDefaultBehaviour() = 0;
    virtual void ApplyControls(float frameSeconds) = 0;

    // IScriptedSequenceTarget. Every answer that the sequence checks is false.
    bool StartScriptedSequence(ScriptedSequence* pSequence, bool inPosition) override;
    // Asserts "pScriptedSequenceSM" and "pSC == m_pScriptedSequence".
    bool StartScriptedAction(ScriptedSequence* pSequence) override;
    // Asserts "pSC == m_pScriptedSequence".
    bool EndScriptedSequence(ScriptedSequence* pSequence) override;
    bool IsRunningScriptedSequence(ScriptedSequence* pSequence) override;
    bool CanStartScriptedSequence(ScriptedSequence*) override { return true; }
    void AbortScriptedSequence(ScriptedSequence* pSequence) override;
    bool SupportsMoveType(uint32_t) override { return true; }
    bool IsFacingSequence(ScriptedSequence* pSequence) override;

    // AttachVehicle (null), then deletion at the end of the logic tick.
    void DetachAndDelete();
    BaseVehicle* GetAttachedVehicle() const { return m_pAttachedVehicle.Get(); }
    // Slow (at most kStuckSpeed) frames add their frame time once per game
    // millisecond stamp; stuck above kStuckSeconds. A faster frame resets.
    bool IsStuck(uint32_t gameTimeMs, float frameSeconds);
    // 1.0 for a character, or a vehicle's driver, outside the team group.
    float GetHostility(Entity* pEntity) const;
    int32_t GetTeamGroup() const { return m_teamGroup; }
    void RefreshKnowledge();
    bool IsTreeBusy() const { return m_smTree.IsAnyBusy(); }

    // Borrowed; null until bound.
    DrivingAttributes* GetDrivingAttributes() const { return m_pDrivingAttributes; }
    VehicleProxy* GetVehicleProxy() const { return m_pVehicleProxy; }
    VehicleKnowledge* GetVehicleKnowledge() { return &m_knowledge; }
    TOVU::StateMachineSys::StateMachineTree& GetTree() { return m_smTree; }
    uint32_t GetBehaviour() const { return m_behaviour; }
    uint32_t GetScriptedSequenceFlags() const { return m_ssFlags; }
    ScriptedSequence* GetScriptedSequence() const { return m_pScriptedSequence; }
    float GetStuckTime() const { return m_stuckTime; }
    const Guid& GetVehicleGuid() const { return m_vehicleGuid; }
    const Guid& GetDrivingAttributesGuid() const { return m_drivingAttributesGuid; }

protected:
    // A subclass's StartBehaviour over its table, indexed by behaviour:
    // `removeBehaviour` marks the brain for deletion, a behaviour past the
    // table starts nothing.
    void StartBehaviourMachine(uint32_t behaviour, uint32_t removeBehaviour, std::span<const BehaviourMachine> machines,
                               TOVU::StateMachineSys::StateMachine* pParent);
    // A subclass's QueryInterface: the brain for its own class, the attached
    // vehicle's answer for the vehicle class it drives, else this base's.
    bool QueryBrainInterface(ClassID classId, ClassID ownClass, ClassID vehicleClass, void** ppInterface);
    // The scripted-sequence machine of the tree, or null.
    TOVU::StateMachineSys::VehicleScriptedSequenceSM* FindScriptedSequenceMachine() const;
    // The machine of the table over this brain's record, inserted under
    // the parent (as root when null); nothing without a registry or memory.
    void StartMachine(const char* tableName, uint32_t machineTypeID, TOVU::StateMachineSys::StateMachine* pParent);
    // The attached vehicle's answer for the interface; false (null) without one.
    bool QueryVehicleInterface(ClassID classId, void** ppInterface);

    Guid m_vehicleGuid;
    Guid m_drivingAttributesGuid;
    SafePtr<BaseVehicle> m_pAttachedVehicle;
    TOVU::StateMachineSys::StateMachineTree m_smTree;
    VehicleProxy* m_pVehicleProxy = nullptr;
    DrivingAttributes* m_pDrivingAttributes = nullptr;
    VehicleKnowledge m_knowledge;
    int32_t m_teamGroup = -1;
    uint32_t m_behaviour = 0;
    float m_stuckTime = 0.0f;
    uint32_t m_stuckTimeStamp = 0;
    uint32_t m_ssFlags = 0;
    ScriptedSequence* m_pScriptedSequence = nullptr;

private:
    void PostSpawnInitialize();
    // The sequence's machine as the new root, given the sequence.
    void CreateScriptedSequenceMachine();
    void SetInPositionOnMachine();
    void RegisterTarget(BaseVehicle* pVehicle);
    void RemoveTarget();

    bool m_postSpawnLinked = false;
};
