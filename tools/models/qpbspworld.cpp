// Balanced sector trees written field by field as a WORLD chunk.
#include "tools/models/qpbspworld.h"

#include <cstring>

#include "vandre/src/plcore/qvbytes.h"
#include "vandre/src/qvchunk.h"
#include "vandre/world/qpbinworld.h"
#include "vandre/world/qpmaterial.h"
#include "vandre/world/qpmatlist.h"

namespace models {
namespace {

using Bytes = std::vector<uint8_t>;

// Words go through a four-byte array so that the record holds exactly the file's bytes, with no
// padding or host layout in it.
void PutWord(Bytes& bytes, uint32_t word) {
    uint8_t raw[4];
    StoreLE32(raw, word);
    bytes.insert(bytes.end(), raw, raw + 4);
}

void PutReal(Bytes& bytes, float value) {
    uint8_t raw[4];
    StoreReal(raw, value);
    bytes.insert(bytes.end(), raw, raw + 4);
}

void PutHalf(Bytes& bytes, uint16_t half) {
    uint8_t raw[2];
    StoreLE16(raw, half);
    bytes.insert(bytes.end(), raw, raw + 2);
}

// What write puts in a memory stream.
template <typename Writer>
Bytes Written(Writer write) {
    // The stream starts from an empty block and makes its own memory; the close hands that memory
    // over, so it is copied and then freed here.
    QvMemoryBlock none = {nullptr, 0};
    QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMWRITE, &none);
    // Without a stream the writer is not called, and the empty result is the sign of failure.
    if (stream == nullptr) return {};
    write(stream);
    QvMemoryBlock block = {nullptr, 0};
    QvStreamClose(stream, &block);
    Bytes bytes(block.base, block.base + block.size);
    QvFree(block.base);
    return bytes;
}

// A chunk of the payload, its header written by the engine.
Bytes Chunk(uint32_t type, const Bytes& payload, uint32_t version = qvLIBRARYCURRENTVERSION) {
    // The size in the header counts the payload alone, with the headers of chunks nested in it. An
    // inner chunk must therefore be complete before its outer chunk is made, which is why the tree
    // is built from the leaves up.
    Bytes bytes = Written([&](QvStream* stream) {
        _qvStreamWriteVersionedChunkHeader(stream, type, static_cast<uint32_t>(payload.size()),
                                           version, qvLIBRARYBUILDNUMBER);
    });
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

void Append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }

// Bits 16 to 23 hold the number of texture-coordinate sets: 0x00020000 gives 2.
int32_t Sets(uint32_t format) { return static_cast<int32_t>((format >> 16) & 0xFF); }

Bytes Sector(const BspWorldSpec& spec, const QvBBox& box, int32_t index) {
    const int32_t quads = spec.quadsPerSector;
    const int32_t numVertices = 4 * quads;
    const int32_t numTriangles = 2 * quads;
    Bytes record;
    // The field order from here on is the layout the reader expects; the counts come first because
    // they size the arrays that follow.
    PutWord(record, 0);  // materialBase
    PutWord(record, static_cast<uint32_t>(numTriangles));
    PutWord(record, static_cast<uint32_t>(numVertices));
    // A sector's box goes lower corner first, the reverse of the world's own record in
    // BspWorldBytes.
    for (float v : {box.inf.x, box.inf.y, box.inf.z, box.sup.x, box.sup.y, box.sup.z})
        PutReal(record, v);
    PutWord(record, 0);
    PutWord(record, 0);
    // A native sector keeps its counts and box but carries no vertex or triangle arrays.
    if (!(spec.format & qpWORLDNATIVE)) {
        // Quads stacked in z inside the box, each a square in x and y.
        const float dz = (box.sup.z - box.inf.z) / static_cast<float>(quads + 1);
        for (int32_t q = 0; q < quads; ++q) {
            // Dividing by quads + 1 keeps every quad off the box's floor and ceiling: in a z range
            // of 0 to 64, one quad lies at 32 and three lie at 16, 32 and 48.
            const float z = box.inf.z + dz * static_cast<float>(q + 1);
            const float corners[4][2] = {{box.inf.x, box.inf.y}, {box.sup.x, box.inf.y},
                                         {box.sup.x, box.sup.y}, {box.inf.x, box.sup.y}};
            for (const auto& corner : corners) {
                PutReal(record, corner[0]);
                PutReal(record, corner[1]);
                PutReal(record, z);
            }
        }
        // Attributes are whole arrays one after another, not interleaved, and each is present only
        // when its format flag is set.
        if (spec.format & qpWORLDNORMALS)
            for (int32_t v = 0; v < numVertices; ++v) PutWord(record, 0x007F0000u);
        if (spec.format & qpWORLDPRELIT)
            for (int32_t v = 0; v < numVertices; ++v) PutWord(record, 0xFF808080u);
        for (int32_t set = 0; set < Sets(spec.format); ++set)
            for (int32_t v = 0; v < numVertices; ++v) {
                // The low two bits of v give (0,0), (1,0), (0,1), (1,1), and the pattern starts
                // again with each quad because a quad has four vertices.
                PutReal(record, static_cast<float>(v & 1));
                PutReal(record, static_cast<float>((v >> 1) & 1));
            }
        // Both layouts take four halves a triangle; only the place of the material differs. The
        // version tested here is also the one put in the structure chunk's header below, so the
        // two agree.
        const bool oldOrder = spec.sectorVersion < qpWORLDTRIANGLEORDERVERSION;
        // Sectors take the materials in turn: with 3 materials, sectors 0 to 3 get 0, 1, 2, 0.
        // There must be at least one material.
        const uint16_t material = static_cast<uint16_t>(index % spec.numMaterials);
        for (int32_t q = 0; q < quads; ++q) {
            // Indices are 16 bits wide and count from the sector's own first vertex, so 16384
            // quads (last index 65535) are the most a sector can address.
            const uint16_t first = static_cast<uint16_t>(4 * q);
            const uint16_t triangles[2][3] = {{first, static_cast<uint16_t>(first + 1),
                                               static_cast<uint16_t>(first + 2)},
                                              {first, static_cast<uint16_t>(first + 2),
                                               static_cast<uint16_t>(first + 3)}};
            for (const auto& triangle : triangles) {
                if (oldOrder) PutHalf(record, material);
                for (uint16_t vertex : triangle) PutHalf(record, vertex);
                if (!oldOrder) PutHalf(record, material);
            }
        }
    }
    // Only this structure chunk takes the version of the spec; the chunks around it keep the
    // library's current one.
    Bytes payload = Chunk(qvID_STRUCT, record, spec.sectorVersion);
    Append(payload, Chunk(qvID_EXTENSION, {}));
    return Chunk(qvID_ATOMICSECT, payload);
}

// The subtree of the box, splitting x, y, z in turn; index numbers its
// world sectors from the left.
Bytes Subtree(const BspWorldSpec& spec, const QvBBox& box, int32_t depth, int32_t* index) {
    // A leaf takes the next number, so the numbers follow the order in which the leaves are
    // written.
    if (depth == spec.depth) return Sector(spec, box, (*index)++);
    // Gives 0, 4, 8 for x, y, z, and 0 again at depth 3.
    const int32_t type = 4 * (depth % 3);
    const float inf = QpSectorAxis(box.inf, type);
    const float sup = QpSectorAxis(box.sup, type);
    const float value = (inf + sup) / 2.0f;
    QvBBox left = box;
    QvBBox right = box;
    // The halves meet at the plane unless there is an overlap: splitting 0 to 64 with an overlap
    // of 2 puts the plane at 32, ends the left box at 34 and starts the right one at 30.
    QpSectorAxis(left.sup, type) = value + spec.overlap;
    QpSectorAxis(right.inf, type) = value - spec.overlap;
    Bytes record;
    PutWord(record, static_cast<uint32_t>(type));
    PutReal(record, value);
    const bool leaves = depth + 1 == spec.depth;
    PutWord(record, leaves ? 1 : 0);
    // 1 marks a child that is a world sector, 0 one that is a plane. In a chain the right child is
    // a world sector at every depth, matching what is appended below.
    PutWord(record, leaves || spec.chain ? 1 : 0);
    PutReal(record, value + spec.overlap);
    PutReal(record, value - spec.overlap);
    Bytes payload = Chunk(qvID_STRUCT, record);
    // Left must be appended before right in its own statement, since both advance the same index.
    // A chain of depth 2 numbers its deepest left leaf 0, that leaf's sibling 1 and the root's
    // right side 2.
    Append(payload, Subtree(spec, left, depth + 1, index));
    Append(payload, spec.chain ? Sector(spec, right, (*index)++) : Subtree(spec, right, depth + 1, index));
    return Chunk(qvID_PLANESECT, payload);
}

Bytes MaterialListChunk(int32_t numMaterials) {
    QpMaterialList list;
    _qpMaterialListInitialize(&list);
    for (int32_t i = 0; i < numMaterials; ++i) {
        QpMaterial* material = QpMaterialCreate();
        if (material == nullptr) break;
        _qpMaterialListAppendMaterial(&list, material);
        // The list keeps its own hold on the material, so only the one from the create call is
        // given up here.
        QpMaterialDestroy(material);
    }
    Bytes bytes = Written([&](QvStream* stream) { _qpMaterialListStreamWrite(&list, stream); });
    _qpMaterialListDeinitialize(&list);
    return bytes;
}

}  // namespace

std::vector<uint8_t> BspWorldBytes(const BspWorldSpec& spec) {
    const Bytes materials = MaterialListChunk(spec.numMaterials);
    if (materials.empty()) return {};
    // Depth 2 gives 4 sectors balanced or 3 as a chain. Either way there is one plane fewer than
    // sectors, which the record relies on below.
    const int32_t sectors = spec.chain ? spec.depth + 1 : 1 << spec.depth;
    const int32_t quads = spec.quadsPerSector;
    Bytes record;
    // At depth 0 the root is itself a world sector, and Subtree returns it without any plane.
    PutWord(record, spec.depth == 0 ? 1 : 0);
    for (int i = 0; i < 3; ++i) PutReal(record, 0.0f);
    // The totals must match what the sectors declare, 2 triangles and 4 vertices a quad: 4 sectors
    // of one quad make 8 and 16.
    PutWord(record, static_cast<uint32_t>(sectors * 2 * quads));
    PutWord(record, static_cast<uint32_t>(sectors * 4 * quads));
    PutWord(record, static_cast<uint32_t>(sectors - 1));
    PutWord(record, static_cast<uint32_t>(sectors));
    PutWord(record, 0);
    PutWord(record, spec.format);
    for (float v : {spec.size, spec.size, spec.size, 0.0f, 0.0f, 0.0f}) PutReal(record, v);
    Bytes payload = Chunk(qvID_STRUCT, record);
    Append(payload, materials);
    const QvBBox box = {{spec.size, spec.size, spec.size}, {0.0f, 0.0f, 0.0f}};
    int32_t index = 0;
    Append(payload, Subtree(spec, box, 0, &index));
    Append(payload, Chunk(qvID_EXTENSION, {}));
    return Chunk(qvID_WORLD, payload);
}

QpWorld* BspWorld(const BspWorldSpec& spec) {
    Bytes bytes = BspWorldBytes(spec);
    // 12 bytes is the chunk header, which is skipped below because the world reader starts at the
    // chunk's contents.
    if (bytes.size() < 12) return nullptr;
    // The block points into the vector, so bytes must stay alive and unchanged until the stream is
    // closed.
    QvMemoryBlock block = {bytes.data(), static_cast<uint32_t>(bytes.size())};
    QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
    if (stream == nullptr) return nullptr;
    QpWorld* world = QvStreamSkip(stream, 12) != nullptr ? QpWorldStreamRead(stream) : nullptr;
    QvStreamClose(stream, nullptr);
    return world;
}

}  // namespace models
