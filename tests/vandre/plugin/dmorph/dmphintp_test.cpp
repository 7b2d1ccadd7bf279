/*
 * These tests cover what an atomic does with its geometry's morph targets: it keeps a weight for
 * each target, works weight changes into the shared geometry when rendering, and can drive the
 * weights from an animation. The base fixture builds a small geometry with three slots and an
 * atomic whose render callback counts its calls. Tests set weights directly or through animation
 * time, render, and compare the geometry's arrays with the base shape. The sequence fixture adds
 * helpers for building animations out of frames.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/vandre/plugin/dmorph/qpdmorphfixture.h"
#include "tests/vandre/world/qpclumpfixture.h"
#include "tools/models/qpmodels.h"
#include "vandre/plugin/dmorph/xbox/dmorphpipelines.h"

namespace {

using test::Bytes;
using test::TargetShape;

// Shared by all the tests of this program, because a render callback has no data argument. SetUp
// therefore sets it back to zero for each test.
int32_t renders = 0;
QpAtomic* CountRender(QpAtomic* atomic) {
    ++renders;
    return atomic;
}

int32_t loops = 0;
// Adds the number that the user data points at, so a wrong or lost data pointer shows up in the
// total as well as a missing call.
QpAtomic* CountLoop(QpAtomic* atomic, void* data) {
    loops += *static_cast<int32_t*>(data);
    return atomic;
}

// Target 0 changes vertex 1 in all four kinds of data, target 1 only moves vertex 3, and slot 2
// stays empty. The effects of the two targets can thus be told apart by vertex.
class DMorphAtomicTest : public test::DMorphEngineTest {
protected:
    void SetUp() override {
        renders = 0;
        loops = 0;
        test::DMorphEngineTest::SetUp();
        m_geometry = MakeGeometry(4);
        QpDMorphGeometryCreateDMorphTargets(m_geometry, 3);
        TargetShape shape = BaseShape(4);
        shape.vertices[1] = {1, 2, 3};
        shape.normals[1] = {0, 1, 0};
        shape.colours[1] = {0, 255, 30, 255};
        shape.texCoords[1] = {1.0f, 0.25f};
        Add(m_geometry, 0, shape);
        shape = BaseShape(4);
        shape.vertices[3].y += 4.0f;
        Add(m_geometry, 1, shape, qpGEOMETRYPOSITIONS);
        m_atomic = QpAtomicCreate();
        QpAtomicSetGeometry(m_atomic, m_geometry, 0);
        // The callback is set before a test initialises morphing, which is when the atomic puts it
        // aside and renders through the processor build.
        QpAtomicSetRenderCallBack(m_atomic, CountRender);
    }
    void TearDown() override {
        QpAtomicDestroy(m_atomic);
        QpGeometryDestroy(m_geometry);
        test::DMorphEngineTest::TearDown();
    }

    // Reads the geometry's current array, so the result includes the weights applied by the last
    // render.
    QvV3d Vertex(int32_t v) const { return QpGeometryGetMorphTarget(m_geometry, 0)->verts[v]; }

    QpGeometry* m_geometry = nullptr;
    QpAtomic* m_atomic = nullptr;
};

TEST_F(DMorphAtomicTest, WeightsOnDemandAndCopies) {
    // The weights are created on the first request, one per slot and all zero. Later requests
    // return the same array, so a caller may keep the pointer.
    EXPECT_EQ(_qpDMorphAtomicGetData(m_atomic)->values, nullptr);
    float* values = QpDMorphAtomicGetDMorphValues(m_atomic);
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(values[0], 0.0f);
    EXPECT_EQ(values[2], 0.0f);
    EXPECT_EQ(QpDMorphAtomicGetDMorphValues(m_atomic), values);
    values[1] = 0.75f;
    QpDMorphAtomicInitialize(m_atomic);
    QpAtomic* clone = QpAtomicClone(m_atomic);
    ASSERT_NE(clone, nullptr);
    const QpDMorphAtomicData* copied = _qpDMorphAtomicGetData(clone);
    ASSERT_NE(copied->values, nullptr);
    // The clone needs weights of its own, or changing one atomic's weights would change the
    // other's. It keeps the saved callback too, and has no interpolator because no animation was
    // set.
    EXPECT_NE(copied->values, values);
    EXPECT_EQ(copied->values[1], 0.75f);
    EXPECT_EQ(copied->interpolator, nullptr);
    EXPECT_EQ(copied->savedRenderCallBack, CountRender);
    QpAtomicDestroy(clone);
}

// Weights changed by the processor build go into the shared geometry and
// come back out; unchanged weights lock nothing.
TEST_F(DMorphAtomicTest, ProcessorBuildFoldsWeightChanges) {
    ASSERT_EQ(QpDMorphAtomicInitialize(m_atomic), m_atomic);
    debug.reports.clear();
    QpDMorphAtomicInitialize(m_atomic);
    // A second initialisation is reported where checks are built in.
    EXPECT_EQ(Messages().size(), test::kReportsChecks ? 1u : 0u);  // the release variant makes no reports
    float* values = QpDMorphAtomicGetDMorphValues(m_atomic);

    // Cleared by hand so that the render's own locks are what the next checks see. All weights
    // equal the applied zeros, so no bit may be set, yet the user's callback still runs.
    m_geometry->lockedSinceInstance = 0;
    QpAtomicRender(m_atomic);
    EXPECT_EQ(renders, 1);
    EXPECT_EQ(m_geometry->lockedSinceInstance, 0);

    values[0] = 1.0f;
    QpAtomicRender(m_atomic);
    // Target 0 holds positions, normals, colours and texture coordinates, so all four lock bits
    // are set: 0x02 + 0x04 + 0x08 + 0x10.
    EXPECT_EQ(m_geometry->lockedSinceInstance, 0x1E);
    EXPECT_EQ(Vertex(1).z, 3.0f);
    EXPECT_EQ(m_geometry->preLitColors[1].red, 0);
    EXPECT_EQ(m_geometry->preLitColors[1].green, 255);
    EXPECT_EQ(m_geometry->texCoords[0][1].u, 1.0f);
    // The applied value is stored with the geometry, not the atomic. The next render compares it
    // with the wanted weight to know what to take out and what to put in.
    EXPECT_EQ(_qpDMorphGeometryGetData(m_geometry)->appliedValues[0], 1.0f);

    // Half way: colour c - trunc(d x 1) + trunc(d x 0.5) modulo 256.
    values[0] = 0.5f;
    m_geometry->lockedSinceInstance = 0;
    QpAtomicRender(m_atomic);
    // The base red of 11 goes to 0, and the difference is kept modulo 256 as 245. At half weight
    // the colour becomes 0 - 245 + 122, which is 133 modulo 256.
    const uint8_t d = static_cast<uint8_t>(0 - 11);  // red delta of vertex 1
    EXPECT_EQ(m_geometry->preLitColors[1].red, static_cast<uint8_t>(0 - d + d / 2));
    EXPECT_FLOAT_EQ(Vertex(1).x, 1.0f);

    // Two weights change in one render: target 0 has to be taken out completely while target 1
    // goes in. Vertex 1 must return to its exact base values, with no rounding left behind.
    values[0] = 0.0f;
    values[1] = 1.0f;
    QpAtomicRender(m_atomic);
    EXPECT_EQ(Vertex(1).x, BaseVertex(1).x);
    EXPECT_EQ(Vertex(1).y, BaseVertex(1).y);
    EXPECT_EQ(m_geometry->texCoords[0][1].v, BaseTexCoords(1).v);
    EXPECT_EQ(Vertex(3).y, BaseVertex(3).y + 4.0f);
    EXPECT_EQ(renders, 4);
}

TEST_F(DMorphAtomicTest, TypeAttachesTheConsolePipelineInPlaceOfTheProcessorBuild) {
    QpDMorphAtomicInitialize(m_atomic);
    EXPECT_EQ(QpDMorphAtomicGetType(m_atomic), qpNADMORPHTYPE);
    EXPECT_EQ(QpDMorphAtomicSetType(m_atomic, qpDMORPHTYPEGENERIC), m_atomic);
    EXPECT_EQ(QpDMorphAtomicGetType(m_atomic), qpDMORPHTYPEGENERIC);
    // Choosing a type gives the atomic its own render callback back and clears the saved one,
    // since the pipeline now does the morphing and the processor build must not do it too.
    EXPECT_EQ(QpAtomicGetRenderCallBack(m_atomic), CountRender);
    EXPECT_EQ(_qpDMorphAtomicGetData(m_atomic)->savedRenderCallBack, nullptr);
    QxPipeline* pipeline = nullptr;
    QpAtomicGetPipeline(m_atomic, &pipeline);
    EXPECT_EQ(pipeline, QpDMorphGetXboxPipeline(qpDMORPHXBOXPIPELINEGENERIC));
    ASSERT_NE(pipeline, nullptr);
    EXPECT_EQ(pipeline->pluginId, qpDMORPHPLUGINID);
    EXPECT_EQ(pipeline->pluginData, 1u);
}

// An atomic read with a geometry that has targets renders through the
// processor build; one without keeps its own render callback.
TEST_F(DMorphAtomicTest, ReadAtomicsGetTheProcessorBuild) {
    QpClump* clump = models::SharedGeometryClump(2);
    ASSERT_NE(clump, nullptr);
    QpAtomic* first = test::AtomicsOf(clump)[0];
    QpGeometry* cube = QpAtomicGetGeometry(first);
    // Written before the targets exist, so the same clump gives one stream without targets and,
    // further down, one with them.
    const Bytes plain = Written([&](QvStream* s) { QpClumpStreamWrite(clump, s); });
    QpDMorphGeometryCreateDMorphTargets(cube, 1);
    const int32_t n = QpGeometryGetNumVertices(cube);
    // A copy of the vertices is altered, because the target is formed from its differences to the
    // geometry's own array.
    std::vector<QvV3d> moved(QpMorphTargetGetVertices(QpGeometryGetMorphTarget(cube, 0)),
                             QpMorphTargetGetVertices(QpGeometryGetMorphTarget(cube, 0)) + n);
    moved[0].x += 1.0f;
    ASSERT_EQ(QpDMorphGeometryAddDMorphTarget(cube, 0, moved.data(), nullptr, nullptr, nullptr, qpGEOMETRYPOSITIONS),
              cube);
    const Bytes morphed = Written([&](QvStream* s) { QpClumpStreamWrite(clump, s); });
    // The clump is gone before anything is read back, so the read clumps depend on the stream
    // bytes alone.
    QpClumpDestroy(clump);

    for (const bool withTargets : {false, true}) {
        QpClump* read = ReadBack(withTargets ? morphed : plain, [](QvStream* s) { return QpClumpStreamRead(s); });
        ASSERT_NE(read, nullptr) << withTargets;
        for (QpAtomic* atomic : test::AtomicsOf(read)) {
            EXPECT_EQ(QpDMorphGeometryGetNumDMorphTargets(QpAtomicGetGeometry(atomic)), withTargets ? 1u : 0u);
            // A saved callback is the sign that the processor build took over. It may be present
            // only when the geometry came with targets; otherwise the default callback stays in
            // place.
            EXPECT_EQ(_qpDMorphAtomicGetData(atomic)->savedRenderCallBack != nullptr, withTargets);
            EXPECT_EQ(QpAtomicGetRenderCallBack(atomic) == AtomicDefaultRenderCallBack, !withTargets);
        }
        QpClumpDestroy(read);
    }
}

class DMorphSequenceTest : public DMorphAtomicTest {
protected:
    // The result points into m_sequences and into the caller's frames, so both must stay unchanged
    // while the atomic uses it. A further call refills m_sequences under any animation made
    // earlier.
    QpDMorphAnimation Animation(std::vector<std::vector<QpDMorphFrame>>& sequences) {
        m_sequences.clear();
        for (auto& frames : sequences)
            m_sequences.push_back({static_cast<uint32_t>(frames.size()), frames.empty() ? nullptr : frames.data()});
        return {static_cast<uint32_t>(m_sequences.size()), m_sequences.data()};
    }
    // The fourth member is the reciprocal of the duration, so the duration given here must not be
    // zero. The zero-duration case below writes its frame out for that reason.
    static QpDMorphFrame F(float start, float end, float duration, int32_t next) {
        return {start, end, duration, 1.0f / duration, next};
    }
    std::vector<QpDMorphFrameSequence> m_sequences;
};

TEST_F(DMorphSequenceTest, SettingAnAnimation) {
    // Two sequences for three targets, the second without frames. This covers a running sequence,
    // an empty one, and a target that the animation does not reach.
    std::vector<std::vector<QpDMorphFrame>> frames = {{F(0.25f, 1, 1, -1)}, {}};
    QpDMorphAnimation animation = Animation(frames);
    ASSERT_EQ(QpDMorphAtomicSetAnimation(m_atomic, &animation), m_atomic);
    EXPECT_EQ(QpDMorphAtomicGetAnimation(m_atomic), &animation);
    const float* values = QpDMorphAtomicGetDMorphValues(m_atomic);
    // Setting the animation already puts the weight at the start of the first frame, before any
    // time is added.
    EXPECT_EQ(values[0], 0.25f);
    EXPECT_EQ(values[1], 0.0f);  // null frames
    EXPECT_EQ(values[2], 0.0f);  // beyond the animation's targets
    EXPECT_EQ(QpDMorphAtomicGetAnimFrame(m_atomic, 0), 0);
    EXPECT_EQ(QpDMorphAtomicGetAnimFrame(m_atomic, 1), qpDMORPHNULLFRAME);

    ASSERT_EQ(QpDMorphAtomicAddTime(m_atomic, 0.5f), m_atomic);
    // Half way through a frame from 0.25 to 1: 0.25 + 0.5 x 0.75.
    EXPECT_EQ(values[0], 0.625f);
    // Null stops every sequence and keeps the weights.
    ASSERT_EQ(QpDMorphAtomicSetAnimation(m_atomic, nullptr), m_atomic);
    EXPECT_EQ(QpDMorphAtomicGetAnimation(m_atomic), nullptr);
    EXPECT_EQ(values[0], 0.625f);
    EXPECT_EQ(_qpDMorphAtomicGetData(m_atomic)->interpolator->currFrames[0], nullptr);
    debug.reports.clear();
}

TEST_F(DMorphSequenceTest, AddingTime) {
    // A frame is left only when time goes past its duration, so landing exactly on 1.0 stays in it
    // at full weight. In the two-frame loop, three steps of 0.75 reach frame 0 at 0.75, frame 1 at
    // 0.5 and frame 0 again at 0.25.
    const struct Case {
        const char* name;
        std::vector<QpDMorphFrame> frames;
        float step;
        int32_t steps;
        // -1 means that the sequence has ended, and -2 that the place where it lands is not
        // checked.
        int32_t frame;  // current frame after
        // Once a sequence has ended this is the time left over: two steps of 0.75 against a
        // duration of 1 leave 0.5.
        float time;     // time in it after
        // An ended sequence keeps the weight of the last step that fell inside a frame: 0.75 after
        // two steps of 0.75, but 0 when the very first step already passes the end.
        float weight;
        // Going back from frame 1 to frame 0 counts as a loop, while a frame that follows itself
        // counts none. The long step passes the loop's end a huge number of times and still makes
        // a single call.
        int32_t loops;
    } cases[] = {
        {"one-frame loop", {F(0, 1, 1, 0)}, 2.5f, 1, 0, 0.5f, 0.5f, 0},
        {"two-frame loop", {F(0, 1, 1, 1), F(1, 0, 1, 0)}, 0.75f, 3, 0, 0.25f, 0.25f, 1},
        {"landing on the duration", {F(0, 1, 1, -1)}, 0.5f, 2, 0, 1.0f, 1.0f, 0},
        {"ended sequence keeps its weight", {F(0, 1, 1, -1)}, 0.75f, 2, -1, 0.5f, 0.75f, 0},
        {"zero duration ends", {F(0, 1, 1, 1), {0.5f, 0.5f, 0.0f, INFINITY, 0}}, 0.75f, 2, -1, 0.5f, 0.75f, 0},
        {"next frame out of range ends", {F(0, 1, 1, 7)}, 1.5f, 1, -1, 0.5f, 0.0f, 0},
        // Many turns of a short loop in one step cost no more than one.
        {"long step over a short loop", {F(0, 1, 1e-3f, 1), F(1, 0, 1e-3f, 0)}, 1e9f, 1, -2, -1, -1, 1},
    };
    for (const Case& c : cases) {
        std::vector<std::vector<QpDMorphFrame>> frames = {c.frames};
        QpDMorphAnimation animation = Animation(frames);
        ASSERT_EQ(QpDMorphAtomicSetAnimation(m_atomic, &animation), m_atomic);
        int32_t one = 1;
        QpDMorphAtomicSetAnimLoopCallBack(m_atomic, CountLoop, &one);
        loops = 0;
        for (int32_t s = 0; s < c.steps; ++s) ASSERT_EQ(QpDMorphAtomicAddTime(m_atomic, c.step), m_atomic) << c.name;
        EXPECT_EQ(loops, c.loops) << c.name;
        // After a step of 1e9 over frames of 1e-3, float rounding decides the final position, so
        // only the loop count is compared.
        if (c.frame == -2) continue;
        EXPECT_EQ(QpDMorphAtomicGetAnimFrame(m_atomic, 0), c.frame) << c.name;
        EXPECT_FLOAT_EQ(QpDMorphAtomicGetAnimFrameTime(m_atomic, 0), c.time) << c.name;
        EXPECT_FLOAT_EQ(QpDMorphAtomicGetDMorphValues(m_atomic)[0], c.weight) << c.name;
    }
    EXPECT_FLOAT_EQ(QpDMorphAtomicGetAnimTime(m_atomic), 1e9f);
    void* data = nullptr;
    EXPECT_EQ(QpDMorphAtomicGetAnimLoopCallBack(m_atomic, &data), CountLoop);
}

TEST_F(DMorphSequenceTest, FramesAndBounds) {
    std::vector<std::vector<QpDMorphFrame>> frames = {{F(0, 1, 2, 1), F(4, 8, 1, -1)}};
    QpDMorphAnimation animation = Animation(frames);
    QpDMorphAtomicSetAnimation(m_atomic, &animation);
    // Jumping to a frame sets the weight to that frame's start value at once. Half of its duration
    // then gives 4 + 0.5 x (8 - 4) = 6.
    ASSERT_EQ(QpDMorphAtomicSetAnimFrame(m_atomic, 0, 1), m_atomic);
    EXPECT_EQ(QpDMorphAtomicGetDMorphValues(m_atomic)[0], 4.0f);
    ASSERT_EQ(QpDMorphAtomicSetAnimFrameTime(m_atomic, 0, 0.5f), m_atomic);
    EXPECT_EQ(QpDMorphAtomicGetDMorphValues(m_atomic)[0], 6.0f);
    EXPECT_EQ(QpDMorphAtomicGetAnimFrameTime(m_atomic, 0), 0.5f);
    // The null frame stops the sequence and leaves the weight at 6. With no current frame there is
    // nothing to set a time in, so the next call fails.
    ASSERT_EQ(QpDMorphAtomicSetAnimFrame(m_atomic, 0, qpDMORPHNULLFRAME), m_atomic);
    EXPECT_EQ(QpDMorphAtomicSetAnimFrameTime(m_atomic, 0, 0.5f), nullptr);
    EXPECT_EQ(QpDMorphAtomicGetDMorphValues(m_atomic)[0], 6.0f);

    // Cleared so that the assert check at the end counts only the calls with bad arguments.
    debug.reports.clear();
    // Indices, frames and times out of bounds give the failure value.
    EXPECT_EQ(QpDMorphAtomicSetAnimFrame(m_atomic, 0, 2), nullptr);
    EXPECT_EQ(QpDMorphAtomicSetAnimFrame(m_atomic, 1, 0), nullptr);  // beyond the animation
    EXPECT_EQ(QpDMorphAtomicSetAnimFrame(m_atomic, 9, 0), nullptr);  // beyond the geometry
    EXPECT_EQ(QpDMorphAtomicGetAnimFrame(m_atomic, 9), qpDMORPHNULLFRAME);
    EXPECT_EQ(QpDMorphAtomicGetAnimFrameTime(m_atomic, 9), 0.0f);
    // Puts a valid frame back first, so that the next call fails because 3.0 exceeds the frame's
    // duration of 2 and not because the sequence is stopped.
    QpDMorphAtomicSetAnimFrame(m_atomic, 0, 0);
    EXPECT_EQ(QpDMorphAtomicSetAnimFrameTime(m_atomic, 0, 3.0f), nullptr);
    EXPECT_EQ(QpDMorphAtomicAddTime(m_atomic, -1.0f), nullptr);
    // NaN is neither below nor above zero, so a plain test for negative time would let it through
    // into the frame times.
    EXPECT_EQ(QpDMorphAtomicAddTime(m_atomic, NAN), nullptr);
    EXPECT_EQ(Asserts().empty(), !test::kReportsChecks);
    debug.reports.clear();
}

}  // namespace
