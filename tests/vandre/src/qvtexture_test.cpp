/*
 * Checks texture reference counts, names, dictionaries, reading, rasters and mipmap settings
 * against a running engine. The fixture registers a plug-in whose constructor and destructor write
 * into one file-level log, and tests that read textures install a stub reader that logs its calls;
 * the assertions then compare those logs with the state of the textures. Both logs are plain
 * globals because the hooks are plain functions, so they are cleared before the plug-in is
 * registered. Ownership runs through most tests: a new texture holds one reference, adding it to a
 * dictionary takes none, and destroying the dictionary drops one.
 */
#include "vandre/src/qvtexture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/vandre/qvstartedengine.h"
#include "vandre/src/plcore/qverror.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvtexread.h"

namespace {

// A texture plug-in that records the count each texture has while its
// constructor and destructor run, and which textures went.
struct PluginLog {
    // Stays at -1 until the plug-in has been registered.
    int32_t offset = -1;
    std::vector<int32_t> constructCounts;
    std::vector<int32_t> destructCounts;
    std::vector<std::string> destroyedNames;
};
PluginLog plugin;

// The tests expect a logged 1 here, which holds only if the count is set before the plug-in
// constructors run.
void* RecordConstruct(void* object, int32_t, int32_t) {
    plugin.constructCounts.push_back(static_cast<QvTexture*>(object)->refCount);
    return object;
}

void* RecordDestruct(void* object, int32_t, int32_t) {
    auto* texture = static_cast<QvTexture*>(object);
    plugin.destructCounts.push_back(texture->refCount);
    // Copies the name into a string, because the texture's own buffer does not outlive its
    // destruction.
    plugin.destroyedNames.push_back(texture->name);
    return object;
}

// One entry per reader call, name and mask joined by a bar: reading "sky" with mask "skymask" logs
// "sky|skymask".
std::vector<std::string> readCalls;
// Makes the texture the stub reader hands back. While it is null the reader logs the call and
// finds nothing, which is how the failure tests work.
QvTexture* (*readResult)(const char*) = nullptr;

QvTexture* RecordingRead(const char* name, const char* maskName) {
    // A null mask is spelled out, since building a string from a null pointer is undefined. It
    // also keeps a null mask distinct from an empty one.
    readCalls.push_back(std::string(name) + "|" + (maskName != nullptr ? maskName : "<null>"));
    return readResult != nullptr ? readResult(name) : nullptr;
}

// Chains the calls because setting a name returns the texture. The signature matches readResult,
// so the same function can serve as the stub reader's source of textures.
QvTexture* MakeNamed(const char* name) { return QvTextureSetName(QvTextureCreate(nullptr), name); }

class QvTextureTest : public test::StartedEngineTest {
protected:
    QvTextureTest() : StartedEngineTest(4096) {}

    void RegisterExtensions() override {
        // Reset comes before registration: assigning a fresh log afterwards would wipe the offset
        // just stored.
        plugin = PluginLog();
        plugin.offset = QvTextureRegisterPlugin(4, 0x7720, RecordConstruct, RecordDestruct, nullptr);
        readCalls.clear();
        readResult = nullptr;
    }

    // A texture in the given dictionary (none: in no dictionary).
    QvTexture* Named(const char* name, QvTexDictionary* dictionary = nullptr) {
        QvTexture* texture = MakeNamed(name);
        // The dictionary takes no reference of its own, so the single one from creation is what it
        // drops when it is destroyed. Callers that pass a dictionary need not free the texture
        // themselves.
        if (dictionary != nullptr) QvTexDictionaryAddTexture(dictionary, texture);
        return texture;
    }

    // Lists names in the order the dictionary walks them, newest first, so comparisons with the
    // result check order as well as content.
    static std::vector<std::string> NamesOf(QvTexDictionary* dictionary) {
        std::vector<std::string> names;
        QvTexDictionaryForAllTextures(
            dictionary,
            [](QvTexture* texture, void* data) {
                static_cast<std::vector<std::string>*>(data)->push_back(texture->name);
                // Returning the texture keeps the walk going; a null would end it after the first
                // name.
                return texture;
            },
            &names);
        return names;
    }
};

TEST_F(QvTextureTest, NewTextureHasOneReferenceWrapAndNearest) {
    QvTexture* texture = QvTextureCreate(nullptr);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->refCount, 1);
    EXPECT_STREQ(QvTextureGetName(texture), "");
    EXPECT_STREQ(QvTextureGetMaskName(texture), "");
    // The low byte is the filter mode, and the next two groups of 4 bits are the U and V
    // addressing: 0x1101 reads as filter 1 with addressing 1 in both directions.
    EXPECT_EQ(texture->filterAndAddressing, 0x1101u);
    EXPECT_EQ(QvTextureGetFilterMode(texture), 1);
    EXPECT_EQ(QvTextureGetAddressing(texture), 1);
    EXPECT_EQ(QvTextureGetDictionary(texture), nullptr);
    EXPECT_EQ(QvTextureGetRaster(texture), nullptr);
    EXPECT_TRUE(QvTextureValidatePlugins(texture));
    EXPECT_EQ(plugin.constructCounts, std::vector<int32_t>{1});
    EXPECT_TRUE(QvTextureDestroy(texture));
    // The destructors see a count of 1.
    EXPECT_EQ(plugin.destructCounts, std::vector<int32_t>{1});
    EXPECT_TRUE(Asserts().empty());
}

TEST_F(QvTextureTest, FilterAndAddressingSettersTouchOnlyTheirBits) {
    QvTexture* texture = QvTextureCreate(nullptr);
    ASSERT_NE(texture, nullptr);
    // The upper half must come through every setter unchanged; the final check on the whole word
    // proves it.
    texture->filterAndAddressing |= 0xABCD0000u;  // bits no setter owns

    QvTextureSetAddressingU(texture, 1);
    QvTextureSetAddressingV(texture, 3);
    EXPECT_EQ(QvTextureGetAddressingU(texture), 1);
    EXPECT_EQ(QvTextureGetAddressingV(texture), 3);
    // U is 1 and V is 3, so there is no common value to return, and 0 reports the mismatch.
    EXPECT_EQ(QvTextureGetAddressing(texture), 0);

    QvTextureSetAddressing(texture, 0x13);  // only the low 4 bits count
    EXPECT_EQ(QvTextureGetAddressing(texture), 3);
    // 0x106 is cut to its low byte, 6. With addressing 3 in both directions and the untouched
    // upper half, the word becomes 0xABCD3306.
    QvTextureSetFilterMode(texture, 0x106);
    EXPECT_EQ(QvTextureGetFilterMode(texture), 6);
    EXPECT_EQ(texture->filterAndAddressing, 0xABCD3306u);
    QvTextureDestroy(texture);
}

TEST_F(QvTextureTest, NamesKeepAtMost31Characters) {
    QvTexture* texture = QvTextureCreate(nullptr);
    const std::string name31(31, 'a');
    EXPECT_EQ(QvTextureSetName(texture, name31.c_str()), texture);
    EXPECT_EQ(QvTextureGetName(texture), name31);
    EXPECT_TRUE(Errors().empty());

    // The X sits at index 31, the first character that no longer fits once the terminator has its
    // place in a 32-byte buffer. The message checked below quotes that character.
    const std::string name40 = std::string(31, 'b') + "XYZWVUTSR";
    EXPECT_EQ(QvTextureSetMaskName(texture, name40.c_str()), texture);
    EXPECT_EQ(QvTextureGetMaskName(texture), std::string(31, 'b'));
    EXPECT_EQ(PendingError().errorCode, E_QV_STRING_TRUNCATION);
    // The error code is checked in every build, the message text only where checks are reported.
    if constexpr (test::kReportsChecks) {
        ASSERT_EQ(Errors().size(), 1u);
        EXPECT_NE(Errors()[0].find("strlen(" + name40 + ") >= 32; truncating at character #31  == X"),
                  std::string::npos);
    }
    QvTextureDestroy(texture);
}

TEST_F(QvTextureTest, NameComparisonFoldsOnlyAsciiLetters) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    // The last two rows guard against folding by flipping one bit. 0xE9 and 0xC9 differ by 0x20,
    // exactly as 'a' and 'A' do, and so do '[' and '{'; none of these pairs may match. The "wall"
    // and "walls" rows try a prefix on either side.
    const Case cases[] = {
        {"wall_01", "WALL_01", true},
        {"wall", "WALLS", false},
        {"walls", "wall", false},
        {"", "", true},
        {"\xe9t\xe9", "\xc9T\xc9", false},  // accented letters of an 8-bit code page
        {"a[", "A{", false},                // only a-z fold, not the codes beside them
    };
    for (const Case& c : cases)
        EXPECT_EQ(_qvTextureStringCompare(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

TEST_F(QvTextureTest, FreshModuleHasOneCurrentDictionaryThatSearchesNewestFirst) {
    QvTexDictionary* current = QvTexDictionaryGetCurrent();
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->object.type, 6);
    int32_t count = 0;
    QvTexDictionaryForAllTexDictionaries(
        [](QvTexDictionary* d, void* n) {
            ++*static_cast<int32_t*>(n);
            return d;
        },
        &count);
    EXPECT_EQ(count, 1);

    QvTexture* older = Named("Brick", current);
    // Differs from the first name only in case, so it counts as a duplicate. It is reported but
    // still added, and it hides the older texture from lookups.
    QvTexture* newer = Named("BRICK", current);
    EXPECT_EQ(QvTexDictionaryFindNamedTexture(current, "brick"), newer);
    EXPECT_EQ(QvTexDictionaryFindNamedTexture(current, "bric"), nullptr);
    if constexpr (test::kReportsChecks) {
        EXPECT_TRUE(OnlyReport(qvDEBUGMESSAGE, "Texture name \"BRICK\" already exist in the dictionary."));
    }
    EXPECT_EQ(NamesOf(current), (std::vector<std::string>{"BRICK", "Brick"}));
    EXPECT_EQ(older->refCount, 1);  // adding takes no reference
}

TEST_F(QvTextureTest, AddingToASecondDictionaryMovesTheTexture) {
    QvTexDictionary* first = QvTexDictionaryCreate();
    QvTexDictionary* second = QvTexDictionaryCreate();
    QvTexture* texture = Named("stone", first);
    Named("other", first);
    // No removal is needed first: the add itself takes the texture out of its old dictionary,
    // leaving only "other" there.
    EXPECT_EQ(QvTexDictionaryAddTexture(second, texture), texture);
    EXPECT_EQ(QvTextureGetDictionary(texture), second);
    EXPECT_EQ(NamesOf(first), std::vector<std::string>{"other"});
    EXPECT_EQ(NamesOf(second), std::vector<std::string>{"stone"});

    EXPECT_EQ(QvTexDictionaryRemoveTexture(texture), texture);
    EXPECT_EQ(QvTextureGetDictionary(texture), nullptr);
    EXPECT_TRUE(NamesOf(second).empty());
    EXPECT_EQ(QvTexDictionaryRemoveTexture(texture), texture);  // a second time changes nothing
    QvTextureDestroy(texture);
    QvTexDictionaryDestroy(first);
    QvTexDictionaryDestroy(second);
    EXPECT_TRUE(Asserts().empty());
}

TEST_F(QvTextureTest, DestroyingADictionaryDropsOneReferenceOfEachTexture) {
    QvTexDictionary* dictionary = QvTexDictionaryCreate();
    QvTexDictionarySetCurrent(dictionary);
    QvRaster* raster = QvRasterCreate(16, 16, 0, qvRASTERTYPETEXTURE);
    ASSERT_NE(raster, nullptr);
    QvTexture* alone = QvTextureCreate(raster);
    QvTextureSetName(alone, "alone");
    QvTexDictionaryAddTexture(dictionary, alone);
    QvTexture* shared = Named("shared", dictionary);
    // Raises the count to 2, so destroying the dictionary brings it to 1 instead of freeing the
    // texture.
    QvTextureAddRef(shared);

    EXPECT_TRUE(QvTexDictionaryDestroy(dictionary));
    EXPECT_EQ(QvTexDictionaryGetCurrent(), nullptr);
    EXPECT_EQ(plugin.destroyedNames, std::vector<std::string>{"alone"});
    // The survivor is detached: freeing it later touches no released record.
    EXPECT_EQ(shared->refCount, 1);
    EXPECT_EQ(QvTextureGetDictionary(shared), nullptr);
    // A new dictionary may be given the memory just released, so a stale link left in the survivor
    // could show up as damage here.
    QvTexDictionary* reused = QvTexDictionaryCreate();
    EXPECT_TRUE(QvTextureDestroy(shared));
    EXPECT_TRUE(NamesOf(reused).empty());
    QvTexDictionaryDestroy(reused);
    EXPECT_TRUE(Asserts().empty());
}

TEST_F(QvTextureTest, ForAllTexturesLetsTheCallbackFreeAndStops) {
    QvTexDictionary* dictionary = QvTexDictionaryCreate();
    Named("a", dictionary);
    Named("b", dictionary);
    Named("c", dictionary);
    QvTexDictionaryForAllTextures(
        dictionary,
        [](QvTexture* texture, void*) {
            // Each texture has one reference, so this frees it and takes it out of the list being
            // walked. The walk must therefore have fetched the next entry before making the call.
            QvTextureDestroy(texture);
            return texture;
        },
        nullptr);
    EXPECT_TRUE(NamesOf(dictionary).empty());

    Named("d", dictionary);
    Named("e", dictionary);
    int32_t calls = 0;
    QvTexDictionaryForAllTextures(
        dictionary,
        [](QvTexture*, void* n) -> QvTexture* {
            ++*static_cast<int32_t*>(n);
            return nullptr;
        },
        &calls);
    // Two textures are present, but the null returned for the first one ends the walk.
    EXPECT_EQ(calls, 1);
    QvTexDictionaryDestroy(dictionary);
}

TEST_F(QvTextureTest, ReadFindsALoadedTextureWithoutReading) {
    QvTextureSetReadCallBack(RecordingRead);
    QvTexture* loaded = Named("Grass", QvTexDictionaryGetCurrent());
    EXPECT_EQ(QvTextureRead("GRASS", nullptr), loaded);
    // A hit adds a reference for the caller: 1 from creation plus 1 from the read.
    EXPECT_EQ(loaded->refCount, 2);
    EXPECT_TRUE(readCalls.empty());
}

TEST_F(QvTextureTest, ReadPutsANewTextureIntoTheCurrentDictionary) {
    QvTextureSetReadCallBack(RecordingRead);
    readResult = MakeNamed;
    QvTexture* texture = QvTextureRead("sky", "skymask");
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(readCalls, std::vector<std::string>{"sky|skymask"});
    // The count stays at 1 because a freshly read texture hands its creation reference to the
    // caller, and joining the dictionary adds none.
    EXPECT_EQ(texture->refCount, 1);
    EXPECT_EQ(QvTextureGetDictionary(texture), QvTexDictionaryGetCurrent());

    QvTexDictionarySetCurrent(nullptr);
    QvTexture* loose = QvTextureRead("cloud", nullptr);
    ASSERT_NE(loose, nullptr);
    EXPECT_EQ(QvTextureGetDictionary(loose), nullptr);
    // With no current dictionary every dictionary is searched.
    EXPECT_EQ(QvTextureRead("SKY", nullptr), texture);
    // No dictionary holds this texture, so nothing else would free it.
    QvTextureDestroy(loose);
}

TEST_F(QvTextureTest, ReadThatFindsNothingRaisesTheError) {
    QvTextureSetReadCallBack(RecordingRead);
    EXPECT_EQ(QvTextureRead("missing", nullptr), nullptr);
    EXPECT_EQ(readCalls, std::vector<std::string>{"missing|<null>"});
    EXPECT_EQ(PendingError().errorCode, E_QV_READTEXMASK);
    if constexpr (test::kReportsChecks) {
        ASSERT_EQ(Errors().size(), 1u);
        // The "(null)" is the library's own text for a missing mask; the "<null>" above comes from
        // the stub reader.
        EXPECT_NE(Errors()[0].find("Unable to read Texture missing / Mask (null)"), std::string::npos);
    }
}

TEST_F(QvTextureTest, DefaultFindSearchesOnlyTheCurrentDictionary) {
    QvTextureSetReadCallBack(RecordingRead);
    QvTexDictionary* other = QvTexDictionaryCreate();
    Named("rock", other);
    QvTexDictionary* empty = QvTexDictionaryCreate();
    QvTexDictionarySetCurrent(empty);
    EXPECT_EQ(QvTextureRead("rock", nullptr), nullptr);
    // One reader call shows that the lookup missed, although "rock" is loaded in a dictionary that
    // is not current.
    EXPECT_EQ(readCalls.size(), 1u);
    QvTexDictionaryDestroy(other);
    QvTexDictionaryDestroy(empty);
}

TEST_F(QvTextureTest, SetRasterGoesThroughTheDevice) {
    QvTexture* texture = QvTextureCreate(nullptr);
    QvRaster* raster = QvRasterCreate(8, 8, 0, qvRASTERTYPETEXTURE);
    ASSERT_NE(raster, nullptr);
    EXPECT_EQ(QvTextureSetRaster(texture, raster), texture);
    EXPECT_EQ(QvTextureGetRaster(texture), raster);
    // Setting null only detaches the raster and does not destroy it, which is why it can be
    // attached again below.
    EXPECT_EQ(QvTextureSetRaster(texture, nullptr), texture);
    EXPECT_EQ(QvTextureGetRaster(texture), nullptr);
    QvTextureSetRaster(texture, raster);
    QvTextureDestroy(texture);  // takes the raster with it
    EXPECT_TRUE(Asserts().empty());
}

TEST_F(QvTextureTest, DefaultMipmapNamesGainALevelSuffix) {
    struct Case {
        uint8_t level;
        const char* mask;
        const char* name;
        const char* maskAfter;
    };
    // The suffix is "m" and the level as one hexadecimal digit, so level 10 gives "wallma" and 15
    // gives "wallmf". Level 0 and level 16, which needs two digits, leave both names alone yet
    // still succeed. An empty mask stays empty instead of becoming a bare suffix.
    const Case cases[] = {
        {0, "mask", "wall", "mask"},  {1, "mask", "wallm1", "maskm1"},
        {10, "", "wallma", ""},       {15, "mask", "wallmf", "maskmf"},
        {16, "mask", "wall", "mask"},
    };
    for (const Case& c : cases) {
        // Names are edited in place, so each row starts from fresh buffers with room for the two
        // added characters.
        char name[40] = "wall";
        char mask[40];
        std::snprintf(mask, sizeof mask, "%s", c.mask);
        EXPECT_TRUE(QvTextureGenerateMipmapName(name, mask, c.level, 4));
        EXPECT_STREQ(name, c.name) << int(c.level);
        EXPECT_STREQ(mask, c.maskAfter) << int(c.level);
    }
    char name[40] = "wall";
    EXPECT_TRUE(TextureDefaultMipmapName(name, nullptr, 2, 0));
    EXPECT_STREQ(name, "wallm2");

    QvTextureSetMipmapNameCallBack(nullptr);
    // Without a name callback the call reports failure.
    EXPECT_FALSE(QvTextureGenerateMipmapName(name, nullptr, 1, 0));
}

TEST_F(QvTextureTest, MipmapSwitchesAndGenerationCallback) {
    EXPECT_FALSE(QvTextureGetMipmapping());
    EXPECT_FALSE(QvTextureGetAutoMipmapping());
    // Switches on both flags at once, whereas the public setter below clears automatic generation
    // and leaves mipmapping on.
    _qvTextureSetAutoMipMapState(true);
    EXPECT_TRUE(QvTextureGetMipmapping());
    EXPECT_TRUE(_qvTextureGetAutoMipMapState());
    QvTextureSetAutoMipmapping(false);
    EXPECT_TRUE(QvTextureGetMipmapping());
    EXPECT_FALSE(QvTextureGetAutoMipmapping());

    // The callback receives no user data pointer, so it shares state through statics, which a
    // lambda can use without capturing.
    static QvRaster* generatedFor = nullptr;
    static bool succeed = true;
    QvTextureSetMipmapGenerationCallBack([](QvRaster* raster, QvImage*) -> QvRaster* {
        generatedFor = raster;
        return succeed ? raster : nullptr;
    });
    QvRaster* raster = QvRasterCreate(8, 8, 0, qvRASTERTYPETEXTURE);
    EXPECT_TRUE(QvTextureRasterGenerateMipmaps(raster, nullptr));
    EXPECT_EQ(generatedFor, raster);
    succeed = false;
    EXPECT_FALSE(QvTextureRasterGenerateMipmaps(raster, nullptr));
    QvRasterDestroy(raster);
}

TEST_F(QvTextureTest, CloseWithOnlyTheDefaultDictionaryRaisesNoAssertion) {
    Named("kept", QvTexDictionaryGetCurrent());
    ASSERT_TRUE(QvEngineStop());
    EXPECT_TRUE(Asserts().empty());
    // Stopping the engine destroys the default dictionary and with it the texture's last
    // reference. The log is a global, so it can still be read afterwards.
    EXPECT_EQ(plugin.destroyedNames, std::vector<std::string>{"kept"});
}

TEST_F(QvTextureTest, CloseWithAnotherDictionaryLeftAsserts) {
    // Left undestroyed on purpose: the stop still succeeds and only reports the leftover.
    QvTexDictionaryCreate();
    ASSERT_TRUE(QvEngineStop());
    if constexpr (test::kReportsChecks) {
        EXPECT_TRUE(OnlyReport(qvDEBUGASSERT, "FALSE == texDictsExistOnShutdown"));
    }
}

TEST_F(QvTextureTest, UnlinkedDictionaryLeavesTheRingAndStopsBeingCurrent) {
    QvTexDictionary* dictionary = QvTexDictionaryCreate();
    Named("tile", dictionary);
    // With no current dictionary a read searches the whole ring, so whether "tile" is found
    // depends only on the dictionary being linked.
    QvTexDictionarySetCurrent(nullptr);
    // Despite its name, this call takes the dictionary out of the ring; QvTexDictionaryLink puts
    // it back.
    EXPECT_TRUE(QvTexDictionaryAddLink(dictionary));
    QvTextureSetReadCallBack(RecordingRead);
    EXPECT_EQ(QvTextureRead("tile", nullptr), nullptr);  // no longer searched
    EXPECT_TRUE(QvTexDictionaryLink(dictionary));
    QvTexture* found = QvTextureRead("tile", nullptr);
    EXPECT_NE(found, nullptr);
    QvTexDictionarySetCurrent(dictionary);
    // Unlinking the current dictionary also clears the current pointer, so later reads cannot
    // reach it that way.
    QvTexDictionaryAddLink(dictionary);
    EXPECT_EQ(QvTexDictionaryGetCurrent(), nullptr);
    QvTexDictionaryLink(dictionary);
    // Gives back the reference taken by the successful read; the dictionary then drops the last
    // one.
    QvTextureDestroy(found);
    QvTexDictionaryDestroy(dictionary);
}

}  // namespace
