#pragma once

// The skinned vertex programs. A program is made for one 32-bit key (weights
// per vertex, directional and point lights, material effect, tangent set,
// pre-lighting): the variable parts are written as "xvs.1.1" text, assembled
// with the graphics library's assembler and spliced with fixed fragments
// assembled once at start-up. Programs are cached by key (256 entries,
// sorted, the stalest render frame evicted); a second small cache holds
// programs extended by multitexture stage fragments.
//
// Main thread only (render pass and the skin pipelines' set-up). A program
// that cannot be written, assembled or spliced is cached as null and
// reported; callers draw nothing with a null program.

#include <cstdint>
#include <string>

struct QpMaterial;

// Key fields: byte 0 weights W (1-4), byte 1 directional lights D, byte 2
// point lights P, byte 3 bits 0-3 effect E (0-7), bits 4-6 tangent
// coordinate set T (0 none), bit 7 pre-lit L.
constexpr uint32_t qpSKINXBOXKEYEFFECTMASK = 0x0F;
constexpr uint32_t qpSKINXBOXKEYTANGENTSHIFT = 4;
constexpr uint32_t qpSKINXBOXKEYTANGENTMASK = 0x7;
constexpr uint32_t qpSKINXBOXKEYPRELIT = 0x80;

constexpr uint32_t QpSkinXboxShaderKey(uint32_t weights, uint32_t dirLights, uint32_t pointLights,
                                       uint32_t byte3) {
    return (weights & 0xFF) | (dirLights & 0xFF) << 8 | (pointLights & 0xFF) << 16 | (byte3 & 0xFF) << 24;
}

// What a key asks of its program.
struct QpSkinXboxShaderKeyInfo {
    int32_t weights;
    int32_t dirLights;
    int32_t pointLights;
    int32_t effect;
    int32_t tangentSet;
    bool preLit;
    bool normals;       // any light, or effect 1, 2, 3 or 7
    bool tangentSpace;  // normals and a tangent set
    int32_t paletteBase;  // -90 + 2D + 2P + ceil(P / 4)
};
QpSkinXboxShaderKeyInfo _qpSkinXboxDecodeShaderKey(uint32_t key);

constexpr uint32_t qpSKINXBOXMAXSHADERS = 256;
constexpr uint32_t qpSKINXBOXTEXTSIZE = 2048;
// Skinned programs run from this program-memory address.
constexpr uint32_t qpSKINXBOXSHADERADDRESS = 12;
constexpr uint32_t qpSKINXBOXMTFRAGMENTS = 96;
constexpr uint32_t qpSKINXBOXMTSOURCES = 6;
constexpr uint32_t qpSKINXBOXMTTRANSFORMS = 4;
constexpr int32_t qpSKINXBOXMTCACHEGROWTH = 5;
constexpr int32_t qpSKINXBOXMTCACHEMAX = 30;
constexpr uint32_t qpSKINXBOXMTPROGRAMINSTRUCTIONS = 136;
constexpr uint32_t qpSKINXBOXSHADERHINT = 0x30116;
constexpr uint32_t qpSKINXBOXMTCACHEHINT = 0x1030116;

// One cached program: the container of the graphics library (a header word,
// four words an instruction), owned by the cache. Null when generation failed.
struct VertexShaderDesc {
    uint32_t key;
    uint16_t lastUsed;  // the engine's render frame of the last lookup
    uint32_t* program;
};

struct QpSkinXboxMTShaderDesc {
    uint32_t skinKey;
    uint32_t fragmentKey;
    uint32_t lastUsed;  // render frame; 0xFFFFFFFF while the slot is new
    bool valid;         // spliced successfully
    uint32_t program[1 + qpSKINXBOXMTPROGRAMINSTRUCTIONS * 4];
};

// The parts of text a key's program is made from, in splice order.
// The tangent-space text stands where the directional part would be, or
// without directional lights where the point part would be.
enum QpSkinXboxShaderText : int32_t {
    qpSKINXBOXTEXTSKINNING = 0,
    qpSKINXBOXTEXTDIRECTIONAL,
    qpSKINXBOXTEXTTANGENT,
    qpSKINXBOXTEXTPOINT,
    qpSKINXBOXTEXTCOUNT,
};
// The text of one part ("" when the key has no such part); false when it
// does not fit the 2048-character buffer (the text is then cut short).
bool _qpSkinXboxWriteShaderText(uint32_t key, QpSkinXboxShaderText part, std::string* text);
// Every part of a key's program as text, in splice order, each without its
// header and (generated parts) as the assembler reads it: what a program of
// another machine must run to do the same work. "" when a part overflows.
std::string _qpSkinXboxShaderProgramText(uint32_t key);
// The text of a multitexture stage fragment (stage 0-3, source 0-5,
// transform 0-3).
std::string _qpSkinXboxMTFragmentText(uint32_t stage, uint32_t source, uint32_t transform);

// On the first call: the vertex-format cache, the fixed and stage fragments
// assembled, the memo forgotten and the cache emptied. TRUE.
bool _qpSkinXboxInitShaders();
// Destroys the vertex-format cache and fragments when initialised; always
// purges the program cache.
void _qpSkinXboxDestroyShaders();
// Forgets the current shader.
void _qpSkinXboxPurgeShaderCache();
// Loads the program at address 12 and selects the handle there, unless both
// equal the last ones; a null program is refused.
void _qpSkinXboxSetShader(uint32_t vertexShaderHandle, const uint32_t* program);
// The key's program, generated on first use; null when it cannot be made.
const uint32_t* _qpSkinXboxGetShader(uint32_t key);
// A new program (QvMalloc, hint 0x30116) or null.
uint32_t* _qpSkinXboxGenerateShader(uint32_t key);
void QpXboxSkinVertexShaderCachePurge();
void QpXboxSkinVertexShaderCachePreLoad(int32_t weights, int32_t dirLights, int32_t pointLights, int32_t effect,
                                        bool preLit, int32_t tangentSet);
// The material's effect index: 7 for a console multitexture with an
// effect, else its material-effects type (0-6).
constexpr int32_t qpSKINXBOXMULTITEXTUREEFFECT = 7;
int32_t _qpSkinXboxMaterialEffectIndex(const QpMaterial* material);
// The program for one pass of a mesh. Plain pipeline (material null): effect
// 0. A dual effect (4, or 6 with UV animation) draws its first pass, and its
// second without a second coordinate set, as effect 0 (or 5).
const uint32_t* _qpSkinXboxFindBestShader(const QpMaterial* material, bool materialEffects, uint32_t geometryFlags,
                                          int32_t weights, int32_t dirLights, int32_t pointLights, int32_t pass);
const uint32_t* _qpSkinXboxGetShaderBytecode(const VertexShaderDesc& desc, int32_t effect,
                                             const QpMaterial* material);
// The assembled stage fragments, indexed (stage x 6 + source) x 4 + transform;
// null before start-up.
const uint32_t* const* _qpSkinMTXboxGetShaderFrags();

bool ShaderCacheCreate();
// A slot for a new program: the cache grows by 5 up to 30 entries, then the
// stalest entry is reused.
QpSkinXboxMTShaderDesc* ShaderCacheAdd();
QpSkinXboxMTShaderDesc* ShaderCacheFind(uint32_t skinKey, uint32_t fragmentKey);
void ShaderCacheDestroy();

// For tests and tools.
const VertexShaderDesc* _qpSkinXboxGetShaderCache(int32_t* count, const VertexShaderDesc** last);
const QpSkinXboxMTShaderDesc* _qpSkinXboxGetMTShaderCache(int32_t* count, int32_t* capacity);
