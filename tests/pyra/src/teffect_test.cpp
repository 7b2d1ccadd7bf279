/*
 * Checks how effect types are registered and how their instances are created, placed, released and
 * destroyed. TEffect::Create has the registered type of an event build an instance in memory sized
 * and aligned for it; Release leaves the instance to be destroyed by later ticks or by the library
 * close. World matrices come from the instance's local matrix, the sequencer's matrix and offset,
 * the follow flags and a global motion offset. The test types have fields that steer creation and
 * record what was called.
 */
#include "pyra/src/teffect.h"

#include <gtest/gtest.h>

#include "tests/pyra/src/pyrafixture.h"
#include "tests/support/configuration.h"

namespace {

using test::InitWriter;
using test::kTypeA;
using test::kTypeB;
using test::TestEffectType;

class TEffectTest : public test::PyraTest {
protected:
    // A sequencer outside the list, for creating instances directly.
    TFXSequencer* Sequencer(uint32_t initFlags = 0, uint32_t eventFlags = 0, int32_t layer = 0) {
        InitWriter w;
        w.Event(w.Effect(kTypeA, 0, 0, 4), eventFlags, 0.0f);
        TFXSequencer* seq = TFXSequencer::Create(Patched(w.Flags(initFlags).Layer(layer)));
        seqs.push_back(seq);
        return seq;
    }
    void TearDown() override {
        // The base teardown destroys only listed sequencers, then unregisters the types and drops
        // the inits these still use.
        for (TFXSequencer* seq : seqs) TFXSequencer::Destroy(seq);
        test::PyraTest::TearDown();
    }
    std::vector<TFXSequencer*> seqs;
};

std::vector<uint32_t> Ids() {
    std::vector<uint32_t> ids;
    for (int32_t i = 0; i < VFXNumEffectTypes(); ++i) ids.push_back(VFXGetEffectType(i)->type);
    return ids;
}

TEST_F(TEffectTest, TheRegistryKeepsOrderAndRefusesWhatItCannotHold) {
    // The registry keeps pointers, so the loop at the end must unregister this test's local
    // records before they go out of scope.
    TestEffectType c(VFXTypeId(".tsc"));
    EXPECT_TRUE(VFXRegisterEffectType(&c));
    // The first character lands in the high byte: the dot is 2E, then p 70, r 72, t 74.
    EXPECT_EQ(VFXTypeId(".prt"), 0x2E707274u);
    EXPECT_EQ(GetType(kTypeB), &typeB);
    EXPECT_EQ(GetType(VFXTypeId(".zzz")), nullptr);

    // An unknown id is ignored. Removing B closes the gap: .tsc moves from index 2 to 1.
    VFXUnregisterEffectType(VFXTypeId(".zzz"));
    VFXUnregisterEffectType(kTypeB);
    EXPECT_EQ(Ids(), (std::vector<uint32_t>{kTypeA, VFXTypeId(".tsc")}));
    EXPECT_EQ(VFXGetEffectType(2), nullptr);

    // A null record and a second record under a registered id.
    TestEffectType twin(kTypeA);
    EXPECT_FALSE(VFXRegisterEffectType(nullptr));
    EXPECT_FALSE(VFXRegisterEffectType(&twin));
    EXPECT_EQ(asserts.Expressions(), test::Reported({"type && !GetType(type->type)",
                                                     "type && !GetType(type->type)"}));
    // Up to 32 records, then the 33rd is refused.
    std::vector<std::unique_ptr<TestEffectType>> more;
    // Two records remain, so 30 more fill the table; ids from 0x30000000 up cannot meet those
    // starting with a dot, 0x2E.
    for (uint32_t i = 0; VFXNumEffectTypes() < EFFECTTYPES_MAX; ++i) {
        more.push_back(std::make_unique<TestEffectType>(0x30000000u + i));
        ASSERT_TRUE(VFXRegisterEffectType(more.back().get()));
    }
    TestEffectType last(VFXTypeId(".lst"));
    EXPECT_FALSE(VFXRegisterEffectType(&last));
    if constexpr (test::kReportsChecks) {
        EXPECT_EQ(asserts.Expressions().back(), "g_registry.count < EFFECTTYPES_MAX");
    }
    EXPECT_EQ(VFXNumEffectTypes(), EFFECTTYPES_MAX);
    EXPECT_EQ(Ids().front(), kTypeA);
    // Going from the back, a removal shifts no index still to visit.
    for (int32_t i = VFXNumEffectTypes() - 1; i >= 0; --i) VFXUnregisterEffectType(VFXGetEffectType(i)->type);
}

TEST_F(TEffectTest, InstancesAreSizedAlignedAndDiscarded) {
    TFXSequencer* seq = Sequencer(0, 0, 4);
    VFXEvent* event = seq->Events();
    typeA.extraSize = 24;
    typeA.extraAlignment = 64;
    TEffect* effect = TEffect::Create(seq, event, 0);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(effect) % 64, 0u);
    EXPECT_EQ(effect->layer, 11);
    EXPECT_EQ(effect->pSeq, seq);
    TEffect::Release(effect);

    // No bytes: no allocation, null memory handed to the type.
    typeA.noInstanceBytes = true;
    typeA.extraSize = 0;
    EXPECT_EQ(TEffect::Create(seq, event, 0), nullptr);
    EXPECT_EQ(typeA.lastMemory, nullptr);
    typeA.noInstanceBytes = false;
    // A declined instance is freed and nothing comes back.
    typeA.discard = true;
    EXPECT_EQ(TEffect::Create(seq, event, 0), nullptr);
    typeA.discard = false;
    // A type that creates no instances is not asked.
    const int created = typeA.created;
    // The created count shows the type was not called, beyond the null result that the earlier
    // cases also give.
    typeA.flags = kSFXTypeFlag_NoInstances;
    EXPECT_EQ(TEffect::Create(seq, event, 0), nullptr);
    EXPECT_EQ(typeA.created, created);
    typeA.flags = 0;
}

TEST_F(TEffectTest, AReleasedInstanceIsDestroyedAtTheSecondPurge) {
    TFXSequencer* seq = Sequencer();
    TEffect* effect = TEffect::Create(seq, seq->Events(), 0);
    ASSERT_NE(effect, nullptr);
    TEffect::Release(effect);
    VFXTickTypes(0.1f);
    EXPECT_EQ(typeA.destroyed, 0);
    // The first tick only marks the instance, so it can still be read here; the second destroys
    // it. The fixture purges twice at teardown for this reason.
    EXPECT_TRUE(effect->effectFlags & kSFXEffectFlag_Purgable);
    VFXTickTypes(0.1f);
    EXPECT_EQ(typeA.destroyed, 1);
    EXPECT_EQ(typeA.pDeadList, nullptr);
    EXPECT_EQ(typeA.log, (std::vector<std::string>{"tick", "tick"}));
}

TEST_F(TEffectTest, LibraryOpenAndCloseRunTheTypesAndTheGlue) {
    TFXSequencer* seq = Sequencer();
    VFXLibraryOpen();
    EXPECT_EQ(test::Glue().inits, 1);
    TEffect::Release(TEffect::Create(seq, seq->Events(), 0));
    // Closing needs no second purge: the instance released just before is destroyed within this
    // call.
    VFXLibraryClose();
    EXPECT_EQ(typeA.destroyed, 1);
    EXPECT_EQ(test::Glue().shutdowns, 1);
    EXPECT_EQ(typeA.log, (std::vector<std::string>{"open", "close"}));
    EXPECT_EQ(typeB.log, (std::vector<std::string>{"open", "close"}));
}

// Points are row vectors, so translation sits in elements 12 to 14.
void SetTranslation(mat44flt* m, float x, float y, float z) {
    m->m[12] = x;
    m->m[13] = y;
    m->m[14] = z;
}

TEST_F(TEffectTest, TheWorldMatrixFollowsTheSequencerAsItsFlagsSay) {
    // S turns x into y (a quarter turn about z), then moves to (10, 0, 0).
    mat44flt s;
    mat44flt_Identity(&s);
    s.m[0] = 0.0f, s.m[1] = 1.0f, s.m[4] = -1.0f, s.m[5] = 0.0f;
    SetTranslation(&s, 10.0f, 0.0f, 0.0f);
    // Worked through: S turns (1, 2, 3) into (-2, 1, 3), its translation gives (8, 1, 3) and the
    // offset (8, 1, 4). With position only, the turn is skipped: (1, 2, 3) + (10, 0, 0) + (0, 0,
    // 1) = (11, 2, 4). The right axis is S's first row when following.
    struct Case {
        const char* what;
        uint32_t initFlags, eventFlags;
        float right[3];
        float position[3];
    };
    // L: no rotation, at (1, 2, 3); the sequencer offset adds (0, 0, 1).
    const Case cases[] = {
        {"stays in world space", 0, 0, {1, 0, 0}, {8, 1, 4}},
        {"follows", kVFXInitFlag_Follow, 0, {0, 1, 0}, {8, 1, 4}},
        {"follows in world space", 0, kVFXEventFlag_FollowWorld, {0, 1, 0}, {8, 1, 4}},
        {"follows the position only", kVFXInitFlag_Follow, kVFXEventFlag_PositionOnly, {0, 1, 0}, {11, 2, 4}},
        {"position only, not following", 0, kVFXEventFlag_PositionOnly, {1, 0, 0}, {11, 2, 4}},
    };
    for (const Case& c : cases) {
        TFXSequencer* seq = Sequencer(c.initFlags, c.eventFlags);
        seq->matrix = s;
        vec4flt_Set(0.0f, 0.0f, 1.0f, 1.0f, &seq->offset);
        TEffect* effect = TEffect::Create(seq, seq->Events(), 0);
        ASSERT_NE(effect, nullptr);
        // Create computed a world matrix already, but from the local matrix before this move.
        SetTranslation(&effect->localMatrix, 1.0f, 2.0f, 3.0f);
        effect->ComputeWorldMatrix();
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(effect->worldMatrix.m[k], c.right[k], 1e-6f) << c.what;
            EXPECT_NEAR(effect->worldMatrix.m[12 + k], c.position[k], 1e-6f) << c.what;
        }
        EXPECT_EQ(effect->worldMatrix.m[15], 1.0f);
        TEffect::Release(effect);
    }
    // Scale removal: a following effect keeps unit axes and S's translation.
    TFXSequencer* seq = Sequencer(kVFXInitFlag_Follow);
    // Set before Create, which copies it into the instance's own flag.
    seq->flags |= kSeqFlag_NoScale;
    mat44flt_Identity(&seq->matrix);
    // Elements 0, 5 and 10 are the diagonal: a scale of 2 that must not reach the world axes.
    for (int i = 0; i < 12; i += 5) seq->matrix.m[i] = 2.0f;
    SetTranslation(&seq->matrix, 4.0f, 5.0f, 6.0f);
    TEffect* effect = TEffect::Create(seq, seq->Events(), 0);
    ASSERT_NE(effect, nullptr);
    EXPECT_TRUE(effect->effectFlags & kSFXEffectFlag_NoScale);
    EXPECT_NEAR(effect->worldMatrix.m[0], 1.0f, 1e-6f);
    EXPECT_NEAR(effect->worldMatrix.m[10], 1.0f, 1e-6f);
    EXPECT_NEAR(effect->worldMatrix.m[12], 4.0f, 1e-6f);
    EXPECT_NEAR(effect->worldMatrix.m[14], 6.0f, 1e-6f);
    // The motion offset moves every effect.
    vec4flt_Set(0.0f, 1.0f, 0.0f, 1.0f, &VFXMotionOffset);
    effect->ComputeWorldMatrix();
    EXPECT_NEAR(effect->worldMatrix.m[13], 6.0f, 1e-6f);
    // The offset is a global, so it goes back to zero for later tests.
    vec4flt_Set(0.0f, 0.0f, 0.0f, 1.0f, &VFXMotionOffset);
    TEffect::Release(effect);
}

}  // namespace
