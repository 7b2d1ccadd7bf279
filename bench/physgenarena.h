/*
 * Loads one named sample through a kit read session and hands its triangles to Bullet, so both
 * sides of a benchmark can collide against the same geometry. PhysgenArena comes first: it parses
 * the XML into a registry and looks up the body and the mesh by name. Once its error is seen to be
 * empty, its mesh can be passed to BulletArenaMesh, which copies the vertices and indices and
 * builds its tree over those copies.
 */
#pragma once

// physgen's arena for the physics benchmarks: its objects read from the
// sample's XML, and the same triangles as a Bullet triangle-mesh tree for
// the side that runs Bullet directly.

#include <btBulletCollisionCommon.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "physics/zuclasses.h"
#include "physics/zustoragemeshshape.h"
#include "platform/physics/kitpacket.h"
#include "platform/physics/kitserial.h"
#include "platform/physics/kitworld.h"
#include "tools/physgen/physgen.h"

namespace bench {

struct PhysgenArena {
    PhysicsKit::NameRegistry classes;
    PhysicsKit::PointerRegistry* objects = new PhysicsKit::PointerRegistry();
    std::unique_ptr<PhysicsKit::ReadSession> session;
    PhysicsKit::RigidBody* terrain = nullptr;  // the fixed body over the tree
    const ZuStorageMeshShape* mesh = nullptr;
    // Empty on success; check it before using terrain or mesh, since either may be null otherwise.
    std::string error;

    PhysgenArena() {
        RegisterZuClasses(classes);
        PhysicsKit::RegisterLayerClasses(classes);
        session = std::make_unique<PhysicsKit::ReadSession>(classes, *objects);
        for (const physgen::Sample& sample : physgen::BuildSamples()) {
            if (sample.name != "arena_terrain") continue;
            auto* stream = new PhysicsKit::MemoryStreamReader(sample.xml.data(), sample.xml.size());
            auto* reader = new PhysicsKit::XmlPacketReader(stream, *session, "arena_terrain");
            session->ReadAll(*reader, error);
            // The reader goes before the stream it reads from, and both before the sample that
            // owns the XML text.
            reader->RemoveReference();
            stream->RemoveReference();
        }
        PhysicsKit::ReferencedObject* found = nullptr;
        // The casts are unchecked, so the sample must keep these names on objects of these types.
        if (objects->Find("arena", found)) terrain = static_cast<PhysicsKit::RigidBody*>(found);
        if (objects->Find("arena_mesh", found)) mesh = static_cast<const ZuStorageMeshShape*>(found);
        // An error from reading is kept rather than replaced by this more general one.
        if (error.empty() && (terrain == nullptr || mesh == nullptr)) error = "the sample has no arena";
    }
    ~PhysgenArena() {
        objects->RemoveReference();
        session.reset();
    }
    PhysgenArena(const PhysgenArena&) = delete;
    PhysgenArena& operator=(const PhysgenArena&) = delete;
};

// The arena's triangles as Bullet's tree, with the triangles' radius as its
// margin, as the kit gives its own tree.
struct BulletArenaMesh {
    // Bullet keeps pointers, not copies: tree refers to arrays, and arrays to both vectors. This
    // order destroys the tree first, and the vectors must not be resized once the constructor has
    // run.
    std::vector<uint32_t> indices;
    std::vector<PhysicsKit::Vector4> vertices;
    btTriangleIndexVertexArray arrays;
    std::unique_ptr<btBvhTriangleMeshShape> tree;

    explicit BulletArenaMesh(const ZuStorageMeshShape& mesh) {
        vertices = mesh.GetGeometry().m_vertices;
        for (const ZuStorageMeshShape::Triangle& t : mesh.GetGeometry().m_triangles) {
            indices.insert(indices.end(), {t.a, t.b, t.c});
        }
        btIndexedMesh part;
        // Three indices make a triangle, so 6 indices give 2.
        part.m_numTriangles = int(indices.size() / 3);
        part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(indices.data());
        part.m_triangleIndexStride = 3 * sizeof(uint32_t);
        part.m_numVertices = int(vertices.size());
        part.m_vertexBase = reinterpret_cast<const unsigned char*>(vertices.data());
        part.m_vertexStride = sizeof(PhysicsKit::Vector4);
        part.m_indexType = PHY_INTEGER;
        part.m_vertexType = PHY_FLOAT;
        arrays.addIndexedMesh(part, PHY_INTEGER);
        // The flags ask for quantized boxes and for the tree to be built at once, so arrays must
        // already be filled.
        tree = std::make_unique<btBvhTriangleMeshShape>(&arrays, true, true);
        tree->setMargin(mesh.GetRadius());
    }
    // A copied arrays would still point into the original's vectors.
    BulletArenaMesh(const BulletArenaMesh&) = delete;
    BulletArenaMesh& operator=(const BulletArenaMesh&) = delete;
};

}  // namespace bench
