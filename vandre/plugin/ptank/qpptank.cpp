// Particle tanks: the atomic extension, creation and its data layouts, locks,
// the render callback and every accessor.
#include "vandre/plugin/ptank/qpptank.h"

#include <cstring>

#include "vandre/plugin/ptank/xbox/ptankxbox.h"
#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/plcore/qvmemory.h"
#include "vandre/src/qvengine.h"
#include "vandre/src/qvrenderstate.h"
#include "vandre/world/pipe/p2/xbox/qpwpipe.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpgeometry.h"
#include "vandre/world/qpmaterial.h"
#include "vandre/world/qpmesh.h"

namespace {

constexpr uint32_t tankHint = qvMEMHINTOBJECT | qpPTANKPLUGINID;
constexpr uint32_t structHint = qvMEMHINTOBJECT;
// AllocBlock asks for this many bytes beyond the data, because AlignUp may move the start forward
// by up to 15.
constexpr uintptr_t blockAlign = 16;
// The nine per-particle bits, 0x001 to 0x100. The constant and layout bits lie above them, so
// clearing this mask leaves those alone.
constexpr uint32_t pieceMask = 0x1FF;

// Every tank-taking call: a non-null atomic that carries a tank record.
#define PTANK_CHECK(atomic, ...) QVCHECK(QpAtomicIsPTank(atomic), __VA_ARGS__)

// Stays -1 until QpPTankPluginAttach succeeds. The sign is tested before an atomic is taken for a
// tank, since SlotOf adds the offset unchecked.
int32_t g_atomicOffset = -1;

// One kind of per-particle data: its data flag and the bytes one particle takes. Four vertex
// colours take 4 * 4 = 16 bytes, and two texture coordinate pairs 2 * 8 = 16.
struct Piece {
    uint32_t flag;
    int32_t size;
};

// The nine pieces in the order they stand in the record and the block.
constexpr Piece pieces[qpPTANKNUMPIECES] = {
    {qpPTANKDFLAGPOSITION, 12},      {qpPTANKDFLAGMATRIX, 64},       {qpPTANKDFLAGPARTNORMAL, 12},
    {qpPTANKDFLAGSIZE, 8},           {qpPTANKDFLAGPARTCOLOR, 4},     {qpPTANKDFLAGVTXCOLOR, 16},
    {qpPTANKDFLAG2DROTATE, 4},       {qpPTANKDFLAGVTX2TEXCOORDS, 16}, {qpPTANKDFLAGVTX4TEXCOORDS, 32},
};
// The table above gives its sizes as plain numbers, so a change to one of these types must stop
// the build; otherwise neighbouring elements would overlap or the strides would be wrong.
static_assert(sizeof(QvMatrix) == 64 && sizeof(QvV3d) == 12 && sizeof(QvV2d) == 8 && sizeof(QvRGBA) == 4);

// The formats under which a texture has coordinates to be mapped by, per particle or constant.
// QpPTankAtomicSetTexture asserts on them.
constexpr uint32_t texCoordFlags = qpPTANKDFLAGVTX2TEXCOORDS | qpPTANKDFLAGVTX4TEXCOORDS |
                                   qpPTANKDFLAGCNSVTX2TEXCOORDS | qpPTANKDFLAGCNSVTX4TEXCOORDS;

// Address of the pointer that the plug-in keeps inside the atomic. It drops the const, so that
// getters and setters share one lookup, and needs a non-null atomic and a registered offset.
QpPTankAtomicData** SlotOf(const QpAtomic* atomic) {
    return reinterpret_cast<QpPTankAtomicData**>(reinterpret_cast<uint8_t*>(const_cast<QpAtomic*>(atomic)) +
                                                  g_atomicOffset);
}

QpPTankAtomicData* TankOf(const QpAtomic* atomic) { return *SlotOf(atomic); }

void* PTankOpen(void* instance, int32_t, int32_t) { return instance; }
void* PTankClose(void* instance, int32_t, int32_t) { return instance; }

// Runs for atomics of every kind. The null left here is what marks one as not a tank until
// _qpPTankAtomicCreateCustom fills the slot.
void* PTankAtomicInit(void* object, int32_t offset, int32_t) {
    *reinterpret_cast<QpPTankAtomicData**>(static_cast<uint8_t*>(object) + offset) = nullptr;
    return object;
}

// Frees what the tank owns when its atomic goes. Creation also relies on it to undo a half-built
// tank, so it must cope with a record whose block or geometry was never made.
void* PTankAtomicDestruct(void* object, int32_t offset, int32_t) {
    auto** slot = reinterpret_cast<QpPTankAtomicData**>(static_cast<uint8_t*>(object) + offset);
    QpPTankAtomicData* tank = *slot;
    if (tank == nullptr) return object;
    // Must run while the slot is still set: the setter looks the tank up through it and would
    // otherwise refuse the atomic.
    QpPTankAtomicSetTexture(static_cast<QpAtomic*>(object), nullptr);
    // This also releases a block that came from a custom allocate callback, so such a callback
    // must return memory that QvFree accepts, and the start of it rather than an aligned address
    // inside.
    if (tank->rawData != nullptr) QvFree(tank->rawData);
    QvFree(tank);
    *slot = nullptr;
    return object;
}

// Rounds up to the next multiple of 16: 0x1008 becomes 0x1010, and 0x1010 stays. The result is for
// the piece records only; the unrounded pointer has to be kept for QvFree.
uint8_t* AlignUp(void* block) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(block);
    return reinterpret_cast<uint8_t*>((at + blockAlign - 1) & ~(blockAlign - 1));
}

// Keeps the present pieces' bits of the flags and counts them.
void GatherPieces(QpPTankAtomicData* tank, uint32_t dataFlags) {
    // Only the piece bits are rebuilt. The constant and layout bits that creation stored in the
    // format stay as they are.
    tank->publicData.format.dataFlags &= ~pieceMask;
    tank->publicData.format.pieceCount = 0;
    tank->lockFlags = 0;
    for (const Piece& piece : pieces) {
        if ((dataFlags & piece.flag) == 0) continue;
        tank->publicData.format.pieceCount++;
        tank->publicData.format.dataFlags |= piece.flag;
    }
}

// Sizes are worked in 64 bits: a count whose block would not fit the
// allocator's 32-bit size refuses the tank instead of wrapping.
void* AllocBlock(uint64_t bytes, uint32_t hint) {
    // For matrices of 64 bytes, 67108863 particles still fit with the alignment bytes added. One
    // more makes 4294967296 bytes, which would wrap to 0 in 32 bits.
    if (bytes + blockAlign > UINT32_MAX) {
        QVERROR(qpPTANKPLUGINID, E_QV_NOMEM, static_cast<int32_t>(bytes > INT32_MAX ? INT32_MAX : bytes));
        return nullptr;
    }
    void* block = QvMalloc(static_cast<uint32_t>(bytes + blockAlign), hint);
    if (block == nullptr) QVERROR(qpPTANKPLUGINID, E_QV_NOMEM, static_cast<int32_t>(bytes + blockAlign));
    return block;
}

// Array layout: each piece has a run of its own, one after the other in table order. With 100
// particles holding position, size and colour the block is 2400 bytes; positions start at 0, sizes
// at 1200 and colours at 2000, with strides 12, 8 and 4.
bool qpPTankAStructAlloc(QpPTankAtomicData* tank, uint32_t dataFlags, uint32_t) {
    GatherPieces(tank, dataFlags);
    const uint64_t count = static_cast<uint64_t>(tank->maxPCount);
    uint64_t total = 0;
    for (const Piece& piece : pieces)
        if (dataFlags & piece.flag) total += count * static_cast<uint64_t>(piece.size);
    void* block = AllocBlock(total, tankHint);
    if (block == nullptr) return false;
    uint8_t* next = AlignUp(block);
    for (int32_t i = 0; i < qpPTANKNUMPIECES; ++i) {
        if ((dataFlags & pieces[i].flag) == 0) continue;
        // The index is the piece's place in the table, not its bit number: the matrix has flag 0x8
        // but stands at index 1. Records of absent pieces are left as they were.
        tank->publicData.pieces[i] = {next, pieces[i].size};
        next += count * static_cast<uint64_t>(pieces[i].size);
    }
    // Zero marks the array layout and tells QpPTankAtomicLock to keep each piece's own stride.
    tank->publicData.format.stride = 0;
    // Stored only on success, so that after a failure the destructor finds null and has no block
    // to free.
    tank->rawData = block;
    return true;
}

// Interleaved layout: the pieces of one particle stand together in a record. Position, size and
// colour make 24 bytes, at offsets 0, 12 and 20, and all three share the stride 24. A matrix and a
// colour make 68, rounded up to 80.
bool qpPTankSStructAlloc(QpPTankAtomicData* tank, uint32_t dataFlags, uint32_t) {
    GatherPieces(tank, dataFlags);
    int32_t recordSize = 0;
    for (const Piece& piece : pieces)
        if (dataFlags & piece.flag) recordSize += piece.size;
    // Matrices are read as 16-byte rows, so every record starts aligned.
    if (dataFlags & qpPTANKDFLAGMATRIX) recordSize = (recordSize + 15) & ~15;
    void* block = AllocBlock(static_cast<uint64_t>(recordSize) * static_cast<uint64_t>(tank->maxPCount), structHint);
    if (block == nullptr) return false;
    uint8_t* first = AlignUp(block);
    int32_t offset = 0;
    for (int32_t i = 0; i < qpPTANKNUMPIECES; ++i) {
        if ((dataFlags & pieces[i].flag) == 0) continue;
        // The stride is the whole record, padding included, so stepping by it from any piece
        // reaches the same piece of the next particle.
        tank->publicData.pieces[i] = {first + offset, recordSize};
        offset += pieces[i].size;
    }
    tank->publicData.format.stride = recordSize;
    tank->rawData = block;
    return true;
}

// Stands in for the atomic's own render callback. It brings the vertices up to date through the
// instance callback, then lets the render callback draw, and falls back on the saved callback when
// asked.
QpAtomic* qpPTankAtomicRenderCB(QpAtomic* atomic) {
    QpPTankAtomicData* tank = TankOf(atomic);
    // An empty tank leaves before instancing, so its instFlags are kept and the changes still
    // reach the first render that has particles.
    if (tank->activePCount < 1) return atomic;
    if (tank->callbacks.instance != nullptr) {
        tank->callbacks.instance(atomic, &tank->publicData, tank->activePCount, tank->instFlags);
        // Cleared only once the instance callback has been given them; its result is not looked
        // at. Without an instance callback the bits go on gathering.
        tank->instFlags = 0;
    }
    // The saved callback runs when there is no render callback or when it answers true. False
    // means that the drawing is already complete.
    if (tank->callbacks.render == nullptr ||
        tank->callbacks.render(atomic, &tank->publicData, tank->activePCount))
        tank->defaultRenderCB(atomic);
    return atomic;
}

// Runs after the create callback, so the constants set here replace values which that callback may
// have put in the same fields.
void SetDefaults(QpAtomic* atomic, QpPTankAtomicData* tank) {
    QpPTankPublicData& pub = tank->publicData;
    pub.cCenter = {0.0f, 0.0f};
    pub.cSize = {1.0f, 1.0f};
    pub.cRotate = 0.0f;
    pub.cColor = {0, 0, 0, 255};
    for (QvRGBA& colour : pub.cVtxColor) colour = {0, 0, 0, 255};
    pub.cUV[0] = {0.0f, 0.0f};
    pub.cUV[1] = {0.0f, 1.0f};
    pub.cUV[2] = {1.0f, 1.0f};
    pub.cUV[3] = {1.0f, 0.0f};
    QvMatrixSetIdentity(&pub.cMatrix);
    // The blend modes and the vertex alpha switch start from the render state current at creation.
    // A query that fails leaves its field unchanged.
    uint32_t value = 0;
    if (QvRenderStateGet(qvRENDERSTATESRCBLEND, &value)) pub.srcBlendMode = static_cast<int32_t>(value);
    if (QvRenderStateGet(qvRENDERSTATEDESTBLEND, &value)) pub.dstBlendMode = static_cast<int32_t>(value);
    if (QvRenderStateGet(qvRENDERSTATEVERTEXALPHAENABLE, &value)) pub.vertexAlpha = value != 0;
    (void)atomic;
}

// The single place where the tank's material is looked up. It is null while the atomic has no
// geometry, as when creation fails early, so callers test the result.
QpMaterial* Material0(const QpAtomic* atomic) {
    const QpGeometry* geometry = QpAtomicGetGeometry(atomic);
    return geometry != nullptr ? QpGeometryGetMaterial(geometry, 0) : nullptr;
}

}  // namespace

// The test behind QpAtomicIsPTank, and so behind each PTANK_CHECK. Once it has passed, TankOf may
// be used without further tests.
QpPTankAtomicData* QPATOMICPTANKPLUGINDATA(const QpAtomic* atomic) {
    return atomic != nullptr && g_atomicOffset >= 0 ? TankOf(atomic) : nullptr;
}

bool QpPTankPluginAttach() {
    if (QvEngineRegisterPlugin(4, qpPTANKPLUGINID, PTankOpen, PTankClose) < 0) return false;
    // Only a pointer is reserved in each atomic, so atomics that are not tanks pay no more than
    // that for the plug-in.
    g_atomicOffset = QpAtomicRegisterPlugin(sizeof(QpPTankAtomicData*), qpPTANKPLUGINID, PTankAtomicInit,
                                            PTankAtomicDestruct, nullptr);
    return g_atomicOffset >= 0;
}

bool QpAtomicIsPTank(const QpAtomic* atomic) { return QPATOMICPTANKPLUGINDATA(atomic) != nullptr; }

uint32_t qpPTankValidateFlag(uint32_t flags) {
    // When both flags of a pair are set, the second is dropped. In the last three rows that is a
    // per-particle flag too, dropped in favour of the matrix.
    struct Conflict {
        uint32_t perParticle;
        uint32_t constant;
        const char* text;
    };
    static constexpr Conflict conflicts[] = {
        {qpPTANKDFLAGMATRIX, qpPTANKDFLAGCNSMATRIX, "qpPTANKDFLAGMATRIX and qpPTANKDFLAGCNSMATRIX conflict"},
        {qpPTANKDFLAG2DROTATE, qpPTANKDFLAGCNS2DROTATE, "qpPTANKDFLAG2DROTATE and qpPTANKDFLAGCNS2DROTATE conflict"},
        {qpPTANKDFLAGVTXCOLOR, qpPTANKDFLAGCNSVTXCOLOR, "qpPTANKDFLAGVTXCOLOR and qpPTANKDFLAGCNSVTXCOLOR conflict"},
        {qpPTANKDFLAGVTX2TEXCOORDS, qpPTANKDFLAGCNSVTX2TEXCOORDS,
         "qpPTANKDFLAGVTX2TEXCOORDS and qpPTANKDFLAGCNSVTX2TEXCOORDS conflict"},
        {qpPTANKDFLAGVTX4TEXCOORDS, qpPTANKDFLAGCNSVTX4TEXCOORDS,
         "qpPTANKDFLAGVTX4TEXCOORDS and qpPTANKDFLAGCNSVTX4TEXCOORDS conflict"},
        // A matrix gives the quad's position, size and orientation.
        {qpPTANKDFLAGMATRIX, qpPTANKDFLAGPOSITION,
         "qpPTANKDFLAGPOSITION and qpPTANKDFLAGMATRIX submited. qpPTANKDFLAGPOSITION is ignored"},
        {qpPTANKDFLAGMATRIX, qpPTANKDFLAGSIZE,
         "qpPTANKDFLAGSIZE and qpPTANKDFLAGMATRIX submited. qpPTANKDFLAGSIZE is ignored"},
        {qpPTANKDFLAGMATRIX, qpPTANKDFLAG2DROTATE,
         "qpPTANKDFLAGROTATE and qpPTANKDFLAGMATRIX submited. qpPTANKDFLAGROTATE is ignored"},
    };
    uint32_t result = flags;
    for (const Conflict& conflict : conflicts) {
        // Tests read the flags as given and only the result is changed, so the order of the rows
        // does not matter. Matrix, position and size together, 0xD, come out of the loop as 0x8.
        if ((flags & conflict.perParticle) && (flags & conflict.constant)) {
            QVMESSAGE("%s", conflict.text);
            result &= ~conflict.constant;
        }
    }
    // A matrix counts as a position, so a position dropped in its favour is not put back. Flags of
    // 0 end as 0x10000001: position in the array layout.
    if ((flags & (qpPTANKDFLAGMATRIX | qpPTANKDFLAGPOSITION)) == 0) {
        QVMESSAGE("No position specifed for PTank, qpPTANKDFLAGPOSITION added");
        result |= qpPTANKDFLAGPOSITION;
    }
    if ((flags & (qpPTANKDFLAGARRAYLAYOUT | qpPTANKDFLAGSTRUCTLAYOUT)) == 0) result |= qpPTANKDFLAGARRAYLAYOUT;
    return result;
}

// Builds the tank in a fixed order: atomic, record, slot, data block, then the create callback,
// and last the texture and defaults. Once the slot is set, destroying the atomic undoes all of it.
QpAtomic* _qpPTankAtomicCreateCustom(int32_t maxParticleNum, uint32_t dataFlags, uint32_t platFlags,
                                     const QpPTankPlatformCallbacks* callbacks) {
    QVCHECK(maxParticleNum > 0, nullptr);
    QVCHECK(callbacks != nullptr && callbacks->create != nullptr, nullptr);
    QVCHECK(g_atomicOffset >= 0, nullptr);
    QpAtomic* atomic = QpAtomicCreate();
    if (atomic == nullptr) return nullptr;
    // Zeroed, so the piece records and the instancing callbacks are null until a layout or the
    // platform path sets them.
    auto* tank = static_cast<QpPTankAtomicData*>(QvCalloc(1, sizeof(QpPTankAtomicData), tankHint));
    if (tank == nullptr) {
        QVERROR(qpPTANKPLUGINID, E_QV_NOMEM, static_cast<int32_t>(sizeof(QpPTankAtomicData)));
        // The slot is still null here, so the destructor has nothing to release for this atomic.
        QpAtomicDestroy(atomic);
        return nullptr;
    }
    // Has to be read before the next line replaces it; qpPTankAtomicRenderCB would otherwise call
    // itself without end.
    tank->defaultRenderCB = QpAtomicGetRenderCallBack(atomic);
    QpAtomicSetRenderCallBack(atomic, qpPTankAtomicRenderCB);
    tank->maxPCount = maxParticleNum;
    tank->activePCount = 0;
    tank->publicData.format.dataFlags = dataFlags;
    tank->platFlags = platFlags;
    // Every bit is set, so the first instancing treats all data and constants as changed.
    tank->instFlags = qpPTANKIFLAGALL;
    tank->lockFlags = 0;
    tank->rawData = nullptr;
    *SlotOf(atomic) = tank;
    // Copied by value, so the caller's table need not outlive this call.
    tank->callbacks = *callbacks;

    bool ok;
    if (callbacks->allocate != nullptr) {
        // On this path GatherPieces does not run: the piece count, the stride and the piece
        // records are whatever the callback writes. A null return counts as failure.
        tank->rawData = callbacks->allocate(&tank->publicData, maxParticleNum, dataFlags, platFlags);
        ok = tank->rawData != nullptr;
    } else if (dataFlags & qpPTANKDFLAGSTRUCTLAYOUT) {
        ok = qpPTankSStructAlloc(tank, dataFlags, platFlags);
    } else {
        ok = qpPTankAStructAlloc(tank, dataFlags, platFlags);
    }
    // The create callback runs only when the data block exists, and its failure is undone in the
    // same way as a failed allocation.
    if (!ok || !callbacks->create(atomic, &tank->publicData, maxParticleNum, dataFlags, platFlags)) {
        QpAtomicDestroy(atomic);
        return nullptr;
    }
    // Comes after the create callback, because before it there may be no geometry whose material
    // could be cleared.
    QpPTankAtomicSetTexture(atomic, nullptr);
    SetDefaults(atomic, tank);
    return atomic;
}

QpAtomic* QpPTankAtomicCreate(int32_t maxParticleNum, uint32_t dataFlags, uint32_t platFlags) {
    // Tested before the flags are validated, so a bad count does not also bring messages about the
    // flags.
    QVCHECK(maxParticleNum > 0, nullptr);
    // The null allocate entry selects the built-in layouts, array or interleaved according to the
    // flags.
    static constexpr QpPTankPlatformCallbacks builtIn = {nullptr, qpPTankXboxCreate, qpPTankXboxInstance,
                                                        qpPTankXboxRenderCallBack};
    return _qpPTankAtomicCreateCustom(maxParticleNum, qpPTankValidateFlag(dataFlags), platFlags, &builtIn);
}

bool QpPTankAtomicDestroy(QpAtomic* ptank) {
    PTANK_CHECK(ptank, false);
    // The record and its block are not freed here but in PTankAtomicDestruct, so destroying the
    // atomic directly releases them as well.
    return QpAtomicDestroy(ptank);
}

const QpPTankFormat* QpPTankAtomicGetDataFormat(const QpAtomic* ptank) {
    PTANK_CHECK(ptank, nullptr);
    // Points into the tank's own record: it is valid only as long as the tank lives.
    return &TankOf(ptank)->publicData.format;
}

int32_t QpPTankAtomicGetActiveParticlesCount(const QpAtomic* ptank) {
    PTANK_CHECK(ptank, 0);
    return TankOf(ptank)->activePCount;
}

int32_t QpPTankAtomicGetMaximumParticlesCount(const QpAtomic* ptank) {
    PTANK_CHECK(ptank, 0);
    return TankOf(ptank)->maxPCount;
}

void QpPTankAtomicSetActiveParticlesCount(QpAtomic* ptank, int32_t count) {
    PTANK_CHECK(ptank);
    QpPTankAtomicData* tank = TankOf(ptank);
    // Drawing more particles than the block holds would read past it.
    QVASSERT(count <= tank->maxPCount);
    QVASSERT(count >= 0);
    if (count > tank->maxPCount) count = tank->maxPCount;
    if (count < 0) count = 0;
    tank->activePCount = count;
    // Raised even when the count is the same as before.
    tank->instFlags |= qpPTANKIFLAGACTNUMCHG;
}

void QpPTankAtomicSetTexture(QpAtomic* ptank, QvTexture* texture) {
    PTANK_CHECK(ptank);
    QVASSERT(texture == nullptr || (TankOf(ptank)->publicData.format.dataFlags & texCoordFlags) != 0);
    // With no geometry or no material 0 the call does nothing, which lets creation and destruction
    // use it at any stage.
    if (QpMaterial* material = Material0(ptank)) QpMaterialSetTexture(material, texture);
}

QvTexture* QpPTankAtomicGetTexture(const QpAtomic* ptank) {
    PTANK_CHECK(ptank, nullptr);
    const QpMaterial* material = Material0(ptank);
    return material != nullptr ? QpMaterialGetTexture(material) : nullptr;
}

QpMaterial* QpPTankAtomicGetMaterial(const QpAtomic* ptank) {
    PTANK_CHECK(ptank, nullptr);
    return Material0(ptank);
}

QpAtomic* QpPTankAtomicSetMaterial(QpAtomic* ptank, QpMaterial* material) {
    PTANK_CHECK(ptank, nullptr);
    QVCHECK(material != nullptr, nullptr);
    QpGeometry* geometry = QpAtomicGetGeometry(ptank);
    QVCHECK(geometry != nullptr, nullptr);
    if (QpMaterial* old = QpGeometryGetMaterial(geometry, 0)) {
        // The pipeline belongs to how the tank is drawn, so it is carried over to the new
        // material; whatever pipeline that one had is replaced.
        QxPipeline* pipeline = nullptr;
        QpMaterialGetPipeline(old, &pipeline);
        QpMaterialSetPipeline(material, pipeline);
        // Referenced before the old one goes, so that setting a tank's own
        // material again never frees it.
        QpMaterialAddRef(material);
        geometry->matList.materials[0] = material;
        QpMaterialDestroy(old);
    }
    // The material is also named outside the material list. A geometry with triangles has each of
    // them reassigned under a polygon lock; one without triangles but with a mesh has it replaced
    // in the first mesh.
    if (QpGeometryGetNumTriangles(geometry) > 0) {
        QpGeometryLock(geometry, qpGEOMETRYLOCKPOLYGONS);
        QpTriangle* triangles = QpGeometryGetTriangles(geometry);
        for (int32_t i = 0; i < QpGeometryGetNumTriangles(geometry); ++i)
            QpGeometryTriangleSetMaterial(geometry, &triangles[i], material);
        QpGeometryUnlock(geometry);
    } else if (geometry->mesh != nullptr && geometry->mesh->numMeshes > 0) {
        QpMesh* mesh = _qpMeshHeaderMeshes(geometry->mesh);
        // The mesh holds a reference of its own, apart from the material list's. When it already
        // has this material the counts must stay as they are.
        if (mesh->material != material) {
            if (mesh->material != nullptr) QpMaterialDestroy(mesh->material);
            mesh->material = material;
            QpMaterialAddRef(material);
        }
    }
    return ptank;
}

void QpPTankAtomicSetBlendModes(QpAtomic* ptank, int32_t srcBlendMode, int32_t dstBlendMode) {
    PTANK_CHECK(ptank);
    QpPTankAtomicData* tank = TankOf(ptank);
    tank->publicData.srcBlendMode = srcBlendMode;
    tank->publicData.dstBlendMode = dstBlendMode;
    tank->instFlags |= qpPTANKIFLAGBLENDMODES;
}

void QpPTankAtomicGetBlendModes(const QpAtomic* ptank, int32_t* srcBlendMode, int32_t* dstBlendMode) {
    PTANK_CHECK(ptank);
    QVCHECK(srcBlendMode != nullptr && dstBlendMode != nullptr);
    *srcBlendMode = TankOf(ptank)->publicData.srcBlendMode;
    *dstBlendMode = TankOf(ptank)->publicData.dstBlendMode;
}

void QpPTankAtomicSetVertexAlpha(QpAtomic* ptank, bool vertexAlpha) {
    PTANK_CHECK(ptank);
    TankOf(ptank)->publicData.vertexAlpha = vertexAlpha;
}

bool QpPTankAtomicGetVertexAlpha(const QpAtomic* ptank) {
    PTANK_CHECK(ptank, false);
    return TankOf(ptank)->publicData.vertexAlpha != 0;
}

void QpPTankAtomicSetConstantCenter(QpAtomic* ptank, QvV2d center) {
    PTANK_CHECK(ptank);
    TankOf(ptank)->publicData.cCenter = center;
    TankOf(ptank)->instFlags |= qpPTANKIFLAGCENTER;
}

const QvV2d* QpPTankAtomicGetConstantCenter(const QpAtomic* ptank) {
    PTANK_CHECK(ptank, nullptr);
    // The address of the live value, not a copy: later sets show through it. Writing through it by
    // a cast would raise no instancing bit, so changes belong in the setter.
    return &TankOf(ptank)->publicData.cCenter;
}

void QpPTankAtomicSetConstantSize(QpAtomic* ptank, const QvV2d* size) {
    PTANK_CHECK(ptank);
    QVCHECK(size != nullptr);
    TankOf(ptank)->publicData.cSize = *size;
    TankOf(ptank)->instFlags |= qpPTANKIFLAGCNSSIZE;
}

const QvV2d* QpPTankAtomicGetConstantSize(const QpAtomic* ptank) {
    PTANK_CHECK(ptank, nullptr);
    return &TankOf(ptank)->publicData.cSize;
}

void QpPTankAtomicSetConstantRotate(QpAtomic* ptank, float rotate) {
    PTANK_CHECK(ptank);
    TankOf(ptank)->publicData.cRotate = rotate;
    TankOf(ptank)->instFlags |= qpPTANKIFLAGCNS2DROTATE;
}

float QpPTankAtomicGetConstantRotate(const QpAtomic* ptank) {
    PTANK_CHECK(ptank, 0.0f);
    return TankOf(ptank)->publicData.cRotate;
}

void QpPTankAtomicSetConstantMatrix(QpAtomic* ptank, const QvMatrix* matrix) {
    PTANK_CHECK(ptank);
    QVCHECK(matrix != nullptr);
    QvMatrixCopy(&TankOf(ptank)->publicData.cMatrix, matrix);
    TankOf(ptank)->instFlags |= qpPTANKIFLAGCNSMATRIX;
}

const QvMatrix* QpPTankAtomicGetConstantMatrix(const QpAtomic* ptank) {
    PTANK_CHECK(ptank, nullptr);
    return &TankOf(ptank)->publicData.cMatrix;
}

void QpPTankAtomicSetConstantColor(QpAtomic* ptank, const QvRGBA* color) {
    PTANK_CHECK(ptank);
    QVCHECK(color != nullptr);
    TankOf(ptank)->publicData.cColor = *color;
    // The material's colour is kept equal to cColor, so both have to change together.
    if (QpMaterial* material = Material0(ptank)) QpMaterialSetColor(material, color);
    TankOf(ptank)->instFlags |= qpPTANKIFLAGCNSCOLOR;
}

const QvRGBA* QpPTankAtomicGetConstantColor(const QpAtomic* ptank) {
    PTANK_CHECK(ptank, nullptr);
    return &TankOf(ptank)->publicData.cColor;
}

void QpPTankAtomicSetConstantVtxColor(QpAtomic* ptank, const QvRGBA* color) {
    PTANK_CHECK(ptank);
    QVCHECK(color != nullptr);
    // Reads four colours from the pointer, one for each vertex of the quad; a shorter array would
    // be read past its end.
    std::memcpy(TankOf(ptank)->publicData.cVtxColor, color, sizeof(QvRGBA) * 4);
    TankOf(ptank)->instFlags |= qpPTANKIFLAGCNSVTXCOLOR;
}

const QvRGBA* QpPTankAtomicGetConstantVtxColor(const QpAtomic* ptank) {
    PTANK_CHECK(ptank, nullptr);
    return TankOf(ptank)->publicData.cVtxColor;
}

void QpPTankAtomicSetConstantVtx2TexCoords(QpAtomic* ptank, const QvV2d* uv) {
    PTANK_CHECK(ptank);
    QVCHECK(uv != nullptr);
    // Shares cUV with the four-corner setter: this replaces entries 0 and 1 and leaves 2 and 3 as
    // they were.
    std::memcpy(TankOf(ptank)->publicData.cUV, uv, sizeof(QvV2d) * 2);
    TankOf(ptank)->instFlags |= qpPTANKIFLAGCNSVTX2TEXCOORDS;
}

const QvV2d* QpPTankAtomicGetConstantVtx2TexCoords(const QpAtomic* ptank) {
    PTANK_CHECK(ptank, nullptr);
    return TankOf(ptank)->publicData.cUV;
}

void QpPTankAtomicSetConstantVtx4TexCoords(QpAtomic* ptank, const QvV2d* uv) {
    PTANK_CHECK(ptank);
    QVCHECK(uv != nullptr);
    std::memcpy(TankOf(ptank)->publicData.cUV, uv, sizeof(QvV2d) * 4);
    TankOf(ptank)->instFlags |= qpPTANKIFLAGCNSVTX4TEXCOORDS;
}

const QvV2d* QpPTankAtomicGetConstantVtx4TexCoords(const QpAtomic* ptank) {
    PTANK_CHECK(ptank, nullptr);
    return TankOf(ptank)->publicData.cUV;
}

// Only hands out a pointer and a stride; it blocks no one. Several pieces may be locked in turn
// before one unlock, and their write bits add up in lockFlags.
bool QpPTankAtomicLock(QpAtomic* ptank, QpPTankLockRecord* dst, uint32_t dataFlags, uint32_t lockFlag) {
    PTANK_CHECK(ptank, false);
    QVCHECK(dst != nullptr, false);
    QVASSERT(dataFlags != 0);
    QVASSERT(lockFlag != 0);
    QpPTankAtomicData* tank = TankOf(ptank);
    *dst = {nullptr, 0};
    // A quiet refusal for a piece the tank does not hold. One shared bit is enough to pass, so a
    // combination, or a constant's flag, gets as far as the search below.
    if ((tank->publicData.format.dataFlags & dataFlags) == 0) return false;
    int32_t index = -1;
    // Needs an exact match: position and size together, 0x5, equal no single entry, so index stays
    // -1 and the lock is refused with a message.
    for (int32_t i = 0; i < qpPTANKNUMPIECES; ++i)
        if (dataFlags == pieces[i].flag) index = i;
    if (index < 0) {
        QVMESSAGE("Lock was aborted as data piece type is not supported");
        return false;
    }
    *dst = tank->publicData.pieces[index];
    // The built-in interleaved layout already stores this stride in each piece. For records filled
    // by a custom allocate callback, a non-zero format stride takes precedence over theirs.
    if (tank->publicData.format.stride != 0) dst->stride = tank->publicData.format.stride;
    QVASSERT(dst->data != nullptr);
    // A write lock on positions stores 0x40000001. A lock without the write flag leaves no trace,
    // so data changed under it is not reported to the instance callback.
    if (lockFlag & qpPTANKLOCKWRITE) tank->lockFlags |= lockFlag | dataFlags;
    return true;
}

QpAtomic* QpPTankAtomicUnlock(QpAtomic* ptank) {
    PTANK_CHECK(ptank, nullptr);
    QpPTankAtomicData* tank = TankOf(ptank);
    // Until this runs the written pieces are missing from instFlags, so a render between lock and
    // unlock does not tell the instance callback about them. Bits are added, which keeps those the
    // setters raised.
    tank->instFlags |= tank->lockFlags;
    tank->lockFlags = 0;
    return ptank;
}
