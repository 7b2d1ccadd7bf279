#pragma once

// What a throwable item offers the throw code and its character: its body,
// its contacts, the launch on an arc, how far and how fast it is thrown, and
// after a throw the hidden stack in the hand that the "gun_pullout" event
// shows again. Main thread only.

#include <cstdint>

#include "vandre/src/qvvector.h"

class Entity;
namespace PhysicsKit {
class RigidBody;
}

class IThrowableItem {
public:
    static constexpr const char* s_classId = "IThrowableItem";
    virtual ~IThrowableItem() = default;
    // Null until thrown.
    virtual PhysicsKit::RigidBody* GetRigidBody() = 0;
    virtual bool OnContact(Entity* pOther, uint32_t word1, uintptr_t word2) = 0;
    // Leaves the owner and flies from the position at the velocity (times
    // the throw speed unless noScale); true.
    virtual bool Launch(const QvV3d& position, const QvV3d& velocity, bool noScale) = 0;
    virtual float GetThrowDistance() = 0;
    virtual float GetThrowSpeed() = 0;
    virtual bool NeedsReshow() = 0;
    virtual void Reshow() = 0;
};
