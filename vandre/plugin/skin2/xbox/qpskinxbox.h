#pragma once

// The skin plug-in's console side: a skin's platform data (the bones that
// carry a weight that survives packing into a byte, their order in the
// matrix palette and the weight slots in use), the skin all-in-one node and
// its two pipelines, the instancing of both vertex streams, and the ambient
// colour that the light callbacks leave for the skinned meshes' material
// colour. Main thread only.

#include <cstdint>

#include <vector>

#include "vandre/plugin/skin2/xbox/skinshaders.h"

struct QpAtomic;
struct QpGeometry;
struct QpSkin;
struct QvRGBA;
struct QvTexCoords;
struct QvV3d;
struct QxNodeDefinition;
struct QxNodeParams;
struct QxPipeline;
struct QxPipelineNode;
struct QxXboxInstancedHeader;
struct QxXboxInstancedMesh;

// A weight below this (read as a signed word: the float 0.0019607844, just
// above half of 1/255) packs to 0 and does not count.
constexpr int32_t qpSKINXBOXWEIGHTTHRESHOLD = 0x3B008081;

struct QpSkinXboxPlatformData {
    int32_t matrixIndexMap[256];       // palette slot -> bone, -1 when unused
    int32_t bonePaletteIndexMap[256];  // bone -> palette slot, 0 when unused
    int32_t numBonesUsed;
    int32_t maxWeightsUsed;  // 1 to 4
    void* weightBuffer;      // the second vertex stream, made when instanced
    int32_t stride;          // 3 x maxWeightsUsed
};

// Builds the platform data of a non-native geometry's skin: palette slots in
// ascending bone order. Null when the geometry has no skin or none of its
// weights counts.
QpGeometry* _qpSkinInitialize(QpGeometry* geometry);
// Releases the weight buffer and zeroes it and the stride.
QpGeometry* _qpSkinDeinitialize(QpGeometry* geometry);
int32_t _qpXboxSkinGetNumBonesUsed(const QpSkin* skin);
// A weight as a byte of stream 1: weight x 255 + 0.5, truncated.
uint8_t Weight2PackedWeight(float weight);
// The second vertex stream of a skin over numVertices vertices: per vertex
// maxWeightsUsed weight bytes, then as many 16-bit palette register offsets
// (palette slot x 3: the bone's palette slot, or its split remap).
std::vector<uint8_t> _qpSkinXboxStream1Bytes(QpSkin* skin, uint32_t numVertices);


const int32_t* _qpXboxSkinGetMatrixIndexMap(const QpSkin* skin);

// Writes 4-float constants from `constants` on and answers the position
// after the last one written; counts the directional and point lights.
typedef float* (*QxXboxSkinEnumerateLightsCallBack)(float* constants, int32_t* numDirectional,
                                                     int32_t* numPoint, QpAtomic* atomic);
// object is the atomic; false refuses the block (reinstance false) or keeps
// it as it was.
typedef bool (*QxXboxSkinInstanceCallBack)(void* object, QxXboxInstancedHeader* header, bool reinstance);
typedef bool (*QxXboxSkinReinstanceCallBack)(void* object, QxXboxInstancedHeader* header);
// Draws one mesh of a skinned atomic with the constants loaded.
typedef void (*QxXboxSkinRenderCallBack)(QxXboxInstancedHeader* header, QxXboxInstancedMesh* mesh, QpAtomic* atomic,
                                         uint32_t geometryFlags, int32_t maxWeightsUsed, int32_t numDirLights,
                                         int32_t numPointLights);

// The private data of a skin all-in-one node, in this order.
struct QxXboxSkinAllInOneCallBacks {
    QxXboxSkinInstanceCallBack instanceCallBack;
    QxXboxSkinReinstanceCallBack reinstanceCallBack;
    QxXboxSkinEnumerateLightsCallBack enumerateLightsCallBack;  // always set
    QxXboxSkinRenderCallBack renderCallBack;                    // none by default
};

enum QpSkinXboxPipeline : int32_t {
    qpNASKINXBOXPIPELINE = 0,
    qpSKINXBOXPIPELINEGENERIC = 1,
    qpSKINXBOXPIPELINEMATFX = 2,
    qpSKINXBOXPIPELINEMAX = 5,
};

// The skin pipeline of type 1 to 4 (3 and 4 are never built here: null);
// null outside that range (asserted) and while the plug-in is closed.
QxPipeline* QpSkinGetXboxPipeline(int32_t type);

// The node that keeps a skinned atomic's geometry instanced in two streams:
// stream 0 the geometry's vertices, stream 1 the skin's weights and palette
// offsets. An atomic rendered only to instance (geometry flag 0x2000000) or
// through a node without a render callback is instanced and not drawn. The
// node answers false only when instancing failed.
QxNodeDefinition* QxNodeDefinitionGetXboxSkinAtomicAllInOne();
bool XBoxSkinAtomicAllInOneNode(QxPipelineNode* node, const QxNodeParams* params);
// Fills the node's four callbacks with the defaults (no render callback).
bool XBoxSkinAtomicAllInOnePipelineInit(QxPipelineNode* node);

// The node's callbacks; a node without the record is ignored (asserted) and
// answers null.
void _qxXboxSkinAllInOneSetInstanceCallBack(QxPipelineNode* node, QxXboxSkinInstanceCallBack callback);
QxXboxSkinInstanceCallBack _qxXboxSkinAllInOneGetInstanceCallBack(QxPipelineNode* node);
void _qxXboxSkinAllInOneSetReinstanceCallBack(QxPipelineNode* node, QxXboxSkinReinstanceCallBack callback);
QxXboxSkinReinstanceCallBack _qxXboxSkinAllInOneGetReinstanceCallBack(QxPipelineNode* node);
void QxXboxSkinAllInOneSetEnumerateLightsCallBack(QxPipelineNode* node, QxXboxSkinEnumerateLightsCallBack callback);
QxXboxSkinEnumerateLightsCallBack QxXboxSkinAllInOneGetEnumerateLightsCallBack(QxPipelineNode* node);
void _qxXboxSkinAllInOneSetRenderCallBack(QxPipelineNode* node, QxXboxSkinRenderCallBack callback);
QxXboxSkinRenderCallBack _qxXboxSkinAllInOneGetRenderCallBack(QxPipelineNode* node);

// The plain (type 1) and material-effects (type 2) pipelines: one skin
// all-in-one node each, stamped with the skin plug-in's id and their type.
// Each creation sets the shaders up first; null (nothing kept) on failure.
// Each destruction tears the shaders down.
QxPipeline* _qpSkinXboxCreatePlainPipe();
QxPipeline* _qpSkinXboxCreateMatFXPipe();
void _qpSkinXboxDestroyPlainPipe();
void _qpSkinXboxDestroyMatFXPipe();

// The default instance callback: stream 0 from morph target 0, and on a
// first instance the meshes' format shaders and stream 1. False for a skin
// without used bones or when a vertex buffer cannot be had.
bool _qpSkinXboxInstanceCallback(void* object, QxXboxInstancedHeader* header, bool reinstance);
// The same with reinstance true: stream 0 only.
bool _qpSkinXboxReInstanceCallback(void* object, QxXboxInstancedHeader* header);
// Fills stream 0 whole in the format (an empty one initialised from the
// flags); a first instance makes the buffer and leaves the meshes' shaders
// to the caller. False for a vertex count outside 1 to 65535 or when no
// buffer could be had.
bool _qpSkinXboxDefaultInstance(uint32_t* format, uint32_t geometryFlags, QxXboxInstancedHeader* header,
                                const QvV3d* positions, const QvV3d* normals,
                                const QvRGBA* preLightColours, int32_t numTexCoordSets,
                                const QvTexCoords* const* texCoordSets, bool reinstance);
// Gives every mesh of the header the handle of the skinned format key.
void _qpSkinXboxInstanceAssignFormatShaders(QpGeometry* geometry, const QpSkin* skin, QxXboxInstancedHeader* header);
// The skinned format key of a geometry's format (an empty one initialised
// from the geometry) and a skin's weight count.
uint32_t _qpSkinXboxFormatKey(QpGeometry* geometry, const QpSkin* skin);
// The default light callback: both counts cleared and the ambient register
// written, (1, 1, 1, 1) for unlit geometry, (0, 0, 0, 0) for unlit pre-lit
// geometry and (0, 0, 0, 1) for lit geometry. The lights of the current
// world are not enumerated yet.
float* _qpSkinXboxEnumerateLights(float* constants, int32_t* numDirectional, int32_t* numPoint, QpAtomic* atomic);

// Red, green, blue, alpha; kept at its last value between writes.
extern float SkinAmbientColour[4];

// The vertex-format cache: one declaration-only vertex shader per skinned
// vertex format key (byte 0 the position and normal compression types,
// bytes 1-2 four texture-coordinate types, byte 3 bit 0 pre-light colours,
// bits 1-6 maxWeightsUsed, bit 7 a binormal and tangent), kept sorted by key
// with a capacity growing by 32. It lives from the first skin pipeline's
// shader set-up to the last tear-down.
struct QpSkinXboxVertexFormatEntry {
    uint32_t key;
    uint32_t handle;
};
constexpr int32_t qpSKINXBOXVERTEXFORMATGROWTH = 32;
constexpr uint32_t qpSKINXBOXMAXDECLARATIONTOKENS = 16;

bool _qpSkinXboxVertexFormatCreate();
// Deletes every cached vertex shader and the array.
void _qpSkinXboxVertexFormatDestroy();
// The handle of the key's format, made on the first request; 0 when the
// cache does not exist or the device refuses the declaration.
uint32_t _qpSkinXboxGetVertexFormatShader(uint32_t key);
// The declaration of a key: stream 0 with the position (register 0),
// normal (3), pre-light colour (4), texture-coordinate sets (5 to 8, up to
// the first absent one), binormal (10) and tangent (9); then stream 1 with
// the weights (1) and palette offsets (2). Answers the token count.
uint32_t _qpSkinXboxVertexFormatDeclaration(uint32_t key, uint32_t* tokens);
const QpSkinXboxVertexFormatEntry* _qpSkinXboxVertexFormatGetArray(int32_t* count, int32_t* capacity);
