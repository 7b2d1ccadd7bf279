/*
 * Exercises the lightmap plugin from the outside: setting and clearing lightmap textures, and
 * reading and writing the 0x114 sub-chunk of atomics, sectors, materials and worlds. Many payloads
 * are put together word by word, so a test can claim sizes, names or ids that do not fit the data.
 * Textures move by reference: a successful set takes over the caller's, and the fixtures destroy
 * atomics before the dictionary or world they were used with.
 */
#include "vandre/plugin/ltmap/qpltmap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/vandre/world/qpworldfixture.h"
#include "tools/models/qpbspworld.h"
#include "tools/models/qpmodels.h"
#include "vandre/src/qvimage.h"
#include "vandre/src/qvimageconv.h"
#include "vandre/src/qvraster.h"
#include "vandre/world/pipe/p2/xbox/qpwpipe.h"
#include "vandre/world/qpmaterial.h"
#include "vandre/world/qpwrldobj.h"

namespace {

using test::Bytes;
using test::PutWord;
using test::WordAt;

// The library stamp of version 0x37002, build 0x2D.
constexpr uint32_t stamp = 0x7000u << 14 | 0x2u << 16 | 0x2D;

// What a test leaves in atomics and dictionary belongs to the fixture. A test that destroys an
// atomic itself has to take it off the list, or TearDown destroys it a second time.
class LtMapTest : public test::WorldEngineTest {
protected:
    void RegisterWorldExtensions() override { ASSERT_TRUE(QpLtMapPluginAttach()); }
    void TearDown() override {
        // Atomics go before the dictionary because they may hold references to textures in it, and
        // both go before the base class teardown, as their destroy calls still use the engine.
        for (QpAtomic* a : atomics) QpAtomicDestroy(a);
        if (dictionary != nullptr) QvTexDictionaryDestroy(dictionary);
        test::WorldEngineTest::TearDown();
    }
    // The default format is asked for at each call, so it follows QpLtMapSetRasterFormat. The
    // caller receives the sole reference, which a successful set passes on to the object.
    static QvTexture* LightMap(const char* name, int32_t width, int32_t height,
                               int32_t format = QpLtMapGetRasterFormat()) {
        QvRaster* raster = QvRasterCreate(width, height, 0, format);
        EXPECT_NE(raster, nullptr);
        return QvTextureSetName(QvTextureCreate(raster), name);
    }
    QpAtomic* Atomic() {
        atomics.push_back(QpAtomicCreate());
        return atomics.back();
    }
    // The object sub-chunk payload: the inner header and its 44 bytes.
    static Bytes ObjectPayload(uint32_t flags, uint32_t value, uint32_t size, const std::string& name,
                               uint32_t innerSize = 44) {
        // Three header words, three data words and a 32-byte name make 56 bytes. innerSize changes
        // just the size the header claims, not the bytes that follow, so a test can make the two
        // disagree.
        Bytes b;
        PutWord(b, 0x114);
        PutWord(b, innerSize);
        PutWord(b, stamp);
        PutWord(b, flags);
        PutWord(b, value);
        PutWord(b, size);
        Bytes field(32, 0);
        // A shorter name keeps the zeros behind it. One of 32 characters fills the field and
        // leaves no terminator.
        std::memcpy(field.data(), name.data(), std::min<size_t>(name.size(), 32));
        b.insert(b.end(), field.begin(), field.end());
        return b;
    }
    static uint32_t Texel(QvTexture* texture, int32_t x, int32_t y) {
        QvImage* image = QvImageCreate(QvRasterGetWidth(QvTextureGetRaster(texture)),
                                       QvRasterGetHeight(QvTextureGetRaster(texture)), 32);
        QvImageAllocatePixels(image);
        QvImageSetFromRaster(image, QvTextureGetRaster(texture));
        uint32_t rgba = 0;
        // stride counts bytes, so a row starts at y * stride and each pixel is 4 bytes further.
        // The bytes R, G, B, A read as a little-endian word: 10, 20, 30, 255 gives 0xFF1E140A.
        std::memcpy(&rgba, image->cpPixels + y * image->stride + 4 * x, 4);
        QvImageDestroy(image);
        return rgba;
    }

    std::vector<QpAtomic*> atomics;
    QvTexDictionary* dictionary = nullptr;
};

// Style and format are global, and other tests here change them, so these values hold only if
// opening the engine sets them afresh.
TEST_F(LtMapTest, AttachOpenAndCloseSetTheDefaults) {
    EXPECT_EQ(QpLtMapGetRasterFormat(), 0x9604);
    EXPECT_EQ(QpLtMapGetRenderStyle(), 3u);
    QxPipeline* atomicPipe = QpLtMapGetPlatformAtomicPipeline();
    QxPipeline* sectorPipe = QpLtMapGetPlatformWorldSectorPipeline();
    ASSERT_NE(atomicPipe, nullptr);
    ASSERT_NE(sectorPipe, nullptr);
    EXPECT_NE(atomicPipe, sectorPipe);
    EXPECT_EQ(atomicPipe->pluginId, 0x114u);
    EXPECT_EQ(sectorPipe->pluginId, 0x114u);
}

// Each refused size breaks one rule alone: 64 x 32 has two powers of two but is not square, 48 x
// 48 is square but 48 is no power of two.
TEST_F(LtMapTest, OnlySquarePowerOfTwoLightmapsAreSet) {
    QpAtomic* atomic = Atomic();
    const struct {
        int32_t width, height;
        const char* error;
    } cases[] = {
        {64, 32, "Lightmaps must be square"},
        {48, 48, "Lightmaps must have power-of-two side length"},
    };
    for (const auto& c : cases) {
        // Without pixels: the device makes only power-of-two textures (and
        // reports the size).
        QvTexture* texture = LightMap("bad", c.width, c.height, qvRASTERTYPETEXTURE | qvRASTERDONTALLOCATE);
        debug.reports.clear();
        EXPECT_EQ(QpLtMapAtomicSetLightMap(atomic, texture), nullptr);
        EXPECT_TRUE(OnlyReport(qvDEBUGERROR, c.error)) << c.width;
        EXPECT_EQ(QpLtMapAtomicGetLightMap(atomic), nullptr);
        EXPECT_EQ(_qpLtMapAtomicGetData(atomic)->lightMapSize, 0u);
        // A refused set takes no reference, so the texture is still the test's to destroy, unlike
        // the accepted one below.
        QvTextureDestroy(texture);
    }
    QvTexture* good = LightMap("good", 64, 64);
    ASSERT_EQ(QpLtMapAtomicSetLightMap(atomic, good), atomic);
    EXPECT_EQ(QpLtMapAtomicGetLightMap(atomic), good);
    EXPECT_EQ(_qpLtMapAtomicGetData(atomic)->lightMapSize, 64u);
}

// Texels are white where x + y is even: (0,0) is white, (1,0) and (0,1) are black. The 4 x 2
// raster shows that clearing does not ask for a square, as setting does.
TEST_F(LtMapTest, ACheckerboardStartsWhiteAndAColourFillsOpaque) {
    QvTexture* texture = LightMap("board", 4, 2, qvRASTERTYPETEXTURE | qvRASTERFORMAT8888);
    ASSERT_EQ(_qpLtMapClearLightMap(texture, nullptr), texture);
    const uint32_t white = 0xFFFFFFFF, black = 0xFF000000;
    const uint32_t expected[2][4] = {{white, black, white, black}, {black, white, black, white}};
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(Texel(texture, x, y), expected[y][x]) << x << "," << y;
    const QvRGBA colour = {10, 20, 30, 40};
    _qpLtMapClearLightMap(texture, &colour);
    EXPECT_EQ(Texel(texture, 3, 1), 0xFF1E140Au);  // R G B, alpha 255
    QvTextureDestroy(texture);
}

TEST_F(LtMapTest, AnAtomicWritesItsSubChunkOnlyWithFlags) {
    QpAtomic* atomic = Atomic();
    QvTexture* texture = LightMap("room_lm", 32, 32);
    ASSERT_EQ(QpLtMapAtomicSetLightMap(atomic, texture), atomic);
    // The flags are still 0 here: setting a lightmap does not raise them, and without them nothing
    // is written although the lightmap is there.
    EXPECT_TRUE(SubChunk(&atomicTKList, 0x114, atomic).empty());
    _qpLtMapAtomicGetData(atomic)->flags = 5;
    _qpLtMapAtomicGetData(atomic)->value = 9;
    const Bytes payload = SubChunk(&atomicTKList, 0x114, atomic);
    EXPECT_EQ(payload, ObjectPayload(5, 9, 32, "room_lm"));
}

TEST_F(LtMapTest, ReadingFindsTheLightmapInTheDictionaryAndGivesThePipeline) {
    dictionary = QvTexDictionaryCreate();
    QvTexDictionarySetCurrent(dictionary);
    QvTexture* texture = QvTexDictionaryAddTexture(dictionary, LightMap("hall", 16, 16));
    QpAtomic* atomic = Atomic();
    ASSERT_TRUE(ReadSubChunk(&atomicTKList, 0x114, ObjectPayload(1, 2, 16, "hall"), atomic));
    EXPECT_EQ(QpLtMapAtomicGetLightMap(atomic), texture);
    // One reference from creation and one taken by the read; the clone below adds a third and
    // gives it back when destroyed.
    EXPECT_EQ(texture->refCount, 2);
    QxPipeline* pipeline = nullptr;
    QpAtomicGetPipeline(atomic, &pipeline);
    EXPECT_EQ(pipeline, QpLtMapGetPlatformAtomicPipeline());
    // A copy shares it; each object lets go of its own reference.
    QpAtomic* copy = QpAtomicClone(atomic);
    ASSERT_NE(copy, nullptr);
    atomics.push_back(copy);
    EXPECT_EQ(QpLtMapAtomicGetLightMap(copy), texture);
    EXPECT_EQ(texture->refCount, 3);
    QpAtomicDestroy(copy);
    // Already destroyed, so it must leave the list before TearDown walks it.
    atomics.pop_back();
    EXPECT_EQ(texture->refCount, 2);
}

// A lightmap that is not found is made at the size the chunk gives, if that is usable: 64 stays
// 64, while 0, 48 and 8192 fall back to 128.
TEST_F(LtMapTest, AMissingLightmapBecomesANamedCheckerboard) {
    dictionary = QvTexDictionaryCreate();
    QvTexDictionarySetCurrent(dictionary);
    const struct {
        uint32_t size, expected;
        const char* name;
    } cases[] = {
        {0, 128, "zero"},
        {64, 64, "sixtyfour"},
        {48, 128, "notpow2"},   // a size no raster should have
        {8192, 128, "huge"},
    };
    for (const auto& c : cases) {
        QpAtomic* atomic = Atomic();
        ASSERT_TRUE(ReadSubChunk(&atomicTKList, 0x114, ObjectPayload(1, 0, c.size, c.name), atomic)) << c.name;
        QvTexture* lightMap = QpLtMapAtomicGetLightMap(atomic);
        ASSERT_NE(lightMap, nullptr);
        EXPECT_STREQ(QvTextureGetName(lightMap), c.name);
        EXPECT_EQ(QvRasterGetWidth(QvTextureGetRaster(lightMap)), static_cast<int32_t>(c.expected));
        EXPECT_EQ(_qpLtMapAtomicGetData(atomic)->lightMapSize, c.expected);
        // The made texture joins the current dictionary under the name asked for, so a later
        // lookup of that name finds it.
        EXPECT_EQ(QvTexDictionaryFindNamedTexture(dictionary, c.name), lightMap);
        EXPECT_EQ(Texel(lightMap, 1, 0), 0xFF000000u);
        QxPipeline* pipeline = nullptr;
        QpAtomicGetPipeline(atomic, &pipeline);
        EXPECT_EQ(pipeline, QpLtMapGetPlatformAtomicPipeline());
    }
}

// With no current dictionary there is nowhere to add the texture, so the atomic holds the one
// reference. The earlier dictionary is made current again at the end.
TEST_F(LtMapTest, WithoutADictionaryTheMadeLightmapIsTheObjectsAlone) {
    QvTexDictionary* current = QvTexDictionaryGetCurrent();
    QvTexDictionarySetCurrent(nullptr);
    QpAtomic* atomic = Atomic();
    ASSERT_TRUE(ReadSubChunk(&atomicTKList, 0x114, ObjectPayload(1, 0, 8, "loose"), atomic));
    QvTexture* lightMap = QpLtMapAtomicGetLightMap(atomic);
    ASSERT_NE(lightMap, nullptr);
    EXPECT_EQ(lightMap->refCount, 1);  // freed with the atomic, which the leak check sees
    QvTexDictionarySetCurrent(current);
}

TEST_F(LtMapTest, AnUnterminatedNameIsCutAtThirtyOneCharacters) {
    dictionary = QvTexDictionaryCreate();
    QvTexDictionarySetCurrent(dictionary);
    QpAtomic* atomic = Atomic();
    // Fills the 32-byte field with no zero. The name read back has 31 characters, leaving the last
    // byte for the terminator.
    const std::string name(32, 'n');
    ASSERT_TRUE(ReadSubChunk(&atomicTKList, 0x114, ObjectPayload(1, 0, 4, name), atomic));
    ASSERT_NE(QpLtMapAtomicGetLightMap(atomic), nullptr);
    EXPECT_EQ(std::string(QvTextureGetName(QpLtMapAtomicGetLightMap(atomic))), name.substr(0, 31));
}

// An empty name means no lightmap: the data words are still taken over, as the value 7 shows, but
// no checkerboard is made and no pipeline given.
TEST_F(LtMapTest, AnEmptyNameLeavesTheAtomicWithoutLightmapOrPipeline) {
    QpAtomic* atomic = Atomic();
    ASSERT_TRUE(ReadSubChunk(&atomicTKList, 0x114, ObjectPayload(1, 7, 0, ""), atomic));
    EXPECT_EQ(QpLtMapAtomicGetLightMap(atomic), nullptr);
    EXPECT_EQ(_qpLtMapAtomicGetData(atomic)->value, 7u);
    QxPipeline* pipeline = nullptr;
    QpAtomicGetPipeline(atomic, &pipeline);
    EXPECT_EQ(pipeline, nullptr);
}

TEST_F(LtMapTest, ShortOrForeignChunksFailAndLeaveTheObjectAlone) {
    QpAtomic* atomic = Atomic();
    _qpLtMapAtomicGetData(atomic)->value = 3;
    Bytes foreign = ObjectPayload(1, 9, 0, "");
    foreign[0] = 0x15;
    Bytes shortInner = ObjectPayload(1, 9, 0, "", 40);
    Bytes truncated = ObjectPayload(1, 9, 0, "");
    // Leaves 18 bytes after the 12-byte header, which itself still claims 44. In shortInner it is
    // the other way round: 44 bytes are there and the header claims 40.
    truncated.resize(30);
    const struct {
        Bytes payload;
        const char* error;
    } cases[] = {
        {Bytes(8, 0), "Could not read stream data header"},
        {foreign, "Could not read stream data header"},
        {shortInner, "Could not read stream data"},
        {truncated, "Could not read stream data"},
    };
    for (const auto& c : cases) {
        debug.reports.clear();
        EXPECT_FALSE(ReadSubChunk(&atomicTKList, 0x114, c.payload, atomic));
        EXPECT_TRUE(OnlyReport(qvDEBUGERROR, c.error)) << c.error << " " << c.payload.size();
        EXPECT_EQ(_qpLtMapAtomicGetData(atomic)->value, 3u);
    }
}

TEST_F(LtMapTest, MaterialAndWorldChunksRoundTrip) {
    QpMaterial* material = QpMaterialCreate();
    LtMapMaterialData* data = _qpLtMapMaterialGetData(material);
    EXPECT_EQ(data->scalar1, 1.0f);
    EXPECT_EQ(data->colour.alpha, 255);
    EXPECT_TRUE(SubChunk(&materialTKList, 0x114, material).empty());
    *data = {6, 0.5f, {1, 2, 3, 4}, 2.5f, -1.0f};
    const Bytes payload = SubChunk(&materialTKList, 0x114, material);
    ASSERT_EQ(payload.size(), 32u);
    EXPECT_EQ(WordAt(payload, 4), 20u);
    // Offset 20 is the 12-byte header plus two words, flags and the first scalar. The colour goes
    // out as the bytes 1, 2, 3, 4, which read as the word 0x04030201.
    EXPECT_EQ(WordAt(payload, 20), 0x04030201u);
    QpMaterial* back = QpMaterialCreate();
    ASSERT_TRUE(ReadSubChunk(&materialTKList, 0x114, payload, back));
    const LtMapMaterialData* read = _qpLtMapMaterialGetData(back);
    EXPECT_EQ(read->flags, 6u);
    EXPECT_EQ(read->scalar2, 2.5f);
    EXPECT_EQ(read->scalar3, -1.0f);
    EXPECT_EQ(read->colour.blue, 3);
    QpMaterialDestroy(back);
    QpMaterialDestroy(material);

    QpWorld* world = models::BspWorld(models::BspWorldSpec{});
    ASSERT_NE(world, nullptr);
    EXPECT_TRUE(SubChunk(&worldTKList, 0x114, world).empty());
    Bytes worldPayload;
    PutWord(worldPayload, 0x114);
    PutWord(worldPayload, 4);
    PutWord(worldPayload, stamp);
    PutWord(worldPayload, 77);
    ASSERT_TRUE(ReadSubChunk(&worldTKList, 0x114, worldPayload, world));
    EXPECT_EQ(_qpLtMapWorldGetData(world)->value, 77u);
    // The payload has no flags word; the read sets flags to 1. The new world above wrote nothing,
    // while this one writes the same 16 bytes back.
    EXPECT_EQ(_qpLtMapWorldGetData(world)->flags, 1u);
    EXPECT_EQ(SubChunk(&worldTKList, 0x114, world), worldPayload);
    QpWorldDestroy(world);
}

// Gives each test a world of its own with its four sectors collected in a list, and atomics that
// can be placed in it.
class LtMapWorldTest : public LtMapTest {
protected:
    void SetUp() override {
        LtMapTest::SetUp();
        world = models::BspWorld(models::BspWorldSpec{});
        ASSERT_NE(world, nullptr);
        QpWorldForAllWorldSectors(
            world,
            [](QpWorldSector* sector, void* data) {
                static_cast<std::vector<QpWorldSector*>*>(data)->push_back(sector);
                return sector;
            },
            &sectors);
        ASSERT_EQ(sectors.size(), 4u);
    }
    void TearDown() override {
        // Atomics leave the world and their frames before either is destroyed, so none is left
        // pointing at freed memory. Clearing the list keeps the base TearDown from destroying them
        // again.
        for (QpAtomic* a : atomics) QpWorldRemoveAtomic(world, a);
        for (QpAtomic* a : atomics) QpAtomicSetFrame(a, nullptr);
        for (QvFrame* f : frames) QvFrameDestroy(f);
        for (QpAtomic* a : atomics) QpAtomicDestroy(a);
        atomics.clear();
        QpWorldDestroy(world);
        LtMapTest::TearDown();
    }
    // An atomic with a small bounding sphere inside the first sector.
    QpAtomic* AtomicInWorld() {
        QpAtomic* atomic = models::StandaloneAtomic();
        atomics.push_back(atomic);
        frames.push_back(QvFrameCreate());
        const QvV3d at = {8, 8, 8};
        QvFrameTranslate(frames.back(), &at, qvCOMBINE_REPLACE);
        QpAtomicSetFrame(atomic, frames.back());
        _qvFrameSyncDirty();
        QpWorldAddAtomic(world, atomic);
        return atomic;
    }
    QpWorld* world = nullptr;
    std::vector<QpWorldSector*> sectors;
    std::vector<QvFrame*> frames;
};

TEST_F(LtMapWorldTest, SharedLightmapsCountOnceAndTakeTheStylesFilter) {
    QvTexture* shared = LightMap("shared", 32, 32);
    QvTexture* own = LightMap("own", 32, 32);
    ASSERT_EQ(QpLtMapWorldSectorSetLightMap(sectors[0], shared), sectors[0]);
    // Each set takes over one reference, so a texture used by three objects needs two more than
    // creation gave. The query counts textures, not users: four objects, two lightmaps.
    QvTextureAddRef(shared);
    ASSERT_EQ(QpLtMapWorldSectorSetLightMap(sectors[1], shared), sectors[1]);
    QvTextureAddRef(shared);
    QpAtomic* atomic = AtomicInWorld();
    ASSERT_EQ(QpLtMapAtomicSetLightMap(atomic, shared), atomic);
    ASSERT_EQ(QpLtMapWorldSectorSetLightMap(sectors[2], own), sectors[2]);
    EXPECT_EQ(QpLtMapWorldLightMapsQuery(world), 2);

    const struct {
        uint32_t style;
        int32_t format;
        int32_t filter;
    } cases[] = {
        {0x2, 0x9604, 6},
        {0x6, 0x9604, 1},
        {0x2, qvRASTERTYPETEXTURE | qvRASTERFORMAT888, 2},
    };
    for (const auto& c : cases) {
        // The filter follows the global format and not the rasters: both textures were made before
        // the loop, yet style 0x2 gives 6 in the first case and 2 in the last. The format is set
        // first, because setting the style applies the filter.
        QpLtMapSetRasterFormat(c.format);
        ASSERT_TRUE(QpLtMapSetRenderStyle(c.style, world));
        EXPECT_EQ(QvTextureGetFilterMode(shared), c.filter) << c.style << " " << c.format;
        EXPECT_EQ(QvTextureGetFilterMode(own), c.filter);
        EXPECT_EQ(QpLtMapGetRenderStyle(), c.style);
    }
}

TEST_F(LtMapWorldTest, SectorsReadWithALightmapTakeTheSectorPipeline) {
    ASSERT_TRUE(ReadSubChunk(&sectorTKList, 0x114, ObjectPayload(1, 0, 8, "floor"), sectors[0]));
    ASSERT_NE(QpLtMapWorldSectorGetLightMap(sectors[0]), nullptr);
    QxPipeline* pipeline = nullptr;
    QpWorldSectorGetPipeline(sectors[0], &pipeline);
    EXPECT_EQ(pipeline, QpLtMapGetPlatformWorldSectorPipeline());
    EXPECT_EQ(SubChunk(&sectorTKList, 0x114, sectors[0]), ObjectPayload(1, 0, 8, "floor"));
}

TEST_F(LtMapTest, SampleMapsAreCountedAndSharedByCopies) {
    LtMapSampleMap* map = _qpLtMapSampleMapCreate(3, 5);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->refCount, 1u);
    // 3 x 5 samples take 15 bits, so two bytes, both zero at the start.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(map->bits[i], 0);
    QpAtomic* atomic = Atomic();
    // Stored straight into the plugin data, so the atomic takes over the creation reference. The
    // clone shares the map and counts itself, which makes 2.
    _qpLtMapAtomicGetData(atomic)->sampleMap = map;
    QpAtomic* copy = QpAtomicClone(atomic);
    atomics.push_back(copy);
    EXPECT_EQ(_qpLtMapAtomicGetData(copy)->sampleMap, map);
    EXPECT_EQ(map->refCount, 2u);
}

}  // namespace
