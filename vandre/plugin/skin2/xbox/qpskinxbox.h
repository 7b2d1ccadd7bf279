#pragma once

// The skin plug-in's console side: a skin's platform data (the bones that
// carry a weight that survives packing into a byte, their order in the
// matrix palette and the weight slots in use), the pipeline getter (no skin
// pipelines exist yet, so it answers null), the light-enumeration callback
// setter of a skin all-in-one node, and the ambient colour that the light
// callbacks leave for the skinned meshes' material colour. Main thread only.

#include <cstdint>

#include <vector>

struct QpAtomic;
struct QpGeometry;
struct QpSkin;
struct QxPipeline;
struct QxPipelineNode;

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

// Kind 1 the generic skin pipeline, 2 the material-effects one; null while
// the skin pipelines are not built.
QxPipeline* QpSkinGetXboxPipeline(int32_t kind);
// Sets the callback of a skin all-in-one node; a null node is ignored.
void QxXboxSkinAllInOneSetEnumerateLightsCallBack(QxPipelineNode* node, QxXboxSkinEnumerateLightsCallBack callback);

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
// The shader set-up and tear-down of the skin pipelines, as far as the
// format cache: the first set-up makes the cache, a tear-down destroys it.
bool _qpSkinXboxInitShaders();
void _qpSkinXboxDestroyShaders();
