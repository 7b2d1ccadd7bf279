#pragma once

// An NPC's senses. IPerception is the interface every NPC answers under
// "IPerception": its deaf and blind flags and its owner. CombatPerception
// is the combat NPC's: its hearing and sight settings (attribute commands
// of "IPerception" and "CombatPerception"), the last sound it heard, and
// its link to the AI sound message, held exactly while it is not deaf.
//
// Hearing: a sound within the hearing range (and its own radius, when it
// has one) becomes a disturbance and a notice to the owner's knowledge, and
// interrupts the owner's machines with 0x2. Sounds whose source or shooter
// is the owner itself are not heard. Sight: a point is classified by range
// and the two view cones, then tested with one ray through the physics
// world. Clearance: the owner's capsule or a sphere from the gun is swept
// through the world; team-mates are tested against lines of fire by box
// arithmetic. Without a physics world nothing blocks a line.
//
// The owner is set once, right after construction, and must be a combat NPC
// with its knowledge; a missing owner, sound or knowledge asserts ("m_pOwner",
// "pSndData", "pKnowledge") and the call answers false or does nothing.
// Main thread only, inside the game update.

#include <cstdint>

#include "framework/core/attributehandler/attributepacket.h"
#include "framework/core/eventhandler/eventhandler.h"
#include "modules/sentient/aisound.h"
#include "vandre/src/qvvector.h"

class CombatNPC;
class Entity;
namespace PhysicsKit {
class SphereShape;
}

class IPerception : public CEventHandler {
public:
    static const ClassID s_classId;  // "IPerception"
    enum : uint32_t { PERCEPTION_DEAF = 0x1, PERCEPTION_BLIND = 0x2 };
    enum : uint32_t { CMD_Flags = 0 };

    IPerception() = default;
    ~IPerception() override = default;

    virtual bool CanMoveToEntity(Entity* pEntity) = 0;
    virtual bool CanMoveToPosition(const QvV3d& position) = 0;
    virtual bool CanSeeEntity(Entity* pEntity, bool ignoreRange, const QvV3d* pStandAt) = 0;
    virtual bool CanSeePoint(const QvV3d& point, bool ignoreRange, const QvV3d* pStandAt) = 0;
    // Command 0 of "IPerception": blind by bit 2 first, then deaf by bit 1.
    virtual void HandleAttributes(const AttributePacket* pPacket);
    virtual void SetDeaf(bool deaf) { SetFlag(PERCEPTION_DEAF, deaf); }
    virtual void SetBlind(bool blind) { SetFlag(PERCEPTION_BLIND, blind); }

    bool IsDeaf() const { return (m_flags & PERCEPTION_DEAF) != 0; }
    bool IsBlind() const { return (m_flags & PERCEPTION_BLIND) != 0; }
    void SetOwner(CombatNPC* pOwner) { m_pOwner = pOwner; }
    CombatNPC* GetOwner() const { return m_pOwner; }

protected:
    void SetFlag(uint32_t bit, bool on) { m_flags = on ? (m_flags | bit) : (m_flags & ~bit); }

    uint32_t m_flags = 0;
    CombatNPC* m_pOwner = nullptr;
};

class CombatPerception : public IPerception {
public:
    static const ClassID s_classId;  // "CombatPerception"
    enum : uint32_t {
        CMD_HearingRange = 0,
        CMD_SightRange = 1,
        CMD_ViewAngle = 2,        // full angle, degrees
        CMD_PeripheralAngle = 3,  // full angle, degrees
        CMD_PeripheralNoticeTime = 4,
        CMD_CloseRange = 5,
        CMD_CloseNoticeTime = 6,
    };
    enum SightClass : uint32_t { SIGHT_NONE = 0, SIGHT_DIRECT = 1, SIGHT_PERIPHERAL = 2, SIGHT_CLOSE = 3 };
    // Sound types that carry behaviour, and the disturbance kinds they give.
    enum : uint32_t { SOUND_GUNFIRE = 1, SOUND_ENEMY = 6, SOUND_SUSPICIOUS = 7, SOUND_ENEMY_REPORTED = 12 };
    enum : uint32_t { KIND_GUNFIRE = 10, KIND_ENEMY = 2, KIND_SUSPICIOUS = 11, KIND_OTHER = 3 };
    enum : uint32_t { INTERRUPT_SOUND = 0x2 };
    static constexpr uint16_t kHearingPriority = 0x8000;
    // The sight ray's layer and material masks; the sweep's layer and material.
    static constexpr uint32_t kSightLayerMask = 34;
    static constexpr uint32_t kSightMaterialMask = 0x40000;
    static constexpr uint32_t kFireLayer = 13;
    static constexpr uint32_t kFireMaterial = 24;

    // Links the AI sound message.
    CombatPerception();
    ~CombatPerception() override;

    // The hearing filter of iMsgAISound; other messages are ignored.
    void HandleEvents(const CMsg& msg) override;
    // The owner's capsule swept to the point (or the entity's position),
    // both raised by 0.1; true when nothing is hit.
    bool CanMoveToEntity(Entity* pEntity) override;
    bool CanMoveToPosition(const QvV3d& position) override;
    // Blind: false. An NPC whose knowledge sensed the owner within 0.5 s is
    // seen at once; otherwise a point one metre above the entity must be in
    // a cone (or any point with pStandAt, the eye moved to stand there) and
    // the line to 0.75 of its box height clear.
    bool CanSeeEntity(Entity* pEntity, bool ignoreRange, const QvV3d* pStandAt) override;
    // Blind: false; a point in a cone (any point with pStandAt) in a clear line.
    bool CanSeePoint(const QvV3d& point, bool ignoreRange, const QvV3d* pStandAt) override;
    // The base's command, then the seven settings; other commands are skipped.
    void HandleAttributes(const AttributePacket* pPacket) override;
    // Deaf: the sound link goes and the last sound is forgotten; hearing:
    // the link comes back.
    void SetDeaf(bool deaf) override;

    // What a heard sound gives: a disturbance, a notice, the last sound and
    // the interrupt. A null sound asserts "pSndData".
    void OnSoundHeard(const AISoundData* pSndData);
    // Range (unless ignored, inclusive) and the cones (inclusive); the
    // peripheral cone is direct sight while the owner has a target.
    SightClass ClassifySight(const QvV3d& point, bool ignoreRange);
    // One ray from the eye (moved to pStandAt) to the point; true when it
    // hits nothing. The flag is not read.
    bool HasLineOfSight(const QvV3d& point, bool flag, const QvV3d* pStandAt);
    bool HasLineOfSightToEntity(Entity* pEntity, bool flag, const QvV3d* pStandAt);
    // A sphere of the radius swept from the muzzle to the point; false
    // without an active gun.
    bool IsLineOfFireClear(const QvV3d& point, float radius);
    // The entity's knowledge sensed the owner within 0.5 s.
    bool IsSensedBy(Entity* pEntity);
    // No team-mate's box, swept over lookAhead seconds of its velocity,
    // crosses the segment. A member that is no entity asserts "pFriend".
    bool IsLineClearOfFriends(const QvV3d& from, const QvV3d& to, float lookAhead);
    // Standing at pos, the owner neither blocks a firing team-mate's shot
    // nor has one in its own line of fire.
    bool IsPositionClearOfFriends(const QvV3d& pos);

    bool IsHearingLinked() const { return IsLinkedToMsg(iMsgAISound); }
    float GetHearingRange() const { return m_hearingRange; }
    float GetSightRange() const { return m_sightRange; }
    float GetCosViewHalfAngle() const { return m_cosViewHalfAngle; }
    float GetCosPeripheralHalfAngle() const { return m_cosPeripheralHalfAngle; }
    float GetPeripheralNoticeTime() const { return m_peripheralNoticeTime; }
    float GetCloseRange() const { return m_closeRange; }
    float GetCloseNoticeTime() const { return m_closeNoticeTime; }
    float GetLastSoundTime() const { return m_lastSoundTime; }
    const QvV3d* GetLastSoundPosition() const { return &m_lastSound.m_position; }
    const AISoundData& GetLastSound() const { return m_lastSound; }

private:
    void LinkHearing();
    void UnlinkHearing();

    AISoundData m_lastSound;
    float m_lastSoundTime = -1.0f;
    float m_hearingRange = 300.0f;
    float m_sightRange = 30.0f;
    float m_cosViewHalfAngle;
    float m_cosPeripheralHalfAngle;
    float m_peripheralNoticeTime = 5.0f;
    float m_closeRange = 1.5f;
    float m_closeNoticeTime = 1.25f;
    // The line-of-fire sweep's sphere, made on first use and resized per call.
    PhysicsKit::SphereShape* m_pFireSphere = nullptr;
};
