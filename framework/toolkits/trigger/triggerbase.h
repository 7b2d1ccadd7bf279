#pragma once

// TriggerBase: an invisible box or sphere placed in a level that notices the
// entities whose physics bodies touch it and, for each qualifying touch,
// sends a message the level designer named. It can be switched on and off by
// messages, fire a limited number of times, delay its message, fire only for
// entities moving along its at axis (else in reverse), fire instead when an
// entity stops touching it, keep its count and flags across a reload of its
// stream, and draw its volume for debugging. Concrete triggers set the volume
// type in their constructors and may filter touches before passing them on.
//
// The volume is a simple shape phantom in the physics manager's world, in
// the world only while the trigger is enabled; contacts reach the trigger
// through the phantom's entity property. A packet without a placement gives
// a trigger without a volume, which never fires.
//
// Failures (no matrix data, no shape, phantom or world, a seventh entity in
// one tick, no room for the stored state) are asserted and leave the trigger
// as it was. Main thread only.

#include <cstdint>

#include "common/safeptr.h"
#include "framework/core/entity/baseptrmsgdata.h"
#include "framework/core/entity/entity.h"
#include "framework/core/eventscheduler/eventscheduler.h"

namespace PhysicsKit {
class SimpleShapePhantom;
}  // namespace PhysicsKit

// What a trigger schedules for itself when it fires forwards or in reverse
// (data: a heap BasePtrMsgData of the entity). Every trigger registers both
// on these ids while it lives.
extern CEventId iMsgTrigger;
extern CEventId iMsgReverseTrigger;

class TriggerBase : public Entity {
public:
    static const ClassID s_classId;  // "TriggerBase"

    enum : uint32_t {
        FLAG_ENABLED = 0x1,
        FLAG_DEBUG_DRAW = 0x2,
        FLAG_DIRECTION = 0x4,
        FLAG_PERSISTENT = 0x8,

        VOLUME_BOX = 0,
        VOLUME_SPHERE = 1,
        TOUCH_ON_LEAVE = 1,

        // The stored state under the trigger's instance id.
        PERSISTENT_DATA_ID = 0x9BC8A380,

        CMD_Toggle = 0,
        CMD_Enable = 1,
        CMD_Disable = 2,
        CMD_VolumeType = 3,
        CMD_TriggerMsg = 4,
        CMD_Delay = 5,
        CMD_Count = 6,
        CMD_ReverseMsg = 7,
        CMD_Flags = 8,
        CMD_TouchMode = 9,
        CMD_RetriggerInterval = 10,

        PHANTOM_LAYER = 3,
        PHANTOM_MATERIAL = 31,
    };
    static constexpr float kBoxConvexRadius = 0.05f;

    // The state kept across reloads; count 0 or less never exhausts.
    struct PersistentData {
        int32_t count;
        uint32_t flags;
    };
    static_assert(sizeof(PersistentData) == 8, "the stored record is two words");

    // The entities of the last tick and of this one, for firing on leaving.
    struct TouchRecord {
        enum : uint32_t { MAX_ENTS = 6 };
        SafePtr<Entity> m_prevEnts[MAX_ENTS];
        SafePtr<Entity> m_curEnts[MAX_ENTS];
        uint32_t m_numCurEnts = 0;
    };

    explicit TriggerBase(const AttributePacket* pPacket);
    ~TriggerBase() override;

    void HandleAttributes(const AttributePacket* pPacket) override;
    bool QueryInterface(ClassID classId, void** ppInterface) override;
    void HandleEvents(const CMsg& msg) override;
    void Unbind() override;
    void SetBindParent(Entity* pParent, FrameQuery parentQuery, FrameQuery ownQuery) override;
    void BindTo(Entity* pParent, const char* parentFrameName, const char* ownFrameName) override;
    void UpdateBinding() override;
    // Handles the touch and lets the contact pass through (true).
    bool OnContact(Entity* pOther, uint32_t word1, uintptr_t word2) override;

    // Builds or rebuilds the phantom from the volume matrix.
    virtual void CreateVolume();
    virtual void DebugDrawVolume(uint8_t red, uint8_t green, uint8_t blue);

    void SetVolumeType(uint32_t type) { m_volumeType = type; }
    PhysicsKit::SimpleShapePhantom* GetPhantom() const { return m_pPhantom; }
    // Stores the phantom and adds it to the world; null takes the current one
    // out of the world and keeps the pointer.
    void SetPhantom(PhysicsKit::SimpleShapePhantom* pPhantom);
    void AddPhantomToWorld();
    void RemovePhantomFromWorld();
    void Fire(Entity* pEntity);
    void AddTouch(Entity* pEntity);
    bool IsTouching(Entity* pEntity) const;
    // Red when enabled, blue when not.
    void DebugDraw();

    const QvMatrix& GetVolumeMatrix() const { return m_volumeMatrix; }
    const PersistentData& GetPersistentData() const { return m_persistentData; }
    float GetDelay() const { return m_delay; }
    uint32_t GetTouchMode() const { return m_touchMode; }
    float GetRetriggerInterval() const { return m_retriggerInterval; }
    const TouchRecord* GetTouchRecord() const { return m_pTouchRecord; }

protected:
    QvMatrix m_volumeMatrix;
    CEventId m_toggleMsg;
    CEventId m_enableMsg;
    CEventId m_disableMsg;
    CEventId m_triggerMsg;
    CEventId m_reverseMsg;
    Guid m_instanceId;
    // The Part-unset settings start at 0: no delay, unlimited, disabled,
    // fire on touch, no retrigger wait.
    float m_delay = 0.0f;
    PersistentData m_persistentData = {0, 0};
    uint32_t m_touchMode = 0;
    uint32_t m_volumeType = VOLUME_BOX;
    PhysicsKit::SimpleShapePhantom* m_pPhantom = nullptr;
    float m_retriggerInterval = 0.0f;
    uint32_t m_lastFireTime = 0;
    // A firing at game time 0 counts: time 0 is not "never fired".
    bool m_hasFired = false;
    const Entity* m_pLastEntity = nullptr;
    TouchRecord* m_pTouchRecord = nullptr;

private:
    void RegisterTriggerMsg(CEventId& id, const char* name, bool link);
    void DropMsg(CEventId& id, bool linked);
    void SendOn(CEventId& id, const CMsg& msg);
    void Schedule(CEventId& id, Entity* pEntity);
    void LinkTick();
    void StoreState();
    void TickTouches();
    bool IsEnabled() const { return (m_persistentData.flags & FLAG_ENABLED) != 0; }
};
