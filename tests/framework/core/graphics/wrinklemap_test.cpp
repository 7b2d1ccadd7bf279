// Wrinkle maps: records read from user data and their bad forms, blend
// modes, the factor, locator points, binding a character's clump, the anim
// view info arrays, and the multipass draw with its states (and a golden).
#include "framework/core/graphics/wrinklemap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "common/byteorder.h"
#include "framework/core/graphics/geometryrenderdata.h"
#include "framework/core/graphics/objecthandle.h"
#include "framework/core/graphics/qpshader.h"
#include "platform/gfx/rasterstates.h"
#include "rt_cct/highlevel/chrcntl.h"
#include "tests/framework/core/graphics/renderfixture.h"
#include "tests/support/configuration.h"
#include "tests/support/gfx/golden.h"
#include "vandre/driver/xbox/qvxbcache.h"
#include "vandre/plugin/hanim/qphanim.h"
#include "vandre/plugin/matfx/qpmultitex.h"
#include "vandre/plugin/userdata/qpuserdata.h"
#include "vandre/src/qvrenderstate.h"
#include "vandre/tool/anim/qzanim.h"

namespace {

namespace gfx = platform::gfx;

// A record's 364 bytes, built field by field as the tools write them.
struct RecordBytes {
    uint8_t bytes[SHADERWRINKLEMAPRECORDSIZE] = {};
    void Float(uint32_t at, float v) { std::memcpy(bytes + at, &v, 4); }
    void Int(uint32_t at, int32_t v) { std::memcpy(bytes + at, &v, 4); }
    RecordBytes& Distances(float rest, float upper, float lower) {
        Float(24, rest), Float(28, upper), Float(32, lower);
        return *this;
    }
    // Set s, slot j: a weight and a locator name (empty: none).
    RecordBytes& Slot(int s, int j, float weight, const char* name) {
        Float((s == 0 ? 76 : 92) + 4 * j, weight);
        std::strncpy(reinterpret_cast<char*>(bytes + (s == 0 ? 108 : 236) + 32 * j), name, 32);
        Int((s == 0 ? 44 : 60) + 4 * j, 77);  // what the file holds before a bind
        return *this;
    }
    RecordBytes& Reference(int s, float x, float y, float z) {
        Float(s == 0 ? 0 : 12, x), Float(s == 0 ? 4 : 16, y), Float(s == 0 ? 8 : 20, z);
        return *this;
    }
};

// A character of two locators on bones 0 and 1 ("brow" offset 1 along x,
// "cheek" unturned), with bone 1 moved 2 along y.
struct Character {
    ChrCntl_Locator locators[2];
    ChrCntl_LocatorSet set;
    ChrCntl_Character character{};
    mat44flt bones[2];
    AnimViewInfo view{};
    Character() {
        locators[0] = {ChrCntl_NameHash("brow"), {0, 0, 0, 1}, {1, 0, 0}, 0};
        locators[1] = {ChrCntl_NameHash("cheek"), {0, 0, 0, 1}, {0, 0, 0}, 1};
        set = {2, locators};
        character.numSkeletons = 1;
        character.locatorTable = &set;
        for (mat44flt& m : bones) mat44flt_Identity(&m);
        bones[1].m[13] = 2;
        view.character = &character;
        view.modelIndex = 0;
        view.boneMatrices = bones;
        view.maxBones = 2;
    }
};

class WrinkleMapTest : public test::FrameworkRenderTest {
protected:
    void RegisterExtensions() override {
        FrameworkRenderTest::RegisterExtensions();
        ASSERT_TRUE(QzAnimInitialize());
        ASSERT_TRUE(QpHAnimPluginAttach());
        ASSERT_TRUE(QpUserDataPluginAttach());
    }
    // A user-data array on the material of `elements` integers holding the bytes.
    static QpUserDataArray* MaterialArray(QpMaterial* material, const char* name, const void* bytes, int32_t elements,
                                          QpUserDataFormat format = qpINTUSERDATA) {
        const int32_t index = QpMaterialAddUserDataArray(material, name, format, elements);
        QpUserDataArray* array = QpMaterialGetUserDataArray(material, index);
        if (format != qpSTRINGUSERDATA) std::memcpy(array->data, bytes, size_t(elements) * 4);
        return array;
    }
    static void Blend(QpMaterial* material, int32_t texture, int32_t mode, int32_t elements = 2) {
        const int32_t data[2] = {texture, mode};
        MaterialArray(material, "Blend", data, elements);
    }
    // A material whose console multitexture holds the named textures.
    QpMaterial* MultiTextured(const std::vector<const char*>& names) {
        QpMaterial* material = Material();
        EXPECT_EQ(QpMaterialCreateMultiTexture(material, qvID_XBOX, uint32_t(names.size())), material);
        QpMultiTexture* multi = QpMaterialGetMultiTexture(material, qvID_XBOX);
        for (uint32_t i = 0; i < names.size(); ++i) {
            const uint32_t shade = 0xFF000000u | (0x40u + 0x60u * i) << 16 | 0x80u << 8 | (0xC0u - 0x50u * i);
            QpMultiTextureSetTexture(multi, i, Texture(names[i], 8, [shade](int32_t, int32_t) { return shade; }));
        }
        return material;
    }
};

TEST_F(WrinkleMapTest, FactorsFollowTheDistanceBetweenRestAndUpper) {
    ShaderWrinkleMapRecord record{};
    record.restDistance = 10, record.upperDistance = 4, record.lowerDistance = 0;
    struct Case {
        float distance;
        int32_t alpha;
    } cases[] = {{10, 0}, {8, 127}, {6, 255}, {2, 255}, {12, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(int32_t(ShaderWrinkleMapFactor(record, c.distance) * 255.0f), c.alpha) << c.distance;
    record.upperDistance = 0;  // upper equal to lower
    EXPECT_EQ(ShaderWrinkleMapFactor(record, 2), 0.0f);
}

TEST_F(WrinkleMapTest, BlendModesComeFromTheFirstBlendArrayNamingTheTexture) {
    QpMaterial* material = Material();
    Blend(material, 1, 2);
    Blend(material, 1, 3);  // a later array for the same texture is not read
    Blend(material, 2, 7);  // not a mode: opaque
    Blend(material, 3, 2, 1);  // one element: ignored
    MaterialArray(material, "Blend", nullptr, 2, qpSTRINGUSERDATA);  // text: ignored
    Blend(material, 3, 3);
    const int32_t expected[] = {0, 2, 0, 3, 0};
    for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(ShaderWrinkleMapBlendMode(material, i), expected[i]) << i;
}

TEST_F(WrinkleMapTest, RecordsAreReadFromEnoughBytesAndTheMaterialsWin) {
    QpMaterial* material = MultiTextured({"base", "brow"});
    QvTexture* brow = QpMultiTextureGetTexture(QpMaterialGetMultiTexture(material, qvID_XBOX), 1);
    RecordBytes onTexture;
    onTexture.Distances(5, 3, 1);
    const int32_t index = QvTextureAddUserDataArray(brow, "any", qpREALUSERDATA, 91);
    std::memcpy(QvTextureGetUserDataArray(brow, index)->data, onTexture.bytes, 364);
    ShaderWrinkleMapRecord record{};
    ASSERT_NE(ShaderWrinkleMapFindRecord(material, 1, &record), nullptr);
    EXPECT_EQ(record.restDistance, 5.0f);
    EXPECT_EQ(ShaderWrinkleMapFindRecord(material, 0, &record), nullptr);
    EXPECT_EQ(ShaderWrinkleMapFindRecord(material, 2, &record), nullptr);  // past the textures

    // The material's array of the texture's name wins, unless it is short or text.
    RecordBytes onMaterial;
    onMaterial.Distances(9, 3, 1);
    MaterialArray(material, "brow", onMaterial.bytes, 90);  // 360 bytes
    ASSERT_NE(ShaderWrinkleMapFindRecord(material, 1, &record), nullptr);
    EXPECT_EQ(record.restDistance, 5.0f);
    QpMaterial* second = MultiTextured({"base", "brow"});
    MaterialArray(second, "brow", nullptr, 91, qpSTRINGUSERDATA);
    EXPECT_EQ(ShaderWrinkleMapFindRecord(second, 1, &record), nullptr);
    MaterialArray(material, "brow", onMaterial.bytes, 91);
    ASSERT_NE(ShaderWrinkleMapFindRecord(material, 1, &record), nullptr);
    // The first array of that name is the short one: the texture's stands.
    EXPECT_EQ(record.restDistance, 5.0f);
    QpMaterial* third = MultiTextured({"base", "brow"});
    MaterialArray(third, "brow", onMaterial.bytes, 91);
    ASSERT_NE(ShaderWrinkleMapFindRecord(third, 1, &record), nullptr);
    EXPECT_EQ(record.restDistance, 9.0f);
    // Names fill their 32 bytes without a terminator and still read bounded.
    RecordBytes full;
    std::memset(full.bytes + 108, 'a', 32);
    QpMaterial* fourth = MultiTextured({"base", "brow"});
    MaterialArray(fourth, "brow", full.bytes, 91);
    ASSERT_NE(ShaderWrinkleMapFindRecord(fourth, 1, &record), nullptr);
    EXPECT_EQ(std::string(record.sets[0].locatorNames[0]), std::string(32, 'a'));
    EXPECT_EQ(record.sets[0].locatorNames[1][0], 0);
}

TEST_F(WrinkleMapTest, LocatorPointsWeighTheirSlotsAndCheckTheLocatorIds) {
    Character c;
    ShaderWrinkleMapSet set{};
    set.reference[0] = 2, set.reference[1] = 4, set.reference[2] = 6;
    struct Case {
        float weights[4];
        int32_t ids[4];
        float expected[3];
    } cases[] = {
        {{0, 0, 0, 0}, {-1, -1, -1, -1}, {0, 0, 0}},
        {{0.5f, 0, 0, 0}, {-1, -1, -1, -1}, {1, 2, 3}},       // no locator: half the reference
        {{1, 0, 0, 0}, {0, -1, -1, -1}, {3, 4, 6}},           // brow: offset 1 along x
        {{0.5f, 0.5f, 0, 0}, {1, 0, -1, -1}, {2.5f, 5, 6}},   // cheek (bone up 2) and brow
        {{1, 0, 0, 0}, {2, -1, -1, -1}, {2, 4, 6}},           // id past the table: the reference
        {{0, 1, 0, 0}, {0, 1, -1, -1}, {2, 6, 6}},            // weight 0 adds nothing
    };
    for (const Case& k : cases) {
        std::memcpy(set.weights, k.weights, sizeof set.weights);
        std::memcpy(set.locatorIds, k.ids, sizeof set.locatorIds);
        float out[3];
        ShaderWrinkleMapLocatorPoint(&c.view, set, out);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], k.expected[i], 1e-6f) << i;
    }
}

TEST_F(WrinkleMapTest, BindingWritesViewsAndLocatorsAndReusesTheClumpsArray) {
    const uint32_t ids = ObjectHandleCount();
    Character c;
    QpMaterial* material = MultiTextured({"base", "brow"});
    RecordBytes bytes;
    bytes.Slot(0, 0, 1, "brow").Slot(0, 1, 1, "nose").Slot(1, 0, 1, "cheek");
    QpUserDataArray* array = MaterialArray(material, "brow", bytes.bytes, 91);
    QpAtomic* atomic = Atomic({material});
    QpClump* clump = QpClumpCreate();
    QpClumpAddAtomic(clump, atomic);
    QpGeometry* geometry = QpAtomicGetGeometry(atomic);
    EXPECT_EQ(QpGeometryGetAnimViewInfoForClump(geometry, clump), nullptr);

    ShaderWrinkleMapBindClump(&c.view, clump);
    ShaderWrinkleMapBindClump(&c.view, clump);
    const int32_t index = QpGeometryFindAnimViewInfo(geometry, &c.view, clump);
    ASSERT_GE(index, 0);
    EXPECT_EQ(QpGeometryGetUserDataArrayCount(geometry), 1);  // the second bind reused it
    EXPECT_EQ(QpGeometryGetAnimViewInfo(geometry, index), &c.view);
    EXPECT_EQ(QpGeometryGetAnimViewInfoClump(geometry, index), clump);
    EXPECT_EQ(QpGeometryGetAnimViewInfoForClump(geometry, clump), &c.view);
    const auto* b = static_cast<const uint8_t*>(array->data);
    EXPECT_EQ(int32_t(LoadLE32(b + 36)), index);
    EXPECT_EQ(int32_t(LoadLE32(b + 40)), index);
    EXPECT_EQ(int32_t(LoadLE32(b + 44)), 0);   // brow
    EXPECT_EQ(int32_t(LoadLE32(b + 48)), -1);  // unknown to the character
    EXPECT_EQ(int32_t(LoadLE32(b + 52)), -1);  // no name
    EXPECT_EQ(int32_t(LoadLE32(b + 60)), 1);   // cheek
    // The integers are table ids, not addresses; a gone view stands for nothing.
    const QpUserDataArray* views = QpGeometryGetUserDataArray(geometry, index);
    EXPECT_EQ(std::string(views->name), ANIMVIEWINFO_POINTER_STRING);
    EXPECT_EQ(ObjectHandleGet(uint32_t(QpUserDataArrayGetInt(views, 0))), &c.view);
    ObjectHandleRelease(&c.view);
    EXPECT_EQ(QpGeometryGetAnimViewInfoForClump(geometry, clump), nullptr);
    EXPECT_EQ(QpGeometryGetAnimViewInfo(geometry, index), nullptr);
    // Asking about a clump no array names finds nothing and gives it no id,
    // so the table keeps no clump it was only asked about.
    QpClump* asked = QpClumpCreate();
    ASSERT_NE(asked, nullptr);
    EXPECT_EQ(QpGeometryGetAnimViewInfoForClump(geometry, asked), nullptr);
    EXPECT_EQ(QpGeometryFindAnimViewInfo(geometry, &c.view, asked), -1);
    EXPECT_EQ(ObjectHandleFind(asked), 0u);
    QpClumpDestroy(asked);

    // Asking an array of another name is reported.
    asserts.reports.clear();
    QpGeometryAddUserDataArray(geometry, "other", qpINTUSERDATA, 2);
    EXPECT_EQ(QpGeometryGetAnimViewInfo(geometry, 1), nullptr);
    ASSERT_EQ(asserts.reports.size(), test::Reported(1));
    QpClumpRemoveAtomic(clump, atomic);
    QpClumpDestroy(clump);
    // The view's id was given back above, the clump's with its end.
    EXPECT_EQ(ObjectHandleCount(), ids);
}

TEST_F(WrinkleMapTest, SkinnedAtomicsWithARecordNamedAsATextureGetTheMultipass) {
    QpMaterial* named = MultiTextured({"base", "brow"});
    RecordBytes bytes;
    MaterialArray(named, "brow", bytes.bytes, 91);
    QpMaterial* other = MultiTextured({"base", "brow"});
    MaterialArray(other, "cheek", bytes.bytes, 91);
    for (QpMaterial* material : {named, other}) {
        QpAtomic* atomic = Atomic({material});
        QpGeometry* geometry = QpAtomicGetGeometry(atomic);
        const int32_t n = QpGeometryGetNumVertices(geometry);
        std::vector<QpSkinMatrixWeights> weights(size_t(n), {1, 0, 0, 0});
        std::vector<uint32_t> indices(size_t(n), 0);
        QvMatrix identity;
        QvMatrixSetIdentity(&identity);
        ASSERT_NE(QpSkinGeometrySetSkin(geometry, QpSkinCreate(uint32_t(n), 1, weights.data(), indices.data(), &identity)),
                  nullptr);
        TOVU::QpShaderAtomicSetPipeline(atomic);
        const bool wrinkled = material == named;
        EXPECT_EQ(TOVU::QpShaderAtomicHasWrinkleMap(atomic), wrinkled);
        EXPECT_EQ(GetAtomicRenderData(atomic)->execute == ShaderWrinkleMapMultipassCallBack, wrinkled);
    }
}

TEST_F(WrinkleMapTest, EachTextureDrawsBlendedAtItsFactorAndTheStatesComeBack) {
    Character c;
    QpMaterial* material = MultiTextured({"base", "brow", "cheek"});
    // brow: points A (brow locator) and B (cheek locator) of one reference
    // (0, 0, 0) end 1 along x and 2 along y apart: d = sqrt 5; rest 4, upper 2.
    RecordBytes brow;
    brow.Distances(4, 2, 0).Slot(0, 0, 1, "brow").Slot(1, 0, 1, "cheek");
    MaterialArray(material, "brow", brow.bytes, 91);
    RecordBytes cheek;  // no locators: both points the reference, d = 0, past upper
    cheek.Distances(4, 2, 0).Slot(0, 0, 1, "").Slot(1, 0, 1, "");
    MaterialArray(material, "cheek", cheek.bytes, 91);
    Blend(material, 1, 2);
    Blend(material, 2, 3);
    QpAtomic* atomic = Atomic({material});
    QpClump* clump = QpClumpCreate();
    QpClumpAddAtomic(clump, atomic);
    ShaderWrinkleMapBindClump(&c.view, clump);
    QpAtomicSetPipeline(atomic, TOVU::QpShaderGetGenericPipeline());

    static uint32_t before[4], after[4];
    static void* engineBefore[2];
    static void* engineAfter[2];
    static QvTexture* left;
    static QpAtomic* drawn;
    drawn = atomic;
    const uint32_t states[4] = {gfx::D3DRS_SRCBLEND, gfx::D3DRS_DESTBLEND, gfx::D3DRS_BLENDOP, gfx::D3DRS_BLENDCOLOR};
    static const uint32_t* watched;
    watched = states;
    const std::vector<test::DrawStates> draws = Recorded([&] {
        EXPECT_NE(QvCameraBeginUpdate(camera), nullptr);
        QvXboxSetCachedRenderState(gfx::D3DRS_BLENDCOLOR, 0x11223344);
        for (int i = 0; i < 4; ++i) QvXboxGetCachedRenderState(watched[i], &before[i]);
        QvRenderStateGet(qvRENDERSTATESRCBLEND, &engineBefore[0]);
        QvRenderStateGet(qvRENDERSTATEDESTBLEND, &engineBefore[1]);
        EXPECT_EQ(ShaderWrinkleMapMultipassCallBack(drawn), 1);
        for (int i = 0; i < 4; ++i) QvXboxGetCachedRenderState(watched[i], &after[i]);
        QvRenderStateGet(qvRENDERSTATESRCBLEND, &engineAfter[0]);
        QvRenderStateGet(qvRENDERSTATEDESTBLEND, &engineAfter[1]);
        left = QpMaterialGetTexture(QpGeometryGetMaterial(QpAtomicGetGeometry(drawn), 0));
        QvCameraEndUpdate(camera);
    });
    ASSERT_EQ(draws.size(), 3u);
    // No record: full alpha, opaque. brow: t = (4 - sqrt 5) / 2, additive.
    // cheek: full alpha, subtracted.
    const uint32_t alphas[3] = {255, uint32_t((4.0f - std::sqrt(5.0f)) / 2.0f * 255.0f), 255};
    for (size_t i = 0; i < 3; ++i) {
        const test::DrawStates& d = draws[i];
        EXPECT_EQ(d.render[gfx::D3DRS_BLENDCOLOR] >> 24, alphas[i]) << i;
        EXPECT_EQ(d.render[gfx::D3DRS_BLENDCOLOR] & 0xFFFFFF, 0x223344u) << i;
        EXPECT_EQ(d.render[gfx::D3DRS_ALPHABLENDENABLE], 1u) << i;
        EXPECT_EQ(d.texture[0], DeviceTexture(QpMultiTextureGetTexture(QpMaterialGetMultiTexture(material, qvID_XBOX), uint32_t(i))));
    }
    EXPECT_EQ(draws[0].render[gfx::D3DRS_SRCBLEND], gfx::D3DBLEND_ONE);
    EXPECT_EQ(draws[0].render[gfx::D3DRS_DESTBLEND], gfx::D3DBLEND_ZERO);
    EXPECT_EQ(draws[1].render[gfx::D3DRS_SRCBLEND], gfx::D3DBLEND_CONSTANTALPHA);
    EXPECT_EQ(draws[1].render[gfx::D3DRS_DESTBLEND], gfx::D3DBLEND_ONE);
    EXPECT_EQ(draws[1].render[gfx::D3DRS_BLENDOP], gfx::D3DBLENDOP_ADD);
    EXPECT_EQ(draws[2].render[gfx::D3DRS_BLENDOP], gfx::D3DBLENDOP_REVSUBTRACT);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(after[i], before[i]) << i;
    EXPECT_EQ(engineAfter[0], engineBefore[0]);
    EXPECT_EQ(engineAfter[1], engineBefore[1]);
    EXPECT_EQ(left, nullptr);
    QpClumpRemoveAtomic(clump, atomic);
    QpClumpDestroy(clump);
}

TEST_F(WrinkleMapTest, AWrinklePassOverASkinnedGrid) {
    Character c;
    QpMaterial* material = MultiTextured({"base", "brow"});
    RecordBytes brow;
    brow.Distances(4, 2, 0).Slot(0, 0, 1, "brow").Slot(1, 0, 1, "cheek");
    MaterialArray(material, "brow", brow.bytes, 91);
    Blend(material, 1, 2);
    QpAtomic* atomic = Atomic({material});
    QpGeometry* geometry = QpAtomicGetGeometry(atomic);
    const int32_t n = QpGeometryGetNumVertices(geometry);
    std::vector<QpSkinMatrixWeights> weights(size_t(n), {1, 0, 0, 0});
    std::vector<uint32_t> indices(size_t(n), 0);
    QvMatrix identity;
    QvMatrixSetIdentity(&identity);
    ASSERT_NE(QpSkinGeometrySetSkin(geometry, QpSkinCreate(uint32_t(n), 1, weights.data(), indices.data(), &identity)),
              nullptr);
    QpClump* clump = QpClumpCreate();
    QpClumpAddAtomic(clump, atomic);
    ShaderWrinkleMapBindClump(&c.view, clump);
    TOVU::QpShaderAtomicSetPipeline(atomic);
    // A 64 x 64 picture of the grid facing the camera, 2 units ahead.
    MakeWorld(models::BspWorldSpec{});
    QvCameraSetRaster(camera, Raster(64, 64, 0, qvRASTERTYPECAMERA));
    QvCameraSetZRaster(camera, Raster(64, 64, 0, qvRASTERTYPEZBUFFER));
    const QvV2d window = {0.5f, 0.5f};
    QvCameraSetViewWindow(camera, &window);
    Look({32.5f, 32.5f, 31.0f}, 0);
    const QvV3d xAxis = {1, 0, 0}, at = {32.0f, 32.0f, 33.0f};
    QvFrameRotate(QpAtomicGetFrame(atomic), &xAxis, -90.0f, qvCOMBINE_REPLACE);
    QvFrameTranslate(QpAtomicGetFrame(atomic), &at, qvCOMBINE_POST);
    QpWorldAddAtomic(world, atomic);
    QpWorldAddCamera(world, camera);
    _qvFrameSyncDirty();
    QvRGBA grey = {40, 40, 48, 255};
    QvCameraClear(camera, &grey, qvCAMERACLEARIMAGE | qvCAMERACLEARZ);
    EXPECT_NE(QvCameraBeginUpdate(camera), nullptr);
    QvXboxSetCachedRenderState(gfx::D3DRS_CULLMODE, gfx::D3DCULL_NONE);
    QpAtomicRender(atomic);  // the framework's render callback: the multipass slot
    QvCameraEndUpdate(camera);
    QpWorldRemoveCamera(world, camera);
    QpWorldRemoveAtomic(world, atomic);
    const test::Image picture = test::CaptureRenderTargetCorner(64);
    // Blue at the centre: the base's 0xC0 x 128 / 255 plus the brow's 0x70
    // x 128 / 255 x 0.88, added at its factor.
    EXPECT_NEAR(int32_t(picture.pixels[32 * 64 + 32] & 0xFF), 96 + 49, 2);
    EXPECT_TRUE(test::MatchesGolden("wrinkle_pass_grid", picture));
    QpClumpRemoveAtomic(clump, atomic);
    QpClumpDestroy(clump);
}

}  // namespace
