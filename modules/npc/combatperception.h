#pragma once

// An NPC's senses. IPerception is the interface every NPC answers under
// "IPerception": its deaf and blind flags and its owner. CombatPerception
// is the combat NPC's: its hearing and sight settings (attribute commands
// of "IPerception" and "CombatPerception"), the last sound it heard, and
// its link to the AI sound message, held exactly while it is not deaf.
// What it makes of a sound and its sight and clearance tests grow here;
// until then the sound is ignored and every test answers false.
// Main thread only.

#include <cstdint>

#include "framework/core/attributehandler/attributepacket.h"
#include "framework/core/eventhandler/eventhandler.h"
#include "modules/sentient/aisound.h"
#include "vandre/src/qvvector.h"

class CombatNPC;
class Entity;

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
    static constexpr uint16_t kHearingPriority = 0x8000;

    // Links the AI sound message.
    CombatPerception();
    ~CombatPerception() override;

    // Sounds are not evaluated yet.
    void HandleEvents(const CMsg& /*msg*/) override {}
    bool CanMoveToEntity(Entity* /*pEntity*/) override { return false; }
    bool CanMoveToPosition(const QvV3d& /*position*/) override { return false; }
    bool CanSeeEntity(Entity* /*pEntity*/, bool /*ignoreRange*/, const QvV3d* /*pStandAt*/) override { return false; }
    bool CanSeePoint(const QvV3d& /*point*/, bool /*ignoreRange*/, const QvV3d* /*pStandAt*/) override {
        return false;
    }
    // The base's command, then the seven settings; other commands are skipped.
    void HandleAttributes(const AttributePacket* pPacket) override;
    // Deaf: the sound link goes and the last sound is forgotten; hearing:
    // the link comes back.
    void SetDeaf(bool deaf) override;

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
};
