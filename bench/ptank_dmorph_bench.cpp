// Per-frame vertex plug-ins on the software device.
//
// Particle tanks: 10,000 particles (position, colour, 2D rotation, constant
// size) instanced by the quad path into the dynamic vertex buffer, beside a
// plain loop writing the same 40,000 vertices into an array; and the whole
// tank render (instancing and the draw, assembled but not rasterised).
// Delta morphing: the delta-morph node on a 5,041-vertex grid whose two
// targets change weight every frame, beside the default atomic node
// re-instancing every component of the same grid each frame; and the node
// with weights that do not change (both without the draw itself).
// Aim: the tank's instancing under 1 ms and within 1.2x of the plain loop,
// with no engine allocation per frame.

#include <benchmark/benchmark.h>

#include "bench/countedenginememory.h"
#include "bench/startedengine.h"
#include "bench/worldcamera.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/gfx/softdevice.h"
#include "tools/models/qpbspworld.h"
#include "tools/models/qpmodels.h"
#include "vandre/plugin/dmorph/qpdmorph.h"
#include "vandre/plugin/dmorph/xbox/dmorphpipelines.h"
#include "vandre/plugin/ptank/qpptank.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvengine.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvraster.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpgeometry.h"
#include "vandre/world/qpmaterial.h"
#include "vandre/world/qpworld.h"
#include "vandre/world/qpwrldobj.h"
#include "vandre/world/pipe/p2/xbox/qpwpipe.h"
#include "vandre/world/pipe/p2/xbox/qxxbrender.h"

namespace {

namespace gfx = platform::gfx;

// Fills a grid of 100 by 100 positions exactly once, and at four vertices each gives 40,000
// vertices per frame.
constexpr int32_t kParticles = 10000;
constexpr int32_t kGridSide = 71;  // 5,041 vertices
constexpr uint32_t kArenaBytes = 16u << 20;

// Attaches from left to right; the first failure skips the remaining plug-ins and makes the whole
// result false.
bool Attach() { return QpWorldPluginAttach() && QpPTankPluginAttach() && QpDMorphPluginAttach(); }

// Stands in for a rasteriser: each assembled draw call arrives here and only its vertex count is
// added up, so no pixel work enters the timings.
class CountingBackEnd : public gfx::IBackEnd {
public:
    void Draw(const gfx::DrawCall& draw) override { vertices += draw.vertices.size(); }
    uint64_t vertices = 0;
};

// Lays the particles out in rows of 100 at a spacing of 0.5, with depth cycling from 20 to 26.
// Particle 1234 gives x = 34 * 0.5 = 17, y = 12 * 0.5 = 6 and z = 20 + 2 = 22. The tank and the
// plain loop both call this, so they work on the same input.
QvV3d ParticlePosition(int32_t i) {
    return {static_cast<float>(i % 100) * 0.5f, static_cast<float>(i / 100) * 0.5f, 20.0f + static_cast<float>(i % 7)};
}
// Red and green wrap at 256, while alpha stays between 192 and 255. Particle 1000 gives red 232,
// green 125, blue 128 and alpha 255 - 40 = 215.
QvRGBA ParticleColour(int32_t i) {
    return {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 3), 128, static_cast<uint8_t>(255 - (i & 63))};
}
// Radians, as the plain loop passes this value straight to sin and cos; it runs from 0 to 9.999,
// more than one full turn.
float ParticleAngle(int32_t i) { return 0.001f * static_cast<float>(i); }

// An engine with a world and a camera in its update, the tank and two
// atomics of the grid: one delta-morphed, one plain.
class Scene {
    // Declared first, so it is constructed before the other members and destroyed after them; the
    // destructor body below still needs a running engine to release its objects.
    bench::StartedEngine engine{bench::CountedEngineMemory(), Attach, kArenaBytes};

public:
    // Each early return leaves started false and the later pointers null. The destructor copes
    // with such a half-built scene, and a benchmark must test started before it uses any atomic.
    Scene() {
        if (!engine.started) return;
        world = models::BspWorld(models::BspWorldSpec{});
        if (world == nullptr) return;
        QVSRCGLOBAL(currentWorld) = reinterpret_cast<QvWorld*>(world);
        view.Open(world);
        _qvFrameSyncDirty();
        // The camera update opened here stays open for the scene's whole life, so every benchmark
        // frame renders inside it; the destructor closes it.
        if (QvCameraBeginUpdate(view.camera) == nullptr) return;
        // The order matters: MakeTank creates the frame that MakeGrids then gives to both grid
        // atomics.
        started = MakeTank() && MakeGrids();
    }
    // Undoes the constructor from the outside in: the camera update ends first, then the atomics
    // go, then their frame, the view and last the world.
    ~Scene() {
        if (QvCameraGetCurrentCamera() != nullptr) QvCameraEndUpdate(QvCameraGetCurrentCamera());
        QVSRCGLOBAL(currentWorld) = nullptr;
        for (QpAtomic* atomic : {morphed, plain, tank}) {
            if (atomic == nullptr) continue;
            // All three atomics share one frame, so each lets go of it before being destroyed, and
            // the frame itself is destroyed once after the loop.
            QpAtomicSetFrame(atomic, nullptr);
            QpAtomicDestroy(atomic);
        }
        if (atomicFrame != nullptr) QvFrameDestroy(atomicFrame);
        view.Close();
        if (world != nullptr) QpWorldDestroy(world);
    }
    // Calls the tank's instance callback directly with the tank's own data, count and flags, which
    // leaves the rest of the render path out of the measurement. The tank must exist, so call it
    // only when started is true.
    bool InstanceTank() {
        QpPTankAtomicData* t = QPATOMICPTANKPLUGINDATA(tank);
        return t->callbacks.instance(tank, &t->publicData, t->activePCount, t->instFlags);
    }
    bool started = false;
    QpAtomic* tank = nullptr;
    QpAtomic* morphed = nullptr;
    QpAtomic* plain = nullptr;

private:
    bool MakeTank() {
        // Position, colour and rotation are stored per particle. Size is not among the flags, so
        // one constant size is set below for the whole tank.
        tank = QpPTankAtomicCreate(kParticles, qpPTANKDFLAGPOSITION | qpPTANKDFLAGPARTCOLOR | qpPTANKDFLAG2DROTATE, 0);
        if (tank == nullptr) return false;
        QpPTankAtomicSetActiveParticlesCount(tank, kParticles);
        // Full width and height; the plain loop uses the matching half extents of 0.2.
        const QvV2d size = {0.4f, 0.4f};
        QpPTankAtomicSetConstantSize(tank, &size);
        QpPTankLockRecord r;
        // The same record is filled again by each of the three locks, so a stream has to be
        // written before the next lock replaces its data pointer and stride.
        QpPTankAtomicLock(tank, &r, qpPTANKDFLAGPOSITION, qpPTANKLOCKWRITE);
        for (int32_t i = 0; i < kParticles; ++i) {
            const QvV3d p = ParticlePosition(i);
            // Steps by the stride the lock reported, not by the size of the element, so the loop
            // holds whether the tank keeps its streams apart or interleaved.
            std::memcpy(r.data + static_cast<intptr_t>(i) * r.stride, &p, sizeof p);
        }
        QpPTankAtomicLock(tank, &r, qpPTANKDFLAGPARTCOLOR, qpPTANKLOCKWRITE);
        for (int32_t i = 0; i < kParticles; ++i) {
            const QvRGBA c = ParticleColour(i);
            std::memcpy(r.data + static_cast<intptr_t>(i) * r.stride, &c, sizeof c);
        }
        QpPTankAtomicLock(tank, &r, qpPTANKDFLAG2DROTATE, qpPTANKLOCKWRITE);
        for (int32_t i = 0; i < kParticles; ++i) {
            const float a = ParticleAngle(i);
            std::memcpy(r.data + static_cast<intptr_t>(i) * r.stride, &a, sizeof a);
        }
        QpPTankAtomicUnlock(tank);
        atomicFrame = QvFrameCreate();
        QpAtomicSetFrame(tank, atomicFrame);
        return true;
    }
    // Returns null if the material, geometry or atomic cannot be made. The local handles to the
    // material and geometry are released on the way out, so the finished atomic relies on the
    // references held by its geometry and by itself.
    static QpAtomic* GridAtomic(QvFrame* frame) {
        QpMaterial* material = QpMaterialCreate();
        QpGeometry* geometry = material != nullptr ? models::GridGeometry(kGridSide, &material, 1) : nullptr;
        if (material != nullptr) QpMaterialDestroy(material);
        if (geometry == nullptr) return nullptr;
        QpAtomic* atomic = QpAtomicCreate();
        if (atomic != nullptr) {
            QpAtomicSetGeometry(atomic, geometry, 0);
            QpAtomicSetFrame(atomic, frame);
        }
        QpGeometryDestroy(geometry);
        return atomic;
    }
    // Builds two separate geometries of the same shape, so adding delta targets to one leaves the
    // other a plain grid for comparison.
    bool MakeGrids() {
        plain = GridAtomic(atomicFrame);
        morphed = GridAtomic(atomicFrame);
        if (plain == nullptr || morphed == nullptr) return false;
        QpGeometry* geometry = QpAtomicGetGeometry(morphed);
        const int32_t n = QpGeometryGetNumVertices(geometry);
        if (QpDMorphGeometryCreateDMorphTargets(geometry, 2) == nullptr) return false;
        const QpMorphTarget* base = QpGeometryGetMorphTarget(geometry, 0);
        for (uint32_t t = 0; t < 2; ++t) {
            // Each target starts from a fresh copy of the base shape, so the changes for target 0
            // do not leak into target 1. The base needs normals and prelit colours for all n
            // vertices.
            std::vector<QvV3d> vertices(base->verts, base->verts + n), normals(base->normals, base->normals + n);
            std::vector<QvRGBA> colours(geometry->preLitColors, geometry->preLitColors + n);
            // Target 0 lifts rows 10 to 29, target 1 bends and tints rows 40 to 59.
            const int32_t first = t == 0 ? 10 : 40;
            // Target 0 covers vertices 710 to 2129 and target 1 covers 2840 to 4259, 1,420 each.
            // The ranges do not overlap and leave the other rows unchanged.
            for (int32_t v = first * kGridSide; v < (first + 20) * kGridSide; ++v) {
                vertices[v].y += 1.0f;
                // Unit length, since 0.64 + 0.36 = 1.
                normals[v] = {0.0f, 0.8f, 0.6f};
                // The sum wraps at 256: a red of 200 becomes 290 and is stored as 34.
                colours[v].red = static_cast<uint8_t>(colours[v].red + 90);
            }
            // The red change is made in both colour copies, but only target 1 passes the prelit
            // flag, so only it submits colours as a morphed component.
            const uint32_t flags = t == 0 ? qpGEOMETRYPOSITIONS | qpGEOMETRYNORMALS
                                          : qpGEOMETRYPOSITIONS | qpGEOMETRYNORMALS | qpGEOMETRYPRELIT;
            if (QpDMorphGeometryAddDMorphTarget(geometry, t, vertices.data(), normals.data(), colours.data(), nullptr,
                                                flags) == nullptr)
                return false;
        }
        return QpDMorphAtomicSetType(morphed, qpDMORPHTYPEGENERIC) == morphed;
    }

    QpWorld* world = nullptr;
    bench::WorldCamera view;
    QvFrame* atomicFrame = nullptr;
};

// Runs one frame body untimed as frame 0, then times it with frame numbers from 1 upwards. The
// body returns false on failure, which marks the benchmark as skipped with an error.
template <typename Body>
void Frames(benchmark::State& state, Body body) {
    CountingBackEnd backEnd;
    gfx::SoftDevice* device = gfx::InstalledSoftDevice();
    if (device != nullptr) device->SetBackEnd(&backEnd);
    // The first frame instances and fills the pools.
    if (!body(0)) {
        state.SkipWithError("a frame failed");
        return;
    }
    // Read after the warm-up frame, so the allocations of first use are not charged to the steady
    // frames.
    const uint64_t before = bench::EngineAllocations();
    int64_t frame = 1;
    for (auto _ : state) {
        if (!body(frame++)) {
            state.SkipWithError("a frame failed");
            break;
        }
        benchmark::ClobberMemory();
    }
    if (device != nullptr) device->SetBackEnd(nullptr);
    // The divisor is at least 1, which avoids a division by zero if no iteration was completed.
    state.counters["engine_allocs/frame"] = benchmark::Counter(
        static_cast<double>(bench::EngineAllocations() - before) / static_cast<double>(std::max<int64_t>(1, state.iterations())));
}

void BM_PTankQuadInstance(benchmark::State& state) {
    Scene scene;
    if (!scene.started) return state.SkipWithError("the scene could not be built");
    Frames(state, [&](int64_t) { return scene.InstanceTank(); });
    state.SetItemsProcessed(state.iterations() * kParticles);
}
// In this unit the 1 ms aim reads as 1,000.
BENCHMARK(BM_PTankQuadInstance)->Unit(benchmark::kMicrosecond);

// Goes through the atomic's full render, so its time beyond BM_PTankQuadInstance is the cost of
// everything around the instancing, including assembling the draw.
void BM_PTankQuadRender(benchmark::State& state) {
    Scene scene;
    if (!scene.started) return state.SkipWithError("the scene could not be built");
    Frames(state, [&](int64_t) { return QpAtomicRender(scene.tank) != nullptr; });
    state.SetItemsProcessed(state.iterations() * kParticles);
}
BENCHMARK(BM_PTankQuadRender)->Unit(benchmark::kMicrosecond);

// The peer: the same quads (camera basis, per-particle rotation, the colour
// on every vertex) written by one loop into an interleaved array.
void BM_PlainQuadLoop(benchmark::State& state) {
    struct Vertex {
        QvV3d pos;
        uint32_t colour;
    };
    // Inputs are computed before timing starts, so the loop reads them from memory, as the tank
    // reads its streams.
    std::vector<QvV3d> positions(kParticles);
    std::vector<QvRGBA> colours(kParticles);
    std::vector<float> angles(kParticles);
    for (int32_t i = 0; i < kParticles; ++i) {
        positions[i] = ParticlePosition(i);
        colours[i] = ParticleColour(i);
        angles[i] = ParticleAngle(i);
    }
    std::vector<Vertex> out(static_cast<size_t>(kParticles) * 4);
    const QvV3d right = {-1, 0, 0}, up = {0, 1, 0};
    const float hw = 0.2f, hh = 0.2f;
    for (auto _ : state) {
        Vertex* v = out.data();
        for (int32_t i = 0; i < kParticles; ++i, v += 4) {
            const float s = std::sin(angles[i]), c = std::cos(angles[i]);
            // Turns the right and up axes by the particle's angle; r and u stay perpendicular and
            // of unit length, so the quad keeps its size.
            const QvV3d r = {c * right.x - s * up.x, c * right.y - s * up.y, c * right.z - s * up.z};
            const QvV3d u = {s * right.x + c * up.x, s * right.y + c * up.y, s * right.z + c * up.z};
            const QvV3d hr = {r.x * hw, r.y * hw, r.z * hw}, hu = {u.x * hh, u.y * hh, u.z * hh};
            const QvV3d& q = positions[i];
            // The corners go round the quad's edge. At angle 0, hr is (-0.2, 0, 0) and hu is (0,
            // 0.2, 0), so the offsets from the centre are (0.2, -0.2), (-0.2, -0.2), (-0.2, 0.2)
            // and (0.2, 0.2).
            v[0].pos = {q.x - hr.x - hu.x, q.y - hr.y - hu.y, q.z - hr.z - hu.z};
            v[1].pos = {q.x + hr.x - hu.x, q.y + hr.y - hu.y, q.z + hr.z - hu.z};
            v[2].pos = {q.x + hr.x + hu.x, q.y + hr.y + hu.y, q.z + hr.z + hu.z};
            v[3].pos = {q.x - hr.x + hu.x, q.y - hr.y + hu.y, q.z - hr.z + hu.z};
            const QvRGBA& k = colours[i];
            // Packs alpha, red, green and blue from the top byte down; particle 1000 becomes
            // 0xD7E87D80.
            const uint32_t d = uint32_t{k.alpha} << 24 | uint32_t{k.red} << 16 | uint32_t{k.green} << 8 | k.blue;
            for (int32_t j = 0; j < 4; ++j) v[j].colour = d;
        }
        // Lets the array's address escape, so that the clobber after it forces the compiler to
        // keep the vertex writes.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kParticles);
}
BENCHMARK(BM_PlainQuadLoop)->Unit(benchmark::kMicrosecond);

// The atomic nodes' own cost: their render callbacks do nothing while a
// benchmark of the grids runs.
void NoRender(QxXboxInstancedHeader*, void*, uint8_t, uint32_t) {}
// Swaps the callback for as long as the object lives. The pipelines are shared, so the destructor
// must put the default back or later renders through them would draw nothing. Declare it after the
// Scene, so that it is destroyed while the engine still runs.
class WithoutDraw {
public:
    WithoutDraw() {
        for (QxPipeline* p : {QpDMorphGetXboxPipeline(qpDMORPHXBOXPIPELINEGENERIC), QpAtomicGetDefaultPipeline()})
            QxXboxAllInOneSetRenderCallBack(QxPipelineFindNodeByIndex(p, 0), NoRender);
    }
    ~WithoutDraw() {
        for (QxPipeline* p : {QpDMorphGetXboxPipeline(qpDMORPHXBOXPIPELINEGENERIC), QpAtomicGetDefaultPipeline()})
            QxXboxAllInOneSetRenderCallBack(QxPipelineFindNodeByIndex(p, 0), _qxXbDefaultRenderCallback);
    }
};

void BM_DMorphNodeChangingWeights(benchmark::State& state) {
    Scene scene;
    if (!scene.started) return state.SkipWithError("the scene could not be built");
    float* values = QpDMorphAtomicGetDMorphValues(scene.morphed);
    WithoutDraw plainly;
    Frames(state, [&](int64_t frame) {
        // Consecutive frames always differ: frame 1 gives 0.02 and 0.98, frame 49 gives 0.98 and
        // 0.02, and frame 50 starts again at 0 and 1.
        const float w = static_cast<float>(frame % 50) / 50.0f;
        values[0] = w;
        values[1] = 1.0f - w;
        return QpAtomicRender(scene.morphed) != nullptr;
    });
}
BENCHMARK(BM_DMorphNodeChangingWeights)->Unit(benchmark::kMicrosecond);

void BM_DMorphNodeUnchangedWeights(benchmark::State& state) {
    Scene scene;
    if (!scene.started) return state.SkipWithError("the scene could not be built");
    float* values = QpDMorphAtomicGetDMorphValues(scene.morphed);
    // Set before the warm-up frame, which therefore takes in the new weights; the timed frames
    // then find them unchanged.
    values[0] = 0.5f;
    values[1] = 0.25f;
    WithoutDraw plainly;
    Frames(state, [&](int64_t) { return QpAtomicRender(scene.morphed) != nullptr; });
}
BENCHMARK(BM_DMorphNodeUnchangedWeights)->Unit(benchmark::kMicrosecond);

// The peer: the default atomic node writing every vertex component of the
// same grid each frame, as a full re-instance after a lock.
void BM_FullReinstance(benchmark::State& state) {
    Scene scene;
    if (!scene.started) return state.SkipWithError("the scene could not be built");
    QpGeometry* geometry = QpAtomicGetGeometry(scene.plain);
    WithoutDraw plainly;
    Frames(state, [&](int64_t) {
        // Marks everything except the polygons as changed, so the vertices are written again but
        // the indices are not. It is set before every render, so each frame does the full vertex
        // work.
        geometry->lockedSinceInstance = qpGEOMETRYLOCKALL & ~qpGEOMETRYLOCKPOLYGONS;
        return QpAtomicRender(scene.plain) != nullptr;
    });
}
BENCHMARK(BM_FullReinstance)->Unit(benchmark::kMicrosecond);

}  // namespace
