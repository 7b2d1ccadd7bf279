// Drawing of kit shapes, collidables, phantoms and query hits.

#include "physics/physicsdebugdisplay.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>
#include <vector>

#include "framework/core/streamhandler/streamhandler.h"
#include "framework/toolkits/debugtools/debugdraw.h"
#include "physics/physicsassert.h"
#include "physics/physicsconversions.h"
#include "physics/physicsmanager.h"
#include "platform/physics/kitshape.h"
#include "platform/physics/kitvehicle.h"
#include "platform/physics/kitworld.h"

namespace {

using namespace PhysicsKit;

// Shapes nest as their data says; a deeper nest than any real shape is cut
// rather than allowed to exhaust the stack.
constexpr int kMaxShapeDepth = 32;
// The marker for a shape no branch of DrawShape knows. It shows where the shape stands, not how
// large it is.
constexpr float kUnknownShapeRadius = 0.5f;

struct Colour {
    uint8_t r, g, b;
};

QvV3d Point(const Vector4& v) { return QvV3d{v.x, v.y, v.z}; }

// Expects a rigid transform. Each axis row comes out with the length of its rotation column, so a
// caller that wants a size scales the rows afterwards, as the box branch does.
QvMatrix EngineMatrix(const Transform& t) {
    QvMatrix m{};
    // Column i of the kit's rotation is the image of axis i: row i of the
    // engine's row-vector matrix.
    m.right = Point(t.rotation.col[0]);
    m.up = Point(t.rotation.col[1]);
    m.at = Point(t.rotation.col[2]);
    m.pos = Point(t.translation);
    return m;
}

// The three radii are equal, so the result is a ball and no rotation has to be passed.
void Ellipsoid(const Vector4& centre, float radius, Colour c) {
    const QvV3d at = Point(centre);
    const QvV3d radii{radius, radius, radius};
    DebugDrawEllipsoid(&at, &radii, c.r, c.g, c.b);
}

// Takes corners in the shape's own space and moves them through t here, so callers must not
// transform them first. The third corner is named d because c is the colour.
void Triangle(const Vector4& a, const Vector4& b, const Vector4& d, const Transform& t, Colour c) {
    const QvV3d p0 = Point(t.TransformPoint(a)), p1 = Point(t.TransformPoint(b)), p2 = Point(t.TransformPoint(d));
    DebugDrawTriangle(&p0, &p1, &p2, c.r, c.g, c.b);
}

float Dot3(const Vector4& a, const Vector4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The hull's faces as fans: the hull vertices on each face plane, in angle
// order around the face's centre.
void DrawHull(const ConvexVerticesShape& shape, const Transform& t, Colour c) {
    std::vector<Vector4> vertices, planes;
    if (shape.GetNumVertices() < 4 || !CreateConvexGeometry(shape.GetVertices(), shape.GetNumVertices(), vertices, planes))
        return;
    // The tolerance grows with the largest coordinate, since rounding error does too: a hull
    // reaching out to 9 gets 1e-4 x (1 + 9) = 0.001. With too tight a value, corners would drop
    // off their own faces and leave holes.
    float extent = 0.0f;
    for (const Vector4& v : vertices) extent = std::max({extent, std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)});
    const float onPlane = 1e-4f * (1.0f + extent);
    std::vector<std::pair<float, Vector4>> face;
    for (const Vector4& plane : planes) {
        face.clear();
        Vector4 centre{0, 0, 0, 0};
        for (const Vector4& v : vertices) {
            // A plane holds its normal in x, y, z and its offset in w, so points on it give dot +
            // w = 0.
            if (std::fabs(Dot3(plane, v) + plane.w) > onPlane) continue;
            face.push_back({0.0f, v});
            centre = Vector4{centre.x + v.x, centre.y + v.y, centre.z + v.z, 0};
        }
        // Fewer than three corners span no triangle. Leaving here also keeps the division below
        // away from a zero count.
        if (face.size() < 3) continue;
        const float n = float(face.size());
        centre = Vector4{centre.x / n, centre.y / n, centre.z / n, 0};
        // u and w are the face's two drawing axes: u runs from the centre to the first corner
        // found, and w is the plane normal crossed with u, so it lies in the face at right angles
        // to u. The length of w affects the angles but not their order.
        const Vector4 u{face[0].second.x - centre.x, face[0].second.y - centre.y, face[0].second.z - centre.z, 0};
        const Vector4 w{plane.y * u.z - plane.z * u.y, plane.z * u.x - plane.x * u.z, plane.x * u.y - plane.y * u.x, 0};
        for (auto& [angle, v] : face) {
            const Vector4 d{v.x - centre.x, v.y - centre.y, v.z - centre.z, 0};
            angle = std::atan2(Dot3(d, w), Dot3(d, u));
        }
        // Corners were gathered in vertex order, which may cross the face. Sorted by angle they
        // run around its rim, and where the circle starts does not matter to the fan.
        std::sort(face.begin(), face.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        // A face of n corners gives n - 2 triangles, all sharing the first corner: a quad gives
        // (0, 1, 2) and (0, 2, 3). This covers the face because a hull's faces are convex.
        for (size_t i = 1; i + 1 < face.size(); ++i) Triangle(face[0].second, face[i].second, face[i + 1].second, t, c);
    }
}

void DrawShape(const Shape* shape, Colour c, const Transform& t, int depth);

void DrawCollection(const ShapeCollection& collection, Colour c, const Transform& t, int depth) {
    // Keys are walked at most once each: a collection whose keys go round
    // would otherwise never end.
    const int count = collection.GetNumChildShapes();
    // A child may be built inside this buffer, so the pointer is used only until the next key is
    // fetched. Each nested collection has a buffer of its own on the stack, so drawing a child
    // does not overwrite its parent's.
    ShapeBuffer buffer;
    ShapeKey key = collection.GetFirstKey();
    for (int i = 0; i < count && key != kInvalidShapeKey; ++i, key = collection.GetNextKey(key)) {
        const Shape* child = collection.GetChildShape(key, buffer);
        PHYSICS_ASSERT(child != nullptr, "shape");
        if (child != nullptr) DrawShape(child, c, t, depth + 1);
    }
}

// The tests by exact type come first, so a class derived from, say, SphereShape does not match
// there and falls through to the casts, ending as the marker if none fits. Depth starts at 0 and
// grows with each nested shape. The null test must stay ahead of typeid, which throws on a
// dereferenced null pointer.
void DrawShape(const Shape* shape, Colour c, const Transform& t, int depth) {
    if (shape == nullptr || depth > kMaxShapeDepth) return;
    const std::type_info& type = typeid(*shape);
    if (type == typeid(TransformShape)) {
        const auto& s = static_cast<const TransformShape&>(*shape);
        // The outer transform is the left factor, so offsets add up on the way down and the child
        // is placed within its parent's frame.
        DrawShape(s.GetChildShape(), c, HkTransformMultiply(t, s.GetTransform()), depth + 1);
    } else if (type == typeid(SphereShape)) {
        Ellipsoid(t.translation, static_cast<const SphereShape&>(*shape).GetRadius(), c);
    } else if (type == typeid(CapsuleShape)) {
        const auto& s = static_cast<const CapsuleShape&>(*shape);
        // Only the two end balls are drawn; the cylinder between them is left out.
        Ellipsoid(t.TransformPoint(s.GetVertexA()), s.GetRadius(), c);
        Ellipsoid(t.TransformPoint(s.GetVertexB()), s.GetRadius(), c);
    } else if (type == typeid(BoxShape)) {
        // The wire cube has edge 1: twice the half extents give the full box.
        const Vector4& h = static_cast<const BoxShape&>(*shape).GetHalfExtents();
        QvMatrix m = EngineMatrix(t);
        // Each axis row is scaled by its own extent: half extents (1, 2, 3) give edges 2, 4 and 6.
        // The position row stays as it is, because the cube is centred on it.
        m.right = QvV3d{m.right.x * 2 * h.x, m.right.y * 2 * h.x, m.right.z * 2 * h.x};
        m.up = QvV3d{m.up.x * 2 * h.y, m.up.y * 2 * h.y, m.up.z * 2 * h.y};
        m.at = QvV3d{m.at.x * 2 * h.z, m.at.y * 2 * h.z, m.at.z * 2 * h.z};
        DebugDrawOrientedBox(&m, c.r, c.g, c.b);
    } else if (type == typeid(TriangleShape)) {
        const auto& s = static_cast<const TriangleShape&>(*shape);
        Triangle(s.GetVertex(0), s.GetVertex(1), s.GetVertex(2), t, c);
    } else if (const auto* bv = dynamic_cast<const BvShape*>(shape)) {
        DrawShape(bv->GetChildShape(), c, t, depth + 1);
    } else if (const auto* tree = dynamic_cast<const BvTreeShape*>(shape)) {
        if (tree->GetShapeCollection() != nullptr) DrawCollection(*tree->GetShapeCollection(), c, t, depth + 1);
    } else if (const auto* collection = dynamic_cast<const ShapeCollection*>(shape)) {
        DrawCollection(*collection, c, t, depth);
    } else if (const auto* hull = dynamic_cast<const ConvexVerticesShape*>(shape)) {
        DrawHull(*hull, t, c);
    } else {
        Ellipsoid(t.translation, kUnknownShapeRadius, c);
    }
}

// Callers test this before walking shapes or gathering bodies, which saves that work while drawing
// is off.
bool Drawing() { return GetSystemFlag(0) != 0; }

const World* ManagerWorld() {
    PhysicsManager* manager = PhysicsManager::GetSingletonPtr();
    return manager != nullptr ? manager->GetWorld() : nullptr;
}

void DrawInAddressColour(const Collidable* collidable) {
    uint8_t r, g, b;
    PhysicsAddressColour(collidable, r, g, b);
    DebugDrawCollidable(collidable, r, g, b);
}

// One list is reused for the states and emptied before each, so bodies of an earlier state are not
// drawn again with the next.
void DrawBodies(std::initializer_list<World::IslandState> states) {
    const World* world = ManagerWorld();
    if (world == nullptr || !Drawing()) return;
    std::vector<RigidBody*> bodies;
    for (World::IslandState state : states) {
        bodies.clear();
        world->GetBodies(state, bodies);
        for (const RigidBody* body : bodies) DrawInAddressColour(body->GetCollidable());
    }
}

// The colour comes from the whole collidable's address, not from the child, so hits on different
// children of one body look alike.
void DrawHit(const Collidable* collidable, ShapeKey key) {
    uint8_t r, g, b;
    PhysicsHitColour(collidable, r, g, b);
    DebugDrawCollidableKey(collidable, key, r, g, b);
}

}  // namespace

// Address 0x12345678 gives red 0x78 = 120 and green 0x56 = 86. Only the low 16 bits count, so
// objects whose addresses agree there share a colour. The fixed blue sets these apart from hit
// colours, whose fixed channel is red.
void PhysicsAddressColour(const void* object, uint8_t& red, uint8_t& green, uint8_t& blue) {
    const uintptr_t address = reinterpret_cast<uintptr_t>(object);
    red = uint8_t(address & 0xFF);
    green = uint8_t((address >> 8) & 0xFF);
    blue = 255;
}

// Only the low byte counts: 0x78 gives green 8 x 16 = 128 and blue 0x70 = 112. Both stay at or
// below 240, so nothing overflows.
void PhysicsHitColour(const void* object, uint8_t& red, uint8_t& green, uint8_t& blue) {
    const uintptr_t address = reinterpret_cast<uintptr_t>(object);
    red = 255;
    green = uint8_t((address & 0x0F) * 16);
    blue = uint8_t(address & 0xF0);
}

// The public entry to the recursion, which it starts at depth 0. The drawing flag is read here
// once for the whole shape tree.
void DebugDrawShape(const Shape* shape, uint8_t red, uint8_t green, uint8_t blue, const Transform* transform) {
    if (!Drawing() || shape == nullptr) return;
    DrawShape(shape, Colour{red, green, blue}, transform != nullptr ? *transform : Transform::Identity(), 0);
}

void DebugDrawCollidable(const Collidable* collidable, uint8_t red, uint8_t green, uint8_t blue) {
    if (collidable == nullptr) return;
    const Transform transform = collidable->GetTransform();
    DebugDrawShape(collidable->GetShape(), red, green, blue, &transform);
}

void DebugDrawCollidableKey(const Collidable* collidable, ShapeKey key, uint8_t red, uint8_t green, uint8_t blue) {
    if (collidable == nullptr || !Drawing()) return;
    const Shape* shape = collidable->GetShape();
    const ShapeCollection* collection = shape != nullptr ? dynamic_cast<const ShapeCollection*>(shape) : nullptr;
    // Without a usable key, or when the root shape is not itself a collection, there is no child
    // to pick out, so the whole collidable is drawn.
    if (key == kInvalidShapeKey || collection == nullptr) {
        DebugDrawCollidable(collidable, red, green, blue);
        return;
    }
    // Must live until the child has been drawn, as the child may lie inside it.
    ShapeBuffer buffer;
    const Shape* child = collection->GetChildShape(key, buffer);
    PHYSICS_ASSERT(child != nullptr, "shape");
    if (child == nullptr) return;
    const Transform transform = collidable->GetTransform();
    DebugDrawShape(child, red, green, blue, &transform);
}

void DebugDrawPhantom(const Phantom* phantom, uint8_t red, uint8_t green, uint8_t blue) {
    if (phantom == nullptr || !Drawing()) return;
    const auto* box = dynamic_cast<const AabbPhantom*>(phantom);
    if (box == nullptr) {
        DebugDrawCollidable(phantom->GetCollidable(), red, green, blue);
        return;
    }
    Vector4 min, max;
    box->GetAabb(min, max);
    // The box is aligned to the world axes, so the rows are plain edge lengths and no rotation
    // enters. Corners (0, 0, 0) and (2, 4, 6) give edges 2, 4, 6 about the centre (1, 2, 3).
    QvMatrix m{};
    m.right = QvV3d{max.x - min.x, 0, 0};
    m.up = QvV3d{0, max.y - min.y, 0};
    m.at = QvV3d{0, 0, max.z - min.z};
    m.pos = QvV3d{(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f, (min.z + max.z) * 0.5f};
    DebugDrawOrientedBox(&m, red, green, blue);
}

void DebugDrawAllPhantoms() {
    const World* world = ManagerWorld();
    if (world == nullptr || !Drawing()) return;
    for (const Phantom* phantom : world->GetPhantoms()) {
        uint8_t r, g, b;
        // The phantom's own address picks the colour here, while bodies are coloured by the
        // address of their collidable.
        PhysicsAddressColour(phantom, r, g, b);
        DebugDrawPhantom(phantom, r, g, b);
    }
}

void DebugDrawAllSimulated() { DrawBodies({World::IslandState::Active, World::IslandState::Inactive}); }

void DebugDrawAllFixed() { DrawBodies({World::IslandState::Fixed}); }

// Draws once per collected point, so a body touched at several points is drawn several times in
// the same colour.
void DebugDrawPointHits(const AllCdPointCollector& collector) {
    for (const CollectedPoint& point : collector.hits) DrawHit(point.collidableB, point.shapeKeyB);
}

void DebugDrawPairHits(const AllCdBodyPairCollector& collector) {
    for (const CollectedPair& pair : collector.pairs) DrawHit(pair.collidableB, pair.shapeKeyB);
}
