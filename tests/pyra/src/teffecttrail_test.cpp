#include "pyra/src/types/teffecttrail.h"

#include <gtest/gtest.h>

#include <cstring>

#include "pyra/src/tfxsequencer.h"
#include "tests/pyra/src/pyrafixture.h"
#include "vandre/src/pipe/p2/qvim3d.h"

namespace {

using test::InitWriter;

using TrailData = test::TypeData<TEffectTrail::kInitSize>;

// 10 verts (5 points), max length 4 (segment 1), white, alpha 1, no shrink.
TrailData Ten() {
    TrailData d;
    d.Put<float>(0x10, 0.5f).Put<float>(0x14, 0.5f).Put<int8_t>(0x18, 10).Put<float>(0x1C, 4.0f);
    d.Put<float>(0x20, 1.0f).Put<float>(0x24, 1.0f).Put<float>(0x28, 1.0f).Put<float>(0x2C, 1.0f);
    d.Put<float>(0x38, 1.0f).Put<int16_t>(0x6C, 1);
    return d;
}

class TEffectTrailTest : public test::PyraTest {
protected:
    void SetUp() override {
        test::PyraTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(VFXRegisterEffectType(VFXTrailType()));
    }
    TFXSequencer* SpawnSeq(const TrailData& d) {
        InitWriter w;
        w.Event(w.Effect(VFXTypeId(".trl"), 2, 0, sizeof d.bytes, d.bytes), 0, 0.0f);
        mat44flt m;
        mat44flt_Identity(&m);
        TFXSequencer* seq = TFXSequencer::Spawn(Patched(w.Flags(kVFXInitFlag_AlwaysUpdate)), &m, 0, {nullptr, -1});
        if (seq != nullptr) TFXSequencer::UpdateAll(0.05f);
        return seq;
    }
    TEffectTrail* Spawn(const TrailData& d) {
        TFXSequencer* seq = SpawnSeq(d);
        return seq == nullptr ? nullptr : static_cast<TEffectTrail*>(seq->Events()[0].pEffectInstance);
    }
    // Moves the head to x and updates by dt.
    static void MoveTo(TEffectTrail* t, float x, float dt = 0.0f) {
        t->worldMatrix.m[12] = x;
        t->Update(dt);
    }
};

TEST_F(TEffectTrailTest, TheRingIsSizedFromTheVertsAndBadCountsAreDiscarded) {
    EXPECT_STREQ(VFXTrailType()->name, "Trail");
    EXPECT_EQ(VFXTrailType()->version, 2u);
    EXPECT_EQ(VFXTrailType()->GetInitSize(), 116u);
    uint32_t alignment = 0;
    EXPECT_EQ(VFXTrailType()->GetInstanceSize(Ten().bytes, &alignment), sizeof(TEffectTrail) + 5 * 16);
    EXPECT_EQ(alignment, 16u);
    TEffectTrail* t = Spawn(Ten());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->iMaxTrailPoints, 4);
    EXPECT_FLOAT_EQ(t->segment, 1.0f);
    for (int8_t verts : {3, 66, -2}) {
        TrailData d = Ten();
        d.Put<int8_t>(0x18, verts);
        EXPECT_EQ(VFXTrailType()->GetInstanceSize(d.bytes, &alignment), sizeof(TEffectTrail));
        TFXSequencer* seq = SpawnSeq(d);
        ASSERT_NE(seq, nullptr);
        EXPECT_EQ(seq->Events()[0].pEffectInstance, nullptr) << int(verts);
    }
    EXPECT_EQ(Warnings().size(), 3u);
}

TEST_F(TEffectTrailTest, MovementRecordsPointsPerSegmentAndKeepsTheCarry) {
    TEffectTrail* t = Spawn(Ten());
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->count, 1);  // the first point, at the origin
    MoveTo(t, 2.5f);
    EXPECT_EQ(t->count, 3);
    EXPECT_FLOAT_EQ(t->points[t->head].x, 2.0f);
    EXPECT_FLOAT_EQ(t->carry, 0.5f);
    EXPECT_FLOAT_EQ(t->length, 2.5f);
    MoveTo(t, 5.5f);  // three more: the sixth point moves the tail
    EXPECT_EQ(t->count, 5);
    EXPECT_EQ(t->added, 6);
    EXPECT_EQ(t->tail, t->head == 4 ? 0 : t->head + 1);
    EXPECT_FLOAT_EQ(t->points[t->tail].x, 1.0f);
}

TEST_F(TEffectTrailTest, AShrinkingTrailEndsOrRestartsWhenPersistent) {
    for (uint32_t flags : {0u, uint32_t{TEffectTrail::kFlag_Persistent}}) {
        TrailData d = Ten();
        d.Put<uint32_t>(0x00, flags).Put<float>(0x30, 2.0f);
        TEffectTrail* t = Spawn(d);
        ASSERT_NE(t, nullptr);
        MoveTo(t, 4.0f);
        EXPECT_FLOAT_EQ(t->length, 4.0f);
        MoveTo(t, 4.0f, 1.0f);
        EXPECT_FLOAT_EQ(t->length, 2.0f);
        MoveTo(t, 4.0f, 1.5f);
        EXPECT_EQ(t->length, 0.0f);
        const bool finished = (t->effectFlags & kSFXEffectFlag_Finished) != 0;
        EXPECT_EQ(finished, flags == 0);
        if (!finished) {
            MoveTo(t, 4.0f);
            EXPECT_EQ(t->count, 1);
        }
    }
}

TEST_F(TEffectTrailTest, TheLifeEnvelopeFadesInAndOut) {
    EXPECT_FLOAT_EQ(TEffectTrail::Envelope(0.25f, 0.25f, 0.75f, 2.0f), 0.5f);
    EXPECT_FLOAT_EQ(TEffectTrail::Envelope(1.0f, 0.25f, 0.75f, 2.0f), 1.0f);
    EXPECT_FLOAT_EQ(TEffectTrail::Envelope(1.75f, 0.25f, 0.75f, 2.0f), 0.5f);
    TrailData d = Ten();
    d.Put<float>(0x60, 0.25f).Put<float>(0x64, 0.75f).Put<float>(0x68, 2.0f);
    TEffectTrail* t = Spawn(d);
    ASSERT_NE(t, nullptr);
    t->age = 0.25f;
    t->Update(0.0f);
    EXPECT_FLOAT_EQ(t->intensity, 0.5f);
    t->age = 2.0f;
    t->Update(0.0f);
    EXPECT_EQ(t->intensity, 0.0f);
    EXPECT_NE(t->effectFlags & kSFXEffectFlag_Finished, 0u);
}

TEST_F(TEffectTrailTest, TheStripFacesTheCameraFadesAtItsEndsAndTrimsTheRing) {
    TrailData d = Ten();
    d.Put<float>(0x34, 0.1f).Put<float>(0x38, 0.9f).Put<int16_t>(0x6C, 4).Put<int16_t>(0x6E, 1);
    TEffectTrail* t = Spawn(d);
    ASSERT_NE(t, nullptr);
    MoveTo(t, 3.0f);
    ASSERT_EQ(t->count, 4);
    t->length = 1.5f;  // the drawn length ends halfway between the second and third points
    mat44flt identity;
    mat44flt_Identity(&identity);
    QvIm3DVertex v[TEffectTrail::kMaxStripVertices];
    const int32_t n = t->BuildStrip(identity, identity, v);
    // The head (on the newest point), the newest point, the next and the
    // trimmed end halfway to the third.
    ASSERT_EQ(n, 8);
    EXPECT_EQ(t->count, 3);
    EXPECT_FLOAT_EQ(v[6].objVertex.x, 1.5f);
    // Seen down z the width lies along y, turned by the direction of travel.
    EXPECT_FLOAT_EQ(v[4].objVertex.y, 0.5f);
    EXPECT_FLOAT_EQ(v[5].objVertex.y, -0.5f);
    EXPECT_FLOAT_EQ(v[0].u, 0.25f);
    EXPECT_FLOAT_EQ(v[1].u, 0.49609375f);
    EXPECT_FLOAT_EQ(v[4].v, 1.0f / 1.5f);
    EXPECT_EQ(v[0].color >> 24, 0u);    // at the head
    EXPECT_EQ(v[6].color >> 24, 0u);    // where the drawn length ends
    EXPECT_EQ(v[4].color >> 24, 255u);  // a third of the way from the end
    EXPECT_EQ(v[4].color & 0xFFFFFF, 0xFFFFFFu);
}

}  // namespace
