#include "sequa/sequence.h"

#include <gtest/gtest.h>

#include <cstddef>

#include "sequa/sequencebin.h"
#include "tests/support/sequa/masterwriter.h"

namespace {

TEST(SequenceTest, FlagsAndFieldsInOrder) {
    static_assert(SEQ_ACTIVE == 1 && SEQ_KEEP_WORLD == 2 && SEQ_USE_TRANSFORM == 4 && SEQ_HAS_CAMERA == 8 &&
                  SEQ_STARTING == 16);
    static_assert(offsetof(Sequence, mFlags) == 0);
    static_assert(offsetof(Sequence, mpSequenceBin) < offsetof(Sequence, mpOperation));
    static_assert(offsetof(Sequence, mpOperation) < offsetof(Sequence, mTransform));
    static_assert(offsetof(Sequence, mTransform) % 16 == 0);
    static_assert(offsetof(Sequence, mTransform) < offsetof(Sequence, mTime));
    static_assert(offsetof(Sequence, mTime) < offsetof(Sequence, mWaitTime));
    static_assert(offsetof(Sequence, mWaitTime) < offsetof(Sequence, mNumActors));
    static_assert(offsetof(Sequence, mNumActors) < offsetof(Sequence, mpActors));
    static_assert(offsetof(Sequence, mpActors) < offsetof(Sequence, mNumCameras));
    static_assert(offsetof(Sequence, mNumCameras) < offsetof(Sequence, mpCameras));
    static_assert(offsetof(Sequence, mpCameras) < offsetof(Sequence, mNumVfx));
    static_assert(offsetof(Sequence, mNumVfx) < offsetof(Sequence, mpVfx));
    static_assert(offsetof(Sequence, mpVfx) < offsetof(Sequence, mpOwner));
    static_assert(alignof(Sequence) == 16);
}

TEST(SequenceTest, AFreeSlot) {
    const Sequence sequence;
    EXPECT_FALSE(sequence.isActive());
    EXPECT_FALSE(sequence.hasCamera());
    EXPECT_FALSE(sequence.hasTransform());
    EXPECT_FALSE(sequence.isStarting());
    EXPECT_EQ(sequence.getSequenceBin(), nullptr);
    EXPECT_EQ(sequence.getFirstCamera(), nullptr);
    EXPECT_EQ(sequence.getTime(), 0.0f);
    EXPECT_EQ(sequence.getDuration(), 0.0f);
    mat44flt identity;
    mat44flt_Identity(&identity);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(sequence.getTransform().m[i], identity.m[i]) << i;
}

TEST(SequenceTest, AccessorsReadTheRecord) {
    Sequence sequence;
    struct Flag {
        uint32_t bit;
        bool (Sequence::*get)() const;
    };
    for (const Flag& f : {Flag{SEQ_ACTIVE, &Sequence::isActive}, Flag{SEQ_HAS_CAMERA, &Sequence::hasCamera},
                          Flag{SEQ_USE_TRANSFORM, &Sequence::hasTransform},
                          Flag{SEQ_STARTING, &Sequence::isStarting}}) {
        sequence.mFlags = f.bit;
        EXPECT_TRUE((sequence.*f.get)()) << f.bit;
        sequence.mFlags = ~f.bit;
        EXPECT_FALSE((sequence.*f.get)()) << f.bit;
    }
    test::sequa::BinWriter writer;
    writer.duration = 4.5f;
    const test::sequa::Bytes image = test::sequa::MasterWriter().Add(writer).Build();
    SequenceMaster master(image.data(), image.size(), "duration.seq");
    ASSERT_TRUE(master.isValid());
    master.fixUp();
    sequence.mpSequenceBin = master.getSequenceBin(0);
    sequence.mTime = 1.25f;
    EXPECT_EQ(sequence.getDuration(), 4.5f);
    EXPECT_EQ(sequence.getTime(), 1.25f);
}

}  // namespace
