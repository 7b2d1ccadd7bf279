#pragma once

// A walking character's physical body: a standing and a crouching upright
// capsule held as shape phantoms (exactly one in the physics manager's world),
// moved each frame by the kit's character controller with gravity up to a
// terminal speed, a kinematic mode (moves straight, no collision) and a
// no-gravity mode; tells whether the character has been blocked for a time,
// tries moves and puts the character back, casts its capsule for clearance,
// keeps the material of the ground underfoot, and lets a touched entity veto
// a contact (Entity::OnContact answering true: the character walks through).
//
// Main thread only, inside the game's logic tick; the kit calls the collector
// and the listener synchronously from the integration. Embedded in its
// owner character and never outliving it.
// Failures: assertions with the texts "pOwner", "pPhantomShape",
// "m_pPhantomShapeActive", "m_pCharacterProxy", "pCollidable",
// "pCharacterProxyCapsuleShape", "pColl2", "m_pProxy" and "0"; after each the
// call goes on where that is safe and otherwise returns its failure value
// (nothing happens, false, 0). Calls before Init assert "m_pCharacterProxy"
// and do nothing. Exhausted kit memory leaves the proxy uninitialised (the
// kit reports it). A non-finite velocity or step is refused by the kit with
// one report and the proxy stays where it was.

#include <cstdint>
#include <memory>

#include "platform/physics/kitcharacter.h"
#include "vandre/src/qvvector.h"

class Entity;
class GraphNodeHandle;
class ZuMaterial;
struct QvMatrix;

// A capsule phantom that turns with its owner: each cast first takes the
// rotation of the owner's world matrix. Carries the owner entity.
class CharacterProxyPhantom : public PhysicsKit::SimpleShapePhantom {
    PHYSICSKIT_OBJECT(PhysicsKit::kMemoryClassPhantom)
public:
    CharacterProxyPhantom(const PhysicsKit::Shape* shape, uint32_t filterInfo, Entity* pOwner);
    Entity* GetOwner() const { return m_pOwner; }
    void AddOverlappingCollidable(PhysicsKit::Collidable* collidable) override;
    bool SetPositionAndLinearCast(const PhysicsKit::Vector4& position, const PhysicsKit::LinearCastInput& input,
                                  PhysicsKit::CdPointCollector& castCollector,
                                  PhysicsKit::CdPointCollector* startCollector) override;

private:
    Entity* m_pOwner;
};

// Every contact point of an integration: remembers the storage-mesh surface
// of the last point whose normal rises (y > 0.08) and asks the touched entity
// whether the point counts.
class CharacterProxyCollector : public PhysicsKit::AllCdPointCollector {
public:
    void AddCdPoint(const PhysicsKit::CdPoint& point) override;
    const ZuMaterial* m_pGroundSurface = nullptr;
};

// Bodies are never pushed by a walking character.
class CharacterProxyListener : public PhysicsKit::CharacterControllerListener {
public:
    void ObjectInteraction(PhysicsKit::CharacterController& proxy,
                           const PhysicsKit::CharacterObjectInteractionEvent& input,
                           PhysicsKit::CharacterObjectInteractionResult& output) override;
};

class CharacterProxy {
public:
    // The class id under which a character answers its proxy.
    static const char* const s_classId;  // "CharacterProxy"
    enum : uint32_t {
        FLAG_KINEMATIC = 1,   // moved straight by the desired velocity, no collision
        FLAG_NO_GRAVITY = 2,
    };
    enum ProbeResult : int { PROBE_BLOCKED = 0, PROBE_PARTLY = 1, PROBE_FULLY = 2 };
    // The ground material before any ground was seen: no impact-surface table
    // holds it.
    static constexpr uint32_t kNoGroundMaterial = 0xFFFFFFFFu;

    CharacterProxy();
    // Asserts "pOwner", then Init.
    CharacterProxy(Entity* pOwner, float standHeight, float crouchHeight, float standRadius, float crouchRadius,
                   const QvMatrix* matrix, uint32_t filterInfo);
    ~CharacterProxy();
    CharacterProxy(const CharacterProxy&) = delete;
    CharacterProxy& operator=(const CharacterProxy&) = delete;

    // Builds (or rebuilds) both capsules from the matrix's axes and position,
    // puts the standing one in the world and sets up the kit controller.
    // Asserts "pOwner" (and "matrix") and does nothing without them.
    void Init(Entity* pOwner, float standHeight, float crouchHeight, float standRadius, float crouchRadius,
              const QvMatrix* matrix, uint32_t filterInfo);
    // One upright (lying) capsule phantom, not in the world; null when kit
    // memory is exhausted. The matrix is not read.
    CharacterProxyPhantom* CreateCapsulePhantom(Entity* pOwner, float height, float radius, const QvMatrix* matrix,
                                                uint32_t filterInfo);
    CharacterProxyPhantom* CreateLyingCapsulePhantom(Entity* pOwner, float height, float radius,
                                                     const QvMatrix* matrix, uint32_t filterInfo);
    // Drops the proxy's references on the phantom's shape and the phantom.
    void ReleasePhantom(CharacterProxyPhantom* phantom);

    void SetVelocity(const QvV3d& velocity) { m_DesiredVelocity = velocity; }
    void GetDesiredVelocity(QvV3d& out) const { out = m_DesiredVelocity; }
    // One frame of dt seconds.
    void Update(float dt);
    void GetPosition(QvV3d& out) const;
    void SetPosition(const QvV3d& position);
    // The velocity the last integration achieved.
    void GetVelocity(QvV3d& out) const;
    // The support check's flag, from the last update.
    bool IsSupported() const { return m_SurfaceInfo.supported != 0; }
    // The whole of that check: the flag, and the normal and the velocity of
    // the supporting surface.
    const PhysicsKit::SurfaceInfo& GetSupportState() const { return m_SurfaceInfo; }
    uint32_t GetGroundMaterial() const { return m_GroundMaterial; }
    // The controller's contacts (null and 0 before Init).
    const PhysicsKit::RootContact* GetManifold(int& count) const;
    bool IsStuckFor(uint32_t ms) const;
    // false switches the mode on (the argument says whether to integrate /
    // to apply gravity).
    void SetKinematic(bool integrate);
    void SetNoGravity(bool gravity);
    bool IsKinematic() const { return (m_Flags & FLAG_KINEMATIC) != 0; }
    bool HasNoGravity() const { return (m_Flags & FLAG_NO_GRAVITY) != 0; }

    // Makes the crouching (standing) capsule the active one; asserts "0" and
    // answers false without a change when the active phantom is neither.
    bool SelectCapsule(bool crouch);
    void ActivatePhantom(CharacterProxyPhantom* pPhantomShape);
    void ActivateStandCapsule() { ActivatePhantom(m_pPhantomShapeStand); }
    CharacterProxyPhantom* GetActivePhantom() const { return m_pPhantomShapeActive; }
    CharacterProxyPhantom* GetStandPhantom() const { return m_pPhantomShapeStand; }
    CharacterProxyPhantom* GetCrouchPhantom() const { return m_pPhantomShapeCrouch; }
    void SetCollisionFilterInfo(uint32_t info);

    void GetCentre(QvV3d& out) const;
    void GetAabb(QvV3d& min, QvV3d& max) const;
    void GetExtents(QvV3d& lo, QvV3d& hi) const;
    // Whether the active capsule could move in a straight line, both ends
    // raised by 0.1 (layer 13, the capsule's own material). The last two
    // arguments are passed through unread.
    bool CanMoveBetween(const QvV3d& from, const QvV3d& to, int a = 0, int b = 0);
    bool CanMoveTo(const QvV3d& to, int a = 0, int b = 0);
    // Tries moving to the point in one step and puts everything back exactly;
    // `actualEndPt` (may be null, never the same vector) gets where it got.
    int ProbeMove(const QvV3d& desiredEndPt, QvV3d* actualEndPt);
    // The nearest navigation node the proxy can reach (at most two tries,
    // nearer than 100); `out` is left as it was when there is none.
    void FindNearestReachableNode(GraphNodeHandle& out);

    PhysicsKit::CharacterController* GetController() const { return m_pCharacterProxy; }
    PhysicsKit::CharacterControllerCinfo GetCinfo() const;

private:
    void ApplyGravity(float dt);
    void UpdateStuck();
    void Integrate(const PhysicsKit::StepInfo& step);
    void Teardown();
    CharacterProxyPhantom* MakePhantom(Entity* pOwner, const PhysicsKit::Vector4& a, const PhysicsKit::Vector4& b,
                                       float radius, uint32_t filterInfo);

    PhysicsKit::CharacterController* m_pCharacterProxy = nullptr;
    CharacterProxyPhantom* m_pPhantomShapeActive = nullptr;
    CharacterProxyPhantom* m_pPhantomShapeStand = nullptr;
    CharacterProxyPhantom* m_pPhantomShapeCrouch = nullptr;
    PhysicsKit::SurfaceInfo m_SurfaceInfo;
    QvV3d m_DesiredVelocity{0.0f, 0.0f, 0.0f};
    QvV3d m_GravityVelocity{0.0f, 0.0f, 0.0f};
    float m_Scale[3] = {1.0f, 1.0f, 1.0f};
    QvV3d m_Up{0.0f, 1.0f, 0.0f};
    CharacterProxyCollector m_Collector;
    // The first collector of each integration, reset rather than rebuilt so a
    // steady frame allocates nothing.
    CharacterProxyCollector m_CastCollector;
    uint32_t m_StuckSince = 0;
    // The capsule that clearance sweeps cast, kept so that a sweep makes no
    // new collision object; rebuilt when the active capsule changes.
    std::unique_ptr<PhysicsKit::Collidable> m_pClearanceProbe;
    CharacterProxyListener m_Listener;
    uint32_t m_GroundMaterial = kNoGroundMaterial;
    uint32_t m_Flags = 0;
};
