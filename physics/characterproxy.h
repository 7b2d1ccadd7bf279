#pragma once

// A character's physics proxy: where the character stands and the capsule
// that stands for it, cast through the physics manager's world to ask
// whether the character could move in a straight line. Main thread only.

#include <cstdint>

#include "platform/physics/kitquery.h"
#include "vandre/src/qvvector.h"

namespace PhysicsKit {
class Shape;
}

class CharacterProxy {
public:
    // The capsule (one reference held) and the collision filter word the
    // casts use.
    CharacterProxy(const PhysicsKit::Shape* pCapsule, uint32_t filterInfo);
    ~CharacterProxy();
    CharacterProxy(const CharacterProxy&) = delete;
    CharacterProxy& operator=(const CharacterProxy&) = delete;

    const QvV3d& GetPosition() const { return m_position; }
    void SetPosition(const QvV3d& position) { m_position = position; }

    // Casts the capsule from `from` to `to`, both raised by 0.1 on y: true
    // when nothing is hit. Without a world or a capsule nothing can be
    // checked: asserts and answers false.
    bool SetCapsuleAt(const QvV3d& from, const QvV3d& to, int, int);
    // The same from the proxy's position.
    bool SetCapsule(const QvV3d& to, int a, int b) { return SetCapsuleAt(m_position, to, a, b); }

private:
    QvV3d m_position{0.0f, 0.0f, 0.0f};
    PhysicsKit::Collidable m_collidable;
};
