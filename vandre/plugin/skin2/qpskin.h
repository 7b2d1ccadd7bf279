#pragma once

// The skin plug-in: per-vertex bone weights and bone indices and one
// skin-to-bone matrix per bone on a geometry, the animation hierarchy bound
// to a skinned atomic, and the skin's extension chunks (the generic form of
// geometry, the legacy atomic form, read only). A skin is taken from the
// module's free list, owned by its geometry once set, and destroyed with it.
//
// Bad chunks (counts beyond the payload, a bone index under a non-zero
// weight that is not below the bone count, maxWeights 0 or over 4, split
// runs or remaps out of range) fail the read with a report; nothing is set.
// Main thread only; every call needs the engine opened with the plug-in.

#include <cstdint>

#include "vandre/plugin/skin2/xbox/qpskinxbox.h"
#include "vandre/src/qvmatrix.h"

struct QpAtomic;
struct QpGeometry;
struct QpHAnimHierarchy;
struct QvStream;

constexpr uint32_t qpSKINPLUGINID = 0x116;
// The most nodes a hierarchy bound to a skinned atomic may have.
constexpr uint32_t qpSKINMAXNUMBEROFMATRICES = 256;

struct QpSkinMatrixWeights {
    float w0, w1, w2, w3;
};

struct QpSkinBoneData {
    uint32_t numBones;
    uint32_t numUsedBones;
    uint8_t* usedBoneList;        // numUsedBones bone indices, in order of first use
    QvMatrix* invBoneToSkinMat;   // numBones skin-to-bone matrices, 16-byte aligned
};

struct QpSkinVertexMaps {
    uint32_t maxWeights;                // 1 to 4
    uint32_t* matrixIndices;            // per vertex: the bone of slot j in bits 8j..8j+7
    QpSkinMatrixWeights* matrixWeights;  // per vertex: slots 0 to 3
};

// Bone-limit split data, read from streams and never computed here.
struct QpSkinSplitData {
    int32_t boneLimit;
    int32_t numMeshes;  // 0: not split
    int32_t numRLE;
    uint8_t* matrixRemapIndices;  // numBones; owns the block of all three
    uint8_t* meshBoneRLECount;    // numMeshes pairs {first run, run count}
    uint8_t* meshBoneRLE;         // numRLE pairs {first bone, bone count}
};

struct QpSkin {
    QpSkinBoneData boneData;
    QpSkinVertexMaps vertexMaps;
    QpSkinXboxPlatformData platformData;
    QpSkinSplitData skinSplitData;
    void* data;  // the block of the used bone list, matrices, indices and weights
    // The vertices the arrays were made for: a geometry of another count is
    // refused, since its vertices would be read past the arrays' end.
    uint32_t numVertices;
};

// Skin types: the pipeline a skinned atomic is drawn with.
enum QpSkinType : int32_t {
    qpNASKINTYPE = 0,
    qpSKINTYPEGENERIC = 1,
    qpSKINTYPEMATFX = 2,
    qpSKINTYPETOON = 3,
};

// Registers the engine plug-in, the atomic and geometry extensions, their
// stream callbacks and the atomic's always and rights callbacks; between
// the engine's init and its open. False at the first refused registration.
bool QpSkinPluginAttach();
// Records per block and blocks made in advance of the skin free list (20
// and 1); used by the next first open.
void QpSkinSetPoolParams(int32_t recordsPerBlock, int32_t blocksInAdvance);

// Binds a hierarchy of at most 256 nodes (null unbinds); a larger one is
// refused (null). The atomic does not own it.
QpAtomic* QpSkinAtomicSetHAnimHierarchy(QpAtomic* atomic, QpHAnimHierarchy* hierarchy);
QpHAnimHierarchy* QpSkinAtomicGetHAnimHierarchy(const QpAtomic* atomic);
// The current skin is deinitialised (not destroyed) and the new one stored
// and initialised. Null, the geometry left without a skin, when the new
// skin cannot be initialised (no weight reaches a packed byte) or was made
// for another number of vertices. Setting the
// current skin again changes nothing.
QpGeometry* QpSkinGeometrySetSkin(QpGeometry* geometry, QpSkin* skin);
QpSkin* QpSkinGeometryGetSkin(const QpGeometry* geometry);

// A skin with copies of the arrays: numVertices x 4 weights, numVertices
// index words, numBones matrices. Null for missing arguments or when memory
// runs out.
QpSkin* QpSkinCreate(uint32_t numVertices, uint32_t numBones, const QpSkinMatrixWeights* vertexWeights,
                     const uint32_t* vertexIndices, const QvMatrix* inverseMatrices);
// Frees the data and split blocks and returns the record; null.
QpSkin* QpSkinDestroy(QpSkin* skin);
uint32_t QpSkinGetNumBones(const QpSkin* skin);
const QpSkinMatrixWeights* QpSkinGetVertexBoneWeights(const QpSkin* skin);
const uint32_t* QpSkinGetVertexBoneIndices(const QpSkin* skin);
const QvMatrix* QpSkinGetSkinToBoneMatrices(const QpSkin* skin);
bool QpSkinIsSplit(const QpSkin* skin);

// The skin pipeline of the type on the atomic: 2 without the material-effects
// plug-in and 3 become 1, each with a message.
QpAtomic* QpSkinAtomicSetType(QpAtomic* atomic, QpSkinType type);
// The type of the atomic's skin pipeline, 0 for any other pipeline.
QpSkinType QpSkinAtomicGetType(QpAtomic* atomic);

// The skin pipelines of the flags (1 plain, 2 material effects; 4, toon,
// is not built here), made at the plug-in's first open; false, nothing
// kept, when one cannot be made. Destroy destroys both; true. Attach gives
// the atomic the type-2 pipeline for type 2, else the type-1 one.
enum : uint32_t { qpSKINPIPELINEPLAIN = 1, qpSKINPIPELINEMATFX = 2, qpSKINPIPELINETOON = 4 };
bool _qpSkinPipelinesCreate(uint32_t flags);
bool _qpSkinPipelinesDestroy();
QpAtomic* _qpSkinPipelinesAttach(QpAtomic* atomic, int32_t type);

// Scratch for a skinned atomic's bone matrices: qpSKINMATRIXCACHESIZE
// matrices, 16-byte aligned, zeroed at the first open and kept until the
// last close; null while the plug-in is closed.
constexpr uint32_t qpSKINMATRIXCACHESIZE = 256;
QvMatrix* _qpSkinGetAlignedMatrixCache();

// Split data: a new zeroed block (any old one destroyed first), or null.
QpSkin* _qpSkinSplitDataCreate(QpSkin* skin, int32_t boneLimit, uint32_t numBones, int32_t numMeshes, int32_t numRLE);
bool _qpSkinSplitDataDestroy(QpSkin* skin);
uint8_t* _qpSkinGetMeshBoneRemapIndices(const QpSkin* skin);
uint8_t* _qpSkinGetMeshBoneRLECount(const QpSkin* skin);
uint8_t* _qpSkinGetMeshBoneRLE(const QpSkin* skin);

// The native chunk of a native geometry's skin: a STRUCT chunk of the
// platform (5), the bone count, the platform data, stream 1, the matrices
// and the split data. The size includes the chunk's 12-byte header. A read
// refuses another version window (E_QV_BADVERSION), another platform, a
// stride other than 3 x maxWeightsUsed (1 to 4), more than 256 palette
// slots, map or stream-1 entries out of range and counts beyond the payload.
int32_t _qpSkinGeometryNativeSize(const QpGeometry* geometry);
QvStream* _qpSkinGeometryNativeWrite(QvStream* stream, const QpGeometry* geometry);
QvStream* _qpSkinGeometryNativeRead(QvStream* stream, QpGeometry* geometry, uint64_t payload);
