// The storage mesh shape: building, the triangle collection's answers and the
// arrays a bounding-volume tree is built over.

#include "physics/zustoragemeshshape.h"

#include <algorithm>

#include "physics/zumaterial.h"

namespace {

using PhysicsKit::ShapeKey;
using PhysicsKit::Vector4;

// A separate id for each failure, so whoever receives the kit's reports can tell them apart.
enum : uint32_t {
    kReportIndexPastVertices = 0x5A550001,
    kReportInvalidKey = 0x5A550002,
    kReportNoMaterial = 0x5A550003,
};

// Reports and returns, so the caller carries on with the bad index. With 4 vertices, index 3
// passes quietly and index 4 warns.
void WarnIndex(uint32_t index, size_t vertexCount, const char* text) {
    if (index >= vertexCount) PhysicsKit::RaiseWarning(kReportIndexPastVertices, text, __FILE__, __LINE__);
}

}  // namespace

// The indices are not checked here; IsValidTriangle catches a bad one when the triangle is read.
// The material list stays empty, so until SetMaterial is called each triangle gives
// kNoMaterialFilterInfo.
ZuStorageMeshShape::ZuStorageMeshShape(const Geometry& geometry) : m_geometry(geometry) {}

ZuStorageMeshShape::ZuStorageMeshShape(const Record& record) : m_userData(record.userData), m_radius(record.radius) {
    const int32_t* indices = record.trianglesIndices.As<int32_t>();
    // The flat list becomes triples, so 12 indices give 4 triangles. The division would drop a
    // remainder, which CheckRecord has already refused.
    const int32_t triangles = record.trianglesIndices.size / 3;
    m_geometry.m_triangles.reserve(size_t(std::max(triangles, 0)));
    for (int32_t t = 0; t < triangles; ++t) {
        m_geometry.m_triangles.push_back(
            {uint32_t(indices[3 * t]), uint32_t(indices[3 * t + 1]), uint32_t(indices[3 * t + 2])});
    }
    const Vector4* vertices = record.trianglesVertices.As<Vector4>();
    m_geometry.m_vertices.assign(vertices, vertices + std::max(record.trianglesVertices.size, 0));
    auto* const* materials = record.materialPointers.As<PhysicsKit::ReferencedObject*>();
    m_materials.reserve(size_t(std::max(record.materialPointers.size, 0)));
    // Null entries are stored too, because the position in the list is the shape key. The cast
    // does no class check, so a non-null pointer must really be a ZuMaterial. A list shorter than
    // the triangles is allowed; the rest count as having no material.
    for (int32_t i = 0; i < record.materialPointers.size; ++i) {
        auto* material = static_cast<ZuMaterial*>(materials[i]);
        if (material != nullptr) material->AddReference();
        m_materials.push_back(material);
    }
}

ZuStorageMeshShape::~ZuStorageMeshShape() {
    // The tree over the arrays (a Bullet shape) goes before the arrays do.
    SetBulletShape(nullptr);
    // One reference goes back per entry: a material used by three triangles was referenced three
    // times and is released three times.
    for (ZuMaterial* material : m_materials) {
        if (material != nullptr) material->RemoveReference();
    }
}

// Stops at the first failure, and sets the reason only when it answers false. The radius and the
// materials are not looked at, and an empty record passes.
bool ZuStorageMeshShape::CheckRecord(const Record& record, const char*& reason) {
    if (record.trianglesIndices.size % 3 != 0) {
        reason = "trianglesIndices is not a whole number of triangles";
        return false;
    }
    const int32_t* indices = record.trianglesIndices.As<int32_t>();
    for (int32_t i = 0; i < record.trianglesIndices.size; ++i) {
        // The values are signed here, so negative ones need their own test. With 4 vertices, 0 to
        // 3 pass, while -1 and 4 are refused.
        if (indices[i] < 0 || indices[i] >= record.trianglesVertices.size) {
            reason = "a triangle index is past trianglesVertices";
            return false;
        }
    }
    return true;
}

// Only ever grows the capacity. Zero and negative counts are skipped, since a negative one would
// turn into a huge size_t.
void ZuStorageMeshShape::Reserve(int vertexCount, int triangleCount) {
    if (vertexCount > 0 && size_t(vertexCount) > m_geometry.m_vertices.capacity())
        m_geometry.m_vertices.reserve(size_t(vertexCount));
    if (triangleCount > 0 && size_t(triangleCount) > m_geometry.m_triangles.capacity())
        m_geometry.m_triangles.reserve(size_t(triangleCount));
}

// Returns the new vertex's index, 0 for the first. Growth can move the array, so add all vertices
// before GetTriangleArrays hands out its pointer.
int ZuStorageMeshShape::AddVertex(const Vector4& v) {
    m_geometry.m_vertices.push_back(v);
    return int(m_geometry.m_vertices.size()) - 1;
}

// Indices are compared with the vertices present now, so add the vertices first. A triangle added
// too early warns but becomes valid once its vertices exist.
void ZuStorageMeshShape::AddTriangle(uint32_t i0, uint32_t i1, uint32_t i2) {
    const size_t n = m_geometry.m_vertices.size();
    WarnIndex(i0, n, "index0 < m_geometry.m_vertices.getSize()");
    WarnIndex(i1, n, "index1 < m_geometry.m_vertices.getSize()");
    WarnIndex(i2, n, "index2 < m_geometry.m_vertices.getSize()");
    m_geometry.m_triangles.push_back({i0, i1, i2});
}

bool ZuStorageMeshShape::SetMaterial(ShapeKey key, ZuMaterial* material) {
    if (key >= m_geometry.m_triangles.size()) return false;
    // The list grows only as far as needed: key 5 on an empty list makes six entries, the first
    // five null.
    if (m_materials.size() <= key) m_materials.resize(size_t(key) + 1, nullptr);
    // The new reference is taken before the old one is dropped. In the other order, setting the
    // same material again could destroy it when this list held its last reference.
    if (material != nullptr) material->AddReference();
    if (m_materials[key] != nullptr) m_materials[key]->RemoveReference();
    m_materials[key] = material;
    return true;
}

// The indices are unsigned, so a negative value converted on the way in is very large and fails
// here as well.
bool ZuStorageMeshShape::IsValidTriangle(const Triangle& t) const {
    const size_t n = m_geometry.m_vertices.size();
    return t.a < n && t.b < n && t.c < n;
}

void ZuStorageMeshShape::GetAabb(const PhysicsKit::Transform& transform, float tolerance, Vector4& min,
                                 Vector4& max) const {
    // All vertices count, even those no triangle uses. Tolerance and radius go in as one margin:
    // 0.1 and 0.05 give 0.15.
    PhysicsKit::VerticesAabb(m_geometry.m_vertices, transform, tolerance + m_radius, min, max);
}

ShapeKey ZuStorageMeshShape::GetNextKey(ShapeKey key) const {
    return key != PhysicsKit::kInvalidShapeKey && key + 1 < m_geometry.m_triangles.size()
               ? key + 1
               : PhysicsKit::kInvalidShapeKey;
}

// The child is built in the caller's buffer, so use it before that buffer goes away or is filled
// again.
const PhysicsKit::Shape* ZuStorageMeshShape::GetChildShape(ShapeKey key, PhysicsKit::ShapeBuffer& buffer) const {
    const Vector4 origin{0.0f, 0.0f, 0.0f, 0.0f};
    if (key >= m_geometry.m_triangles.size()) {
        PhysicsKit::RaiseAssert(kReportInvalidKey,
                                "index >= 0 && index < m_geometry.m_triangles.getSize(): hkShapeKey invalid",
                                __FILE__, __LINE__);
        return buffer.Emplace<PhysicsKit::TriangleShape>(origin, origin, origin, m_radius);
    }
    const Triangle& t = m_geometry.m_triangles[key];
    if (!IsValidTriangle(t)) return buffer.Emplace<PhysicsKit::TriangleShape>(origin, origin, origin, m_radius);
    const std::vector<Vector4>& v = m_geometry.m_vertices;
    return buffer.Emplace<PhysicsKit::TriangleShape>(v[t.a], v[t.b], v[t.c], m_radius);
}

uint32_t ZuStorageMeshShape::GetCollisionFilterInfo(ShapeKey key) const {
    const ZuMaterial* material = key < m_materials.size() ? m_materials[key] : nullptr;
    if (material == nullptr) {
        if (!m_reportedNoMaterial) {
            m_reportedNoMaterial = true;
            PhysicsKit::RaiseWarning(kReportNoMaterial, "a storage mesh triangle has no material", __FILE__,
                                     __LINE__);
        }
        return kNoMaterialFilterInfo;
    }
    // Flags 0x5 give 0x80000005, and flags 0 still give 0x80000000. The material's own
    // collisionFilterInfo is not used here.
    return uint32_t(material->materialFlags) | 0x80000000u;
}

bool ZuStorageMeshShape::GetTriangleArrays(TriangleArrays& out) const {
    const size_t count = m_geometry.m_triangles.size();
    // Filled again on every call (a tree is built once), in place while the
    // count stays, so a tree already built keeps reading valid storage.
    m_treeIndices.resize(count * 3);
    for (size_t i = 0; i < count; ++i) {
        const Triangle& t = m_geometry.m_triangles[i];
        const bool valid = IsValidTriangle(t);
        // A bad triangle keeps its place, so positions still match shape keys. With 4 vertices,
        // {1, 2, 7} becomes {0, 0, 0}; triangle 2 fills slots 6 to 8.
        m_treeIndices[3 * i] = valid ? t.a : 0;
        m_treeIndices[3 * i + 1] = valid ? t.b : 0;
        m_treeIndices[3 * i + 2] = valid ? t.c : 0;
    }
    out.vertices = m_geometry.m_vertices.data();
    out.numVertices = int(m_geometry.m_vertices.size());
    out.indices = m_treeIndices.data();
    out.numTriangles = int(count);
    return true;
}
