// Shape queries: placement, frame following, the world's penetration and
// closest-point queries, and their debug drawing.

#include "physics/shapequery.h"

#include "framework/core/entity/entity.h"
#include "framework/core/streamhandler/streamhandler.h"
#include "framework/mainloop/mainloop.h"
#include "framework/toolkits/debugtools/debugdraw.h"
#include "physics/physicsassert.h"
#include "physics/physicsbinding.h"
#include "physics/physicsconversions.h"
#include "physics/physicsdebugdisplay.h"
#include "physics/physicsmanager.h"
#include "physics/physicsproperty.h"
#include "vandre/src/qvcamera.h"

namespace {

// Places a collision volume and asks the physics world what it penetrates or comes near. The pose
// is edited in m_motion and then handed to m_Collidable, which is what the queries pass to the
// world, so code that changes m_motion must finish with SetTransform. Following a frame takes two
// steps: QueryFrame resolves it once, then a Follow call copies the entity's current pose before a
// query. The debug draws read a collector that an earlier query has filled.
const char* const kShapeExpression = "m_Collidable.getShape()";
const char* const kSphereExpression = "m_Collidable.getShape()->getClass() == &hkSphereShapeClass";
const char* const kEntityExpression = "mp_Entity";
constexpr float kTouchedBoxTolerance = 0.1f;

// A box drawn as the unit cube scaled to its size and centred on it.
void DrawBox(const PhysicsKit::Vector4& min, const PhysicsKit::Vector4& max, uint8_t r, uint8_t g, uint8_t b) {
    // The axis vectors carry full edge lengths, not half extents: min.x = 1 and max.x = 5 give
    // right.x = 4 and pos.x = 3.
    QvMatrix m{};
    m.right = {max.x - min.x, 0.0f, 0.0f};
    m.up = {0.0f, max.y - min.y, 0.0f};
    m.at = {0.0f, 0.0f, max.z - min.z};
    m.pos = {(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f, (min.z + max.z) * 0.5f};
    DebugDrawOrientedBox(&m, r, g, b);
}

}  // namespace

ShapeQueryBase::ShapeQueryBase() = default;

ShapeQueryBase::~ShapeQueryBase() { SetShape(nullptr); }

// The collidable holds the reference, so a caller that created the shape may drop its own
// afterwards, as PhysicsSphereQuery does.
void ShapeQueryBase::SetShape(const PhysicsKit::Shape* shape) { m_Collidable.SetShape(shape); }

void ShapeQueryBase::SetPosition(const QvV3d& position) {
    // Only the translation changes; the rotation set earlier stays in m_motion and is handed on
    // with it.
    QvV3dToHkVector4(position, m_motion.translation);
    m_Collidable.SetTransform(m_motion);
}

void ShapeQueryBase::SetRotation(const QvMatrix& matrix) {
    QvMatrixToHkRotation(matrix, m_motion.rotation);
    m_Collidable.SetTransform(m_motion);
}

// The resolved word is kept until the next call. SetEntity does not refresh it, so the frame must
// be resolved again after the entity changes.
void ShapeQueryBase::QueryFrame(const char* frame) {
    PHYSICS_ASSERT(mp_Entity != nullptr, kEntityExpression);
    if (mp_Entity == nullptr) return;
    FrameQuery query = 0;
    mp_Entity->QueryFrame(query, frame);
    m_frameQuery = query;
}

void ShapeQueryBase::FollowFramePosition() {
    PHYSICS_ASSERT(mp_Entity != nullptr, kEntityExpression);
    if (mp_Entity == nullptr) return;
    QvV3d position{};
    mp_Entity->GetFramePosition(position, m_frameQuery);
    SetPosition(position);
}

void ShapeQueryBase::FollowFrameMatrix() {
    PHYSICS_ASSERT(mp_Entity != nullptr, kEntityExpression);
    if (mp_Entity == nullptr) return;
    QvMatrix matrix{};
    mp_Entity->GetFrameMatrixOrthoNormal(matrix, m_frameQuery);
    // The translation is stored first because SetRotation leaves it alone and then hands both
    // parts to the collidable in one SetTransform.
    QvV3dToHkVector4(matrix.pos, m_motion.translation);
    SetRotation(matrix);
}

// A missing shape asserts, while a missing manager gives null quietly; both callers take null as
// nothing to query.
PhysicsKit::World* ShapeQueryBase::GetQueryWorld() const {
    PHYSICS_ASSERT(m_Collidable.GetShape() != nullptr, kShapeExpression);
    if (m_Collidable.GetShape() == nullptr) return nullptr;
    PhysicsManager* manager = PhysicsManager::GetSingletonPtr();
    return manager != nullptr ? manager->GetWorld() : nullptr;
}

void ShapeQueryBase::Execute(const PhysicsKit::CollisionInput& input, PhysicsKit::CdBodyPairCollector& collector) {
    // The reset comes before the world check, so a query that cannot run leaves no results from an
    // earlier one.
    collector.Reset();
    PhysicsKit::World* world = GetQueryWorld();
    if (world != nullptr) world->GetPenetrations(m_Collidable, input, collector);
}

void ShapeQueryBase::GetClosestPoints(const PhysicsKit::CollisionInput& input,
                                      PhysicsKit::CdPointCollector& collector) {
    collector.Reset();
    PhysicsKit::World* world = GetQueryWorld();
    if (world != nullptr) world->GetClosestPoints(m_Collidable, input, collector);
}

void ShapeQueryBase::DrawDebug(const PhysicsKit::AllCdBodyPairCollector& collector, uint8_t r, uint8_t g,
                               uint8_t b) {
    if (GetSystemFlag(0) == 0) return;
    if (!collector.pairs.empty()) r = 255, g = 255, b = 0;
    DebugDrawCollidable(&m_Collidable, r, g, b);
}

// ---- sphere ----

SphereShapeQuery::SphereShapeQuery(const PhysicsKit::SphereShape* sphere) { SetShape(sphere); }

PhysicsKit::SphereShape* SphereShapeQuery::GetSphere() const {
    const PhysicsKit::Shape* shape = m_Collidable.GetShape();
    PHYSICS_ASSERT(shape != nullptr, kShapeExpression);
    if (shape == nullptr) return nullptr;
    // Class records are compared by address, so only an exact SphereShape passes and a derived
    // class is refused. The static_cast below relies on this.
    const bool sphere = &shape->GetClass() == &PhysicsKit::SphereShape::s_class;
    PHYSICS_ASSERT(sphere, kSphereExpression);
    if (!sphere) return nullptr;
    return const_cast<PhysicsKit::SphereShape*>(static_cast<const PhysicsKit::SphereShape*>(shape));
}

void SphereShapeQuery::SetRadius(float radius) {
    PhysicsKit::SphereShape* sphere = GetSphere();
    if (sphere != nullptr) sphere->SetRadius(radius);
}

void SphereShapeQuery::DrawDebug(const PhysicsKit::AllCdBodyPairCollector& collector, uint8_t r, uint8_t g,
                                 uint8_t b) {
    if (GetSystemFlag(0) == 0) return;
    const PhysicsKit::SphereShape* sphere = GetSphere();
    if (sphere == nullptr) return;
    if (!collector.pairs.empty()) r = 255, g = 255, b = 0;
    const float radius = sphere->GetRadius();
    const QvV3d radii{radius, radius, radius};
    QvV3d centre{};
    HkVector4ToQvV3d(m_motion.translation, centre);
    DebugDrawEllipsoid(&centre, &radii, r, g, b);

    QvCamera* camera = MainLoop::Render::GetCamera();
    // The boxes are drawn between the camera's begin and end calls. The loop skips a pair with
    // continue and never returns, so the end call is still reached.
    if (camera == nullptr || QvCameraBeginUpdate(camera) == nullptr) return;
    for (const PhysicsKit::CollectedPair& pair : collector.pairs) {
        const PhysicsKit::Collidable* touched = pair.collidableB;
        if (touched == nullptr || touched->GetShape() == nullptr) continue;
        PhysicsKit::Vector4 min, max;
        // Without a sub-shape key the box covers the whole touched shape.
        if (pair.shapeKeyB == PhysicsKit::kInvalidShapeKey) {
            touched->GetShape()->GetAabb(touched->GetTransform(), kTouchedBoxTolerance, min, max);
            DrawBox(min, max, 0, 128, 128);
            continue;
        }
        // A bound character's pair names the sub-shape that penetrates.
        if (PhysicsProperty::GetBindingFromCollidable(touched) == nullptr) continue;
        const PhysicsKit::TransformShape* sub = PhysicsBinding::GetBoundSubShape(touched, pair.shapeKeyB);
        if (sub == nullptr || sub->GetChildShape() == nullptr) continue;
        // This goes from sub-shape to body to world: without rotation, a body at x = 10 and a
        // sub-shape at x = 2 place the child at x = 12.
        const PhysicsKit::Transform placed = HkTransformMultiply(touched->GetTransform(), sub->GetTransform());
        sub->GetChildShape()->GetAabb(placed, kTouchedBoxTolerance, min, max);
        DrawBox(min, max, 128, 0, 128);
    }
    QvCameraEndUpdate(camera);
}
