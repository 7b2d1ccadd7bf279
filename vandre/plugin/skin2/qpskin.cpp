// The skin plug-in: skin records and their data block, the atomic and
// geometry extensions, the generic and legacy chunks, and the choice of a
// skinned atomic's pipeline.
#include "vandre/plugin/skin2/qpskin.h"

#include <cstring>

#include "platform/gfx/d3d.h"
#include "vandre/driver/xbox/xbmemory.h"
#include "vandre/plugin/hanim/qphanim.h"
#include "vandre/plugin/matfx/qpmatfx.h"
#include "vandre/src/plcore/qvdebug.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/plcore/qvfreelist.h"
#include "vandre/src/plcore/qvmemory.h"
#include "vandre/src/qvchunk.h"
#include "vandre/src/qvengine.h"
#include "vandre/world/pipe/p2/xbox/qpwpipe.h"
#include "vandre/world/pipe/p2/xbox/qxxbinstance.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpgeometry.h"

namespace {

// Skin records, their data blocks and split blocks are allocated under this hint; the free list
// and the matrix scratch, which live as long as the module is open, use the engine hint below.
constexpr uint32_t kObjectHint = qvMEMHINTOBJECT | qpSKINPLUGINID;
constexpr uint32_t kModuleHint = qvMEMHINTENGINE | qpSKINPLUGINID;
// The two plug-in ids are handed to PluginIsAttached, which decides the pipelines built at open
// and whether a requested type is demoted.
constexpr uint32_t kMatFXPluginId = 0x120;
constexpr uint32_t kToonPluginId = 0x12E;
// Bytes per vertex: an index word and four weights; per bone: a matrix.
constexpr uint64_t kVertexBytes = 4 + 16;
// The byte constants are 64-bit so that products with vertex and bone counts are worked out in 64
// bits and can be tested against a limit before they are narrowed.
constexpr uint64_t kMatrixBytes = 64;
// Three words: boneLimit, numMeshes and numRLE. They are written for an unsplit skin too, so the
// readers require these 12 bytes behind the fixed part.
constexpr uint64_t kSplitHeadBytes = 12;
// The matrices and room to align the first of them to 16 bytes.
constexpr uint32_t kMatrixCacheBytes = qpSKINMATRIXCACHESIZE * sizeof(QvMatrix) + 15;
// 0x4000 bytes of matrices plus 15 spare: wherever the allocation starts, the cache still fits
// whole after its start is rounded up to 16.
static_assert(kMatrixCacheBytes == 0x400F);

// Module state shared by the functions below. The offsets stay -1 until QpSkinPluginAttach
// succeeds in registering them; the free list and the scratch exist from the first SkinOpen to the
// last SkinClose.
struct SkinGlobals {
    int32_t atomicOffset = -1;
    int32_t geometryOffset = -1;
    // The two pool figures are read once, when the first open creates the free list.
    int32_t recordsPerBlock = 20;
    int32_t blocksInAdvance = 1;
    QvFreeList* skins = nullptr;
    // Counts successful opens that have not been closed yet; the resources are made on the step
    // from 0 to 1 and released on the step back to 0.
    int32_t numInstances = 0;
    // Scratch of qpSKINMATRIXCACHESIZE matrices from its first 16-byte
    // aligned address.
    void* matrixCacheUnaligned = nullptr;
    // Points into matrixCacheUnaligned. The unaligned pointer is the one to free, never this one.
    QvMatrix* matrixCache = nullptr;
};
SkinGlobals _qpSkinGlobals;

// Gives a reference to the pointer stored in the object's extension at the offset, so callers can
// read it, assign it or clear it in place. The offset must come from a registration that
// succeeded.
template <typename T>
T*& Slot(const void* object, int32_t offset) {
    return *reinterpret_cast<T**>(reinterpret_cast<uintptr_t>(object) + uintptr_t(offset));
}

// The constant false lets a reader write "return Fail(...)" or "read = Fail(...)"; functions that
// return a stream use "return Fail(...), nullptr", where the comma drops the false and yields
// null.
bool Fail([[maybe_unused]] const char* what) {
    QVMESSAGE("Skin chunk: %s", what);
    QVERROR(qpSKINPLUGINID, E_QV_READ);
    return false;
}

// Weights are tested for zero by their bits, so -0.0 (0x80000000) counts as a weight in use. The
// scans and the range checks share this test and therefore agree on which slots matter.
uint32_t WordOf(float value) {
    uint32_t word;
    std::memcpy(&word, &value, sizeof word);
    return word;
}

// Gives the number of weight slots the skin needs, from 1 to 4. Within a vertex j and m advance
// together, so the scan resumes at the first slot no earlier vertex needed. With (0.5, 0.3, 0.2,
// 0) m goes from 1 to 3 and stops at the zero; a vertex's weights therefore have to be packed from
// w0 on. Once m is 4 no further vertex can change it.
uint32_t SkinFindMaxWeights(const QpSkinMatrixWeights* weights, uint32_t numVertices) {
    uint32_t m = 1;
    for (uint32_t v = 0; v < numVertices && m < 4; ++v) {
        const float* w = &weights[v].w0;
        for (uint32_t j = m; j < 4 && WordOf(w[j]) != 0; ++j) ++m;
    }
    return m;
}

// The bones under a non-zero weight of the first maxWeights slots, in order
// of first use; the list holds up to 256.
uint32_t SkinFindNumUsedBones(const uint32_t* indices, const QpSkinMatrixWeights* weights, uint32_t maxWeights,
                              uint8_t* list, uint32_t numVertices) {
    // One flag for each value a byte index can take; it keeps duplicates out, so the count cannot
    // pass 256.
    bool seen[256] = {};
    uint32_t count = 0;
    for (uint32_t v = 0; v < numVertices; ++v) {
        const float* w = &weights[v].w0;
        for (uint32_t j = 0; j < maxWeights; ++j) {
            if (WordOf(w[j]) == 0) continue;
            // Slot j's bone is byte j of the index word, lowest first: in 0x00000705 slot 0 names
            // bone 5 and slot 1 names bone 7.
            const uint8_t bone = uint8_t(indices[v] >> (8 * j));
            if (seen[bone]) continue;
            seen[bone] = true;
            list[count++] = bone;
        }
    }
    return count;
}

// A zeroed record with its data block laid out; the arrays given are copied.
QpSkin* SkinCreate(uint32_t numVertices, uint32_t numBones, uint32_t numUsedBones, uint32_t maxWeights,
                   const QpSkinMatrixWeights* weights, const uint32_t* indices, const QvMatrix* matrices,
                   const uint8_t* usedBones) {
    // The free list is null while the module is closed.
    if (_qpSkinGlobals.skins == nullptr) return nullptr;
    // The block holds, in this order, the used-bone list, padding up to a 16-byte boundary, the
    // matrices, the index words and the weights. For 100 vertices, 20 bones and 12 used bones that
    // is 1280 + 15 + 2000 + 12 = 3307 bytes.
    const uint64_t bytes = numBones * kMatrixBytes + 15 + numVertices * kVertexBytes + numUsedBones;
    if (bytes > UINT32_MAX) return nullptr;
    auto* skin = static_cast<QpSkin*>(QVSRCGLOBAL(objectAlloc)(_qpSkinGlobals.skins, kObjectHint));
    if (skin == nullptr) return nullptr;
    // Zeroing gives the split data and the platform data their empty state, which QpSkinDestroy
    // depends on when a reader gives up halfway.
    std::memset(skin, 0, sizeof *skin);
    auto* block = static_cast<uint8_t*>(QvMalloc(uint32_t(bytes), kObjectHint));
    // The record came from the free list through the engine's allocator, so it goes back the same
    // way; no half-made skin is left behind.
    if (block == nullptr) {
        QVSRCGLOBAL(objectFree)(_qpSkinGlobals.skins, skin);
        return nullptr;
    }
    std::memset(block, 0, size_t(bytes));
    // The one pointer to free: the list, matrices, indices and weights set below point into this
    // block.
    skin->data = block;
    skin->numVertices = numVertices;
    skin->boneData.numBones = numBones;
    skin->boneData.numUsedBones = numUsedBones;
    skin->boneData.usedBoneList = block;
    const uintptr_t afterList = reinterpret_cast<uintptr_t>(block) + numUsedBones;
    // Rounds up to 16 bytes: after a 12-byte list in a block at an address ending in 0 the
    // matrices start at offset 16. The 15 spare bytes counted above cover the worst case.
    skin->boneData.invBoneToSkinMat = reinterpret_cast<QvMatrix*>((afterList + 15) & ~uintptr_t(15));
    skin->vertexMaps.maxWeights = maxWeights;
    // The index words and then the weights follow the matrices directly; both need 4-byte
    // alignment, which the 64-byte matrices preserve.
    skin->vertexMaps.matrixIndices = reinterpret_cast<uint32_t*>(skin->boneData.invBoneToSkinMat + numBones);
    skin->vertexMaps.matrixWeights = reinterpret_cast<QpSkinMatrixWeights*>(skin->vertexMaps.matrixIndices + numVertices);
    // An array passed as null leaves its zeroed region alone. The stream readers pass null for all
    // four and then fill the regions in place.
    if (usedBones != nullptr) std::memcpy(skin->boneData.usedBoneList, usedBones, numUsedBones);
    if (matrices != nullptr) std::memcpy(skin->boneData.invBoneToSkinMat, matrices, numBones * kMatrixBytes);
    if (indices != nullptr) std::memcpy(skin->vertexMaps.matrixIndices, indices, numVertices * 4u);
    if (weights != nullptr) std::memcpy(skin->vertexMaps.matrixWeights, weights, numVertices * 16u);
    return skin;
}

// Every index under a non-zero weight of the slots in use names a bone.
bool IndicesInRange(const QpSkin* skin, uint32_t numVertices) {
    // All four slots are looked at, whatever maxWeights says, since the legacy reader works out
    // maxWeights after this check. An index under a zero weight may hold anything.
    for (uint32_t v = 0; v < numVertices; ++v) {
        const float* w = &skin->vertexMaps.matrixWeights[v].w0;
        for (uint32_t j = 0; j < 4; ++j)
            if (WordOf(w[j]) != 0 && ((skin->vertexMaps.matrixIndices[v] >> (8 * j)) & 0xFF) >= skin->boneData.numBones)
                return false;
    }
    return true;
}

// --- Stream helpers -------------------------------------------------------

QvStream* ReadWords(QvStream* stream, void* to, uint64_t bytes) {
    // An empty read succeeds without touching the stream. The size is narrowed to 32 bits here, so
    // callers compare it with the chunk's length first.
    return bytes == 0 ? stream : QvStreamReadInt32(stream, static_cast<int32_t*>(to), uint32_t(bytes));
}

// The counterpart of ReadWords: zero bytes count as written.
QvStream* WriteWords(QvStream* stream, const void* from, uint64_t bytes) {
    return bytes == 0 ? stream : QvStreamWriteInt32(stream, static_cast<const int32_t*>(from), uint32_t(bytes));
}

// Turns the byte count into the stream-or-null form of the other helpers, so that a short read is
// a failure.
QvStream* ReadBytes(QvStream* stream, void* to, uint32_t bytes) {
    return QvStreamRead(stream, to, bytes) == bytes ? stream : nullptr;
}

// One remap byte per bone, then two bytes per mesh and two per run: 40 bones, 3 meshes and 5 runs
// take 40 + 6 + 10 = 56 bytes. The sum is 64-bit so that counts taken from a stream cannot wrap
// it.
uint64_t SplitBlockBytes(uint32_t numBones, int32_t numMeshes, int32_t numRLE) {
    return numBones + 2 * uint64_t(numMeshes) + 2 * uint64_t(numRLE);
}

// Must agree with what SplitWrite puts out, because both chunk sizes add it: 12 bytes for an
// unsplit skin, 12 + 56 = 68 for the example above.
int32_t SplitSize(const QpSkin* skin) {
    const QpSkinSplitData& s = skin->skinSplitData;
    return int32_t(kSplitHeadBytes + (s.numMeshes != 0 ? SplitBlockBytes(skin->boneData.numBones, s.numMeshes, s.numRLE) : 0));
}

// Writes the head, then the three byte arrays in one go. That works because _qpSkinSplitDataCreate
// lays them out back to back from matrixRemapIndices on.
QvStream* SplitWrite(QvStream* stream, const QpSkin* skin) {
    const QpSkinSplitData& s = skin->skinSplitData;
    const int32_t head[3] = {s.boneLimit, s.numMeshes, s.numRLE};
    if (WriteWords(stream, head, sizeof head) == nullptr) return nullptr;
    if (s.numMeshes == 0) return stream;
    return QvStreamWrite(stream, s.matrixRemapIndices, uint32_t(SplitBlockBytes(skin->boneData.numBones, s.numMeshes, s.numRLE)));
}

// The split runs and remaps stay inside the bones, runs and palette.
bool SplitInRange(const QpSkin* skin) {
    // Expects the arrays to be allocated and filled, with boneLimit and the counts already checked
    // by SplitRead.
    const QpSkinSplitData& s = skin->skinSplitData;
    for (uint32_t b = 0; b < skin->boneData.numBones; ++b)
        if (s.matrixRemapIndices[b] >= uint32_t(s.boneLimit)) return false;
    // A mesh's two bytes are added as a start and a length into the runs, so the sum may reach
    // numRLE but not pass it: with 5 runs (3, 2) holds and (4, 2) does not.
    for (int32_t m = 0; m < s.numMeshes; ++m)
        if (uint32_t(s.meshBoneRLECount[2 * m]) + s.meshBoneRLECount[2 * m + 1] > uint32_t(s.numRLE)) return false;
    // The same test for a run against the bones: with 40 bones (32, 8) ends exactly at the last
    // one and holds.
    for (int32_t r = 0; r < s.numRLE; ++r)
        if (uint32_t(s.meshBoneRLE[2 * r]) + s.meshBoneRLE[2 * r + 1] > skin->boneData.numBones) return false;
    return true;
}

// `left` is what the payload still holds.
bool SplitRead(QvStream* stream, QpSkin* skin, uint64_t left) {
    // Reads the split data that closes both the generic and the native chunk. On false the caller
    // destroys the skin, which also releases a split block already hung on it.
    int32_t head[3];
    if (left < kSplitHeadBytes) return Fail("the split data runs past the chunk");
    if (ReadWords(stream, head, sizeof head) == nullptr) return false;
    const int32_t boneLimit = head[0], numMeshes = head[1], numRLE = head[2];
    // No meshes means an unsplit skin: the other two words are ignored and skinSplitData stays
    // zero.
    if (numMeshes == 0) return true;
    if (numMeshes < 0 || numRLE < 0 || boneLimit <= 0 || boneLimit > int32_t(qpSKINMAXNUMBEROFMATRICES))
        return Fail("the split counts are out of range");
    // Needs the bone count, so boneData.numBones has to be set before the call.
    const uint64_t bytes = SplitBlockBytes(skin->boneData.numBones, numMeshes, numRLE);
    // Tested before the allocation, so the counts cannot ask for more memory than the chunk has
    // bytes to fill. The subtraction cannot wrap, as left was found to be at least 12.
    if (bytes > left - kSplitHeadBytes) return Fail("the split data runs past the chunk");
    if (_qpSkinSplitDataCreate(skin, boneLimit, skin->boneData.numBones, numMeshes, numRLE) == nullptr) return false;
    if (ReadBytes(stream, skin->skinSplitData.matrixRemapIndices, uint32_t(bytes)) == nullptr) {
        _qpSkinSplitDataDestroy(skin);
        return Fail("the split data is cut short");
    }
    // The block stays attached here; QpSkinDestroy frees it in the caller's failure path.
    if (!SplitInRange(skin)) return Fail("a split run or remap is out of range");
    return true;
}

// --- Pipelines ------------------------------------------------------------

bool PluginIsAttached(uint32_t pluginId) { return QvEngineGetPluginOffset(pluginId) >= 0; }

}  // namespace

// All or nothing: when the MatFX pipe fails, the plain one is destroyed again, so SkinOpen can
// return at once on false.
bool _qpSkinPipelinesCreate(uint32_t flags) {
    // Toon pipelines (4) are not built on this platform.
    if ((flags & qpSKINPIPELINEPLAIN) && _qpSkinXboxCreatePlainPipe() == nullptr) return false;
    if ((flags & qpSKINPIPELINEMATFX) && _qpSkinXboxCreateMatFXPipe() == nullptr) {
        _qpSkinXboxDestroyPlainPipe();
        return false;
    }
    return true;
}

// Takes no flags and destroys both pipes, whichever of them the creation was asked for.
bool _qpSkinPipelinesDestroy() {
    _qpSkinXboxDestroyPlainPipe();
    _qpSkinXboxDestroyMatFXPipe();
    return true;
}

// Types other than MatFX, toon included, get the generic pipeline.
QpAtomic* _qpSkinPipelinesAttach(QpAtomic* atomic, int32_t type) {
    QxPipeline* pipeline = QpSkinGetXboxPipeline(type == qpSKINTYPEMATFX ? qpSKINTYPEMATFX : qpSKINTYPEGENERIC);
    return QpAtomicSetPipeline(atomic, pipeline);
}

namespace {

// Lowers the requested type to generic when the plug-in it depends on is not attached, reports
// that, and attaches the pipeline. The request is not stored anywhere; the pipeline is the record
// of the outcome.
QpAtomic* SkinAtomicAttachBestPipeForAttachedPlugins(QpAtomic* atomic, int32_t type) {
    if (type == qpSKINTYPEMATFX && !PluginIsAttached(kMatFXPluginId)) {
        QVMESSAGE("Attempting to load a SKINMATFX object without the QpMatFX plugin attached. Object demoted to SKINGENERIC.");
        type = qpSKINTYPEGENERIC;
    } else if (type == qpSKINTYPETOON && !PluginIsAttached(kToonPluginId)) {
        QVMESSAGE("Attempting to load a SKINTOON object without the QpToon plugin attached. Object demoted to SKINGENERIC.");
        type = qpSKINTYPEGENERIC;
    }
    return _qpSkinPipelinesAttach(atomic, type);
}

// An atomic without a geometry, or whose geometry has no skin, keeps the pipeline it has.
void SkinAtomicSetup(QpAtomic* atomic, int32_t type) {
    QpGeometry* geometry = QpAtomicGetGeometry(atomic);
    if (geometry != nullptr && QpSkinGeometryGetSkin(geometry) != nullptr)
        SkinAtomicAttachBestPipeForAttachedPlugins(atomic, type);
}

// Picks the type from the atomic itself rather than from the stream. The attachment test comes
// first so that the MatFX query is not made without its plug-in.
bool SkinAtomicAlways(void* object, int32_t, int32_t) {
    auto* atomic = static_cast<QpAtomic*>(object);
    const bool matfx = PluginIsAttached(kMatFXPluginId) && QpMatFXAtomicQueryEffects(atomic);
    SkinAtomicSetup(atomic, matfx ? qpSKINTYPEMATFX : qpSKINTYPEGENERIC);
    return true;
}

// The rights word from the stream is taken as the skin type; a type whose plug-in is missing is
// demoted on the way to the pipeline.
bool SkinAtomicRights(void* object, int32_t, int32_t, uint32_t rightsData) {
    SkinAtomicSetup(static_cast<QpAtomic*>(object), int32_t(rightsData));
    return true;
}

// --- Module and extensions ------------------------------------------------

void* SkinOpen(void* instance, int32_t, int32_t) {
    // Later opens find the resources in place and just add to the count.
    if (_qpSkinGlobals.numInstances == 0) {
        // The flags follow the plug-ins attached at this moment, so MatFX has to be attached
        // before the engine opens for its skin pipe to be built.
        uint32_t flags = qpSKINPIPELINEPLAIN;
        if (PluginIsAttached(kMatFXPluginId)) flags |= qpSKINPIPELINEMATFX;
        if (PluginIsAttached(kToonPluginId)) flags |= qpSKINPIPELINETOON;
        if (!_qpSkinPipelinesCreate(flags)) return nullptr;
        _qpSkinGlobals.skins = QvFreeListCreateAndPreallocateSpace(
            sizeof(QpSkin), uint32_t(_qpSkinGlobals.recordsPerBlock), alignof(QpSkin), uint32_t(_qpSkinGlobals.blocksInAdvance),
            nullptr, kModuleHint);
        void* scratch = _qpSkinGlobals.skins != nullptr ? QvMalloc(kMatrixCacheBytes, kModuleHint) : nullptr;
        // Reached when either the free list or the scratch could not be made. What exists is
        // undone and the list pointer is nulled, so SkinCreate keeps refusing and a later open can
        // start afresh.
        if (scratch == nullptr) {
            if (_qpSkinGlobals.skins != nullptr) QvFreeListDestroy(_qpSkinGlobals.skins);
            _qpSkinGlobals.skins = nullptr;
            _qpSkinPipelinesDestroy();
            return nullptr;
        }
        std::memset(scratch, 0, kMatrixCacheBytes);
        _qpSkinGlobals.matrixCacheUnaligned = scratch;
        // Rounds the start up to 16 bytes, for example from an address ending in 4 to one 12 bytes
        // further on.
        _qpSkinGlobals.matrixCache = reinterpret_cast<QvMatrix*>((reinterpret_cast<uintptr_t>(scratch) + 15) & ~uintptr_t(15));
    }
    // Counted after everything succeeded; the failure returns above leave the count at 0.
    ++_qpSkinGlobals.numInstances;
    return instance;
}

// The last close releases what the first open made. Skins have to be destroyed before it, since
// QpSkinDestroy gives their records back to this free list. The test for a positive count makes a
// close without an open harmless.
void* SkinClose(void* instance, int32_t, int32_t) {
    if (_qpSkinGlobals.numInstances > 0 && --_qpSkinGlobals.numInstances == 0) {
        _qpSkinPipelinesDestroy();
        QvFreeListDestroy(_qpSkinGlobals.skins);
        _qpSkinGlobals.skins = nullptr;
        QvFree(_qpSkinGlobals.matrixCacheUnaligned);
        _qpSkinGlobals.matrixCacheUnaligned = nullptr;
        _qpSkinGlobals.matrixCache = nullptr;
    }
    return instance;
}

// Clears the slot. It is registered as the atomic's constructor and destructor and as the
// geometry's constructor: an atomic merely borrows its hierarchy, so there is nothing to free.
void* SkinAtomicConstructor(void* object, int32_t offset, int32_t) {
    Slot<void>(object, offset) = nullptr;
    return object;
}

// The copy shares the source's hierarchy pointer, which neither atomic owns.
void* SkinAtomicCopy(void* destination, const void* source, int32_t offset, int32_t) {
    Slot<void>(destination, offset) = Slot<void>(source, offset);
    return destination;
}

// A geometry owns the skin in its slot and destroys it here.
void* SkinGeometryDestructor(void* object, int32_t offset, int32_t) {
    QpSkin*& skin = Slot<QpSkin>(object, offset);
    if (skin != nullptr) {
        // Takes the geometry alone, so it has to run while the slot still holds the skin and
        // before the skin's memory goes.
        _qpSkinDeinitialize(static_cast<QpGeometry*>(object));
        QpSkinDestroy(skin);
        skin = nullptr;
    }
    return object;
}

// A copied geometry has no skin: the skin belongs to its source.
void* SkinGeometryCopy(void* destination, const void*, int32_t offset, int32_t) {
    Slot<void>(destination, offset) = nullptr;
    return destination;
}

// The size has to match what SkinGeometryWrite emits. Without a skin it is 0.
int32_t SkinGeometrySize(const void* object, int32_t offset, int32_t) {
    const QpSkin* skin = Slot<QpSkin>(object, offset);
    const auto* geometry = static_cast<const QpGeometry*>(object);
    if (skin == nullptr) return 0;
    if ((QpGeometryGetFlags(geometry) & qpGEOMETRYNATIVE) != 0) return _qpSkinGeometryNativeSize(geometry);
    // Header word, used-bone list, 20 bytes per vertex, 64 per bone and the split part. 100
    // vertices, 20 bones, 12 of them used and no split give 4 + 12 + 2000 + 1280 + 12 = 3308.
    const uint64_t size = 4 + skin->boneData.numUsedBones + kVertexBytes * uint32_t(QpGeometryGetNumVertices(geometry)) +
                          kMatrixBytes * skin->boneData.numBones + uint32_t(SplitSize(skin));
    // A size that does not fit the return type is held at INT32_MAX instead of turning negative.
    return size > INT32_MAX ? INT32_MAX : int32_t(size);
}

QvStream* SkinGeometryWrite(QvStream* stream, int32_t, const void* object, int32_t offset, int32_t) {
    // The slot must hold a skin: unlike SkinGeometrySize, the generic form below has no case for
    // an empty one.
    const QpSkin* skin = Slot<QpSkin>(object, offset);
    if ((QpGeometryGetFlags(static_cast<const QpGeometry*>(object)) & qpGEOMETRYNATIVE) != 0)
        return _qpSkinGeometryNativeWrite(stream, static_cast<const QpGeometry*>(object));
    const uint32_t numVertices = uint32_t(QpGeometryGetNumVertices(static_cast<const QpGeometry*>(object)));
    const QpSkinBoneData& bones = skin->boneData;
    // The generic form keeps each count in a byte.
    QVCHECK(bones.numBones <= 255, nullptr);
    // The counts are packed a byte apiece from the bottom: 20 bones, 12 used and 4 weights give
    // 0x00040C14. Above 255 the bone count would spill into the used count.
    const int32_t header =
        int32_t(bones.numBones | bones.numUsedBones << 8 | skin->vertexMaps.maxWeights << 16);
    // Used list, indices, weights, matrices, then the split data: SkinGeometryRead takes them in
    // this same order, so the two have to change together.
    if (WriteWords(stream, &header, 4) == nullptr ||
        (bones.numUsedBones > 0 && QvStreamWrite(stream, bones.usedBoneList, bones.numUsedBones) == nullptr) ||
        WriteWords(stream, skin->vertexMaps.matrixIndices, 4ull * numVertices) == nullptr ||
        WriteWords(stream, skin->vertexMaps.matrixWeights, 16ull * numVertices) == nullptr ||
        WriteWords(stream, bones.invBoneToSkinMat, kMatrixBytes * bones.numBones) == nullptr)
        return nullptr;
    return SplitWrite(stream, skin);
}

// Reads the generic form, or passes a native geometry on. Counts and sizes are checked before
// memory is allocated, indices after they are read, and the skin reaches the geometry once it has
// passed every check.
QvStream* SkinGeometryRead(QvStream* stream, int32_t length, void* object, int32_t, int32_t) {
    auto* geometry = static_cast<QpGeometry*>(object);
    // A negative length is treated as an empty payload and so fails the header test.
    const uint64_t payload = length > 0 ? uint64_t(length) : 0;
    if ((QpGeometryGetFlags(geometry) & qpGEOMETRYNATIVE) != 0) return _qpSkinGeometryNativeRead(stream, geometry, payload);
    const uint32_t numVertices = uint32_t(QpGeometryGetNumVertices(geometry));
    int32_t header = 0;
    if (payload < 4 || ReadWords(stream, &header, 4) == nullptr) return Fail("the chunk holds no header"), nullptr;
    // Unpacks the bytes packed by the writer; the top byte is ignored.
    const uint32_t numBones = uint32_t(header) & 0xFF;
    const uint32_t numUsedBones = (uint32_t(header) >> 8) & 0xFF;
    const uint32_t maxWeights = (uint32_t(header) >> 16) & 0xFF;
    // Used bones are distinct bones, so there cannot be more of them than bones. maxWeights has to
    // fit the four weight slots of a vertex.
    if (numBones == 0 || numUsedBones == 0 || numUsedBones > numBones || maxWeights == 0 || maxWeights > 4)
        return Fail("the header's counts do not make a skin"), nullptr;
    // Bytes in front of the split data. With 100 vertices, 20 bones and 12 used ones this is 3296,
    // so the payload must hold at least 3296 + 12 = 3308.
    const uint64_t fixed = 4 + numUsedBones + kVertexBytes * numVertices + kMatrixBytes * numBones;
    if (fixed + kSplitHeadBytes > payload) return Fail("the skin runs past the chunk"), nullptr;
    // Allocates zeroed arrays of the final sizes, which the reads below fill in place.
    QpSkin* skin = SkinCreate(numVertices, numBones, numUsedBones, maxWeights, nullptr, nullptr, nullptr, nullptr);
    if (skin == nullptr) return nullptr;
    // The && chain stops at the first failed read, so nothing later is read from a wrong position.
    bool read = ReadBytes(stream, skin->boneData.usedBoneList, numUsedBones) != nullptr &&
                ReadWords(stream, skin->vertexMaps.matrixIndices, 4ull * numVertices) != nullptr &&
                ReadWords(stream, skin->vertexMaps.matrixWeights, 16ull * numVertices) != nullptr &&
                ReadWords(stream, skin->boneData.invBoneToSkinMat, kMatrixBytes * numBones) != nullptr;
    if (!read) Fail("the chunk is cut short");
    for (uint32_t i = 0; read && i < numUsedBones; ++i)
        if (skin->boneData.usedBoneList[i] >= numBones) read = Fail("a used bone is not below the bone count");
    if (read && !IndicesInRange(skin, numVertices)) read = Fail("a weighted bone index is not below the bone count");
    // payload - fixed cannot wrap, since the length test above left at least the 12 bytes of the
    // split head.
    read = read && SplitRead(stream, skin, payload - fixed);
    // On success the geometry owns the skin. On failure the slot does not hold it, so destroying
    // it here leaves no dangling pointer.
    if (!read || QpSkinGeometrySetSkin(geometry, skin) == nullptr) {
        QpSkinDestroy(skin);
        return nullptr;
    }
    return stream;
}

// The legacy atomic form: its skin goes to the atomic's geometry unless
// that geometry has one already.
QvStream* SkinAtomicRead(QvStream* stream, int32_t length, void* object, int32_t, int32_t) {
    // The skin is stored on the geometry, not the atomic, so the geometry must already be set on
    // the atomic when this chunk is read.
    QpGeometry* geometry = QpAtomicGetGeometry(static_cast<QpAtomic*>(object));
    const uint64_t payload = length > 0 ? uint64_t(length) : 0;
    // The payload is still skipped, so the stream stands at the end of the chunk for whoever reads
    // next. This is also how several atomics sharing a geometry end up with the one skin read
    // first.
    if (geometry == nullptr || QpSkinGeometryGetSkin(geometry) != nullptr)
        return payload == 0 ? stream : QvStreamSkip(stream, uint32_t(payload));
    const uint32_t numVertices = uint32_t(QpGeometryGetNumVertices(geometry));
    QVCHECK(0 < numVertices, nullptr);
    // Two words are consumed, but just the first, the bone count, is used.
    int32_t head[2];
    if (payload < 8 || ReadWords(stream, head, sizeof head) == nullptr) return Fail("the chunk holds no bone count"), nullptr;
    const int32_t numBones = head[0];
    if (numBones <= 0 || numBones > int32_t(qpSKINMAXNUMBEROFMATRICES))
        return Fail("the bone count is out of range"), nullptr;
    // 76 bytes per bone are 12 that are skipped and a 64-byte matrix. 100 vertices and 20 bones
    // need 8 + 2000 + 1520 = 3528 bytes.
    if (8 + kVertexBytes * numVertices + 76ull * uint32_t(numBones) > payload)
        return Fail("the skin runs past the chunk"), nullptr;
    // This form stores neither a used list nor a weight count. Provisional values, each bone used
    // and four weights, reserve enough room until the real ones are computed below.
    QpSkin* skin = SkinCreate(numVertices, uint32_t(numBones), uint32_t(numBones), 4, nullptr, nullptr, nullptr, nullptr);
    if (skin == nullptr) return nullptr;
    bool read = ReadWords(stream, skin->vertexMaps.matrixIndices, 4ull * numVertices) != nullptr &&
                ReadWords(stream, skin->vertexMaps.matrixWeights, 16ull * numVertices) != nullptr;
    // Steps over the 12 bytes in front of each matrix; the loop ends with the first failure.
    for (int32_t b = 0; read && b < numBones; ++b)
        read = QvStreamSkip(stream, 12) != nullptr &&
               ReadWords(stream, &skin->boneData.invBoneToSkinMat[b], kMatrixBytes) != nullptr;
    if (!read) Fail("the chunk is cut short");
    // Has to come before the list is rebuilt: with each weighted index below numBones, at most
    // numBones distinct bones can be found, which is what the list holds.
    if (read && !IndicesInRange(skin, numVertices)) read = Fail("a weighted bone index is not below the bone count");
    if (read) {
        // Computed first because the bone scan below looks at just this many slots of each vertex.
        skin->vertexMaps.maxWeights = SkinFindMaxWeights(skin->vertexMaps.matrixWeights, numVertices);
        // The list is rebuilt in place: it has room for numBones entries.
        skin->boneData.numUsedBones =
            SkinFindNumUsedBones(skin->vertexMaps.matrixIndices, skin->vertexMaps.matrixWeights,
                                 skin->vertexMaps.maxWeights, skin->boneData.usedBoneList, numVertices);
    }
    if (!read || QpSkinGeometrySetSkin(geometry, skin) == nullptr) {
        QpSkinDestroy(skin);
        return nullptr;
    }
    return stream;
}

// --- The native chunk -----------------------------------------------------

constexpr int32_t kPlatformXbox = 5;
// The chunk header, platform, bone count, both maps and four words.
constexpr uint64_t kNativeFixedBytes = 12 + 4 + 4 + 1024 + 1024 + 16;
// The size counts the sub-chunk's own 12-byte header, while the length stored in that header does
// not: there the fixed part is 2084 - 12 = 2072 bytes.
static_assert(kNativeFixedBytes == 2084);

// The same contract as Fail, with a message that names the native chunk.
bool NativeFail([[maybe_unused]] const char* what) {
    QVMESSAGE("Native skin chunk: %s", what);
    QVERROR(qpSKINPLUGINID, E_QV_READ);
    return false;
}

// The platform data as read: its counts, maps and stride hold together.
bool PlatformDataInRange(const QpSkinXboxPlatformData& p, uint32_t numBones) {
    // A vertex takes three bytes per weight in stream 1: one byte up front and a two-byte palette
    // offset behind those, so 4 weights make a stride of 12.
    if (p.maxWeightsUsed < 1 || p.maxWeightsUsed > 4 || p.stride != 3 * p.maxWeightsUsed) return false;
    if (p.numBonesUsed < 1 || p.numBonesUsed > int32_t(qpSKINMAXNUMBEROFMATRICES)) return false;
    // Slots past numBonesUsed are not looked at.
    for (int32_t slot = 0; slot < p.numBonesUsed; ++slot)
        if (p.matrixIndexMap[slot] < 0 || uint32_t(p.matrixIndexMap[slot]) >= numBones) return false;
    // All 256 entries must name a slot in use, even those of bones the skin does not have, so
    // whoever fills this map has to give unused entries a valid slot too.
    for (int32_t bone = 0; bone < 256; ++bone)
        if (p.bonePaletteIndexMap[bone] < 0 || p.bonePaletteIndexMap[bone] >= p.numBonesUsed) return false;
    return true;
}

// Every palette register offset of stream 1 names a slot of the palette.
bool Stream1InRange(const uint8_t* bytes, uint32_t numVertices, const QpSkinXboxPlatformData& p) {
    // Expects a platform record that passed PlatformDataInRange, since the stride and weight count
    // steer the walk over the bytes.
    const uint32_t k = uint32_t(p.maxWeightsUsed);
    for (uint32_t v = 0; v < numVertices; ++v, bytes += p.stride)
        for (uint32_t j = 0; j < k; ++j) {
            // The offsets follow the first k bytes, low byte first, and go in steps of three
            // registers per palette slot. With k = 2, bytes 2 and 3 holding 0x0C and 0x00 give 12,
            // which is slot 4 and needs at least 5 bones in the palette; 13 would be refused.
            const uint32_t offset = bytes[k + 2 * j] | uint32_t(bytes[k + 2 * j + 1]) << 8;
            if (offset % 3 != 0 || offset / 3 >= uint32_t(p.numBonesUsed)) return false;
        }
    return true;
}

// Stream 1 as the device holds it, or built from the weights when the skin
// was never instanced.
std::vector<uint8_t> Stream1Of(QpSkin* skin, uint32_t numVertices) {
    // Gives the caller its own copy of the bytes, so the result does not depend on the buffer
    // afterwards.
    const uint32_t bytes = numVertices * uint32_t(3 * skin->platformData.maxWeightsUsed);
    auto* buffer = static_cast<QvXbVertexBuffer*>(skin->platformData.weightBuffer);
    uint8_t* data = nullptr;
    // A missing buffer, an empty stream or a refused lock falls through to building the bytes from
    // the skin.
    if (buffer != nullptr && bytes > 0 && platform::gfx::D3DVertexBuffer_Lock(buffer, 0, bytes, &data, 0) == platform::gfx::D3D_OK)
        return std::vector<uint8_t>(data, data + bytes);
    return _qpSkinXboxStream1Bytes(skin, numVertices);
}

}  // namespace

int32_t _qpSkinGeometryNativeSize(const QpGeometry* geometry) {
    const QpSkin* skin = QpSkinGeometryGetSkin(geometry);
    QVCHECK(skin, 0);
    // Includes the sub-chunk header. 100 vertices, 20 bones, 4 weights and no split give 2084 +
    // 1280 + 1200 + 12 = 4576.
    const uint64_t size = kNativeFixedBytes + kMatrixBytes * skin->boneData.numBones +
                          uint64_t(uint32_t(QpGeometryGetNumVertices(geometry))) * uint32_t(3 * skin->platformData.maxWeightsUsed) +
                          uint32_t(SplitSize(skin));
    return size > INT32_MAX ? INT32_MAX : int32_t(size);
}

QvStream* _qpSkinGeometryNativeWrite(QvStream* stream, const QpGeometry* geometry) {
    QpSkin* skin = QpSkinGeometryGetSkin(geometry);
    QVCHECK(skin, nullptr);
    const uint32_t numVertices = uint32_t(QpGeometryGetNumVertices(geometry));
    const QpSkinXboxPlatformData& p = skin->platformData;
    // Made before the counts and the size are taken. p refers to the skin's own record, so the
    // words written below show its state after this call.
    const std::vector<uint8_t> stream1 = Stream1Of(skin, numVertices);
    const int32_t head[2] = {kPlatformXbox, int32_t(skin->boneData.numBones)};
    // The weight buffer's word is a device pointer: written as 0.
    const int32_t words[4] = {p.numBonesUsed, p.maxWeightsUsed, 0, 3 * p.maxWeightsUsed};
    // The header's length leaves out the header itself, hence the 12 taken off; for the 4576 bytes
    // above it is 4564. The order after it (head, two maps, four words, stream 1, matrices, split)
    // is the one _qpSkinGeometryNativeRead follows.
    if (_qvStreamWriteVersionedChunkHeader(stream, qvID_STRUCT, uint32_t(_qpSkinGeometryNativeSize(geometry)) - 12,
                                           qvLIBRARYCURRENTVERSION, qvLIBRARYBUILDNUMBER) == nullptr ||
        WriteWords(stream, head, sizeof head) == nullptr || WriteWords(stream, p.matrixIndexMap, 1024) == nullptr ||
        WriteWords(stream, p.bonePaletteIndexMap, 1024) == nullptr || WriteWords(stream, words, sizeof words) == nullptr ||
        (!stream1.empty() && QvStreamWrite(stream, stream1.data(), uint32_t(stream1.size())) == nullptr) ||
        WriteWords(stream, skin->boneData.invBoneToSkinMat, kMatrixBytes * skin->boneData.numBones) == nullptr)
        return nullptr;
    return SplitWrite(stream, skin);
}

// Rebuilds a skin from the native chunk. Everything up to stream 1 is read into locals and checked
// first, so those early returns have nothing to release; from the record on, failures go through
// one cleanup near the end.
QvStream* _qpSkinGeometryNativeRead(QvStream* stream, QpGeometry* geometry, uint64_t payload) {
    uint32_t length = 0;
    uint32_t version = 0;
    if (!QvStreamFindChunk(stream, qvID_STRUCT, &length, &version)) return nullptr;
    if (version < qvLIBRARYBASEVERSION || version > qvLIBRARYCURRENTVERSION) {
        QVERROR(qpSKINPLUGINID, E_QV_BADVERSION);
        return nullptr;
    }
    const uint64_t body = length;
    // The sub-chunk and its 12-byte header must lie within the payload of the chunk around it.
    if (body + 12 > payload) return NativeFail("the chunk runs past its sub-chunk"), nullptr;
    const uint32_t numVertices = uint32_t(QpGeometryGetNumVertices(geometry));
    int32_t head[2];
    // 2084 - 12 = 2072 bytes are needed for the head, the maps and the four words.
    if (body < kNativeFixedBytes - 12 || ReadWords(stream, head, sizeof head) == nullptr)
        return NativeFail("the chunk holds no platform data"), nullptr;
    if (head[0] != kPlatformXbox) return NativeFail("the chunk is of another platform"), nullptr;
    if (head[1] <= 0 || head[1] > int32_t(qpSKINMAXNUMBEROFMATRICES)) return NativeFail("the bone count is out of range"), nullptr;
    const uint32_t numBones = uint32_t(head[1]);
    // Kept local until its counts and maps are checked. weightBuffer starts null and is set to a
    // buffer made here, not taken from the stream.
    QpSkinXboxPlatformData platform = {};
    int32_t words[4];
    if (ReadWords(stream, platform.matrixIndexMap, 1024) == nullptr ||
        ReadWords(stream, platform.bonePaletteIndexMap, 1024) == nullptr || ReadWords(stream, words, sizeof words) == nullptr)
        return NativeFail("the chunk is cut short"), nullptr;
    platform.numBonesUsed = words[0];
    platform.maxWeightsUsed = words[1];
    platform.stride = words[3];  // words[2], the device's buffer, means nothing here
    if (!PlatformDataInRange(platform, numBones)) return NativeFail("the platform data is out of range"), nullptr;
    const uint64_t stream1Bytes = uint64_t(numVertices) * uint32_t(platform.stride);
    // Counted from the start of the body, so without the header. The example of 100 vertices, 20
    // bones and 4 weights gives 2072 + 1200 + 1280 = 4552, and the 12 bytes of the split head
    // bring it to the full 4564.
    const uint64_t fixed = kNativeFixedBytes - 12 + stream1Bytes + kMatrixBytes * numBones;
    if (fixed + kSplitHeadBytes > body) return NativeFail("the skin runs past the chunk"), nullptr;
    // Sized after the length test, so it cannot grow past what the chunk holds.
    std::vector<uint8_t> stream1(static_cast<size_t>(stream1Bytes));
    if (stream1Bytes > 0 && ReadBytes(stream, stream1.data(), uint32_t(stream1Bytes)) == nullptr)
        return NativeFail("stream 1 is cut short"), nullptr;
    if (!Stream1InRange(stream1.data(), numVertices, platform)) return NativeFail("a palette offset is out of range"), nullptr;

    if (_qpSkinGlobals.skins == nullptr) return nullptr;
    // Built by hand instead of through SkinCreate: a native skin has no used-bone list, index
    // words or weights. Those pointers stay null, and its data block holds the matrices alone.
    auto* skin = static_cast<QpSkin*>(QVSRCGLOBAL(objectAlloc)(_qpSkinGlobals.skins, kObjectHint));
    if (skin == nullptr) return nullptr;
    std::memset(skin, 0, sizeof *skin);
    skin->numVertices = numVertices;
    skin->boneData.numBones = numBones;
    skin->platformData = platform;
    skin->vertexMaps.maxWeights = uint32_t(platform.maxWeightsUsed);
    // 16 extra bytes let the matrices be aligned: 20 bones take 1296.
    auto* block = static_cast<uint8_t*>(QvMalloc(uint32_t(numBones * kMatrixBytes + 16), kObjectHint));
    bool read = block != nullptr;
    if (read) {
        // Set as soon as the block exists, so that QpSkinDestroy frees it on a later failure.
        skin->data = block;
        skin->boneData.invBoneToSkinMat =
            reinterpret_cast<QvMatrix*>((reinterpret_cast<uintptr_t>(block) + 15) & ~uintptr_t(15));
        read = ReadWords(stream, skin->boneData.invBoneToSkinMat, kMatrixBytes * numBones) != nullptr ||
               NativeFail("the matrices are cut short");
    }
    // body - fixed is at least 12 after the length test above.
    read = read && SplitRead(stream, skin, body - fixed);
    if (read && stream1Bytes > 0) {
        auto* buffer = QvXbCreateVertexBuffer(uint32_t(stream1Bytes));
        uint8_t* to = buffer != nullptr ? QvXbVertexBufferLockDiscard(buffer, uint32_t(stream1Bytes)) : nullptr;
        // Stored even when the lock failed, because the cleanup below finds the buffer through
        // this field. With no vertices no buffer is made and the field stays null.
        skin->platformData.weightBuffer = buffer;
        read = to != nullptr;
        if (read) std::memcpy(to, stream1.data(), size_t(stream1Bytes));
    }
    // QpSkinDestroy frees the data block, the split block and the record but not the vertex
    // buffer, so that is released here, while the record can still be read.
    if (!read || QpSkinGeometrySetSkin(geometry, skin) == nullptr) {
        if (skin->platformData.weightBuffer != nullptr)
            QvXbReleaseVertexBuffer(static_cast<QvXbVertexBuffer*>(skin->platformData.weightBuffer));
        QpSkinDestroy(skin);
        return nullptr;
    }
    // A geometry that already has its instance data gets the shaders that match the skin now;
    // without a repEntry there is no instanced header to put them in.
    if (geometry->repEntry != nullptr)
        _qpSkinXboxInstanceAssignFormatShaders(geometry, skin, QxXboxInstancedHeaderOf(geometry->repEntry));
    return stream;
}

namespace {

// The atomic form is read but no longer written: it reports a size of 0 and puts out nothing,
// while the skin travels with the geometry.
QvStream* SkinAtomicWrite(QvStream* stream, int32_t, const void*, int32_t, int32_t) { return stream; }
int32_t SkinAtomicGetSize(const void*, int32_t, int32_t) { return 0; }

}  // namespace

bool QpSkinPluginAttach() {
    // Each registration is tested as it is made: a later one would stand on
    // an offset that is not there.
    if (QvEngineRegisterPlugin(0, qpSKINPLUGINID, SkinOpen, SkinClose) < 0) return false;
    // One pointer per atomic, for the hierarchy. The same function clears the slot at construction
    // and at destruction.
    _qpSkinGlobals.atomicOffset = QpAtomicRegisterPlugin(sizeof(void*), qpSKINPLUGINID, SkinAtomicConstructor,
                                                         SkinAtomicConstructor, SkinAtomicCopy);
    if (_qpSkinGlobals.atomicOffset < 0) return false;
    if (QpAtomicRegisterPluginStream(qpSKINPLUGINID, SkinAtomicRead, SkinAtomicWrite, SkinAtomicGetSize) < 0 ||
        QpAtomicSetStreamAlwaysCallBack(qpSKINPLUGINID, SkinAtomicAlways) < 0 ||
        QpAtomicSetStreamRightsCallBack(qpSKINPLUGINID, SkinAtomicRights) < 0)
        return false;
    // One pointer per geometry, for its skin; here the destructor does real work, as the geometry
    // owns what the slot holds.
    _qpSkinGlobals.geometryOffset = QpGeometryRegisterPlugin(sizeof(void*), qpSKINPLUGINID, SkinAtomicConstructor,
                                                             SkinGeometryDestructor, SkinGeometryCopy);
    if (_qpSkinGlobals.geometryOffset < 0) return false;
    return QpGeometryRegisterPluginStream(qpSKINPLUGINID, SkinGeometryRead, SkinGeometryWrite, SkinGeometrySize) >= 0;
}

// One scratch for the whole module, so its contents last until the next user writes to it. Null
// before the first open and after the last close.
QvMatrix* _qpSkinGetAlignedMatrixCache() { return _qpSkinGlobals.matrixCache; }

// Takes effect when the module is next opened from a count of 0, as a free list already made keeps
// its sizes. A value out of range leaves that setting as it was; blocksInAdvance may be 0.
void QpSkinSetPoolParams(int32_t recordsPerBlock, int32_t blocksInAdvance) {
    if (recordsPerBlock > 0) _qpSkinGlobals.recordsPerBlock = recordsPerBlock;
    if (blocksInAdvance >= 0) _qpSkinGlobals.blocksInAdvance = blocksInAdvance;
}

// Stores the pointer without taking ownership, so the hierarchy must outlive its use by the
// atomic. Null detaches it.
QpAtomic* QpSkinAtomicSetHAnimHierarchy(QpAtomic* atomic, QpHAnimHierarchy* hierarchy) {
    QVCHECK(atomic && _qpSkinGlobals.atomicOffset > 0, nullptr);
    // The cast to unsigned makes a negative node count fail as well.
    QVCHECK((!hierarchy) || (uint32_t(hierarchy->numNodes) <= qpSKINMAXNUMBEROFMATRICES), nullptr);
    Slot<QpHAnimHierarchy>(atomic, _qpSkinGlobals.atomicOffset) = hierarchy;
    return atomic;
}

QpHAnimHierarchy* QpSkinAtomicGetHAnimHierarchy(const QpAtomic* atomic) {
    QVCHECK(atomic && _qpSkinGlobals.atomicOffset > 0, nullptr);
    return Slot<QpHAnimHierarchy>(atomic, _qpSkinGlobals.atomicOffset);
}

// Puts a skin on the geometry, which then owns it, or takes the current one off when skin is null.
QpGeometry* QpSkinGeometrySetSkin(QpGeometry* geometry, QpSkin* skin) {
    QVCHECK(geometry && _qpSkinGlobals.geometryOffset > 0, nullptr);
    QpSkin*& current = Slot<QpSkin>(geometry, _qpSkinGlobals.geometryOffset);
    // Setting the skin already there does nothing, so it is not initialised a second time.
    if (current == skin) return geometry;
    // The skin's index and weight arrays run parallel to the geometry's vertices, so the counts
    // must be equal. A refusal leaves the current skin in place.
    QVCHECK((!skin) || (skin->numVertices == uint32_t(QpGeometryGetNumVertices(geometry))), nullptr);
    // The previous skin is deinitialised but not destroyed: a caller that replaces a skin has to
    // keep its pointer and destroy it. This runs before the slot changes, since the call finds the
    // skin through the geometry.
    if (current != nullptr) _qpSkinDeinitialize(geometry);
    current = skin;
    // The slot is filled first because initialisation gets the geometry alone. If it fails the
    // slot ends up null, the previous skin is not put back, and the new one still belongs to the
    // caller.
    if (skin != nullptr && _qpSkinInitialize(geometry) == nullptr) {
        current = nullptr;
        return nullptr;
    }
    return geometry;
}

QpSkin* QpSkinGeometryGetSkin(const QpGeometry* geometry) {
    QVCHECK(geometry && _qpSkinGlobals.geometryOffset > 0, nullptr);
    return Slot<QpSkin>(geometry, _qpSkinGlobals.geometryOffset);
}

// Copies the three arrays, so the caller may free them afterwards. An index under a non-zero
// weight has to be below numBones; the caller must see to that.
QpSkin* QpSkinCreate(uint32_t numVertices, uint32_t numBones, const QpSkinMatrixWeights* vertexWeights,
                     const uint32_t* vertexIndices, const QvMatrix* inverseMatrices) {
    QVCHECK(0 < _qpSkinGlobals.numInstances, nullptr);
    QVCHECK(numVertices > 0 && numBones > 0 && numBones <= qpSKINMAXNUMBEROFMATRICES, nullptr);
    QVCHECK(vertexWeights && vertexIndices && inverseMatrices, nullptr);
    const uint32_t maxWeights = SkinFindMaxWeights(vertexWeights, numVertices);
    // 256 entries are enough for whatever the byte indices can name. The list is trimmed to
    // numUsed when it is copied into the skin.
    uint8_t used[256];
    const uint32_t numUsed = SkinFindNumUsedBones(vertexIndices, vertexWeights, maxWeights, used, numVertices);
    return SkinCreate(numVertices, numBones, numUsed, maxWeights, vertexWeights, vertexIndices, inverseMatrices, used);
}

// Needs the module open, as the record goes back to its free list. A geometry's slot is not
// cleared here, so a skin in use has to be taken off its geometry first. Returns null on success
// too.
QpSkin* QpSkinDestroy(QpSkin* skin) {
    QVCHECK(skin, nullptr);
    if (skin->data != nullptr) QvFree(skin->data);
    // Must come before the record is given back, because the split pointers are stored in it.
    _qpSkinSplitDataDestroy(skin);
    QVSRCGLOBAL(objectFree)(_qpSkinGlobals.skins, skin);
    return nullptr;
}

uint32_t QpSkinGetNumBones(const QpSkin* skin) {
    QVCHECK(skin, 0);
    return skin->boneData.numBones;
}

// Null for a skin read from a native chunk, which carries its weights in stream 1 instead; the
// same goes for the indices below.
const QpSkinMatrixWeights* QpSkinGetVertexBoneWeights(const QpSkin* skin) {
    QVCHECK(skin, nullptr);
    return skin->vertexMaps.matrixWeights;
}

const uint32_t* QpSkinGetVertexBoneIndices(const QpSkin* skin) {
    QVCHECK(skin, nullptr);
    return skin->vertexMaps.matrixIndices;
}

// Points into the skin's data block and is valid until the skin is destroyed.
const QvMatrix* QpSkinGetSkinToBoneMatrices(const QpSkin* skin) {
    QVCHECK(skin, nullptr);
    return skin->boneData.invBoneToSkinMat;
}

bool QpSkinIsSplit(const QpSkin* skin) {
    QVCHECK(skin, false);
    return skin->skinSplitData.numMeshes != 0;
}

// The atomic may get a lower type than asked for when the matching plug-in is missing. Unlike the
// stream callbacks, this attaches the pipeline without asking whether the geometry has a skin.
QpAtomic* QpSkinAtomicSetType(QpAtomic* atomic, QpSkinType type) {
    QVCHECK(atomic, nullptr);
    return SkinAtomicAttachBestPipeForAttachedPlugins(atomic, type);
}

// Read back from the attached pipeline: one from another plug-in, or none, gives qpNASKINTYPE. An
// atomic set to toon reports the type of the generic pipeline it was given.
QpSkinType QpSkinAtomicGetType(QpAtomic* atomic) {
    QVCHECK(atomic, qpNASKINTYPE);
    QxPipeline* pipeline = nullptr;
    QpAtomicGetPipeline(atomic, &pipeline);
    if (pipeline == nullptr || pipeline->pluginId != qpSKINPLUGINID) return qpNASKINTYPE;
    return QpSkinType(pipeline->pluginData);
}

// Replaces the split data with a zeroed block for the given counts. numBones should be the skin's
// own bone count, because SplitWrite and SplitInRange measure the block by that.
QpSkin* _qpSkinSplitDataCreate(QpSkin* skin, int32_t boneLimit, uint32_t numBones, int32_t numMeshes, int32_t numRLE) {
    QVCHECK(skin && numMeshes >= 0 && numRLE >= 0, nullptr);
    // The old data goes first, so a failure further down leaves the skin unsplit.
    _qpSkinSplitDataDestroy(skin);
    const uint64_t bytes = SplitBlockBytes(numBones, numMeshes, numRLE);
    // With nothing to store the skin is returned without a block; a size beyond 32 bits is
    // refused.
    if (bytes == 0 || bytes > UINT32_MAX) return bytes == 0 ? skin : nullptr;
    auto* block = static_cast<uint8_t*>(QvMalloc(uint32_t(bytes), kObjectHint));
    if (block == nullptr) return nullptr;
    std::memset(block, 0, size_t(bytes));
    QpSkinSplitData& s = skin->skinSplitData;
    // One block, three arrays: with 40 bones, 3 meshes and 5 runs the remaps start at byte 0, the
    // mesh pairs at 40, the run pairs at 46, and the block ends at 56.
    s = QpSkinSplitData{boneLimit, numMeshes, numRLE, block, block + numBones, block + numBones + 2 * numMeshes};
    return skin;
}

bool _qpSkinSplitDataDestroy(QpSkin* skin) {
    QVCHECK(skin, false);
    // matrixRemapIndices is the start of the shared block, so freeing it releases the other two
    // arrays as well. The reset below makes a second call harmless.
    if (skin->skinSplitData.matrixRemapIndices != nullptr) QvFree(skin->skinSplitData.matrixRemapIndices);
    skin->skinSplitData = QpSkinSplitData{};
    return true;
}

// This and the two getters below return null for a skin without split data. The pointers go stale
// when the split data is created anew or destroyed.
uint8_t* _qpSkinGetMeshBoneRemapIndices(const QpSkin* skin) {
    QVCHECK(skin, nullptr);
    return skin->skinSplitData.matrixRemapIndices;
}

uint8_t* _qpSkinGetMeshBoneRLECount(const QpSkin* skin) {
    QVCHECK(skin, nullptr);
    return skin->skinSplitData.meshBoneRLECount;
}

uint8_t* _qpSkinGetMeshBoneRLE(const QpSkin* skin) {
    QVCHECK(skin, nullptr);
    return skin->skinSplitData.meshBoneRLE;
}
