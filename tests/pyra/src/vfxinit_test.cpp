/*
 * Exercises the patching of raw effect init blocks: the checks that refuse a block, the resolving
 * of events to registered effect types, and the values derived from them. InitWriter lays out a
 * block, Patched runs the patch on it, and the results are read through VFXInit or as raw words of
 * the block. The fixture's typeA and typeB count the calls they receive, which shows how often a
 * type was reached. A block can be patched once, and a refused one must keep its bytes.
 */
#include "pyra/src/vfxinit.h"

#include <gtest/gtest.h>

#include "tests/pyra/src/pyrafixture.h"
#include "tests/support/configuration.h"

namespace {

using namespace VFXInitLayout;
using test::InitBlock;
using test::InitWriter;
using test::kTypeA;
using test::kTypeB;

class VFXInitTest : public test::PyraTest {};

// Event records are 16 bytes each and start right after the header, so event 1 has its flags at
// kHeaderSize + 16 + kEventFlags.
uint32_t EventFlagsAt(const InitBlock& b, int i) { return b.U32(kHeaderSize + 16 * i + kEventFlags); }

TEST_F(VFXInitTest, AnEmptyInitPatchesToFullDetail) {
    for (uint32_t flags : {0u, uint32_t{kVFXInitFlag_Loop}}) {
        // Patching raises a size below 1, so 0.5 reads back as 1 while the 2 further down is kept.
        // With no event to lower it, the minimum detail is 1. Loop gains Endless because no
        // duration is set.
        VFXInit* init = Patched(InitWriter().Flags(flags).Size(0.5f));
        EXPECT_FLOAT_EQ(init->MinDetail(), 1.0f);
        EXPECT_FLOAT_EQ(init->Size(), 1.0f);
        EXPECT_EQ(init->Flags(), flags ? kVFXInitFlag_Loop | kVFXInitFlag_Endless : 0u);
    }
    EXPECT_FLOAT_EQ(Patched(InitWriter().Size(2.0f))->Size(), 2.0f);
}

TEST_F(VFXInitTest, LayerSelectorsMapToDisplayLayers) {
    // Pairs of selector and expected layer. Selectors are clamped to 0 through 5, so -3 gives 6
    // like 0, and 9 gives 12 like 5. The mapping is no plain offset: 2 gives 8 but 3 gives 10.
    const int32_t expected[][2] = {{-3, 6}, {0, 6}, {1, 7}, {2, 8}, {3, 10}, {4, 11}, {5, 12}, {9, 12}};
    for (const auto& c : expected) EXPECT_EQ(VFXInitDisplayLayer(c[0]), c[1]) << c[0];
}

TEST_F(VFXInitTest, PatchingResolvesEventsAndDerivesFlags) {
    InitWriter w;
    const int a = w.Effect(kTypeA, 0, kVFXEffectInitFlag_NeedsBones, 4);
    // The second argument is the version of the effect type. Type B is accepted with 5, while a
    // later test has it refused with 4.
    const int b = w.Effect(kTypeB, 5, kVFXEffectInitFlag_AlwaysUpdate | kVFXEffectInitFlag_Loops, 4);
    w.Event(a, 0, 0.0f).Event(b, 0, 1.0f);
    VFXInit* init = Patched(w.Duration(2.0f));
    EXPECT_EQ(init->EventType(0), &typeA);
    EXPECT_EQ(init->EventType(1), &typeB);
    // Two events of 16 bytes make the 32, so the first effect init starts there. The event data
    // begins after that effect's own header.
    EXPECT_EQ(init->EventData(0), blocks.back()->data + kHeaderSize + 32 + kEffectHeaderSize);
    // Of the effect flags, only Loops comes down to the event; NeedsBones and AlwaysUpdate are
    // gathered in the flags of the init.
    EXPECT_EQ(EventFlagsAt(*blocks.back(), 0), 0u);
    EXPECT_EQ(EventFlagsAt(*blocks.back(), 1), kVFXEventFlag_Loops);
    // A loop with a duration is not endless.
    EXPECT_EQ(init->Flags(), kVFXInitFlag_NeedsBones | kVFXInitFlag_AlwaysUpdate);
    EXPECT_FLOAT_EQ(init->MinDetail(), 0.05f);
    EXPECT_EQ(typeA.patched + typeB.patched, 2);
    EXPECT_EQ(typeA.bound + typeB.bound, 2);
    // The stored offsets and ids stay as they were: no address enters the block.
    EXPECT_EQ(blocks.back()->U32(kHeaderSize + 32 + kEffectType), kTypeA);
    EXPECT_EQ(blocks.back()->U32(kHeaderSize + kEventEffectInit), kHeaderSize + 32);
}

TEST_F(VFXInitTest, ALoopingEffectMakesTheInitEndlessUnlessItFollowsALeader) {
    struct Case {
        float duration;
        uint32_t firstEvent, secondEvent;
        bool endless;
    };
    // The second event always loops. A duration of 2 bounds it, so the first case is not endless.
    // Without a duration it is endless, unless it follows a leader that is present: the third case
    // has one, while the fourth has a follower alone and stays endless.
    const Case cases[] = {
        {2.0f, 0, 0, false},
        {0.0f, 0, 0, true},
        {0.0f, kVFXEventFlag_Leader, kVFXEventFlag_Follower, false},
        {0.0f, 0, kVFXEventFlag_Follower, true},
    };
    for (const Case& c : cases) {
        InitWriter w;
        const int plain = w.Effect(kTypeA, 0, 0, 4);
        const int loop = w.Effect(kTypeA, 0, kVFXEffectInitFlag_Loops, 4);
        w.Event(plain, c.firstEvent, 0.0f).Event(loop, c.secondEvent, 0.0f);
        VFXInit* init = Patched(w.Duration(c.duration));
        EXPECT_EQ((init->Flags() & kVFXInitFlag_Endless) != 0, c.endless) << c.duration << " " << c.secondEvent;
    }
}

TEST_F(VFXInitTest, UnknownTypesWrongVersionsAndSharedEffectInitsDisableTheirEvent) {
    InitWriter w;
    const int a = w.Effect(kTypeA, 0, 0, 4);
    const int stale = w.Effect(kTypeB, 4, 0, 4);
    const int unknown = w.Effect(VFXTypeId(".zzz"), 0, 0, 4);
    // Events 0 and 1 share one effect init. Only the first use is patched; the second is disabled
    // and reported as an unknown type, which is why that warning comes both before and after the
    // one about the version. The init as a whole is still patched.
    w.Event(a, 0, 0.0f).Event(a, 0, 0.0f).Event(stale, 0, 0.0f).Event(unknown, 0, 0.0f);
    VFXInit* init = Patched(w);
    EXPECT_EQ(init->EventType(0), &typeA);
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(init->EventType(i), nullptr) << i;
        EXPECT_EQ(init->EventData(i), nullptr) << i;
    }
    EXPECT_EQ(Warnings(), test::Reported({"TFXSequencer::PatchInit: unknown VFX effect type\n",
                                          "TFXSequencer::PatchInit: wrong VFX effect type version\n",
                                          "TFXSequencer::PatchInit: unknown VFX effect type\n"}));
    EXPECT_EQ(typeA.patched, 1);
}

TEST_F(VFXInitTest, MinDetailIsTheLowestThreshold) {
    // Thresholds are set before patching, which reads them. Type B's 2.0 lies above the 1.0 of an
    // init without events, so the 0.4 of type A decides.
    typeA.threshold = 0.4f;
    typeB.threshold = 2.0f;
    InitWriter w;
    w.Event(w.Effect(kTypeA, 0, 0, 4), 0, 0.0f).Event(w.Effect(kTypeB, 5, 0, 4), 0, 0.0f);
    EXPECT_FLOAT_EQ(Patched(w)->MinDetail(), 0.4f);
}

TEST_F(VFXInitTest, BadBlocksAreRefusedUntouched) {
    InitWriter w;
    w.Name("bad_fx");
    w.Event(w.Effect(kTypeA, 0, 0, 4), 0, 0.0f);
    // The size of 0.5 would become 1 in a successful patch, so the byte comparison also catches a
    // patch that writes before it refuses.
    const InitBlock good = w.Size(0.5f).Build();
    struct Case {
        const char* why;
        void (*spoil)(InitBlock&);
    };
    // Each entry spoils one property of a good block. The count 0xFFFFFFFF tests overflow: times
    // 16 bytes it wraps to 0xFFFFFFF0 in 32 bits, and adding the header could wrap it to a small
    // size. The word at kHeaderSize is the first event's effect init offset: 66 leaves 2 when
    // divided by 4, and 0 would point into the header.
    const Case cases[] = {
        {"not version 3", [](InitBlock& b) { b.PutU32(kVersion, 2); }},
        {"more events than the block holds", [](InitBlock& b) { b.PutU32(kNumEvents, 5); }},
        {"more events than the block holds", [](InitBlock& b) { b.PutU32(kNumEvents, 0xFFFFFFFFu); }},
        {"an effect init offset not 4-aligned", [](InitBlock& b) { b.PutU32(kHeaderSize, 66); }},
        {"an effect init outside the block", [](InitBlock& b) { b.PutU32(kHeaderSize, b.size - 12); }},
        {"an effect init outside the block", [](InitBlock& b) { b.PutU32(kHeaderSize, 0); }},
        {"type data outside the block", [](InitBlock& b) { b.size -= 4; }},
        {"shorter than its header", [](InitBlock& b) { b.size = 40; }},
    };
    for (const Case& c : cases) {
        InitBlock b = good;
        c.spoil(b);
        const std::vector<uint8_t> before = b.Bytes();
        // Cleared for each case, so that the last warning can't come from an earlier one.
        asserts.reports.clear();
        VFXInit init(b.data, b.size);
        EXPECT_FALSE(TFXSequencer::PatchInit(&init)) << c.why;
        EXPECT_FALSE(init.IsPatched());
        EXPECT_EQ(b.Bytes(), before) << c.why;
        // A block cut to 40 bytes is shorter than its header, so its name is not read and the
        // report shows it empty.
        EXPECT_EQ(LastWarning(), test::ReportedText(std::string("Pyra: init '") +
                                                    (b.size >= kHeaderSize ? "bad_fx" : "") + "' refused: " + c.why +
                                                    "\n"));
    }
    // Off the 64-byte boundary.
    std::vector<uint8_t> shifted(good.size + 64 + 4);
    // At most 63 steps reach an address with remainder 4, and the 68 spare bytes leave room for
    // them. The address stays 4-aligned, so only the 64-byte rule can refuse the copy.
    uint8_t* misaligned = good.storage.data() == nullptr ? nullptr : shifted.data();
    while (reinterpret_cast<uintptr_t>(misaligned) % 64 != 4) ++misaligned;
    std::memcpy(misaligned, good.data, good.size);
    VFXInit offBoundary(misaligned, good.size);
    EXPECT_FALSE(TFXSequencer::PatchInit(&offBoundary));
    EXPECT_EQ(LastWarning(), test::ReportedText("Pyra: init 'bad_fx' refused: not 64-byte aligned\n"));
    // A patched block is never patched again.
    InitBlock b = good;
    VFXInit init(b.data, b.size);
    EXPECT_TRUE(TFXSequencer::PatchInit(&init));
    const std::vector<uint8_t> patched = b.Bytes();
    EXPECT_FALSE(TFXSequencer::PatchInit(&init));
    EXPECT_EQ(b.Bytes(), patched);
    EXPECT_EQ(LastWarning(), test::ReportedText("Pyra: init 'bad_fx' refused: already patched\n"));
    // One call in the whole test: none of the refused blocks, nor the second patch, got as far as
    // the type.
    EXPECT_EQ(typeA.patched, 1);
}

}  // namespace
