/*
 * Checks the payload the plug-in writes into a material's or an atomic's stream and what reading
 * it back restores. Payload and ReadPayload handle just this plug-in's sub-chunk of a registry, so
 * tests can compare it word for word or feed in hand-built ones. Textures are looked up through
 * the current dictionary on reading, so the fixture installs one before each test, and a texture
 * left out of it reads back as null.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/vandre/plugin/matfx/qpmatfxfixture.h"
#include "vandre/src/qvchunk.h"
#include "vandre/src/qvtexstream.h"

namespace {

using test::Bytes;

class MatFXStreamTest : public test::MatFXEngineTest {
protected:
    void SetUp() override {
        test::MatFXEngineTest::SetUp();
        dictionary = QvTexDictionaryCreate();
        QvTexDictionarySetCurrent(dictionary);
    }
    // Materials go first, while the dictionary their textures are filed in still exists. The
    // current dictionary is unset before it is destroyed, so that it is not left pointing at freed
    // memory.
    void TearDown() override {
        for (QpMaterial* material : materials) QpMaterialDestroy(material);
        QvTexDictionarySetCurrent(nullptr);
        QvTexDictionaryDestroy(dictionary);
        test::MatFXEngineTest::TearDown();
    }

    QpMaterial* Material() {
        materials.push_back(QpMaterialCreate());
        return materials.back();
    }
    // A texture kept by the current dictionary, so that a read finds it.
    QvTexture* Texture(const char* name, int32_t width = 8) {
        // The dictionary takes no reference of its own. The one from creation is the caller's, to
        // be dropped with QvTextureDestroy.
        QvTexture* texture = MakeTexture(name, width, width, 0xFF808080);
        QvTexDictionaryAddTexture(dictionary, texture);
        return texture;
    }

    static Bytes Payload(const QvPluginRegistry* registry, const void* object) {
        return SubChunk(registry, qpMATFXPLUGINID, object);
    }
    static bool ReadPayload(const QvPluginRegistry* registry, const Bytes& payload, void* object) {
        return ReadSubChunk(registry, qpMATFXPLUGINID, payload, object);
    }

    static Bytes Words(std::initializer_list<uint32_t> words) {
        Bytes bytes;
        for (uint32_t word : words) test::PutWord(bytes, word);
        return bytes;
    }
    // Copies the bytes, because reading a float through an integer pointer is undefined. For 0.5
    // the word is 3F000000.
    static uint32_t Bits(float value) {
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        return bits;
    }

    QvTexDictionary* dictionary = nullptr;
    std::vector<QpMaterial*> materials;
};

TEST_F(MatFXStreamTest, PayloadsByteForByte) {
    QpMaterial* none = Material();
    EXPECT_EQ(Payload(&materialTKList, none), Bytes{});
    QpMatFXMaterialSetEffects(none, qpMATFXEFFECTENV);
    QpMatFXMaterialSetEffects(none, qpMATFXEFFECTNULL);
    EXPECT_EQ(Payload(&materialTKList, none), Bytes{});  // a record set back to 0 writes nothing

    QpMaterial* uv = Material();
    QpMatFXMaterialSetEffects(uv, qpMATFXEFFECTUVXFORM);
    // A payload is the effect type followed by the two slots, each led by its slot type. Slot type
    // 5 carries no data, so this is type 5, slot 5 and an empty slot 0.
    EXPECT_EQ(Payload(&materialTKList, uv), Words({5, 5, 0}));

    QpMaterial* bump = Material();
    QpMatFXMaterialSetEffects(bump, qpMATFXEFFECTBUMP);
    QpMatFXMaterialSetBumpMapCoefficient(bump, 0.5f);
    // After the type and slot type come the coefficient, a zero for the absent bumped texture, a
    // zero for the absent bump texture and a zero for the empty second slot. The coefficient is
    // written as set, 0.5, though the record holds -0.5.
    EXPECT_EQ(Payload(&materialTKList, bump), Words({1, 1, Bits(0.5f), 0, 0, 0}));

    QpMaterial* dual = Material();
    QpMatFXMaterialSetEffects(dual, qpMATFXEFFECTDUALUVXFORM);
    QvTexture* texture = Texture("dual");
    QpMatFXMaterialSetupDualTexture(dual, texture, 2, 9);
    const Bytes payload = Payload(&materialTKList, dual);
    // Type 6, then slot 5 without data, then slot 4 with blend modes 2 and 9 and a 1 saying that a
    // texture follows. These six words take 24 bytes, so the texture's 12-byte chunk header starts
    // at offset 24 and its body at 36.
    const Bytes head = Words({6, 5, 4, 2, 9, 1});
    ASSERT_GT(payload.size(), head.size() + 12);
    EXPECT_EQ(Bytes(payload.begin(), payload.begin() + 24), head);
    EXPECT_EQ(test::WordAt(payload, 24), qvID_TEXTURE);
    EXPECT_EQ(payload.size(), 24 + 12 + QvTextureStreamGetSize(texture));
    QvTextureDestroy(texture);
}

TEST_F(MatFXStreamTest, BumpAndEnvironmentReadBack) {
    QpMaterial* source = Material();
    QvTexture* base = Texture("wall");
    QpMaterialSetTexture(source, base);
    QpMatFXMaterialSetEffects(source, qpMATFXEFFECTBUMPENV);
    QvFrame* frame = QvFrameCreate();
    QvTexture* bump = Texture("dent");
    QvTexture* env = Texture("sky");
    ASSERT_EQ(QpMatFXMaterialSetupBumpMap(source, bump, frame, 0.5f), source);
    ASSERT_EQ(QpMatFXMaterialSetupEnvMap(source, env, frame, true, 0.25f), source);
    QvTexture* bumped = QpMatFXMaterialGetBumpMapBumpedTexture(source);
    const Bytes payload = Payload(&materialTKList, source);

    // This material gets only the base texture by hand, so the effect state checked below has come
    // from the payload.
    QpMaterial* read = Material();
    QpMaterialSetTexture(read, base);
    ASSERT_TRUE(ReadPayload(&materialTKList, payload, read));
    EXPECT_EQ(QpMatFXMaterialGetEffects(read), 3u);
    EXPECT_EQ(_qpMatFXMaterialGetConstData(read)->effects[0].data.bumpMap.coefficient, -0.5f);
    EXPECT_EQ(QpMatFXMaterialGetBumpMapCoefficient(read), 0.5f);
    // The same pointer shows that the read found the existing bumped texture and built no second
    // one.
    EXPECT_EQ(QpMatFXMaterialGetBumpMapBumpedTexture(read), bumped);
    EXPECT_EQ(QpMatFXMaterialGetBumpMapTexture(read), bump);
    EXPECT_EQ(_qpMatFXMaterialGetConstData(read)->effects[0].data.bumpMap.invBumpWidth, 1.0f / 8);
    // Frames are not part of the payload: the source had one in both slots, and both read back as
    // null.
    EXPECT_EQ(QpMatFXMaterialGetBumpMapFrame(read), nullptr);
    EXPECT_EQ(QpMatFXMaterialGetEnvMapTexture(read), env);
    EXPECT_EQ(QpMatFXMaterialGetEnvMapFrame(read), nullptr);
    EXPECT_TRUE(QpMatFXMaterialGetEnvMapFrameBufferAlpha(read));
    EXPECT_EQ(QpMatFXMaterialGetEnvMapCoefficient(read), 0.25f);
    // dictionary, two materials: the reads keep no extra reference
    EXPECT_EQ(bumped->refCount, 2);
    EXPECT_EQ(env->refCount, 3);  // the test's, the source's and the read's
    QvTextureDestroy(env);
    QvTextureDestroy(bump);
    QvTextureDestroy(base);
    QvFrameDestroy(frame);
}

TEST_F(MatFXStreamTest, MissingTexturesLeaveHoles) {
    QpMaterial* source = Material();
    QpMatFXMaterialSetEffects(source, qpMATFXEFFECTDUALTEX);
    QvTexture* gone = MakeTexture("gone", 4, 4, 0);  // in no dictionary
    QpMatFXMaterialSetupDualTexture(source, gone, 9, 3);
    // The source still holds its own reference, so the texture is there to be written.
    QvTextureDestroy(gone);
    const Bytes payload = Payload(&materialTKList, source);

    QpMaterial* read = Material();
    // A texture that can't be found does not fail the read. The slot stays without one, and the
    // blend modes 9 and 3 still arrive.
    ASSERT_TRUE(ReadPayload(&materialTKList, payload, read));
    EXPECT_EQ(QpMatFXMaterialGetDualTexture(read), nullptr);
    uint32_t src = 0, dst = 0;
    QpMatFXMaterialGetDualBlendModes(read, &src, &dst);
    EXPECT_EQ(src, 9u);
    EXPECT_EQ(dst, 3u);
    PendingError();
}

TEST_F(MatFXStreamTest, BadPayloadsFailTheRead) {
    // A named texture in the dictionary but without a raster: the lookup succeeds, and the read
    // must fail at the later need for its pixels.
    QvTexture* rasterless = QvTextureSetName(QvTextureCreate(nullptr), "bare");
    QvTexDictionaryAddTexture(dictionary, rasterless);
    QpMaterial* withBare = Material();
    QpMatFXMaterialSetEffects(withBare, qpMATFXEFFECTBUMP);
    _qpMatFXMaterialGetConstData(withBare);
    // Build the bump payload by hand: a bumped texture without a raster.
    Bytes bareRecord = Written([&](QvStream* s) { _qpMatFXStreamWriteTexture(s, rasterless); });
    // Follows the order of a bump slot: type, slot type, coefficient, bumped texture, then a zero
    // for the absent bump texture.
    Bytes bumpPayload = Words({1, 1, Bits(1.0f)});
    bumpPayload.insert(bumpPayload.end(), bareRecord.begin(), bareRecord.end());
    test::PutWord(bumpPayload, 0);

    // Each payload breaks one rule. 3 is an effect type but not a slot type, 4 is a slot type but
    // not one that effect type 2 uses, {2, 2} ends before the slot's data, and the last has a 1
    // promising a texture that does not follow.
    const struct {
        const char* what;
        Bytes payload;
    } cases[] = {
        {"unknown slot type", Words({2, 3, 0, 0})},
        {"slot not of the effect type", Words({2, 4, 1, 1, 0, 0})},
        {"effect type 0", Words({0, 0, 0})},
        {"effect type 7", Words({7, 0, 0})},
        {"short", Words({2, 2})},
        {"bumped texture without a raster", bumpPayload},
        {"present texture without its chunk", Words({4, 4, 1, 1, 1})},
    };
    for (const auto& c : cases) {
        // A failed read may leave a partly filled material, so each case starts with a new one.
        // TearDown must still be able to destroy them all.
        QpMaterial* material = Material();
        EXPECT_FALSE(ReadPayload(&materialTKList, c.payload, material)) << c.what;
        PendingError();
    }
    // The failed read has to give back any reference its lookup took.
    EXPECT_EQ(rasterless->refCount, 1);
    QvTexDictionaryRemoveTexture(rasterless);
    QvTextureDestroy(rasterless);
}

TEST_F(MatFXStreamTest, OnlyEnabledObjectsCarryTheirWord) {
    QpAtomic* atomic = QpAtomicCreate();
    EXPECT_EQ(Payload(&atomicTKList, atomic), Bytes{});
    // A word of 0 is valid input and leaves the effects off. A word of 1 turns them on, and only
    // then does the atomic write a word itself.
    ASSERT_TRUE(ReadPayload(&atomicTKList, Words({0}), atomic));
    EXPECT_FALSE(QpMatFXAtomicQueryEffects(atomic));
    ASSERT_TRUE(ReadPayload(&atomicTKList, Words({1}), atomic));
    EXPECT_TRUE(QpMatFXAtomicQueryEffects(atomic));
    EXPECT_EQ(Payload(&atomicTKList, atomic), Words({1}));
    QpAtomicDestroy(atomic);
}

}  // namespace
