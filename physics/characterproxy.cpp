// A character's physical body: capsules, gravity, stuck and probe tests,
// clearance casts and the contact veto over the kit's character controller.
#include "physics/characterproxy.h"

#include <cmath>
#include <cstddef>
#include <new>

#include "framework/core/entity/entity.h"
#include "framework/toolkits/time/gametime.h"
#include "graph/navgraph.h"
#include "physics/collisionfilter.h"
#include "physics/physicsassert.h"
#include "physics/physicsconversions.h"
#include "physics/physicsmanager.h"
#include "physics/physicsproperty.h"
#include "physics/rayquery.h"
#include "physics/zumaterial.h"
#include "vandre/src/qvmatrix.h"

using PhysicsKit::Vector4;

// Wraps the kit's character controller around an owner entity. Init measures scale and up axis
// from the owner's matrix, builds a standing and a crouching capsule from them, puts one in the
// world and hands it to the controller. Update then turns desired and gravity velocity into one
// integration, whose contacts pass through the collectors, and afterwards derives ground material,
// blocked time and support; that support result decides gravity in the next update. ProbeMove
// borrows the same controller and collectors and restores position and velocity, while the
// clearance casts use a separate collidable and leave the controller alone.
const char* const CharacterProxy::s_classId = "CharacterProxy";

const PhysicsKit::ClassInfo CharacterProxyPhantom::s_class = {"CharacterProxyPhantom",
                                                              &PhysicsKit::SimpleShapePhantom::s_class};

namespace {

// The capsule's lowest point lies this far above the proxy's position.
constexpr float kFootLift = 0.045f;
// A capsule too short for its radius still gets an axis this long.
constexpr float kMinAxis = 0.01f;
constexpr float kGravity = -9.8f;
// Compared with the length of the gravity velocity alone, so the desired velocity can add to it.
constexpr float kTerminalSpeed = 98.0f;
// Serves two tests: UpdateStuck holds it against a squared speed (about 0.00035 unsquared),
// ProbeMove against the difference on each axis.
constexpr float kEpsilon = 1.1920929e-7f;
// An achieved speed below this is no movement at all.
constexpr float kBlockedSpeed = 1e-6f;
// Blocked: the achieved direction turned by more than 45 degrees, or less
// than 1% of the wanted speed was achieved.
constexpr float kBlockedCosine = 0.707f;
constexpr float kBlockedShare = 0.01f;
// A contact normal rising more than this is ground.
constexpr float kGroundNormalY = 0.08f;
constexpr float kKeepDistance = 0.01f;
constexpr int32_t kUserPlanes = 4;
// Room for the points an integration collects: one for each triangle the
// capsule touches, so uneven ground under a character gives a dozen or more.
constexpr size_t kCollectorPoints = 32;
constexpr uint32_t kClearanceLayer = 13;
constexpr float kClearanceLift = 0.1f;
constexpr float kNodeReach = 100.0f;
// A squared distance, about 0.316 in length.
constexpr float kAtProxySq = 0.1f;
constexpr uint32_t kNodeTries = 2;

// Tells Entity::OnContact whether the touched collidable is a phantom or something else.
enum : uint32_t { BROAD_PHASE_ENTITY = 1, BROAD_PHASE_PHANTOM = 2 };

// w defaults to 1 for positions and cast targets; velocities, directions and capsule axis ends
// pass 0.
Vector4 ToKit(const QvV3d& v, float w = 1.0f) { return {v.x, v.y, v.z, w}; }
QvV3d ToQv(const Vector4& v) { return {v.x, v.y, v.z}; }

// Null while there is no physics manager, so callers test the result before using it.
PhysicsKit::World* GetWorld() {
    PhysicsManager* manager = PhysicsManager::GetSingletonPtr();
    return manager != nullptr ? manager->GetWorld() : nullptr;
}

// Blocked when the achieved velocity turned away from the wanted one or fell
// under 1% of it; an achieved speed of (almost) zero is blocked outright.
bool IsBlocked(const QvV3d& wanted, const QvV3d& actual) {
    // Example: wanted (3, 0, 0) and achieved (1, 2, 0) give a cosine of 3 / (3 * 2.236) = 0.447,
    // which is blocked. Wanted 5 and achieved 0.04 in the same direction is a share of 0.008,
    // blocked as well. The length test has to come first, because both lengths are divisors below.
    const float wantedLength = QvV3dLengthOf(wanted);
    const float actualLength = QvV3dLengthOf(actual);
    if (actualLength < kBlockedSpeed || wantedLength < kBlockedSpeed) return true;
    const float cosine = QvV3dDot(wanted, actual) / (wantedLength * actualLength);
    return cosine < kBlockedCosine || actualLength / wantedLength < kBlockedShare;
}

// Gives up after two tries; takes the first node nearer than 100 that the
// proxy reaches in a straight line.
class ReachableNodeVisitor : public GraphVisitor {
public:
    explicit ReachableNodeVisitor(CharacterProxy* pProxy) : m_pProxy(pProxy) {}
    bool Visit(NavGraph* pGraph, const GraphNode* pNode, const QvV3d& point) override {
        PHYSICS_ASSERT(m_pProxy, "m_pProxy");
        // True is the answer both when a node has been taken and when the tries are used up;
        // m_node tells the two apart.
        if (m_pProxy == nullptr || m_tries >= kNodeTries) return true;
        const QvV3d node = pGraph->GetNodePosition(pNode);
        const QvV3d toNode{point.x - node.x, point.y - node.y, point.z - node.z};
        // A node that is too far away is passed over before the counter goes up, so only nodes
        // that cost a capsule cast use a try.
        if (QvV3dLengthOf(toNode) >= kNodeReach) return false;
        ++m_tries;
        QvV3d at{0.0f, 0.0f, 0.0f};
        m_pProxy->GetPosition(at);
        const QvV3d toProxy{point.x - at.x, point.y - at.y, point.z - at.z};
        // When the search point lies within about 0.316 of the proxy, the cast starts at the
        // proxy's real position instead of at the search point.
        const bool clear = QvV3dDot(toProxy, toProxy) < kAtProxySq ? m_pProxy->CanMoveTo(node, 0, 0)
                                                                   : m_pProxy->CanMoveBetween(point, node, 0, 0);
        if (!clear) return false;
        m_node.Set(pGraph, pNode);
        return true;
    }
    bool AcceptGraph(NavGraph*) override { return true; }
    GraphNodeHandle m_node;

private:
    CharacterProxy* m_pProxy;
    uint32_t m_tries = 0;
};

}  // namespace

// ---- phantom, collector, listener ----

CharacterProxyPhantom::CharacterProxyPhantom(const PhysicsKit::Shape* shape, uint32_t filterInfo, Entity* pOwner)
    : SimpleShapePhantom(shape, PhysicsKit::Transform::Identity(), filterInfo), m_pOwner(pOwner) {}

void CharacterProxyPhantom::AddOverlappingCollidable(PhysicsKit::Collidable* collidable) {
    SimpleShapePhantom::AddOverlappingCollidable(collidable);
}

// Places the phantom at the given position, turned as its owner is now, and casts it from there.
// False means that the transform was refused, that there is no world, or that the cast itself
// failed; in the last two cases the phantom has already been moved.
bool CharacterProxyPhantom::SetPositionAndLinearCast(const Vector4& position, const PhysicsKit::LinearCastInput& input,
                                                     PhysicsKit::CdPointCollector& castCollector,
                                                     PhysicsKit::CdPointCollector* startCollector) {
    PhysicsKit::Transform transform = GetTransform();
    if (m_pOwner != nullptr) {
        // The rotation only: the capsule already carries the owner's scale.
        QvMatrix rotation;
        m_pOwner->GetMatrixCopy(rotation);
        QvMatrixToHkRotation(rotation, transform.rotation);
    }
    transform.translation = position;
    // Callers may hand in a position whose w is 0, as the one Init gives the controller; the
    // translation is stored with 1.
    transform.translation.w = 1.0f;
    if (!SetTransform(transform)) return false;
    PhysicsKit::World* world = GetWorld();
    if (world == nullptr) return false;
    return world->LinearCast(*GetCollidable(), input, castCollector, startCollector);
}

// Looks at a contact in two independent steps. The ground surface is noted first, so a point that
// the touched entity then vetoes can still name the ground. A vetoed point returns before the base
// class stores it, which keeps it out of the collected hits.
void CharacterProxyCollector::AddCdPoint(const PhysicsKit::CdPoint& point) {
    const PhysicsKit::Collidable* touched = point.bodyB != nullptr ? point.bodyB->rootCollidable : nullptr;
    if (touched != nullptr) {
        const ZuMaterial* surface = GetStorageMeshMaterial(touched->GetShape(), point.bodyB->shapeKey);
        // Each later rising contact overwrites the earlier one, so the last wins. Walls, with a
        // normal y near 0, and ceilings, with a negative one, never count.
        if (surface != nullptr && point.normal.y > kGroundNormalY) m_pGroundSurface = surface;
    }
    // Collidables without an entity have nobody to ask, so their points are stored.
    if (Entity* pTouched = PhysicsProperty::GetEntityFromCollidable(touched)) {
        const PhysicsKit::Collidable* pColl2 = point.bodyA != nullptr ? point.bodyA->rootCollidable : nullptr;
        PHYSICS_ASSERT(pColl2, "pColl2");
        Entity* pOwner = PhysicsProperty::GetEntityFromCollidable(pColl2);
        const uint32_t type = touched->GetType() == PhysicsKit::kCollidablePhantom ? BROAD_PHASE_PHANTOM
                                                                                     : BROAD_PHASE_ENTITY;
        if (pTouched->OnContact(pOwner, type, reinterpret_cast<uintptr_t>(&point))) return;
    }
    AllCdPointCollector::AddCdPoint(point);
}

void CharacterProxyListener::ObjectInteraction(PhysicsKit::CharacterController&,
                                               const PhysicsKit::CharacterObjectInteractionEvent&,
                                               PhysicsKit::CharacterObjectInteractionResult& output) {
    // Only the impulse is overwritten; the other fields of the result stay as they were handed in.
    output.objectImpulse = Vector4{};
}

// ---- set-up and teardown ----

CharacterProxy::CharacterProxy() = default;

CharacterProxy::CharacterProxy(Entity* pOwner, float standHeight, float crouchHeight, float standRadius,
                               float crouchRadius, const QvMatrix* matrix, uint32_t filterInfo) {
    PHYSICS_ASSERT(pOwner, "pOwner");
    Init(pOwner, standHeight, crouchHeight, standRadius, crouchRadius, matrix, filterInfo);
}

CharacterProxy::~CharacterProxy() {
    // Teardown leaves the controller alone, so its reference is dropped separately afterwards.
    Teardown();
    if (m_pCharacterProxy != nullptr) m_pCharacterProxy->RemoveReference();
    m_pCharacterProxy = nullptr;
}

// Takes the active phantom out of the world and lets both capsules go.
void CharacterProxy::Teardown() {
    // The probe refers to a capsule shape that is about to be released. Dropping it here also
    // matters for CanMoveBetween, which recognises its probe by the shape's address, and a new
    // shape could get the same address.
    m_pClearanceProbe.reset();
    if (m_pPhantomShapeActive != nullptr) {
        if (PhysicsKit::World* world = m_pPhantomShapeActive->GetWorld()) world->RemovePhantom(m_pPhantomShapeActive);
    }
    // The active pointer only aliases a phantom and is not released through it. A phantom from
    // elsewhere that was made active leaves the world here but still belongs to whoever created
    // it. Nulling all the pointers makes a second Teardown harmless.
    m_pPhantomShapeActive = nullptr;
    if (m_pPhantomShapeStand != nullptr) ReleasePhantom(m_pPhantomShapeStand);
    if (m_pPhantomShapeCrouch != nullptr) ReleasePhantom(m_pPhantomShapeCrouch);
    m_pPhantomShapeStand = m_pPhantomShapeCrouch = nullptr;
}

// Can be called again to rebuild the body in place. Scale and up axis have to be set before the
// capsules are made, since CreateCapsulePhantom reads them from the members rather than from the
// matrix. A rebuild ends kinematic mode, but the no-gravity flag keeps its value.
void CharacterProxy::Init(Entity* pOwner, float standHeight, float crouchHeight, float standRadius,
                          float crouchRadius, const QvMatrix* matrix, uint32_t filterInfo) {
    PHYSICS_ASSERT(pOwner, "pOwner");
    PHYSICS_ASSERT(matrix, "matrix");
    // An assertion reports and the call goes on, so the same conditions are tested again here.
    if (pOwner == nullptr || matrix == nullptr) return;
    // The old controller keeps the old phantom until it is given the new one.
    Teardown();
    m_Up = matrix->up;
    m_Scale[0] = QvV3dLengthOf(matrix->right);
    m_Scale[1] = QvV3dLengthOf(matrix->up);
    m_Scale[2] = QvV3dLengthOf(matrix->at);
    // The up axis is kept at unit length because the capsule code multiplies by the scale itself:
    // up (0, 2, 0) becomes scale 2 and axis (0, 1, 0). A zero axis is left alone to avoid dividing
    // by zero.
    if (m_Scale[1] > 0.0f) m_Up = QvV3dScaled(m_Up, 1.0f / m_Scale[1]);
    m_pPhantomShapeStand = CreateCapsulePhantom(pOwner, standHeight, standRadius, matrix, filterInfo);
    m_pPhantomShapeCrouch = CreateCapsulePhantom(pOwner, crouchHeight, crouchRadius, matrix, filterInfo);
    PhysicsKit::World* world = GetWorld();
    PHYSICS_ASSERT(world, "world");
    if (m_pPhantomShapeStand == nullptr || m_pPhantomShapeCrouch == nullptr || world == nullptr) {
        Teardown();
        return;
    }
    m_pPhantomShapeActive = m_pPhantomShapeStand;
    // Only the active capsule is ever in the world; the crouching one waits outside until
    // ActivatePhantom swaps them.
    world->AddPhantom(m_pPhantomShapeActive);
    // Made once, so that stepping onto ground with more triangles than so far
    // takes no memory in the frame.
    m_Collector.hits.reserve(kCollectorPoints);
    m_CastCollector.hits.reserve(kCollectorPoints);

    PhysicsKit::CharacterControllerCinfo info;
    info.position = ToKit(matrix->pos, 0.0f);
    info.dynamicFriction = 1.0f;
    info.staticFriction = 0.0f;
    info.direction = ToKit(QvV3dScaled(m_Up, -1.0f), 0.0f).Normalized3();
    info.shapePhantom = m_pPhantomShapeActive;
    info.keepDistance = kKeepDistance;
    info.radius = standRadius * m_Scale[0];
    info.userPlanes = kUserPlanes;
    bool ready = false;
    // An existing controller is updated rather than replaced, so the listener is registered just
    // once, at creation. The listener is a member of this object, which is one reason the proxy
    // cannot be copied.
    if (m_pCharacterProxy != nullptr) {
        ready = m_pCharacterProxy->UpdateFromCinfo(info);
    } else {
        m_pCharacterProxy = PhysicsKit::CharacterController::Create(info);
        ready = m_pCharacterProxy != nullptr && m_pCharacterProxy->AddListener(&m_Listener);
    }
    if (!ready) {
        Teardown();
        if (m_pCharacterProxy != nullptr) m_pCharacterProxy->RemoveReference();
        m_pCharacterProxy = nullptr;
        return;
    }
    // Starting unsupported lets gravity act in the first update, until the first support check
    // says otherwise.
    m_SurfaceInfo.supported = 0;
    m_SurfaceInfo.sliding = 0;
    m_DesiredVelocity = QvV3d{0.0f, 0.0f, 0.0f};
    m_GravityVelocity = QvV3d{0.0f, 0.0f, 0.0f};
    SetKinematic(true);
}

// Gets the memory for shape and phantom before constructing either, so a failure at any point
// leaves only raw blocks to hand back and no half-built object. On success the phantom is tied to
// the owner entity, which is what the contact collector later looks up from a collidable.
CharacterProxyPhantom* CharacterProxy::MakePhantom(Entity* pOwner, const Vector4& a, const Vector4& b, float radius,
                                                   uint32_t filterInfo) {
    void* shapeMemory = nullptr;
    void* phantomMemory = nullptr;
    try {
        shapeMemory = PhysicsKit::ReferencedObject::AllocateObject(sizeof(PhysicsKit::CapsuleShape),
                                                                   PhysicsKit::kMemoryClassShape);
        phantomMemory = PhysicsKit::ReferencedObject::AllocateObject(sizeof(CharacterProxyPhantom),
                                                                     PhysicsKit::kMemoryClassPhantom);
    } catch (const std::bad_alloc&) {
    }
    CharacterProxyPhantom* pPhantomShape = nullptr;
    if (shapeMemory != nullptr && phantomMemory != nullptr) {
        auto* shape = new (shapeMemory) PhysicsKit::CapsuleShape(a, b, radius);
        pPhantomShape = new (phantomMemory) CharacterProxyPhantom(shape, filterInfo, pOwner);
    } else {
        PhysicsKit::ReferencedObject::FreeObject(shapeMemory);
        PhysicsKit::ReferencedObject::FreeObject(phantomMemory);
    }
    PHYSICS_ASSERT(pPhantomShape, "pPhantomShape");
    if (pPhantomShape == nullptr) return nullptr;
    // The shape's own reference stays with the proxy (ReleasePhantom drops it).
    PhysicsProperty::SetEntityPtr(*pPhantomShape, pOwner);
    return pPhantomShape;
}

CharacterProxyPhantom* CharacterProxy::CreateCapsulePhantom(Entity* pOwner, float height, float radius,
                                                            const QvMatrix*, uint32_t filterInfo) {
    // At scale 1, height 1.8 and radius 0.3 put the axis ends at 0.3 + 0.045 = 0.345 and 1.8 - 0.3
    // = 1.5 above the position. With height 0.6 the top would be 0.3, below the bottom, so it
    // becomes 0.355.
    const float bottom = radius * m_Scale[1] + kFootLift;
    float top = (height - radius) * m_Scale[1];
    if (top <= bottom) top = bottom + kMinAxis;
    return MakePhantom(pOwner, ToKit(QvV3dScaled(m_Up, top), 0.0f), ToKit(QvV3dScaled(m_Up, bottom), 0.0f),
                       radius * m_Scale[0], filterInfo);
}

// Lays the axis along z, centred over the position, instead of along the up axis. Height 1.8 and
// radius 0.3 at scale 1 give ends at z = 0.6 and -0.6, which with the round caps is 1.8 long.
CharacterProxyPhantom* CharacterProxy::CreateLyingCapsulePhantom(Entity* pOwner, float height, float radius,
                                                                 const QvMatrix*, uint32_t filterInfo) {
    const float y = radius * m_Scale[1] + kFootLift;
    const float half = (height * 0.5f - radius) * m_Scale[1];
    return MakePhantom(pOwner, Vector4{0.0f, y, half, 0.0f}, Vector4{0.0f, y, -half, 0.0f}, radius * m_Scale[0],
                       filterInfo);
}

// The shape is reached through the phantom, so it has to be fetched and released before the
// phantom's own reference goes. Take the phantom out of the world before calling this, as Teardown
// does.
void CharacterProxy::ReleasePhantom(CharacterProxyPhantom* phantom) {
    if (phantom == nullptr) return;
    auto* shape = const_cast<PhysicsKit::Shape*>(phantom->GetCollidable()->GetShape());
    if (shape != nullptr) shape->RemoveReference();
    phantom->RemoveReference();
}

// ---- per frame ----

namespace {
// Returns from the calling method when there is no controller. Methods without a result leave the
// argument empty, which makes it a plain return.
#define PROXY_CHECK(failValue)                                  \
    do {                                                        \
        PHYSICS_ASSERT(m_pCharacterProxy, "m_pCharacterProxy"); \
        if (m_pCharacterProxy == nullptr) return failValue;     \
    } while (false)
}  // namespace

// Kinematic mode moves by desired velocity times dt and returns early, so gravity, ground, blocked
// time and support keep their last values. Otherwise the order matters: gravity uses the support
// found by the previous update, UpdateStuck needs the velocity that Integrate achieved, and the
// support check runs last, at the new position.
void CharacterProxy::Update(float dt) {
    PROXY_CHECK();
    if (IsKinematic()) {
        if (!m_pCharacterProxy->SetLinearVelocity(ToKit(m_DesiredVelocity, 0.0f))) return;
        QvV3d at{0.0f, 0.0f, 0.0f};
        GetPosition(at);
        m_pCharacterProxy->SetPosition(ToKit(QvV3dSum(at, QvV3dScaled(m_DesiredVelocity, dt))));
        return;
    }
    PhysicsKit::StepInfo step;
    step.deltaTime = dt;
    // A step of zero length gets an inverse of 0 instead of a division by zero.
    step.invDeltaTime = dt > 0.0f ? 1.0f / dt : 0.0f;
    if (!std::isfinite(dt)) {
        // The kit refuses the step (one report); nothing here changes.
        Integrate(step);
        return;
    }
    const QvV3d gravityBefore = m_GravityVelocity;
    ApplyGravity(dt);
    // The velocity is set afresh from gravity and desired velocity, replacing what the last
    // integration achieved. If it is refused, the gravity gained this frame is taken back, so
    // refused frames do not build up falling speed.
    if (!m_pCharacterProxy->SetLinearVelocity(ToKit(QvV3dSum(m_GravityVelocity, m_DesiredVelocity), 0.0f))) {
        m_GravityVelocity = gravityBefore;
        return;
    }
    Integrate(step);
    // Without a rising storage-mesh contact the last material stays, for example during a jump.
    if (m_Collector.m_pGroundSurface != nullptr) {
        m_GroundMaterial = uint32_t(m_Collector.m_pGroundSurface->materialType);
    }
    UpdateStuck();
    m_pCharacterProxy->CheckSupport(ToKit(QvV3dScaled(m_Up, -1.0f), 0.0f).Normalized3(), m_SurfaceInfo);
}

// Both collectors start empty; the first is the cast's, the second the
// manifold's (its last points, at the new position, tell the ground).
void CharacterProxy::Integrate(const PhysicsKit::StepInfo& step) {
    m_Collector.Reset();
    // The base class's Reset knows nothing of this member, so it is cleared by hand; otherwise
    // ground from an earlier step would be reported again.
    m_Collector.m_pGroundSurface = nullptr;
    m_CastCollector.Reset();
    m_CastCollector.m_pGroundSurface = nullptr;
    m_pCharacterProxy->Integrate(step, m_CastCollector, m_Collector);
}

void CharacterProxy::ApplyGravity(float dt) {
    const QvV3d g{kGravity * m_Up.x * m_Scale[0], kGravity * m_Up.y * m_Scale[1], kGravity * m_Up.z * m_Scale[2]};
    // Being supported clears the fall speed at once, so walking off a ledge starts falling from
    // zero.
    if (m_SurfaceInfo.supported != 0 || HasNoGravity()) {
        m_GravityVelocity = QvV3d{0.0f, 0.0f, 0.0f};
        return;
    }
    m_GravityVelocity = QvV3dSum(m_GravityVelocity, QvV3dScaled(g, dt));
    const float terminal = kTerminalSpeed * m_Scale[1];
    const float speed = QvV3dLengthOf(m_GravityVelocity);
    // Scales the whole vector, which caps the speed and keeps its direction. At scale 1 the cap of
    // 98 is reached after about 10 seconds of falling.
    if (speed > terminal) m_GravityVelocity = QvV3dScaled(m_GravityVelocity, terminal / speed);
}

// Keeps the time at which the current block began. Standing still on purpose is not being blocked,
// so without a desired velocity the timer clears. One unblocked update also clears it, so only an
// unbroken block counts. The comparison includes gravity, because the integration was given the
// sum.
void CharacterProxy::UpdateStuck() {
    bool blocked = false;
    if (QvV3dDot(m_DesiredVelocity, m_DesiredVelocity) > kEpsilon) {
        QvV3d actual{0.0f, 0.0f, 0.0f};
        GetVelocity(actual);
        blocked = IsBlocked(QvV3dSum(m_GravityVelocity, m_DesiredVelocity), actual);
    }
    if (!blocked) {
        m_StuckSince = 0;
    } else if (m_StuckSince == 0) {
        // Never 0 while blocked: 0 means not blocked.
        const uint32_t now = GetGameTimeMs();
        m_StuckSince = now > 1u ? now : 1u;
    }
}

// Blocked since 1500 and now 2100 gives 600 ms, so a question about 500 is answered true. The
// guard on the subtraction keeps an unsigned result from wrapping to a huge time when the clock
// still reads 0. With 0 as the argument it is true as soon as a block has begun.
bool CharacterProxy::IsStuckFor(uint32_t ms) const {
    if (m_StuckSince == 0) return false;
    // A block that began at time 0 is stored as 1: no time has passed yet.
    const uint32_t now = GetGameTimeMs();
    const uint32_t elapsed = now >= m_StuckSince ? now - m_StuckSince : 0u;
    return elapsed >= ms;
}

void CharacterProxy::SetKinematic(bool integrate) {
    if (integrate) m_Flags &= ~uint32_t(FLAG_KINEMATIC);
    else m_Flags |= FLAG_KINEMATIC;
}

// Takes effect in the next ApplyGravity, which also drops any fall speed gathered so far.
void CharacterProxy::SetNoGravity(bool gravity) {
    if (gravity) m_Flags &= ~uint32_t(FLAG_NO_GRAVITY);
    else m_Flags |= FLAG_NO_GRAVITY;
}

// Leaves the output untouched when there is no controller, which is why callers in this class set
// it to zero first.
void CharacterProxy::GetPosition(QvV3d& out) const {
    PROXY_CHECK();
    out = ToQv(m_pCharacterProxy->GetPosition());
}

void CharacterProxy::SetPosition(const QvV3d& position) {
    PROXY_CHECK();
    m_pCharacterProxy->SetPosition(ToKit(position));
}

void CharacterProxy::GetVelocity(QvV3d& out) const {
    PROXY_CHECK();
    out = ToQv(m_pCharacterProxy->GetLinearVelocity());
}

const PhysicsKit::RootContact* CharacterProxy::GetManifold(int& count) const {
    // Cleared before the check, so an early return never leaves the caller with a stale count
    // beside a null pointer.
    count = 0;
    PROXY_CHECK(nullptr);
    count = m_pCharacterProxy->GetManifoldSize();
    return m_pCharacterProxy->GetManifold();
}

PhysicsKit::CharacterControllerCinfo CharacterProxy::GetCinfo() const {
    PhysicsKit::CharacterControllerCinfo info;
    PROXY_CHECK(info);
    m_pCharacterProxy->GetCinfo(info);
    return info;
}

// ---- shapes ----

bool CharacterProxy::SelectCapsule(bool crouch) {
    PROXY_CHECK(false);
    // ActivatePhantom accepts any phantom, so the active one may be neither of the two capsules;
    // in that case this refuses to replace it.
    const bool ours = m_pPhantomShapeActive == m_pPhantomShapeStand || m_pPhantomShapeActive == m_pPhantomShapeCrouch;
    PHYSICS_ASSERT(ours, "0");
    if (!ours) return false;
    ActivatePhantom(crouch ? m_pPhantomShapeCrouch : m_pPhantomShapeStand);
    return true;
}

void CharacterProxy::ActivatePhantom(CharacterProxyPhantom* pPhantomShape) {
    PROXY_CHECK();
    PHYSICS_ASSERT(pPhantomShape, "pPhantomShape");
    PHYSICS_ASSERT(m_pPhantomShapeActive, "m_pPhantomShapeActive");
    PhysicsKit::World* world = GetWorld();
    if (pPhantomShape == nullptr || m_pPhantomShapeActive == nullptr || world == nullptr) return;
    // Choosing the capsule that is already active skips the swap in the world but still refreshes
    // the controller below.
    if (pPhantomShape != m_pPhantomShapeActive) {
            world->RemovePhantom(m_pPhantomShapeActive);
        m_pPhantomShapeActive = pPhantomShape;
        world->AddPhantom(m_pPhantomShapeActive);
    }
    Vector4 mn, mx;
    m_pPhantomShapeActive->GetCollidable()->GetShape()->GetAabb(m_pPhantomShapeActive->GetTransform(), 0.0f, mn, mx);
    // Takes the wider of the two horizontal extents: a box 0.6 wide in x and 0.9 in z gives 0.45.
    const float halfWidth = 0.5f * std::fmax(0.0f, std::fmax(mx.x - mn.x, mx.z - mn.z));
    PhysicsKit::CharacterControllerCinfo info;
    // Starts from the controller's current settings, so that only the phantom and the radius
    // change.
    m_pCharacterProxy->GetCinfo(info);
    info.shapePhantom = m_pPhantomShapeActive;
    info.radius = halfWidth * m_Scale[0];
    m_pCharacterProxy->UpdateFromCinfo(info);
}

void CharacterProxy::SetCollisionFilterInfo(uint32_t info) {
    PHYSICS_ASSERT(m_pPhantomShapeActive, "m_pPhantomShapeActive");
    if (m_pPhantomShapeActive == nullptr) return;
    m_pPhantomShapeActive->GetCollidable()->SetCollisionFilterInfo(info);
    // The world is told as well, so that it can apply the new filter to a phantom it already
    // holds. A phantom that is in no world needs only the value set above.
    if (PhysicsKit::World* world = m_pPhantomShapeActive->GetWorld()) world->UpdateCollisionFilterOnPhantom(m_pPhantomShapeActive);
}

void CharacterProxy::GetAabb(QvV3d& min, QvV3d& max) const {
    PHYSICS_ASSERT(m_pPhantomShapeActive, "m_pPhantomShapeActive");
    if (m_pPhantomShapeActive == nullptr) return;
    Vector4 mn, mx;
    m_pPhantomShapeActive->GetCollidable()->GetShape()->GetAabb(m_pPhantomShapeActive->GetTransform(), 0.0f, mn, mx);
    min = ToQv(mn);
    max = ToQv(mx);
}

void CharacterProxy::GetCentre(QvV3d& out) const {
    QvV3d mn{0, 0, 0}, mx{0, 0, 0};
    GetAabb(mn, mx);
    out = QvV3dScaled(QvV3dSum(mn, mx), 0.5f);
}

// Gives the box corners relative to its centre: a box from y = 0 to y = 1.8 yields -0.9 and 0.9.
// Without an active phantom all values are zero.
void CharacterProxy::GetExtents(QvV3d& lo, QvV3d& hi) const {
    QvV3d mn{0, 0, 0}, mx{0, 0, 0};
    GetAabb(mn, mx);
    const QvV3d c = QvV3dScaled(QvV3dSum(mn, mx), 0.5f);
    lo = QvV3d{mn.x - c.x, mn.y - c.y, mn.z - c.z};
    hi = QvV3d{mx.x - c.x, mx.y - c.y, mx.z - c.z};
}

// ---- queries ----

bool CharacterProxy::CanMoveBetween(const QvV3d& from, const QvV3d& to, int, int) {
    const PhysicsKit::Collidable* pCollidable =
        m_pPhantomShapeActive != nullptr ? m_pPhantomShapeActive->GetCollidable() : nullptr;
    PHYSICS_ASSERT(pCollidable, "pCollidable");
    const PhysicsKit::Shape* pCharacterProxyCapsuleShape = pCollidable != nullptr ? pCollidable->GetShape() : nullptr;
    PHYSICS_ASSERT(pCharacterProxyCapsuleShape, "pCharacterProxyCapsuleShape");
    PhysicsKit::World* world = GetWorld();
    if (pCharacterProxyCapsuleShape == nullptr || world == nullptr) return false;
    const uint32_t material = CollisionFilter::GetMaterial(pCollidable->GetCollisionFilterInfo());
    // Compared by shape, so switching between standing and crouching makes a new probe, while
    // repeated sweeps with one capsule reuse the old one.
    if (m_pClearanceProbe == nullptr || m_pClearanceProbe->GetShape() != pCharacterProxyCapsuleShape)
        m_pClearanceProbe = std::make_unique<PhysicsKit::Collidable>(pCharacterProxyCapsuleShape);
    PhysicsKit::Collidable& probe = *m_pClearanceProbe;
    // Only the layer is replaced; the material is taken from the active phantom, so the sweep
    // follows the character's own material.
    probe.SetCollisionFilterInfo(CollisionFilter::MakeFilterInfo(kClearanceLayer, material, 0));
    PhysicsKit::Transform start = PhysicsKit::Transform::Identity();
    // Both ends are positions at the feet, as GetPosition gives them, since the capsule's shape
    // already starts above its origin. The probe keeps an identity rotation and does not turn with
    // the owner.
    start.translation = Vector4{from.x, from.y + kClearanceLift, from.z, 1.0f};
    if (!probe.SetTransform(start)) return false;
    PhysicsKit::LinearCastInput input;
    input.to = Vector4{to.x, to.y + kClearanceLift, to.z, 1.0f};
    PhysicsKit::ClosestCdPointCollector collector;
    // The same collector takes the start contacts, so a capsule that already touches something at
    // the start counts as blocked too. A cast that fails also answers false: true is given only
    // for a completed sweep without hits.
    if (!world->LinearCast(probe, input, collector, &collector)) return false;
    return !collector.HasHit();
}

bool CharacterProxy::CanMoveTo(const QvV3d& to, int a, int b) {
    QvV3d from{0.0f, 0.0f, 0.0f};
    GetPosition(from);
    return CanMoveBetween(from, to, a, b);
}

// Uses the whole offset as a velocity over a step of one second, so the achieved velocity is also
// the distance covered. From (10, 0, 0) to (12, 0, 0) the wanted velocity is (2, 0, 0); achieving
// (1, 0, 0) answers PROBE_PARTLY with the end point (11, 0, 0). Gravity is not added. Touched
// entities still get their OnContact calls during the trial, but the stored ground material is
// left alone, since only Update copies it.
int CharacterProxy::ProbeMove(const QvV3d& desiredEndPt, QvV3d* actualEndPt) {
    PROXY_CHECK(PROBE_BLOCKED);
    const bool distinct = actualEndPt != &desiredEndPt;
    ZU_ASSERT(distinct);
    // The end point is written through a pointer, so it must not be the vector that holds the
    // target.
    if (!distinct) return PROBE_BLOCKED;
    const Vector4 position = m_pCharacterProxy->GetPosition();
    const QvV3d desired = m_DesiredVelocity;
    const Vector4 velocity = m_pCharacterProxy->GetLinearVelocity();
    const QvV3d wanted{desiredEndPt.x - position.x, desiredEndPt.y - position.y, desiredEndPt.z - position.z};
    if (!m_pCharacterProxy->SetLinearVelocity(ToKit(wanted, 0.0f))) return PROBE_BLOCKED;
    PhysicsKit::StepInfo step;
    step.deltaTime = 1.0f;
    step.invDeltaTime = 1.0f;
    Integrate(step);
    QvV3d actual{0.0f, 0.0f, 0.0f};
    GetVelocity(actual);
    int result = PROBE_PARTLY;
    // Tested before IsBlocked, because a target at the current position gives two zero velocities,
    // which IsBlocked would call blocked.
    if (std::fabs(actual.x - wanted.x) <= kEpsilon && std::fabs(actual.y - wanted.y) <= kEpsilon &&
        std::fabs(actual.z - wanted.z) <= kEpsilon) {
        result = PROBE_FULLY;
    } else if (IsBlocked(wanted, actual)) {
        result = PROBE_BLOCKED;
    }
    m_pCharacterProxy->SetPosition(position);
    m_DesiredVelocity = desired;
    // Without this, GetVelocity would go on reporting the trial's result instead of the last real
    // movement.
    m_pCharacterProxy->SetLinearVelocity(velocity);
    if (actualEndPt != nullptr) *actualEndPt = QvV3dSum(ToQv(position), actual);
    return result;
}

void CharacterProxy::FindNearestReachableNode(GraphNodeHandle& out) {
    PROXY_CHECK();
    ReachableNodeVisitor visitor(this);
    QvV3d at{0.0f, 0.0f, 0.0f};
    GetPosition(at);
    // The visitor does the choosing: it casts the active capsule towards the nodes it is offered
    // and keeps the first one that is clear.
    NavGraph::FindNearestNode(at, visitor);
    out = visitor.m_node;
}
