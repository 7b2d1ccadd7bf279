// Wrinkle maps: records, blend modes, binding to a character and the
// multipass draw; and the anim view info arrays of geometry.
#include "framework/core/graphics/wrinklemap.h"

#include <cmath>
#include <cstring>

#include "common/assert.h"
#include "common/byteorder.h"
#include "framework/core/graphics/frameworkplugins.h"
#include "framework/core/graphics/objecthandle.h"
#include "platform/gfx/rasterstates.h"
#include "rt_cct/highlevel/chrcntl.h"
#include "rt_cct/highlevel/locators.h"
#include "vandre/driver/xbox/qvxbcache.h"
#include "vandre/plugin/matfx/qpmultitex.h"
#include "vandre/plugin/userdata/qpuserdata.h"
#include "vandre/src/qvrenderstate.h"
#include "vandre/src/qvtexture.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpgeometry.h"
#include "vandre/world/qpmaterial.h"

namespace gfx = platform::gfx;

namespace {

// Name of a material's user-data array that holds two integers: the index of a texture in the
// multitexture, then the blend mode for its pass.
constexpr const char* kBlendName = "Blend";
constexpr int32_t kBlendElements = 2;
constexpr uint32_t kAlphaMask = 0xFF000000;
constexpr uint32_t kAlphaShift = 24;
// Engine blend functions.
constexpr uint32_t kEngineBlendZero = 1, kEngineBlendOne = 2;

// Record layout.
constexpr uint32_t kReferenceA = 0, kReferenceB = 12, kRest = 24, kUpper = 28, kLower = 32;
// Offsets are in bytes, with A and B the record's two sets. Each set has four ids and four weights
// of 4 bytes, so the ids run from 44 to 60 and from 60 to 76. The names from 108 to 236 leave 128
// bytes, 32 for each of four.
constexpr uint32_t kViewIndexA = 36, kViewIndexB = 40, kLocatorIdsA = 44, kLocatorIdsB = 60;
constexpr uint32_t kWeightsA = 76, kWeightsB = 92, kNamesA = 108, kNamesB = 236;

// The bits are put together as a little-endian integer and then copied, so neither the alignment
// of p nor the host's byte order matters.
float LoadFloat(const uint8_t* p) {
    const uint32_t bits = LoadLE32(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Counterpart of LoadLE32: 0x01020304 is written as 04 03 02 01.
void StoreLE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// The array's bytes when it is an integer or real array of at least `size`
// bytes (text arrays hold pointers, not bytes).
uint8_t* BytesOf(const QpUserDataArray* array, uint32_t size) {
    if (array == nullptr || array->data == nullptr) return nullptr;
    if (array->format != qpINTUSERDATA && array->format != qpREALUSERDATA) return nullptr;
    // Elements are 4 bytes each, so 10 of them satisfy a size of up to 40. The negative test comes
    // first, because the cast to 64 bits would turn a negative count into a huge one.
    if (array->numElements < 0 || uint64_t(array->numElements) * 4 < size) return nullptr;
    return static_cast<uint8_t*>(array->data);
}

// The user-data plug-in extends every kind of object at once; without it
// no object has arrays (and asking would be reported).
bool UserDataAttached() { return QpGeometryGetPluginOffset(qpUSERDATAPLUGINID) >= 0; }

// Passing this test is what allows elements 0 and 1, the handles of the view and of its clump, to
// be read.
bool IsAnimViewArray(const QpUserDataArray* array) {
    return array != nullptr && array->name != nullptr && std::strcmp(array->name, ANIMVIEWINFO_POINTER_STRING) == 0 &&
           array->format == qpINTUSERDATA && array->numElements >= ANIMVIEWINFO_ELEMENTS && array->data != nullptr;
}

// Handles are stored as signed integers; the cast gives back the same 32 bits, top bit included.
uint32_t Element(const QpUserDataArray* array, int32_t i) {
    return uint32_t(QpUserDataArrayGetInt(array, i));
}

// Does no bounds checks: b must already have passed BytesOf for a whole record. The five offsets
// choose between set A and set B.
void ReadSet(const uint8_t* b, uint32_t reference, uint32_t viewIndex, uint32_t ids, uint32_t weights,
             uint32_t names, ShaderWrinkleMapSet* set) {
    for (int i = 0; i < 3; ++i) set->reference[i] = LoadFloat(b + reference + 4 * i);
    set->viewInfoIndex = int32_t(LoadLE32(b + viewIndex));
    for (int j = 0; j < 4; ++j) {
        set->locatorIds[j] = int32_t(LoadLE32(b + ids + 4 * j));
        set->weights[j] = LoadFloat(b + weights + 4 * j);
        // Names are zero-padded, not always terminated.
        std::memcpy(set->locatorNames[j], b + names + SHADERWRINKLEMAPLOCATORNAMESIZE * j,
                    SHADERWRINKLEMAPLOCATORNAMESIZE);
        // The copy has one byte more than the stored name, so a name that fills its field still
        // ends here.
        set->locatorNames[j][SHADERWRINKLEMAPLOCATORNAMESIZE] = 0;
    }
}

// The texture's record and its array: see ShaderWrinkleMapFindRecord.
QpUserDataArray* RecordArray(const QpMaterial* material, QvTexture* texture) {
    if (texture == nullptr || !UserDataAttached()) return nullptr;
    // The material's array named after the texture comes first. One that is too short or of the
    // wrong format does not end the search: the texture's own first array is tried next.
    if (QpUserDataArray* named = QpMaterialFindUserDataByName(material, QvTextureGetName(texture)))
        if (BytesOf(named, SHADERWRINKLEMAPRECORDSIZE) != nullptr) return named;
    QpUserDataArray* first = QvTextureGetUserDataArrayCount(texture) > 0 ? QvTextureGetUserDataArray(texture, 0) : nullptr;
    return BytesOf(first, SHADERWRINKLEMAPRECORDSIZE) != nullptr ? first : nullptr;
}

const QpMultiTexture* MultiTextureOf(const QpMaterial* material) {
    return material != nullptr ? QpMaterialGetMultiTexture(material, qvID_XBOX) : nullptr;
}

// Row vector times matrix, with the translation in elements 12 to 14: an identity matrix with
// m[12] = 5 takes (1, 2, 3) to (6, 2, 3). out must not be the same array as in, which is still
// read after out[0] is written.
void TransformPoint(const mat44flt& m, const float in[3], float out[3]) {
    for (int c = 0; c < 3; ++c) out[c] = in[0] * m.m[c] + in[1] * m.m[4 + c] + in[2] * m.m[8 + c] + m.m[12 + c];
}

uint32_t CachedRenderState(uint32_t state) {
    uint32_t value = 0;
    QvXboxGetCachedRenderState(state, &value);
    return value;
}

void SetBlendAlpha(uint8_t alpha) {
    const uint32_t colour = CachedRenderState(gfx::D3DRS_BLENDCOLOR);
    // Only the top byte changes, so the colour part stays as others set it: 0x00112233 with alpha
    // 128 becomes 0x80112233.
    QvXboxSetCachedRenderState(gfx::D3DRS_BLENDCOLOR, (colour & ~kAlphaMask) | uint32_t(alpha) << kAlphaShift);
}

// Mode 2 adds the texture times the constant alpha to the frame, and mode 3 subtracts that product
// from it. Other modes use the factors one and zero, in which the constant alpha has no part, so
// the wrinkle factor shows only in modes 2 and 3.
void SetBlend(int32_t mode) {
    if (mode == 2 || mode == 3) {
        QvRenderStateSet(qvRENDERSTATEDESTBLEND, reinterpret_cast<void*>(uintptr_t(kEngineBlendOne)));
        // Written straight to the device cache, past the engine's own render state. This is why
        // ShaderWrinkleMapRender has to save both the engine's values and the cached ones.
        QvXboxSetCachedRenderState(gfx::D3DRS_SRCBLEND, gfx::D3DBLEND_CONSTANTALPHA);
        QvXboxSetCachedRenderState(gfx::D3DRS_BLENDOP, mode == 2 ? gfx::D3DBLENDOP_ADD : gfx::D3DBLENDOP_REVSUBTRACT);
        return;
    }
    QvRenderStateSet(qvRENDERSTATESRCBLEND, reinterpret_cast<void*>(uintptr_t(kEngineBlendOne)));
    QvRenderStateSet(qvRENDERSTATEDESTBLEND, reinterpret_cast<void*>(uintptr_t(kEngineBlendZero)));
}

}  // namespace

// ------------------------------------------------------------ anim view info

AnimViewInfo* QpGeometryGetAnimViewInfo(const QpGeometry* geometry, int32_t index) {
    // A missing plug-in gives null quietly, while an index that leads to no valid view array is
    // reported.
    if (!UserDataAttached()) return nullptr;
    const QpUserDataArray* array = QpGeometryGetUserDataArray(geometry, index);
    ZU_CHECK_MSG(IsAnimViewArray(array), nullptr, "ERROR in QpGeometryGetAnimViewInfo: Cannot find valid UserDataArray");
    return static_cast<AnimViewInfo*>(ObjectHandleGet(Element(array, 0)));
}

QpClump* QpGeometryGetAnimViewInfoClump(const QpGeometry* geometry, int32_t index) {
    if (!UserDataAttached()) return nullptr;
    const QpUserDataArray* array = QpGeometryGetUserDataArray(geometry, index);
    ZU_CHECK_MSG(IsAnimViewArray(array), nullptr, "ERROR in QpGeometryGetAnimViewInfo: Cannot find valid UserDataArray");
    return static_cast<QpClump*>(ObjectHandleGet(Element(array, 1)));
}

// The lookups only compare ids: an object without one is named by no array,
// and registering it there would keep every clump ever asked about.
int32_t QpGeometryFindAnimViewInfo(const QpGeometry* geometry, const AnimViewInfo* viewInfo, const QpClump* clump) {
    const uint32_t view = ObjectHandleFind(viewInfo), owner = ObjectHandleFind(clump);
    // An id of 0 means the object was never registered, so no array can name it. A null clump
    // passes, and its id is then compared like any other.
    if (view == 0 || (clump != nullptr && owner == 0)) return -1;
    const int32_t count = geometry != nullptr && UserDataAttached() ? QpGeometryGetUserDataArrayCount(geometry) : 0;
    for (int32_t i = 0; i < count; ++i) {
        const QpUserDataArray* array = QpGeometryGetUserDataArray(geometry, i);
        if (IsAnimViewArray(array) && Element(array, 0) == view && Element(array, 1) == owner) return i;
    }
    return -1;
}

AnimViewInfo* QpGeometryGetAnimViewInfoForClump(const QpGeometry* geometry, const QpClump* clump) {
    const uint32_t owner = ObjectHandleFind(clump);
    if (clump != nullptr && owner == 0) return nullptr;
    const int32_t count = geometry != nullptr && UserDataAttached() ? QpGeometryGetUserDataArrayCount(geometry) : 0;
    for (int32_t i = 0; i < count; ++i) {
        const QpUserDataArray* array = QpGeometryGetUserDataArray(geometry, i);
        // Several arrays may name the same clump; the first whose view still exists wins, so a
        // dead view does not hide a live one behind it.
        if (!IsAnimViewArray(array) || Element(array, 1) != owner) continue;
        // An array whose view has gone stands for nothing.
        if (auto* view = static_cast<AnimViewInfo*>(ObjectHandleGet(Element(array, 0)))) return view;
    }
    return nullptr;
}

int32_t QpGeometryAddAnimViewInfo(QpGeometry* geometry, AnimViewInfo* viewInfo, QpClump* clump) {
    ZU_CHECK(geometry != nullptr && viewInfo != nullptr, -1);
    // Without the user-data extension there is nowhere to keep the view.
    if (!UserDataAttached()) return -1;
    // Looking first makes the call repeatable: binding the same view and clump again gives the old
    // index and adds no second array.
    const int32_t found = QpGeometryFindAnimViewInfo(geometry, viewInfo, clump);
    if (found >= 0) return found;
    // Unlike the lookups, this may register the objects, because their ids are about to be stored.
    const uint32_t view = ObjectHandleOf(viewInfo), owner = ObjectHandleOf(clump);
    // Tested before the array is added, so a failure leaves no unfilled array on the geometry.
    ZU_CHECK(view != 0, -1);
    const int32_t index =
        QpGeometryAddUserDataArray(geometry, ANIMVIEWINFO_POINTER_STRING, qpINTUSERDATA, ANIMVIEWINFO_ELEMENTS);
    if (index < 0) return -1;
    QpUserDataArray* array = QpGeometryGetUserDataArray(geometry, index);
    QpUserDataArraySetInt(array, 0, int32_t(view));
    QpUserDataArraySetInt(array, 1, int32_t(owner));
    return index;
}

// Registers an extension of size 0: clumps store nothing, and the registration serves only for its
// destructor, which releases the clump's handle when the clump is destroyed.
bool QpAnimViewClumpPluginAttach() {
    constexpr auto release = [](void* clump, int32_t, int32_t) -> void* {
        ObjectHandleRelease(clump);
        return clump;
    };
    return QpClumpRegisterPlugin(0, SHADER_PLUGIN_ID, nullptr, release, nullptr) >= 0;
}

// The first array of that name wins, whatever its format or length, so callers must check both
// before reading it.
QpUserDataArray* QpMaterialFindUserDataByName(const QpMaterial* material, const char* name) {
    if (material == nullptr || name == nullptr || !UserDataAttached()) return nullptr;
    const int32_t count = QpMaterialGetUserDataArrayCount(material);
    for (int32_t i = 0; i < count; ++i) {
        QpUserDataArray* array = QpMaterialGetUserDataArray(material, i);
        if (array != nullptr && array->name != nullptr && std::strcmp(array->name, name) == 0) return array;
    }
    return nullptr;
}

// ------------------------------------------------------------ records

bool ShaderWrinkleMapReadRecord(const QpUserDataArray* array, ShaderWrinkleMapRecord* out) {
    const uint8_t* b = BytesOf(array, SHADERWRINKLEMAPRECORDSIZE);
    // A null out turns the call into a test of whether the array can hold a record.
    if (b == nullptr || out == nullptr) return b != nullptr;
    ReadSet(b, kReferenceA, kViewIndexA, kLocatorIdsA, kWeightsA, kNamesA, &out->sets[0]);
    ReadSet(b, kReferenceB, kViewIndexB, kLocatorIdsB, kWeightsB, kNamesB, &out->sets[1]);
    out->restDistance = LoadFloat(b + kRest);
    out->upperDistance = LoadFloat(b + kUpper);
    out->lowerDistance = LoadFloat(b + kLower);
    return true;
}

// Only the view index and the locator ids are written. Names, weights and distances stay as
// loaded, so the record can be bound again later from its names. The array is changed in place,
// and the last binding is the one that stands.
void ShaderWrinkleMapWriteBinding(QpUserDataArray* array, const ShaderWrinkleMapRecord& record) {
    uint8_t* b = BytesOf(array, SHADERWRINKLEMAPRECORDSIZE);
    ZU_CHECK(b != nullptr, );
    const uint32_t viewIndex[2] = {kViewIndexA, kViewIndexB}, ids[2] = {kLocatorIdsA, kLocatorIdsB};
    for (int s = 0; s < 2; ++s) {
        StoreLE32(b + viewIndex[s], uint32_t(record.sets[s].viewInfoIndex));
        for (int j = 0; j < 4; ++j) StoreLE32(b + ids[s] + 4 * j, uint32_t(record.sets[s].locatorIds[j]));
    }
}

QpUserDataArray* ShaderWrinkleMapFindRecord(const QpMaterial* material, uint32_t index, ShaderWrinkleMapRecord* out) {
    const QpMultiTexture* multiTexture = MultiTextureOf(material);
    if (multiTexture == nullptr || index >= QpMultiTextureGetNumTextures(multiTexture)) return nullptr;
    QpUserDataArray* array = RecordArray(material, QpMultiTextureGetTexture(multiTexture, index));
    // RecordArray has already checked the size, so with a non-null array the read cannot fail and
    // out is filled. When null is returned, out is left untouched.
    if (array != nullptr && out != nullptr) ShaderWrinkleMapReadRecord(array, out);
    return array;
}

int32_t ShaderWrinkleMapBlendMode(const QpMaterial* material, int32_t index) {
    const int32_t count = material != nullptr && UserDataAttached() ? QpMaterialGetUserDataArrayCount(material) : 0;
    for (int32_t i = 0; i < count; ++i) {
        const QpUserDataArray* array = QpMaterialGetUserDataArray(material, i);
        if (array == nullptr || array->name == nullptr || std::strcmp(array->name, kBlendName) != 0) continue;
        // A malformed array is passed over and the search goes on, whereas a matching one with a
        // mode outside 1 to 3 ends it with 0. For example, an array holding 2 and 3 gives the
        // texture at index 2 mode 3.
        if (array->format != qpINTUSERDATA || array->numElements < kBlendElements) continue;
        if (QpUserDataArrayGetInt(array, 0) != index) continue;
        const int32_t mode = QpUserDataArrayGetInt(array, 1);
        return mode >= 1 && mode <= 3 ? mode : 0;
    }
    return 0;
}

// Measures how far the two points have closed in from their rest distance and maps lower..upper to
// 0..1. With rest 10, lower 1 and upper 5, a distance of 7 is a closing of 3 and gives (3 - 1) / 4
// = 0.5; a distance of 9 gives 0, and one of 4 gives 1.25, cut to 1.
float ShaderWrinkleMapFactor(const ShaderWrinkleMapRecord& record, float distance) {
    const float range = record.upperDistance - record.lowerDistance;
    float t = range > 0.0f ? ((record.restDistance - distance) - record.lowerDistance) / range : 0.0f;
    // NaN from the record's own bytes reads as no wrinkle.
    if (!(t > 0.0f)) t = 0.0f;
    return t > 1.0f ? 1.0f : t;
}

// Sums the set's reference point as moved by each of up to four locators, times its weight.
// Weights are not normalised, so they must add up to 1 for a true position: halves of x = 2 and x
// = 4 give 3.
void ShaderWrinkleMapLocatorPoint(const AnimViewInfo* viewInfo, const ShaderWrinkleMapSet& set, float out[3]) {
    out[0] = out[1] = out[2] = 0.0f;
    for (int j = 0; j < 4; ++j) {
        // Written as a negation so that a weight that is not a number is skipped along with zero
        // and negative ones.
        if (!(set.weights[j] > 0.0f)) continue;
        // Starts as the untransformed reference point, which then counts with its weight when the
        // locator has no id or no matrix.
        float p[3] = {set.reference[0], set.reference[1], set.reference[2]};
        mat44flt m;
        // The locator's matrix is only had for an id inside the table.
        if (set.locatorIds[j] >= 0 && viewInfo != nullptr &&
            ChrCntl_GetLocatorMatrix(viewInfo, set.locatorIds[j], &m))
            TransformPoint(m, set.reference, p);
        for (int c = 0; c < 3; ++c) out[c] += set.weights[j] * p[c];
    }
}

// ------------------------------------------------------------ binding and drawing

QpMaterial* ShaderWrinkleMapMaterial(const QpGeometry* geometry) {
    // The first material with a multitexture decides; later ones are not looked at.
    const int32_t count = geometry != nullptr ? QpGeometryGetNumMaterials(geometry) : 0;
    for (int32_t i = 0; i < count; ++i)
        if (QpMaterial* material = QpGeometryGetMaterial(geometry, i))
            if (MultiTextureOf(material) != nullptr) return material;
    return nullptr;
}

void ShaderWrinkleMapBindAtomic(QpAtomic* atomic, AnimViewInfo* viewInfo) {
    ZU_CHECK(atomic != nullptr && viewInfo != nullptr, );
    QpGeometry* geometry = QpAtomicGetGeometry(atomic);
    QpMaterial* material = ShaderWrinkleMapMaterial(geometry);
    if (material == nullptr) return;
    ZU_ASSERT_MSG(QpGeometryGetNumMaterials(geometry) == 1,
                  "ERROR: This atomic's material is multipass and thus can have only 1 shader.");
    const QpMultiTexture* multiTexture = MultiTextureOf(material);
    // Names can be looked up only with a locator table and a model index within the character's
    // skeletons. Otherwise every id becomes -1 and ShaderWrinkleMapLocatorPoint falls back to the
    // reference point.
    const bool locators = viewInfo->character != nullptr && viewInfo->character->locatorTable != nullptr &&
                          viewInfo->modelIndex >= 0 && viewInfo->modelIndex < viewInfo->character->numSkeletons;
    for (uint32_t i = 0; i < QpMultiTextureGetNumTextures(multiTexture); ++i) {
        ShaderWrinkleMapRecord record;
        QpUserDataArray* array = ShaderWrinkleMapFindRecord(material, i, &record);
        if (array == nullptr) continue;
        // Asked for inside the loop so that a geometry without records gets no view array. From
        // the second record on, the same index comes back.
        const int32_t viewIndex = QpGeometryAddAnimViewInfo(geometry, viewInfo, QpAtomicGetClump(atomic));
        for (ShaderWrinkleMapSet& set : record.sets) {
            set.viewInfoIndex = viewIndex;
            // A name the character does not know leaves no locator: the
            // file's own ids belong to no character.
            for (int j = 0; j < 4; ++j)
                set.locatorIds[j] =
                    locators && set.locatorNames[j][0] != 0 ? ChrCntl_GetLocatorIndex(viewInfo, set.locatorNames[j]) : -1;
        }
        ShaderWrinkleMapWriteBinding(array, record);
    }
}

void ShaderWrinkleMapBindClump(AnimViewInfo* viewInfo, QpClump* clump) {
    ZU_CHECK(viewInfo != nullptr && clump != nullptr, );
    // The callback returns its atomic because a null result would end the walk over the clump
    // early.
    QpClumpForAllAtomics(
        clump,
        [](QpAtomic* atomic, void* data) {
            ShaderWrinkleMapBindAtomic(atomic, static_cast<AnimViewInfo*>(data));
            return atomic;
        },
        viewInfo);
}

// Draws the atomic once per texture of the multitexture, in index order, each pass blending over
// the ones before it. Blend states are saved at the start and put back at the end.
void ShaderWrinkleMapRender(QpAtomic* atomic) {
    ZU_CHECK(atomic != nullptr, );
    const QpGeometry* geometry = QpAtomicGetGeometry(atomic);
    QpMaterial* material = ShaderWrinkleMapMaterial(geometry);
    if (material == nullptr) return;
    const QpMultiTexture* multiTexture = MultiTextureOf(material);
    void* engineSrc = nullptr;
    void* engineDest = nullptr;
    QvRenderStateGet(qvRENDERSTATESRCBLEND, &engineSrc);
    QvRenderStateGet(qvRENDERSTATEDESTBLEND, &engineDest);
    const uint32_t saved[5] = {CachedRenderState(gfx::D3DRS_SRCBLEND), CachedRenderState(gfx::D3DRS_DESTBLEND),
                               CachedRenderState(gfx::D3DRS_BLENDOP), CachedRenderState(gfx::D3DRS_BLENDCOLOR),
                               CachedRenderState(gfx::D3DRS_ALPHABLENDENABLE)};
    const uint32_t states[5] = {gfx::D3DRS_SRCBLEND, gfx::D3DRS_DESTBLEND, gfx::D3DRS_BLENDOP,
                                gfx::D3DRS_BLENDCOLOR, gfx::D3DRS_ALPHABLENDENABLE};
    // The view is found through the clump, not through the index kept in the record, so clumps
    // sharing a geometry can each have their own.
    AnimViewInfo* view = QpGeometryGetAnimViewInfoForClump(geometry, QpAtomicGetClump(atomic));
    for (uint32_t i = 0; i < QpMultiTextureGetNumTextures(multiTexture); ++i) {
        // State is set anew for each pass, so that none depends on what the previous draw left
        // behind.
        QvXboxSetCachedRenderState(gfx::D3DRS_ALPHABLENDENABLE, 1);
        // Full alpha is the default and has to come before the record is looked up, which may
        // replace it.
        SetBlendAlpha(255);
        SetBlend(ShaderWrinkleMapBlendMode(material, int32_t(i)));
        ShaderWrinkleMapRecord record;
        // Unbound records (no view for the clump) draw at full alpha.
        if (view != nullptr && ShaderWrinkleMapFindRecord(material, i, &record) != nullptr) {
            float a[3], b[3];
            ShaderWrinkleMapLocatorPoint(view, record.sets[0], a);
            ShaderWrinkleMapLocatorPoint(view, record.sets[1], b);
            // Length of the line between the two sets' points, the distance that the record's
            // rest, upper and lower values refer to.
            const float d = std::sqrt((b[0] - a[0]) * (b[0] - a[0]) + (b[1] - a[1]) * (b[1] - a[1]) +
                                      (b[2] - a[2]) * (b[2] - a[2]));
            // The factor lies in 0..1, so the product fits a byte. The fraction is cut off: 0.5
            // gives 127.5 and is stored as 127.
            SetBlendAlpha(uint8_t(ShaderWrinkleMapFactor(record, d) * 255.0f));
        }
        QpMaterialSetTexture(material, QpMultiTextureGetTexture(multiTexture, i));
        AtomicDefaultRenderCallBack(atomic);
    }
    // The engine's values go back first and the cached device values after them, so that the
    // device ends with exactly the states it had on entry, whatever the engine's setters wrote.
    QvRenderStateSet(qvRENDERSTATESRCBLEND, engineSrc);
    QvRenderStateSet(qvRENDERSTATEDESTBLEND, engineDest);
    for (int s = 0; s < 5; ++s) QvXboxSetCachedRenderState(states[s], saved[s]);
    // The passes used the material's texture slot; clearing it keeps the last pass's texture from
    // staying on the material.
    QpMaterialSetTexture(material, nullptr);
}

// Answers 1 in every case, bad user data included, so the result does not tell whether anything
// was drawn.
int32_t ShaderWrinkleMapMultipassCallBack(void* vpUserData) {
    ZU_CHECK_MSG(vpUserData, 1, "Bad user data");
    ShaderWrinkleMapRender(static_cast<QpAtomic*>(vpUserData));
    return 1;
}
