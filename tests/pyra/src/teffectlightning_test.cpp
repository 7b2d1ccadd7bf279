// Lightning: targets by weight, bolt points and frames, flicker, dying
// targets, memory failure, the drawn ribbons and a golden.
#include "pyra/src/types/teffectlightning.h"

#include <gtest/gtest.h>

#include "pyra/src/vfxalloc.h"
#include "tests/pyra/src/effectdrawfixture.h"
#include "tests/support/configuration.h"
#include "tests/support/pyra/effectmix.h"
#include "tests/support/recording.h"

namespace {

using Data = test::EffectData<TEffectLightning::kInitSize>;
using Bolt = TEffectLightning::Bolt;

// The same effect type plays both parts here. A Node only carries a name and a weight and waits to
// be hit; a Source names the target it seeks and fires bolts at it. Positions come from the matrix
// each sequence is spawned with.
class TEffectLightningTest : public test::EffectDrawTest {
protected:
    void SetUp() override {
        test::EffectDrawTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(VFXRegisterEffectType(VFXLightningType()));
        VFXLightningType()->Open();
    }
    // Writes a 16-byte name id at the given offset: at 0 it is the effect's own name, at 48 the
    // name of the targets it looks for. A Node leaves the second unset and so never fires.
    static void Name(Data& d, uint32_t at, const char* name) {
        const VFXGuid id = VFXName::FromText(name);
        std::memcpy(d.bytes + at, id.u.ui8, 16);
    }
    // A target node of that weight.
    static Data Node(float weight) {
        Data d;
        Name(d, 0, "tgt");
        d.Put(16, weight);
        return d;
    }
    // Fires at "tgt": white bolts of `points` points, half-width 0.08.
    static Data Source(int32_t points, int32_t maxBolts = 4) {
        Data d;
        Name(d, 48, "tgt");
        // The field at 40 is the number of bolt slots, 108 the number of texture strips, 136 the
        // points per bolt and 140 the longest wait between bolts.
        d.Put(40, maxBolts).Put(108, 1u).Put(116, 1.0f).Put(120, 1.0f).Put(124, 1.0f).Put(128, 0.08f);
        d.Put(132, 1.0f).Put(136, points).Put(140, 1.0f).Put(144, 0.1f).Put(148, 1.0f).Put(152, 1.0f).Put(156, 0.1f);
        return d;
    }
    // The update here steps every live sequence, not just the new one. A source fires in its first
    // update, so its target has to be spawned before it.
    TEffectLightning* Spawn(const Data& d, float x, float z = 5.0f) {
        test::InitWriter w;
        w.Event(w.Effect(VFXTypeId(".ltg"), 0, 0, sizeof d.bytes, d.bytes), 0, 0.0f);
        mat44flt m;
        mat44flt_Identity(&m);
        m.m[12] = x;
        m.m[14] = z;
        TFXSequencer* seq = TFXSequencer::Spawn(Patched(w.Flags(kVFXInitFlag_AlwaysUpdate)), &m, 0, {nullptr, -1});
        if (seq == nullptr) return nullptr;
        TFXSequencer::UpdateAll(0.001f);  // fires the event
        return static_cast<TEffectLightning*>(seq->Events()[0].pEffectInstance);
    }
    // Bolts live in a fixed array of maxBolts slots and a flag marks the free ones. This gives the
    // first slot in use, or null when no bolt is alive, and the result can change with every
    // update.
    static const Bolt* LiveBolt(const TEffectLightning* l) {
        for (int32_t i = 0; i < l->maxBolts; ++i)
            if (!(l->bolts[i].flags & Bolt::kFree)) return &l->bolts[i];
        return nullptr;
    }
};

TEST_F(TEffectLightningTest, TargetsAreChosenByWeight) {
    EXPECT_EQ(VFXLightningType()->type, 0x2E6C7467u);
    EXPECT_EQ(VFXLightningType()->GetInitSize(), 168u);
    TEffectLightning* heavy = Spawn(Node(3.0f), 1.0f);
    TEffectLightning* light = Spawn(Node(1.0f), 2.0f);
    ASSERT_NE(Spawn(Node(0.0f), 3.0f), nullptr);  // weight 0: never a candidate
    TEffectLightning* source = Spawn(Source(8), -1.0f);
    ASSERT_NE(source, nullptr);
    // The list is newest first: the source, the weightless node, then 1 and 3.
    struct Case {
        float r;
        TEffectLightning* chosen;
    } cases[] = {{0.0f, light}, {0.2499f, light}, {0.25f, heavy}, {0.99f, heavy}};
    // The weights add up to 4 and are walked in list order. For 0.2499 the scaled value 0.9996 is
    // still inside the first weight of 1; 0.25 gives exactly 1 and falls to the node of weight 3.
    for (const Case& c : cases) EXPECT_EQ(source->ChooseTarget(c.r), c.chosen) << c.r;
    EXPECT_NE(light->effectFlags & kSFXEffectFlag_NoSubmit, 0u);  // nodes without a target never draw
}

TEST_F(TEffectLightningTest, BoltPointsEndExactlyAtTheTarget) {
    // 2 leaves room for the two ends only and 3 for a single point between them.
    for (int32_t capacity : {2, 3, 25, 101}) {
        std::vector<TEffectLightning::BoltPoint> points(static_cast<size_t>(capacity));
        Bolt bolt{};
        bolt.points = points.data();
        bolt.capacity = capacity;
        // The points are random, so the rules are checked over many runs with the same buffer.
        for (int run = 0; run < 20; ++run) {
            TEffectLightning::MakePoints(&bolt, 0.5f, 4);
            ASSERT_GE(bolt.count, 2) << capacity;
            ASSERT_LE(bolt.count, capacity);
            const auto& last = points[static_cast<size_t>(bolt.count - 1)];
            EXPECT_EQ(last.t, 1.0f);
            // The last point has no sideways offset, so the ribbon meets its target however much
            // it strays on the way.
            EXPECT_EQ(last.x, 0.0f);
            EXPECT_EQ(last.y, 0.0f);
            for (int32_t i = 1; i < bolt.count; ++i) EXPECT_GE(points[i].t, points[i - 1].t);
            for (int32_t i = 0; i < bolt.count; ++i) EXPECT_LT(points[i].strip, 4u);
        }
    }
    Bolt bolt{};
    // A reference axis parallel to the bolt would give a cross product of zero and no side vector,
    // hence the other axis for a vertical bolt. The direction keeps its length of 4, since start
    // plus direction is the end point.
    TEffectLightning::SetFrame(&bolt, {{0, 0, 0}, 1}, {{0, 4, 0}, 1});  // straight up: the x reference axis
    EXPECT_FLOAT_EQ(bolt.direction.y, 4.0f);
    EXPECT_NEAR(bolt.side.x * bolt.direction.x + bolt.side.y * bolt.direction.y + bolt.side.z * bolt.direction.z, 0.0f, 1e-6f);
    EXPECT_NEAR(bolt.up.x * bolt.side.x + bolt.up.y * bolt.side.y + bolt.up.z * bolt.side.z, 0.0f, 1e-6f);
}

TEST_F(TEffectLightningTest, BoltsFireAtIntervalsFlickerAndDie) {
    ASSERT_NE(Spawn(Node(1.0f), 1.5f), nullptr);
    TEffectLightning* source = Spawn(Source(8), -1.5f);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->liveBolts, 1);  // the first update fires at once
    // The wait is drawn from half to the whole of the interval of 1 given by Source.
    EXPECT_GE(source->nextBolt, 0.5f);
    EXPECT_LE(source->nextBolt, 1.0f);
    const Bolt* bolt = LiveBolt(source);
    ASSERT_NE(bolt, nullptr);
    const vec4flt end = {{bolt->start.x + bolt->direction.x, bolt->start.y + bolt->direction.y,
                          bolt->start.z + bolt->direction.z}, 1.0f};
    EXPECT_FLOAT_EQ(end.x, 1.5f);
    EXPECT_FLOAT_EQ(bolt->start.x, -1.5f);
    for (int i = 0; i < 40; ++i) {
        source->Update(0.02f);
        // The bolt is looked up again after each step, because it may have died or another slot
        // may have been taken. 40 steps cover 0.8 seconds.
        if ((bolt = LiveBolt(source)) == nullptr) break;
        EXPECT_GE(bolt->alpha, 0.2f);
        EXPECT_LE(bolt->alpha, 1.0f);
    }
    // Stopped: no new bolts, finished once the last dies.
    source->Stop();
    // The step limit ends the loop even if the last bolt should never die; the check after it then
    // fails instead of hanging.
    for (int i = 0; i < 100 && !(source->effectFlags & kSFXEffectFlag_Finished); ++i) source->Update(0.1f);
    EXPECT_NE(source->effectFlags & kSFXEffectFlag_Finished, 0u);
    EXPECT_EQ(source->liveBolts, 0);
}

TEST_F(TEffectLightningTest, ADyingTargetLeavesItsBoltsFixedAndLongBoltsDrawTwentyFivePoints) {
    TEffectLightning* target = Spawn(Node(1.0f), 1.5f);
    ASSERT_NE(target, nullptr);
    TEffectLightning* source = Spawn(Source(200, 1), -1.5f);
    ASSERT_NE(source, nullptr);
    const Bolt* bolt = LiveBolt(source);
    ASSERT_NE(bolt, nullptr);
    // One more than the 200 points asked for, as the bolt needs an end point too.
    EXPECT_EQ(bolt->capacity, 201);
    source->Render();
    auto draws = TakeDraws(platform::gfx::D3DPT_TRIANGLELIST);
    ASSERT_EQ(draws.size(), 1u);
    // Two triangles for each segment between drawn points: a bolt of 25 or more points gives 24
    // segments and 144 vertices.
    EXPECT_EQ(draws[0].size(), static_cast<size_t>(std::min(bolt->count, 25) - 1) * 6);

    TFXSequencer::Destroy(target->pSeq);
    VFXPurgeDeadLists();
    VFXPurgeDeadLists();
    // The source still lives, so its bolt can be read. When the target goes, the bolt drops its
    // pointer and keeps the target's last position as a fixed end, which the next update still
    // uses.
    EXPECT_EQ(bolt->target, nullptr);
    EXPECT_FLOAT_EQ(bolt->endOffset.x, 1.5f);
    source->Update(0.01f);
    EXPECT_FLOAT_EQ(bolt->start.x + bolt->direction.x, 1.5f);
}

TEST_F(TEffectLightningTest, BoltMemoryThatRunsOutDiscardsTheInstanceAndLeaksNothing) {
    const Data d = Source(8);
    test::InitWriter w;
    w.Event(w.Effect(VFXTypeId(".ltg"), 0, 0, sizeof d.bytes, d.bytes), 0, 0.0f);
    VFXInit* init = Patched(w.Flags(kVFXInitFlag_AlwaysUpdate));
    test::RecordingAllocator heap;
    // Set after the init data is built and before the spawn, so the recorded heap holds only what
    // the sequence and its effect allocate.
    VFXSetAllocator(&heap);
    mat44flt m;
    mat44flt_Identity(&m);
    TFXSequencer* seq = TFXSequencer::Spawn(init, &m, 0, {nullptr, -1});
    ASSERT_NE(seq, nullptr);
    // Counted from the allocations the spawn has already made: the next two succeed and the third,
    // for the first bolt's points, is refused.
    heap.refuseFrom = heap.sizes.size() + 2;  // the instance and the bolt array, then no points
    TFXSequencer::UpdateAll(0.001f);
    EXPECT_EQ(seq->Events()[0].pEffectInstance, nullptr);
    TFXSequencer::Destroy(seq);
    VFXPurgeDeadLists();
    VFXPurgeDeadLists();
    // The recording heap is taken away only after the purges, so that the blocks it handed out
    // also go back to it.
    VFXSetAllocator(nullptr);
    EXPECT_TRUE(heap.live.empty()) << heap.live.size();
    const std::vector<std::string> warnings = Warnings();
    // One warning for each of the four bolts: the failure of the first does not end the loop over
    // the rest. The instance is given up afterwards, with a warning of its own.
    EXPECT_EQ(std::count(warnings.begin(), warnings.end(), "Not enough memory for lightning Bolt points!"),
              test::kReportsChecks ? 4 : 0);
    EXPECT_EQ(LastWarning(), test::ReportedText("Not enough memory for lightning allocation!"));
    EXPECT_EQ(TEffectLightning::First(), nullptr);
}

// Bolt counts come from effect data: more than 256 KiB of bolts is refused
// before anything is allocated.
TEST_F(TEffectLightningTest, BoltMemoryAboveItsCapIsRefused) {
    struct Case {
        int32_t points, bolts;
    } cases[] = {{24, 1 << 30}, {1 << 30, 4}, {0x7FFFFFFF, 0x7FFFFFFF}, {24, 2000}};
    for (const Case& c : cases) {
        EXPECT_EQ(Spawn(Source(c.points, c.bolts), 0.0f), nullptr) << c.points << " " << c.bolts;
        EXPECT_EQ(LastWarning(), test::ReportedText("Not enough memory for lightning allocation!"));
    }
    // 400 bolts of 25 points fit under the cap. The instance survives even though there is no
    // target to fire at.
    EXPECT_NE(Spawn(Source(24, 400), 0.0f), nullptr);
}

TEST_F(TEffectLightningTest, ZeroStripsCountAsOne) {
    ASSERT_NE(Spawn(Node(1.0f), 1.5f), nullptr);
    Data d = Source(8);
    d.Put(108, 0u);
    TEffectLightning* source = Spawn(d, -1.5f);
    ASSERT_NE(source, nullptr);
    // The width is the share of the texture that one strip covers, so a count of 0 taken as it
    // stands would mean a division by zero.
    EXPECT_EQ(source->stripWidth, 1.0f);
    const Bolt* bolt = LiveBolt(source);
    ASSERT_NE(bolt, nullptr);
    for (int32_t i = 0; i < bolt->count; ++i) EXPECT_EQ(bolt->points[i].strip, 0u);
}

TEST_F(TEffectLightningTest, ShortSegmentsHaveNoWidth) {
    TEffectLightning* target = Spawn(Node(1.0f), 0.0f, 9.0f);
    ASSERT_NE(target, nullptr);
    // Along the view direction every segment projects to almost nothing.
    TEffectLightning* source = Spawn(Source(2, 1), 0.0f, 5.0f);
    ASSERT_NE(source, nullptr);
    const Bolt* bolt = LiveBolt(source);
    ASSERT_NE(bolt, nullptr);
    // Works on a copy with its own two points, so the random offsets of the live bolt play no part
    // and its slot stays untouched.
    Bolt straight = *bolt;
    std::vector<TEffectLightning::BoltPoint> points = {{0, 0, 0, 0}, {0, 0, 1, 0}};
    straight.points = points.data();
    straight.count = 2;
    mat44flt view, world;
    VFXGlue_GetCameraViewMatrix(camera, &view);
    VFXGlue_GetCameraMatrix(camera, &world);
    QvIm3DVertex v[TEffectLightning::kMaxDrawnVertices];
    // A segment without width still yields its six vertices; the two edges of the ribbon just fall
    // together.
    ASSERT_EQ(source->BuildVertices(straight, view, world, v), 6);
    EXPECT_FLOAT_EQ(v[0].objVertex.x, v[1].objVertex.x);
    EXPECT_FLOAT_EQ(v[0].objVertex.y, v[1].objVertex.y);
}

// Two bolts from the left to one node on the right over the dark window.
TEST_F(TEffectLightningTest, ABoltMatchesItsGolden) {
    // Bolt points and waits are random, so the seed must be set before the first spawn for the
    // picture to repeat.
    VFXGlue_SeedRandom(7);
    ASSERT_NE(Spawn(Node(1.0f), 1.6f), nullptr);
    Data d = Source(16, 2);
    d.Put(140, 0.0f);  // fire on every update
    TEffectLightning* source = Spawn(d, -1.6f);
    ASSERT_NE(source, nullptr);
    // The spawn's own update fired the first bolt and this one fires the second, filling both
    // slots.
    source->Update(0.01f);
    ASSERT_EQ(source->liveBolts, 2);
    Rasterise();
    source->Render();
    EXPECT_TRUE(test::MatchesGolden("vfx_lightning", Frame()));
}

}  // namespace
