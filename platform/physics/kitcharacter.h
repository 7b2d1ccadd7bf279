#pragma once

// The kit's character controller: moves a shape phantom by a velocity over a
// step, sliding along what it meets and climbing what slopes under it, from
// the contacts of a linear cast and the closest points within the keep
// tolerance, solved as planes that the velocity may not pass. It never pushes
// bodies by itself: a listener decides the impulse each touched body gets.
// Semantics in docs/physics/character_proxy.md.
//
// Threads: main thread only; listeners and collectors are called
// synchronously from Integrate and CheckSupport.
// Failures: a null or world-less phantom, a non-finite velocity, position or
// step, a setting out of its range, or exhausted memory raise one report
// (kitbase.h ReportId, or the ids below) and the call returns its failure
// value (null, false) with nothing changed. No exception leaves this unit.
// Steady-state calls allocate nothing of their own; the world's queries that
// Integrate runs are the world's.

#include <cstdint>

#include "platform/physics/kitworld.h"

namespace PhysicsKit {

class CharacterController;

// A listener list is full, or a listener to remove was never added.
inline constexpr uint32_t kReportCharacterListener = 0x50480031;

// One contact of the manifold: where, the separating normal (from the touched
// object towards the character), the distance (negative when penetrating),
// and the two root collidables (A the character's phantom, B the touched one).
struct RootContact {
    Vector4 position;
    Vector4 normal;
    float distance = 0.0f;
    const Collidable* rootCollidableA = nullptr;
    const Collidable* rootCollidableB = nullptr;
};

// A plane the velocity may not pass: n . (v - velocity) >= approach, where
// approach is the (negative) speed at which the character may still close the
// gap to the keep distance within the step, or the (positive) speed that
// pushes it back out.
struct SurfaceConstraint {
    Vector4 normal;
    Vector4 velocity;
    float approach = 0.0f;
};

struct CharacterControllerCinfo {
    // Most user planes a listener may add beyond the four manifold planes.
    static constexpr int32_t kMaxUserPlanes = 12;

    Vector4 position;
    Vector4 velocity;
    // The share of a supporting surface's own velocity the character is carried
    // with (1: moves with a moving floor).
    float dynamicFriction = 0.0f;
    // A slide along a supporting surface slower than this share of the speed
    // pressed into it is held still.
    float staticFriction = 0.0f;
    // The way the character's weight presses (down): supports lie along it.
    Vector4 direction{0.0f, -1.0f, 0.0f, 0.0f};
    // The gap the controller keeps to every surface.
    float keepDistance = 0.05f;
    // Points closer than this make the manifold.
    float keepContactTolerance = 0.1f;
    // The character's horizontal radius: a contact farther than this (plus the
    // keep tolerance) from its axis, across the direction, never supports it.
    float radius = 0.5f;
    // A touching contact whose normal rises at least this much against the
    // direction supports the character even where it could slide (the edge
    // of a low step under the capsule's round end).
    float supportCosine = 0.4f;
    // Plane slots beyond the four of the manifold (0 to kMaxUserPlanes).
    int32_t userPlanes = 4;
    // Cast-and-slide rounds per step (1 to 32).
    int32_t maxCastIterations = 10;
    // The mass the impulse offered to a touched body is reckoned with.
    float characterMass = 100.0f;
    // Held by the controller (one reference) and moved by it; never null.
    ShapePhantom* shapePhantom = nullptr;
};

// What the support check finds under the character.
struct SurfaceInfo {
    uint8_t supported = 0;  // the character cannot move along the direction
    uint8_t sliding = 0;    // it can, but only along a surface
    Vector4 surfaceNormal;
    Vector4 surfaceVelocity;
};

// What a touched movable body is offered (input) and gets (output).
struct CharacterObjectInteractionEvent {
    RigidBody* body = nullptr;
    Vector4 position;
    Vector4 normal;
    Vector4 characterVelocity;
    float characterMass = 0.0f;
};
struct CharacterObjectInteractionResult {
    Vector4 objectImpulse;
    Vector4 impulsePosition;
};

// Hears a controller. Every operation has an empty default.
class CharacterControllerListener {
public:
    virtual ~CharacterControllerListener() = default;
    // The planes about to be solved; a listener may change them, or append up
    // to `capacity - count` of its own.
    virtual void ProcessConstraints(CharacterController&, SurfaceConstraint* /*planes*/, int& /*count*/,
                                    int /*capacity*/) {}
    virtual void ContactAdded(CharacterController&, const RootContact&) {}
    virtual void ContactRemoved(CharacterController&, const RootContact&) {}
    // Another controller's phantom touched.
    virtual void CharacterInteraction(CharacterController&, CharacterController& /*other*/,
                                      const RootContact&) {}
    // A movable body touched while the character moves into it; the output
    // impulse (filled by the controller) is applied to the body afterwards.
    virtual void ObjectInteraction(CharacterController&, const CharacterObjectInteractionEvent&,
                                   CharacterObjectInteractionResult&) {}
};

class CharacterController : public ReferencedObject {
    PHYSICSKIT_OBJECT(kMemoryClassCharacter)
public:
    static constexpr int kMaxListeners = 4;
    static constexpr int kManifoldPlanes = 4;
    static constexpr int kMaxContacts = kManifoldPlanes + CharacterControllerCinfo::kMaxUserPlanes;

    // Null (reported) for an invalid record or exhausted memory.
    static CharacterController* Create(const CharacterControllerCinfo& info);
    ~CharacterController() override;

    // The current settings, position and velocity as a record.
    void GetCinfo(CharacterControllerCinfo& info) const;
    // Takes every setting, the position and the velocity from the record;
    // refused (false, reported, nothing changed) for an invalid one. Warns,
    // and goes on, when the new phantom is in no world.
    bool UpdateFromCinfo(const CharacterControllerCinfo& info);

    // The phantom's translation.
    Vector4 GetPosition() const;
    // Moves the phantom; refused when not finite.
    bool SetPosition(const Vector4& position);
    const Vector4& GetLinearVelocity() const { return m_velocity; }
    // Refused (false, reported, unchanged) when not finite.
    bool SetLinearVelocity(const Vector4& velocity);
    ShapePhantom* GetShapePhantom() const { return m_phantom; }

    // Moves by the velocity over step.deltaTime. Start points (the manifold)
    // go through `startCollector`, cast hits through `castCollector`; only
    // what a collector keeps counts. Afterwards the velocity is the one
    // achieved. Refused for a non-finite or negative step or a phantom in no
    // world; a zero step only refreshes the manifold.
    bool Integrate(const StepInfo& step, AllCdPointCollector& castCollector,
                   AllCdPointCollector& startCollector);
    // Fills `info` from the manifold as it stands, from the contacts that
    // touch (within the keep distance and 0.01 more): whether moving along
    // `direction` is blocked or a contact rises by supportCosine (supported),
    // bent (sliding) or free.
    void CheckSupport(const Vector4& direction, SurfaceInfo& info) const;

    // The manifold of the last integration.
    const RootContact* GetManifold() const { return m_manifold; }
    int GetManifoldSize() const { return m_manifoldSize; }

    // Not owned. Refused (reported) when full or null / never added.
    bool AddListener(CharacterControllerListener* listener);
    bool RemoveListener(CharacterControllerListener* listener);

    // The controller whose phantom this is, or null.
    static CharacterController* FindByPhantom(const Phantom* phantom);

    // The velocity closest to `wanted` that passes none of the planes (at most
    // kMaxContacts); when no such velocity exists, the zero vector.
    static Vector4 SolveVelocity(const SurfaceConstraint* planes, int count, const Vector4& wanted);

private:
    explicit CharacterController(const CharacterControllerCinfo& info);
    static bool IsValid(const CharacterControllerCinfo& info);
    void TakeSettings(const CharacterControllerCinfo& info);
    void RefreshManifold(AllCdPointCollector& startCollector);
    int BuildPlanes(float remaining, SurfaceConstraint* planes);
    void InteractWithObjects(const Vector4& wanted, float dt);

    ShapePhantom* m_phantom = nullptr;
    Vector4 m_velocity;
    float m_dynamicFriction = 0.0f;
    float m_staticFriction = 0.0f;
    Vector4 m_direction;
    float m_keepDistance = 0.05f;
    float m_keepContactTolerance = 0.1f;
    float m_radius = 0.5f;
    float m_supportCosine = 0.4f;
    int32_t m_userPlanes = 4;
    int32_t m_maxCastIterations = 10;
    float m_characterMass = 100.0f;
    RootContact m_manifold[kMaxContacts];
    int m_manifoldSize = 0;
    CharacterControllerListener* m_listeners[kMaxListeners] = {};
    int m_listenerCount = 0;
    // Every live controller, linked through these (no allocation).
    CharacterController* m_prev = nullptr;
    CharacterController* m_next = nullptr;
};

}  // namespace PhysicsKit
