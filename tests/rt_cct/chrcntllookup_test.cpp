/*
 * Exercises the lookups that turn names and hashes into states, animations, bones and variables,
 * and what each answers on a miss. A test builds a character from a descriptor, binds motion banks
 * to it and then asks through the character or through a view on it, with CommonHash giving the
 * keys. Depending on the call, a miss comes back as null, false, -1, zero or placeholder text. The
 * allocator and the variable table are set by calls that take no character or view, so they are
 * shared state. The fixture's assert record shows which misses are also reported.
 */
#include "common/hash.h"
#include "tests/rt_cct/cctfixture.h"

namespace test {
namespace {

using LookupTest = CctFixture;

// The default of 4 gives bone0 to bone3. One skeleton is the number that binding accepts without a
// report; the test that wants the report pushes a second.
CctCharacterDesc OneSkeleton(int32_t bones = 4) {
    CctCharacterDesc desc;
    desc.skeletons.push_back(CctChainSkeleton(bones));
    return desc;
}

// "walk" is in both banks. The later binding must replace neither the node nor the name that the
// first one entered.
TEST_F(LookupTest, FirstBankDefiningAStateWins) {
    ChrCntl_Character* c = Character(OneSkeleton());
    ChrCntl_MotionBank* first = Bank({{"walk", "run"}, {}});
    ChrCntl_MotionBank* second = Bank({{"walk"}, {}});
    ChrCntl_BindMotionBank(first, c);
    ChrCntl_BindMotionBank(second, c);
    const uint32_t walk = CommonHash("walk");
    EXPECT_EQ(ChrCntl_FindStateNode(c, walk), first->states[0].rootNode);
    EXPECT_EQ(ChrCntl_FindStateName(c, walk), first->states[0].name);
    // Removing the name takes the state out as well, and the second bank's "walk" does not step
    // into its place. "run" stays, so the removal is limited to the one key.
    ChrCntl_RemoveStateName(c, "walk");
    EXPECT_FALSE(ChrCntl_HasState(c, walk));
    EXPECT_EQ(ChrCntl_FindStateName(c, walk), nullptr);
    EXPECT_TRUE(ChrCntl_HasState(c, CommonHash("run")));
    EXPECT_TRUE(asserts.reports.empty());
}

// "b" arrives with its data already set, which is the mark of a bound animation. Binding therefore
// handles "a" and "b" and stops there, leaving "c" and "d" unfindable.
TEST_F(LookupTest, BindingStopsAtTheFirstBoundAnimationAndUnbindWalksBack) {
    ChrCntl_Character* c = Character(OneSkeleton());
    CctBankDesc desc{{"idle"}, {{"a"}, {"b"}, {"c"}, {"d"}}};
    desc.anims[1].dataSet = true;
    desc.anims[0].codec = 0;
    ChrCntl_MotionBank* bank = Bank(desc);
    ChrCntl_BindMotionBank(bank, c);
    EXPECT_NE(ChrCntl_FindAnimByKey(c, CommonHash("a")), nullptr);
    EXPECT_NE(ChrCntl_FindAnimByKey(c, CommonHash("b")), nullptr);
    EXPECT_EQ(ChrCntl_FindAnimByKey(c, CommonHash("c")), nullptr);
    // "a" gets its data from its own offset plus 48, while "b" keeps the value it was loaded with.
    // "c" was not reached and still has 0.
    EXPECT_EQ(bank->anims[0].data, bank->anims[0].offset + 48);
    EXPECT_EQ(bank->anims[1].data, bank->anims[1].fileData);
    EXPECT_EQ(bank->anims[2].data, 0u);
    EXPECT_TRUE(bank->anims[0].keyHeaderPrepared);
    EXPECT_EQ(bank->anims[0].keyHeader % 16, 0u);
    // Prepared once: a later binding keeps the header as it is.
    const uint32_t header = bank->anims[0].keyHeader;
    // Unbinding clears the data of all four, including the value "b" came with. The next binding
    // then meets no bound animation and runs on to "d".
    ChrCntl_UnbindMotionBank(bank, c);
    EXPECT_EQ(ChrCntl_FindAnimByKey(c, CommonHash("a")), nullptr);
    EXPECT_FALSE(ChrCntl_HasState(c, CommonHash("idle")));
    for (int a = 0; a < 4; ++a) EXPECT_EQ(bank->anims[a].data, 0u) << a;
    ChrCntl_BindMotionBank(bank, c);
    EXPECT_EQ(bank->anims[0].keyHeader, header);
    EXPECT_NE(ChrCntl_FindAnimByKey(c, CommonHash("d")), nullptr);
}

TEST_F(LookupTest, MultipleSkeletonsAreReportedAndBound) {
    CctCharacterDesc desc = OneSkeleton();
    desc.skeletons.push_back(CctChainSkeleton(2));
    ChrCntl_Character* c = Character(desc);
    ChrCntl_BindMotionBank(Bank({{"idle"}, {}}), c);
    ASSERT_EQ(asserts.reports.size(), test::Reported(1));
    // The guard keeps reports[0] from being read in a configuration where checks report nothing
    // and the list is empty.
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.reports[0].message, "ERROR: multiple skeletons per character not supported\n");
        EXPECT_EQ(asserts.reports[0].expression, "character->numSkeletons == 1");
    }
    // The report does not abort the binding: the bank's state is there afterwards.
    EXPECT_TRUE(ChrCntl_HasState(c, CommonHash("idle")));
}

// The map orders its keys as int32_t, whatever the order of insertion. Of 0x20, 0x10 and 0x30 the
// first is 0x10; 0x90000000 is -1879048192 when signed, so it then goes ahead of them all. The
// nodes serve only as distinct addresses.
TEST_F(LookupTest, FirstStateIsTheSmallestSignedHash) {
    ChrCntl_Character* c = Character(OneSkeleton());
    int nodes[4];
    c->stateMap->Insert(0x20, &nodes[0]);
    c->stateMap->Insert(0x10, &nodes[1]);
    c->stateMap->Insert(0x30, &nodes[2]);
    const void* root = nullptr;
    ASSERT_TRUE(ChrCntl_FirstState(c, &root));
    EXPECT_EQ(root, &nodes[1]);
    c->stateMap->Insert(int32_t(0x90000000u), &nodes[3]);
    // The hash is an optional output, left out in the call above, and comes back unsigned although
    // the order is signed.
    uint32_t hash = 0;
    ASSERT_TRUE(ChrCntl_FirstState(c, &root, &hash));
    EXPECT_EQ(root, &nodes[3]);
    EXPECT_EQ(hash, 0x90000000u);
}

TEST_F(LookupTest, FindBoneAndFindAnim) {
    ChrCntl_Character* c = Character(OneSkeleton(40));
    ChrCntl_BindMotionBank(Bank({{"idle"}, {}}), c);
    AnimViewInfo* view = View(c);
    // A bone's index is its position in the chain, checked over the full 40.
    for (int b = 0; b < 40; ++b)
        EXPECT_EQ(ChrCntl_FindBone(view, ("bone" + std::to_string(b)).c_str()), b);
    EXPECT_EQ(ChrCntl_FindBone(view, "tail"), -1);
    EXPECT_EQ(ChrCntl_FindBone(nullptr, "bone1"), -1);
    // A view with a model index of -1 finds no bone, even one that its character has. The index is
    // put back because the same view is used below.
    view->modelIndex = -1;
    EXPECT_EQ(ChrCntl_FindBone(view, "bone1"), -1);
    view->modelIndex = 0;

    uint32_t hash = 0;
    // The bank's descriptor lists the state "idle" and no animations, so this name is matched
    // among the states.
    EXPECT_TRUE(ChrCntl_FindAnim("idle", view, &hash));
    EXPECT_EQ(hash, CommonHash("idle"));
    EXPECT_FALSE(ChrCntl_FindAnim("", view, &hash));
    EXPECT_FALSE(ChrCntl_FindAnim("idle", nullptr, &hash));
    EXPECT_TRUE(asserts.reports.empty());
    // The text lookups answer a printable placeholder on a miss, whereas ChrCntl_FindStateName
    // answers null.
    EXPECT_STREQ(ChrCntl_GetStateNameText(CommonHash("idle"), view), "idle");
    EXPECT_STREQ(ChrCntl_GetStateNameText(1, view), "none");
    EXPECT_STREQ(ChrCntl_GetCurrentStateNameText(nullptr), "null animViewInfo");
}

TEST_F(LookupTest, BindStateAndBoneReportsWhatIsMissing) {
    ChrCntl_Character* c = Character(OneSkeleton());
    ChrCntl_MotionBank* bank = Bank({{"aim"}, {}});
    ChrCntl_BindMotionBank(bank, c);
    AnimViewInfo* view = View(c);
    // Each call fails on one half only: the first on the state, the second on the bone. Each
    // leaves one report, in call order.
    ChrCntl_BindStateAndBone(view, "fly", "bone1");
    ChrCntl_BindStateAndBone(view, "aim", "wing");
    ASSERT_EQ(Reports(), test::Reported({"Error: state fly doesn't exist in asset UNKNOWN.\n",
                                         "Error: bone wing doesn't exist in asset UNKNOWN.\n"}));
    if constexpr (test::kReportsChecks) { EXPECT_EQ(asserts.reports[0].expression, "expr"); }
    // "aim" does exist, yet the second call did not store it: state and bone must both be found
    // before either is written to the view.
    EXPECT_EQ(view->boundState, nullptr);
    EXPECT_EQ(view->boundBone, -1);
    ChrCntl_BindStateAndBone(view, "aim", "bone3");
    EXPECT_EQ(view->boundState, bank->states[0].rootNode);
    EXPECT_EQ(view->boundBone, 3);
}

// Adds the index to 10, so a result shows which index was passed: 13 can only come from index 3.
float Ten(AnimViewInfo*, int32_t index) { return 10.0f + float(index); }

TEST_F(LookupTest, VariablesOutsideTheTableOrWithoutAFunctionAreZero) {
    std::vector<ChrCntl_VariableFn> table(10, {"v", Ten});
    // Entry 0 lies inside the table but has no function, which must read as 0 just like the
    // indices -1 and 10 on either side of the valid 0 to 9.
    table[0] = {"null entry", nullptr};
    ChrCntl_SetVariableFunctions(table.data(), 10);
    EXPECT_EQ(ChrCntl_GetNumVariableFunctions(), 10);
    const struct {
        int32_t index;
        float value;
    } cases[] = {{-1, 0.0f}, {0, 0.0f}, {3, 13.0f}, {9, 19.0f}, {10, 0.0f}};
    for (const auto& c : cases) EXPECT_EQ(ChrCntl_GetVariable(c.index, nullptr), c.value) << c.index;
}

TEST_F(LookupTest, SetAllocatorMovesTheReference) {
    RecordingAllocator other;
    ChrCntl_SetAllocator(&other);
    // The setter drops its reference on the old allocator and takes one on the new, so the counts
    // go from the fixture's allocator to this one.
    EXPECT_EQ(allocator.refs, 0u);
    EXPECT_EQ(other.refs, 1u);
    // Null is accepted: the last reference is released, and allocations answer null from then on.
    ChrCntl_SetAllocator(nullptr);
    EXPECT_EQ(other.refs, 0u);
    EXPECT_EQ(ChrCntl_GetAllocator(), nullptr);
    EXPECT_EQ(ChrCntl_Alloc(16), nullptr);
    // Gives the fixture its own allocator back before the test ends.
    ChrCntl_SetAllocator(&allocator);
}

TEST_F(LookupTest, RemoveScaleFramesPerSecondAndNodeValues) {
    CctCharacterDesc desc = OneSkeleton();
    desc.scale = 2.0f;
    AnimViewInfo* view = View(Character(desc));
    mat44flt m;
    // Elements hold 1 to 16. With a scale of 2 the first twelve are halved (m[5] goes from 6 to 3)
    // and the last four are copied unchanged (m[12] stays 13).
    for (int i = 0; i < 16; ++i) m.m[i] = float(i + 1);
    mat44flt out;
    ChrCntl_RemoveScale(view, &m, &out);
    for (int i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(out.m[i], float(i + 1) / 2.0f);
    for (int i = 12; i < 16; ++i) EXPECT_FLOAT_EQ(out.m[i], float(i + 1));

    // A rate of 0 counts as full speed instead of stopping playback; 0.5 halves 59.94 to 29.97.
    view->playbackRate = 0.0f;
    EXPECT_FLOAT_EQ(ChrCntl_GetFramesPerSecond(view), 59.94f);
    view->playbackRate = 0.5f;
    EXPECT_FLOAT_EQ(ChrCntl_GetFramesPerSecond(view), 29.97f);

    // Entry 3 of the history loses its array, destroyed first so that it does not leak. The
    // reservation has to get past the null and still reach entry 7.
    ChrCntl_DestroyFloatArray(view->stateHistory[3].nodeValues);
    view->stateHistory[3].nodeValues = nullptr;
    ChrCntl_ReserveNodeValues(view, 12);
    EXPECT_EQ(view->nodeValues->capacity, 12);
    EXPECT_EQ(view->stateHistory[7].nodeValues->capacity, 12);
}

}  // namespace
}  // namespace test
