// UV animation of materials: animations and their references, slots and the
// matrices kept in line with them, the apply order, copies, the material
// sub-chunk with linking by name, and the "UVAnim" dictionaries.
#include "vandre/plugin/uvanim/qpuvanim.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "tests/vandre/plugin/uvanim/uvanimfixture.h"
#include "vandre/tool/dict/qzdict.h"
#include "vandre/world/qpmaterial.h"

namespace {

using test::Bytes;

const std::vector<float> kIdentity = {1, 0, 0, 1, 0, 0};

class UVAnimTest : public test::UVAnimEngineTest {
protected:
    void TearDown() override {
        for (QpMaterial* material : materials) QpMaterialDestroy(material);
        for (QpUVAnim* anim : anims) QpUVAnimDestroy(anim);
        test::UVAnimEngineTest::TearDown();
    }
    QpMaterial* Material() { return materials.emplace_back(UVMaterial()); }
    QpUVAnim* Keep(QpUVAnim* anim) { return anims.emplace_back(anim); }
    // A linear animation moving u by `du` over one second on one set.
    QpUVAnim* Slide(const char* name, float du, uint32_t set = 0) {
        return Keep(TwoKeyAnim(name, qpUVANIMLINEARKEYFRAMES, {set}, {kIdentity}, {{1, 0, 0, 1, du, 0}}));
    }
    static uint32_t RefCount(const QpUVAnim* anim) {
        return static_cast<const QpUVAnimCustomData*>(anim->customData)->refCount;
    }
    static Bytes Payload(const QpMaterial* material) { return SubChunk(&materialTKList, qpUVANIMPLUGINID, material); }
    static bool Read(const Bytes& payload, QpMaterial* material) {
        return ReadSubChunk(&materialTKList, qpUVANIMPLUGINID, payload, material);
    }
    static Bytes NamesPayload(uint32_t mask, std::initializer_list<const char*> names) {
        Bytes b;
        test::PutWord(b, qvID_STRUCT);
        test::PutWord(b, uint32_t(4 + 32 * names.size()));
        test::PutWord(b, 0x1C02002D);  // the library stamp of 0x37002, build 0x2D
        test::PutWord(b, mask);
        for (const char* name : names) {
            char field[32] = {};
            std::strncpy(field, name, 31);
            b.insert(b.end(), field, field + 32);
        }
        return b;
    }

    std::vector<QpMaterial*> materials;
    std::vector<QpUVAnim*> anims;
};

TEST_F(UVAnimTest, CreateKeepsThirtyOneCharactersAndCountsReferences) {
    const uint32_t map[8] = {1};
    QpUVAnim* anim = Keep(QpUVAnimCreate("a-name-of-forty-characters-0123456789abc", 1, 2, 1.0f, map,
                                         qpUVANIMPARAMKEYFRAMES));
    ASSERT_NE(anim, nullptr);
    EXPECT_EQ(std::string(QpUVAnimGetName(anim)), std::string("a-name-of-forty-characters-0123456789abc", 31));
    EXPECT_EQ(QzAnimAnimationGetTypeID(anim), qpUVANIMPARAMKEYFRAMEID);
    EXPECT_EQ(RefCount(anim), 1u);
    EXPECT_EQ(QpUVAnimAddRef(anim), anim);
    EXPECT_TRUE(QpUVAnimDestroy(anim));
    EXPECT_EQ(RefCount(anim), 1u);
    // Refused: another keyframe type, no nodes, more nodes than the map holds.
    EXPECT_EQ(QpUVAnimCreate("x", 1, 2, 1.0f, map, QpUVAnimKeyFrameType(2)), nullptr);
    EXPECT_EQ(QpUVAnimCreate("x", 0, 2, 1.0f, map, qpUVANIMLINEARKEYFRAMES), nullptr);
    EXPECT_EQ(QpUVAnimCreate("x", 9, 18, 1.0f, map, qpUVANIMLINEARKEYFRAMES), nullptr);
}

TEST_F(UVAnimTest, SlotsKeepTheMatricesInLineAndAFullSlotIsRefused) {
    QpMaterial* material = Material();
    QpUVAnim* onSet1 = Slide("one", 0.5f, 1);
    EXPECT_FALSE(QpMaterialUVAnimExists(material));
    ASSERT_EQ(QpMaterialSetUVAnim(material, onSet1, 2), material);
    ASSERT_EQ(QpMaterialSetUVAnim(material, onSet1, 6), material);
    EXPECT_EQ(RefCount(onSet1), 3u);
    EXPECT_TRUE(QpMaterialUVAnimExists(material));
    QvMatrix *base, *dual;
    QpMaterialUVAnimApplyUpdate(material);
    MatricesOf(material, &base, &dual);
    EXPECT_EQ(base, nullptr);  // nothing animates set 0
    ASSERT_NE(dual, nullptr);
    EXPECT_EQ(Map(dual, 0, 0).x, 0.0f);

    // A taken slot: null, no new reference, the slot's interpolator kept.
    QzAnimInterpolator* held = QpMaterialUVAnimGetInterpolator(material, 2);
    EXPECT_EQ(QpMaterialSetUVAnim(material, Slide("two", 1.0f), 2), nullptr);
    EXPECT_EQ(QpMaterialUVAnimGetInterpolator(material, 2), held);
    EXPECT_EQ(QpMaterialSetUVAnim(material, onSet1, 8), nullptr);
    EXPECT_EQ(RefCount(onSet1), 3u);

    // Time runs through every slot; both slide u by 0.5 x 0.5 on set 1.
    QpMaterialUVAnimAddAnimTime(material, 0.5f);
    QpMaterialUVAnimApplyUpdate(material);
    MatricesOf(material, &base, &dual);
    EXPECT_FLOAT_EQ(Map(dual, 0, 0).x, 0.5f);
    QpMaterialUVAnimSubAnimTime(material, 0.25f);
    QpMaterialUVAnimApplyUpdate(material);
    EXPECT_FLOAT_EQ(Map(dual, 0, 0).x, 0.25f);
    QpMaterialUVAnimSetCurrentTime(material, 0.0f);
    QpMaterialUVAnimApplyUpdate(material);
    EXPECT_FLOAT_EQ(Map(dual, 0, 0).x, 0.0f);
}

TEST_F(UVAnimTest, LaterNodesActFirstAndNodesOnSetTwoOrMoreDoNothing) {
    QpMaterial* material = Material();
    // Node 0 doubles, node 1 moves u by 1, node 2 (set 2) would move v by 5.
    const std::vector<float> doubling = {2, 0, 0, 2, 0, 0};
    const std::vector<float> moving = {1, 0, 0, 1, 1, 0};
    const std::vector<float> nowhere = {1, 0, 0, 1, 0, 5};
    QpUVAnim* anim = Keep(TwoKeyAnim("pair", qpUVANIMLINEARKEYFRAMES, {0, 0, 2}, {doubling, moving, nowhere},
                                     {doubling, moving, nowhere}));
    ASSERT_EQ(QpMaterialSetUVAnim(material, anim, 0), material);
    QpMaterialUVAnimApplyUpdate(material);
    QvMatrix *base, *dual;
    MatricesOf(material, &base, &dual);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(dual, nullptr);
    const QvV2d p = Map(base, 1, 1);
    EXPECT_FLOAT_EQ(p.x, 4.0f);  // (1 + 1) x 2, not 1 x 2 + 1
    EXPECT_FLOAT_EQ(p.y, 2.0f);
    // A second slot's transform acts before the first slot's.
    ASSERT_EQ(QpMaterialSetUVAnim(material, Keep(TwoKeyAnim("half", qpUVANIMLINEARKEYFRAMES, {0},
                                                             {{0.5f, 0, 0, 0.5f, 0, 0}}, {{0.5f, 0, 0, 0.5f, 0, 0}})),
                                  1),
              material);
    QpMaterialUVAnimApplyUpdate(material);
    EXPECT_FLOAT_EQ(Map(base, 1, 1).x, 3.0f);  // (0.5 + 1) x 2
}

TEST_F(UVAnimTest, ACopiedMaterialAnimatesAsItsSourceDoes) {
    QpMaterial* source = Material();
    QpUVAnim* anim = Slide("slide", 1.0f);
    ASSERT_EQ(QpMaterialSetUVAnim(source, anim, 3), source);
    QpMaterialUVAnimAddAnimTime(source, 0.25f);
    QpMaterial* copy = materials.emplace_back(QpMaterialClone(source));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(RefCount(anim), 3u);
    EXPECT_NE(QpMaterialUVAnimGetInterpolator(copy, 3), QpMaterialUVAnimGetInterpolator(source, 3));
    QpMaterialUVAnimAddAnimTime(copy, 0.25f);
    QpMaterialUVAnimApplyUpdate(copy);
    QvMatrix *base, *dual;
    MatricesOf(copy, &base, &dual);
    ASSERT_NE(base, nullptr);
    EXPECT_FLOAT_EQ(Map(base, 0, 0).x, 0.5f);
}

TEST_F(UVAnimTest, TheSubChunkNamesTheUsedSlotsAndLinksThemByName) {
    QpMaterial* material = Material();
    EXPECT_EQ(Payload(material), Bytes{});
    QpUVAnim* first = Slide("first", 1.0f);
    QpUVAnim* second = Slide("second", 2.0f, 1);
    QpMaterialSetUVAnim(material, second, 5);
    QpMaterialSetUVAnim(material, first, 1);
    const Bytes payload = Payload(material);
    EXPECT_EQ(payload, NamesPayload(0x22, {"first", "second"}));

    // Linked in the current dictionary: the same animations, one more reference each.
    QzDict* dict = QzDictSchemaCreateDict(QpUVAnimGetDictSchema());
    QzDictAddEntry(dict, first);
    QzDictAddEntry(dict, second);
    QzDictSchemaSetCurrentDict(QpUVAnimGetDictSchema(), dict);
    QpMaterial* back = Material();
    ASSERT_TRUE(Read(payload, back));
    EXPECT_EQ(QzAnimInterpolatorGetCurrentAnim(QpMaterialUVAnimGetInterpolator(back, 1)), first);
    EXPECT_EQ(QzAnimInterpolatorGetCurrentAnim(QpMaterialUVAnimGetInterpolator(back, 5)), second);
    EXPECT_EQ(RefCount(first), 4u);  // ours, the dictionary's and two slots
    EXPECT_EQ(Payload(back), payload);
    QvMatrix *base, *dual;
    QpMaterialUVAnimApplyUpdate(back);
    MatricesOf(back, &base, &dual);
    EXPECT_NE(base, nullptr);
    EXPECT_NE(dual, nullptr);

    // A name the dictionary lacks: a stand-by identity of that name, and a report.
    QpMaterial* missing = Material();
    ASSERT_TRUE(Read(NamesPayload(0x1, {"absent"}), missing));
    EXPECT_TRUE(OnlyReport(qvDEBUGMESSAGE, "UV anim 'absent' not found in current UV anim dictionary"));
    QzAnimInterpolator* standBy = QpMaterialUVAnimGetInterpolator(missing, 0);
    ASSERT_NE(standBy, nullptr);
    EXPECT_STREQ(QpUVAnimGetName(QzAnimInterpolatorGetCurrentAnim(standBy)), "absent");
    QpMaterialUVAnimAddAnimTime(missing, 0.5f);
    QpMaterialUVAnimApplyUpdate(missing);
    MatricesOf(missing, &base, &dual);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(Map(base, 0.25f, 0.75f).x, 0.25f);
    EXPECT_EQ(Map(base, 0.25f, 0.75f).y, 0.75f);

    // Without a current dictionary, the other report.
    QzDictDestroy(dict);
    debug.reports.clear();
    ASSERT_TRUE(Read(NamesPayload(0x80, {"first"}), Material()));
    EXPECT_TRUE(OnlyReport(qvDEBUGMESSAGE,
                           "No current UV animation dictionary; could not locate anim 'first' to link to material"));
}

TEST_F(UVAnimTest, BadSubChunksFailTheRead) {
    Bytes longName = NamesPayload(0x1, {"x"});
    std::memset(&longName[16], 'y', 32);  // 32 bytes, no zero: read as its first 31
    const struct {
        const char* what;
        Bytes payload;
        bool reads;
    } cases[] = {
        {"mask bit 8", NamesPayload(0x100, {"a"}), false},
        {"mask bit 31", NamesPayload(0x80000001u, {"a", "b"}), false},
        {"more names than bytes", NamesPayload(0x3, {"a"}), false},
        {"a name of 32 bytes", longName, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QpMaterial* material = Material();
        EXPECT_EQ(Read(c.payload, material), c.reads);
        if (c.reads) {
            EXPECT_EQ(std::string(QpUVAnimGetName(QzAnimInterpolatorGetCurrentAnim(
                          QpMaterialUVAnimGetInterpolator(material, 0)))),
                      std::string(31, 'y'));
        }
    }
}

TEST_F(UVAnimTest, DictionariesStreamTheirAnimationsWithNamesAndReferences) {
    QzDictSchema* schema = QpUVAnimGetDictSchema();
    ASSERT_NE(schema, nullptr);
    EXPECT_STREQ(schema->name, "UVAnim");
    QzDict* dict = QzDictSchemaCreateDict(schema);
    QzDictAddEntry(dict, Slide("wave", 0.5f));
    QzDictAddEntry(dict, Keep(TwoKeyAnim("turn", qpUVANIMPARAMKEYFRAMES, {0, 1}, {{0, 1, 1, 0, 0, 0}, {0, 1, 1, 0, 0, 0}},
                                         {{1, 1, 1, 0, 0, 0}, {2, 1, 1, 0, 0, 0}})));
    const Bytes bytes = Written([&](QvStream* s) { QzDictStreamWrite(dict, s); });
    QzDictDestroy(dict);

    QzDict* back = ReadBack(bytes, [&](QvStream* s) { return QzDictSchemaStreamReadDict(schema, s); });
    ASSERT_NE(back, nullptr);
    QpUVAnim* turn = static_cast<QpUVAnim*>(QzDictFindNamedEntry(back, "turn"));
    ASSERT_NE(turn, nullptr);
    EXPECT_EQ(RefCount(turn), 1u);  // the dictionary's
    EXPECT_EQ(static_cast<const QpUVAnimCustomData*>(turn->customData)->nodeToUVChannelMap[1], 1u);
    EXPECT_EQ(Written([&](QvStream* s) { QzDictStreamWrite(back, s); }), bytes);
    // Left for the engine's close, which destroys the schema's dictionaries.
    QzDictSchemaSetCurrentDict(schema, back);

    Bytes old = bytes;
    const uint8_t stamp35FFF[] = {0x2D, 0x00, 0xFF, 0x17};  // the STRUCT chunk's: version 0x35FFF
    std::memcpy(&old[20], stamp35FFF, 4);
    EXPECT_EQ(ReadBack(old, [&](QvStream* s) { return QzDictSchemaStreamReadDict(schema, s); }), nullptr);
}

TEST_F(UVAnimTest, AnEntryOfMoreNodesThanTheMapHoldsIsRefused) {
    // Nine nodes, built past QpUVAnimCreate: the custom data is the block's own.
    QzAnimAnimation* raw = QzAnimAnimationCreate(qpUVANIMLINEARKEYFRAMEID, 18, 0, 1.0f);
    ASSERT_NE(raw, nullptr);
    std::memset(raw->customData, 0, sizeof(QpUVAnimCustomData));
    std::strcpy(static_cast<QpUVAnimCustomData*>(raw->customData)->name, "wide");
    for (int32_t i = 0; i < 18; ++i) {
        *Key(raw, i) = QpUVAnimKeyFrame{};
        Key(raw, i)->time = i < 9 ? 0.0f : 1.0f;
        Key(raw, i)->prevFrame = i < 9 ? nullptr : Key(raw, i - 9);
    }
    const Bytes chunk = Written([&](QvStream* s) { QzAnimAnimationStreamWrite(raw, s); });
    QzAnimAnimationDestroy(raw);
    QzDictSchema* schema = QpUVAnimGetDictSchema();
    EXPECT_EQ(ReadBack(chunk, [&](QvStream* s) { return schema->entryStreamRead(s); }), nullptr);
    EXPECT_TRUE(OnlyReport(qvDEBUGMESSAGE, "UV animation 'wide' has 9 nodes; 1 to 8 can be mapped"));
}

}  // namespace

namespace {

TEST_F(UVAnimTest, AnotherSchemeAppliesThroughItsCallbackInTheSameOrder) {
    // A scheme of its own id whose apply is the linear one: the update then
    // takes whole matrices from the callback.
    QzAnimInterpInfo info = QpUVAnimLinearKeyFrameInterpInfo();
    info.typeID = 0x1C7;
    ASSERT_TRUE(QzAnimRegisterInterpolationScheme(&info));
    QzAnimAnimation* raw = QzAnimAnimationCreate(0x1C7, 4, 0, 1.0f);
    ASSERT_NE(raw, nullptr);
    auto* custom = static_cast<QpUVAnimCustomData*>(raw->customData);
    std::memset(custom, 0, sizeof *custom);
    custom->refCount = 2;  // the block's own record: the last reference is never dropped here
    const float doubling[6] = {2, 0, 0, 2, 0, 0};
    const float moving[6] = {1, 0, 0, 1, 1, 0};
    for (int32_t i = 0; i < 4; ++i) {
        *Key(raw, i) = QpUVAnimKeyFrame{};
        Key(raw, i)->time = i < 2 ? 0.0f : 1.0f;
        Key(raw, i)->prevFrame = i < 2 ? nullptr : Key(raw, i - 2);
        std::memcpy(Key(raw, i)->data.values, i % 2 == 0 ? doubling : moving, sizeof doubling);
    }
    QpMaterial* material = UVMaterial();
    ASSERT_EQ(QpMaterialSetUVAnim(material, raw, 0), material);
    QpMaterialUVAnimApplyUpdate(material);
    QvMatrix *base, *dual;
    MatricesOf(material, &base, &dual);
    ASSERT_NE(base, nullptr);
    EXPECT_FLOAT_EQ(Map(base, 1, 1).x, 4.0f);  // (1 + 1) x 2, as the UV schemes combine
    QpMaterialDestroy(material);
    EXPECT_EQ(custom->refCount, 2u);
    QzAnimAnimationDestroy(raw);
}

}  // namespace

namespace {

// An allocator that gives a freed block of one size and hint back to the
// next request of that size, as a heap reusing the hole may: a dictionary
// record freed by the engine's close comes back as the next dictionary's.
struct RecyclingRecords {
    struct Block {
        uint32_t size;
        uint32_t hint;
    };
    static inline QvMemoryFuncTable original;
    static inline std::map<void*, Block> blocks;
    static inline void* kept = nullptr;
    static inline Block recycled{};

    static void* Malloc(uint32_t size, uint32_t hint) {
        void* block = nullptr;
        if (kept != nullptr && size == recycled.size && hint == recycled.hint) {
            block = kept;
            kept = nullptr;
        } else {
            block = original.qvmalloc(size, hint);
        }
        if (block != nullptr) blocks[block] = {size, hint};
        return block;
    }
    static void Free(void* block) {
        const auto found = blocks.find(block);
        if (kept == nullptr && found != blocks.end() && found->second.size == recycled.size &&
            found->second.hint == recycled.hint) {
            kept = block;
        } else {
            original.qvfree(block);
        }
        if (found != blocks.end()) blocks.erase(found);
    }
    static void Install(uint32_t size, uint32_t hint) {
        original = *QvOsGetMemoryInterface();
        recycled = {size, hint};
        QvOsGetMemoryInterface()->qvmalloc = Malloc;
        QvOsGetMemoryInterface()->qvfree = Free;
    }
    static void Remove() {
        if (kept != nullptr) original.qvfree(kept);
        kept = nullptr;
        blocks.clear();
        *QvOsGetMemoryInterface() = original;
    }
};

TEST_F(UVAnimTest, AHandleKeptPastTheEnginesCloseNamesNoDictionaryMadeAfterItAtTheSameAddress) {
    // As a mesh kept past the close holds its stream's dictionary: the close
    // destroys it with its entries; after the engine opens again the next
    // dictionary is given the freed record, and the maker's late destroy
    // through its handle finds its own gone and leaves the new one alone.
    QzDictSchema* schema = QpUVAnimGetDictSchema();
    RecyclingRecords::Install(sizeof(QzDict), qvMEMHINTOBJECT | (schema->dictChunkId & qvMEMHINTPLUGINMASK));
    QzDict* dict = QzDictSchemaCreateDict(schema);
    ASSERT_NE(dict, nullptr);
    const QzDictHandle held = QzDictGetHandle(dict);
    EXPECT_NE(held, 0u);
    EXPECT_EQ(QzDictFromHandle(held), dict);
    QpUVAnim* wave = TwoKeyAnim("wave", qpUVANIMLINEARKEYFRAMES, {0}, {kIdentity}, {{1, 0, 0, 1, 0.5f, 0}});
    ASSERT_NE(QzDictAddEntry(dict, wave), nullptr);
    QpUVAnimDestroy(wave);
    QzDictSchemaSetCurrentDict(schema, dict);
    QvEngineStop();
    QvEngineClose();
    EXPECT_EQ(QzDictFromHandle(held), nullptr) << "the close destroyed it";
    const QvEngineOpenArgs args = {0};
    ASSERT_TRUE(QvEngineOpen(&args));
    ASSERT_TRUE(QvEngineStart());
    schema = QpUVAnimGetDictSchema();
    ASSERT_NE(schema, nullptr);
    QzDict* next = QzDictSchemaCreateDict(schema);
    ASSERT_EQ(next, dict) << "the allocator gave the new dictionary the old record";
    QpUVAnim* slide = Slide("slide", 1.0f);
    ASSERT_NE(QzDictAddEntry(next, slide), nullptr);
    QzDictSchemaSetCurrentDict(schema, next);

    // The maker's late destroy.
    if (QzDict* late = QzDictFromHandle(held)) QzDictDestroy(late);
    EXPECT_EQ(QzDictFromHandle(QzDictGetHandle(next)), next);
    EXPECT_EQ(QzDictSchemaGetCurrentDict(schema), next);
    EXPECT_EQ(QzDictFindNamedEntry(next, "slide"), slide);
    EXPECT_EQ(RefCount(slide), 2u) << "the new dictionary's reference is still held";
    EXPECT_TRUE(QzDictDestroy(next));
    EXPECT_EQ(RefCount(slide), 1u);
    RecyclingRecords::Remove();
}

}  // namespace
