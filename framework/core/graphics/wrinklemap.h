#pragma once

// Wrinkle maps: the textures of a skinned material's console multitexture,
// drawn over one another in further passes of the atomic, each at a constant
// alpha that follows how close two points riding on the character's
// locators have come. A texture's record (364 bytes of user data) names the
// points, their locators and the distances; the material's "Blend" arrays
// give each texture's blend. And the character's anim view info kept on the
// geometry: one "AnimViewInfoUserDataStruct" integer array per (view, clump)
// pair, holding ids of the process handle table (objecthandle.h).
//
// Records are outside bytes: an array shorter than 364 bytes, or of text,
// is no record; a "Blend" array under 2 integers is ignored; locator ids are
// checked against the character's locator table when used. A record is
// unbound (drawn at full alpha) until its clump is bound. Main thread only.

#include <cstdint>

struct AnimViewInfo;
struct QpAtomic;
struct QpClump;
struct QpGeometry;
struct QpMaterial;
struct QpUserDataArray;
struct QvTexture;

constexpr const char* ANIMVIEWINFO_POINTER_STRING = "AnimViewInfoUserDataStruct";
constexpr int32_t ANIMVIEWINFO_ELEMENTS = 2;  // the view's id, the clump's id

// The view (or clump) of the geometry's user-data array `index`; null, with
// a report, when that array is not an anim view info array, and null when
// the object it names is gone.
AnimViewInfo* QpGeometryGetAnimViewInfo(const QpGeometry* geometry, int32_t index);
QpClump* QpGeometryGetAnimViewInfoClump(const QpGeometry* geometry, int32_t index);
// The index of the array for the pair, or -1.
int32_t QpGeometryFindAnimViewInfo(const QpGeometry* geometry, const AnimViewInfo* viewInfo, const QpClump* clump);
// The live view of the first array for the clump, or null.
AnimViewInfo* QpGeometryGetAnimViewInfoForClump(const QpGeometry* geometry, const QpClump* clump);
// The pair's array index, found or added; -1 when it cannot be added.
int32_t QpGeometryAddAnimViewInfo(QpGeometry* geometry, AnimViewInfo* viewInfo, QpClump* clump);
// Registers the clump extension whose destructor lets go of the clump's id:
// a clump takes one when a view is bound to it, and its end makes every
// array naming it stale and frees its slot. Between the engine's init and
// its open (the shader plug-in's attach calls it); false when the
// registration fails.
bool QpAnimViewClumpPluginAttach();
// The first user-data array of that name on the material, or null.
QpUserDataArray* QpMaterialFindUserDataByName(const QpMaterial* material, const char* name);

// A wrinkle-map record, read field by field from its 364 bytes.
constexpr uint32_t SHADERWRINKLEMAPRECORDSIZE = 364;
constexpr uint32_t SHADERWRINKLEMAPLOCATORNAMESIZE = 32;
struct ShaderWrinkleMapSet {
    float reference[3];  // in locator space
    int32_t viewInfoIndex;
    int32_t locatorIds[4];  // negative: the slot has no locator
    float weights[4];
    char locatorNames[4][SHADERWRINKLEMAPLOCATORNAMESIZE + 1];  // always terminated
};
struct ShaderWrinkleMapRecord {
    ShaderWrinkleMapSet sets[2];
    float restDistance;
    float upperDistance;
    float lowerDistance;
};
// The record of texture `index` of the material's multitexture: the
// material's array named as the texture when it is a record, else the
// texture's first array when that is one; null otherwise. `out` may be null.
QpUserDataArray* ShaderWrinkleMapFindRecord(const QpMaterial* material, uint32_t index, ShaderWrinkleMapRecord* out);
bool ShaderWrinkleMapReadRecord(const QpUserDataArray* array, ShaderWrinkleMapRecord* out);
// Writes the fields a bind sets (view info indices, locator ids).
void ShaderWrinkleMapWriteBinding(QpUserDataArray* array, const ShaderWrinkleMapRecord& record);

// The blend mode of texture `index`: that of the first "Blend" array naming
// it; 1, 2 or 3, anything else 0.
int32_t ShaderWrinkleMapBlendMode(const QpMaterial* material, int32_t index);
// t = ((rest - d) - lower) / (upper - lower) clamped to 0..1; 0 when upper
// is not above lower.
float ShaderWrinkleMapFactor(const ShaderWrinkleMapRecord& record, float distance);
// The weighted sum over slots with a weight above 0 of the reference point,
// carried by the slot's locator (offset matrix x bone matrix) when it has a
// valid one.
void ShaderWrinkleMapLocatorPoint(const AnimViewInfo* viewInfo, const ShaderWrinkleMapSet& set, float out[3]);

// The geometry's first material with a console multitexture, or null.
QpMaterial* ShaderWrinkleMapMaterial(const QpGeometry* geometry);
// Binds every atomic of the clump: the view's array on each geometry, and
// each record's view indices and locator ids (-1 for a name the character
// does not know).
void ShaderWrinkleMapBindAtomic(QpAtomic* atomic, AnimViewInfo* viewInfo);
void ShaderWrinkleMapBindClump(AnimViewInfo* viewInfo, QpClump* clump);
// Draws the atomic once per texture of its multitexture, blended as above,
// with every blend state it changes put back and the material left without
// a texture.
void ShaderWrinkleMapRender(QpAtomic* atomic);
// The geometry's multipass slot: ShaderWrinkleMapRender; 1 (a null atomic
// is reported).
int32_t ShaderWrinkleMapMultipassCallBack(void* atomic);
