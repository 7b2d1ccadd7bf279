#pragma once

// The kit's shapes. Shapes are reference-counted and shared: a body, phantom
// or query holds one reference on its shape, and a change made in place (a
// sphere's radius) holds for every user. Collections answer their children by
// shape key and carry one filter word per child, which the world's filter
// tests against the other body.
//
// Threads: main thread only. Failures: a null child, an invalid key or a bad
// size raises a report and gives the failure value (null shape, 0 word,
// kInvalidShapeKey).

#include <cstdint>
#include <vector>

#include "platform/physics/kitbase.h"
#include "platform/physics/kitmath.h"

class btCollisionShape;

namespace PhysicsKit {

using ShapeKey = uint32_t;
inline constexpr ShapeKey kInvalidShapeKey = 0xFFFFFFFFu;

// Shape types as the layer numbers them. User types start at kShapeUser.
enum ShapeType : int32_t {
    kShapeInvalid = 0,
    kShapeConvex = 1,
    kShapeCollection = 2,
    kShapeBvTree = 3,
    kShapeSphere = 4,
    kShapeCapsule = 5,
    kShapeBox = 6,
    kShapeTriangle = 7,
    kShapeConvexVertices = 8,
    kShapeList = 9,
    kShapeTransform = 10,
    kShapeTriangleCollection = 11,
    kShapeBv = 12,
    kShapeBvTreeMopp = 19,
    kShapeUser = 24,
    kShapeTypeMax = 32,
};

// The dispatcher's view of a type: 11 and the list count as collections, 19 as
// a bounding-volume tree.
bool IsCollectionType(int32_t type);
bool IsBvTreeType(int32_t type);

class ShapeCollection;

class Shape : public ReferencedObject {
    PHYSICSKIT_OBJECT(kMemoryClassShape)
public:
    virtual int32_t GetType() const = 0;
    // The box around the shape placed by `transform`, widened by `tolerance`.
    virtual void GetAabb(const Transform& transform, float tolerance, Vector4& min,
                         Vector4& max) const;
    // The collection a collection or bv-tree shape answers children through
    // (null for every other shape).
    virtual const ShapeCollection* GetCollection() const { return nullptr; }
    // Called by the world's ray casts before a ray reaches the shape, so a
    // shape whose children follow something else can bring them up to date
    // first. Nothing by default.
    virtual void PrepareRayCast() const {}

    // The Bullet shape that stands for this one (built on first use); null
    // only when the shape cannot be expressed. Internal to the layer.
    btCollisionShape* GetBulletShape() const;

protected:
    Shape() = default;
    ~Shape() override;
    virtual btCollisionShape* BuildBulletShape() const = 0;
    // Drops the Bullet shape after a change of data; it is built again on use.
    void SetBulletShape(btCollisionShape* shape) const;
    // The Bullet shape when it has been built, else null (nothing is built).
    btCollisionShape* GetBuiltBulletShape() const { return m_bullet; }

private:
    mutable btCollisionShape* m_bullet = nullptr;
};

// ---- convex shapes ----

class SphereShape : public Shape {
    PHYSICSKIT_OBJECT(kMemoryClassShape)
public:
    explicit SphereShape(float radius);
    int32_t GetType() const override { return kShapeSphere; }
    float GetRadius() const { return m_radius; }
    // Changes the radius in place for every user of the shape; a radius that
    // is not finite or is negative is refused.
    bool SetRadius(float radius);

protected:
    btCollisionShape* BuildBulletShape() const override;

private:
    float m_radius;
};

// The segment from A to B swept by a sphere of the radius.
class CapsuleShape : public Shape {
    PHYSICSKIT_OBJECT(kMemoryClassShape)
public:
    CapsuleShape(const Vector4& vertexA, const Vector4& vertexB, float radius);
    int32_t GetType() const override { return kShapeCapsule; }
    const Vector4& GetVertexA() const { return m_a; }
    const Vector4& GetVertexB() const { return m_b; }
    float GetRadius() const { return m_radius; }

protected:
    btCollisionShape* BuildBulletShape() const override;

private:
    Vector4 m_a, m_b;
    float m_radius;
};

// A box of the half extents with a convex shell of the radius around it.
class BoxShape : public Shape {
    PHYSICSKIT_OBJECT(kMemoryClassShape)
public:
    static constexpr float kDefaultRadius = 0.05f;
    // A body's box carries the faces it meets mesh triangles with. A box
    // that is only swept or kept in the broad phase goes without: working
    // them out is most of what making a box costs, in time and in blocks.
    enum class Faces : uint8_t { kWith, kWithout };
    explicit BoxShape(const Vector4& halfExtents, float radius = kDefaultRadius, Faces faces = Faces::kWith);
    int32_t GetType() const override { return kShapeBox; }
    const Vector4& GetHalfExtents() const { return m_halfExtents; }
    float GetRadius() const { return m_radius; }

protected:
    btCollisionShape* BuildBulletShape() const override;

private:
    // An aabb phantom that alone holds its box resizes it in place rather
    // than making a new one each time the box changes size. Its box only
    // gives the broad phase a volume (a phantom's pairs make no contacts),
    // so it goes without the faces that a body's box meets mesh triangles
    // with: working them out again on each resize would allocate.
    friend class AabbPhantom;
    void SetHalfExtents(const Vector4& halfExtents);

    Vector4 m_halfExtents;
    float m_radius;
    bool m_faces = true;
};

class TriangleShape : public Shape {
    PHYSICSKIT_OBJECT(kMemoryClassShape)
public:
    static constexpr float kDefaultRadius = 0.05f;
    TriangleShape(const Vector4& v0, const Vector4& v1, const Vector4& v2,
                  float radius = kDefaultRadius);
    int32_t GetType() const override { return kShapeTriangle; }
    const Vector4& GetVertex(int i) const { return m_vertices[i < 0 ? 0 : (i > 2 ? 2 : i)]; }
    float GetRadius() const { return m_radius; }

protected:
    btCollisionShape* BuildBulletShape() const override;

private:
    Vector4 m_vertices[3];
    float m_radius;
};

// The convex hull of the vertices with a shell of the radius.
class ConvexVerticesShape : public Shape {
    PHYSICSKIT_OBJECT(kMemoryClassShape)
public:
    ConvexVerticesShape(const Vector4* vertices, int count, float radius = 0.05f);
    int32_t GetType() const override { return kShapeConvexVertices; }
    int GetNumVertices() const { return int(m_vertices.size()); }
    const Vector4* GetVertices() const { return m_vertices.data(); }
    float GetRadius() const { return m_radius; }

protected:
    btCollisionShape* BuildBulletShape() const override;

private:
    std::vector<Vector4> m_vertices;
    float m_radius;
};

// ---- collections ----

// Room for one child shape built in a caller's buffer; the child lives until
// the buffer is reused or destroyed.
class ShapeBuffer {
public:
    ShapeBuffer() = default;
    ~ShapeBuffer() { Clear(); }
    ShapeBuffer(const ShapeBuffer&) = delete;
    ShapeBuffer& operator=(const ShapeBuffer&) = delete;
    // Builds a T in the buffer (destroying what it held) and returns it.
    template <typename T, typename... Args>
    T* Emplace(Args&&... args) {
        static_assert(sizeof(T) <= kBytes && alignof(T) <= 16);
        Clear();
        T* shape = new (static_cast<void*>(m_bytes)) T(static_cast<Args&&>(args)...);
        shape->MarkInPlace();
        m_live = shape;
        return shape;
    }
    void Clear();

private:
    static constexpr size_t kBytes = 160;
    alignas(16) unsigned char m_bytes[kBytes];
    Shape* m_live = nullptr;
};

// Children by key: the first key, then each next key, until kInvalidShapeKey.
class ShapeCollection : public Shape {
    PHYSICSKIT_OBJECT(kMemoryClassShape)
public:
    int32_t GetType() const override { return kShapeCollection; }
    const ShapeCollection* GetCollection() const override { return this; }
    virtual int GetNumChildShapes() const = 0;
    virtual ShapeKey GetFirstKey() const = 0;
    virtual ShapeKey GetNextKey(ShapeKey key) const = 0;
    // The child of `key`, possibly built in `buffer`; null (with a report) for
    // an invalid key.
    virtual const Shape* GetChildShape(ShapeKey key, ShapeBuffer& buffer) const = 0;
    // The child's filter word; 0 (with a report) for an invalid key.
    virtual uint32_t GetCollisionFilterInfo(ShapeKey key) const = 0;

    // A triangle collection may lend its own arrays (vertices as 4 floats,
    // three u32 indices per triangle, triangle index = shape key) so a
    // bounding-volume tree can be built over them without copying.
    struct TriangleArrays {
        const Vector4* vertices = nullptr;
        int numVertices = 0;
        const uint32_t* indices = nullptr;
        int numTriangles = 0;
    };
    virtual bool GetTriangleArrays(TriangleArrays&) const { return false; }

protected:
    btCollisionShape* BuildBulletShape() const override;
};

// The box of the vertices placed by `transform`, widened on every side by
// `widen` (tolerance plus convex radius); no vertices give an inverted box
// (min FLT_MAX, max -FLT_MAX, then widened). Meshes of any kind share it.
void VerticesAabb(const std::vector<Vector4>& vertices, const Transform& transform, float widen, Vector4& min,
                  Vector4& max);

// Plain triangles with a convex radius and a filter word per triangle
// (0 until set).
class MeshShape : public ShapeCollection {
    PHYSICSKIT_OBJECT(kMemoryClassShape)
public:
    static constexpr float kDefaultRadius = 0.05f;
    explicit MeshShape(float radius = kDefaultRadius);
    int32_t GetType() const override { return kShapeTriangleCollection; }
    // Appends a vertex; returns its index (-1, refused, when not finite).
    int AddVertex(const Vector4& v);
    // Appends a triangle; an index past the vertices is refused (false).
    bool AddTriangle(uint32_t i0, uint32_t i1, uint32_t i2);
    bool SetCollisionFilterInfo(ShapeKey key, uint32_t word);
    float GetRadius() const { return m_radius; }

    int GetNumChildShapes() const override { return int(m_words.size()); }
    ShapeKey GetFirstKey() const override { return m_words.empty() ? kInvalidShapeKey : 0; }
    ShapeKey GetNextKey(ShapeKey key) const override;
    const Shape* GetChildShape(ShapeKey key, ShapeBuffer& buffer) const override;
    uint32_t GetCollisionFilterInfo(ShapeKey key) const override;
    bool GetTriangleArrays(TriangleArrays& out) const override;
    void GetAabb(const Transform& transform, float tolerance, Vector4& min,
                 Vector4& max) const override;

private:
    float m_radius;
    std::vector<Vector4> m_vertices;
    std::vector<uint32_t> m_indices;
    std::vector<uint32_t> m_words;
};

// Children side by side in the parent's space; keys are child indices. A
// transform shape child is placed by its transform directly in the list's
// Bullet compound, so moving it costs one update of that compound.
class ListShape : public ShapeCollection {
    PHYSICSKIT_OBJECT(kMemoryClassShape)
public:
    // Holds a reference on each child; a null child is refused (the list is
    // then empty).
    ListShape(const Shape* const* children, int count);
    ~ListShape() override;
    int32_t GetType() const override { return kShapeList; }
    bool SetCollisionFilterInfo(ShapeKey key, uint32_t word);
    // Places the transform-shape child at `key` anew, for every user of the
    // list and of the child; allocates nothing once the Bullet shape exists.
    // Refused (reported, false) for a key out of range, a child that is no
    // transform shape, or a transform that is not finite.
    bool SetChildTransform(ShapeKey key, const Transform& transform);
    // A derived list may bound itself by another shape: its box (for the
    // broad phase and every query) is then that shape's, and the children's
    // boxes are not consulted. Null by default.
    virtual const Shape* GetBoundingShape() const { return nullptr; }

    int GetNumChildShapes() const override { return int(m_children.size()); }
    ShapeKey GetFirstKey() const override { return m_children.empty() ? kInvalidShapeKey : 0; }
    ShapeKey GetNextKey(ShapeKey key) const override;
    const Shape* GetChildShape(ShapeKey key, ShapeBuffer& buffer) const override;
    uint32_t GetCollisionFilterInfo(ShapeKey key) const override;

protected:
    btCollisionShape* BuildBulletShape() const override;

private:
    std::vector<const Shape*> m_children;
    std::vector<uint32_t> m_words;
};

// A child placed by a transform.
class TransformShape : public Shape {
    PHYSICSKIT_OBJECT(kMemoryClassShape)
public:
    TransformShape(const Shape* child, const Transform& transform);
    ~TransformShape() override;
    int32_t GetType() const override { return kShapeTransform; }
    const Shape* GetChildShape() const { return m_child; }
    const Transform& GetTransform() const { return m_transform; }

protected:
    btCollisionShape* BuildBulletShape() const override;

private:
    friend class ListShape;
    const Shape* m_child;
    Transform m_transform;
};

// A child with a bounding volume: queries test the volume first.
class BvShape : public Shape {
    PHYSICSKIT_OBJECT(kMemoryClassShape)
public:
    BvShape(const Shape* boundingVolume, const Shape* child);
    ~BvShape() override;
    int32_t GetType() const override { return kShapeBv; }
    const Shape* GetBoundingVolumeShape() const { return m_volume; }
    const Shape* GetChildShape() const { return m_child; }
    void GetAabb(const Transform& transform, float tolerance, Vector4& min,
                 Vector4& max) const override;

protected:
    btCollisionShape* BuildBulletShape() const override;

private:
    const Shape* m_volume;
    const Shape* m_child;
};

// A bounding-volume tree over a collection, built at creation. When the
// collection lends its triangle arrays the tree is built over them in place
// (the collection must not change them afterwards); otherwise queries walk the
// collection's children. Type 19, which the dispatcher counts as a tree.
class BvTreeShape : public Shape {
    PHYSICSKIT_OBJECT(kMemoryClassShape)
public:
    explicit BvTreeShape(const ShapeCollection* collection);
    ~BvTreeShape() override;
    int32_t GetType() const override { return kShapeBvTreeMopp; }
    const ShapeCollection* GetCollection() const override { return m_collection; }
    const ShapeCollection* GetShapeCollection() const { return m_collection; }
    // Precomputed tree code that came with the shape's data; kept (one
    // reference) for writing the shape back, never used: the tree is always
    // built from the collection.
    const ReferencedObject* GetCode() const { return m_code; }
    void SetCode(const ReferencedObject* code);
    void GetAabb(const Transform& transform, float tolerance, Vector4& min,
                 Vector4& max) const override;

protected:
    btCollisionShape* BuildBulletShape() const override;

private:
    const ShapeCollection* m_collection;
    const ReferencedObject* m_code = nullptr;
    struct Arrays;
    mutable Arrays* m_arrays = nullptr;
};

}  // namespace PhysicsKit
