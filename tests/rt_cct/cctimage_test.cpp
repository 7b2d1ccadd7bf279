/*
 * Checks the fix-up of character and motion bank images: good ones must yield the right records,
 * damaged ones must be refused with a named fault. Most bad images start as good output of the
 * image builder and have single words overwritten through Word and SetWord, which follow and
 * change the offsets stored in the file. Tests of refused images call ChrCntl_FixupPointers
 * themselves, because the fixture's Load expects success.
 */
#include "rt_cct/highlevel/cctimage.h"

#include <cstring>
#include <functional>

#include "common/hash.h"
#include "tests/rt_cct/cctfixture.h"

namespace test {
namespace {

using CctImageTest = CctFixture;

// Copies the four bytes, so the offset need not be aligned. It is not checked against the size
// either, so callers must pass one inside the image. Because pointers are stored as file offsets,
// nested calls walk from record to record.
uint32_t Word(const std::vector<uint8_t>& bytes, uint32_t at) {
    uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}
void SetWord(std::vector<uint8_t>& bytes, uint32_t at, uint32_t v) { std::memcpy(bytes.data() + at, &v, 4); }

CctCharacterDesc TwoBoneCharacter() {
    CctCharacterDesc desc;
    // The chain has three bones, 0 to 2, with the locator on the last. The fault cases rely on
    // this: 3 is the first bone number out of range.
    CctSkeletonDesc skeleton = CctChainSkeleton(3);
    skeleton.locators.push_back({"muzzle", 2});
    desc.skeletons.push_back(skeleton);
    desc.scale = 2.0f;
    return desc;
}

CctBankDesc EventBank() {
    CctBankDesc desc;
    desc.states = {"idle", "walk"};
    CctAnimDesc anim{"idle"};
    // The first number of each parameter tells its kind: 0 holds the integer 7, 1 the float 30 and
    // 2 the string "dirt". The 2 before the list comes back as historyIdx.
    anim.events.push_back({5.0f, "Footstep", 1, 2, {{0, 7}, {1, 0, 30.0f}, {2, 0, 0, "dirt"}}});
    desc.anims.push_back(anim);
    return desc;
}

TEST_F(CctImageTest, RecordsCharacterAndLeavesBytesAlone) {
    std::vector<uint8_t> bytes = BuildCctCharacter(TwoBoneCharacter());
    // The copy shows that the fix-up leaves the file's bytes as they were and keeps its records
    // elsewhere.
    const std::vector<uint8_t> before = bytes;
    LoadedImage* loaded = Load(bytes);
    EXPECT_EQ(loaded->bytes, before);
    ChrCntl_Character* c = CctImageCharacter(&loaded->image);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(CctImageMotionBank(&loaded->image), nullptr);
    EXPECT_EQ(c->numSkeletons, 1);
    EXPECT_FLOAT_EQ(c->scale, 2.0f);
    ASSERT_EQ(c->skeletons[0].numBones, 3);
    EXPECT_EQ(c->skeletons[0].parents[2], 1);
    EXPECT_EQ(ChrCntl_SkeletonFindBone(&c->skeletons[0], CommonHash("bone2")), 2);
    ASSERT_EQ(c->locatorTable[0].count, 1);
    EXPECT_EQ(c->locatorTable[0].locators[0].bone, 2);
    // A second pass changes nothing.
    EXPECT_EQ(ChrCntl_FixupPointers(&loaded->image), 1);
    // The same address must come back, so pointers taken after the first pass stay good.
    EXPECT_EQ(CctImageCharacter(&loaded->image), c);
}

TEST_F(CctImageTest, RecordsBankEventsWithResolvedStrings) {
    ChrCntl_MotionBank* bank = Bank(EventBank());
    ASSERT_NE(bank, nullptr);
    ASSERT_EQ(bank->numStates, 2);
    EXPECT_STREQ(bank->states[1].name, "walk");
    ASSERT_EQ(bank->numAnims, 1);
    const ChrCntl_Anim& anim = bank->anims[0];
    EXPECT_EQ(anim.nameHash, CommonHash("idle"));
    EXPECT_EQ(anim.data, 0u);
    ASSERT_EQ(anim.numEvents, 1);
    const ChrCntl_EventInfo& ev = anim.events[0];
    EXPECT_STREQ(ev.name, "Footstep");
    EXPECT_EQ(ev.paramBlock.historyIdx, 2);
    EXPECT_EQ(ev.paramBlock.GetInt(0), 7);
    EXPECT_FLOAT_EQ(ev.paramBlock.GetFloat(1), 30.0f);
    EXPECT_STREQ(ev.paramBlock.GetString(2), "dirt");
    // Asking for a string where an integer is stored returns the fallback, as does asking for
    // index 3 when the event has parameters 0 to 2.
    EXPECT_EQ(ev.paramBlock.GetString(0, "x"), std::string("x"));
    EXPECT_EQ(ev.paramBlock.GetInt(3, -5), -5);
}

// Each case damages a good image; the fix-up must refuse it, name the fault
// and keep nothing.
struct FaultCase {
    const char* name;
    // Chooses which good image is damaged: the event bank when true, the character when false.
    bool bank;
    std::function<void(std::vector<uint8_t>&)> damage;
    const char* fault;
};

// Word 0 of an image is the offset of its fix-up table, whose entries name the pointer words. In a
// character, word 24 is the skeleton count and word 28 leads to the skeletons, so the "negative
// bones" case follows word 28 and writes 0xFFFFFFFF, read as -1, over the first bone count.
// "parent after bone" makes bone 2 its own parent, which fails because a parent must come before
// its bone. A damaged word must stay plausible to the earlier checks, or another fault would be
// named.
const FaultCase kFaults[] = {
    {"short file", false, [](auto& b) { b.resize(6); }, "file shorter than its header"},
    {"table outside", false, [](auto& b) { SetWord(b, 0, uint32_t(b.size()) + 4); },
     "fix-up table outside the file"},
    {"table unterminated", false,
     [](auto& b) { SetWord(b, uint32_t(b.size()) - 4, 28); }, "fix-up table not terminated"},
    {"entry unaligned", false, [](auto& b) { SetWord(b, Word(b, 0), 29); },
     "fix-up entry outside the file or unaligned"},
    {"target outside", false, [](auto& b) { SetWord(b, 28, 0x100000); }, "pointer target outside the file"},
    {"unknown version", false, [](auto& b) { SetWord(b, 4, 19); }, "unknown version"},
    {"unlisted pointer", false, [](auto& b) { SetWord(b, 36, 8); },
     "pointer word missing from the fix-up table"},
    {"skeleton count", false, [](auto& b) { SetWord(b, 24, 1000); }, "skeleton array"},
    {"negative bones", false, [](auto& b) { SetWord(b, Word(b, 28), 0xFFFFFFFF); },
     "bone count out of range"},
    {"parent after bone", false, [](auto& b) { SetWord(b, Word(b, Word(b, 28) + 4) + 8, 2); },
     "bone parent not before its bone"},
    {"bone-name out of range", false,
     [](auto& b) { SetWord(b, Word(b, Word(b, 28) + 12) + 16, 3); },
     "bone-name entry names a bone out of range"},
    {"locator bone", false, [](auto& b) { SetWord(b, Word(b, Word(b, 72) + 4) + 44, 3); },
     "locator bone out of range"},
    {"state count", true, [](auto& b) { SetWord(b, 32, 0x40000000); }, "state array"},
    // A state name is hashed, which takes ASCII only.
    {"state name", true, [](auto& b) { b[Word(b, Word(b, Word(b, 36)))] = 200; }, "state name not ASCII"},
    {"event count", true, [](auto& b) { SetWord(b, Word(b, Word(b, 44)) + 28, 0x10000000); },
     "event array"},
    {"event params", true,
     [](auto& b) { b[Word(b, Word(b, Word(b, 44)) + 32) + 8] = 200; }, "event parameters"},
};

class CctImageFaultTest : public CctFixture, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(CctImageFaultTest, RefusesWithTheFault) {
    const FaultCase& c = GetParam();
    std::vector<uint8_t> bytes =
        c.bank ? BuildCctMotionBank(EventBank()) : BuildCctCharacter(TwoBoneCharacter());
    c.damage(bytes);
    CctImage image;
    image.base = bytes.data();
    image.size = uint32_t(bytes.size());
    image.name = "hero.chr";
    EXPECT_EQ(ChrCntl_FixupPointers(&image), 0);
    if (c.fault != nullptr) {
        EXPECT_NE(image.error.find(c.fault), std::string::npos) << image.error;
    }
    EXPECT_NE(image.error.find("at offset 0x"), std::string::npos);
    // A refused image must look as if it had never been fixed up: no flag, no pointer bits and no
    // record to be had from either accessor.
    EXPECT_FALSE(image.fixedUp);
    EXPECT_TRUE(image.pointerBits.empty());
    EXPECT_EQ(CctImageCharacter(&image), nullptr);
    EXPECT_EQ(CctImageMotionBank(&image), nullptr);
    ASSERT_EQ(asserts.reports.size(), test::Reported(1));
    if constexpr (test::kReportsChecks) {
        EXPECT_NE(asserts.reports[0].message.find("hero.chr"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, CctImageFaultTest, ::testing::ValuesIn(kFaults),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             // Test names may not contain spaces or hyphens, so "short file"
                             // becomes "short_file". The cast keeps a negative char from reaching
                             // isalnum, where it would be undefined.
                             for (char& ch : n) if (!isalnum(uint8_t(ch))) ch = '_';
                             return n;
                         });

// Many animations that all point at one record with a long event list: the
// copies would outgrow the file, so the image is refused.
TEST_F(CctImageTest, RecordsSharedBeyondTheFileSizeAreRefused) {
    CctImageBuilder b;
    b.Reserve(40);
    const uint32_t anim = b.Reserve(64, 16);
    // In an animation record, word 28 is the event count and word 32 leads to the events, here 100
    // of 16 bytes.
    b.U32(anim + 28, 100);
    b.Ptr(anim + 32, b.Reserve(100 * 16));
    const uint32_t list = b.Reserve(50 * 4);
    // All 50 list entries lead to the same animation. Copying its events for each would take 50 *
    // 100 * 16 = 80000 bytes, while the file holds them once, in 1600.
    for (uint32_t a = 0; a < 50; ++a) b.Ptr(list + a * 4, anim);
    b.U32(40, 50);
    b.Ptr(44, list);
    std::vector<uint8_t> bytes = b.Finish(7);
    CctImage image;
    image.base = bytes.data();
    image.size = uint32_t(bytes.size());
    EXPECT_EQ(ChrCntl_FixupPointers(&image), 0);
    EXPECT_NE(image.error.find("records shared beyond the file's size"), std::string::npos) << image.error;
}

TEST_F(CctImageTest, UnsortedBoneNamesAreRefused) {
    CctCharacterDesc desc = TwoBoneCharacter();
    // Keeps the bone-name index in the order it was written, where the fix-up wants it ascending
    // by hash.
    desc.keepNameOrder = true;
    std::vector<uint8_t> bytes = BuildCctCharacter(desc);
    // Unsorted only if the hashes of bone0..2 are not already ascending.
    std::vector<uint32_t> hashes = {CommonHash("bone0"), CommonHash("bone1"), CommonHash("bone2")};
    const bool sorted = std::is_sorted(hashes.begin(), hashes.end());
    CctImage image;
    image.base = bytes.data();
    image.size = uint32_t(bytes.size());
    // The expected result depends on how the three hashes happen to fall, so the test holds for
    // either order.
    EXPECT_EQ(ChrCntl_FixupPointers(&image), sorted ? 1 : 0);
    if (!sorted) {
        EXPECT_NE(image.error.find("bone-name index not sorted"), std::string::npos);
    }
}

// Builds from the leaf upwards, wrapping the tree so far in a new parent on each pass. The depth
// counts the leaf, so Chain(3) is two nodes of type 9 over one of type 12.
CctNodeDesc Chain(int depth) {
    CctNodeDesc node{12};
    for (int d = 1; d < depth; ++d) {
        CctNodeDesc parent{9};
        parent.children = {node};
        node = parent;
    }
    return node;
}

// Blend trees and conditions are evaluated by recursion: a tree that loops
// back on itself or runs deeper than the limit refuses the file.
TEST_F(CctImageTest, TreesAndConditionsLoopingOrTooDeepAreRefused) {
    // A tree exactly at the limit still loads. The "too deep" case below adds one level, which
    // pins the limit from both sides.
    EXPECT_TRUE(CctImageMotionBank(&Load(BuildCctMotionBank({{"deep"}, {}, {Chain(CCT_MAX_TREE_DEPTH)}}))->image));
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* fault;
    };
    std::vector<uint8_t> looped = BuildCctMotionBank({{"s"}, {}, {Chain(3)}});
    const uint32_t root = Word(looped, Word(looped, Word(looped, 36)) + 4);
    // Word 12 of a node leads to its child. The child's own word 12 held the leaf and now leads
    // back to the root. Since that word was a pointer before, the fix-up table already lists it,
    // and the loop is what gets reported.
    SetWord(looped, Word(looped, root + 12) + 12, root);
    CctCharacterDesc character = TwoBoneCharacter();
    CctConditionDesc condition{0, 0.0f, 0, {{11, 1.0f}, {3, 0.0f, 0, {{11, 0.0f}}}}};
    // The plain character has no transitions, so one is added to carry the condition tree.
    character.transitions.push_back({"", "s", 0.0f, 10.0f, 0xFFFFFFFCu, 1.0f, 0, 0, 0, 0, {condition}});
    std::vector<uint8_t> loopedCondition = BuildCctCharacter(character);
    const uint32_t top = Word(loopedCondition, Word(loopedCondition, 36) + 16);
    const uint32_t notNode = Word(loopedCondition, Word(loopedCondition, top + 8) + 4);
    // The second child of the top condition has one child of its own, and that pointer is turned
    // back to the top, closing the loop two levels down.
    SetWord(loopedCondition, Word(loopedCondition, notNode + 8), top);
    Case cases[] = {
        {"too deep", BuildCctMotionBank({{"deep"}, {}, {Chain(CCT_MAX_TREE_DEPTH + 1)}}), "tree deeper than its limit"},
        {"node loop", looped, "tree loops back on itself"},
        {"condition loop", loopedCondition, "tree loops back on itself"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        CctImage image;
        image.base = c.bytes.data();
        image.size = uint32_t(c.bytes.size());
        image.name = "tree.mb";
        EXPECT_EQ(ChrCntl_FixupPointers(&image), 0);
        EXPECT_NE(image.error.find(c.fault), std::string::npos) << image.error;
    }
}

TEST_F(CctImageTest, TreesResolveChildrenAnimationsAndParameters) {
    CctNodeDesc tree{1, 3, {CctF(10.0f), CctF(5.0f), 1, 0}};
    tree.children = {CctNodeDesc{0, 4}, CctNodeDesc{12, 5}};
    // Written as an index into the bank's animations; after the fix-up the node must point at the
    // second record, "b".
    tree.children[0].anim = 1;
    // These values belong to the child but are kept for its parent's use, and having them is what
    // sets hasParentData. Floats are compared in their packed form, through CctF on both sides.
    tree.children[1].parentData = {CctF(0.5f), CctF(2.0f)};
    ChrCntl_MotionBank* bank = CctImageMotionBank(&Load(BuildCctMotionBank({{"s"}, {{"a"}, {"b"}}, {tree}}))->image);
    ASSERT_NE(bank, nullptr);
    const ChrCntl_Node* root = bank->states[0].rootNode;
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->type, 1);
    EXPECT_EQ(root->valueIndex, 3);
    EXPECT_EQ(root->numChildren, 2);
    EXPECT_EQ(root->params[2], 1u);
    EXPECT_EQ(root->children[0]->anim, &bank->anims[1]);
    EXPECT_TRUE(root->children[1]->hasParentData);
    EXPECT_EQ(root->children[1]->parentData[1], CctF(2.0f));
    EXPECT_EQ(root->children[1]->valueIndex, 5);
}

}  // namespace
}  // namespace test
