// Occluder tables: validating an "OCC" image whole and decoding it into
// native records.
#include <cstring>
#include <unordered_map>
#include <vector>

#include "common/byteorder.h"
#include "common/report.h"
#include "framework/modules/occlusion/occluder.h"

// Turns an untrusted byte image into native records in two passes: the first validates each
// distinct record and adds up what its mesh needs, the second reserves exactly that and copies.
// Records, faces and entries point into the vectors of this storage, so after the reservation none
// of them may grow past its reserved size. The reader does the bounds checking for both passes,
// and a refusal in the first leaves no table behind. The table owns the storage, so the pointers
// in its toc last as long as the table does.
struct OccluderTable::Storage {
    std::vector<OccluderTocEntry> entries;
    std::vector<Occluder> records;
    std::vector<OccluderFace> faces;
    std::vector<uint16_t> edgeRefs;
    std::vector<OccluderEdge> edges;
    std::vector<vec4flt> vecs;  // face planes and vertices
};

OccluderTable::OccluderTable() : m_storage(std::make_unique<Storage>()) {}
// Defaulted here, where Storage is a complete type, because destroying the unique_ptr needs its
// definition.
OccluderTable::~OccluderTable() = default;

namespace {

// Assembles the little-endian bits first and copies them into the float, so neither the byte order
// of the machine nor the alignment of p matters. The bytes 00 00 80 3F give 0x3F800000, which is
// 1.0.
float LoadF32(const uint8_t* p) {
    const uint32_t bits = LoadLE32(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

vec4flt LoadVec4(const uint8_t* p) { return Vec4(LoadF32(p), LoadF32(p + 4), LoadF32(p + 8), LoadF32(p + 12)); }

// Distances take w into the dot product: points and directions keep w 0
// whatever the image holds there.
vec4flt LoadPoint(const uint8_t* p) { return Vec4(LoadF32(p), LoadF32(p + 4), LoadF32(p + 8), 0.0f); }

// What the mesh records of a table add to its storage.
struct Totals {
    // The sums are 64 bits wide so that adding up many meshes cannot wrap before the comparison
    // with the image size.
    uint64_t faces = 0, edgeRefs = 0, edges = 0, vecs = 0;
    // Image bytes the decoded arrays stand for: arrays that overlap count
    // again, and a table may not claim more than it holds.
    uint64_t bytes = 0;
};

// A view of the image that does not own it. U32, U16 and At do no checking of their own, so a
// caller must first have established the range with Fits or Array.
class Reader {
public:
    Reader(const char* name, const uint8_t* image, uint32_t size) : m_name(name), m_image(image), m_size(size) {}

    // Returns the report's result so that a check can refuse and fail in a single return
    // statement.
    bool Refuse(const char* what, uint32_t at) const {
        return ReportRefusedInput(ReportDefaultCode | REPORT_ERROR, "Occluder table", m_name, "%s (at byte %u).",
                                  what, at);
    }
    // Compares with the bytes remaining and does not add at and bytes, a sum that could wrap. With
    // a size of 100, 8 bytes at 96 are refused, since only 4 remain.
    bool Fits(uint64_t at, uint64_t bytes) const { return at <= m_size && bytes <= m_size - at; }
    const uint8_t* At(uint32_t at) const { return m_image + at; }
    uint32_t U32(uint32_t at) const { return LoadLE32(m_image + at); }
    uint16_t U16(uint32_t at) const { return LoadLE16(m_image + at); }

    // An array of `count` elements at `offset` from `base`; 0 means none and
    // is allowed only for an empty array. Answers the image position.
    bool Array(uint32_t base, uint32_t offset, uint64_t count, uint32_t elementSize, uint32_t alignment,
               const char* what, uint32_t field, uint32_t* pAt) const {
        *pAt = 0;
        if (offset == 0) return count == 0 || Refuse(what, field);
        // Added in 64 bits: base 32 with offset 0xFFFFFFF0 gives 0x100000010, which Fits refuses,
        // where a 32-bit sum would wrap to 16 and look valid.
        const uint64_t at = uint64_t{base} + offset;
        if (!Fits(at, count * elementSize) || at % alignment != 0) return Refuse(what, field);
        *pAt = static_cast<uint32_t>(at);
        return true;
    }

    bool CheckMesh(uint32_t rec, Totals& totals) const;
    void DecodeMesh(uint32_t rec, Occluder& o, OccluderTable::Storage& s) const;

private:
    const char* m_name;
    const uint8_t* m_image;
    uint32_t m_size;
};

// The counts as stored, and the arrays as positions from the start of the image, not from the
// record. A position of 0 stands for an absent, empty array.
struct MeshArrays {
    uint16_t numFaces, numEdges, numVerts;
    uint32_t faces, planes, edges, verts;
};

// Reads the mesh fields unchecked, so the record's full size must already have been tested, as
// Decode does before CheckMesh. Both passes use it and so agree on where the arrays lie.
bool ReadMeshArrays(const Reader& r, uint32_t rec, MeshArrays* m) {
    m->numFaces = r.U16(rec + 48);
    m->numEdges = r.U16(rec + 50);
    m->numVerts = r.U16(rec + 52);
    if (m->numEdges > Occluder::MAX_MESH_EDGES) return r.Refuse("mesh has more than 256 edges", rec + 50);
    if (m->numVerts > Occluder::MAX_MESH_VERTS) return r.Refuse("mesh has 128 or more vertices", rec + 52);
    return r.Array(rec, r.U32(rec + 56), m->numFaces, OCC_FACE_SIZE, 1, "mesh face array out of range", rec + 56,
                   &m->faces) &&
           r.Array(rec, r.U32(rec + 60), m->numFaces, 16, 16, "mesh face planes out of range or misaligned",
                   rec + 60, &m->planes) &&
           r.Array(rec, r.U32(rec + 64), m->numEdges, OCC_EDGE_SIZE, 1, "mesh edge array out of range", rec + 64,
                   &m->edges) &&
           r.Array(rec, r.U32(rec + 68), m->numVerts, 16, 16, "mesh vertices out of range or misaligned", rec + 68,
                   &m->verts);
}

bool Reader::CheckMesh(uint32_t rec, Totals& totals) const {
    MeshArrays m;
    if (!ReadMeshArrays(*this, rec, &m)) return false;
    for (uint32_t e = 0; e < m.numEdges; ++e) {
        const uint32_t at = m.edges + OCC_EDGE_SIZE * e;
        // Both ends of each edge are checked here, so the decoded edges hold only valid vertex
        // indices. A mesh with edges but no vertices fails at its first edge.
        if (U16(at) >= m.numVerts || U16(at + 2) >= m.numVerts) return Refuse("mesh edge names a missing vertex", at);
    }
    uint64_t refs = 0;
    for (uint32_t f = 0; f < m.numFaces; ++f) {
        const uint32_t at = m.faces + OCC_FACE_SIZE * f;
        const uint16_t count = U16(at + 4);
        uint32_t list;
        if (!Array(rec, U32(at), count, 2, 1, "mesh face edge list out of range", at, &list)) return false;
        // Only the index bits are compared with the edge count. The remaining bits of a reference
        // are left out of the check, and DecodeMesh stores the full 16-bit value.
        for (uint32_t k = 0; k < count; ++k)
            if ((U16(list + 2 * k) & OCCLUDER_EDGE_INDEX_MASK) >= m.numEdges)
                return Refuse("mesh face names a missing edge", list + 2 * k);
        refs += count;
    }
    totals.faces += m.numFaces;
    totals.edges += m.numEdges;
    totals.edgeRefs += refs;
    totals.vecs += uint64_t{m.numFaces} + m.numVerts;
    totals.bytes += uint64_t{m.numFaces} * (OCC_FACE_SIZE + 16) + uint64_t{m.numEdges} * OCC_EDGE_SIZE +
                    uint64_t{m.numVerts} * 16 + refs * 2;
    // Limits the later reservation to what the image could account for. A hundred faces that share
    // one list of 1000 references count 200,000 bytes, so a small image cannot expand into a large
    // allocation.
    if (totals.bytes > m_size) return Refuse("mesh arrays claim more than the table holds", rec);
    return true;
}

// Only for a record CheckMesh accepted; the storage was reserved for it, so
// the pointers taken here stay valid.
void Reader::DecodeMesh(uint32_t rec, Occluder& o, OccluderTable::Storage& s) const {
    MeshArrays m;
    // Repeats the reading done in CheckMesh; the result can be ignored because the same bytes have
    // already passed.
    ReadMeshArrays(*this, rec, &m);
    o.numFaces = m.numFaces;
    o.numEdges = m.numEdges;
    o.numVerts = m.numVerts;
    if (m.numFaces > 0) {
        // The address of the element about to be pushed. Planes and vertices share this vector,
        // each run being pushed without a break so that it can be indexed as an array.
        o.aFacePlanes = s.vecs.data() + s.vecs.size();
        // Planes keep their fourth component, which holds the plane's distance term; the vertices
        // below go through LoadPoint and lose theirs.
        for (uint32_t f = 0; f < m.numFaces; ++f) s.vecs.push_back(LoadVec4(At(m.planes + 16 * f)));
        o.aFaces = s.faces.data() + s.faces.size();
        for (uint32_t f = 0; f < m.numFaces; ++f) {
            const uint32_t at = m.faces + OCC_FACE_SIZE * f;
            const uint16_t count = U16(at + 4);
            OccluderFace face{nullptr, count};
            uint32_t list;
            Array(rec, U32(at), count, 2, 1, "", at, &list);
            // An offset of 0 was accepted only with a count of 0, so a face without a list keeps a
            // null pointer and no references.
            if (U32(at) != 0) {
                face.pEdgeRefs = s.edgeRefs.data() + s.edgeRefs.size();
                for (uint32_t k = 0; k < count; ++k) s.edgeRefs.push_back(U16(list + 2 * k));
            }
            s.faces.push_back(face);
        }
    }
    if (m.numEdges > 0) {
        o.aEdges = s.edges.data() + s.edges.size();
        for (uint32_t e = 0; e < m.numEdges; ++e)
            s.edges.push_back({{U16(m.edges + 4 * e), U16(m.edges + 4 * e + 2)}});
    }
    if (m.numVerts > 0) {
        o.aVerts = s.vecs.data() + s.vecs.size();
        for (uint32_t v = 0; v < m.numVerts; ++v) {
            s.vecs.push_back(LoadPoint(At(m.verts + 16 * v)));
        }
    }
}

// The type comes from the record's head, so Decode tests the head's size first and this full size
// second.
uint32_t RecordSize(uint32_t type) {
    switch (type) {
        case OCCLUDER_OOBB: return OCC_OOBB_RECORD_SIZE;
        case OCCLUDER_CMESH: return OCC_CMESH_RECORD_SIZE;
        default: return OCC_RECORD_HEAD_SIZE;  // boxes; other types build nothing
    }
}

}  // namespace

std::unique_ptr<OccluderTable> OccluderTable::Decode(const char* pName, const uint8_t* image, uint32_t size) {
    const char* name = pName != nullptr ? pName : "<unnamed>";
    const Reader r(name, image, size);
    if (image == nullptr || size < OCC_TOC_HEADER_SIZE) {
        r.Refuse("shorter than its header", 0);
        return nullptr;
    }
    if (r.U32(0) != OccluderToc::MAGIC_NUMBER) {
        r.Refuse("not an occluder table", 0);
        return nullptr;
    }
    if (r.U32(4) != OccluderToc::VERSION) {
        r.Refuse("unsupported version", 4);
        return nullptr;
    }
    const uint32_t numEntries = r.U32(8);
    uint32_t entries;
    // The multiplication inside Array is done in 64 bits, so a huge entry count is refused here
    // and the vectors below are sized only by entries the image really holds.
    if (!r.Array(0, r.U32(12), numEntries, OCC_TOC_ENTRY_SIZE, 1, "entry array out of range", 12, &entries))
        return nullptr;

    // Entries naming the same record share one decoded record.
    std::unordered_map<uint32_t, uint32_t> recordIndex;
    std::vector<uint32_t> recordAt;
    Totals totals;
    for (uint32_t e = 0; e < numEntries; ++e) {
        const uint32_t field = entries + OCC_TOC_ENTRY_SIZE * e + 4;
        const uint32_t rec = r.U32(field);
        // Skipping a known record also keeps its mesh from being counted twice in the totals.
        if (recordIndex.count(rec) != 0) continue;
        // Position 0 is the table's own header and cannot be a record. The head has to fit before
        // the magic number, version and type are read from it.
        if (rec == 0 || rec % 16 != 0 || !r.Fits(rec, OCC_RECORD_HEAD_SIZE)) {
            r.Refuse("occluder record out of range or misaligned", field);
            return nullptr;
        }
        if (r.U32(rec) != Occluder::MAGIC_NUMBER) {
            r.Refuse("not an occluder record", rec);
            return nullptr;
        }
        if (r.U32(rec + 4) != Occluder::VERSION) {
            r.Refuse("unsupported occluder record version", rec + 4);
            return nullptr;
        }
        const uint32_t type = r.U32(rec + 8);
        if (!r.Fits(rec, RecordSize(type))) {
            r.Refuse("occluder record runs past the end", rec);
            return nullptr;
        }
        if (type == OCCLUDER_CMESH && !r.CheckMesh(rec, totals)) return nullptr;
        recordIndex.emplace(rec, static_cast<uint32_t>(recordAt.size()));
        recordAt.push_back(rec);
    }

    std::unique_ptr<OccluderTable> table(new OccluderTable);
    Storage& s = *table->m_storage;
    // Sized once and never grown, so the entries can keep pointers to its elements.
    s.records.resize(recordAt.size());
    s.faces.reserve(totals.faces);
    s.edgeRefs.reserve(totals.edgeRefs);
    s.edges.reserve(totals.edges);
    s.vecs.reserve(totals.vecs);
    for (size_t i = 0; i < recordAt.size(); ++i) {
        const uint32_t rec = recordAt[i];
        Occluder& o = s.records[i];
        o = Occluder{};
        o.magicNumber = r.U32(rec);
        o.version = r.U32(rec + 4);
        o.type = r.U32(rec + 8);
        o.testContainment = r.U32(rec + 12);
        o.bbox[0] = LoadVec4(r.At(rec + 16));
        o.bbox[1] = LoadVec4(r.At(rec + 32));
        if (o.type == OCCLUDER_OOBB) {
            for (int k = 0; k < 3; ++k) o.oobb.axis[k] = LoadPoint(r.At(rec + 48 + 16 * k));
            o.oobb.centre = LoadPoint(r.At(rec + 96));
            // The rows keep their fourth component, unlike the axes and the centre, whose w is
            // forced to 0.
            for (int k = 0; k < 3; ++k) o.oobb.worldToBox[k] = LoadVec4(r.At(rec + 112 + 16 * k));
            for (int k = 0; k < 3; ++k) o.oobb.halfExtents[k] = LoadF32(r.At(rec + 160 + 4 * k));
        } else if (o.type == OCCLUDER_CMESH) {
            r.DecodeMesh(rec, o, s);
        }
    }
    s.entries.resize(numEntries);
    for (uint32_t e = 0; e < numEntries; ++e) {
        const uint32_t at = entries + OCC_TOC_ENTRY_SIZE * e;
        s.entries[e].guid = Guid32(r.U32(at));
        // Record offsets 64, 128, 64 decode to two records, and the three entries point at records
        // 0, 1 and 0. The first pass put each offset in the map, so the look-up does not insert.
        s.entries[e].pOccluder = &s.records[recordIndex[r.U32(at + 4)]];
    }
    table->toc.magicNumber = OccluderToc::MAGIC_NUMBER;
    table->toc.version = OccluderToc::VERSION;
    table->toc.numEntries = numEntries;
    table->toc.aEntries = numEntries > 0 ? s.entries.data() : nullptr;
    return table;
}
