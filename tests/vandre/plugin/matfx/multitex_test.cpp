/*
 * Checks the multi-texture extension of materials and the named effects it shares: reference
 * counts, dictionaries, lookup by name or from a file, and the chunks written and read for each.
 * Effects are built with fields computed from the stage number, so values read back can be worked
 * out, and bad input is mostly a valid chunk or header with one thing wrong. The current
 * dictionary and the effect path are global, so tests that change the dictionary put the default
 * one back. The fixture holds the materials and a creation reference to each effect.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/vandre/plugin/matfx/qpmatfxfixture.h"
#include "vandre/plugin/matfx/qpmultitex.h"
#include "vandre/plugin/matfx/xbox/multitexxbox.h"
#include "tests/support/kernelfixture.h"
#include "tests/vandre/qzfsfixture.h"
#include "vandre/src/qvchunk.h"
#include "vandre/src/qvstream.h"

namespace {

using test::Bytes;

// TearDown destroys what is in these lists, so a test that does it earlier must clear the list.
// Materials go first, since they may still use the effects.
class MultiTextureTest : public test::MatFXEngineTest {
protected:
    void TearDown() override {
        for (QpMaterial* material : materials) QpMaterialDestroy(material);
        for (QpMTEffect* effect : effects) QpMTEffectDestroy(effect);
        test::MatFXEngineTest::TearDown();
    }

    // A console effect of n stages whose fields are known functions of the
    // stage; the test holds the creation reference.
    QpMTEffect* Effect(const char* name, uint32_t numStages) {
        QpMTEffect* effect = QpXboxMTEffectCreate(numStages);
        EXPECT_NE(effect, nullptr);
        QpMTEffectSetName(effect, name);
        QpXboxMTEffectConfig* config = QpXboxMTEffectGetConfig(effect);
        for (uint32_t s = 0; s < numStages; ++s) {
            QpXboxMTStage& stage = config->stages[s];
            // Values that differ by stage show up a mix-up: stage 2 has colorOp 4 + 2 = 6, and its
            // last matrix entry is 15 * 0.5 + 2 = 9.5, exact as a float.
            stage.colorOp = 4 + s;
            stage.texCoordIndex = s;
            stage.borderColor = 0xFF000000u | s;
            for (int i = 0; i < 16; ++i) stage.textureMatrix[i] = float(i) * 0.5f + float(s);
        }
        config->finalBlend.srcBlend = 0x302;
        config->finalBlend.dstBlend = 0x303;
        config->miscState = 0x80FF8040;
        // Not zero, so that a 0 after reading shows the field is not in the stream.
        config->userData = 77;
        effects.push_back(effect);
        return effect;
    }
    QpMaterial* Material() {
        materials.push_back(QpMaterialCreate());
        return materials.back();
    }

    static Bytes Payload(const void* material) {
        return SubChunk(&materialTKList, qpXBOXMULTITEXTUREPLUGINID, material);
    }
    static bool ReadPayload(const Bytes& payload, void* material) {
        return ReadSubChunk(&materialTKList, qpXBOXMULTITEXTUREPLUGINID, payload, material);
    }
    // Eight bytes: the version word, then platform, texture count, effect flag and a zero byte.
    static Bytes Header(uint32_t version, uint8_t platform, uint8_t numTextures, uint8_t hasEffect) {
        Bytes bytes;
        test::PutWord(bytes, version);
        for (uint8_t b : {platform, numTextures, hasEffect, uint8_t{0}}) bytes.push_back(b);
        return bytes;
    }

    std::vector<QpMaterial*> materials;
    std::vector<QpMTEffect*> effects;
};

TEST_F(MultiTextureTest, EffectsLiveInTheCurrentDictionary) {
    QpMTEffectDict* defaultDict = QpMTEffectDictGetCurrent();
    ASSERT_NE(defaultDict, nullptr);
    EXPECT_TRUE(QpMaterialQueryMultiTexturePlatform(qvID_XBOX));
    EXPECT_FALSE(QpMaterialQueryMultiTexturePlatform(3));
    QpMTEffect* effect = Effect("glow", 2);
    EXPECT_EQ(effect->refCount, 2);  // the creator's and the dictionary's
    EXPECT_EQ(QpMTEffectDictFindNamedEffect(defaultDict, "glow"), effect);
    EXPECT_EQ(QpMTEffectDictFindNamedEffect(defaultDict, "GLOW"), nullptr);

    QpMTEffectDict* other = QpMTEffectDictCreate();
    ASSERT_EQ(QpMTEffectDictAddEffect(other, effect), other);
    // An effect is in one dictionary at a time: adding it to another takes it out of the first, so
    // the count stays at 2.
    EXPECT_EQ(effect->refCount, 2);
    EXPECT_EQ(QpMTEffectDictFindNamedEffect(defaultDict, "glow"), nullptr);
    QpMTEffect* found = QpMTEffectFind("glow");  // not in the current one: looked for as a file
    EXPECT_EQ(found, nullptr);
    QpMTEffectDictSetCurrent(nullptr);
    found = QpMTEffectFind("glow");  // every dictionary
    EXPECT_EQ(found, effect);
    // QpMTEffectFind gives its caller a reference, which has to be destroyed;
    // QpMTEffectDictFindNamedEffect above gave none.
    EXPECT_EQ(effect->refCount, 3);
    QpMTEffectDestroy(found);

    QpMTEffect* dummy = QpMTEffectCreateDummy();
    EXPECT_EQ(dummy->dictLink.next, nullptr);
    QpMTEffectDestroy(dummy);
    QpMTEffectDictSetCurrent(other);
    EXPECT_EQ(QpMTEffectDictDestroy(other), true);
    // Destroying the current dictionary leaves none current and drops its reference to the effect,
    // but not the creator's.
    EXPECT_EQ(QpMTEffectDictGetCurrent(), nullptr);
    EXPECT_EQ(effect->refCount, 1);
    QpMTEffectDictSetCurrent(defaultDict);

    const std::string name(40, 'n');
    QpMTEffectSetName(effect, name.c_str());
    EXPECT_EQ(std::string(QpMTEffectGetName(effect)), std::string(31, 'n'));
}

TEST_F(MultiTextureTest, ThePathBufferGrows) {
    const std::string path(300, 'p');
    memory.allocations.clear();
    ASSERT_NE(QpMTEffectSetPath(path.c_str()), nullptr);
    ASSERT_EQ(memory.allocations.size(), 1u);
    // More than the 301 bytes the path and its terminator need, so the buffer has room to spare;
    // the shorter path below then fits without an allocation.
    EXPECT_EQ(memory.allocations[0].size, 634u);
    EXPECT_EQ(memory.allocations[0].hint, 0x104012Cu);
    EXPECT_EQ(std::string(QpMTEffectGetPath()), path);
    memory.allocations.clear();
    QpMTEffectSetPath("short/");
    EXPECT_TRUE(memory.allocations.empty());
    EXPECT_EQ(QpMTEffectFind("missing"), nullptr);
}

TEST_F(MultiTextureTest, AnEffectMissingFromTheDictionaryIsReadFromPathAndName) {
    test::TempDrives drives;
    test::ConsoleFileSystem files;
    QpMTEffect* effect = Effect("shine", 3);
    // A file that exists but is empty, for the lookup of "other" below.
    ASSERT_TRUE(drives.Write('D', "fx/other", ""));
    QvStream* stream = QvStreamOpen(qvSTREAMFILENAME, qvSTREAMWRITE, "d:\\fx\\shine");
    ASSERT_NE(stream, nullptr);
    ASSERT_NE(QpMTEffectStreamWrite(effect, stream), nullptr);
    QvStreamClose(stream, nullptr);

    QpMTEffectDict* defaultDict = QpMTEffectDictGetCurrent();
    // An empty dictionary is made current because the default one holds "shine", and the lookup
    // would end there without opening the file.
    QpMTEffectDict* empty = QpMTEffectDictCreate();
    QpMTEffectDictSetCurrent(empty);
    // The path ends in a backslash of its own, so that path and name together give the file
    // written above.
    ASSERT_NE(QpMTEffectSetPath("d:\\fx\\"), nullptr);
    QpMTEffect* read = QpMTEffectFind("shine");
    ASSERT_NE(read, nullptr);
    EXPECT_NE(read, effect);
    EXPECT_STREQ(QpMTEffectGetName(read), "shine");
    EXPECT_EQ(read->platformID, qvID_XBOX);
    const QpXboxMTEffectConfig* config = QpXboxMTEffectGetConfig(read);
    EXPECT_EQ(config->numStages, 3u);
    EXPECT_EQ(config->stages[2].colorOp, 6u);
    EXPECT_EQ(config->stages[2].textureMatrix[15], 9.5f);
    EXPECT_EQ(QpMTEffectFind("other"), nullptr);  // a file, but no effect in it
    EXPECT_EQ(QpMTEffectFind("gone"), nullptr);
    QpMTEffectDestroy(read);
    QpMTEffectDictSetCurrent(defaultDict);
    EXPECT_TRUE(QpMTEffectDictDestroy(empty));
}

TEST_F(MultiTextureTest, DictionaryChunksReadBackBitExact) {
    QpMTEffectDict* dict = QpMTEffectDictCreate();
    QpMTEffect* a = Effect("a", 0);
    QpMTEffect* b = Effect("bb", 3);
    QpMTEffectDictAddEffect(dict, a);
    QpMTEffectDictAddEffect(dict, b);
    // The last term grows with the stages: 136 bytes each, 408 for three.
    EXPECT_EQ(QpMTEffectStreamGetSize(b), 40 + _qvStringStreamGetSize("bb") + 16 + 3 * 136);
    const Bytes written = Written([&](QvStream* s) { QpMTEffectDictStreamWrite(dict, s); });
    // The size leaves out the 12-byte chunk header in front. An inner header takes the next 12
    // bytes, so the effect count is at offset 24.
    ASSERT_EQ(written.size(), 12 + QpMTEffectDictStreamGetSize(dict));
    EXPECT_EQ(test::WordAt(written, 0), qpID_MTEFFECTDICT);
    EXPECT_EQ(test::WordAt(written, 24), 2u);
    EXPECT_EQ(test::WordAt(written, 28), qpID_MTEFFECT);  // b first: newest at the front

    QpMTEffectDict* read = ReadBack(written, [](QvStream* s) { return QpMTEffectDictStreamRead(s); });
    ASSERT_NE(read, nullptr);
    EXPECT_NE(QpMTEffectDictGetCurrent(), read);
    QpMTEffect* readB = QpMTEffectDictFindNamedEffect(read, "bb");
    ASSERT_NE(readB, nullptr);
    // Held by the dictionary just read and by nothing else; reading leaves the current dictionary
    // as it was.
    EXPECT_EQ(readB->refCount, 1);
    EXPECT_EQ(QpMTEffectDictFindNamedEffect(QpMTEffectDictGetCurrent(), "bb"), nullptr);
    const QpXboxMTEffectConfig* config = QpXboxMTEffectGetConfig(readB);
    ASSERT_EQ(config->numStages, 3u);
    const QpXboxMTEffectConfig* source = QpXboxMTEffectGetConfig(b);
    EXPECT_EQ(std::memcmp(config->stages, source->stages, 3 * 136), 0);
    EXPECT_EQ(config->finalBlend.dstBlend, 0x303u);
    EXPECT_EQ(config->miscState, 0x80FF8040u);
    EXPECT_EQ(config->userData, 0u);  // never streamed
    EXPECT_EQ(Written([&](QvStream* s) { QpMTEffectStreamWrite(readB, s); }),
              Written([&](QvStream* s) { QpMTEffectStreamWrite(b, s); }));
    QpMTEffectDictDestroy(read);
    QpMTEffectDictDestroy(dict);
}

TEST_F(MultiTextureTest, BadDictionariesAreRefusedAndLeaveNothing) {
    QpMTEffectDict* dict = QpMTEffectDictCreate();
    QpMTEffectDictAddEffect(dict, Effect("one", 1));
    // Added last, so it is the first effect in the stream and the one the offsets below fall in.
    QpMTEffectDictAddEffect(dict, Effect("two", 2));
    const Bytes good = Written([&](QvStream* s) { QpMTEffectDictStreamWrite(dict, s); });
    QpMTEffectDictDestroy(dict);
    // Offsets: dictionary header 0, count 24, first effect (two) 28, its
    // platform 52, its name chunk 56, its extension 72, its stage count 84.
    struct Case {
        const char* what;
        size_t at;
        uint32_t word;
    } cases[] = {
        {"platform 10", 52, 10},
        {"platform 0", 52, 0},
        {"platform without a reader", 52, 3},
        {"five stages", 84, 5},
        {"more effects than written", 24, 3},
    };
    // Counted after the source dictionary is gone. Each refused read has to free all that it
    // allocated to get back to this number, including effects read before the error.
    const size_t before = memory.live.size();
    for (const Case& c : cases) {
        Bytes bad = good;
        // Overwrites one word in little-endian order and leaves the rest valid, so the refusal is
        // due to that field.
        for (int i = 0; i < 4; ++i) bad[c.at + i] = static_cast<uint8_t>(c.word >> (8 * i));
        EXPECT_EQ(ReadBack(bad, [](QvStream* s) { return QpMTEffectDictStreamRead(s); }), nullptr) << c.what;
        EXPECT_EQ(memory.live.size(), before) << c.what;
        PendingError();
    }
    // The chunk sizes still claim the 20 bytes that are missing, so the read runs into the end of
    // the data.
    Bytes cut(good.begin(), good.end() - 20);
    EXPECT_EQ(ReadBack(cut, [](QvStream* s) { return QpMTEffectDictStreamRead(s); }), nullptr);
    EXPECT_EQ(memory.live.size(), before);
    PendingError();
}

TEST_F(MultiTextureTest, MaterialSubChunks) {
    QpMaterial* bare = Material();
    EXPECT_EQ(Payload(bare), Bytes{});
    ASSERT_EQ(QpMaterialCreateMultiTexture(bare, qvID_XBOX, 0), bare);
    // No textures and no effect still give a chunk, 8 bytes of header; a material without
    // multi-texture data gives none.
    EXPECT_EQ(Payload(bare), Header(QvEngineGetVersion(), 5, 0, 0));
    EXPECT_EQ(QpMaterialGetMultiTexture(bare, 3), nullptr);

    QpMaterial* material = Material();
    QvTexDictionary* textures = QvTexDictionaryCreate();
    QvTexDictionarySetCurrent(textures);
    QvTexture* texture = MakeTexture("stone", 4, 4, 0xFF102030);
    QvTexDictionaryAddTexture(textures, texture);
    ASSERT_EQ(QpMaterialCreateMultiTexture(material, qvID_XBOX, 2), material);
    QpMultiTexture* mt = QpMaterialGetMultiTexture(material, qvID_XBOX);
    QpMultiTextureSetTexture(mt, 0, texture);
    QpMultiTextureSetTexture(mt, 0, texture);
    // Setting the same texture again lets go of the earlier reference, so the count is 2 and not
    // 3.
    EXPECT_EQ(texture->refCount, 2);
    QpMultiTextureSetCoords(mt, 0, 1);
    QpMultiTextureSetEffect(mt, Effect("glow", 1));
    const Bytes payload = Payload(material);

    QpMaterial* read = Material();
    ASSERT_TRUE(ReadPayload(payload, read));
    QpMultiTexture* readMt = QpMaterialGetMultiTexture(read, qvID_XBOX);
    ASSERT_NE(readMt, nullptr);
    EXPECT_EQ(QpMultiTextureGetNumTextures(readMt), 2u);
    EXPECT_EQ(QpMultiTextureGetTexture(readMt, 0), texture);
    EXPECT_EQ(QpMultiTextureGetTexture(readMt, 1), nullptr);
    EXPECT_EQ(QpMultiTextureGetCoords(readMt, 0), 1u);
    EXPECT_EQ(QpMultiTextureGetEffect(readMt), effects.back());
    EXPECT_EQ(Payload(read), payload);

    // An effect nobody has becomes a named stand-in.
    QpMTEffectDictRemoveEffect(effects.back());
    QpMaterial* orphan = Material();
    ASSERT_TRUE(ReadPayload(payload, orphan));
    QpMTEffect* dummy = QpMultiTextureGetEffect(QpMaterialGetMultiTexture(orphan, qvID_XBOX));
    ASSERT_NE(dummy, nullptr);
    EXPECT_EQ(dummy->platformID, 0u);
    EXPECT_STREQ(QpMTEffectGetName(dummy), "glow");
    EXPECT_EQ(dummy->refCount, 1);

    // Gives up the creation reference. The remaining ones belong to the materials, which have to
    // go before the dictionary the texture is in; clearing the list keeps TearDown from destroying
    // them again.
    QvTextureDestroy(texture);
    for (QpMaterial* m : materials) QpMaterialDestroy(m);
    materials.clear();
    QvTexDictionarySetCurrent(nullptr);
    QvTexDictionaryDestroy(textures);
}

TEST_F(MultiTextureTest, BadMaterialSubChunksAreRefused) {
    Bytes unterminated = Header(0x37002, 5, 0, 1);
    const Bytes name = Written([](QvStream* s) { _qvStringStreamWrite("abc", s); });
    unterminated.insert(unterminated.end(), name.begin(), name.end());
    // Overwrites the last 4 bytes, which are "abc" and its zero, so the string has no end within
    // its chunk.
    for (size_t i = unterminated.size() - 4; i < unterminated.size(); ++i) unterminated[i] = 'x';
    Bytes coords = Header(0x37002, 5, 1, 0);
    coords.push_back(8);
    test::PutWord(coords, 0);
    const struct {
        const char* what;
        Bytes payload;
    } cases[] = {
        {"newer engine", Header(0x37003, 5, 0, 0)},
        {"platform 10", Header(0x37002, 10, 0, 0)},
        {"unregistered platform", Header(0x37002, 4, 0, 0)},
        {"nine textures", Header(0x37002, 5, 9, 0)},
        {"coordinate set 8", coords},
        {"unterminated name", unterminated},
    };
    for (const auto& c : cases) {
        QpMaterial* material = Material();
        EXPECT_FALSE(ReadPayload(c.payload, material)) << c.what;
        EXPECT_EQ(QpMaterialGetMultiTexture(material, qvID_XBOX), nullptr) << c.what;
        // In builds that report checks, at least one of the three lists must have an entry; in
        // others all three must be empty.
        EXPECT_EQ(Messages().empty() && Asserts().empty() && Errors().empty(), !test::kReportsChecks) << c.what;
        debug.reports.clear();
        PendingError();
    }
}

}  // namespace
