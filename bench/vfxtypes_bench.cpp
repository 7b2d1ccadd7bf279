// Light beams and lightning, updated and drawn through the engine's
// immediate mode on the software device: 200 light beams, each lighting two
// rails of 20 nodes, and 200 lightning instances striking one another with 4
// bolts of 24 points each. Beside them a plain loop builds the same vertices
// into arrays: the beams' node light and 7-vertex strips, the bolts' camera-
// space ribbons. The device hands its assembled primitives to a back end
// that only counts them: a back end that logged every call or kept every
// primitive would measure its own log.
//
// The effects' side also reports the effect allocator's and the engine's
// blocks per steady frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/countedenginememory.h"
#include "bench/countingdevice.h"
#include "platform/gfx/softdevice.h"
#include "pyra/shapes/shapemanager.h"
#include "pyra/src/glue/vfxglue.h"
#include "pyra/src/teffect.h"
#include "pyra/src/tfxsequencer.h"
#include "pyra/src/types/teffectlightbeam.h"
#include "pyra/src/types/teffectlightning.h"
#include "pyra/src/vfxalloc.h"
#include "pyra/src/vfxinit.h"
#include "pyra/src/vfxutil.h"
#include "tests/support/pyra/effectmix.h"
#include "tests/support/pyra/shapeblock.h"
#include "tools/vfxwriter/initwriter.h"
#include "vandre/src/pipe/p2/qvim3d.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvengine.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvraster.h"
#include "vandre/tool/vfxutils/vfxutils.h"

namespace {

constexpr int kBeams = 200;
constexpr int kLightnings = 200;
constexpr int kRailNodes = 20;
constexpr int kBoltPoints = 24;
constexpr int kBolts = 4;
constexpr float kDt = 1.0f / 60.0f;
// Two seconds of effect time at kDt, run before anything is counted.
constexpr int kWarmFrames = 120;
constexpr int kCountedFrames = 60;

// A straight rail of 3 units along x in its own space, a flat wave; sheets
// hang down.
test::ShapeBlockWriter Rail() {
    test::ShapeBlockWriter w = test::ShapeBlockWriter::Wave("rail", -1.5f, 1.5f, 0.0f, 0.0f);
    // Sets the second float of the vector at kUpAt to -1, which turns the sheets downwards.
    w.Put(ShapeBlock::kUpAt + 4, -1.0f);
    return w;
}

// Column and Row spread 200 places over 20 columns and 10 rows, 4 units apart: place 25 is column
// 5 of row 1, so x = -20 and y = -16.
float Column(int i) { return static_cast<float>(i % 20) * 4.0f - 40.0f; }
float Row(int i) { return static_cast<float>(i / 20) * 4.0f - 20.0f; }

// Fills the beam's parameter block by byte offset. The name at its start has to be the text Scene
// builds the rail containers' keys from, or the beams would have no rails to light.
test::EffectData<TEffectLightBeam::kInitSize> BeamData() {
    test::EffectData<TEffectLightBeam::kInitSize> d;
    const VFXGuid rail = VFXName::FromText("rail"), one = VFXName::FromText("1");
    std::memcpy(d.bytes, rail.u.ui8, 16);
    std::memcpy(d.bytes + TEffectLightBeam::kWidthAt, one.u.ui8, 16);
    std::memcpy(d.bytes + TEffectLightBeam::kAlphaAt, one.u.ui8, 16);
    d.Put(56, 1.0f).Put(68, 0.5f).Put(72, 3.0f).Put(76, 0.5f).Put(80, 1.0f).Put(84, 0.9f).Put(88, 0.6f);
    d.Put(92, 20.0f).Put(108, 0.5f).Put(112, 1.0f).Put(120, kRailNodes).Put(128, 1.5f).Put(48, 0.3f);
    return d;
}

// The name at byte 0 and at byte 48 is the one the lightning init itself carries, so the instances
// serve as each other's ends and no separate target is needed.
test::EffectData<TEffectLightning::kInitSize> LightningData() {
    test::EffectData<TEffectLightning::kInitSize> d;
    const VFXGuid node = VFXName::FromText("arc");
    std::memcpy(d.bytes, node.u.ui8, 16);
    std::memcpy(d.bytes + 48, node.u.ui8, 16);
    d.Put(16, 1.0f).Put(40, kBolts).Put(108, 4u).Put(116, 0.6f).Put(120, 0.8f).Put(124, 1.0f).Put(128, 0.05f);
    d.Put(132, 1.0f).Put(136, kBoltPoints).Put(140, 0.05f).Put(144, 0.1f).Put(148, 1.0f).Put(152, 1.0f).Put(156, 0.1f);
    return d;
}

// Starts the engine, registers both effect types, spawns 400 sequences and keeps direct pointers
// to the effects they make. Frame then drives those effects without going through the sequencers.
// If the engine does not start, the constructor returns early with started false and the effect
// lists empty, which the caller has to test.
struct Scene {
    // The first member, so the device exists before the constructor's body starts the engine and
    // is destroyed after the destructor's body has terminated it.
    bench::CountingDevice device;
    bool started = false;
    std::unique_ptr<bench::UpdatingCamera> view;
    QvCamera* camera = nullptr;
    ShapeManager shapes{25};
    // Has to stay above rail, whose initialiser reads this block's data.
    test::ShapeBlockWriter railBlock = Rail();
    ShapeResource* rail = ShapeManager::CreateResource(railBlock.Data());
    std::vector<test::InitBlock> blocks;
    std::vector<VFXInit*> inits;
    std::vector<TEffectLightBeam*> beams;
    std::vector<TEffectLightning*> lightnings;

    Scene() {
        const QvEngineOpenArgs args = {0};
        // Each step runs only if the one before it succeeded, so started means that all three did.
        started = QvEngineInit(bench::CountedEngineMemory(), 0, 0) && QvEngineOpen(&args) && QvEngineStart();
        if (!started) return;
        view = std::make_unique<bench::UpdatingCamera>();
        camera = view->camera;
        Glue_SetCamera(camera);
        // A fixed seed gives every run the same random sequence.
        VFXGlue_SeedRandom(1);
        VFXRegisterEffectType(VFXLightBeamType());
        VFXRegisterEffectType(VFXLightningType());
        VFXLightningType()->Open();
        ShapeManager::SetInstance(&shapes);
        shapes.AddResource(rail);
        // Room for both blocks up front: a reallocation at the second push would move the first
        // block after its VFXInit was built from it.
        blocks.reserve(2);
        const auto beam = BeamData();
        const auto arc = LightningData();
        // Kind 0 becomes inits[0], the beam, and kind 1 becomes inits[1], the lightning; the spawn
        // loop below relies on that order.
        for (int kind = 0; kind < 2; ++kind) {
            test::InitWriter w;
            if (kind == 0) {
                w.Name("beam").Size(2.0f).Event(w.Effect(VFXTypeId(".lbm"), 0, 0, sizeof beam.bytes, beam.bytes), 0, 0.0f);
            } else {
                w.Name("arc").Event(w.Effect(VFXTypeId(".ltg"), 0, 0, sizeof arc.bytes, arc.bytes), 0, 0.0f);
            }
            blocks.push_back(w.Flags(kVFXInitFlag_AlwaysUpdate).Build());
            inits.push_back(new VFXInit(blocks.back().data, blocks.back().size));
            TFXSequencer::PatchInit(inits.back());
        }
        for (int i = 0; i < kBeams + kLightnings; ++i) {
            const bool isBeam = i < kBeams;
            // Lightning counts from 0 again, so lightning j lies near beam j. For i = 225, j is 25
            // and the place is (-19, -14, 58), against (-20, -16, 60) for its beam.
            const int j = isBeam ? i : i - kBeams;
            mat44flt m;
            mat44flt_Identity(&m);
            m.m[12] = Column(j) + (isBeam ? 0.0f : 1.0f);
            m.m[13] = Row(j) + (isBeam ? 0.0f : 2.0f);
            m.m[14] = isBeam ? 60.0f : 58.0f;
            TFXSequencer* seq = TFXSequencer::Spawn(inits[isBeam ? 0 : 1], &m, 0, {nullptr, -1});
            // Rails belong to beams alone, and their key needs the serial of a sequence that was
            // really spawned.
            if (!isBeam || seq == nullptr) continue;
            // Two rails under every beam, 60 units in front of the camera,
            // keyed by the beam's sequence as its shape effect keys them.
            VFXGuid key = VFXName::FromText("rail");
            // The serial in the last word gives each beam its own key. With the bare name, the
            // rails of all 200 beams would share one.
            key.u.ui32[3] = seq->serial;
            for (int k = 0; k < 2; ++k) {
                mat44flt at;
                mat44flt_Identity(&at);
                // The two rails lie 0.8 to either side of the beam, the second one unit deeper.
                // Column(i) fits here because i equals j for beams.
                at.m[12] = Column(i) + (k == 0 ? -0.8f : 0.8f);
                at.m[13] = Row(i);
                at.m[14] = 60.0f + static_cast<float>(k);
                shapes.CreateContainer(rail, key, 1.0f, &at, 1.0f, nullptr);
            }
        }
        // Both inits have their single event at time 0, so one update is enough to make the
        // instances collected below.
        TFXSequencer::UpdateAll(kDt);
        for (TFXSequencer* seq = TFXSequencer::First(); seq != nullptr; seq = seq->next) {
            TEffect* e = seq->Events()[0].pEffectInstance;
            // A sequence without an instance is passed over here; BM_EffectsFrame notices it
            // because the list sizes then fall short.
            if (e == nullptr) continue;
            if (e->GetType() == VFXLightBeamType()) beams.push_back(static_cast<TEffectLightBeam*>(e));
            if (e->GetType() == VFXLightningType()) lightnings.push_back(static_cast<TEffectLightning*>(e));
        }
    }
    // Sequences go first because they use the inits and effect types released after them. The
    // camera is taken out of the glue before view, which owns it, is reset.
    ~Scene() {
        while (TFXSequencer* seq = TFXSequencer::First()) TFXSequencer::Destroy(seq);
        VFXPurgeDeadLists();
        VFXPurgeDeadLists();
        VFXUnregisterEffectType(VFXLightBeamType()->type);
        VFXUnregisterEffectType(VFXLightningType()->type);
        for (VFXInit* init : inits) delete init;
        ShapeManager::SetInstance(nullptr);
        ShapeManager::DestroyResource(rail);
        Glue_SetCamera(nullptr);
        view.reset();
        // The status is read afresh for each step: stopping a started engine leaves it opened, so
        // the next line closes it. An engine that got no further than opening is just closed.
        if (QVSRCGLOBAL(engineStatus) == qvENGINESTATUSSTARTED) QvEngineStop();
        if (QVSRCGLOBAL(engineStatus) == qvENGINESTATUSOPENED) QvEngineClose();
        QvEngineTerm();
    }

    // Advances all effects before drawing any. TFXSequencer::UpdateAll is not called, so the time
    // covers the effects' own work and not the sequencers'.
    void Frame() {
        for (TEffectLightBeam* b : beams) b->Advance(kDt);
        for (TEffectLightning* l : lightnings) l->Advance(kDt);
        for (TEffectLightBeam* b : beams) b->Render();
        for (TEffectLightning* l : lightnings) l->Render();
    }
};

void BM_EffectsFrame(benchmark::State& state) {
    Scene scene;
    // With fewer effects than planned the frame would look cheaper than it is, so a short list
    // ends the run.
    if (!scene.started || scene.beams.size() != kBeams || scene.lightnings.size() != kLightnings) {
        state.SkipWithError("the effects did not start");
        return;
    }
    for (int f = 0; f < kWarmFrames; ++f) scene.Frame();
    // Both counters are read after the warm-up, so blocks taken while the effects fill up are left
    // out. 30 blocks over the 60 counted frames would report 0.5.
    const uint64_t blocks = VFXAllocCount();
    const uint64_t engine = bench::EngineAllocations();
    for (int f = 0; f < kCountedFrames; ++f) scene.Frame();
    const double vfxAllocs = static_cast<double>(VFXAllocCount() - blocks) / kCountedFrames;
    const double engineAllocs = static_cast<double>(bench::EngineAllocations() - engine) / kCountedFrames;
    // Read after the warm and counted frames, so the difference taken at the end holds the timed
    // frames' vertices alone.
    const uint64_t vertices = scene.device.backEnd.vertices;
    uint64_t frames = 0;
    for (auto _ : state) {
        scene.Frame();
        ++frames;
    }
    // The bolts alive after the last frame, not an average over the run.
    int bolts = 0;
    for (TEffectLightning* l : scene.lightnings) bolts += l->liveBolts;
    state.counters["allocs/frame"] = vfxAllocs + engineAllocs;
    state.counters["live_bolts"] = bolts;
    state.counters["vertices"] =
        frames > 0 ? static_cast<double>(scene.device.backEnd.vertices - vertices) / static_cast<double>(frames) : 0.0;
}
BENCHMARK(BM_EffectsFrame)->Unit(benchmark::kMicrosecond);

// The same vertices, built into arrays.
struct PlainVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};

struct PlainScene {
    // 200 beams x 2 rails x 19 segments x 7 vertices = 53,200. It is also the index in out where
    // the bolts' vertices begin.
    static constexpr size_t kBeamVertices = kBeams * 2 * (kRailNodes - 1) * 7;
    std::vector<float> nodes;  // per beam and rail: kRailNodes x 3
    std::vector<float> boltPoints;  // per lightning and bolt: kBoltPoints + 1 points of 3
    std::vector<PlainVertex> out;
    mat44flt view;
    // out holds exactly what Frame writes: 53,200 beam vertices and 200 x 4 x 24 x 6 = 115,200 for
    // the bolts, 168,400 together. Frame writes without a bounds check, so a change to its loops
    // has to be made here too.
    PlainScene() : nodes(kBeams * 2 * kRailNodes * 3), boltPoints(kLightnings * kBolts * (kBoltPoints + 1) * 3),
                   out(kBeams * 2 * (kRailNodes - 1) * 7 + kLightnings * kBolts * kBoltPoints * 6) {
        VFXGlue_SeedRandom(1);
        for (size_t i = 0; i < nodes.size(); ++i) nodes[i] = VFXRand01() * 3.0f;
        for (size_t i = 0; i < boltPoints.size(); ++i) boltPoints[i] = VFXRand01();
        // An identity view leaves the points where they are, but Frame still pays for each
        // transform.
        mat44flt_Identity(&view);
    }
    size_t Frame() {
        size_t n = 0;
        const float colour[3] = {1.0f, 0.9f, 0.6f};
        // Here b counts rails, two for each beam, so it runs to 400.
        for (int b = 0; b < kBeams * 2; ++b) {
            const float* p = &nodes[static_cast<size_t>(b) * kRailNodes * 3];
            float alpha[kRailNodes], edge[kRailNodes][3];
            for (int i = 0; i < kRailNodes; ++i) {
                // The light sits at (0, 1.5, 0) in the nodes' space.
                const float dx = p[3 * i], dy = p[3 * i + 1] - 1.5f, dz = p[3 * i + 2];
                const float dist = std::sqrt(dx * dx + dy * dy + dz * dz);
                // f falls from 1 at distance 0.5 to 0 at distance 3. The alpha below peaks
                // halfway: distance 1.75 gives f = 0.5 and alpha 1, while both ends give 0.
                const float f = 1.0f - (dist - 0.5f) / 2.5f;
                alpha[i] = f >= 0.5f ? 1.0f - (f - 0.5f) / 0.5f : 1.0f - (0.5f - f) / 0.5f;
                // The sheet's depth below the node: 1 where f is 1, 0.25 where f is 0.
                const float w = 0.75f * f + 0.25f;
                edge[i][0] = p[3 * i];
                edge[i][1] = p[3 * i + 1] - w;
                edge[i][2] = p[3 * i + 2];
            }
            // Starts at 1 because each segment joins node i - 1 to node i, which makes 19 segments
            // from 20 nodes.
            for (int i = 1; i < kRailNodes; ++i) {
                const float* i0 = &p[3 * (i - 1)];
                const float* i1 = &p[3 * i];
                const float m = (alpha[i - 1] + alpha[i]) / 2.0f;
                // A quarter of the way down the sheet at the earlier node; bb is half of the way
                // down at the later one.
                const float a[3] = {0.25f * (edge[i - 1][0] - i0[0]), 0.25f * (edge[i - 1][1] - i0[1]),
                                    0.25f * (edge[i - 1][2] - i0[2])};
                const float bb[3] = {0.5f * (edge[i][0] - i1[0]), 0.5f * (edge[i][1] - i1[1]), 0.5f * (edge[i][2] - i1[2])};
                // The strip zigzags between the two nodes' edges, with stops at 0, 1/4, 3/4 and
                // the full depth on the earlier side and 0, 1/2 and the full depth on the later.
                // Seven vertices make five triangles, and their order must be kept for the strip
                // to join up.
                const float pos[7][3] = {{i0[0], i0[1], i0[2]},
                                         {i1[0], i1[1], i1[2]},
                                         {i0[0] + a[0], i0[1] + a[1], i0[2] + a[2]},
                                         {i1[0] + bb[0], i1[1] + bb[1], i1[2] + bb[2]},
                                         {i0[0] + 3 * a[0], i0[1] + 3 * a[1], i0[2] + 3 * a[2]},
                                         {edge[i][0], edge[i][1], edge[i][2]},
                                         {edge[i - 1][0], edge[i - 1][1], edge[i - 1][2]}};
                // One alpha per strip vertex, in the order of pos; m is the mean of the two nodes.
                // With both nodes at 1 the row reads 1, 0.5, 1, 0.5, 1, 0.5, 1.
                const float al[7] = {alpha[i - 1], alpha[i - 1] * 0.5f, m, m * 0.5f, m, alpha[i] * 0.5f, alpha[i]};
                for (int k = 0; k < 7; ++k) {
                    const vec4flt c = {{colour[0], colour[1], colour[2]}, al[k]};
                    out[n++] = {pos[k][0], pos[k][1], pos[k][2], VFXColourToARGB(&c), 0.25f * k, 0.0f};
                }
            }
        }
        for (int b = 0; b < kLightnings * kBolts; ++b) {
            const float* p = &boltPoints[static_cast<size_t>(b) * (kBoltPoints + 1) * 3];
            vec4flt cam[kBoltPoints + 1];
            // Runs to kBoltPoints inclusive: 24 segments need 25 points, and the last segment
            // reads cam[i + 1].
            for (int i = 0; i <= kBoltPoints; ++i) {
                const vec4flt w = {{p[3 * i], p[3 * i + 1], p[3 * i + 2]}, 1.0f};
                mat44flt_TransformVec4(&view, &w, &cam[i]);
            }
            const vec4flt c = {{0.6f, 0.8f, 1.0f}, 0.7f};
            // Packed once per bolt because the whole ribbon has one colour; the beams pack per
            // vertex because their alpha varies.
            const uint32_t colour32 = VFXColourToARGB(&c);
            for (int i = 0; i < kBoltPoints; ++i) {
                // The segment's direction in the camera's xy plane, turned by 90 degrees, so that
                // the ribbon widens across the line of the bolt.
                const float qx = -(cam[i + 1].y - cam[i].y), qy = cam[i + 1].x - cam[i].x;
                const float q2 = qx * qx + qy * qy;
                // Scales the offset to length 0.05, half the ribbon's width. A segment of (0.3,
                // 0.4) gives q = (-0.4, 0.3), q2 = 0.25, k = 0.1 and an offset of (-0.04, 0.03).
                // At a length of 0.1 or less the offset is 0, which avoids dividing by zero and
                // still writes six vertices, so the total stays fixed.
                const float k = q2 > 0.01f ? 0.05f / std::sqrt(q2) : 0.0f;
                const float ox = qx * k, oy = qy * k;
                // Two triangles for a triangle list, so the corners on the shared diagonal appear
                // twice.
                const PlainVertex v[6] = {{cam[i].x + ox, cam[i].y + oy, cam[i].z, colour32, 0.5f, 0},
                                          {cam[i].x - ox, cam[i].y - oy, cam[i].z, colour32, 0.25f, 0},
                                          {cam[i + 1].x - ox, cam[i + 1].y - oy, cam[i + 1].z, colour32, 0.25f, 1},
                                          {cam[i + 1].x - ox, cam[i + 1].y - oy, cam[i + 1].z, colour32, 0.25f, 1},
                                          {cam[i + 1].x + ox, cam[i + 1].y + oy, cam[i + 1].z, colour32, 0.5f, 1},
                                          {cam[i].x + ox, cam[i].y + oy, cam[i].z, colour32, 0.5f, 0}};
                for (const PlainVertex& vx : v) out[n++] = vx;
            }
        }
        return n;
    }
};

void BM_PlainVertexLoop(benchmark::State& state) {
    PlainScene scene;
    size_t n = 0;
    for (auto _ : state) {
        n = scene.Frame();
        benchmark::DoNotOptimize(scene.out.data());
    }
    state.counters["vertices"] = static_cast<double>(n);
}
BENCHMARK(BM_PlainVertexLoop)->Unit(benchmark::kMicrosecond);

// The plain loop's vertices also drawn, in the effects' batches (one strip
// per beam segment, one list per bolt), on the same device: what the device
// costs both sides alike.
void BM_PlainDrawnLoop(benchmark::State& state) {
    Scene device;  // the same device and camera, its effects left idle
    // Built after the effects' scene, and it seeds the generator again, so its points are the ones
    // BM_PlainVertexLoop uses.
    PlainScene scene;
    // Sized once to match out, index for index, so the timed loop does not grow it.
    std::vector<QvIm3DVertex> im(scene.out.size());
    auto draw = [&](size_t first, size_t count, QvPrimitiveType primitive) {
        for (size_t i = 0; i < count; ++i) {
            const PlainVertex& v = scene.out[first + i];
            // Clears the whole vertex first, so the fields not set below hold zero and nothing
            // from the last frame.
            im[first + i] = {};
            im[first + i].objVertex = {v.x, v.y, v.z};
            im[first + i].color = v.colour;
            im[first + i].u = v.u;
            im[first + i].v = v.v;
        }
        // A null result means the transform failed; the batch is then skipped, and QvIm3DEnd is
        // called just for a transform that succeeded.
        if (QvIm3DTransform(&im[first], static_cast<uint32_t>(count), nullptr, qvIM3D_VERTEXUV) != nullptr) {
            QvIm3DRenderPrimitive(primitive);
            QvIm3DEnd();
        }
    };
    for (auto _ : state) {
        const size_t n = scene.Frame();
        // 53,200 vertices in steps of 7 make 7,600 strips. Each needs its own call, since joined
        // strips would add triangles between segments.
        for (size_t at = 0; at < PlainScene::kBeamVertices; at += 7) draw(at, 7, qvPRIMTYPETRISTRIP);
        // Each bolt is one list of 24 x 6 = 144 vertices, which gives 800 calls for the 115,200
        // vertices after the beams'.
        for (size_t at = PlainScene::kBeamVertices; at < n; at += kBoltPoints * 6) draw(at, kBoltPoints * 6, qvPRIMTYPETRILIST);
    }
}
BENCHMARK(BM_PlainDrawnLoop)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
