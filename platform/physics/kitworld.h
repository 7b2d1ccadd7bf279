#pragma once

// The kit's world and what lives in it: rigid bodies, phantoms, constraints
// and actions, with their listeners; stepping and the world's queries.
//
// Threads: main thread only. Objects are added and removed between steps.
// Failures: a null object, an object in the wrong world, an unknown class, a
// non-finite position or velocity raise a report (kitbase.h ReportId) and the
// call returns its failure value (false or null) with nothing changed.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/physics/kitquery.h"

class btDiscreteDynamicsWorld;
class btRigidBody;
class btTypedConstraint;

namespace PhysicsKit {

class World;
class RigidBody;

// ---- world objects ----

// What bodies and phantoms share: a name, (u32 key -> word) properties, the
// collidable and the world holding the object.
class WorldObject : public ReferencedObject {
    PHYSICSKIT_OBJECT(kMemoryClassBaseClass)
public:
    const char* GetName() const { return m_name.c_str(); }
    void SetName(const char* name) { m_name = name != nullptr ? name : ""; }
    // Adds a property; a key already present is refused (false, reported).
    bool AddProperty(uint32_t key, uintptr_t value);
    bool HasProperty(uint32_t key) const;
    uintptr_t GetProperty(uint32_t key, uintptr_t missing = 0) const;
    bool RemoveProperty(uint32_t key);

    Collidable* GetCollidable() { return &m_collidable; }
    const Collidable* GetCollidable() const { return &m_collidable; }
    World* GetWorld() const { return m_world; }
    // Counts every property added or removed on any object, so that what
    // is read from properties can be kept until one changes.
    static uint64_t GetPropertyGeneration() { return s_propertyGeneration; }

protected:
    WorldObject() = default;
    ~WorldObject() override = default;
    // The transform of the collidable (a body answers its own frame).
    virtual Transform GetObjectTransform() const;
    friend class Collidable;
    friend class World;

    Collidable m_collidable;
    World* m_world = nullptr;

private:
    std::string m_name;
    std::vector<std::pair<uint32_t, uintptr_t>> m_properties;
    static inline uint64_t s_propertyGeneration = 0;
};

// ---- listeners ----

struct ContactPoint {
    Vector4 position;
    Vector4 normal;  // from B towards A
    float distance = 0.0f;
};

// The contact's own friction and restitution, writable by listeners. The
// inverse-mass scales (of the contact's collidables A and B) are set only
// through ResponseModifier.
struct ContactPointProperties {
    float friction = 0.0f;
    float restitution = 0.0f;
    float invMassScaleA = 1.0f;
    float invMassScaleB = 1.0f;
    bool responseModified = false;
};

struct ContactPointAddedEvent {
    const CdBody& bodyA;
    const CdBody& bodyB;
    RigidBody* callbackFiredFrom;
    const ContactPoint& contactPoint;
    ContactPointProperties& properties;
};

struct ContactPointConfirmedEvent {
    const Collidable* collidableA;
    const Collidable* collidableB;
    RigidBody* callbackFiredFrom;
    const ContactPoint& contactPoint;
    ContactPointProperties& properties;
};

struct ContactPointRemovedEvent {
    const Collidable* collidableA;
    const Collidable* collidableB;
    RigidBody* callbackFiredFrom;
    ContactPointProperties& properties;
};

// Hears a body's contacts: added (when a new point appears; friction and
// restitution may be changed and hold for the point's life), confirmed (after
// the step in which it appeared), removed. Not owned by the body.
class CollisionListener {
public:
    virtual ~CollisionListener() = default;
    virtual void ContactPointAdded(ContactPointAddedEvent& event) = 0;
    virtual void ContactPointConfirmed(ContactPointConfirmedEvent&) {}
    virtual void ContactPointRemoved(ContactPointRemovedEvent&) {}
};

// The contact records kept for reuse, for tests: a point that a listener
// hears takes one and gives it back when it goes; the kit's stop
// (BaseSystem::Quit) frees them all.
size_t SpareContactRecordCount();

// Changes how the solver answers one contact.
namespace ResponseModifier {
// Scales, for the event's contact only, the inverse mass and inverse inertia
// the solver gives each of its two bodies (bodyA and bodyB in either order,
// each one of the event's bodies); the rows of that contact use them for the
// point's life. A second change of the same contact is refused
// (kReportContactModified), as are a body that is not in the contact and a
// scale that is negative or not finite (kReportBadArgument).
bool SetInvMassScalingForContact(ContactPointAddedEvent& event, const RigidBody* bodyA, float scaleA,
                                 const RigidBody* bodyB, float scaleB);
}  // namespace ResponseModifier

// Hears a body being added to a world, removed from it, and deleted.
class EntityListener {
public:
    virtual ~EntityListener() = default;
    virtual void EntityAdded(RigidBody*) {}
    virtual void EntityRemoved(RigidBody*) {}
    virtual void EntityDeleted(RigidBody*) {}
};

// ---- rigid bodies ----

enum MotionType : int32_t {
    MOTION_INVALID = 0,
    MOTION_DYNAMIC = 1,
    MOTION_SPHERE_INERTIA = 2,
    MOTION_STABILIZED_SPHERE_INERTIA = 3,
    MOTION_BOX_INERTIA = 4,
    MOTION_STABILIZED_BOX_INERTIA = 5,
    MOTION_KEYFRAMED = 6,
    MOTION_FIXED = 7,
};

// A material's response type: 1 is the simple-contact response every body
// starts with; a body with RESPONSE_NONE still makes contact points for the
// listeners, but the solver never pushes it or what it touches.
enum ResponseType : int32_t {
    RESPONSE_INVALID = 0,
    RESPONSE_SIMPLE_CONTACT = 1,
    RESPONSE_NONE = 3,
};

enum DeactivatorType : int32_t {
    DEACTIVATOR_INVALID = 0,
    DEACTIVATOR_NEVER = 1,
    DEACTIVATOR_SPATIAL = 2,
};

struct RigidBodyCinfo {
    const Shape* shape = nullptr;
    uint32_t collisionFilterInfo = 0;
    Vector4 position;
    Quaternion rotation;
    Vector4 linearVelocity;
    Vector4 angularVelocity;
    float mass = 1.0f;
    Vector4 centerOfMass;      // in the body's frame
    Rotation inertiaTensor;    // in the body's frame
    float linearDamping = 0.0f;
    float angularDamping = 0.05f;
    float friction = 0.5f;
    float restitution = 0.4f;
    MotionType motionType = MOTION_DYNAMIC;
    DeactivatorType deactivatorType = DEACTIVATOR_SPATIAL;
    int32_t responseType = RESPONSE_SIMPLE_CONTACT;
};

class RigidBody : public WorldObject {
    PHYSICSKIT_OBJECT(kMemoryClassEntity)
public:
    // Null (reported) for a null shape, a motion type outside 1 to 7, a
    // non-positive or non-finite mass for a moving type, or a non-finite
    // position, rotation or velocity.
    static RigidBody* Create(const RigidBodyCinfo& info);
    ~RigidBody() override;
    // Reads the body back into a construction record.
    void GetCinfo(RigidBodyCinfo& info) const;

    MotionType GetMotionType() const { return m_motionType; }
    // Refused for a type outside 1 to 7, for the world's fixed body, and for a
    // moving type on a body without mass. A body in a world stays in it; its
    // contacts are dropped. Fixed and keyframed bodies lose their velocities.
    bool SetMotionType(MotionType type);
    DeactivatorType GetDeactivatorType() const { return m_deactivatorType; }
    // Refused for anything but DEACTIVATOR_NEVER and DEACTIVATOR_SPATIAL.
    bool SetDeactivatorType(DeactivatorType type);

    // Mass, centre of mass and inertia are kept exactly as set. A mass not
    // above 0 or not finite, and a non-finite centre or tensor, are refused.
    // A new centre of mass leaves the body's frame where it was.
    float GetMass() const { return m_mass; }
    bool SetMass(float mass);
    const Vector4& GetCenterOfMassLocal() const { return m_centerOfMass; }
    bool SetCenterOfMassLocal(const Vector4& centerOfMass);
    const Rotation& GetInertiaLocal() const { return m_inertia; }
    // The rotation from the tensor's principal axes to the body's frame;
    // Bullet's body turns with it.
    const Quaternion& GetPrincipalAxes() const { return m_principalAxes; }
    bool SetInertiaLocal(const Rotation& inertia);

    // The body's frame (not its centre of mass).
    Transform GetTransform() const;
    Vector4 GetPosition() const;
    Quaternion GetRotation() const;
    // Moves the body at once (and wakes it); refused when not finite. A zero
    // quaternion stands for no rotation; others are normalised.
    bool SetPosition(const Vector4& position);
    bool SetRotation(const Quaternion& rotation);
    bool SetPositionAndRotation(const Vector4& position, const Quaternion& rotation);

    // Velocities of the centre of mass. Setting is refused when not finite,
    // and (false, no report) on a fixed body.
    Vector4 GetLinearVelocity() const;
    Vector4 GetAngularVelocity() const;
    bool SetLinearVelocity(const Vector4& velocity);
    bool SetAngularVelocity(const Vector4& velocity);
    // An impulse at a world point; refused when not finite, and (false, no
    // report) on a body that is not moved by the solver.
    bool ApplyPointImpulse(const Vector4& impulse, const Vector4& point);
    // An impulse at the centre of mass, and an angular impulse about it; each
    // wakes the body first. Refused as ApplyPointImpulse.
    bool ApplyLinearImpulse(const Vector4& impulse);
    bool ApplyAngularImpulse(const Vector4& impulse);
    // Sets the velocities that carry the body to the target in one step of
    // 1 / invDeltaTime.
    bool ApplyHardKeyFrame(const Vector4& nextPosition, const Quaternion& nextRotation,
                           float invDeltaTime);

    // The body's own material; contacts combine two bodies' values as
    // sqrt(a x b) when they begin.
    float GetFriction() const { return m_friction; }
    void SetFriction(float friction) { m_friction = friction; }
    float GetRestitution() const { return m_restitution; }
    void SetRestitution(float restitution) { m_restitution = restitution; }
    // Contacts between callbacks the body's listeners skip; 0 hears every one.
    uint16_t GetProcessContactCallbackDelay() const { return m_processContactCallbackDelay; }
    void SetProcessContactCallbackDelay(uint16_t delay) { m_processContactCallbackDelay = delay; }
    // The material's response type. RESPONSE_NONE takes the body out of the
    // solver's contacts (its contact points are still made and heard); every
    // other type gets the same response, listeners read it to tell contacts
    // apart. Any value is taken.
    int32_t GetResponseType() const { return m_responseType; }
    void SetResponseType(int32_t type);
    float GetLinearDamping() const;
    float GetAngularDamping() const;
    void SetLinearDamping(float damping);
    void SetAngularDamping(float damping);

    // Awake (simulated this step) or asleep; Activate wakes it.
    bool IsActive() const;
    void Activate();

    // Listeners are not owned. A null listener is refused; removing one that
    // was never added is refused (kReportListenerMissing).
    void AddCollisionListener(CollisionListener* listener);
    bool RemoveCollisionListener(CollisionListener* listener);
    const std::vector<CollisionListener*>& GetCollisionListeners() const { return m_collisionListeners; }
    void AddEntityListener(EntityListener* listener);
    bool RemoveEntityListener(EntityListener* listener);
    const std::vector<EntityListener*>& GetEntityListeners() const { return m_entityListeners; }

    // Internal to the layer.
    btRigidBody* GetBulletBody() const { return m_body; }
    bool IsFixedBodyOfWorld() const { return m_isWorldFixedBody; }

protected:
    Transform GetObjectTransform() const override { return GetTransform(); }

private:
    friend class World;
    RigidBody() = default;
    void ApplyMassProperties();
    void RebuildBulletShape();
    // Finds the inertia tensor's principal axes; a change rebuilds the
    // Bullet shape and keeps the body's frame where it was.
    void UpdatePrincipalAxes();
    bool SetTransformChecked(const Vector4& position, const Quaternion& rotation);

    btRigidBody* m_body = nullptr;
    void* m_centerWrapper = nullptr;  // a Bullet compound that places the shape in the principal frame
    Quaternion m_principalAxes;       // the principal frame's rotation in the body's frame
    MotionType m_motionType = MOTION_DYNAMIC;
    DeactivatorType m_deactivatorType = DEACTIVATOR_SPATIAL;
    float m_mass = 1.0f;
    Vector4 m_centerOfMass;
    Rotation m_inertia;
    float m_friction = 0.5f;
    float m_restitution = 0.4f;
    int32_t m_responseType = RESPONSE_SIMPLE_CONTACT;
    bool m_isWorldFixedBody = false;
    uint16_t m_processContactCallbackDelay = 0;
    bool m_warnedOutside = false;
    std::vector<CollisionListener*> m_collisionListeners;
    std::vector<EntityListener*> m_entityListeners;
};

// ---- phantoms ----

// A volume that tracks which collidables overlap it in the broad phase and
// never pushes anything.
class Phantom : public WorldObject {
    PHYSICSKIT_OBJECT(kMemoryClassPhantom)
public:
    ~Phantom() override;
    int GetNumOverlappingCollidables() const { return int(m_overlaps.size()); }
    // Null (reported) for an index out of range.
    Collidable* GetOverlappingCollidable(int i) const;
    // Called as the broad phase finds (loses) an overlap that the filter
    // allows; a derived phantom may refuse by not calling the base.
    virtual void AddOverlappingCollidable(Collidable* collidable);
    virtual void RemoveOverlappingCollidable(Collidable* collidable);
    // A new value whenever the overlaps change, never given to two lists of
    // any phantoms, so that what is worked out from them can be kept until
    // they change.
    uint64_t GetOverlapStamp() const { return m_overlapStamp; }
    // Casts a ray against the collidables that overlap the phantom, as the
    // world's all-hits cast does (its filter, the collector's early out), so
    // that rays within the phantom's box skip the broad phase. Hits beyond
    // the box are found only on what overlaps it. Reported and empty when
    // the phantom is in no world; non-finite inputs are refused.
    void CastRay(const WorldRayCastInput& input, RayHitCollector& collector) const;

protected:
    // Room for the overlaps a phantom that follows a character or a car
    // meets (a few bodies, a crowd at most), made with the phantom, so that
    // stepping among more of them than before takes no memory in the frame.
    static constexpr size_t kOverlapRoom = 16;
    Phantom() : m_overlapStamp(++s_lastOverlapStamp) { m_overlaps.reserve(kOverlapRoom); }
    friend class World;
    void OverlapsChanged() { m_overlapStamp = ++s_lastOverlapStamp; }
    std::vector<Collidable*> m_overlaps;

private:
    uint64_t m_overlapStamp;
    static inline uint64_t s_lastOverlapStamp = 0;
};

class AabbPhantom : public Phantom {
    PHYSICSKIT_OBJECT(kMemoryClassPhantom)
public:
    // An empty or non-finite box is reported and replaced by a point at 0.
    AabbPhantom(const Vector4& min, const Vector4& max, uint32_t filterInfo = 0);
    ~AabbPhantom() override;
    void GetAabb(Vector4& min, Vector4& max) const { min = m_min, max = m_max; }
    // Moves the box and brings the overlaps up to date; refused when empty or
    // not finite. A box of the same size is moved without a new shape, and
    // one of a new size resizes the phantom's box while nothing else holds
    // it, so a phantom that follows a character or a ray allocates nothing.
    bool SetAabb(const Vector4& min, const Vector4& max);

private:
    Vector4 m_min, m_max;
    const Shape* m_box = nullptr;
};

// A phantom with a shape and a transform; its queries run against what
// overlaps it.
class ShapePhantom : public Phantom {
    PHYSICSKIT_OBJECT(kMemoryClassPhantom)
public:
    ~ShapePhantom() override;
    // Moves the phantom and brings its overlaps up to date at once; refused
    // when not finite.
    bool SetTransform(const Transform& transform);
    bool SetPosition(const Vector4& position);
    Transform GetTransform() const { return m_collidable.GetTransform(); }
    // Queries against what overlaps the phantom, through the world's filter;
    // reported and empty when the phantom is in no world. The collector may
    // change the world as the world's own queries allow (see World); the
    // query ends early when it takes the phantom out of its world.
    void GetPenetrations(const CollisionInput& input, CdBodyPairCollector& collector);
    void GetClosestPoints(const CollisionInput& input, CdPointCollector& collector);
    // Moves the phantom to `position`, then casts its shape from there to
    // input.to against the world, into the collectors.
    virtual bool SetPositionAndLinearCast(const Vector4& position, const LinearCastInput& input,
                                          CdPointCollector& castCollector,
                                          CdPointCollector* startCollector);

protected:
    ShapePhantom(const Shape* shape, const Transform& transform, uint32_t filterInfo);
};

class SimpleShapePhantom : public ShapePhantom {
    PHYSICSKIT_OBJECT(kMemoryClassPhantom)
public:
    SimpleShapePhantom(const Shape* shape, const Transform& transform, uint32_t filterInfo = 0)
        : ShapePhantom(shape, transform, filterInfo) {}
};

class CachingShapePhantom : public ShapePhantom {
    PHYSICSKIT_OBJECT(kMemoryClassPhantom)
public:
    CachingShapePhantom(const Shape* shape, const Transform& transform, uint32_t filterInfo = 0)
        : ShapePhantom(shape, transform, filterInfo) {}
};

// ---- actions and constraints ----

struct StepInfo {
    float deltaTime = 0.0f;
    float invDeltaTime = 0.0f;
};

// Runs inside every world step, at its start: what it does to a body's
// velocity is integrated by the same step, with the step's gravity.
class Action : public ReferencedObject {
    PHYSICSKIT_OBJECT(kMemoryClassBaseClass)
public:
    virtual void ApplyAction(const StepInfo& step) = 0;
    World* GetWorld() const { return m_world; }

protected:
    Action() = default;

private:
    friend class World;
    World* m_world = nullptr;
};

// An action on one body; holds a reference on it.
class UnaryAction : public Action {
    PHYSICSKIT_OBJECT(kMemoryClassBaseClass)
public:
    RigidBody* GetEntity() const { return m_entity; }
    // Refused while the action is in a world.
    bool SetEntity(RigidBody* entity);

protected:
    explicit UnaryAction(RigidBody* entity);
    ~UnaryAction() override;

private:
    RigidBody* m_entity = nullptr;
};

// Two bodies held together; the kinds come with their users. Holds a
// reference on each body.
class Constraint : public ReferencedObject {
    PHYSICSKIT_OBJECT(kMemoryClassBaseClass)
public:
    RigidBody* GetEntityA() const { return m_entityA; }
    RigidBody* GetEntityB() const { return m_entityB; }
    // Refused while the constraint is in a world.
    bool SetEntityA(RigidBody* entity);
    bool SetEntityB(RigidBody* entity);
    World* GetWorld() const { return m_world; }

protected:
    Constraint(RigidBody* entityA, RigidBody* entityB);
    ~Constraint() override;
    // The Bullet constraint that a kind builds when added to a world (null:
    // no simulated effect). The world owns and frees it.
    virtual btTypedConstraint* CreateBulletConstraint() { return nullptr; }
    // The Bullet constraint while in a world, else null.
    btTypedConstraint* GetBulletConstraint() const { return m_bullet; }

private:
    friend class World;
    RigidBody* m_entityA = nullptr;
    RigidBody* m_entityB = nullptr;
    World* m_world = nullptr;
    btTypedConstraint* m_bullet = nullptr;
};

// ---- the world ----

struct WorldCinfo {
    static constexpr int32_t kSolverTypeFourIterations = 5;

    Vector4 gravity{0.0f, -9.8f, 0.0f, 0.0f};
    int32_t solverType = kSolverTypeFourIterations;
    float solverTau = 0.6f;
    float solverDamp = 1.0f;
    int32_t solverIterations = 4;
    Vector4 broadPhaseWorldMin{-500.0f, -500.0f, -500.0f, 0.0f};
    Vector4 broadPhaseWorldMax{500.0f, 500.0f, 500.0f, 0.0f};
    float collisionTolerance = 0.1f;

    // The box from -side/2 to +side/2 on each axis.
    void SetBroadPhaseWorldSize(float side);
    // Fills tau, damping and iterations from the type; false (unchanged) for a
    // type the layer does not know.
    bool SetSolverType(int32_t type);
};

class World : public ReferencedObject {
    PHYSICSKIT_OBJECT(kMemoryClassWorld)
public:
    explicit World(const WorldCinfo& info);
    ~World() override;
    const WorldCinfo& GetCinfo() const { return m_cinfo; }

    // Exactly one simulation step of dt; false (nothing happens) for a dt that
    // is not above 0 or not finite.
    bool StepDeltaTime(float dt);

    // Each takes a reference on what it adds and drops it on removal.
    bool AddEntity(RigidBody* body);
    bool RemoveEntity(RigidBody* body);
    bool AddPhantom(Phantom* phantom);
    bool RemovePhantom(Phantom* phantom);
    bool AddConstraint(Constraint* constraint);
    bool RemoveConstraint(Constraint* constraint);
    bool AddAction(Action* action);
    bool RemoveAction(Action* action);
    // Adds by class: body, phantom, constraint or action. A filter is not
    // added (warning, false); any other class is refused.
    bool Add(ReferencedObject* object);

    // Installs the filter (holds a reference; null restores the built-in one
    // that lets everything collide). With `update`, pairs already found are
    // decided again.
    void SetCollisionFilter(WorldFilter* filter, bool update);
    WorldFilter* GetCollisionFilter() const;
    void UpdateCollisionFilterOnEntity(RigidBody* body);
    void UpdateCollisionFilterOnPhantom(Phantom* phantom);
    void UpdateCollisionFilterOnWorld();

    // The world's fixed body (constraints to the world use it); never moves.
    RigidBody* GetFixedBody() const { return m_fixedBody; }
    // What the world holds, in the order it was added.
    const std::vector<RigidBody*>& GetEntities() const { return m_bodies; }
    const std::vector<Phantom*>& GetPhantoms() const { return m_phantoms; }
    const std::vector<Constraint*>& GetConstraints() const { return m_constraints; }
    enum class IslandState { Active, Inactive, Fixed };
    void GetBodies(IslandState state, std::vector<RigidBody*>& out) const;

    // The world's collision tolerance as a query input.
    CollisionInput GetCollisionInput() const;

    // ---- queries ----
    // Every query asks the filter about each candidate (and, where the input
    // says so, each child of a collection); a collidable never meets its own
    // owner. Non-finite inputs are refused (no hit, false).

    // The closest hit (output reset first; no hit leaves fraction 1).
    void CastRay(const WorldRayCastInput& input, WorldRayCastOutput& output) const;
    // Every hit up to the collector's early-out fraction, in no order.
    void CastRay(const WorldRayCastInput& input, RayHitCollector& collector) const;
    // Casts the collidable's shape from where it is to input.to: hits go to
    // the cast collector (distance = fraction of the path), points within
    // startPointTolerance at the start to the start collector. Refused for a
    // collidable without a shape or whose shape is not convex.
    bool LinearCast(const Collidable& collidable, const LinearCastInput& input,
                    CdPointCollector& castCollector, CdPointCollector* startCollector) const;
    // Linear casts asked of any world since the program started, refused
    // ones included, so a benchmark can match a caller's casts with its own.
    static uint64_t LinearCastsAsked();
    // One pair per penetrating (key, key); refused without a shape.
    bool GetPenetrations(const Collidable& collidable, const CollisionInput& input,
                         CdBodyPairCollector& collector) const;
    // Points no farther apart than input.tolerance; refused without a shape or
    // with a tolerance below 0 or not finite.
    // The collector of either may add and remove bodies and phantoms and
    // query again: the query visits what it met when it began that is still
    // in the world, and takes no heap block once warm.
    bool GetClosestPoints(const Collidable& collidable, const CollisionInput& input,
                          CdPointCollector& collector) const;

    // The collidables whose broad-phase boxes overlap a box, kept for casting
    // many rays from one origin without asking the broad phase again.
    class BroadPhaseCache {
    public:
        const std::vector<const Collidable*>& GetCollidables() const { return m_collidables; }

    private:
        friend class World;
        std::vector<const Collidable*> m_collidables;
        // Each collidable's broad-phase box as it was found (minimum, maximum).
        std::vector<Vector4> m_bounds;
    };
    void QueryBroadPhaseBox(const Vector4& min, const Vector4& max, BroadPhaseCache& cache) const;
    void CastRay(const BroadPhaseCache& cache, const WorldRayCastInput& input,
                 WorldRayCastOutput& output) const;

    // Bullet's world under this one, for measuring the layer against the same
    // Bullet calls made directly; the layer's own objects are not to be
    // changed through it.
    btDiscreteDynamicsWorld* GetBulletWorld() const;

    // Internal to the layer.
    struct Impl;
    Impl* GetImpl() const { return m_impl; }

private:
    bool CheckIsMine(const WorldObject* object, const char* what) const;
    void CheckOutsideBroadPhase(RigidBody* body);

    WorldCinfo m_cinfo;
    Impl* m_impl = nullptr;
    RigidBody* m_fixedBody = nullptr;
    std::vector<RigidBody*> m_bodies;
    std::vector<Phantom*> m_phantoms;
    std::vector<Constraint*> m_constraints;
    std::vector<Action*> m_actions;
};

}  // namespace PhysicsKit
