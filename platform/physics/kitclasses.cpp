// The class records of the layer's storable classes: data records, members in
// file order, support functions and, for bodies and joints, cloning.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <new>
#include <string>

#include "platform/physics/kitconstraint.h"
#include "platform/physics/kitinternal.h"
#include "platform/physics/kitserial.h"

namespace PhysicsKit {

namespace {

// ---- helpers shared by the records ----

bool Finite(float v) { return std::isfinite(v); }
// A NaN or infinity in w alone fails the test, so a vector whose w is not used must still hold an
// ordinary number there.
bool Finite(const Vector4& v) { return v.IsFinite3() && std::isfinite(v.w); }
bool Finite(const Quaternion& q) { return q.IsFinite(); }
// Goes column by column, so a single bad entry anywhere in the rotation fails the whole.
bool Finite(const Rotation& r) { return Finite(r.col[0]) && Finite(r.col[1]) && Finite(r.col[2]); }
bool Finite(const Transform& t) { return Finite(t.rotation) && Finite(t.translation); }
// The test for radii and half extents: 0 and 2.5 pass, while -0.1, NaN and infinity fail. Zero is
// let through on purpose-neutral terms, so a check that needs a strictly positive value, such as
// the mass of a body, must test for it itself.
bool Length(float v) { return std::isfinite(v) && v >= 0.0f; }

// Returns false every time, so a check can be written as "condition || Fail(e, text)": the text is
// stored only when the condition is false, and the false result passes straight up. A check that
// succeeds leaves the error string as it was.
bool Fail(std::string& error, const char* what) {
    error = what;
    return false;
}

// Fills the apply slot of classes that take no new values once they exist. The call returns
// normally and reports nothing, so a caller cannot tell from it that the object stayed unchanged.
void ApplyNothing(ReferencedObject&, const void*) {}

// Runs the class's check, then makes the object from the record.
template <typename R, bool (*Check)(const R&, std::string&), ReferencedObject* (*Make)(const R&)>
ReferencedObject* CheckedCreate(const void* record, std::string& error) {
    // The record arrives untyped because the function tables of all the classes share one
    // signature. R must be the struct the record was constructed as; nothing here can detect a
    // mismatch.
    const R& r = *static_cast<const R*>(record);
    // The check runs before Make, so the Make functions can index arrays and use pointers without
    // testing them again. A failed check has already put its own text in error, and no object has
    // been made.
    if (!Check(r, error)) return nullptr;
    // Make may return null for values that passed the check: MakeWorld does so when an object
    // cannot be added. That case gets the general message, since Make has no error string to fill.
    ReferencedObject* object = Make(r);
    if (object == nullptr) error = "the object could not be created from its values";
    return object;
}

// Adapts a typed check to the untyped signature of the function table, so a record can be tested
// without making an object. It is the same check that CheckedCreate runs, so the two cannot
// disagree.
template <typename R, bool (*Check)(const R&, std::string&)>
bool CheckRecord(const void* record, std::string& error) {
    // Hands on the typed check's result and text unchanged.
    return Check(*static_cast<const R*>(record), error);
}

// The five values are name, type, element type, class and offset. A plain member has neither an
// element type nor a class. The name is the field's own spelling turned into a string, so renaming
// a field in a record also renames the member: MEMBER(SphereRecord, radius, kTypeReal) yields
// "radius".
#define MEMBER(R, field, type) {#field, type, kTypeVoid, nullptr, offsetof(R, field)}
// The class entry states what the pointer refers to, while the field itself is declared as a plain
// ReferencedObject pointer. The entry has to agree with the static_cast in the matching Make
// function.
#define POINTER(R, field, cls) {#field, kTypePointer, kTypeVoid, &cls::s_class, offsetof(R, field)}
// For arrays the element type takes the slot that is void in the other two macros. The class is
// nullptr for arrays of plain values and is given for arrays of pointers, as with the children of
// a list.
#define ARRAY(R, field, element, cls) {#field, kTypeArray, element, cls, offsetof(R, field)}

// An unchecked downcast: the pointer must really refer to a Shape. The records keep
// ReferencedObject pointers, so each Make function casts back to the type its constructor takes.
const Shape* AsShape(ReferencedObject* p) { return static_cast<const Shape*>(p); }
// Record fields are non-const pointers while the getters of shapes return const ones. The cast
// only lets the pointer be stored; the Write functions do not change the object through it.
ReferencedObject* Mutable(const ReferencedObject* p) { return const_cast<ReferencedObject*>(p); }

// ---- sphere ----

struct SphereRecord {
    float radius = 1.0f;
};
// Leaves the error text alone when the radius is good. A radius of 0 passes, -1 gives the message.
bool CheckSphere(const SphereRecord& r, std::string& e) {
    return Length(r.radius) || Fail(e, "radius is negative or not finite");
}
// The new object goes to the caller of CheckedCreate, which hands it on without keeping a pointer.
ReferencedObject* MakeSphere(const SphereRecord& r) { return new SphereShape(r.radius); }
void WriteSphere(const ReferencedObject& o, void* rec) {
    static_cast<SphereRecord*>(rec)->radius = static_cast<const SphereShape&>(o).GetRadius();
}
// Sets the radius without running CheckSphere, so the value in the record has to be a good one
// already.
void ApplySphere(ReferencedObject& o, const void* rec) {
    static_cast<SphereShape&>(o).SetRadius(static_cast<const SphereRecord*>(rec)->radius);
}
// The entries are in file order, so moving one changes the stored layout. The offsets come from
// offsetof and follow the struct by themselves.
const ClassMember kSphereMembers[] = {MEMBER(SphereRecord, radius, kTypeReal)};

// ---- capsule ----

struct CapsuleRecord {
    Vector4 vertexA, vertexB;
    float radius = 0.5f;
};
// The two vertices may coincide, since only finiteness is tested for them.
bool CheckCapsule(const CapsuleRecord& r, std::string& e) {
    if (!Finite(r.vertexA) || !Finite(r.vertexB)) return Fail(e, "a vertex is not finite");
    return Length(r.radius) || Fail(e, "radius is negative or not finite");
}
ReferencedObject* MakeCapsule(const CapsuleRecord& r) {
    return new CapsuleShape(r.vertexA, r.vertexB, r.radius);
}
// Every field is overwritten, so nothing of the record's former contents remains. The record holds
// no arrays and so has nothing to free first.
void WriteCapsule(const ReferencedObject& o, void* rec) {
    const auto& s = static_cast<const CapsuleShape&>(o);
    auto* r = static_cast<CapsuleRecord*>(rec);
    r->vertexA = s.GetVertexA();
    r->vertexB = s.GetVertexB();
    r->radius = s.GetRadius();
}
const ClassMember kCapsuleMembers[] = {MEMBER(CapsuleRecord, vertexA, kTypeVector4),
                                       MEMBER(CapsuleRecord, vertexB, kTypeVector4),
                                       MEMBER(CapsuleRecord, radius, kTypeReal)};

// ---- box ----

struct BoxRecord {
    // Half extents run from the centre to a face, so the default of 0.5 gives a box with sides of
    // length 1.
    Vector4 halfExtents{0.5f, 0.5f, 0.5f, 0.0f};
    float radius = BoxShape::kDefaultRadius;
};
bool CheckBox(const BoxRecord& r, std::string& e) {
    // Only x, y and z are tested because they are the extents; w is not looked at here, unlike in
    // the checks that use Finite on a whole vector. A zero extent passes and gives a flat box.
    if (!Length(r.halfExtents.x) || !Length(r.halfExtents.y) || !Length(r.halfExtents.z)) {
        return Fail(e, "half extents are negative or not finite");
    }
    return Length(r.radius) || Fail(e, "radius is negative or not finite");
}
ReferencedObject* MakeBox(const BoxRecord& r) { return new BoxShape(r.halfExtents, r.radius); }
void WriteBox(const ReferencedObject& o, void* rec) {
    const auto& s = static_cast<const BoxShape&>(o);
    auto* r = static_cast<BoxRecord*>(rec);
    r->halfExtents = s.GetHalfExtents();
    r->radius = s.GetRadius();
}
const ClassMember kBoxMembers[] = {MEMBER(BoxRecord, halfExtents, kTypeVector4),
                                   MEMBER(BoxRecord, radius, kTypeReal)};

// ---- triangle ----

struct TriangleRecord {
    Vector4 vertex0, vertex1, vertex2;
    float radius = TriangleShape::kDefaultRadius;
};
// Tests each corner for finiteness but not the shape they form, so three corners on one line pass.
bool CheckTriangle(const TriangleRecord& r, std::string& e) {
    if (!Finite(r.vertex0) || !Finite(r.vertex1) || !Finite(r.vertex2)) {
        return Fail(e, "a vertex is not finite");
    }
    return Length(r.radius) || Fail(e, "radius is negative or not finite");
}
ReferencedObject* MakeTriangle(const TriangleRecord& r) {
    return new TriangleShape(r.vertex0, r.vertex1, r.vertex2, r.radius);
}
// The vertices are read back by index in the order MakeTriangle passes them. Keeping that order
// matters, because swapping two corners reverses the winding.
void WriteTriangle(const ReferencedObject& o, void* rec) {
    const auto& s = static_cast<const TriangleShape&>(o);
    auto* r = static_cast<TriangleRecord*>(rec);
    r->vertex0 = s.GetVertex(0);
    r->vertex1 = s.GetVertex(1);
    r->vertex2 = s.GetVertex(2);
    r->radius = s.GetRadius();
}
const ClassMember kTriangleMembers[] = {
    MEMBER(TriangleRecord, vertex0, kTypeVector4), MEMBER(TriangleRecord, vertex1, kTypeVector4),
    MEMBER(TriangleRecord, vertex2, kTypeVector4), MEMBER(TriangleRecord, radius, kTypeReal)};

// ---- convex vertices ----

struct ConvexVerticesRecord {
    RecordArray vertices;
    float radius = 0.05f;
};
bool CheckConvexVertices(const ConvexVerticesRecord& r, std::string& e) {
    // An empty array is refused before the loop, which would otherwise run zero times and let it
    // pass. A default record has no vertices and so fails until it is filled.
    if (r.vertices.size <= 0) return Fail(e, "no vertices");
    for (int32_t i = 0; i < r.vertices.size; ++i) {
        if (!Finite(r.vertices.As<Vector4>()[i])) return Fail(e, "a vertex is not finite");
    }
    return Length(r.radius) || Fail(e, "radius is negative or not finite");
}
ReferencedObject* MakeConvexVertices(const ConvexVerticesRecord& r) {
    // The constructor gets the record's own array and its element count, which the check has shown
    // to be above 0.
    return new ConvexVerticesShape(r.vertices.As<Vector4>(), r.vertices.size, r.radius);
}
void WriteConvexVertices(const ReferencedObject& o, void* rec) {
    const auto& s = static_cast<const ConvexVerticesShape&>(o);
    auto* r = static_cast<ConvexVerticesRecord*>(rec);
    // A record that was written before still holds an array, which is released here before the new
    // one is stored. The record must therefore have been constructed already; raw memory will not
    // do.
    FreeRecord(ConvexVerticesShape::s_class, r);
    // The count is in vertices, not bytes.
    CopyToArray(r->vertices, s.GetVertices(), size_t(s.GetNumVertices()));
    r->radius = s.GetRadius();
}
const ClassMember kConvexVerticesMembers[] = {
    ARRAY(ConvexVerticesRecord, vertices, kTypeVector4, nullptr),
    MEMBER(ConvexVerticesRecord, radius, kTypeReal)};

// ---- mesh ----

struct MeshRecord {
    float radius = MeshShape::kDefaultRadius;
    RecordArray vertices;        // Vector4
    RecordArray indices;         // uint32, three per triangle
    RecordArray filterInfos;     // uint32, one per triangle, or none (all 0)
};
// An empty mesh passes: with no vertices and no indices the loops do not run and 0 is a whole
// number of triangles. The order matters for the later tests, since the filter word count is
// compared with a triangle count that is exact only once the indices divide by 3.
bool CheckMesh(const MeshRecord& r, std::string& e) {
    if (!Length(r.radius)) return Fail(e, "radius is negative or not finite");
    for (int32_t i = 0; i < r.vertices.size; ++i) {
        if (!Finite(r.vertices.As<Vector4>()[i])) return Fail(e, "a vertex is not finite");
    }
    // Seven indices leave a remainder of 1 and are refused; six make two triangles.
    if (r.indices.size % 3 != 0) return Fail(e, "indices are not a whole number of triangles");
    for (int32_t i = 0; i < r.indices.size; ++i) {
        // The last valid index is one below the vertex count: with 4 vertices, 3 passes and 4
        // fails. With no vertices any index fails. MakeMesh relies on this when it passes indices
        // on untested.
        if (r.indices.As<uint32_t>()[i] >= uint32_t(r.vertices.size)) {
            return Fail(e, "a triangle index is past the vertices");
        }
    }
    // Filter words come either for no triangle or for all of them. Six indices make two triangles,
    // so 0 or 2 words pass and 1 fails.
    if (r.filterInfos.size != 0 && r.filterInfos.size != r.indices.size / 3) {
        return Fail(e, "filter words do not match the triangles");
    }
    return true;
}
// Vertices go in before the triangles, which refer to them by position. The vertices are added in
// array order, so the record's indices hold for the new mesh without being remapped.
ReferencedObject* MakeMesh(const MeshRecord& r) {
    auto* mesh = new MeshShape(r.radius);
    for (int32_t i = 0; i < r.vertices.size; ++i) mesh->AddVertex(r.vertices.As<Vector4>()[i]);
    const uint32_t* idx = r.indices.As<uint32_t>();
    for (int32_t t = 0; t < r.indices.size / 3; ++t) {
        // Triangle t takes three indices starting at 3 * t, so triangle 1 reads entries 3, 4 and
        // 5.
        mesh->AddTriangle(idx[3 * t], idx[3 * t + 1], idx[3 * t + 2]);
        // The triangle's position serves as its shape key, which ties word t to the triangle just
        // added. Without filter words the setter is not called, and the array, which is then
        // empty, is not read.
        if (r.filterInfos.size != 0) mesh->SetCollisionFilterInfo(ShapeKey(t), r.filterInfos.As<uint32_t>()[t]);
    }
    return mesh;
}
// Reads the geometry through GetTriangleArrays and the filter words one at a time through their
// keys, giving the arrays that MakeMesh takes apart.
void WriteMesh(const ReferencedObject& o, void* rec) {
    const auto& s = static_cast<const MeshShape&>(o);
    auto* r = static_cast<MeshRecord*>(rec);
    // Releases the three arrays of an earlier write before they are replaced below.
    FreeRecord(MeshShape::s_class, r);
    ShapeCollection::TriangleArrays a;
    s.GetTriangleArrays(a);
    r->radius = s.GetRadius();
    CopyToArray(r->vertices, a.vertices, size_t(a.numVertices));
    // The array holds single indices, three for each triangle: 2 triangles give 6 entries.
    CopyToArray(r->indices, a.indices, size_t(a.numTriangles) * 3);
    // One word per triangle is written even if all are 0, so a record from this function uses the
    // empty form only for a mesh without triangles.
    AllocateArray(r->filterInfos, size_t(a.numTriangles), sizeof(uint32_t));
    for (int t = 0; t < a.numTriangles; ++t) r->filterInfos.As<uint32_t>()[t] = s.GetCollisionFilterInfo(ShapeKey(t));
}
const ClassMember kMeshMembers[] = {MEMBER(MeshRecord, radius, kTypeReal),
                                    ARRAY(MeshRecord, vertices, kTypeVector4, nullptr),
                                    ARRAY(MeshRecord, indices, kTypeUint32, nullptr),
                                    ARRAY(MeshRecord, filterInfos, kTypeUint32, nullptr)};

// ---- list ----

struct ListRecord {
    RecordArray children;     // Shape pointers
    RecordArray filterInfos;  // uint32 per child, or none
};
// An empty list passes. Null children are refused here because MakeList casts and passes on each
// pointer without looking at it.
bool CheckList(const ListRecord& r, std::string& e) {
    for (int32_t i = 0; i < r.children.size; ++i) {
        if (r.children.As<ReferencedObject*>()[i] == nullptr) return Fail(e, "a child is null");
    }
    if (r.filterInfos.size != 0 && r.filterInfos.size != r.children.size) {
        return Fail(e, "filter words do not match the children");
    }
    return true;
}
ReferencedObject* MakeList(const ListRecord& r) {
    std::vector<const Shape*> children;
    // The pointers are cast one by one into a separate array, as an array of ReferencedObject
    // pointers cannot simply be read as an array of Shape pointers.
    for (int32_t i = 0; i < r.children.size; ++i) children.push_back(AsShape(r.children.As<ReferencedObject*>()[i]));
    auto* list = new ListShape(children.data(), int(children.size()));
    // Child i has shape key i. When the record has no filter words the loop does not run and the
    // children keep what the list gave them.
    for (int32_t i = 0; i < r.filterInfos.size; ++i) list->SetCollisionFilterInfo(ShapeKey(i), r.filterInfos.As<uint32_t>()[i]);
    return list;
}
void WriteList(const ReferencedObject& o, void* rec) {
    const auto& s = static_cast<const ListShape&>(o);
    auto* r = static_cast<ListRecord*>(rec);
    // Both arrays are about to be allocated anew, so those of an earlier write are released first.
    FreeRecord(ListShape::s_class, r);
    const size_t n = size_t(s.GetNumChildShapes());
    AllocateArray(r->children, n, sizeof(ReferencedObject*));
    AllocateArray(r->filterInfos, n, sizeof(uint32_t));
    ShapeBuffer buffer;
    // One index runs through both arrays, keeping each filter word beside its child; MakeList
    // pairs them up again the same way.
    for (size_t i = 0; i < n; ++i) {
        r->children.As<ReferencedObject*>()[i] = Mutable(s.GetChildShape(ShapeKey(i), buffer));
        r->filterInfos.As<uint32_t>()[i] = s.GetCollisionFilterInfo(ShapeKey(i));
    }
}
const ClassMember kListMembers[] = {ARRAY(ListRecord, children, kTypePointer, &Shape::s_class),
                                    ARRAY(ListRecord, filterInfos, kTypeUint32, nullptr)};

// ---- transform, bounding volume, bv tree ----

struct TransformRecord {
    ReferencedObject* childShape = nullptr;
    Transform transform;
};
// The child is tested first, so a default record reports the missing child. The transform's
// rotation is tested for finite entries, not for being a proper rotation.
bool CheckTransform(const TransformRecord& r, std::string& e) {
    if (r.childShape == nullptr) return Fail(e, "no child shape");
    return Finite(r.transform) || Fail(e, "transform is not finite");
}
ReferencedObject* MakeTransform(const TransformRecord& r) {
    return new TransformShape(AsShape(r.childShape), r.transform);
}
void WriteTransform(const ReferencedObject& o, void* rec) {
    const auto& s = static_cast<const TransformShape&>(o);
    auto* r = static_cast<TransformRecord*>(rec);
    r->childShape = Mutable(s.GetChildShape());
    r->transform = s.GetTransform();
}
const ClassMember kTransformMembers[] = {POINTER(TransformRecord, childShape, Shape),
                                         MEMBER(TransformRecord, transform, kTypeTransform)};

struct BvRecord {
    ReferencedObject* boundingVolumeShape = nullptr;
    ReferencedObject* childShape = nullptr;
};
// One message covers both pointers, so it does not tell which of them is null.
bool CheckBv(const BvRecord& r, std::string& e) {
    return (r.boundingVolumeShape != nullptr && r.childShape != nullptr) ||
           Fail(e, "a bounding volume shape needs both its shapes");
}
ReferencedObject* MakeBv(const BvRecord& r) {
    return new BvShape(AsShape(r.boundingVolumeShape), AsShape(r.childShape));
}
void WriteBv(const ReferencedObject& o, void* rec) {
    const auto& s = static_cast<const BvShape&>(o);
    auto* r = static_cast<BvRecord*>(rec);
    r->boundingVolumeShape = Mutable(s.GetBoundingVolumeShape());
    r->childShape = Mutable(s.GetChildShape());
}
const ClassMember kBvMembers[] = {POINTER(BvRecord, boundingVolumeShape, Shape),
                                  POINTER(BvRecord, childShape, Shape)};

struct BvTreeRecord {
    ReferencedObject* collection = nullptr;
    ReferencedObject* code = nullptr;  // optional
};
// Only the collection is required. A null code passes.
bool CheckBvTree(const BvTreeRecord& r, std::string& e) {
    return r.collection != nullptr || Fail(e, "no shape collection");
}
ReferencedObject* MakeBvTree(const BvTreeRecord& r) {
    auto* tree = new BvTreeShape(static_cast<const ShapeCollection*>(r.collection));
    // Called with null as well when the record has no code, so the setter must accept null.
    tree->SetCode(r.code);
    return tree;
}
// A tree without code gives a null pointer here, which CheckBvTree lets through when the record is
// read back.
void WriteBvTree(const ReferencedObject& o, void* rec) {
    const auto& s = static_cast<const BvTreeShape&>(o);
    auto* r = static_cast<BvTreeRecord*>(rec);
    r->collection = Mutable(s.GetShapeCollection());
    r->code = Mutable(s.GetCode());
}
const ClassMember kBvTreeMembers[] = {POINTER(BvTreeRecord, collection, ShapeCollection),
                                      POINTER(BvTreeRecord, code, BvTreeCode)};

// ---- rigid body ----

struct RigidBodyRecord {
    ReferencedObject* shape = nullptr;
    uint32_t collisionFilterInfo = 0;
    Vector4 position;
    Quaternion rotation;
    Vector4 linearVelocity;
    Vector4 angularVelocity;
    float mass = 1.0f;
    Vector4 centerOfMass;
    Rotation inertiaTensor;
    float linearDamping = 0.0f;
    float angularDamping = 0.05f;
    float friction = 0.5f;
    float restitution = 0.4f;
    // Kept as a plain 32-bit integer so that any stored number can be held and tested for range
    // before it is turned into the enum type.
    int32_t motionType = MOTION_DYNAMIC;
    int32_t deactivatorType = DEACTIVATOR_SPATIAL;
};
// Fixed and keyframed bodies count as not moving here, even though a keyframed body can have a
// velocity. The answer decides whether mass is checked and applied.
bool IsMovingType(int32_t t) { return t != MOTION_FIXED && t != MOTION_KEYFRAMED; }
bool CheckRigidBody(const RigidBodyRecord& r, std::string& e) {
    if (r.shape == nullptr) return Fail(e, "no shape");
    // The range test takes MOTION_DYNAMIC as the lowest and MOTION_FIXED as the highest enum
    // value. A motion type added outside those two would be refused until this line is changed.
    if (r.motionType < MOTION_DYNAMIC || r.motionType > MOTION_FIXED) return Fail(e, "motion type out of range");
    if (r.deactivatorType != DEACTIVATOR_NEVER && r.deactivatorType != DEACTIVATOR_SPATIAL) {
        return Fail(e, "deactivator type out of range");
    }
    // Mass is missing from this list because it is tested below, and only for moving types.
    if (!Finite(r.position) || !Finite(r.rotation) || !Finite(r.linearVelocity) ||
        !Finite(r.angularVelocity) || !Finite(r.centerOfMass) || !Finite(r.inertiaTensor) ||
        !Finite(r.linearDamping) || !Finite(r.angularDamping) || !Finite(r.friction) ||
        !Finite(r.restitution)) {
        return Fail(e, "a value is not finite");
    }
    // Written as a negated "above 0" so that NaN, which fails every comparison, is refused too.
    // Infinity passes the comparison and is caught by Finite. A fixed body passes with any mass,
    // including 0.
    if (IsMovingType(r.motionType) && !(r.mass > 0.0f && Finite(r.mass))) {
        return Fail(e, "a moving body needs a mass above 0");
    }
    return true;
}
// Must run on a checked record, as the shape is cast and the two integers become enum values
// without a test. A field added to the record has to be copied here, in WriteRigidBody and in
// ApplyRigidBody, or it silently keeps its former or default value.
RigidBodyCinfo ToCinfo(const RigidBodyRecord& r) {
    RigidBodyCinfo c;
    c.shape = AsShape(r.shape);
    c.collisionFilterInfo = r.collisionFilterInfo;
    c.position = r.position;
    c.rotation = r.rotation;
    c.linearVelocity = r.linearVelocity;
    c.angularVelocity = r.angularVelocity;
    c.mass = r.mass;
    c.centerOfMass = r.centerOfMass;
    c.inertiaTensor = r.inertiaTensor;
    c.linearDamping = r.linearDamping;
    c.angularDamping = r.angularDamping;
    c.friction = r.friction;
    c.restitution = r.restitution;
    c.motionType = MotionType(r.motionType);
    c.deactivatorType = DeactivatorType(r.deactivatorType);
    return c;
}
// Goes through the Create function rather than a constructor, so a null result is possible;
// CheckedCreate turns that into an error.
ReferencedObject* MakeRigidBody(const RigidBodyRecord& r) { return RigidBody::Create(ToCinfo(r)); }
void WriteRigidBody(const ReferencedObject& o, void* rec) {
    // The body reports its state as a RigidBodyCinfo, and the values are then moved field by
    // field, because the record has its own layout with a ReferencedObject pointer for the shape
    // and integers for the enums.
    RigidBodyCinfo c;
    static_cast<const RigidBody&>(o).GetCinfo(c);
    auto* r = static_cast<RigidBodyRecord*>(rec);
    r->shape = Mutable(c.shape);
    r->collisionFilterInfo = c.collisionFilterInfo;
    r->position = c.position;
    r->rotation = c.rotation;
    r->linearVelocity = c.linearVelocity;
    r->angularVelocity = c.angularVelocity;
    r->mass = c.mass;
    r->centerOfMass = c.centerOfMass;
    r->inertiaTensor = c.inertiaTensor;
    r->linearDamping = c.linearDamping;
    r->angularDamping = c.angularDamping;
    r->friction = c.friction;
    r->restitution = c.restitution;
    r->motionType = c.motionType;
    r->deactivatorType = c.deactivatorType;
}
// Puts the record's values into a body that already exists, while the body keeps its shape. The
// record still needs a non-null shape, because the same check as for creation runs first.
void ApplyRigidBody(ReferencedObject& o, const void* rec) {
    auto& body = static_cast<RigidBody&>(o);
    const auto& r = *static_cast<const RigidBodyRecord*>(rec);
    std::string error;
    // Returns before the first setter, so a bad record leaves the body entirely unchanged instead
    // of half updated. The error text is dropped, as this signature has no way to return it.
    if (!CheckRigidBody(r, error)) return;
    body.GetCollidable()->SetCollisionFilterInfo(r.collisionFilterInfo);
    body.SetPositionAndRotation(r.position, r.rotation);
    // A fixed or keyframed record may carry a mass of 0 that the check let through, so it is not
    // applied and the body is left with the mass it had.
    if (IsMovingType(r.motionType)) body.SetMass(r.mass);
    body.SetCenterOfMassLocal(r.centerOfMass);
    body.SetInertiaLocal(r.inertiaTensor);
    // The cast is sound because the check above limited the number to the known range.
    body.SetMotionType(MotionType(r.motionType));
    body.SetDeactivatorType(DeactivatorType(r.deactivatorType));
    body.SetLinearVelocity(r.linearVelocity);
    body.SetAngularVelocity(r.angularVelocity);
    body.SetLinearDamping(r.linearDamping);
    body.SetAngularDamping(r.angularDamping);
    body.SetFriction(r.friction);
    body.SetRestitution(r.restitution);
}
// Holds one entry for each field of RigidBodyRecord. The two enums use kTypeEnum over an int32_t
// field, so their fields must stay that wide.
const ClassMember kRigidBodyMembers[] = {
    POINTER(RigidBodyRecord, shape, Shape),
    MEMBER(RigidBodyRecord, collisionFilterInfo, kTypeUint32),
    MEMBER(RigidBodyRecord, position, kTypeVector4),
    MEMBER(RigidBodyRecord, rotation, kTypeQuaternion),
    MEMBER(RigidBodyRecord, linearVelocity, kTypeVector4),
    MEMBER(RigidBodyRecord, angularVelocity, kTypeVector4),
    MEMBER(RigidBodyRecord, mass, kTypeReal),
    MEMBER(RigidBodyRecord, centerOfMass, kTypeVector4),
    MEMBER(RigidBodyRecord, inertiaTensor, kTypeRotation),
    MEMBER(RigidBodyRecord, linearDamping, kTypeReal),
    MEMBER(RigidBodyRecord, angularDamping, kTypeReal),
    MEMBER(RigidBodyRecord, friction, kTypeReal),
    MEMBER(RigidBodyRecord, restitution, kTypeReal),
    MEMBER(RigidBodyRecord, motionType, kTypeEnum),
    MEMBER(RigidBodyRecord, deactivatorType, kTypeEnum)};

// Used for cloning, which passes the body's values along as a RigidBodyCinfo and skips the record.
// The pointer must lead to a RigidBodyCinfo; its size stands beside this function in the class's
// s_class.
void FillRigidBodyCinfo(const ReferencedObject& o, void* cinfo) {
    static_cast<const RigidBody&>(o).GetCinfo(*static_cast<RigidBodyCinfo*>(cinfo));
}
// The second half of cloning: makes a new body from what FillRigidBodyCinfo delivered, possibly
// after the caller changed some values. CheckRigidBody does not run on this path, and the result
// may be null as with MakeRigidBody.
ReferencedObject* CreateRigidBodyFromCinfo(const void* cinfo) {
    return RigidBody::Create(*static_cast<const RigidBodyCinfo*>(cinfo));
}

// ---- phantoms ----

struct AabbPhantomRecord {
    Vector4 min, max;
    uint32_t collisionFilterInfo = 0;
};
bool CheckAabbPhantom(const AabbPhantomRecord& r, std::string& e) {
    // Finiteness is tested first, since a NaN would slip through the comparisons. Equal corners
    // pass: min.x 1 with max.x 1 is a flat box, while min.x 2 with max.x 1 is refused. CheckWorld
    // is stricter and refuses equal corners too.
    if (!Finite(r.min) || !Finite(r.max) || r.min.x > r.max.x || r.min.y > r.max.y || r.min.z > r.max.z) {
        return Fail(e, "the box is empty or not finite");
    }
    return true;
}
ReferencedObject* MakeAabbPhantom(const AabbPhantomRecord& r) {
    return new AabbPhantom(r.min, r.max, r.collisionFilterInfo);
}
void WriteAabbPhantom(const ReferencedObject& o, void* rec) {
    const auto& p = static_cast<const AabbPhantom&>(o);
    auto* r = static_cast<AabbPhantomRecord*>(rec);
    // Fills both corners of the record directly, so they need no temporary copies.
    p.GetAabb(r->min, r->max);
    r->collisionFilterInfo = p.GetCollidable()->GetCollisionFilterInfo();
}
const ClassMember kAabbPhantomMembers[] = {
    MEMBER(AabbPhantomRecord, min, kTypeVector4), MEMBER(AabbPhantomRecord, max, kTypeVector4),
    MEMBER(AabbPhantomRecord, collisionFilterInfo, kTypeUint32)};

// Shared by SimpleShapePhantom and CachingShapePhantom, which are stored with the same members. A
// change here alters the stored form of both.
struct ShapePhantomRecord {
    ReferencedObject* shape = nullptr;
    Transform transform;
    uint32_t collisionFilterInfo = 0;
};
bool CheckShapePhantom(const ShapePhantomRecord& r, std::string& e) {
    if (r.shape == nullptr) return Fail(e, "no shape");
    return Finite(r.transform) || Fail(e, "transform is not finite");
}
// P picks the class to make. Both phantom classes therefore need a constructor taking shape,
// transform and filter word in this order.
template <typename P>
ReferencedObject* MakeShapePhantom(const ShapePhantomRecord& r) {
    return new P(AsShape(r.shape), r.transform, r.collisionFilterInfo);
}
// Works through the common base ShapePhantom, so a single function serves both derived classes.
void WriteShapePhantom(const ReferencedObject& o, void* rec) {
    const auto& p = static_cast<const ShapePhantom&>(o);
    auto* r = static_cast<ShapePhantomRecord*>(rec);
    r->shape = Mutable(p.GetCollidable()->GetShape());
    r->transform = p.GetTransform();
    r->collisionFilterInfo = p.GetCollidable()->GetCollisionFilterInfo();
}
// Updates the placement and the filter word; the phantom keeps the shape it was made with,
// whatever the record's shape field says.
void ApplyShapePhantom(ReferencedObject& o, const void* rec) {
    auto& p = static_cast<ShapePhantom&>(o);
    const auto& r = *static_cast<const ShapePhantomRecord*>(rec);
    p.SetTransform(r.transform);
    p.GetCollidable()->SetCollisionFilterInfo(r.collisionFilterInfo);
}
const ClassMember kShapePhantomMembers[] = {
    POINTER(ShapePhantomRecord, shape, Shape), MEMBER(ShapePhantomRecord, transform, kTypeTransform),
    MEMBER(ShapePhantomRecord, collisionFilterInfo, kTypeUint32)};

// ---- group filter ----

constexpr int kLayerCount = 32;
struct GroupFilterRecord {
    RecordArray layerMasks;  // uint32 per layer
};
// Replaces the general ConstructRecord, which would leave the mask array empty. CheckGroupFilter
// asks for exactly 32 masks, so this is what makes an untouched default record valid.
void ConstructGroupFilter(void* memory) {
    auto* r = new (memory) GroupFilterRecord();
    AllocateArray(r->layerMasks, kLayerCount, sizeof(uint32_t));
    // All 32 bits are set in each mask, one bit per layer, so by default no layer is masked out
    // for another.
    for (int i = 0; i < kLayerCount; ++i) r->layerMasks.As<uint32_t>()[i] = 0xFFFFFFFFu;
}
bool CheckGroupFilter(const GroupFilterRecord& r, std::string& e) {
    return r.layerMasks.size == kLayerCount || Fail(e, "a group filter has 32 layer masks");
}
void ApplyGroupFilter(ReferencedObject& o, const void* rec) {
    const auto& r = *static_cast<const GroupFilterRecord*>(rec);
    // Tests the count itself because it is also called straight through the apply slot, where no
    // check has run. With any other count the filter stays as it is and the loop never reads past
    // the array.
    if (r.layerMasks.size != kLayerCount) return;
    for (int i = 0; i < kLayerCount; ++i) static_cast<GroupFilter&>(o).SetLayerMask(i, r.layerMasks.As<uint32_t>()[i]);
}
ReferencedObject* MakeGroupFilter(const GroupFilterRecord& r) {
    auto* filter = new GroupFilter();
    // Creation reuses the apply step, so a mask is set in a single place for both uses.
    ApplyGroupFilter(*filter, &r);
    return filter;
}
void WriteGroupFilter(const ReferencedObject& o, void* rec) {
    auto* r = static_cast<GroupFilterRecord*>(rec);
    // Needed even for a fresh record, because ConstructGroupFilter has already given it an array
    // of 32 masks.
    FreeRecord(GroupFilter::s_class, r);
    AllocateArray(r->layerMasks, kLayerCount, sizeof(uint32_t));
    for (int i = 0; i < kLayerCount; ++i) r->layerMasks.As<uint32_t>()[i] = static_cast<const GroupFilter&>(o).GetLayerMask(i);
}
const ClassMember kGroupFilterMembers[] = {ARRAY(GroupFilterRecord, layerMasks, kTypeUint32, nullptr)};

// ---- world ----

struct WorldRecord {
    Vector4 gravity{0.0f, -9.8f, 0.0f, 0.0f};
    int32_t solverType = WorldCinfo::kSolverTypeFourIterations;
    float solverTau = 0.6f;
    float solverDamp = 1.0f;
    int32_t solverIterations = 4;
    Vector4 broadPhaseWorldMin{-500.0f, -500.0f, -500.0f, 0.0f};
    Vector4 broadPhaseWorldMax{500.0f, 500.0f, 500.0f, 0.0f};
    float collisionTolerance = 0.1f;
    ReferencedObject* collisionFilter = nullptr;
    RecordArray rigidBodies;
    RecordArray phantoms;
    RecordArray constraints;
};
// An empty list counts as having no nulls and returns true.
bool NoNulls(const RecordArray& a) {
    for (int32_t i = 0; i < a.size; ++i) {
        if (a.As<ReferencedObject*>()[i] == nullptr) return false;
    }
    return true;
}
// The three object lists may be empty and the collision filter may be null, so a default record
// passes and makes an empty world.
bool CheckWorld(const WorldRecord& r, std::string& e) {
    if (!Finite(r.gravity) || !Finite(r.broadPhaseWorldMin) || !Finite(r.broadPhaseWorldMax) ||
        !Finite(r.solverTau) || !Finite(r.solverDamp) || !Finite(r.collisionTolerance)) {
        return Fail(e, "a value is not finite");
    }
    // Equal corners are refused on each axis, so the box needs some extent in x, y and z. The test
    // relies on the finiteness check above, because a comparison with NaN would be false and let
    // the box through.
    if (r.broadPhaseWorldMin.x >= r.broadPhaseWorldMax.x || r.broadPhaseWorldMin.y >= r.broadPhaseWorldMax.y ||
        r.broadPhaseWorldMin.z >= r.broadPhaseWorldMax.z) {
        return Fail(e, "the broad-phase box is empty");
    }
    if (!NoNulls(r.rigidBodies) || !NoNulls(r.phantoms) || !NoNulls(r.constraints)) {
        return Fail(e, "an object list holds a null entry");
    }
    return true;
}
// Builds the empty world first, then fills it: filter, bodies, phantoms, constraints. The bodies
// go in ahead of the constraints that join them, and the filter is in place before the first
// object arrives.
ReferencedObject* MakeWorld(const WorldRecord& r) {
    WorldCinfo c;
    c.gravity = r.gravity;
    c.solverType = r.solverType;
    c.solverTau = r.solverTau;
    c.solverDamp = r.solverDamp;
    c.solverIterations = r.solverIterations;
    c.broadPhaseWorldMin = r.broadPhaseWorldMin;
    c.broadPhaseWorldMax = r.broadPhaseWorldMax;
    c.collisionTolerance = r.collisionTolerance;
    auto* world = new World(c);
    // A null filter means that the world keeps the one it has from its construction.
    if (r.collisionFilter != nullptr) world->SetCollisionFilter(static_cast<WorldFilter*>(r.collisionFilter), false);
    // Each loop tests ok before its next step. The first refused object ends its own loop and
    // keeps the later ones from starting.
    bool ok = true;
    for (int32_t i = 0; ok && i < r.rigidBodies.size; ++i) ok = world->AddEntity(static_cast<RigidBody*>(r.rigidBodies.As<ReferencedObject*>()[i]));
    for (int32_t i = 0; ok && i < r.phantoms.size; ++i) ok = world->AddPhantom(static_cast<Phantom*>(r.phantoms.As<ReferencedObject*>()[i]));
    for (int32_t i = 0; ok && i < r.constraints.size; ++i) ok = world->AddConstraint(static_cast<Constraint*>(r.constraints.As<ReferencedObject*>()[i]));
    if (!ok) {
        // The world is reference counted, so the half-filled world is given up by dropping the
        // reference held here rather than by delete. The null result becomes the general message
        // in CheckedCreate.
        world->RemoveReference();
        return nullptr;
    }
    return world;
}
// Assigns element by element so that each T pointer is converted to its ReferencedObject base;
// copying the raw pointer bytes would skip that conversion. It stores into the array without
// releasing an old one, which WriteWorld does beforehand.
template <typename T>
void CopyPointers(RecordArray& array, const std::vector<T*>& objects) {
    AllocateArray(array, objects.size(), sizeof(ReferencedObject*));
    for (size_t i = 0; i < objects.size(); ++i) array.As<ReferencedObject*>()[i] = objects[i];
}
void WriteWorld(const ReferencedObject& o, void* rec) {
    const auto& w = static_cast<const World&>(o);
    auto* r = static_cast<WorldRecord*>(rec);
    // Releases the three object lists of an earlier write. The objects to be listed belong to the
    // world and are unaffected by it.
    FreeRecord(World::s_class, r);
    const WorldCinfo& c = w.GetCinfo();
    r->gravity = c.gravity;
    r->solverType = c.solverType;
    r->solverTau = c.solverTau;
    r->solverDamp = c.solverDamp;
    r->solverIterations = c.solverIterations;
    r->broadPhaseWorldMin = c.broadPhaseWorldMin;
    r->broadPhaseWorldMax = c.broadPhaseWorldMax;
    r->collisionTolerance = c.collisionTolerance;
    // Only a filter of a storable class is written; the built-in one is implied.
    WorldFilter* filter = w.GetCollisionFilter();
    // Yields null both for no filter and for one that is neither a GroupFilter nor derived from
    // it. MakeWorld takes that null as a sign to set no filter.
    r->collisionFilter = filter != nullptr && filter->GetClass().IsA(GroupFilter::s_class) ? filter : nullptr;
    CopyPointers(r->rigidBodies, w.GetEntities());
    CopyPointers(r->phantoms, w.GetPhantoms());
    CopyPointers(r->constraints, w.GetConstraints());
}
const ClassMember kWorldMembers[] = {
    MEMBER(WorldRecord, gravity, kTypeVector4),
    MEMBER(WorldRecord, solverType, kTypeEnum),
    MEMBER(WorldRecord, solverTau, kTypeReal),
    MEMBER(WorldRecord, solverDamp, kTypeReal),
    MEMBER(WorldRecord, solverIterations, kTypeInt32),
    MEMBER(WorldRecord, broadPhaseWorldMin, kTypeVector4),
    MEMBER(WorldRecord, broadPhaseWorldMax, kTypeVector4),
    MEMBER(WorldRecord, collisionTolerance, kTypeReal),
    POINTER(WorldRecord, collisionFilter, WorldFilter),
    ARRAY(WorldRecord, rigidBodies, kTypePointer, &RigidBody::s_class),
    ARRAY(WorldRecord, phantoms, kTypePointer, &Phantom::s_class),
    ARRAY(WorldRecord, constraints, kTypePointer, &Constraint::s_class)};

// ---- joints ----

struct LimitedHingeRecord {
    ReferencedObject* entityA = nullptr;
    ReferencedObject* entityB = nullptr;
    Vector4 pivotA, pivotB;
    Vector4 axisA{1, 0, 0}, axisB{1, 0, 0};
    float minAngle = -3.14159265f;
    float maxAngle = 3.14159265f;
    float maxFrictionTorque = 0.0f;
};
// Looks at the bodies before the numbers, so an incomplete joint is reported as such. The lengths
// of the axes are not tested.
bool CheckLimitedHinge(const LimitedHingeRecord& r, std::string& e) {
    if (r.entityA == nullptr || r.entityB == nullptr) return Fail(e, "a joint needs two bodies");
    if (!Finite(r.pivotA) || !Finite(r.pivotB) || !Finite(r.axisA) || !Finite(r.axisB) ||
        !Finite(r.minAngle) || !Finite(r.maxAngle) || !Finite(r.maxFrictionTorque)) {
        return Fail(e, "a value is not finite");
    }
    // Equal limits pass, which describes a hinge held at a single angle; a range from 0.5 to 0.2
    // is refused.
    return r.minAngle <= r.maxAngle || Fail(e, "the angle range is empty");
}
// The casts are unchecked and rely on both pointers referring to a RigidBody, as the member table
// declares.
ReferencedObject* MakeLimitedHinge(const LimitedHingeRecord& r) {
    LimitedHingeCinfo c;
    c.entityA = static_cast<RigidBody*>(r.entityA);
    c.entityB = static_cast<RigidBody*>(r.entityB);
    c.pivotA = r.pivotA;
    c.pivotB = r.pivotB;
    c.axisA = r.axisA;
    c.axisB = r.axisB;
    c.minAngle = r.minAngle;
    c.maxAngle = r.maxAngle;
    c.maxFrictionTorque = r.maxFrictionTorque;
    return new LimitedHingeConstraint(c);
}
// Goes by way of the constraint's own LimitedHingeCinfo, the same structure that cloning uses, so
// both read the joint's state from one source.
void WriteLimitedHinge(const ReferencedObject& o, void* rec) {
    LimitedHingeCinfo c;
    static_cast<const LimitedHingeConstraint&>(o).GetCinfo(c);
    auto* r = static_cast<LimitedHingeRecord*>(rec);
    r->entityA = c.entityA;
    r->entityB = c.entityB;
    r->pivotA = c.pivotA;
    r->pivotB = c.pivotB;
    r->axisA = c.axisA;
    r->axisB = c.axisB;
    r->minAngle = c.minAngle;
    r->maxAngle = c.maxAngle;
    r->maxFrictionTorque = c.maxFrictionTorque;
}
const ClassMember kLimitedHingeMembers[] = {
    POINTER(LimitedHingeRecord, entityA, RigidBody), POINTER(LimitedHingeRecord, entityB, RigidBody),
    MEMBER(LimitedHingeRecord, pivotA, kTypeVector4), MEMBER(LimitedHingeRecord, pivotB, kTypeVector4),
    MEMBER(LimitedHingeRecord, axisA, kTypeVector4), MEMBER(LimitedHingeRecord, axisB, kTypeVector4),
    MEMBER(LimitedHingeRecord, minAngle, kTypeReal), MEMBER(LimitedHingeRecord, maxAngle, kTypeReal),
    MEMBER(LimitedHingeRecord, maxFrictionTorque, kTypeReal)};
// The cinfo pointer must lead to a LimitedHingeCinfo, not to a record: the two structures have
// different pointer types and need not share a layout.
void FillLimitedHingeCinfo(const ReferencedObject& o, void* cinfo) {
    static_cast<const LimitedHingeConstraint&>(o).GetCinfo(*static_cast<LimitedHingeCinfo*>(cinfo));
}
// Makes the clone directly from the cinfo. A caller may point entityA and entityB at other bodies
// beforehand, which is how a joint can be copied along with the bodies it joins.
ReferencedObject* CreateLimitedHingeFromCinfo(const void* cinfo) {
    return new LimitedHingeConstraint(*static_cast<const LimitedHingeCinfo*>(cinfo));
}

struct RagdollRecord {
    ReferencedObject* entityA = nullptr;
    ReferencedObject* entityB = nullptr;
    Vector4 pivotA, pivotB;
    Vector4 twistAxisA{1, 0, 0}, twistAxisB{1, 0, 0};
    Vector4 planeAxisA{0, 1, 0}, planeAxisB{0, 1, 0};
    float coneMinAngle = 0.0f;
    float coneMaxAngle = 0.5f;
    float planeMinAngle = -0.5f;
    float planeMaxAngle = 0.5f;
    float twistMinAngle = -0.5f;
    float twistMaxAngle = 0.5f;
    float maxFrictionTorque = 0.0f;
};
// Checks three separate angle ranges, for cone, plane and twist. In each one equal limits pass,
// and a single reversed range fails the whole record.
bool CheckRagdoll(const RagdollRecord& r, std::string& e) {
    if (r.entityA == nullptr || r.entityB == nullptr) return Fail(e, "a joint needs two bodies");
    if (!Finite(r.pivotA) || !Finite(r.pivotB) || !Finite(r.twistAxisA) || !Finite(r.twistAxisB) ||
        !Finite(r.planeAxisA) || !Finite(r.planeAxisB) || !Finite(r.coneMinAngle) ||
        !Finite(r.coneMaxAngle) || !Finite(r.planeMinAngle) || !Finite(r.planeMaxAngle) ||
        !Finite(r.twistMinAngle) || !Finite(r.twistMaxAngle) || !Finite(r.maxFrictionTorque)) {
        return Fail(e, "a value is not finite");
    }
    if (r.planeMinAngle > r.planeMaxAngle || r.twistMinAngle > r.twistMaxAngle || r.coneMinAngle > r.coneMaxAngle) {
        return Fail(e, "an angle range is empty");
    }
    return true;
}
// Lists the fields that are copied alike in both directions. The two bodies are left out because
// they need a cast on the way in. A new field must be added here as well as to the record and the
// member table; if it is missing here, the copies skip it without a compile error.
#define RAGDOLL_FIELDS(X) X(pivotA) X(pivotB) X(twistAxisA) X(twistAxisB) X(planeAxisA) X(planeAxisB) \
    X(coneMinAngle) X(coneMaxAngle) X(planeMinAngle) X(planeMaxAngle) X(twistMinAngle) X(twistMaxAngle) \
    X(maxFrictionTorque)
ReferencedObject* MakeRagdoll(const RagdollRecord& r) {
    RagdollCinfo c;
    c.entityA = static_cast<RigidBody*>(r.entityA);
    c.entityB = static_cast<RigidBody*>(r.entityB);
// Each name in the list becomes one statement, such as c.pivotA = r.pivotA; with its semicolon
// included, so the use below needs none.
#define COPY_IN(f) c.f = r.f;
    RAGDOLL_FIELDS(COPY_IN)
    return new RagdollConstraint(c);
}
void WriteRagdoll(const ReferencedObject& o, void* rec) {
    RagdollCinfo c;
    static_cast<const RagdollConstraint&>(o).GetCinfo(c);
    auto* r = static_cast<RagdollRecord*>(rec);
    r->entityA = c.entityA;
    r->entityB = c.entityB;
// The same list in the other direction, so the fields written are exactly those that MakeRagdoll
// reads.
#define COPY_OUT(f) r->f = c.f;
    RAGDOLL_FIELDS(COPY_OUT)
}
const ClassMember kRagdollMembers[] = {
    POINTER(RagdollRecord, entityA, RigidBody), POINTER(RagdollRecord, entityB, RigidBody),
    MEMBER(RagdollRecord, pivotA, kTypeVector4), MEMBER(RagdollRecord, pivotB, kTypeVector4),
    MEMBER(RagdollRecord, twistAxisA, kTypeVector4), MEMBER(RagdollRecord, twistAxisB, kTypeVector4),
    MEMBER(RagdollRecord, planeAxisA, kTypeVector4), MEMBER(RagdollRecord, planeAxisB, kTypeVector4),
    MEMBER(RagdollRecord, coneMinAngle, kTypeReal), MEMBER(RagdollRecord, coneMaxAngle, kTypeReal),
    MEMBER(RagdollRecord, planeMinAngle, kTypeReal), MEMBER(RagdollRecord, planeMaxAngle, kTypeReal),
    MEMBER(RagdollRecord, twistMinAngle, kTypeReal), MEMBER(RagdollRecord, twistMaxAngle, kTypeReal),
    MEMBER(RagdollRecord, maxFrictionTorque, kTypeReal)};
// Follows the same path as the hinge: the constraint fills the caller's RagdollCinfo, and the
// function below turns it into a new joint.
void FillRagdollCinfo(const ReferencedObject& o, void* cinfo) {
    static_cast<const RagdollConstraint&>(o).GetCinfo(*static_cast<RagdollCinfo*>(cinfo));
}
ReferencedObject* CreateRagdollFromCinfo(const void* cinfo) {
    return new RagdollConstraint(*static_cast<const RagdollCinfo*>(cinfo));
}

// One function table per class, in the order create, construct record,
// destroy record, write, apply, then the class's own check.
#define FUNCTIONS(Name, R, Cls, Construct, Write, Apply)                                     \
    const ClassFunctions k##Name##Functions = {CheckedCreate<R, Check##Name, Make##Name>,     \
                                               Construct, DestroyRecord<Cls::s_class>, Write, \
                                               Apply, CheckRecord<R, Check##Name>};

// The first argument is pasted into names, so Sphere requires CheckSphere and MakeSphere to exist
// and defines kSphereFunctions. The record type is given several times and must be the same in
// each place, since the functions behind the table cast untyped memory to it.
FUNCTIONS(Sphere, SphereRecord, SphereShape, ConstructRecord<SphereRecord>, WriteSphere, ApplySphere)
FUNCTIONS(Capsule, CapsuleRecord, CapsuleShape, ConstructRecord<CapsuleRecord>, WriteCapsule, ApplyNothing)
FUNCTIONS(Box, BoxRecord, BoxShape, ConstructRecord<BoxRecord>, WriteBox, ApplyNothing)
FUNCTIONS(Triangle, TriangleRecord, TriangleShape, ConstructRecord<TriangleRecord>, WriteTriangle, ApplyNothing)
FUNCTIONS(ConvexVertices, ConvexVerticesRecord, ConvexVerticesShape, ConstructRecord<ConvexVerticesRecord>,
          WriteConvexVertices, ApplyNothing)
FUNCTIONS(Mesh, MeshRecord, MeshShape, ConstructRecord<MeshRecord>, WriteMesh, ApplyNothing)
FUNCTIONS(List, ListRecord, ListShape, ConstructRecord<ListRecord>, WriteList, ApplyNothing)
FUNCTIONS(Transform, TransformRecord, TransformShape, ConstructRecord<TransformRecord>, WriteTransform, ApplyNothing)
FUNCTIONS(Bv, BvRecord, BvShape, ConstructRecord<BvRecord>, WriteBv, ApplyNothing)
FUNCTIONS(BvTree, BvTreeRecord, BvTreeShape, ConstructRecord<BvTreeRecord>, WriteBvTree, ApplyNothing)
FUNCTIONS(RigidBody, RigidBodyRecord, RigidBody, ConstructRecord<RigidBodyRecord>, WriteRigidBody, ApplyRigidBody)
FUNCTIONS(AabbPhantom, AabbPhantomRecord, AabbPhantom, ConstructRecord<AabbPhantomRecord>, WriteAabbPhantom,
          ApplyNothing)
FUNCTIONS(GroupFilter, GroupFilterRecord, GroupFilter, ConstructGroupFilter, WriteGroupFilter, ApplyGroupFilter)
FUNCTIONS(World, WorldRecord, World, ConstructRecord<WorldRecord>, WriteWorld, ApplyNothing)
FUNCTIONS(LimitedHinge, LimitedHingeRecord, LimitedHingeConstraint, ConstructRecord<LimitedHingeRecord>,
          WriteLimitedHinge, ApplyNothing)
FUNCTIONS(Ragdoll, RagdollRecord, RagdollConstraint, ConstructRecord<RagdollRecord>, WriteRagdoll, ApplyNothing)

const ClassFunctions kSimpleShapePhantomFunctions = {
    CheckedCreate<ShapePhantomRecord, CheckShapePhantom, MakeShapePhantom<SimpleShapePhantom>>,
    ConstructRecord<ShapePhantomRecord>, DestroyRecord<SimpleShapePhantom::s_class>, WriteShapePhantom,
    ApplyShapePhantom, CheckRecord<ShapePhantomRecord, CheckShapePhantom>};
// Differs from the table above only in the class that is made and in the class whose record is
// destroyed. Both are written out because FUNCTIONS would look for Check and Make functions named
// after each class.
const ClassFunctions kCachingShapePhantomFunctions = {
    CheckedCreate<ShapePhantomRecord, CheckShapePhantom, MakeShapePhantom<CachingShapePhantom>>,
    ConstructRecord<ShapePhantomRecord>, DestroyRecord<CachingShapePhantom::s_class>, WriteShapePhantom,
    ApplyShapePhantom, CheckRecord<ShapePhantomRecord, CheckShapePhantom>};

// Takes the number of entries from the array itself, so a member added to a table is counted
// without a further edit; kBvMembers gives 2. It works on real arrays, not on a pointer to one.
#define COUNT(members) int32_t(sizeof(members) / sizeof(members[0]))

}  // namespace

// The class name is turned into the stored name string, so renaming a class changes how it is
// identified. Only the address of the parent's record is taken, so it does not matter whether that
// record has been initialized yet.
#define RECORD(Cls, Parent, R, Members, Functions) \
    const ClassInfo Cls::s_class = {#Cls, &Parent::s_class, sizeof(R), Members, COUNT(Members), &Functions};

// The second argument links each class to its parent, which is what IsA questions depend on.
// MeshShape and ListShape name ShapeCollection, and that makes them fit the collection pointer of
// a BvTreeShape.
RECORD(SphereShape, Shape, SphereRecord, kSphereMembers, kSphereFunctions)
RECORD(CapsuleShape, Shape, CapsuleRecord, kCapsuleMembers, kCapsuleFunctions)
RECORD(BoxShape, Shape, BoxRecord, kBoxMembers, kBoxFunctions)
RECORD(TriangleShape, Shape, TriangleRecord, kTriangleMembers, kTriangleFunctions)
RECORD(ConvexVerticesShape, Shape, ConvexVerticesRecord, kConvexVerticesMembers, kConvexVerticesFunctions)
RECORD(MeshShape, ShapeCollection, MeshRecord, kMeshMembers, kMeshFunctions)
RECORD(ListShape, ShapeCollection, ListRecord, kListMembers, kListFunctions)
RECORD(TransformShape, Shape, TransformRecord, kTransformMembers, kTransformFunctions)
RECORD(BvShape, Shape, BvRecord, kBvMembers, kBvFunctions)
RECORD(BvTreeShape, Shape, BvTreeRecord, kBvTreeMembers, kBvTreeFunctions)
RECORD(AabbPhantom, Phantom, AabbPhantomRecord, kAabbPhantomMembers, kAabbPhantomFunctions)
RECORD(SimpleShapePhantom, ShapePhantom, ShapePhantomRecord, kShapePhantomMembers,
       kSimpleShapePhantomFunctions)
RECORD(CachingShapePhantom, ShapePhantom, ShapePhantomRecord, kShapePhantomMembers,
       kCachingShapePhantomFunctions)
RECORD(GroupFilter, WorldFilter, GroupFilterRecord, kGroupFilterMembers, kGroupFilterFunctions)
RECORD(World, ReferencedObject, WorldRecord, kWorldMembers, kWorldFunctions)

const ClassInfo RigidBody::s_class = {"RigidBody", &WorldObject::s_class, sizeof(RigidBodyRecord),
                                      kRigidBodyMembers, COUNT(kRigidBodyMembers), &kRigidBodyFunctions,
                                      sizeof(RigidBodyCinfo), FillRigidBodyCinfo, CreateRigidBodyFromCinfo};
// Spelled out because RECORD has no room for the last three entries: the size of the cinfo and the
// functions that fill it and create from it. These are what make a class cloneable here, and they
// must all refer to the same cinfo type.
const ClassInfo LimitedHingeConstraint::s_class = {
    "LimitedHingeConstraint", &Constraint::s_class, sizeof(LimitedHingeRecord), kLimitedHingeMembers,
    COUNT(kLimitedHingeMembers), &kLimitedHingeFunctions, sizeof(LimitedHingeCinfo),
    FillLimitedHingeCinfo, CreateLimitedHingeFromCinfo};
// The size, fill and create entries belong to RagdollCinfo, while the size near the front belongs
// to RagdollRecord; swapping them would compile without complaint.
const ClassInfo RagdollConstraint::s_class = {
    "RagdollConstraint", &Constraint::s_class, sizeof(RagdollRecord), kRagdollMembers,
    COUNT(kRagdollMembers), &kRagdollFunctions, sizeof(RagdollCinfo), FillRagdollCinfo,
    CreateRagdollFromCinfo};

namespace {
// Built on first use, so static objects of any file may add to it before main.
std::vector<const ClassInfo*>& StaticClasses() {
    static std::vector<const ClassInfo*> classes;
    return classes;
}
}  // namespace

// Registers the layer's own classes first and then those added through AddStaticClass. A class
// defined above is known to the registry only if it is also listed here.
void RegisterLayerClasses(NameRegistry& registry) {
    static const ClassInfo* const kClasses[] = {
        &SphereShape::s_class,   &CapsuleShape::s_class,       &BoxShape::s_class,
        &TriangleShape::s_class, &ConvexVerticesShape::s_class, &MeshShape::s_class,
        &ListShape::s_class,     &TransformShape::s_class,     &BvShape::s_class,
        &BvTreeShape::s_class,   &RigidBody::s_class,          &AabbPhantom::s_class,
        &SimpleShapePhantom::s_class, &CachingShapePhantom::s_class, &GroupFilter::s_class,
        &World::s_class,         &LimitedHingeConstraint::s_class, &RagdollConstraint::s_class};
    for (const ClassInfo* info : kClasses) registry.RegisterClass(*info);
    // Takes the list as it stands at this moment. A class added later is not passed to a registry
    // that has already been filled.
    for (const ClassInfo* info : StaticClasses()) registry.RegisterClass(*info);
}

void AddStaticClass(const ClassInfo& info) {
    std::vector<const ClassInfo*>& classes = StaticClasses();
    // Duplicates are recognized by address, so adding the same record twice keeps one entry, while
    // two separate records with the same name both stay.
    if (std::find(classes.begin(), classes.end(), &info) == classes.end()) classes.push_back(&info);
}

void RemoveStaticClass(const ClassInfo& info) {
    std::vector<const ClassInfo*>& classes = StaticClasses();
    // The remove call moves the kept entries forward in their order and erase cuts off the rest.
    // For a record that was never added, nothing changes. Registries filled earlier are not
    // touched.
    classes.erase(std::remove(classes.begin(), classes.end(), &info), classes.end());
}

}  // namespace PhysicsKit
