#pragma once

// Particle tanks: atomics that carry a block of per-particle data (positions,
// colours, sizes, matrices, normals, rotations, vertex colours, texture
// coordinates) and constants shared by every particle, and draw each active
// particle as one quad. The application writes pieces through locks, sets
// the active count and the constants; the tank's render callback hands the
// data to its platform callbacks, which fill vertices and draw.
//
// Rendering thread only; nothing is locked. Every call that takes a tank
// reports a null atomic or one that is not a tank and answers its failure
// value (false, null, zero or nothing).

#include <cstdint>

#include "vandre/src/qvcolor.h"
#include "vandre/src/qvmatrix.h"
#include "vandre/src/qvvector.h"

struct QpAtomic;
struct QpMaterial;
struct QvTexture;

constexpr uint32_t qpPTANKPLUGINID = 0x12F;

enum QpPTankDataFlags : uint32_t {
    qpPTANKDFLAGPOSITION = 0x00000001,
    qpPTANKDFLAGPARTCOLOR = 0x00000002,
    qpPTANKDFLAGSIZE = 0x00000004,
    qpPTANKDFLAGMATRIX = 0x00000008,
    qpPTANKDFLAGPARTNORMAL = 0x00000010,
    qpPTANKDFLAG2DROTATE = 0x00000020,
    qpPTANKDFLAGVTXCOLOR = 0x00000040,
    qpPTANKDFLAGVTX2TEXCOORDS = 0x00000080,
    qpPTANKDFLAGVTX4TEXCOORDS = 0x00000100,
    qpPTANKDFLAGCNSMATRIX = 0x00008000,
    qpPTANKDFLAGCNS2DROTATE = 0x00020000,
    qpPTANKDFLAGCNSVTXCOLOR = 0x00040000,
    qpPTANKDFLAGCNSVTX2TEXCOORDS = 0x00080000,
    qpPTANKDFLAGCNSVTX4TEXCOORDS = 0x00100000,
    qpPTANKDFLAGCENTEROFFSET = 0x01000000,
    qpPTANKDFLAGARRAYLAYOUT = 0x10000000,
    qpPTANKDFLAGSTRUCTLAYOUT = 0x20000000,
};

// Bits of instFlags that the setters raise (the piece bits come from unlocks).
enum QpPTankInstanceFlags : uint32_t {
    qpPTANKIFLAGCNSCOLOR = 0x00002000,
    qpPTANKIFLAGCNSSIZE = 0x00004000,
    qpPTANKIFLAGCNSMATRIX = 0x00008000,
    qpPTANKIFLAGCNS2DROTATE = 0x00020000,
    qpPTANKIFLAGCNSVTXCOLOR = 0x00040000,
    qpPTANKIFLAGCNSVTX2TEXCOORDS = 0x00080000,
    qpPTANKIFLAGCNSVTX4TEXCOORDS = 0x00100000,
    qpPTANKIFLAGACTNUMCHG = 0x00800000,
    qpPTANKIFLAGCENTER = 0x01000000,
    qpPTANKIFLAGBLENDMODES = 0x10000000,
    qpPTANKIFLAGALL = 0xFFFFFFFF,
};

// A write lock; the only lock that is remembered until the unlock.
constexpr uint32_t qpPTANKLOCKWRITE = 0x40000000;

// Platform flags: the console's point-sprite path.
constexpr uint32_t qpPTANKXBOXOPTIMISED = 1;

// The nine per-particle pieces, in the order they stand in the data block.
constexpr int32_t qpPTANKNUMPIECES = 9;

// One piece of the data block: the first particle's element and the bytes
// from one particle's element to the next.
struct QpPTankLockRecord {
    uint8_t* data;
    int32_t stride;
};

struct QpPTankFormat {
    int32_t pieceCount;  // per-particle pieces present
    int32_t stride;      // 0 in the array layout, else the interleaved record size
    uint32_t dataFlags;
};

// What the platform callbacks receive.
struct QpPTankPublicData {
    // position, matrix, normal, size, colour, vertex colour, 2D rotation,
    // two texture coordinates, four texture coordinates
    QpPTankLockRecord pieces[qpPTANKNUMPIECES];
    void* userData;  // the platform path's own
    QpPTankFormat format;
    int32_t srcBlendMode;
    int32_t dstBlendMode;
    uint32_t vertexAlpha;
    QvV2d cCenter;
    QvV2d cSize;
    float cRotate;
    QvRGBA cColor;
    QvRGBA cVtxColor[4];
    QvV2d cUV[4];  // the two-corner form uses the first two
    QvMatrix cMatrix;
};

// Platform callbacks. allocate, when present, replaces the built-in data
// block and fills the piece records itself; create builds the geometry and
// material; instance (may be null) fills vertices from the data; render (may
// be null) draws and answers whether the atomic's own render callback is
// still to run.
typedef void* (*QpPTankAllocCallBack)(QpPTankPublicData* publicData, int32_t maxPCount, uint32_t dataFlags,
                                      uint32_t platFlags);
typedef bool (*QpPTankCreateCallBack)(QpAtomic* atomic, QpPTankPublicData* publicData, int32_t maxPCount,
                                      uint32_t dataFlags, uint32_t platFlags);
typedef bool (*QpPTankInstanceCallBack)(QpAtomic* atomic, QpPTankPublicData* publicData,
                                        int32_t activePCount, uint32_t instFlags);
typedef bool (*QpPTankRenderCallBack)(QpAtomic* atomic, QpPTankPublicData* publicData, int32_t activePCount);

struct QpPTankPlatformCallbacks {
    QpPTankAllocCallBack allocate;
    QpPTankCreateCallBack create;
    QpPTankInstanceCallBack instance;
    QpPTankRenderCallBack render;
};

// Where one instancing fills its vertices: each record's data addresses the
// first particle's vertex 0 (null skips that part) and its stride is the
// distance from one vertex to the next. Zeroed before the setup fills it.
struct QpPTankInstanceData {
    uint32_t usePositions;
    uint32_t useUVs;
    uint32_t useColors;
    uint32_t useNormals;
    QpPTankLockRecord positions;
    QpPTankLockRecord uvs;
    QpPTankLockRecord colors;
    QpPTankLockRecord normals;
    QvV3d right;  // the quads' basis, set by the setup
    QvV3d up;
};

// The generic instancing callbacks the platform path chooses.
typedef void (*QpPTankInsSetupCallBack)(QpPTankInstanceData* instance, QpAtomic* atomic,
                                        QpPTankPublicData* publicData, int32_t activePCount, uint32_t instFlags);
typedef void (*QpPTankInsPosCallBack)(QpPTankLockRecord* positions, const QvV3d* right, const QvV3d* up,
                                      int32_t activePCount, const QpPTankPublicData* publicData);
typedef void (*QpPTankInsCallBack)(QpPTankLockRecord* destination, int32_t activePCount,
                                   const QpPTankPublicData* publicData);

typedef QpAtomic* (*QpPTankDefaultRenderCallBack)(QpAtomic* atomic);

// One per tank.
struct QpPTankAtomicData {
    int32_t maxPCount;
    int32_t activePCount;
    void* rawData;  // the data block as allocated, or null
    QpPTankDefaultRenderCallBack defaultRenderCB;
    QpPTankPlatformCallbacks callbacks;
    QpPTankInsSetupCallBack insSetup;
    QpPTankInsPosCallBack insPosition;
    QpPTankInsCallBack insUV;
    QpPTankInsCallBack insColor;
    QpPTankInsCallBack insNormal;
    QpPTankInsSetupCallBack insEnding;
    uint32_t lockFlags;
    uint32_t instFlags;
    uint32_t platFlags;
    QpPTankPublicData publicData;
};

// The tank record of an atomic, or null (also before the plug-in attached).
QpPTankAtomicData* QPATOMICPTANKPLUGINDATA(const QpAtomic* atomic);

// Registers the engine plug-in and the atomic extension; between the
// engine's init and its open. False when either registration is refused.
bool QpPTankPluginAttach();

// A new tank of maxParticleNum (> 0) particles drawn through the built-in
// console callbacks, after the data flags are made consistent (each change
// reported); null when anything cannot be had, with nothing left behind.
QpAtomic* QpPTankAtomicCreate(int32_t maxParticleNum, uint32_t dataFlags, uint32_t platFlags);
// The same with the caller's callbacks and the data flags unchanged. Also
// null when maxParticleNum elements of the data do not fit a 32-bit size.
QpAtomic* _qpPTankAtomicCreateCustom(int32_t maxParticleNum, uint32_t dataFlags, uint32_t platFlags,
                                     const QpPTankPlatformCallbacks* callbacks);
// Destroys the atomic and its tank data. True.
bool QpPTankAtomicDestroy(QpAtomic* ptank);
// False for null or an atomic that is not a tank; no report.
bool QpAtomicIsPTank(const QpAtomic* atomic);

// The flags after the creation rules (conflicts, matrix over position, size
// and rotation, position added, array layout by default).
uint32_t qpPTankValidateFlag(uint32_t flags);

const QpPTankFormat* QpPTankAtomicGetDataFormat(const QpAtomic* ptank);
int32_t QpPTankAtomicGetActiveParticlesCount(const QpAtomic* ptank);
int32_t QpPTankAtomicGetMaximumParticlesCount(const QpAtomic* ptank);
// A count above the maximum is reported and clamped to it; below 0, to 0.
void QpPTankAtomicSetActiveParticlesCount(QpAtomic* ptank, int32_t count);

// A non-null texture needs texture coordinates in the format (reported, and
// set all the same). The tank's geometry material 0 holds the texture.
void QpPTankAtomicSetTexture(QpAtomic* ptank, QvTexture* texture);
QvTexture* QpPTankAtomicGetTexture(const QpAtomic* ptank);
QpMaterial* QpPTankAtomicGetMaterial(const QpAtomic* ptank);
// The material takes the old one's pipeline and place in the geometry.
QpAtomic* QpPTankAtomicSetMaterial(QpAtomic* ptank, QpMaterial* material);

void QpPTankAtomicSetBlendModes(QpAtomic* ptank, int32_t srcBlendMode, int32_t dstBlendMode);
void QpPTankAtomicGetBlendModes(const QpAtomic* ptank, int32_t* srcBlendMode, int32_t* dstBlendMode);
void QpPTankAtomicSetVertexAlpha(QpAtomic* ptank, bool vertexAlpha);
bool QpPTankAtomicGetVertexAlpha(const QpAtomic* ptank);

void QpPTankAtomicSetConstantCenter(QpAtomic* ptank, QvV2d center);
const QvV2d* QpPTankAtomicGetConstantCenter(const QpAtomic* ptank);
void QpPTankAtomicSetConstantSize(QpAtomic* ptank, const QvV2d* size);
const QvV2d* QpPTankAtomicGetConstantSize(const QpAtomic* ptank);
void QpPTankAtomicSetConstantRotate(QpAtomic* ptank, float rotate);
float QpPTankAtomicGetConstantRotate(const QpAtomic* ptank);
void QpPTankAtomicSetConstantMatrix(QpAtomic* ptank, const QvMatrix* matrix);
const QvMatrix* QpPTankAtomicGetConstantMatrix(const QpAtomic* ptank);
// Also the colour of the geometry's material 0, when there is one.
void QpPTankAtomicSetConstantColor(QpAtomic* ptank, const QvRGBA* color);
const QvRGBA* QpPTankAtomicGetConstantColor(const QpAtomic* ptank);
void QpPTankAtomicSetConstantVtxColor(QpAtomic* ptank, const QvRGBA* color);  // four colours
const QvRGBA* QpPTankAtomicGetConstantVtxColor(const QpAtomic* ptank);
void QpPTankAtomicSetConstantVtx2TexCoords(QpAtomic* ptank, const QvV2d* uv);  // two corners
const QvV2d* QpPTankAtomicGetConstantVtx2TexCoords(const QpAtomic* ptank);
void QpPTankAtomicSetConstantVtx4TexCoords(QpAtomic* ptank, const QvV2d* uv);  // four corners
const QvV2d* QpPTankAtomicGetConstantVtx4TexCoords(const QpAtomic* ptank);

// Points dst at one piece (dataFlags exactly one piece flag) and answers
// true; a piece the tank does not hold, or anything but one piece flag,
// answers false with null data and stride 0. A lock flag with
// qpPTANKLOCKWRITE is remembered until the unlock.
bool QpPTankAtomicLock(QpAtomic* ptank, QpPTankLockRecord* dst, uint32_t dataFlags, uint32_t lockFlag);
// Moves what the write locks gathered into instFlags.
QpAtomic* QpPTankAtomicUnlock(QpAtomic* ptank);
