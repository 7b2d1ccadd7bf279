// Shapes and the Bullet shapes that stand for them.

#include "platform/physics/kitshape.h"

#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>
#include <BulletCollision/CollisionShapes/btMultiSphereShape.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>

#include <algorithm>

#include "platform/physics/kitinternal.h"

namespace PhysicsKit {

// Turns the kit's shape objects into Bullet collision shapes. A shape keeps at most one Bullet
// shape, made by its BuildBulletShape when GetBulletShape first needs it, and the Bullet shape's
// user pointer leads back to the kit shape. Composite shapes hold counted references on their
// children, while their Bullet compounds and meshes hold bare pointers into those children, so
// their destructors drop the Bullet shape before the references. Triangle walks consult the
// collision filter per shape key, but only while a pair context is set. Shapes that can change
// after construction update an already built Bullet shape in place, so that pointers to it stay
// good.
const ClassInfo Shape::s_class = {"Shape", &ReferencedObject::s_class};
const ClassInfo ShapeCollection::s_class = {"ShapeCollection", &Shape::s_class};

namespace {
// A length a shape is built from: finite and not negative, else 0 (reported),
// so Bullet never sees a shape without bounds.
float CheckedLength(float value) {
    // NaN already fails the comparison with zero; isfinite is there to stop positive infinity.
    // CheckedLength(-0.5f) reports and gives 0.
    if (std::isfinite(value) && value >= 0.0f) return value;
    KIT_ASSERT_MSG(kReportBadArgument, "shape size is negative or not finite");
    return 0.0f;
}
// Each axis is judged alone, so {1, -2, 3} becomes {1, 0, 3}, a flat box that keeps its good
// sides.
Vector4 CheckedExtents(const Vector4& v) {
    return {CheckedLength(v.x), CheckedLength(v.y), CheckedLength(v.z), 0.0f};
}
// One bad coordinate moves the whole point to the origin. The point is replaced and not dropped,
// so a shape keeps the number of vertices it was given.
Vector4 CheckedPoint(const Vector4& v) {
    if (v.IsFinite3()) return v;
    KIT_ASSERT_MSG(kReportNotFinite, "shape vertex is not finite");
    return {0.0f, 0.0f, 0.0f, v.w};
}
}  // namespace

bool IsCollectionType(int32_t type) {
    return type == kShapeCollection || type == kShapeTriangleCollection || type == kShapeList;
}
bool IsBvTreeType(int32_t type) { return type == kShapeBvTree || type == kShapeBvTreeMopp; }

namespace {

// Boxes that merely touch count as overlapping: a box ending at x = 1 meets one starting at x = 1.
// Flat triangles, whose box has no thickness on some axis, depend on this.
bool BoxesOverlap(const btVector3& minA, const btVector3& maxA, const btVector3& minB,
                  const btVector3& maxB) {
    return minA.x() <= maxB.x() && maxA.x() >= minB.x() && minA.y() <= maxB.y() &&
           maxA.y() >= minB.y() && minA.z() <= maxB.z() && maxA.z() >= minB.z();
}

// Passes on only the triangles the filter allows against the other body of
// the pair being worked on; refused ones are skipped and the walk goes on.
class FilteringTriangleCallback : public btTriangleCallback {
public:
    FilteringTriangleCallback(btTriangleCallback* inner, const btCollisionShape* self,
                              const ShapeCollection& collection)
        : m_inner(inner), m_self(self), m_collection(collection) {}
    // Bullet's triangle index doubles as the shape key. That holds because the tree is made from a
    // single part with triangles in key order, which is also why partId plays no role in the
    // question.
    void processTriangle(btVector3* triangle, int partId, int triangleIndex) override {
        if (AllowChildInPair(m_self, m_collection, ShapeKey(triangleIndex))) {
            m_inner->processTriangle(triangle, partId, triangleIndex);
        }
    }

private:
    btTriangleCallback* m_inner;
    const btCollisionShape* m_self;
    const ShapeCollection& m_collection;
};

// The radius of a collection's triangles (its first child's): the shell
// Bullet's triangles take from their mesh's margin.
float TriangleRadius(const ShapeCollection& collection) {
    // Only the first child is asked, so one radius stands for the whole collection. An empty
    // collection, or one whose first child is no triangle, gives 0. The buffer has to outlive
    // `first`, since a mesh builds its child inside it.
    const ShapeKey key = collection.GetFirstKey();
    if (key == kInvalidShapeKey) return 0.0f;
    ShapeBuffer buffer;
    const Shape* first = collection.GetChildShape(key, buffer);
    return first != nullptr && first->GetType() == kShapeTriangle ? static_cast<const TriangleShape*>(first)->GetRadius()
                                                                   : 0.0f;
}

// A collection of triangles without a tree: every walk visits each child.
class CollectionConcaveShape : public btConcaveShape {
public:
    // Takes no reference on the collection: it is owned either by that collection itself or by a
    // BvTreeShape that holds a reference on it.
    explicit CollectionConcaveShape(const ShapeCollection* collection) : m_collection(collection) {
        // Bullet reads its custom concave type as a distance field; this
        // type has no special case in its dispatch or casts.
        m_shapeType = FAST_CONCAVE_MESH_PROXYTYPE;
        setMargin(TriangleRadius(*collection));
    }
    void getAabb(const btTransform& t, btVector3& aabbMin, btVector3& aabbMax) const override {
        Vector4 mn, mx;
        // The tolerance is 0 because the collection's own bounds already include its radius, as
        // MeshShape's do.
        m_collection->GetAabb(FromBt(t), 0.0f, mn, mx);
        aabbMin = ToBt(mn);
        aabbMax = ToBt(mx);
    }
    void processAllTriangles(btTriangleCallback* callback, const btVector3& aabbMin,
                             const btVector3& aabbMax) const override {
        ShapeBuffer buffer;
        for (ShapeKey key = m_collection->GetFirstKey(); key != kInvalidShapeKey;
             key = m_collection->GetNextKey(key)) {
            // The child may live in `buffer` and is replaced by the next call, so its vertices are
            // copied into `v` before anything else uses them. Null children and children that are
            // not triangles yield nothing.
            const Shape* child = m_collection->GetChildShape(key, buffer);
            if (child == nullptr || child->GetType() != kShapeTriangle) continue;
            const auto* triangle = static_cast<const TriangleShape*>(child);
            btVector3 v[3] = {ToBt(triangle->GetVertex(0)), ToBt(triangle->GetVertex(1)),
                              ToBt(triangle->GetVertex(2))};
            btVector3 mn = v[0], mx = v[0];
            for (int i = 1; i < 3; ++i) {
                mn.setMin(v[i]);
                mx.setMax(v[i]);
            }
            // The cheap box test comes before the filter, so the filter is asked only about
            // triangles near the query box.
            if (!BoxesOverlap(mn, mx, aabbMin, aabbMax)) continue;
            // Without a pair context there is no other body to filter against, and every
            // overlapping triangle is passed on.
            if (g_pairContext != nullptr &&
                !AllowChildInPair(this, *m_collection, key)) {
                continue;
            }
            // The key travels as the triangle index, with part 0, matching what
            // FilteredBvhMeshShape reports, so a receiver can turn the index back into a key in
            // both cases.
            callback->processTriangle(v, 0, int(key));
        }
    }
    void calculateLocalInertia(btScalar, btVector3& inertia) const override { inertia.setZero(); }
    void setLocalScaling(const btVector3& scaling) override { m_scaling = scaling; }
    const btVector3& getLocalScaling() const override { return m_scaling; }
    const char* getName() const override { return "LayerCollection"; }

private:
    const ShapeCollection* m_collection;
    btVector3 m_scaling{1, 1, 1};
};

// Bullet's triangle-mesh tree, with the filter asked for each triangle while
// a pair is being worked on.
class FilteredBvhMeshShape : public btBvhTriangleMeshShape {
public:
    // The two flags ask for quantized bounds and for the tree to be built at once. The base
    // constructor therefore reads the mesh immediately, and its vertices and indices must already
    // be in place.
    FilteredBvhMeshShape(btStridingMeshInterface* mesh, const ShapeCollection* collection)
        : btBvhTriangleMeshShape(mesh, true, true), m_collection(collection) {}
    void processAllTriangles(btTriangleCallback* callback, const btVector3& aabbMin,
                             const btVector3& aabbMax) const override {
        // Outside a pair the walk goes straight to Bullet and pays nothing for filtering.
        if (g_pairContext == nullptr) {
            btBvhTriangleMeshShape::processAllTriangles(callback, aabbMin, aabbMax);
            return;
        }
        FilteringTriangleCallback filtered(callback, this, *m_collection);
        btBvhTriangleMeshShape::processAllTriangles(&filtered, aabbMin, aabbMax);
    }

private:
    const ShapeCollection* m_collection;
};

// A compound that owns the extra wrappers it was built with.
class OwningCompoundShape : public btCompoundShape {
public:
    OwningCompoundShape() : btCompoundShape(true, 0) {}
    // Deletes only the wrappers in m_owned. The other children belong to their kit shapes, and
    // btCompoundShape does not delete children itself.
    ~OwningCompoundShape() override {
        for (int i = 0; i < m_owned.size(); ++i) delete m_owned[i];
    }
    btAlignedObjectArray<btCollisionShape*> m_owned;
};

// A list's compound: each key's Bullet child index (-1 for a child without a
// Bullet shape), and the list's bounding shape, when it has one, as its box.
// Moved children leave the compound's own box stale until it is next asked.
class ListCompoundShape : public OwningCompoundShape {
public:
    explicit ListCompoundShape(const ListShape* list) : m_list(list) {}
    // The bounding shape wins whenever it has a Bullet shape; the children's box is then neither
    // used nor refreshed. Otherwise a stale box is recomputed here once, however many children
    // have moved since the last question: ten moves followed by one query cost one recalculation.
    void getAabb(const btTransform& t, btVector3& aabbMin, btVector3& aabbMax) const override {
        const Shape* bound = m_list->GetBoundingShape();
        if (btCollisionShape* shape = bound != nullptr ? bound->GetBulletShape() : nullptr) {
            shape->getAabb(t, aabbMin, aabbMax);
            return;
        }
        if (m_boundsStale) {
            const_cast<ListCompoundShape*>(this)->recalculateLocalAabb();
            m_boundsStale = false;
        }
        btCompoundShape::getAabb(t, aabbMin, aabbMax);
    }
    const ListShape* m_list;
    // Keys and Bullet indices drift apart once a child has no Bullet shape: for three children
    // with the middle one lacking a shape, this holds 0, -1, 1.
    btAlignedObjectArray<int> m_indexOfKey;
    btAlignedObjectArray<bool> m_flattened;  // per key: placed in this compound itself
    mutable bool m_boundsStale = false;
};

}  // namespace

// ---- Shape ----

Shape::~Shape() { delete m_bullet; }

// A null result is not remembered, so a shape that could not be built is tried again on the next
// call. The returned pointer stays owned by this shape, and callers must not delete it.
btCollisionShape* Shape::GetBulletShape() const {
    if (m_bullet == nullptr) {
        InstallBulletHooks();
        m_bullet = BuildBulletShape();
        if (m_bullet != nullptr) m_bullet->setUserPointer(const_cast<Shape*>(this));
    }
    return m_bullet;
}

// Takes ownership of `shape` and deletes the one held before. Passing null frees the Bullet shape
// early, which composite destructors use while their children are still alive; ~Shape then finds
// nothing left to delete.
void Shape::SetBulletShape(btCollisionShape* shape) const {
    delete m_bullet;
    m_bullet = shape;
}

void Shape::GetAabb(const Transform& transform, float tolerance, Vector4& min,
                    Vector4& max) const {
    btCollisionShape* shape = GetBulletShape();
    // A shape with nothing to collide is a single point at its placement, and the tolerance is not
    // added to it.
    if (shape == nullptr) {
        min = max = transform.translation;
        return;
    }
    btVector3 mn, mx;
    shape->getAabb(ToBt(transform), mn, mx);
    // The tolerance moves both sides outwards: a box from -1 to 1 with tolerance 0.1 becomes -1.1
    // to 1.1.
    const btVector3 widen(tolerance, tolerance, tolerance);
    min = FromBt(mn - widen);
    max = FromBt(mx + widen);
}

// ---- convex shapes ----

SphereShape::SphereShape(float radius) : m_radius(CheckedLength(radius)) {}

// Unlike the constructor, which replaces a bad radius with 0, this refuses it and keeps the old
// one. m_radius is stored first because GetBulletShape may build the sphere right here, from that
// field. An existing sphere is resized in place, so compounds that point to it remain valid.
bool SphereShape::SetRadius(float radius) {
    KIT_CHECK(std::isfinite(radius) && radius >= 0.0f, false, kReportBadArgument);
    m_radius = radius;
    if (btCollisionShape* shape = GetBulletShape()) {
        static_cast<btSphereShape*>(shape)->setUnscaledRadius(radius);
    }
    return true;
}

btCollisionShape* SphereShape::BuildBulletShape() const { return new btSphereShape(m_radius); }

CapsuleShape::CapsuleShape(const Vector4& vertexA, const Vector4& vertexB, float radius)
    : m_a(CheckedPoint(vertexA)), m_b(CheckedPoint(vertexB)), m_radius(CheckedLength(radius)) {}

btCollisionShape* CapsuleShape::BuildBulletShape() const {
    // A segment centred on the origin along an axis is Bullet's own capsule,
    // whose support function costs a third of the hull's.
    const Vector4 half = (m_b - m_a) * 0.5f;
    const Vector4 mid = (m_a + m_b) * 0.5f;
    // The comparisons are exact on purpose: the slightest offset or tilt falls through to the
    // general form below, which is right for any end points.
    if (mid.x == 0.0f && mid.y == 0.0f && mid.z == 0.0f) {
        // Bullet's height is the distance between the sphere centres, without the caps. End points
        // (0, -1, 0) and (0, 1, 0) give half.y = 1 and a height of 2. Two end points both at the
        // origin also land here, with height 0, which is a sphere.
        if (half.x == 0.0f && half.z == 0.0f) return new btCapsuleShape(m_radius, 2.0f * std::fabs(half.y));
        if (half.y == 0.0f && half.z == 0.0f) return new btCapsuleShapeX(m_radius, 2.0f * std::fabs(half.x));
        if (half.x == 0.0f && half.y == 0.0f) return new btCapsuleShapeZ(m_radius, 2.0f * std::fabs(half.z));
    }
    // Two spheres' hull is the capsule, with any end points.
    const btVector3 centres[2] = {ToBt(m_a), ToBt(m_b)};
    const btScalar radii[2] = {m_radius, m_radius};
    // Bullet copies the centres and radii, so the local arrays may go out of scope.
    return new btMultiSphereShape(centres, radii, 2);
}

BoxShape::BoxShape(const Vector4& halfExtents, float radius, Faces faces)
    : m_halfExtents(CheckedExtents(halfExtents)), m_radius(CheckedLength(radius)), m_faces(faces == Faces::kWith) {}

namespace {

// Bullet's box includes its margin; the shell lies outside ours.
btBoxShape* BuildBox(void* storage, const Vector4& halfExtents, float radius, bool faces) {
    // Half extents of 1 with a radius of 0.05 give a Bullet box of 1.05. Setting the margin to
    // 0.05 afterwards keeps that outer size and puts the core back at 1.
    const btVector3 extents = ToBt(halfExtents) + btVector3(radius, radius, radius);
    auto* box = storage != nullptr ? new (storage) btBoxShape(extents) : new btBoxShape(extents);
    box->setMargin(radius);
    // Its faces, for the clipped patch a box gets against a mesh triangle.
    if (faces) box->initializePolyhedralFeatures();
    return box;
}

}  // namespace

btCollisionShape* BoxShape::BuildBulletShape() const { return BuildBox(nullptr, m_halfExtents, m_radius, m_faces); }

// If no Bullet box exists yet, storing the extents is enough, because the later build reads them.
// Bad lengths become 0, as in the constructor.
void BoxShape::SetHalfExtents(const Vector4& halfExtents) {
    m_halfExtents = CheckedExtents(halfExtents);
    auto* box = static_cast<btBoxShape*>(GetBuiltBulletShape());
    if (box == nullptr) return;
    // Made again in its own storage, so that the resized box holds exactly
    // what a new one of that size would.
    void* user = box->getUserPointer();
    // Only the destructor runs; the memory is kept, so the new box has the same address and
    // compounds or bodies pointing to it need no update. The user pointer is read beforehand
    // because it is lost with the old box.
    box->~btBoxShape();
    BuildBox(box, m_halfExtents, m_radius, m_faces)->setUserPointer(user);
}

TriangleShape::TriangleShape(const Vector4& v0, const Vector4& v1, const Vector4& v2, float radius)
    : m_vertices{CheckedPoint(v0), CheckedPoint(v1), CheckedPoint(v2)}, m_radius(CheckedLength(radius)) {}

btCollisionShape* TriangleShape::BuildBulletShape() const {
    auto* triangle =
        new btTriangleShape(ToBt(m_vertices[0]), ToBt(m_vertices[1]), ToBt(m_vertices[2]));
    // Replaces Bullet's default margin with this triangle's radius, the same value TriangleRadius
    // gives to whole meshes.
    triangle->setMargin(m_radius);
    return triangle;
}

ConvexVerticesShape::ConvexVerticesShape(const Vector4* vertices, int count, float radius)
    : m_radius(CheckedLength(radius)) {
    // Leaves the shape without vertices, for which BuildBulletShape answers null.
    if (vertices == nullptr || count <= 0) {
        KIT_ASSERT_MSG(kReportBadArgument, "convex vertices shape without vertices");
        return;
    }
    m_vertices.reserve(size_t(count));
    for (int i = 0; i < count; ++i) m_vertices.push_back(CheckedPoint(vertices[i]));
}

btCollisionShape* ConvexVerticesShape::BuildBulletShape() const {
    if (m_vertices.empty()) return nullptr;
    auto* hull = new btConvexHullShape();
    // The false puts off the bounds, which would otherwise be recomputed for each point; one call
    // after the loop does it for all of them.
    for (const Vector4& v : m_vertices) hull->addPoint(ToBt(v), false);
    hull->recalcLocalAabb();
    hull->setMargin(m_radius);
    return hull;
}

// ---- collections ----

void ShapeBuffer::Clear() {
    // Runs the destructor in place through the virtual base and frees no memory, since the object
    // lives in the buffer's own storage. Its reference count is not consulted, so a child handed
    // out from the buffer is gone after this. Clearing twice is harmless, as m_live is null by
    // then.
    if (m_live != nullptr) static_cast<ReferencedObject*>(m_live)->~ReferencedObject();
    m_live = nullptr;
}

btCollisionShape* ShapeCollection::BuildBulletShape() const {
    return new CollectionConcaveShape(this);
}

MeshShape::MeshShape(float radius) : m_radius(CheckedLength(radius)) {}

// The returned index is what AddTriangle expects: 0 for the first vertex, 1 for the next. A
// refused vertex adds nothing and gives -1, so the indices of the others do not shift.
int MeshShape::AddVertex(const Vector4& v) {
    KIT_CHECK(v.IsFinite3(), -1, kReportNotFinite);
    m_vertices.push_back(v);
    return int(m_vertices.size()) - 1;
}

// Vertices have to be added before the triangles that name them. Each triangle appends three
// indices and one filter word, which keeps m_indices at three times the length of m_words; the
// third triangle has key 2 and uses indices 6 to 8.
bool MeshShape::AddTriangle(uint32_t i0, uint32_t i1, uint32_t i2) {
    const size_t n = m_vertices.size();
    KIT_CHECK(i0 < n && i1 < n && i2 < n, false, kReportBadArgument);
    m_indices.insert(m_indices.end(), {i0, i1, i2});
    m_words.push_back(0);
    return true;
}

bool MeshShape::SetCollisionFilterInfo(ShapeKey key, uint32_t word) {
    KIT_CHECK(key < m_words.size(), false, kReportInvalidKey);
    m_words[key] = word;
    return true;
}

// With three triangles the walk goes 0, 1, 2, then kInvalidShapeKey. The invalid key is its own
// successor, so a walk that has ended stays ended.
ShapeKey MeshShape::GetNextKey(ShapeKey key) const {
    return key != kInvalidShapeKey && key + 1 < m_words.size() ? key + 1 : kInvalidShapeKey;
}

// The triangle is made on demand inside `buffer` and lasts only until the buffer is cleared or
// reused. Callers must not keep the pointer.
const Shape* MeshShape::GetChildShape(ShapeKey key, ShapeBuffer& buffer) const {
    KIT_CHECK(key < m_words.size(), nullptr, kReportInvalidKey);
    const uint32_t* t = &m_indices[size_t(key) * 3];
    return buffer.Emplace<TriangleShape>(m_vertices[t[0]], m_vertices[t[1]], m_vertices[t[2]],
                                         m_radius);
}

uint32_t MeshShape::GetCollisionFilterInfo(ShapeKey key) const {
    KIT_CHECK(key < m_words.size(), 0u, kReportInvalidKey);
    return m_words[key];
}

// Hands out pointers into the mesh's own vectors, and BvTreeShape keeps them for its tree. Adding
// vertices or triangles may move those vectors, so a mesh has to be complete before a tree is
// built over it.
bool MeshShape::GetTriangleArrays(TriangleArrays& out) const {
    out.vertices = m_vertices.data();
    out.numVertices = int(m_vertices.size());
    out.indices = m_indices.data();
    out.numTriangles = int(m_words.size());
    return true;
}

void VerticesAabb(const std::vector<Vector4>& vertices, const Transform& transform, float widen, Vector4& min,
                  Vector4& max) {
    // The limits start inverted so that the first vertex sets both. With no vertices they stay
    // inverted, min above max.
    min = {FLT_MAX, FLT_MAX, FLT_MAX};
    max = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (const Vector4& v : vertices) {
        // Each vertex is transformed before it is measured, which gives a tighter box under
        // rotation than turning a local box would.
        const Vector4 p = transform.TransformPoint(v);
        min = {std::min(min.x, p.x), std::min(min.y, p.y), std::min(min.z, p.z)};
        max = {std::max(max.x, p.x), std::max(max.y, p.y), std::max(max.z, p.z)};
    }
    min = min - Vector4{widen, widen, widen};
    max = max + Vector4{widen, widen, widen};
}

// Answers from the vertices and must not go through Shape::GetAabb: that asks the Bullet shape,
// and CollectionConcaveShape asks the collection back, without end. A tolerance of 0.1 and a
// radius of 0.05 widen each side by 0.15.
void MeshShape::GetAabb(const Transform& transform, float tolerance, Vector4& min,
                        Vector4& max) const {
    VerticesAabb(m_vertices, transform, tolerance + m_radius, min, max);
}

ListShape::ListShape(const Shape* const* children, int count) {
    if (children == nullptr || count < 0) {
        KIT_ASSERT_MSG(kReportNullObject, "list shape without children");
        return;
    }
    for (int i = 0; i < count; ++i) {
        if (children[i] == nullptr) {
            KIT_ASSERT_MSG(kReportNullObject, "list shape with a null child");
            // The list is all or nothing: references taken on the earlier children are given back,
            // and the list stays empty.
            for (const Shape* c : m_children) const_cast<Shape*>(c)->RemoveReference();
            m_children.clear();
            return;
        }
        // One reference is taken per entry, so a child listed twice is held twice, and the
        // destructor releases it twice.
        const_cast<Shape*>(children[i])->AddReference();
        m_children.push_back(children[i]);
    }
    m_words.assign(m_children.size(), 0);
}

ListShape::~ListShape() {
    // The compound points at Bullet shapes owned by the children, and the releases below may
    // delete those, so the compound goes first.
    SetBulletShape(nullptr);
    for (const Shape* c : m_children) const_cast<Shape*>(c)->RemoveReference();
}

bool ListShape::SetCollisionFilterInfo(ShapeKey key, uint32_t word) {
    KIT_CHECK(key < m_words.size(), false, kReportInvalidKey);
    m_words[key] = word;
    return true;
}

ShapeKey ListShape::GetNextKey(ShapeKey key) const {
    return key != kInvalidShapeKey && key + 1 < m_children.size() ? key + 1 : kInvalidShapeKey;
}

// The children are lasting objects held by the list, so the buffer stays unused and the pointer is
// good for as long as the list lives.
const Shape* ListShape::GetChildShape(ShapeKey key, ShapeBuffer&) const {
    KIT_CHECK(key < m_children.size(), nullptr, kReportInvalidKey);
    return m_children[key];
}

uint32_t ListShape::GetCollisionFilterInfo(ShapeKey key) const {
    KIT_CHECK(key < m_words.size(), 0u, kReportInvalidKey);
    return m_words[key];
}

// A move has to reach up to three places: the transform shape's own field, its own compound if
// built, and this list's compound if built. All checks come first, so a refused call changes
// nothing.
bool ListShape::SetChildTransform(ShapeKey key, const Transform& transform) {
    KIT_CHECK(key < m_children.size(), false, kReportInvalidKey);
    KIT_CHECK(m_children[key]->GetType() == kShapeTransform, false, kReportBadArgument);
    KIT_CHECK(IsFinite(transform), false, kReportNotFinite);
    auto* child = const_cast<TransformShape*>(static_cast<const TransformShape*>(m_children[key]));
    child->m_transform = transform;
    const btTransform placed = ToBt(transform);
    // A transform shape's compound has exactly one child, hence index 0.
    if (auto* own = static_cast<btCompoundShape*>(child->GetBuiltBulletShape())) own->updateChildTransform(0, placed);
    auto* compound = static_cast<ListCompoundShape*>(GetBuiltBulletShape());
    if (compound == nullptr) return true;  // built later from the new placement
    const int index = compound->m_indexOfKey[int(key)];
    if (index >= 0) {
        // The tree leaf is refitted now; the compound's own box waits.
        compound->updateChildTransform(index, compound->m_flattened[int(key)] ? placed : btTransform::getIdentity(),
                                       false);
        compound->m_boundsStale = true;
    }
    return true;
}

namespace {
// The shape a list child stands for in the list's compound when placed there
// directly: a transform shape's child, else the child itself.
const Shape* PlacedChild(const Shape* child) {
    if (child->GetType() != kShapeTransform) return child;
    const Shape* inner = static_cast<const TransformShape*>(child)->GetChildShape();
    return inner != nullptr ? inner : child;
}
}  // namespace

btCollisionShape* ListShape::BuildBulletShape() const {
    auto* compound = new ListCompoundShape(this);
    for (const Shape* child : m_children) {
        btTransform placement = btTransform::getIdentity();
        const Shape* placed = child;
        // A transform child is placed in the compound itself, so a move
        // updates one child; not when its shape stands elsewhere in the list
        // too, since the filter tells children apart by their Bullet shapes.
        const Shape* inner = PlacedChild(child);
        // The count includes the child itself, so 1 means that its inner shape stands nowhere
        // else. In a list of T and S, where T transforms S, the count is 2: T goes in as its own
        // compound at identity, and S as itself.
        if (inner != child &&
            std::count_if(m_children.begin(), m_children.end(),
                          [&](const Shape* other) { return PlacedChild(other) == inner || other == inner; }) == 1) {
            placement = ToBt(static_cast<const TransformShape*>(child)->GetTransform());
            placed = inner;
        }
        // Pushed before the null check below, so that both per-key arrays get an entry for every
        // child and can be indexed by key.
        compound->m_flattened.push_back(placed != child);
        btCollisionShape* shape = placed->GetBulletShape();
        if (shape == nullptr) {
            compound->m_indexOfKey.push_back(-1);
            continue;
        }
        // A child used twice gets a wrapper of its own, so that each Bullet
        // child names exactly one key for the filter.
        for (int i = 0; i < compound->getNumChildShapes(); ++i) {
            if (compound->getChildShape(i) == shape) {
                // In a list holding S twice, key 0 gets S's own Bullet shape and key 1 gets this
                // wrapper around it. The compound owns the wrapper, not the shape inside.
                auto* wrapper = new btCompoundShape(false, 1);
                wrapper->addChildShape(btTransform::getIdentity(), shape);
                compound->m_owned.push_back(wrapper);
                shape = wrapper;
                break;
            }
        }
        // The count before adding is the index the new child will get, so this line has to precede
        // addChildShape.
        compound->m_indexOfKey.push_back(compound->getNumChildShapes());
        compound->addChildShape(placement, shape);
    }
    return compound;
}

TransformShape::TransformShape(const Shape* child, const Transform& transform)
    : m_child(child), m_transform(IsFinite(transform) ? transform : Transform::Identity()) {
    // The initializer has already put identity in place of a bad placement; the test is repeated
    // here only to report it.
    if (!IsFinite(transform)) KIT_ASSERT_MSG(kReportNotFinite, "transform shape placement is not finite");
    if (m_child == nullptr) KIT_ASSERT_MSG(kReportNullObject, "transform shape without a child");
    else const_cast<Shape*>(m_child)->AddReference();
}

TransformShape::~TransformShape() {
    SetBulletShape(nullptr);
    if (m_child != nullptr) const_cast<Shape*>(m_child)->RemoveReference();
}

btCollisionShape* TransformShape::BuildBulletShape() const {
    btCollisionShape* child = m_child != nullptr ? m_child->GetBulletShape() : nullptr;
    // A missing child, or one without a Bullet shape, leaves this shape without one too. GetAabb
    // then gives the bare translation.
    if (child == nullptr) return nullptr;
    auto* compound = new btCompoundShape(false, 1);
    compound->addChildShape(ToBt(m_transform), child);
    return compound;
}

BvShape::BvShape(const Shape* boundingVolume, const Shape* child)
    : m_volume(boundingVolume), m_child(child) {
    // A missing part is reported, but the other is still kept and referenced, so each later use
    // checks both pointers for null.
    if (m_volume == nullptr || m_child == nullptr) {
        KIT_ASSERT_MSG(kReportNullObject, "bv shape without a volume or a child");
    }
    if (m_volume != nullptr) const_cast<Shape*>(m_volume)->AddReference();
    if (m_child != nullptr) const_cast<Shape*>(m_child)->AddReference();
}

BvShape::~BvShape() {
    SetBulletShape(nullptr);
    if (m_volume != nullptr) const_cast<Shape*>(m_volume)->RemoveReference();
    if (m_child != nullptr) const_cast<Shape*>(m_child)->RemoveReference();
}

void BvShape::GetAabb(const Transform& transform, float tolerance, Vector4& min,
                      Vector4& max) const {
    // The volume gives the bounds when there is one, and the child stands in for it otherwise. The
    // volume has no part in the Bullet shape, which is made from the child alone.
    const Shape* bound = m_volume != nullptr ? m_volume : m_child;
    if (bound == nullptr) {
        min = max = transform.translation;
        return;
    }
    bound->GetAabb(transform, tolerance, min, max);
}

btCollisionShape* BvShape::BuildBulletShape() const {
    // Bullet keeps its own bounds per shape, so the child stands alone; a
    // compound of one gives this shape a Bullet shape of its own.
    btCollisionShape* child = m_child != nullptr ? m_child->GetBulletShape() : nullptr;
    if (child == nullptr) return nullptr;
    auto* compound = new btCompoundShape(false, 1);
    compound->addChildShape(btTransform::getIdentity(), child);
    return compound;
}

// Bullet's tree only points at these two, so they are kept beside it and must outlive it.
struct BvTreeShape::Arrays {
    btTriangleIndexVertexArray mesh;
    btTriangleInfoMap edges;  // which triangle edges meet a neighbour flat
};

BvTreeShape::BvTreeShape(const ShapeCollection* collection) : m_collection(collection) {
    if (m_collection == nullptr) {
        KIT_ASSERT_MSG(kReportNullObject, "bv tree shape without a collection");
        return;
    }
    const_cast<ShapeCollection*>(m_collection)->AddReference();
    // The virtual call from a constructor reaches this class's own BuildBulletShape. It comes
    // after the reference is taken, because the tree reads the collection's arrays. A collection
    // must therefore be filled before it is passed in.
    GetBulletShape();  // the tree is built now, not on first use
}

BvTreeShape::~BvTreeShape() {
    SetBulletShape(nullptr);  // the tree reads the arrays: free it first
    // The mesh in m_arrays points into the collection's vertices and indices, so it goes before
    // the collection's reference.
    delete m_arrays;
    if (m_collection != nullptr) const_cast<ShapeCollection*>(m_collection)->RemoveReference();
    if (m_code != nullptr) const_cast<ReferencedObject*>(m_code)->RemoveReference();
}

void BvTreeShape::SetCode(const ReferencedObject* code) {
    // The new object is referenced before the old one is released; otherwise setting the same code
    // again could free it in between. Null simply clears the code.
    if (code != nullptr) const_cast<ReferencedObject*>(code)->AddReference();
    if (m_code != nullptr) const_cast<ReferencedObject*>(m_code)->RemoveReference();
    m_code = code;
}

void BvTreeShape::GetAabb(const Transform& transform, float tolerance, Vector4& min,
                          Vector4& max) const {
    if (m_collection == nullptr) {
        min = max = transform.translation;
        return;
    }
    m_collection->GetAabb(transform, tolerance, min, max);
}

btCollisionShape* BvTreeShape::BuildBulletShape() const {
    if (m_collection == nullptr) return nullptr;
    ShapeCollection::TriangleArrays arrays;
    // A collection that offers no arrays, or empty ones, gets the plain walk over its children,
    // and m_arrays stays null.
    if (!m_collection->GetTriangleArrays(arrays) || arrays.numTriangles <= 0 ||
        arrays.numVertices <= 0) {
        return new CollectionConcaveShape(m_collection);
    }
    m_arrays = new Arrays();
    btIndexedMesh part;
    part.m_numTriangles = arrays.numTriangles;
    part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(arrays.indices);
    // Three 32-bit indices make 12 bytes per triangle. The vertex stride is a whole Vector4, so
    // Bullet reads x, y and z and steps over w.
    part.m_triangleIndexStride = 3 * sizeof(uint32_t);
    part.m_numVertices = arrays.numVertices;
    part.m_vertexBase = reinterpret_cast<const unsigned char*>(arrays.vertices);
    part.m_vertexStride = sizeof(Vector4);
    part.m_indexType = PHY_INTEGER;
    part.m_vertexType = PHY_FLOAT;
    // The part must be in the mesh before the tree is constructed, because construction reads it.
    m_arrays->mesh.addIndexedMesh(part, PHY_INTEGER);
    auto* tree = new FilteredBvhMeshShape(&m_arrays->mesh, m_collection);
    tree->setMargin(TriangleRadius(*m_collection));
    // Searches the finished tree for each triangle's neighbours, so it has to follow the
    // construction. The tree keeps a bare pointer to the map, which is why the map lives in
    // m_arrays.
    btGenerateInternalEdgeInfo(tree, &m_arrays->edges);
    tree->setTriangleInfoMap(&m_arrays->edges);
    return tree;
}

}  // namespace PhysicsKit
