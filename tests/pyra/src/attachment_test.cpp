// Sequencers attached to entities: following, losing the owner, and stops
// and spawns by attachment key.
#include <gtest/gtest.h>

#include "pyra/src/tfxsequencer.h"
#include "pyra/src/vfxhandle.h"
#include "tests/framework/core/entity/entityfixture.h"
#include "tests/pyra/src/pyrafixture.h"

namespace {

using test::InitWriter;
using test::kTypeA;

class AttachmentTest : public test::PyraTestOn<test::EntityTest> {
protected:
    // Each call builds an init of its own, which the stop test uses to get one that matches no
    // running sequencer.
    VFXInit* Init(uint32_t flags = kVFXInitFlag_AlwaysUpdate) {
        InitWriter w;
        w.Event(w.Effect(kTypeA, 0, 0, 4), 0, 0.0f);
        return Patched(w.Flags(flags));
    }
};

TEST_F(AttachmentTest, ASequencerFollowsItsOwnerUntilTheOwnerDies) {
    Entity* e = Make(1);
    ASSERT_NE(e, nullptr);
    e->SetPosition({1, 2, 3});
    // With no matrix passed, the sequencer takes its place from the entity at once: y is already 2
    // before any update.
    VFXHandle handle = VFXSpawn(Init(), nullptr, 0, e, -1);
    TFXSequencer* seq = handle.Get();
    ASSERT_NE(seq, nullptr);
    EXPECT_EQ(seq->attachMode, kAttach_Entity);
    EXPECT_EQ(seq->matrix.m[13], 2.0f);
    e->SetPosition({4, 5, 6});
    // The move to (4, 5, 6) is expected in the matrix once the sequencers have updated.
    TFXSequencer::UpdateAll(0.1f);
    EXPECT_EQ(seq->matrix.m[14], 6.0f);
    sim->DeleteAllEntities();
    TFXSequencer::UpdateAll(0.1f);
    EXPECT_EQ(seq->attachMode, kAttach_None);
    EXPECT_EQ(seq->Owner(), nullptr);
    EXPECT_EQ(seq->matrix.m[14], 6.0f);  // the last matrix stays
}

TEST_F(AttachmentTest, StopsByAttachmentMatchEveryBoneOnlyForBoneMinusOne) {
    Entity* e1 = Make(1);
    Entity* e2 = Make(2);
    VFXInit* init = Init();
    VFXHandle h[5] = {VFXSpawn(init, nullptr, 0, e1, 0), VFXSpawn(init, nullptr, 0, e1, 3),
                      VFXSpawn(init, nullptr, 0, e2, 0), VFXSpawn(init, nullptr, 0, nullptr, -1),
                      VFXSpawn(init, nullptr, 0, e2, -1)};
    // One letter per handle, in the order of h. It reads through Get, so a stopped sequencer must
    // still be reachable by its handle.
    auto stopped = [&h]() {
        std::string s;
        for (VFXHandle& one : h) s += (one.Get()->flags & kSeqFlag_Stopped) ? 'S' : '-';
        return s;
    };
    // Bone -1 is a wildcard only in the request: the last sequencer, on e2 with bone -1, is not
    // matched by bone 1 here or by bone 0 below. A null init matches any init.
    VFXStopByAttachment(nullptr, e2, 1);
    EXPECT_EQ(stopped(), "-----");
    VFXStopByAttachment(Init(), e1, -1);  // another init
    EXPECT_EQ(stopped(), "-----");
    VFXStopByAttachment(init, e1, -1);
    EXPECT_EQ(stopped(), "SS---");
    VFXStopByAttachment(nullptr, e2, 0);
    EXPECT_EQ(stopped(), "SSS--");
}

TEST_F(AttachmentTest, OnePerAttachmentReturnsTheOwnersSequencerToTheNewHandle) {
    Entity* e = Make(1);
    // The argument replaces the default flags, so AlwaysUpdate has to be named again.
    VFXInit* init = Init(kVFXInitFlag_AlwaysUpdate | kVFXInitFlag_OnePerAttachment);
    VFXHandle unattached = VFXSpawn(init, nullptr, 0, nullptr, -1);
    VFXHandle first = VFXSpawn(init, nullptr, 0, e, 2);
    TFXSequencer* seq = first.Get();
    ASSERT_NE(seq, unattached.Get());
    // Same init, entity and bone as first, so no new sequencer is made. The existing one moves to
    // the new handle and first goes null, while the unattached one from the same init keeps its
    // handle.
    VFXHandle second = VFXSpawn(init, nullptr, 0, e, 2);
    EXPECT_TRUE(first.IsNull());
    EXPECT_EQ(second.Get(), seq);
    EXPECT_FALSE(unattached.IsNull());
}

}  // namespace
