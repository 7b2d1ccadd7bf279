#pragma once

// Door: a placed physics body that moves between a closed and an open pose.
// Four states (open, opening, closed, closing), a travel time, an optional
// automatic close, locking, seven named messages, four sounds and a box
// trigger around the body that opens the door when a character walks into
// it. While the door moves its body is key-framed and the trigger is out of
// the world, so nothing re-triggers a moving door; at rest the body is fixed
// and the trigger is back. SlidingDoor translates the body along one of its
// own axes; RotatingDoor swings it about its own up axis, away from whoever
// opened it.
//
// Requests that are not allowed (open when not closed, close when not open,
// either while locked) answer false and change nothing; forced requests go
// through whatever the state and snap to their end pose at the next tick. A
// door without a body still keeps its states, messages and sounds. A tick
// whose game delta is 0 leaves the body alone; a travel time of 0 snaps to
// the end pose at the next tick. Main thread only.

#include <cstdint>

#include "common/guid.h"
#include "common/safeptr.h"
#include "framework/core/eventhandler/eventhandler.h"
#include "physics/dynamicobjectbehavior.h"
#include "platform/physics/kitmath.h"

namespace PhysicsKit {
class SimpleShapePhantom;
}

// The poses are kept as the kit's 16-byte vectors and quaternions.
static_assert(sizeof(PhysicsKit::Vector4) == 16 && sizeof(PhysicsKit::Quaternion) == 16);

class Door : public DynamicObjectBehavior {
public:
    static const ClassID s_classId;  // "Door"

    enum : uint32_t { STATE_OPEN = 0, STATE_OPENING = 1, STATE_CLOSED = 2, STATE_CLOSING = 3 };
    enum : uint32_t {
        CMD_OpenMsg = 0,
        CMD_CloseMsg = 1,
        CMD_ToggleMsg = 2,
        CMD_TravelTime = 3,
        CMD_AutoCloseDelay = 4,
        CMD_NoProximityOpen = 5,
        CMD_TriggerMargin = 6,
        CMD_Locked = 7,
        CMD_LockMsg = 8,
        CMD_UnlockMsg = 9,
        CMD_OpenStartSound = 10,
        CMD_OpenEndSound = 11,
        CMD_CloseStartSound = 12,
        CMD_CloseEndSound = 13,
        CMD_ForceOpenMsg = 14,
        CMD_ForceCloseMsg = 15,
    };
    enum : uint32_t {
        // What the physics layer reports for a character inside the trigger.
        CONTACT_TRIGGER = 2,
        TRIGGER_LAYER = 3,
        TRIGGER_MATERIAL = 31,
    };
    static constexpr float kDefaultTravelTime = 2.0f;
    static constexpr float kDefaultTriggerMargin = 0.2f;
    static constexpr float kTriggerConvexRadius = 0.05f;

    explicit Door(const AttributePacket* pPacket);
    ~Door() override;

    // The body's set-up, the door's commands, the trigger; a plain door
    // then works out its poses (with no slide and no swing it stays put).
    void HandleAttributes(const AttributePacket* pPacket) override;
    bool QueryInterface(ClassID classId, void** ppInterface) override;
    // The tick, the seven named messages and the debug draw.
    void HandleEvents(const CMsg& msg) override;
    // Kind 2 (inside the trigger) opens the door, or holds an open one open;
    // true for kind 2, so the character passes through the trigger.
    bool OnContact(Entity* pOther, uint32_t kind, uintptr_t extra) override;

    virtual void DebugDrawTrigger(uint8_t red, uint8_t green, uint8_t blue);
    // The closed and open poses from the body's current pose.
    virtual void ComputePoses();
    virtual void UpdateOpening();
    virtual void UpdateClosing();
    // True when the door started to open (to close).
    virtual bool Open(Entity* pActivator, bool force);
    virtual bool Close(bool force);
    // Opens, or closes when it cannot open.
    virtual bool Toggle(Entity* pActivator);
    virtual bool SetUnlocked(bool unlocked);
    // Swings away from the activator: a positive angle when it stands on the
    // side the right axis points to.
    virtual void ChooseSwingDirection(Entity* pActivator);
    virtual void GetOpenRotation(PhysicsKit::Quaternion& out);
    // Stops the previous sound and plays the one the GUID names at the door.
    virtual void PlaySound(const Guid& guid);

    void CreateTriggerBox();
    void AddTriggerToWorld();
    void RemoveTriggerFromWorld();
    // Null takes the current trigger out of the world; otherwise it becomes
    // the trigger and joins the world.
    void SetTrigger(PhysicsKit::SimpleShapePhantom* pTrigger);
    PhysicsKit::SimpleShapePhantom* GetTrigger() const { return m_pTrigger; }

    uint32_t GetState() const { return m_state; }
    bool IsLocked() const { return m_locked != 0; }
    float GetTimeLeft() const { return m_timeLeft; }
    float GetCloseTimer() const { return m_closeTimer; }
    float GetTravelTime() const { return m_travelTime; }
    float GetAutoCloseDelay() const { return m_autoCloseDelay; }
    float GetTriggerMargin() const { return m_triggerMargin; }
    float GetSlideDistance() const { return m_slideDistance; }
    float GetSwingAngle() const { return m_swingAngle; }
    uint32_t GetSlideAxis() const { return m_slideAxis; }
    uint32_t GetSoundHandle() const { return m_soundHandle; }
    Entity* GetActivator() const { return m_activator.Get(); }
    const PhysicsKit::Vector4& GetClosedPos() const { return m_closedPos; }
    const PhysicsKit::Vector4& GetOpenPos() const { return m_openPos; }
    const PhysicsKit::Quaternion& GetClosedRot() const { return m_closedRot; }
    const PhysicsKit::Vector4& GetHingeAxis() const { return m_hingeAxis; }

protected:
    // The base's set-up and the commands of "Door", without the poses.
    void SetUpDoor(const AttributePacket* pPacket);
    void SetMotionType(PhysicsKit::MotionType type);
    // One tick's key-framed step toward the pose at the given angle.
    void DriveBody(const PhysicsKit::Vector4& step, float angle);
    // Starts a motion toward the state's pose: key-framed, the trigger out;
    // forced, it arrives at the next tick, else it travels with its sound.
    void StartMotion(uint32_t state, bool force, const Guid& startSound);
    // Ends a motion: the body set outright to the pose, fixed, the trigger back.
    void Arrive(uint32_t state, const PhysicsKit::Vector4& position, const PhysicsKit::Quaternion& rotation);

    CEventId m_openMsg;
    CEventId m_closeMsg;
    CEventId m_toggleMsg;
    CEventId m_forceOpenMsg;
    CEventId m_forceCloseMsg;
    CEventId m_lockMsg;
    CEventId m_unlockMsg;
    uint32_t m_state = STATE_CLOSED;
    float m_timeLeft = 0.0f;
    float m_closeTimer = 0.0f;
    float m_travelTime = kDefaultTravelTime;
    float m_slideDistance = 0.0f;
    float m_swingAngle = 0.0f;
    uint32_t m_slideAxis = 0;
    uint32_t m_noProximityOpen = 0;
    float m_triggerMargin = kDefaultTriggerMargin;
    uint32_t m_locked = 0;
    // Without its command an open door stays open.
    float m_autoCloseDelay = -1.0f;
    Guid m_openStartSound{0, 0, 0, 0};
    Guid m_openEndSound{0, 0, 0, 0};
    Guid m_closeStartSound{0, 0, 0, 0};
    Guid m_closeEndSound{0, 0, 0, 0};
    uint32_t m_soundHandle = 0;
    alignas(16) PhysicsKit::Vector4 m_slideDir;
    alignas(16) PhysicsKit::Vector4 m_slideOffset;
    alignas(16) PhysicsKit::Vector4 m_step;
    alignas(16) PhysicsKit::Vector4 m_closedPos;
    alignas(16) PhysicsKit::Vector4 m_openPos;
    alignas(16) PhysicsKit::Quaternion m_closedRot;
    alignas(16) PhysicsKit::Vector4 m_hingeAxis;
    PhysicsKit::SimpleShapePhantom* m_pTrigger = nullptr;
    SafePtr<Entity> m_activator;
};

class SlidingDoor : public Door {
public:
    static const ClassID s_classId;  // "SlidingDoor"
    enum : uint32_t { CMD_SlideDistance = 0, CMD_SlideAxis = 1 };

    explicit SlidingDoor(const AttributePacket* pPacket) : Door(pPacket) {}
    void HandleAttributes(const AttributePacket* pPacket) override;
    bool QueryInterface(ClassID classId, void** ppInterface) override;
    // A sliding door has no swing.
    void ComputePoses() override;
    void ChooseSwingDirection(Entity*) override {}
};

class RotatingDoor : public Door {
public:
    static const ClassID s_classId;  // "RotatingDoor"
    enum : uint32_t { CMD_SwingAngle = 0 };

    explicit RotatingDoor(const AttributePacket* pPacket) : Door(pPacket) {}
    // Command 0 gives the swing in degrees.
    void HandleAttributes(const AttributePacket* pPacket) override;
    bool QueryInterface(ClassID classId, void** ppInterface) override;
    // A rotating door has no slide.
    void ComputePoses() override;
};
