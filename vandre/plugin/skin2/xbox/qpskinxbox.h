#pragma once

// The skin plug-in's console side: a skin's platform data (the bones that
// carry a weight that survives packing into a byte, their order in the
// matrix palette and the weight slots in use), the skin all-in-one node and
// its two pipelines, the instancing of both vertex streams, and the ambient
// colour that the light callbacks leave for the skinned meshes' material
// colour. Main thread only.

#include <cstdint>

#include <vector>

#include "platform/gfx/d3dtypes.h"
#include "vandre/plugin/skin2/xbox/skinshaders.h"

struct QpAtomic;
struct QpGeometry;
struct QpMaterial;
struct QvFrame;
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

// Binary search of `count` entries sorted by their member `key`: the index
// of an equal key, or -(insertion point + 1). The vertex programs' and the
// vertex formats' caches are both kept so.
template <typename Entry>
int32_t FindSortedKey(const Entry* entries, int32_t count, uint32_t key) {
    int32_t lo = 0, hi = count;
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        const uint32_t at = entries[mid].key;
        if (at == key) return mid;
        if (at < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    return -(lo + 1);
}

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
// through a node without a render callback is instanced and not drawn.
// Otherwise, with the fixed-function lights off and 192 constants, one block
// holds the viewport offset, the transform, the lights of the light callback
// and (unsplit) the bone palette; split skins load each mesh's bones. Per
// mesh the material colour and vertex alpha are set and the render callback
// draws. The lights and the palette stay below the material colour c[95]
// and, on the material-effects pipeline, below the first register any of
// the atomic's material passes loads (bump c[88], environment or UV c[93],
// multitexture c[79]): lights that leave no room for the palette are
// dropped; a palette that does not fit at all is not drawn (reported), as
// this program never splits a skin itself. Afterwards the
// fixed-function viewport registers c[-38], c[-37], 96 constants, the
// previous vertex shader and an empty stream 1 are restored. The node
// answers false only when instancing failed.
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
// geometry and (0, 0, 0, 1) for lit geometry; a lit geometry in a world then
// gets the world's lights (FindLights).
float* _qpSkinXboxEnumerateLights(float* constants, int32_t* numDirectional, int32_t* numPoint, QpAtomic* atomic);
// The directional lights of the world and the point lights of the atomic's
// sectors that reach its bounding sphere, in object space (at most 16 of
// each: the rest are dropped), and the ambient sum into SkinAmbientColour.
float* FindLights(float* constants, int32_t* numDirectional, int32_t* numPoint, QpAtomic* atomic);
constexpr int32_t qpSKINXBOXMAXDIRLIGHTS = 16;
constexpr int32_t qpSKINXBOXMAXPOINTLIGHTS = 16;

// Vertex-program constant registers of a skinned draw (192-constant mode).
constexpr int32_t qpSKINXBOXVIEWPORTREGISTER = -96;
constexpr int32_t qpSKINXBOXTRANSFORMREGISTER = -95;  // four rows
constexpr int32_t qpSKINXBOXAMBIENTREGISTER = -91;
constexpr int32_t qpSKINXBOXLIGHTREGISTER = -90;
constexpr int32_t qpSKINXBOXMTREGISTER = 79;  // four rows a multitexture stage
constexpr int32_t qpSKINXBOXBUMPREGISTER = 88;
constexpr int32_t qpSKINXBOXWORLDREGISTER = 90;
constexpr int32_t qpSKINXBOXUVREGISTER = 93;
constexpr int32_t qpSKINXBOXMATERIALCOLOURREGISTER = 95;
constexpr int32_t qpSKINXBOXCONSTANTS = 192;
// Registers of the lights of a key's counts (directional pairs, point-light
// groups with their range register).
constexpr int32_t QpSkinXboxLightRegisters(int32_t dirLights, int32_t pointLights) {
    return 2 * dirLights + 2 * pointLights + (pointLights + 3) / 4;
}

// The transform of an atomic under the current camera: world and view rows
// (column-vector form, kept for the material passes) and projection x view x
// world, scaled by the viewport scale.
void _qpSkinXboxComputeProjViewWorld(platform::gfx::D3DMATRIX* worldOut, platform::gfx::D3DMATRIX* viewOut,
                                     platform::gfx::D3DMATRIX* projViewWorldOut, QpAtomic* atomic,
                                     const platform::gfx::D3DVECTOR4* viewportScale);
// Three rows a palette slot (numBonesUsed slots): skin-to-bone x the bone's
// matrix (world-space hierarchy matrices and frames also x the inverse of
// the atomic's frame); identity rows without a hierarchy.
void _qpSkinXboxMatrixUpdate(float* paletteOut, QpAtomic* atomic, QpSkin* skin);
// c[-91] = the skin ambient x the material's ambient coefficient, c[95] =
// the material colour (modulated, unless opaque white) x diffuse.
void _qpSkinXboxSetMaterialColor(const QpMaterial* material, bool modulate);
// The environment rows c[93..94]: the camera-space normal mapped to 0..1,
// turned by the frame relative to the camera when there is one.
void _qpSkinSetEnvMatrix(QvFrame* frame);
// The render callbacks of the plain and material-effects pipelines: per
// pass the key's program, the material set-up and the draw; a mesh whose
// program cannot be made is not drawn.
void _qpSkinXboxRenderCallback(QxXboxInstancedHeader* header, QxXboxInstancedMesh* mesh, QpAtomic* atomic,
                               uint32_t geometryFlags, int32_t maxWeightsUsed, int32_t numDirLights,
                               int32_t numPointLights);
void _qpSkinXboxMatFXRenderCallback(QxXboxInstancedHeader* header, QxXboxInstancedMesh* mesh, QpAtomic* atomic,
                                    uint32_t geometryFlags, int32_t maxWeightsUsed, int32_t numDirLights,
                                    int32_t numPointLights);
// The material's set-up for a pass (answers above 0 while more passes
// follow) and its tear-down; the plain set-up is effect 0's.
int32_t _qpSkinXboxPlainMaterialSetUp(QpMaterial* material, int32_t pass);
int32_t _qpSkinXboxMaterialSetUp(QpMaterial* material, QpAtomic* atomic, uint32_t geometryFlags, int32_t pass);
void _qpSkinXboxMaterialTearDown(QpMaterial* material);
// True between a skinned atomic's switch to 192 constants and its return.
bool _qpSkinXboxIn192Constants();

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
