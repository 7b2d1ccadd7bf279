// The delta-morph pipeline: its slots, its node and the two-stream instance
// callback that re-instances only the runs changed weights cover.
#include "vandre/plugin/dmorph/xbox/dmorphpipelines.h"

#include <cstring>
#include <vector>

#include "platform/gfx/d3d.h"
#include "vandre/src/pipe/p2/qxpacket.h"
#include "vandre/driver/xbox/qvxbcache.h"
#include "vandre/plugin/dmorph/qpdmorphmodule.h"
#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/plcore/qvmemory.h"
#include "vandre/src/qvframe.h"
#include "vandre/world/pipe/p2/xbox/qpwpipe.h"
#include "vandre/world/pipe/p2/xbox/qpxbvtxfmt.h"
#include "vandre/world/pipe/p2/xbox/qpxbvtxfmtplugin.h"
#include "vandre/world/pipe/p2/xbox/qxxbatomicnode.h"
#include "vandre/world/pipe/p2/xbox/qxxbrender.h"

namespace gfx = platform::gfx;

namespace {

constexpr uint32_t D3DRS_NORMALIZENORMALS = 142;
constexpr uint32_t textured2 = qxXBRENDERTEXTURED2;
// Either bit marks a textured geometry, since one may carry 0x80 without 0x04.
constexpr uint32_t texturedFlags = qpGEOMETRYTEXTURED | textured2;
constexpr uint32_t allLocks = qpGEOMETRYLOCKALL;
constexpr int32_t maxSets = qpXBMAXTEXCOORDSETS;

// Indexed by QpDMorphXboxPipeline. Slot 0 is the "none" value and is never filled, so the range
// checks below turn it away along with anything from qpDMORPHXBOXPIPELINEMAX up.
QxPipeline* g_pipelines[qpDMORPHXBOXPIPELINEMAX] = {};

// A stream token and a register token per component for each stream, and the
// end token.
constexpr int32_t maxDeclarationTokens = 2 + 2 * (3 + maxSets) + 1;

// Every first instancing of a block asks for the shader of its declaration,
// and a block's release frees only its buffers: one shader per declaration
// serves all blocks and is deleted at the last close.
struct DeclarationShader {
    uint32_t tokens[maxDeclarationTokens];
    int32_t count;
    uint32_t handle;
};
// This list owns the handles. Meshes receive a plain copy with no count kept, so an entry must
// outlive every block that was instanced with it.
std::vector<DeclarationShader> g_shaders;

// The shader of the declaration, made at its first use; 0 when the device
// cannot make it.
uint32_t ShaderOf(const uint32_t* tokens, int32_t count) {
    // Declarations match on count and on exactly that many tokens; the unused tail of an entry
    // never takes part.
    for (const DeclarationShader& known : g_shaders)
        if (known.count == count && std::memcmp(known.tokens, tokens, sizeof *tokens * uint32_t(count)) == 0)
            return known.handle;
    uint32_t handle = 0;
    // A failed creation is not remembered, so the next instancing with this declaration tries
    // again.
    if (gfx::D3DDevice_CreateVertexShader(tokens, nullptr, &handle, 0) != gfx::D3D_OK) return 0;
    DeclarationShader made = {{}, count, handle};
    std::memcpy(made.tokens, tokens, sizeof *tokens * uint32_t(count));
    g_shaders.push_back(made);
    return handle;
}

// Clearing the list along with the handles matters: a later open would otherwise find a matching
// declaration and hand out a deleted shader.
void DeleteShaders() {
    for (const DeclarationShader& known : g_shaders) gfx::D3DDevice_DeleteVertexShader(known.handle);
    g_shaders.clear();
}

// The node's private data is one QxXboxAllInOneCallBacks, filled by the init function and read
// back by the node body through _qxXboxAllInOneCallBacksOf.
QxNodeDefinition dmorphAllInOne = {
    "XboxDmoprhAtomicAllInOne.csl",
    XBoxDmorphAtomicAllInOneNode,
    nullptr,
    nullptr,
    _qxXBDmorphAtomicAllInOnePipelineInit,
    nullptr,
    nullptr,
    nullptr,
    {0, nullptr, nullptr, 0, nullptr},
    sizeof(QxXboxAllInOneCallBacks),
    0,
    0,
};

// Declared data types by component type, for vectors and for pairs.
constexpr uint32_t vectorTypes[qpCOMPTYPEMAX] = {0, 0x34, 0x35, 0x31, 0x16, 0x32};
// Both tables are indexed directly by the component type, so LayoutOf checks the type's range
// before each lookup.
constexpr uint32_t pairTypes[qpCOMPTYPEMAX] = {0, 0x24, 0x25, 0x21, 0x16, 0x22};

// Geometry flags as the lock bits of the components they name.
uint32_t LockBits(uint32_t flags) {
    uint32_t bits = 0;
    if (flags & qpGEOMETRYPOSITIONS) bits |= qpGEOMETRYLOCKVERTICES;
    if (flags & qpGEOMETRYNORMALS) bits |= qpGEOMETRYLOCKNORMALS;
    if (flags & qpGEOMETRYPRELIT) bits |= qpGEOMETRYLOCKPRELIGHT;
    if (flags & qpGEOMETRYTEXTURED) bits |= qpGEOMETRYLOCKTEXCOORDS1;
    if (flags & textured2) bits |= qpGEOMETRYLOCKTEXCOORDS1 << 1;
    return bits;
}

enum Kind { kPositions, kNormals, kColours, kTexCoords };

// One vertex component of the geometry: what it is, the geometry flag that
// decides its stream (set 0 follows 0x04, the further sets 0x80, so that
// the declaration and the writes always agree), its lock bit, its register,
// its declared type and size, and where it starts in its stream.
struct Component {
    Kind kind;
    int32_t set;
    uint32_t streamFlag;
    uint32_t lockBit;
    uint32_t reg;
    uint32_t declType;
    uint32_t bytes;
    int32_t formatType;
    bool isStatic;
    uint32_t offset;
};

// Only the first count parts are meaningful. Their order fixes the offsets in each stream, so the
// declaration and every later write must come from the same split.
struct Layout {
    Component parts[3 + maxSets];
    int32_t count;
};

// The geometry's components in stream order, each placed in stream 1 when
// its flag is in staticFlags. Strides come out as the sums per stream.
Layout LayoutOf(const QpGeometry* geometry, QpXboxVtxFmtDesc desc, uint32_t staticFlags, uint32_t* stride0,
                uint32_t* stride1) {
    Layout l = {};
    const uint32_t flags = geometry->flags;
    const int32_t pos = QpXboxVtxFmtGetPosition(desc);
    const int32_t norm = QpXboxVtxFmtGetNormal(desc);
    auto add = [&](Kind kind, int32_t set, uint32_t streamFlag, uint32_t lockBit, uint32_t reg, uint32_t declType,
                   uint32_t bytes, int32_t formatType) {
        // The offset stays 0 here and is filled in by the loop at the end, once all the parts are
        // known.
        l.parts[l.count++] = {kind, set, streamFlag, lockBit, reg, declType, bytes, formatType,
                              (staticFlags & streamFlag) != 0, 0};
    };
    // Positions depend on the format alone; the other components also need their geometry flag.
    if (pos > qpCOMPTYPENONE && pos < qpCOMPTYPEMAX)
        add(kPositions, 0, qpGEOMETRYPOSITIONS, qpGEOMETRYLOCKVERTICES, gfx::D3DVSDE_POSITION, vectorTypes[pos],
            _qpXboxVtxFmtGetSize(pos, 3), pos);
    if ((flags & qpGEOMETRYNORMALS) && norm > qpCOMPTYPENONE && norm < qpCOMPTYPEMAX)
        add(kNormals, 0, qpGEOMETRYNORMALS, qpGEOMETRYLOCKNORMALS, gfx::D3DVSDE_NORMAL, vectorTypes[norm],
            _qpXboxVtxFmtGetSize(norm, 3), norm);
    if ((flags & qpGEOMETRYPRELIT) && QpXboxVtxFmtGetPreLight(desc))
        add(kColours, 0, qpGEOMETRYPRELIT, qpGEOMETRYLOCKPRELIGHT, gfx::D3DVSDE_DIFFUSE, gfx::D3DVSDT_D3DCOLOR, 4, 0);
    if (flags & texturedFlags) {
        const int32_t sets = geometry->numTexCoordSets < maxSets ? geometry->numTexCoordSets : maxSets;
        for (int32_t set = 0; set < sets; ++set) {
            const int32_t type = QpXboxVtxFmtGetTexCoord(desc, set);
            // The first set without a usable type ends the list, so the declared sets are
            // consecutive from 0.
            if (type <= qpCOMPTYPENONE || type >= qpCOMPTYPEMAX) break;
            add(kTexCoords, set, set == 0 ? uint32_t{qpGEOMETRYTEXTURED} : textured2,
                qpGEOMETRYLOCKTEXCOORDS1 << set, gfx::D3DVSDE_TEXCOORD0 + static_cast<uint32_t>(set),
                pairTypes[type], _qpXboxVtxFmtGetSize(type, 2), type);
        }
    }
    *stride0 = *stride1 = 0;
    // Each stream runs its own offset count. With positions of 12 bytes and colours of 4 in stream
    // 0, and normals of 12 in stream 1, the offsets are 0 for positions, 0 for normals and 12 for
    // colours, and the strides come out as 16 and 12.
    for (int32_t i = 0; i < l.count; ++i) {
        Component& c = l.parts[i];
        uint32_t* stride = c.isStatic ? stride1 : stride0;
        c.offset = *stride;
        *stride += c.bytes;
    }
    return l;
}

// The declaration of both streams: at most 2 + 2 x 7 + 1 tokens.
int32_t Declaration(const Layout& l, uint32_t* tokens) {
    int32_t n = 0;
    for (uint32_t stream = 0; stream < 2; ++stream) {
        bool opened = false;
        for (int32_t i = 0; i < l.count; ++i) {
            const Component& c = l.parts[i];
            if (c.isStatic != (stream == 1)) continue;
            // The stream token is written just before the stream's first component, so a geometry
            // with nothing static gets no token for stream 1.
            if (!opened) tokens[n++] = gfx::D3DVSD_STREAM_TOKEN | stream;
            opened = true;
            // The type goes in from bit 16 up and the register in the low bits: type 0x32 gives
            // 0x40320000 with the register or-ed in.
            tokens[n++] = 0x40000000u | c.declType << 16 | c.reg;
        }
        // Stream 0 is named even when it holds no component.
        if (!opened && stream == 0) tokens[n++] = gfx::D3DVSD_STREAM_TOKEN;
    }
    tokens[n++] = gfx::D3DVSD_END_TOKEN;
    return n;
}

// Pointers into the geometry's own arrays, not copies. FoldTarget changes those arrays in place,
// so a Write made after it picks up the morphed values through the same pointers.
struct Sources {
    const QvV3d* positions;
    const QvV3d* normals;
    const QvRGBA* colours;
    const QvTexCoords* texCoords[maxSets];
};

// Writes vertices [first, first + count) of the component at `at` (the
// stream's first vertex) with the stream's stride; the vertex-alpha answer
// for colours.
bool Write(const Component& c, const Sources& s, uint8_t* at, uint32_t stride, uint32_t first, uint32_t count) {
    // The product is widened to 64 bits before it is added. `at` is the start of the stream even
    // for a partial write, because `first` is applied both here and to the source array.
    uint8_t* dest = at + static_cast<uint64_t>(first) * stride + c.offset;
    switch (c.kind) {
        case kPositions:
            // A missing source array leaves the component's bytes in the buffer as they are; the
            // same holds for the other kinds.
            if (s.positions) _qpXboxVtxFmtInstV3d(c.formatType, dest, s.positions + first, count, stride);
            return false;
        case kNormals:
            if (s.normals) _qpXboxVtxFmtInstV3d(c.formatType, dest, s.normals + first, count, stride);
            return false;
        case kColours:
            return s.colours != nullptr && _qpXboxVtxFmtInstColor(dest, s.colours + first, count, stride);
        case kTexCoords:
            if (s.texCoords[c.set])
                _qpXboxVtxFmtInstV2d(c.formatType, dest, s.texCoords[c.set] + first, count, stride);
            return false;
    }
    return false;
}

uint8_t* LockWhole(QvXbVertexBuffer* buffer, uint32_t bytes) {
    uint8_t* data = nullptr;
    // A failed lock answers null, which the callers test before writing.
    if (gfx::D3DVertexBuffer_Lock(buffer, 0, bytes, &data, 0) != gfx::D3D_OK) return nullptr;
    return data;
}

// A colour byte moved from the old weight's share of its delta to the new
// one's, truncated and kept modulo 256.
uint8_t MorphByte(uint8_t c, uint8_t d, float oldWeight, float newWeight) {
    const float change = static_cast<float>(d) * newWeight - static_cast<float>(d) * oldWeight;
    // A negative change wraps through the unsigned sum and still gives the right low byte. With c
    // = 100 and d = 50, going from weight 0.5 to 1 adds 25 and gives 125; going from 1 to 0.5 adds
    // -25 and gives 75.
    return static_cast<uint8_t>(c + static_cast<uint32_t>(static_cast<int32_t>(change)));
}

// A run is one byte: the top bit says whether its vertices have deltas, the low seven bits how
// many vertices it spans, up to 127. 0x85 is five changed vertices, 0x05 five to skip.
constexpr uint8_t changedRun = 0x80;
constexpr uint8_t runLengthMask = 0x7F;

// out[i] += w x delta[i], as the engine's scaled increment computes it.
void AddScaled(QvV3d* out, const QvV3d* delta, uint32_t count, float w) {
    for (uint32_t i = 0; i < count; ++i) {
        out[i].x = out[i].x + delta[i].x * w;
        out[i].y = out[i].y + delta[i].y * w;
        out[i].z = out[i].z + delta[i].z * w;
    }
}

// Folds w x the target's deltas of one component into the geometry's array,
// adding each changed run to the block list when one is kept.
uint32_t FoldTarget(QpGeometry* geometry, const QpDMorphTarget& t, Kind kind, float oldWeight, float newWeight,
                    uint32_t n, QpDMorphXboxBlock* blocks, uint32_t numBlocks, uint32_t capacity) {
    // The arrays already contain oldWeight times the deltas, so only the difference is added.
    // Passing a wrong old weight would leave a lasting error in the geometry.
    const float w = newWeight - oldWeight;
    QpMorphTarget* base = &geometry->morphTarget[0];
    // v walks the vertices and p the target's deltas, which are stored for changed runs only. Runs
    // 0x03, 0x82 skip vertices 0 to 2, then put deltas 0 and 1 on vertices 3 and 4, leaving v at 5
    // and p at 2.
    uint32_t v = 0, p = 0;
    for (uint32_t r = 0; r < t.rle.numRuns && v < n; ++r) {
        const uint32_t length = t.rle.runs[r] & runLengthMask;
        if (length == 0) continue;
        if ((t.rle.runs[r] & changedRun) == 0) {
            v += length;
            continue;
        }
        // A table made for another vertex count stops at either end.
        const uint32_t k = length < n - v ? length : n - v;
        // Without a list numBlocks passes through unchanged; the caller then writes the whole
        // component.
        if (blocks != nullptr) numBlocks = XboxDMorphAddBlock(numBlocks, blocks, capacity, v, k);
        // The deltas left to this run (a table short of points stops early).
        const uint32_t m = k < t.rle.numPoints - p ? k : t.rle.numPoints - p;
        switch (kind) {
            case kPositions:
                AddScaled(base->verts + v, t.vertices + p, m, w);
                break;
            case kNormals:
                AddScaled(base->normals + v, t.normals + p, m, w);
                break;
            case kColours:
                for (uint32_t j = 0; j < m; ++j) {
                    // Colours are folded from both weights rather than from w, because MorphByte
                    // takes the two shares apart and truncates their difference.
                    QvRGBA& c = geometry->preLitColors[v + j];
                    const QvRGBA& d = t.preLightColors[p + j];
                    c = {MorphByte(c.red, d.red, oldWeight, newWeight), MorphByte(c.green, d.green, oldWeight, newWeight),
                         MorphByte(c.blue, d.blue, oldWeight, newWeight),
                         MorphByte(c.alpha, d.alpha, oldWeight, newWeight)};
                }
                break;
            case kTexCoords:
                for (uint32_t j = 0; j < m; ++j) {
                    // Deltas apply to texture coordinate set 0 only, which is why the callback's
                    // delta loop passes over the other sets.
                    geometry->texCoords[0][v + j].u += w * t.texCoords[p + j].u;
                    geometry->texCoords[0][v + j].v += w * t.texCoords[p + j].v;
                }
                break;
        }
        // m is at most what was left, so p never passes numPoints and the subtraction above cannot
        // wrap.
        p += m;
        // The vertex cursor moves by the run's length even when fewer deltas were left, which
        // keeps later runs on their own vertices.
        v += k;
    }
    return numBlocks;
}

// FoldTarget uses both the target's deltas and the geometry's array without testing them, so this
// must hold before it is called.
bool TargetHas(const QpDMorphTarget& t, Kind kind, const QpGeometry* geometry) {
    switch (kind) {
        case kPositions:
            return t.vertices != nullptr && geometry->morphTarget[0].verts != nullptr;
        case kNormals:
            return t.normals != nullptr && geometry->morphTarget[0].normals != nullptr;
        case kColours:
            return t.preLightColors != nullptr && geometry->preLitColors != nullptr;
        case kTexCoords:
            return t.texCoords != nullptr && geometry->texCoords[0] != nullptr;
    }
    return false;
}

}  // namespace

uint32_t XboxDMorphAddBlock(uint32_t numBlocks, QpDMorphXboxBlock* blocks, uint32_t capacity, uint32_t first,
                            uint32_t count) {
    const uint32_t end = first + count;
    // The first block that fits takes the range and the search ends; blocks are not joined with
    // each other. With {0,4} and {6,2}, adding {4,2} gives {0,6} and leaves {6,2}. Blocks may
    // touch or overlap, which costs only a repeated write of the same data.
    for (uint32_t j = 0; j < numBlocks; ++j) {
        QpDMorphXboxBlock& b = blocks[j];
        const uint32_t blockEnd = b.first + b.count;
        if (first < b.first) {
            // A range that starts earlier joins only when it ends exactly at the block: {5,5} plus
            // {2,3} becomes {2,8}, while {3,4} overlaps it and goes on to the next block or a new
            // entry.
            if (end != b.first) continue;
            b.first = first;
            b.count += count;
            return numBlocks;
        }
        if (first < blockEnd) {
            // Starting inside, the range can only lengthen the block: {10,5} plus {12,6} ends at
            // 18 and becomes {10,8}, while {11,2} changes nothing.
            if (end > blockEnd) b.count = end - b.first;
            return numBlocks;
        }
        if (first == blockEnd) {
            b.count += count;
            return numBlocks;
        }
    }
    QVCHECK(numBlocks < capacity, numBlocks);
    blocks[numBlocks] = {first, count};
    return numBlocks + 1;
}

// The geometry's arrays hold the morphed result and appliedValues the weights already in them; the
// two must move together. Work runs in order: find changed weights, get the buffers, write locked
// components whole, fold the deltas and write what they touched, then record the weights. Each
// failure answer comes before the folding, so a failed call leaves the weight change pending for
// the next one.
bool XboxDmorphAtomicInstanceCallback(void* object, QxXboxInstancedHeader* header, bool reinstance) {
    auto* atomic = static_cast<QpAtomic*>(object);
    QVCHECK(atomic != nullptr && atomic->geometry != nullptr && header != nullptr, false);
    QpGeometry* geometry = atomic->geometry;
    QpDMorphGeometryData* morph = _qpDMorphGeometryGetData(geometry);
    QVCHECK(morph != nullptr, false);
    const QpDMorphAtomicData* weights = _qpDMorphAtomicGetData(atomic);
    const float* values = weights != nullptr ? weights->values : nullptr;
    // The shorter of the two lists counts: three weights for five targets use the first three
    // targets. Without weights there are no targets and nothing is dirty.
    const uint32_t numTargets =
        values == nullptr ? 0
        : weights->numValues < morph->numDMorphTargets ? weights->numValues
                                                       : morph->numDMorphTargets;

    // 1-2. What changed since the weights were last folded in.
    uint32_t allFlags = 0, dirty = 0, numBlocks = 0;
    for (uint32_t i = 0; i < numTargets; ++i) {
        const QpDMorphTarget& t = morph->dMorphTargets[i];
        // Gathered from unchanged targets too, because the stream split depends on what a target
        // can change, not on what changed this time.
        allFlags |= t.flags;
        if (values[i] == morph->appliedValues[i]) continue;
        // Counts the same runs for which FoldTarget adds a block, changed and not empty, over the
        // same changed targets. That makes the total a sufficient capacity for one component's
        // list; the two conditions must stay alike.
        for (uint32_t r = 0; r < t.rle.numRuns; ++r)
            if ((t.rle.runs[r] & changedRun) && (t.rle.runs[r] & runLengthMask) != 0) ++numBlocks;
        dirty |= LockBits(t.flags);
    }
    // The cheap way out for a block that is already current: no weight moved and the geometry was
    // not locked.
    if (dirty == 0 && reinstance && geometry->lockedSinceInstance == 0) return true;

    // 3. Sources and the vertex format.
    const uint32_t flags = geometry->flags;
    const QpMorphTarget& base = geometry->morphTarget[0];
    Sources sources = {base.verts, (flags & qpGEOMETRYNORMALS) ? base.normals : nullptr,
                       (flags & qpGEOMETRYPRELIT) ? geometry->preLitColors : nullptr, {}};
    const int32_t numSets = (flags & texturedFlags) ? geometry->numTexCoordSets : 0;
    for (int32_t set = 0; set < numSets && set < maxSets; ++set) sources.texCoords[set] = geometry->texCoords[set];
    // A fresh block needs every component; an existing one needs only those locked since it was
    // last written.
    uint32_t relock = reinstance ? uint32_t{geometry->lockedSinceInstance} : allLocks;
    const uint32_t n = header->numVertices;
    QVCHECK(n >= 1 && n <= 65535, false);
    QpXboxVtxFmtDesc* format = QpXboxGeometryGetVtxFmt(geometry);
    QVCHECK(format != nullptr, false);
    // A zero format is filled in before LayoutOf reads the component types from it; one that is
    // already set is kept.
    if (*format == 0) QpXboxVtxFmtInit(format, flags, numSets < maxSets ? numSets : maxSets);

    uint8_t* stream0 = nullptr;
    uint8_t* stream1 = nullptr;
    uint32_t stride0 = 0, stride1 = 0;
    Layout layout;
    // A header without a buffer marks the first instancing, whatever the caller passed as
    // reinstance.
    if (header->vertexBuffer == nullptr) {
        // 4. First instancing: the split, the declaration and both buffers.
        if (allFlags == 0) {
            allFlags = flags;
            // No target names a component, so everything goes to stream 0, stride1 comes out 0 and
            // no static buffer is made.
            morph->staticFlags = 0;
        } else {
            // Set 0 is named by 0x04 even where the geometry marks its sets
            // with 0x80 alone, so that set 0 stays static unless a target
            // changes it.
            const uint32_t components = (flags & textured2) ? flags | qpGEOMETRYTEXTURED : flags;
            // What the geometry has and no target changes is static. Components 0x84 with a target
            // flag of 0x04 leave 0x80: set 0 goes to stream 0 and the further sets to stream 1.
            // The result is stored because later calls must lay out the same buffers the same way.
            morph->staticFlags = ~allFlags & components & 0xFF;
        }
        layout = LayoutOf(geometry, *format, morph->staticFlags, &stride0, &stride1);
        header->stride = stride0;
        morph->staticStride = stride1;
        uint32_t tokens[maxDeclarationTokens];
        // Declaration fills tokens while the arguments are being evaluated, so the array is
        // complete when ShaderOf starts to read it.
        const uint32_t handle = ShaderOf(tokens, Declaration(layout, tokens));
        if (handle == 0) {
            QVASSERT(0 && "D3DDevice_CreateVertexShader failed!");
            return false;
        }
        for (QxXboxInstancedMesh* mesh = header->begin; mesh != header->end; ++mesh) mesh->vertexShader = handle;
        header->vertexBuffer = QvXbCreateVertexBuffer(stride0 * n);
        if (header->vertexBuffer == nullptr) return false;
        stream0 = LockWhole(header->vertexBuffer, stride0 * n);
        // The static buffer belongs to the geometry's morph data, not to the block, so one from an
        // earlier block can still be here. It is released because the split, and with it the
        // stride, may have changed.
        if (morph->staticVertexBuffer != nullptr) {
            QvXbReleaseVertexBuffer(morph->staticVertexBuffer);
            morph->staticVertexBuffer = nullptr;
        }
        if (stride1 != 0) {
            morph->staticVertexBuffer = QvXbCreateVertexBuffer(stride1 * n);
            if (morph->staticVertexBuffer == nullptr) return false;
            stream1 = LockWhole(morph->staticVertexBuffer, stride1 * n);
        }
        // New buffers have no earlier contents to patch, so changed components must be written
        // whole as well.
        reinstance = false;
    } else {
        // 5. Later calls: in place, or fresh memory while the device reads it.
        layout = LayoutOf(geometry, *format, morph->staticFlags, &stride0, &stride1);
        const uint32_t staticLock = LockBits(morph->staticFlags);
        QvXbVertexBuffer* buffer = header->vertexBuffer;
        // The buffer can be patched in place if it carries no fence or its fence has passed.
        if (buffer->Lock == 0 || !gfx::D3DDevice_IsFencePending(buffer->Lock)) {
            stream0 = LockWhole(buffer, header->stride * n);
        } else {
            stream0 = QvXbVertexBufferLockDiscard(buffer, header->stride * n);
            reinstance = false;
            // Fresh memory holds none of the old vertices, so all stream 0 components are added to
            // the rewrite, changed or not. Stream 1 keeps its buffer, and its components are left
            // out unless they were locked.
            relock |= allLocks & ~staticLock;
        }
        // Stream 1 is locked only when one of its components has to be written; otherwise stream1
        // stays null and the loop below passes over static parts.
        if ((staticLock & relock) && morph->staticVertexBuffer != nullptr)
            stream1 = LockWhole(morph->staticVertexBuffer, morph->staticStride * n);
    }
    if (stream0 == nullptr) return false;
    stride0 = header->stride;
    stride1 = morph->staticStride;

    // 6-7. Whole components; what the deltas change is written after them.
    relock &= ~dirty;
    for (int32_t i = 0; i < layout.count; ++i) {
        const Component& c = layout.parts[i];
        if (!(relock & c.lockBit)) continue;
        uint8_t* at = c.isStatic ? stream1 : stream0;
        if (at == nullptr) continue;
        const bool alpha = Write(c, sources, at, c.isStatic ? stride1 : stride0, 0, n);
        if (c.kind == kColours) header->vertexAlpha = alpha;
    }
    if (dirty == 0) return true;

    // 8. Deltas, component by component, then the ranges they cover.
    QpDMorphXboxBlock* blocks = nullptr;
    // A block list makes sense only when the rest of the buffer is still valid, so it is skipped
    // for new or discarded memory.
    if (reinstance && numBlocks > 0) {
        blocks = static_cast<QpDMorphXboxBlock*>(
            QvMalloc(static_cast<uint32_t>(sizeof(QpDMorphXboxBlock) * numBlocks), qvMEMHINTSCRATCH | qpDMORPHPLUGINID));
        // Without the list the changed components are written whole.
        if (blocks == nullptr) reinstance = false;
    }
    for (int32_t i = 0; i < layout.count; ++i) {
        const Component& c = layout.parts[i];
        if (!(dirty & c.lockBit) || c.isStatic || (c.kind == kTexCoords && c.set != 0)) continue;
        // The list starts over for each component, since a target may lack some of them; the one
        // allocation is reused.
        uint32_t count = 0;
        for (uint32_t t = 0; t < numTargets; ++t) {
            const QpDMorphTarget& target = morph->dMorphTargets[t];
            if (values[t] == morph->appliedValues[t] || !TargetHas(target, c.kind, geometry)) continue;
            // All changed targets are folded before anything is written, so a vertex that several
            // of them touch goes to the buffer with its final value.
            count = FoldTarget(geometry, target, c.kind, morph->appliedValues[t], values[t], n,
                               reinstance ? blocks : nullptr, count, numBlocks);
        }
        if (!reinstance) {
            const bool alpha = Write(c, sources, stream0, stride0, 0, n);
            if (c.kind == kColours) header->vertexAlpha = alpha;
            continue;
        }
        for (uint32_t b = 0; b < count; ++b) {
            const bool alpha = Write(c, sources, stream0, stride0, blocks[b].first, blocks[b].count);
            // A partial write sees only some of the colours, so it can turn vertex alpha on but
            // not off; a whole write sets it afresh.
            if (c.kind == kColours) header->vertexAlpha |= alpha;
        }
    }
    // Recorded only after every component is folded, because each pass of the loop above compares
    // against and subtracts the old weights.
    for (uint32_t t = 0; t < numTargets; ++t) morph->appliedValues[t] = values[t];
    if (blocks != nullptr) QvFree(blocks);
    return true;
}

// Finds or makes the atomic's instanced block, brings it up to date, then lights, places and draws
// it. Geometry without delta-morph data takes the same path with the node's own instance callback
// and no second stream.
bool XBoxDmorphAtomicAllInOneNode(QxPipelineNode* node, const QxNodeParams* params) {
    QVCHECK(node != nullptr && params != nullptr && params->data != nullptr, false);
    const QxXboxAllInOneCallBacks* callBacks = _qxXboxAllInOneCallBacksOf(node);
    QVCHECK(callBacks != nullptr, false);
    auto* atomic = static_cast<QpAtomic*>(params->data);
    QpGeometry* geometry = atomic->geometry;
    QVCHECK(geometry != nullptr, false);
    QpDMorphGeometryData* morph = _qpDMorphGeometryGetData(geometry);
    const uint32_t flags = geometry->flags;

    QvResEntry* entry = nullptr;
    if (!(flags & qpGEOMETRYNATIVE)) {
        const QpMeshHeader* mesh = geometry->mesh;
        // Nothing to draw counts as success, not as a failure of the pipeline.
        if (geometry->numVertices <= 0 || mesh == nullptr || mesh->numMeshes == 0) return true;
        // With a single morph target the vertices do not depend on the atomic, so the block hangs
        // on the geometry; otherwise each atomic keeps its own.
        const bool shared = geometry->numMorphTargets == 1;
        void* owner = shared ? static_cast<void*>(geometry) : static_cast<void*>(atomic);
        QvResEntry** entryRef = shared ? &geometry->repEntry : &atomic->repEntry;
        entry = _qxXboxAllInOneCurrentBlock(entryRef, mesh);
        if (entry == nullptr) {
            entry = _qxXBInstance(atomic, owner, entryRef, mesh, static_cast<uint32_t>(geometry->numVertices),
                                  morph != nullptr ? XboxDmorphAtomicInstanceCallback : callBacks->instanceCallBack,
                                  (flags & qpGEOMETRYINSTANCING) != 0);
            if (entry == nullptr) return false;
        } else {
            QvResourcesUseResEntry(entry);
            // Called on every render even when nothing was locked, since weights can change
            // without a lock; the callback itself returns early when there is no work. The
            // ordinary callback runs only after a lock.
            if (morph != nullptr)
                XboxDmorphAtomicInstanceCallback(atomic, QxXboxInstancedHeaderOf(entry), true);
            else if (geometry->lockedSinceInstance != 0 && callBacks->instanceCallBack != nullptr)
                callBacks->instanceCallBack(atomic, QxXboxInstancedHeaderOf(entry), true);
        }
        // Cleared after the callbacks, which read these bits to choose what to write.
        geometry->lockedSinceInstance = 0;
    } else {
        // Native geometry brings its own block and is never instanced here; without one there is
        // nothing to draw.
        entry = geometry->repEntry;
        if (entry == nullptr) return true;
    }

    // With this flag only the block is wanted, so the node stops before any lighting or drawing.
    if (flags & qpGEOMETRYINSTANCING) return true;
    if (callBacks->lightingCallBack != nullptr) callBacks->lightingCallBack(atomic);
    const QvMatrix* ltm = QvFrameGetLTM(QpAtomicGetFrame(atomic));
    QVCHECK(ltm != nullptr, false);
    // The frame's matrix has no fourth column; 0, 0, 0, 1 is supplied to make it a full affine
    // transform.
    const gfx::D3DMATRIX world = {{{ltm->right.x, ltm->right.y, ltm->right.z, 0.0f},
                                   {ltm->up.x, ltm->up.y, ltm->up.z, 0.0f},
                                   {ltm->at.x, ltm->at.y, ltm->at.z, 0.0f},
                                   {ltm->pos.x, ltm->pos.y, ltm->pos.z, 1.0f}}};
    gfx::D3DDevice_SetTransform(gfx::D3DTS_WORLD, &world);
    // Morphed normals are not unit length.
    _qvXbRenderStateForce(D3DRS_NORMALIZENORMALS, 1);
    if (callBacks->renderCallBack != nullptr) {
        const bool second = morph != nullptr && morph->staticVertexBuffer != nullptr;
        // The block's shader reads its static components from stream 1, so the buffer must be
        // bound before the render callback and with the stride it was written with.
        if (second) gfx::D3DDevice_SetStreamSource(1, morph->staticVertexBuffer, morph->staticStride);
        callBacks->renderCallBack(QxXboxInstancedHeaderOf(entry), atomic, qpATOMICOBJECTTYPE, flags);
        // Unbound again, so that the next draw does not inherit this geometry's buffer.
        if (second) gfx::D3DDevice_SetStreamSource(1, nullptr, 0);
    }
    return true;
}

QxNodeDefinition* _qxNodeDefinitionGetXboxDmorphAtomicAllInOne() { return &dmorphAllInOne; }

bool _qxXBDmorphAtomicAllInOnePipelineInit(QxPipelineNode* node) {
    QxXboxAllInOneCallBacks* callBacks = _qxXboxAllInOneCallBacksOf(node);
    // The default instance callback set here serves only geometry without morph data; the node
    // puts XboxDmorphAtomicInstanceCallback in its place for the rest.
    QVCHECK(callBacks != nullptr, false);
    *callBacks = {_qxXBAtomicDefaultInstanceCallback, nullptr, _qvXbAtomicDefaultLightingCallback,
                  _qxXbDefaultRenderCallback};
    return true;
}

QxPipeline* qpDMorphPipelineCreate() {
    return _qxXboxAllInOnePipelineCreate(&dmorphAllInOne, qpDMORPHPLUGINID, qpDMORPHTYPEGENERIC,
                                         _qxXbDefaultRenderCallback, nullptr);
}

bool _qpDMorphPipelinesCreate(int32_t type) {
    QVASSERT(type == qpDMORPHTYPEGENERIC);
    g_pipelines[qpDMORPHXBOXPIPELINEGENERIC] = qpDMorphPipelineCreate();
    return g_pipelines[qpDMORPHXBOXPIPELINEGENERIC] != nullptr;
}

bool _qpDMorphPipelinesDestroy() {
    // The slot is nulled below, so a repeated call has no pipeline to destroy and an empty shader
    // list to walk.
    if (g_pipelines[qpDMORPHXBOXPIPELINEGENERIC] != nullptr) _qxPipelineDestroy(g_pipelines[qpDMORPHXBOXPIPELINEGENERIC]);
    g_pipelines[qpDMORPHXBOXPIPELINEGENERIC] = nullptr;
    DeleteShaders();
    return true;
}

QpAtomic* _qpDMorphPipelinesAttach(QpAtomic* atomic, int32_t type) {
    QVCHECK(atomic, nullptr);
    QVCHECK(type > qpNADMORPHXBOXPIPELINE && type < qpDMORPHXBOXPIPELINEMAX, nullptr);
    QxPipeline* pipeline = g_pipelines[type];
    // A valid type still finds an empty slot before creation, after destruction or when creation
    // failed; the atomic then keeps the pipeline it had.
    if (pipeline == nullptr) return nullptr;
    return QpAtomicSetPipeline(atomic, pipeline);
}

QxPipeline* QpDMorphGetXboxPipeline(int32_t xboxPipeline) {
    QVASSERT(qpDMorphModule.numInstances > 0);
    QVCHECK(xboxPipeline > qpNADMORPHXBOXPIPELINE && xboxPipeline < qpDMORPHXBOXPIPELINEMAX, nullptr);
    return g_pipelines[xboxPipeline];
}

void _qpDMorphGeometryDtor(QpDMorphGeometryData* data) {
    // Accepts null data and data without a static buffer; nulling the pointer after the release
    // keeps a second call from releasing it twice.
    if (data == nullptr || data->staticVertexBuffer == nullptr) return;
    QvXbReleaseVertexBuffer(data->staticVertexBuffer);
    data->staticVertexBuffer = nullptr;
}
