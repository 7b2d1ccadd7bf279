#pragma once

// Writes occluder tables ("OCC" images, version 2) for tests, fuzz seeds and
// sample data: axis-aligned boxes, oriented boxes and closed convex meshes,
// each under its 32-bit GUID. The helpers derive what the level tools store
// (bounding boxes, the transposed rotation, face planes, edges and their
// directions); fields stay writable, so a test can break an image on purpose.

#include <array>
#include <cstdint>
#include <vector>

namespace test {

class OccTableWriter {
public:
    using Vec3 = std::array<float, 3>;

    struct Record {
        uint32_t magic = 0x6F63636C;
        uint32_t version = 4;
        uint32_t type = 0;
        uint32_t testContainment = 0;
        Vec3 bbMin{}, bbMax{};
        // Oriented box.
        std::array<Vec3, 3> axes{};
        Vec3 centre{};
        Vec3 halfExtents{};
        // Convex mesh: face planes (outward normal, d), each face's edge
        // references (edge index, bit 15 set when the face runs from vertex 1
        // to vertex 0), edges as vertex pairs, vertices.
        std::vector<std::array<float, 4>> facePlanes;
        std::vector<std::vector<uint16_t>> faceEdges;
        std::vector<std::array<uint16_t, 2>> edges;
        std::vector<Vec3> verts;
    };
    struct Entry {
        uint32_t guid;
        uint32_t record;  // index into records
    };

    static Record AABox(const Vec3& minimum, const Vec3& maximum, bool testContainment = false);
    // Axes are made unit length; the bounding box encloses the corners.
    static Record OOBox(const Vec3& centre, const std::array<Vec3, 3>& axes, const Vec3& halfExtents,
                        bool testContainment = false);
    // Faces as vertex loops, counter-clockwise about the outward normal.
    static Record ConvexMesh(const std::vector<Vec3>& verts, const std::vector<std::vector<uint16_t>>& faces);
    // A prism standing on y = y0 with a regular `sides`-gon of the given
    // radius as cross-section (sides + 2 faces).
    static Record Prism(const Vec3& centre, float radius, float y0, float y1, uint32_t sides);

    // Adds a record with one entry naming it; answers the record index.
    uint32_t Add(uint32_t guid, const Record& record);

    uint32_t magic = 0x6F637463;
    uint32_t version = 2;
    std::vector<Record> records;
    std::vector<Entry> entries;

    std::vector<uint8_t> Build() const;
};

}  // namespace test
