#pragma once

// Level terrain as a triangle collection: shared vertices, triangles as
// vertex-index triples (a triangle's index is its shape key), one convex
// radius for all, and one surface material per triangle. A triangle's filter
// word is its material's flags with bit 31 set, so each triangle decides by
// material bit which objects meet it; a bounding-volume tree is built over the
// shape's own arrays when it is wrapped in one.
//
// Main thread only; the shape does not change once it is in the world.
//
// Failures (all through the kit's error report, and the call goes on):
// - AddTriangle with an index past the vertices warns and stores the
//   triangle; such a triangle is never read through: its child is a
//   degenerate triangle at the origin, the tree sees it degenerate;
// - a triangle without a material gives the word 0xFFFFFFFF (ordinary
//   terrain, every material), reported once per shape;
// - a child asked for with an invalid key reports "hkShapeKey invalid" and
//   gives the degenerate triangle.

#include <cstdint>
#include <vector>

#include "platform/physics/kitserial.h"
#include "platform/physics/kitshape.h"

class ZuMaterial;

class ZuStorageMeshShape : public PhysicsKit::ShapeCollection {
    PHYSICSKIT_OBJECT(PhysicsKit::kMemoryClassShape)
public:
    static constexpr float kDefaultRadius = 0.05f;
    // The word of a triangle without a material.
    static constexpr uint32_t kNoMaterialFilterInfo = 0xFFFFFFFFu;

    struct Triangle {
        uint32_t a, b, c;
    };
    struct Geometry {
        std::vector<PhysicsKit::Vector4> m_vertices;
        std::vector<Triangle> m_triangles;
    };
    // A resource's record: the user data, the radius, three indices per
    // triangle, the vertices and one material per triangle. The arrays belong
    // to the record.
    struct Record {
        uint32_t userData = 0;
        float radius = kDefaultRadius;
        PhysicsKit::RecordArray trianglesIndices;   // int32, three per triangle
        PhysicsKit::RecordArray trianglesVertices;  // Vector4
        PhysicsKit::RecordArray materialPointers;   // ZuMaterial*, no reference held
    };

    ZuStorageMeshShape() = default;
    // Copies the geometry; no materials.
    explicit ZuStorageMeshShape(const Geometry& geometry);
    // Copies the record's arrays and holds a reference on each non-null
    // material. The record must have passed CheckRecord.
    explicit ZuStorageMeshShape(const Record& record);
    ~ZuStorageMeshShape() override;

    // Whether a record can make a shape: every index below the vertex count
    // and a whole number of triangles; else false with the reason.
    static bool CheckRecord(const Record& record, const char*& reason);

    void Reserve(int vertexCount, int triangleCount);
    int AddVertex(const PhysicsKit::Vector4& v);
    void AddTriangle(uint32_t i0, uint32_t i1, uint32_t i2);
    // Sets the material of a triangle (a reference is held; null clears).
    // Tools build shapes with it; false for a key past the triangles.
    bool SetMaterial(PhysicsKit::ShapeKey key, ZuMaterial* material);

    const std::vector<ZuMaterial*>& GetMaterials() const { return m_materials; }
    const Geometry& GetGeometry() const { return m_geometry; }
    float GetRadius() const { return m_radius; }
    uint32_t GetUserData() const { return m_userData; }
    void SetUserData(uint32_t userData) { m_userData = userData; }

    int32_t GetType() const override { return PhysicsKit::kShapeTriangleCollection; }
    void GetAabb(const PhysicsKit::Transform& transform, float tolerance, PhysicsKit::Vector4& min,
                 PhysicsKit::Vector4& max) const override;
    int GetNumChildShapes() const override { return int(m_geometry.m_triangles.size()); }
    PhysicsKit::ShapeKey GetFirstKey() const override { return 0; }
    PhysicsKit::ShapeKey GetNextKey(PhysicsKit::ShapeKey key) const override;
    const PhysicsKit::Shape* GetChildShape(PhysicsKit::ShapeKey key,
                                           PhysicsKit::ShapeBuffer& buffer) const override;
    uint32_t GetCollisionFilterInfo(PhysicsKit::ShapeKey key) const override;
    bool GetTriangleArrays(TriangleArrays& out) const override;

private:
    bool IsValidTriangle(const Triangle& t) const;

    uint32_t m_userData = 0;
    float m_radius = kDefaultRadius;
    Geometry m_geometry;
    std::vector<ZuMaterial*> m_materials;
    // The indices the tree is built over: the triangles' own, with a triangle
    // past the vertices made degenerate, so no vertex outside is ever read.
    mutable std::vector<uint32_t> m_treeIndices;
    mutable bool m_reportedNoMaterial = false;
};
