#pragma once

// IUsable: the part of an entity that a character walks up to and uses
// with the use button (doors, switches, mounted guns, tippable blocks).
// Found on an entity with Base::QueryInterface<IUsable>(entity,
// IUsable::s_classId). The player's use machine drives a use through it in
// three phases (approach, use, exit): it asks whether the user may start,
// names the user, starts each phase's animations on both sides and tells
// the object when each phase begins and when the use is over.
//
// An animation name that is null or empty means none, and nobody waits for
// it. The object owns its names; they live as long as the object. Main
// thread only; the object is not re-entered from its own calls.

#include <cstdint>

#include "framework/core/attributehandler/attributepacket.h"
#include "vandre/src/qvvector.h"

class Entity;
class Sentient;

class IUsable {
public:
    static const ClassID s_classId;  // "IUsable"
    // How the use phase ends.
    enum : uint32_t {
        USE_MODE_ANIM = 0,     // when the user's use animation has finished
        USE_MODE_HOLD = 1,     // when the use button is released
        USE_MODE_TOGGLE = 2,   // at a new press of the use button
    };

    // The entity that carries this part.
    virtual Entity* GetEntity() = 0;
    // Whether the user may start a use now (a tippable block: not yet tipped).
    virtual bool CanBeUsedBy(Sentient* pUser) = 0;
    // One of the USE_MODE values.
    virtual uint32_t GetUseMode() = 0;
    // Start the object's own animation of a phase; whether it has one.
    virtual bool PlayEnterAnim() = 0;
    virtual bool PlayUseAnim() = 0;
    virtual bool PlayExitAnim() = 0;
    // The start of the approach, the start of the use and the end of the
    // use, at the game time in milliseconds.
    virtual void OnUseEnter(uint32_t gameTimeMs) = 0;
    virtual void OnUse(uint32_t gameTimeMs) = 0;
    virtual void OnUseExit(uint32_t gameTimeMs) = 0;
    // Stores the user (null ends the use); false and nothing changed when
    // another user holds the object and the argument is not null.
    virtual bool SetUser(Sentient* pUser) = 0;
    virtual Sentient* GetUser() = 0;
    // The user's animation of each phase, or null.
    virtual const char* GetUserEnterAnim() = 0;
    virtual const char* GetUserUseAnim() = 0;
    virtual const char* GetUserExitAnim() = 0;
    virtual bool HasApproachPoint() = 0;
    // The spot and facing from which the object is used; both come in
    // holding the user's own, which the object may leave.
    virtual bool GetApproachPoint(QvV3d& position, QvV3d& facing) = 0;
    // Whether the use shows the object's own camera while it lasts.
    virtual bool UsesUseCamera() = 0;
    // The use camera's eye, its target (or, without the look-at flag, its
    // three angles in radians) and its field of view, which comes in preset
    // to the camera's default.
    virtual bool GetUseCamera(QvV3d& eye, QvV3d& target, uint8_t& lookAt, float& fov) = 0;
    // The flag and blend time of the use camera's pop.
    virtual bool GetCameraBlendFlag() = 0;
    virtual float GetCameraBlendTime() = 0;
    // The point at which the object is targeted.
    virtual void GetUsePoint(QvV3d& position) = 0;
    virtual float GetUseRadius() = 0;

protected:
    IUsable() = default;
    ~IUsable() = default;
    IUsable(const IUsable&) = default;
    IUsable& operator=(const IUsable&) = default;
};
