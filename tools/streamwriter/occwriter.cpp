// Occluder tables: record layout and the derived fields of boxes, oriented
// boxes and convex meshes.
#include "tools/streamwriter/occwriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <utility>

namespace test {

namespace {

using Vec3 = OccTableWriter::Vec3;

uint32_t Align16(uint64_t at) { return static_cast<uint32_t>((at + 15) & ~uint64_t{15}); }

Vec3 Sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 Cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
float Dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 Unit(const Vec3& v) {
    const float length = std::sqrt(Dot(v, v));
    return length > 0.0f ? Vec3{v[0] / length, v[1] / length, v[2] / length} : v;
}

class Image {
public:
    explicit Image(uint32_t size) : m_bytes(size, 0) {}
    void U16(uint32_t at, uint16_t v) { Put(at, v, 2); }
    void U32(uint32_t at, uint32_t v) { Put(at, v, 4); }
    void F32(uint32_t at, float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        U32(at, v);
    }
    void Vec4(uint32_t at, const Vec3& v, float w) {
        for (int k = 0; k < 3; ++k) F32(at + 4 * k, v[k]);
        F32(at + 12, w);
    }
    std::vector<uint8_t> Take() { return std::move(m_bytes); }

private:
    void Put(uint32_t at, uint32_t v, uint32_t width) {
        if (uint64_t{at} + width > m_bytes.size()) return;
        for (uint32_t i = 0; i < width; ++i) m_bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
    std::vector<uint8_t> m_bytes;
};

// Where a mesh record's arrays go, relative to the record.
struct MeshLayout {
    uint32_t faces, planes, edges, verts, lists, size;
    std::vector<uint32_t> listAt;
};

MeshLayout LayOut(const OccTableWriter::Record& r) {
    MeshLayout m;
    uint64_t at = 80;  // the 72-byte head, rounded up
    m.faces = static_cast<uint32_t>(at);
    at += 8 * r.faceEdges.size();
    m.planes = Align16(at);
    at = m.planes + 16 * r.facePlanes.size();
    m.edges = static_cast<uint32_t>(at);
    at += 4 * r.edges.size();
    m.verts = Align16(at);
    at = m.verts + 16 * r.verts.size();
    m.lists = static_cast<uint32_t>(at);
    for (const auto& list : r.faceEdges) {
        m.listAt.push_back(static_cast<uint32_t>(at));
        at += 2 * list.size();
    }
    m.size = Align16(at);
    return m;
}

uint32_t RecordSize(const OccTableWriter::Record& r) {
    if (r.type == 1) return 176;
    if (r.type == 2) return LayOut(r).size;
    return 48;
}

}  // namespace

OccTableWriter::Record OccTableWriter::AABox(const Vec3& minimum, const Vec3& maximum, bool testContainment) {
    Record r;
    r.type = 0;
    r.testContainment = testContainment ? 1 : 0;
    r.bbMin = minimum;
    r.bbMax = maximum;
    return r;
}

OccTableWriter::Record OccTableWriter::OOBox(const Vec3& centre, const std::array<Vec3, 3>& axes,
                                             const Vec3& halfExtents, bool testContainment) {
    Record r;
    r.type = 1;
    r.testContainment = testContainment ? 1 : 0;
    r.centre = centre;
    r.halfExtents = halfExtents;
    for (int k = 0; k < 3; ++k) r.axes[k] = Unit(axes[k]);
    for (int k = 0; k < 3; ++k) {
        float extent = 0.0f;
        for (int a = 0; a < 3; ++a) extent += std::fabs(r.axes[a][k]) * halfExtents[a];
        r.bbMin[k] = centre[k] - extent;
        r.bbMax[k] = centre[k] + extent;
    }
    return r;
}

OccTableWriter::Record OccTableWriter::ConvexMesh(const std::vector<Vec3>& verts,
                                                  const std::vector<std::vector<uint16_t>>& faces) {
    Record r;
    r.type = 2;
    r.verts = verts;
    r.bbMin = r.bbMax = verts.empty() ? Vec3{} : verts[0];
    for (const Vec3& v : verts)
        for (int k = 0; k < 3; ++k) {
            r.bbMin[k] = std::min(r.bbMin[k], v[k]);
            r.bbMax[k] = std::max(r.bbMax[k], v[k]);
        }
    std::map<std::pair<uint16_t, uint16_t>, uint16_t> edgeIndex;
    for (const auto& loop : faces) {
        std::vector<uint16_t> refs;
        for (size_t i = 0; i < loop.size(); ++i) {
            const uint16_t a = loop[i], b = loop[(i + 1) % loop.size()];
            const auto key = std::make_pair(std::min(a, b), std::max(a, b));
            auto it = edgeIndex.find(key);
            if (it == edgeIndex.end()) {
                it = edgeIndex.emplace(key, static_cast<uint16_t>(r.edges.size())).first;
                r.edges.push_back({a, b});
            }
            const bool reversed = r.edges[it->second][0] != a;
            refs.push_back(static_cast<uint16_t>(it->second | (reversed ? 0x8000 : 0)));
        }
        r.faceEdges.push_back(refs);
        const Vec3 n = Unit(Cross(Sub(verts[loop[1]], verts[loop[0]]), Sub(verts[loop[2]], verts[loop[0]])));
        r.facePlanes.push_back({n[0], n[1], n[2], -Dot(n, verts[loop[0]])});
    }
    return r;
}

OccTableWriter::Record OccTableWriter::Prism(const Vec3& centre, float radius, float y0, float y1, uint32_t sides) {
    std::vector<Vec3> verts;
    for (uint32_t i = 0; i < sides; ++i) {
        const float angle = 6.2831853f * static_cast<float>(i) / static_cast<float>(sides);
        verts.push_back({centre[0] + radius * std::cos(angle), y0, centre[2] + radius * std::sin(angle)});
        verts.push_back({centre[0] + radius * std::cos(angle), y1, centre[2] + radius * std::sin(angle)});
    }
    std::vector<std::vector<uint16_t>> faces;
    std::vector<uint16_t> bottom, top;
    for (uint32_t i = 0; i < sides; ++i) {
        const uint16_t b0 = static_cast<uint16_t>(2 * i), t0 = b0 + 1;
        const uint16_t b1 = static_cast<uint16_t>(2 * ((i + 1) % sides)), t1 = b1 + 1;
        faces.push_back({b0, t0, t1, b1});  // outward about the side's normal
        bottom.push_back(b0);
        top.push_back(static_cast<uint16_t>(2 * (sides - 1 - i) + 1));
    }
    faces.push_back(bottom);
    faces.push_back(top);
    return ConvexMesh(verts, faces);
}

uint32_t OccTableWriter::Add(uint32_t guid, const Record& record) {
    records.push_back(record);
    const uint32_t index = static_cast<uint32_t>(records.size() - 1);
    entries.push_back({guid, index});
    return index;
}

std::vector<uint8_t> OccTableWriter::Build() const {
    const uint32_t entriesAt = 16;
    std::vector<uint32_t> recordAt;
    uint64_t at = Align16(entriesAt + 8 * entries.size());
    for (const Record& r : records) {
        recordAt.push_back(static_cast<uint32_t>(at));
        at = Align16(at + RecordSize(r));
    }
    Image image(static_cast<uint32_t>(at));
    image.U32(0, magic);
    image.U32(4, version);
    image.U32(8, static_cast<uint32_t>(entries.size()));
    image.U32(12, entries.empty() ? 0 : entriesAt);
    for (size_t e = 0; e < entries.size(); ++e) {
        image.U32(entriesAt + 8 * e, entries[e].guid);
        image.U32(entriesAt + 8 * e + 4, entries[e].record < recordAt.size() ? recordAt[entries[e].record] : 0);
    }
    for (size_t i = 0; i < records.size(); ++i) {
        const Record& r = records[i];
        const uint32_t base = recordAt[i];
        image.U32(base, r.magic);
        image.U32(base + 4, r.version);
        image.U32(base + 8, r.type);
        image.U32(base + 12, r.testContainment);
        image.Vec4(base + 16, r.bbMin, 0.0f);
        image.Vec4(base + 32, r.bbMax, 0.0f);
        if (r.type == 1) {
            for (int k = 0; k < 3; ++k) image.Vec4(base + 48 + 16 * k, r.axes[k], 0.0f);
            image.Vec4(base + 96, r.centre, 0.0f);
            for (int row = 0; row < 3; ++row)
                image.Vec4(base + 112 + 16 * row, {r.axes[0][row], r.axes[1][row], r.axes[2][row]}, 0.0f);
            for (int k = 0; k < 3; ++k) image.F32(base + 160 + 4 * k, r.halfExtents[k]);
        } else if (r.type == 2) {
            const MeshLayout m = LayOut(r);
            image.U16(base + 48, static_cast<uint16_t>(r.faceEdges.size()));
            image.U16(base + 50, static_cast<uint16_t>(r.edges.size()));
            image.U16(base + 52, static_cast<uint16_t>(r.verts.size()));
            image.U32(base + 56, r.faceEdges.empty() ? 0 : m.faces);
            image.U32(base + 60, r.facePlanes.empty() ? 0 : m.planes);
            image.U32(base + 64, r.edges.empty() ? 0 : m.edges);
            image.U32(base + 68, r.verts.empty() ? 0 : m.verts);
            for (size_t f = 0; f < r.faceEdges.size(); ++f) {
                image.U32(base + m.faces + 8 * f, r.faceEdges[f].empty() ? 0 : m.listAt[f]);
                image.U16(base + m.faces + 8 * f + 4, static_cast<uint16_t>(r.faceEdges[f].size()));
                for (size_t k = 0; k < r.faceEdges[f].size(); ++k)
                    image.U16(base + m.listAt[f] + 2 * k, r.faceEdges[f][k]);
            }
            for (size_t f = 0; f < r.facePlanes.size(); ++f) {
                const auto& p = r.facePlanes[f];
                image.Vec4(base + m.planes + 16 * f, {p[0], p[1], p[2]}, p[3]);
            }
            for (size_t e = 0; e < r.edges.size(); ++e) {
                image.U16(base + m.edges + 4 * e, r.edges[e][0]);
                image.U16(base + m.edges + 4 * e + 2, r.edges[e][1]);
            }
            for (size_t v = 0; v < r.verts.size(); ++v) image.Vec4(base + m.verts + 16 * v, r.verts[v], 0.0f);
        }
    }
    return image.Take();
}

}  // namespace test
