#pragma once

// AITurretBase: the base of the computer-controlled turrets (the security
// camera and the gun turret). It owns what they share: health and damage,
// a wake and a sleep message named by the level data, a team, one motor
// sound per rotation axis, a sight perception (range, field of view, one
// line-of-sight ray), a small phantom sphere that makes the turret visible
// to physics queries, the search for hostile sentients and the machine
// tree whose root the derived turret creates in StartBrain.
//
// Axis 1 is the sweep (pan) axis, axis 0 the tilt axis. Aiming, target
// memory and firing are the derived turret's; the base and the turret
// machines only call them.
//
// Main thread only, inside the logic tick. A GUID command without its data
// asserts "pGuid" and is skipped; a perception query without an owner
// asserts "m_pOwner" and answers false; a damage message on a dead turret
// does not arrive (unlinked).

#include <cstdint>

#include "common/guid.h"
#include "framework/toolkits/animation/animated.h"
#include "modules/npc/combatperception.h"
#include "physics/collisionfilter.h"
#include "statemachine/statemachinetree.h"
#include "vandre/src/qvmatrix.h"

class AITurretBase;
class DamageData;
class Sentient;
namespace PhysicsKit {
class SimpleShapePhantom;
}

// The turret's sight: a cone of its field of view from the owner's aim
// position along its aim direction, out to the sight range, and a ray that
// nothing blocks. Deaf from construction: turrets do not hear AI sounds.
class IAITurretBasePerception : public IPerception {
public:
    static const ClassID s_classId;  // "IAITurretBasePerception"
    enum : uint32_t { CMD_Spare = 0, CMD_SightRange = 1, CMD_FieldOfView = 2 };
    // The sight ray meets layers 1 and 5 and the second mask's material.
    static constexpr uint32_t kSightLayerMask = 0x22;
    static constexpr uint32_t kSightMaterialMask = 0x40000;

    IAITurretBasePerception();
    ~IAITurretBasePerception() override = default;

    void HandleEvents(const CMsg&) override {}
    bool CanMoveToEntity(Entity*) override { return false; }
    bool CanMoveToPosition(const QvV3d&) override { return false; }
    // CanSeePoint of the entity's aim point; false for none.
    bool CanSeeEntity(Entity* pEntity, bool ignoreRange, const QvV3d* pEyeBase) override;
    // The eye (moved to the eye base when one is given) within the range
    // (strict squared test), the point inside the view cone from the
    // owner's own eye, and a ray from the eye to the point that hits nothing.
    bool CanSeePoint(const QvV3d& point, bool ignoreRange, const QvV3d* pEyeBase) override;
    // IPerception's command 0, then this class's commands.
    void HandleAttributes(const AttributePacket* pPacket) override;
    // The owner's position within the square root of the limit (inclusive).
    virtual bool IsWithinDistanceSq(const QvV3d& point, float limitSq);
    virtual AITurretBase* GetTurret() const { return m_pTurret; }

    // Within the range (inclusive, unless ignored) and at most half the
    // field of view off the aim direction (inclusive). A point at the eye
    // itself is inside: its direction is taken as the aim direction.
    bool IsInViewCone(const QvV3d& point, bool ignoreRange);
    float GetSightRange() const { return m_sightRange; }
    float GetFieldOfView() const { return m_fieldOfView; }
    float GetCosHalfFieldOfView() const { return m_cosHalfFov; }
    void SetFieldOfView(float degrees);
    void SetTurret(AITurretBase* pTurret) { m_pTurret = pTurret; }

    // The owner's eye and unit aim direction, read once for several tests.
    struct View {
        QvV3d eye;
        QvV3d aim;
    };
    View GetView();
    // CanSeePoint without an eye base, from a view read before.
    bool CanSeePointFrom(const View& view, const QvV3d& point, bool ignoreRange);

private:
    bool IsInViewConeFrom(const View& view, const QvV3d& point, bool ignoreRange) const;
    // The ray from the eye to the point hits nothing.
    bool IsLineClear(const QvV3d& eye, const QvV3d& point);

    AITurretBase* m_pTurret = nullptr;
    float m_sightRange = 512.0f;
    float m_spare = 0.0f;  // command 0; no behaviour reads it
    float m_fieldOfView = 60.0f;
    float m_cosHalfFov = 0.0f;
    // The sight rays' filter record, made once: every ray names it by its
    // detailed word.
    CollisionQueryFilter m_sightFilter{kSightLayerMask, kSightMaterialMask, nullptr, 0};
};

class AITurretBase : public Animated {
public:
    static const ClassID s_classId;  // "AITurretBase"
    static constexpr uint16_t kMsgPriority = 0x8000;
    // The phantom: a sphere on layer 8, material bit 31.
    static constexpr float kPhantomRadius = 0.5f;
    static constexpr uint32_t kPhantomLayer = 8;
    static constexpr uint32_t kPhantomMaterial = 31;
    // Group 3 holds every sentient.
    static constexpr int32_t kSentientGroup = 3;
    // The most sentients one search looks at; the list is copied into a
    // fixed buffer so a scan allocates nothing.
    static constexpr uint32_t kMaxScanCandidates = 256;
    static constexpr uint32_t kUpdateStampPeriodMs = 5000;
    // Interrupts raised on the machine tree by damage.
    static constexpr uint32_t kInterruptPain = 1;
    static constexpr uint32_t kInterruptDeath = 64;
    static constexpr uint32_t kNoSound = 2;
    enum : uint32_t { FLAG_START_ASLEEP = 0x1 };
    enum : uint32_t {
        CMD_Flags = 0,
        CMD_Health = 1,
        CMD_WakeMsg = 2,
        CMD_SleepMsg = 3,
        CMD_Axis1Sound = 4,
        CMD_Axis0Sound = 5,
        CMD_Team = 6,
    };

    explicit AITurretBase(const AttributePacket* pPacket);
    ~AITurretBase() override;

    void HandleAttributes(const AttributePacket* pPacket) override;
    bool QueryInterface(ClassID classId, void** ppInterface) override;
    void HandleEvents(const CMsg& msg) override;
    // 1.0 for an entity outside the turret's team group, else 0.0.
    float GetHostility(Entity* pOther) override;
    float GetHealth() override { return m_health; }

    // The aiming part; the base answers with the entity's own.
    virtual void GetAimDirection(QvV3d& out);
    virtual void GetAimMatrix(QvMatrix& out);
    // Degrees: element 0 for axis 0, element 1 for axis 1.
    virtual void GetRestAngles(float (&out)[3]) = 0;
    virtual void GetAimPosition(QvV3d& out);
    virtual float AimAtPoint(uint32_t axis, const QvV3d& point, float dt) = 0;
    virtual float AimAt(uint32_t axis, Entity* pEntity, float dt) = 0;
    // Negative when the sweep stopped at its negative limit, positive at
    // the positive one, 0 while sweeping.
    virtual float Scan(uint32_t axis, float dt, float direction) = 0;
    // True when the axis is at the angle (degrees) or cannot move further.
    virtual bool RotateTo(uint32_t axis, float dt, float angleDegrees) = 0;
    virtual void SetAxisAngles(uint32_t axis, const float (&degrees)[3]) = 0;
    virtual Entity* GetTarget() { return nullptr; }
    virtual void GetTargetAimPoint(QvV3d& out) = 0;
    virtual bool IsFocused(Entity* pEntity) = 0;
    virtual bool IsTargetInCone(Entity* pEntity) = 0;
    virtual void SetTarget(Entity* pEntity) = 0;
    virtual uint32_t GetFocusTime() = 0;
    // The derived turret creates its root machine here.
    virtual void StartBrain() {}
    // A candidate of the search; true accepts it and ends the search.
    virtual bool OfferTarget(Sentient* pCandidate);
    virtual void Activate(Entity* pWaker);
    virtual void Deactivate();
    virtual void ScanForTargets();
    virtual void Update(uint32_t timeMs, float dt);
    virtual void OnDamage(const DamageData& damage, uint32_t timeMs, float dt);
    virtual void OnDeath(const DamageData& damage, uint32_t timeMs);

    // Motor sounds, index 0 for axis 0 and 1 for axis 1; index 2 means none.
    void PlayAxisSound(uint32_t index);
    void StopAxisSound(uint32_t index);
    bool IsAxisSoundPlaying(uint32_t index) const;
    // Sends the message about the object, only when something listens.
    static void SendBaseMessage(CEventId& id, Base* pObject);
    // Horizontally centred at three quarters of the entity's box height.
    static void GetEntityAimPoint(Entity* pEntity, QvV3d& out);
    // Command 6: 0 "TeamOne", 1 "TeamTwo", 2 "TeamPlayer"; others ignored.
    void SetTeam(uint32_t team);
    int32_t GetTeamGroup() const { return m_teamGroup; }

    bool IsActive() const { return m_active != 0; }
    uint32_t GetUpdateStamp() const { return m_updateStamp; }
    uint32_t GetFlags() const { return m_flags; }
    IAITurretBasePerception& GetPerception() { return m_perception; }
    TOVU::StateMachineSys::StateMachineTree& GetStateMachineTree() { return m_smTree; }
    PhysicsKit::SimpleShapePhantom* GetPhantom() const { return m_pPhantom; }
    CEventId& GetWakeMsg() { return m_wakeMsg; }
    CEventId& GetSleepMsg() { return m_sleepMsg; }
    bool IsDebugDisplay() const { return (GetAttributeHandlerFlags() & uATTRIBUTEHANDLER_FLAG_CONFIGURED) != 0; }

protected:
    float m_health = 100.0f;

private:
    void CreatePhantom();
    void AddPhantom();
    void RemovePhantom();
    void DrawDebug();

    uint32_t m_updateStamp = 0;
    Guid m_soundGuid[2];
    uint32_t m_soundHandle[2] = {0, 0};
    uint32_t m_active = 0;
    CEventId m_wakeMsg;
    CEventId m_sleepMsg;
    uint32_t m_flags = 0;
    TOVU::StateMachineSys::StateMachineTree m_smTree;
    IAITurretBasePerception m_perception;
    int32_t m_teamGroup = -1;
    PhysicsKit::SimpleShapePhantom* m_pPhantom = nullptr;
    // The search's copy of the sentient group.
    Entity* m_scanBuffer[kMaxScanCandidates] = {};
};
