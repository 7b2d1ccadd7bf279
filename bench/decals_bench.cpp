// Decals and shape sampling, one program, each beside a plain loop.
//
// Decals: 200 decals in 10 texture groups, half of them following entities,
// updated (following, ageing, the fade curve) and drawn (group states, four
// corners through the immediate mode) every frame on the software device
// over a back end that only counts what it gets. The plain loop does the
// same products, curves and corner transforms on arrays and hands the same
// quads to the same device.
//
// Shapes: 10,000 points read from 64-node sets sampled from a wave, beside a
// plain loop doing the node rule's segment lookup and interpolation on an
// array of 64 positions.
//
// Each side runs in turn in every iteration (bench/interleaved.h); ours also
// reports its allocations per steady frame: operator new, the engine's
// memory table and the effect allocator.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/charactermessages.h"
#include "bench/countedenginememory.h"
#include "bench/countingdevice.h"
#include "bench/countingnew.h"
#include "bench/interleaved.h"
#include "bench/startedengine.h"
#include "common/allocator.h"
#include "framework/core/entity/entity.h"
#include "framework/core/simmanager/simmanager.h"
#include "framework/toolkits/groupmanager/groupmanager.h"
#include "platform/gfx/softdevice.h"
#include "pyra/shapes/shapemanager.h"
#include "pyra/shapes/shapenodeset.h"
#include "pyra/src/glue/vfxglue.h"
#include "pyra/src/vfxalloc.h"
#include "pyra/xbox/decalmanager.h"
#include "tests/support/pyra/shapeblock.h"
#include "tools/streamwriter/attributepacketbuilder.h"
#include "vandre/src/pipe/p2/qvim3d.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvim2d.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvrenderstate.h"
#include "vandre/src/qvtexture.h"

namespace {

// The constructor accepts the scene only if the decal manager has no free decal left after this
// many adds, so a number that leaves some free makes the benchmark skip.
constexpr int kDecals = 200;
constexpr int kGroups = 10;
// Every second decal follows its own entity, number i / 2, so this must be at least half of
// kDecals or the constructor would index past the entities.
constexpr int kEntities = 100;
constexpr float kDt = 1.0f / 60.0f;
constexpr int kWarmFrames = 60;
constexpr int kNodes = 64;
constexpr int kSamples = 10000;
constexpr int kSets = 10;

// A running total of the three counters. Callers read it before and after a piece of work and use
// the difference.
uint64_t Allocations() { return bench::HeapCalls() + bench::EngineAllocations() + VFXAllocCount(); }

// An impact init: size 0.5, orange, a flat fade from 0 (line A 1 - 0 t, line
// B 2) that never ends the decal, alpha in [0.1, 1].
struct ImpactData {
    // Zeroed first, since the constructor writes only some fields. The third colour component and
    // the slopes of both fade lines rely on staying 0.
    uint8_t bytes[80] = {};
    explicit ImpactData(const char* texture) {
        using Init = DecalManager::ImpactInit;
        // The first 16 bytes hold the name made from the texture's text, the same text the scene
        // gives the texture itself.
        const VFXGuid name = VFXName::FromText(texture);
        std::memcpy(bytes, name.u.ui8, 16);
        bytes[Init::kBlendModeAt] = 1;
        // Pairs of byte offset and value. The offsets pass through float and are cast back below,
        // which is exact for numbers this small; each value is copied in as four raw bytes.
        const float fields[][2] = {{Init::kSizeAt, 0.5f},     {Init::kColourAt, 1.0f},  {Init::kColourAt + 4, 0.5f},
                                   {Init::kLineAAt, 1.0f},    {Init::kLineBAt, 2.0f},   {Init::kMinAlphaAt, 0.1f},
                                   {Init::kMaxAlphaAt, 1.0f}, {Init::kFadeStartAt, 0.0f}};
        for (const auto& f : fields) std::memcpy(bytes + static_cast<uint32_t>(f[0]), &f[1], 4);
    }
};

// Copies the bytes rather than casting the pointer, because a byte array promises neither float
// alignment nor a float object at that offset.
float Fl(const uint8_t* init, uint32_t at) {
    float v;
    std::memcpy(&v, init + at, 4);
    return v;
}

// Decal i's place: a 20 x 10 grid 30 units ahead of the camera.
void Place(int i, mat44flt* m) {
    mat44flt_Identity(m);
    m->m[12] = static_cast<float>(i % 20) - 10.0f;
    m->m[13] = static_cast<float>(i / 20) - 5.0f;
    m->m[14] = 30.0f;
}

// Members are built in the order declared and destroyed in reverse, so the engine is up before the
// messages, the simulation and the groups, and outlives them.
struct Scene {
    bench::CountingDevice device;
    bench::StartedEngine engine{bench::CountedEngineMemory(), bench::AttachCharacterPlugins};
    bench::CharacterMessages messages;
    SimManager sim{1024, 1024, GetDefaultAllocator()};
    GroupManager groups{1024, 5};
    std::unique_ptr<bench::UpdatingCamera> view;
    QvTexDictionary* dictionary = nullptr;
    std::vector<QvTexture*> textures;
    // The plain decals keep pointers into these elements, so the vector must not grow once the
    // first decal is placed. The constructor fills it completely beforehand.
    std::vector<ImpactData> inits;
    // Owns the bytes behind each entity's packet for the life of the scene. Growing the outer
    // vector moves the inner ones but not their heap storage, so earlier packet pointers stay
    // valid.
    std::vector<std::vector<uint8_t>> packets;
    std::vector<Entity*> entities;
    std::unique_ptr<DecalManager> decals;
    // Becomes true only at the very end of the constructor, so an early return also reads as not
    // ready.
    bool ready = false;

    // The plain loop's arrays: per decal its init, world and local matrices,
    // age, alpha and entity (-1 for none); per entity its matrix.
    struct PlainDecal {
        const uint8_t* init;
        mat44flt world, local;
        float age, alpha;
        int entity;
        QvTexture* texture;
    };
    std::vector<PlainDecal> plain;
    std::vector<mat44flt> entityMatrices;

    Scene() {
        if (!engine.started || !messages.ok) return;
        view = std::make_unique<bench::UpdatingCamera>();
        dictionary = QvTexDictionaryCreate();
        QvTexDictionarySetCurrent(dictionary);
        for (int g = 0; g < kGroups; ++g) {
            const std::string name = "mark" + std::to_string(g);
            // The pixels are never written: the back end only counts, so the content of the 8 x 8
            // raster does not matter.
            QvTexture* t = QvTextureCreate(QvRasterCreate(8, 8, 0, qvRASTERTYPETEXTURE | qvRASTERFORMAT8888));
            QvTextureSetName(t, name.c_str());
            QvTexDictionaryAddTexture(dictionary, t);
            textures.push_back(t);
            inits.emplace_back(name.c_str());
        }
        for (int e = 0; e < kEntities; ++e) {
            test::AttributePacketBuilder b;
            // The id's last part is e + 1, which gives each entity an id of its own.
            b.Create("Entity").Instance(Guid(0xDE, 0, 0, uint32_t(e + 1))).CreationFlags(1);
            packets.push_back(b.Build());
            const AttributePacket* packet = AttributePacket::FromBytes(packets.back().data());
            auto* entity = new Entity(packet);
            entity->HandleAttributes(packet);
            entity->SetPosition({0.0f, 0.0f, 1.0f + 0.01f * static_cast<float>(e)});
            entities.push_back(entity);
            // The matrix is copied once. The entities are not moved after this, so the copy stays
            // right for every frame of Plain.
            mat44flt m;
            VFXGlue_GetEntityMatrix(entity, &m);
            entityMatrices.push_back(m);
        }
        decals = std::make_unique<DecalManager>();
        for (int i = 0; i < kDecals; ++i) {
            mat44flt at;
            Place(i, &at);
            // Groups and followers share the parity of i, so even groups consist wholly of
            // followers and odd groups of fixed decals. Decal 6 is in group 6 and follows entity
            // 3; decal 7 is in group 7 and follows nothing.
            const int group = i % kGroups;
            const int follows = i % 2 == 0 ? i / 2 : -1;
            decals->AddDecal(textures[group], &at, inits[group].bytes, follows >= 0 ? entities[follows] : nullptr, 0);
            PlainDecal p{inits[group].bytes, at, at, 0.0f, 1.0f, follows, textures[group]};
            // The local matrix is the placement times the inverse of the entity's, so multiplying
            // by the entity's matrix gives the placement back and the decal does not jump. Decal
            // 100 follows entity 50 at z = 1.5: unrotated, its local z is 28.5, and 28.5 + 1.5 =
            // 30.
            if (follows >= 0) {
                mat44flt inverse;
                mat44flt_OrthoInverse(&entityMatrices[follows], &inverse);
                Matrix44Multiply(&at, &inverse, &p.local);
            }
            plain.push_back(p);
        }
        // Drawn group by group, as the manager draws them.
        std::stable_sort(plain.begin(), plain.end(),
                         [](const PlainDecal& a, const PlainDecal& b) { return a.texture < b.texture; });
        ready = decals->NumFree() == 0;
    }
    // The decal manager goes first, because it was given pointers to the textures and entities.
    // The dictionary stops being current before it is destroyed.
    ~Scene() {
        decals.reset();
        for (Entity* e : entities) delete e;
        QvTexDictionarySetCurrent(nullptr);
        if (dictionary != nullptr) QvTexDictionaryDestroy(dictionary);
        view.reset();
    }

    // One frame of the measured side: the update moves and ages the decals, and the render then
    // draws that state.
    void Ours() {
        decals->Update(kDt);
        decals->Render();
    }

    void Plain() {
        using Init = DecalManager::ImpactInit;
        // Starts as null on each call, so the first decal always sets its texture. The render
        // state cannot be assumed to be as this loop left it, since Ours draws in between.
        QvTexture* current = nullptr;
        for (PlainDecal& d : plain) {
            // Local times entity, in that order, undoes the inverse taken in the constructor.
            // Decals with entity -1 keep the world matrix they were placed with.
            if (d.entity >= 0) Matrix44Multiply(&d.local, &entityMatrices[static_cast<size_t>(d.entity)], &d.world);
            d.age += kDt;
            const float start = Fl(d.init, Init::kFadeStartAt);
            // The fade start is 0, so the curve is evaluated from the first frame on.
            if (d.age > start) {
                const float t = d.age - start;
                const float a = Fl(d.init, Init::kLineAAt) + Fl(d.init, Init::kLineAAt + 4) * t;
                const float b = Fl(d.init, Init::kLineBAt) + Fl(d.init, Init::kLineBAt + 4) * t;
                // The lower of the two lines, then clamped. Here A is 1 + 0 t and B is 2 + 0 t, so
                // v is 1 and alpha stays 1 at any age; the arithmetic is still done for every
                // decal in every frame.
                float v = a < b ? a : b;
                const float lo = Fl(d.init, Init::kMinAlphaAt), hi = Fl(d.init, Init::kMaxAlphaAt);
                d.alpha = v < lo ? lo : (v > hi ? hi : v);
            }
            // The array is sorted by texture, so the state changes once per group, ten times a
            // frame, and not once per decal.
            if (d.texture != current) {
                current = d.texture;
                QvRenderStateSet(qvRENDERSTATETEXTURERASTER, QvTextureGetRaster(current));
            }
            // The factor 255.99 maps 1.0 to 255 without reaching 256, and 0.5 to 127. The mask
            // keeps each result within its own byte.
            auto channel = [](float c) { return static_cast<uint32_t>(static_cast<int32_t>(c * 255.99f)) & 0xFFu; };
            // Alpha is the top byte, then red, green and blue. Orange at full alpha packs to
            // 0xFFFF7F00.
            const uint32_t colour = channel(d.alpha) << 24 | channel(Fl(d.init, Init::kColourAt)) << 16 |
                                    channel(Fl(d.init, Init::kColourAt + 4)) << 8 |
                                    channel(Fl(d.init, Init::kColourAt + 8));
            const float half = Fl(d.init, Init::kSizeAt) * 0.5f;
            QvIm3DVertex v[4] = {};
            // Bit 0 of i picks the side in x and bit 1 the side in y, giving (-,-), (+,-), (-,+),
            // (+,+), the order a strip needs. With size 0.5 the corners lie 0.25 from the centre.
            for (int i = 0; i < 4; ++i) {
                const float sx = (i & 1) ? 1.0f : -1.0f, sy = (i & 2) ? 1.0f : -1.0f;
                // The fourth component is 1 so that the matrix's translation applies to the
                // corner.
                const vec4flt corner = {{half * sx, half * sy, 0.0f}, 1.0f};
                vec4flt p;
                mat44flt_TransformVec4(&d.world, &corner, &p);
                v[i].objVertex = {p.x, p.y, p.z};
                v[i].color = colour;
                // Maps the signs -1 and +1 to texture coordinates 0 and 1.
                v[i].u = 0.5f * sx + 0.5f;
                v[i].v = 0.5f * sy + 0.5f;
            }
            // No matrix is passed because the corners are already in world space. When the
            // transform fails, the decal is skipped without the closing end call.
            if (QvIm3DTransform(v, 4, nullptr, qvIM3D_VERTEXUV | qvIM3DTRANSFORMADDEDFLAGS) == nullptr) continue;
            QvIm3DRenderPrimitive(qvPRIMTYPETRISTRIP);
            QvIm3DEnd();
        }
        QvRenderStateSet(qvRENDERSTATETEXTURERASTER, nullptr);
    }
};

void BM_DecalsFrame(benchmark::State& state) {
    Scene scene;
    if (!scene.ready) {
        state.SkipWithError("the decals could not be placed");
        return;
    }
    // Both sides run for 60 frames first, one second of decal age, so that first-use allocations
    // and set-up fall outside the counts.
    for (int f = 0; f < kWarmFrames; ++f) {
        scene.Ours();
        scene.Plain();
    }
    uint64_t allocations = 0, frames = 0, ourVertices = 0;
    const std::vector<double> totals = bench::RunInterleaved(state, 0,
                                                             {[&] {
                                                                  const uint64_t before = Allocations();
                                                                  // Both sides draw through the same device, so our
                                                                  // vertices are taken as the difference around our
                                                                  // own call.
                                                                  const uint64_t vertices = scene.device.backEnd.vertices;
                                                                  scene.Ours();
                                                                  allocations += Allocations() - before;
                                                                  ourVertices += scene.device.backEnd.vertices - vertices;
                                                                  ++frames;
                                                              },
                                                              [&] { scene.Plain(); }});
    // Turns total seconds into microseconds per frame: 0.1 s over 2000 iterations is 0.1 * 1e6 /
    // 2000 = 50.
    const double perFrame = 1e6 / static_cast<double>(state.iterations());
    state.counters["us_per_frame"] = totals[0] * perFrame;
    state.counters["plain_us_per_frame"] = totals[1] * perFrame;
    // Above 1 means our side took longer than the plain loop. A zero plain time reports 0 instead
    // of dividing by it.
    state.counters["ratio"] = totals[1] > 0.0 ? totals[0] / totals[1] : 0.0;
    state.counters["allocs/frame"] = frames > 0 ? static_cast<double>(allocations) / static_cast<double>(frames) : 0.0;
    // For comparison, the plain loop submits 200 x 4 = 800 vertices when no transform fails.
    state.counters["vertices"] = frames > 0 ? static_cast<double>(ourVertices) / static_cast<double>(frames) : 0.0;
}
// The iteration count is fixed, so every run ages the decals equally: 2060 frames with the
// warm-up, about 34 seconds.
BENCHMARK(BM_DecalsFrame)->UseManualTime()->Iterations(2000);

// 64-node sets sampled from a wave; the same positions in a plain array.
struct ShapeScene {
    ShapeManager shapes{25};
    test::ShapeBlockWriter wave = test::ShapeBlockWriter::Wave("wave", -2.0f, 2.0f, 3.1415927f, 0.5f);
    // Built from the wave block's data, so wave has to stay declared above it: member initialisers
    // run in declaration order.
    ShapeResource* resource = ShapeManager::CreateResource(wave.Data());
    std::vector<ShapeNodeSet*> sets;
    std::vector<float> ts;
    std::vector<float> plainNodes;  // kSets x kNodes x 3
    std::vector<float> plainNormals;
    std::vector<int> plainSegments;  // kSets x kNodes: the segment table
    float ourSum = 0.0f, plainSum = 0.0f;

    ShapeScene() {
        for (int s = 0; s < kSets; ++s) {
            // The factor runs from 1.0 for set 0 to 1.9 for set 9, so the sets are not copies of
            // one another.
            ShapeContainer* c = shapes.CreateContainer(resource, VFXName::FromText("wave"), 1.0f + 0.1f * static_cast<float>(s),
                                                       nullptr, 1.0f, nullptr);
            ShapeNodeSet* set = shapes.CreateNodeSet(c);
            // This reference is held until the destructor's Release, which keeps the set valid for
            // all the runs.
            set->AddRef();
            set->Interpolate(kNodes);
            sets.push_back(set);
            for (int n = 0; n < kNodes; ++n) {
                const ShapeNode& node = set->m_pInterpolatedNodes[n];
                for (int k = 0; k < 3; ++k) {
                    plainNodes.push_back(node.position[k]);
                    plainNormals.push_back(node.normal[k]);
                }
                // As Plain reads this table, a set's entry 0 is its number of segments and entry k
                // + 1 is the end node of segment k.
                plainSegments.push_back(node.segment);
            }
        }
        // A fixed seed gives the same 10,000 parameters in every run, so results can be compared.
        VFXGlue_SeedRandom(7);
        for (int i = 0; i < kSamples; ++i) ts.push_back(VFXRand01());
    }
    // Tears down from user to source: the sets are released, the manager gets an update, and only
    // then is the resource they were made from destroyed.
    ~ShapeScene() {
        for (ShapeNodeSet* s : sets) s->Release();
        shapes.Update();
        ShapeManager::DestroyResource(resource);
    }
    // Plain steps through its arrays in strides of kNodes, so a set with any other count could not
    // be compared.
    bool Ready() const {
        for (const ShapeNodeSet* s : sets)
            if (s->count != kNodes) return false;
        return true;
    }

    // Consecutive samples go to different sets, ten in turn. A point that cannot be read adds
    // nothing to the sum.
    void Ours() {
        float sum = 0.0f;
        ShapePoint p;
        for (int i = 0; i < kSamples; ++i)
            if (sets[static_cast<size_t>(i % kSets)]->GetPointAt(&p, ts[static_cast<size_t>(i)]))
                sum += p.position[0] + p.position[2];
        ourSum = sum;
    }

    // The node rule on arrays: the segment count, the end node of each
    // segment, the positions and normals.
    void Plain() {
        float sum = 0.0f;
        for (int i = 0; i < kSamples; ++i) {
            const size_t set = static_cast<size_t>(i % kSets);
            // Three floats per node, so set 2 starts at 2 * 64 * 3 = 384. The segment table has
            // one entry per node and starts at 128.
            const float* positions = &plainNodes[set * kNodes * 3];
            const float* normals = &plainNormals[set * kNodes * 3];
            const int segments = plainSegments[set * kNodes];
            float t = ts[static_cast<size_t>(i)];
            t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
            // The whole part picks the segment and the rest is the way along it. With 10 segments,
            // t = 0.37 gives f = 3.7: segment 3, fraction 0.7.
            const float f = static_cast<float>(segments) * t;
            int k = static_cast<int>(f);
            float fraction = f - static_cast<float>(k);
            // Reached at t = 1, where k would be one past the last segment. Stepping back with
            // fraction 1 yields the last segment's end node.
            if (k >= segments) {
                k = segments - 1;
                fraction = 1.0f;
            }
            // A segment runs from the node just before its end node. With end nodes 1, 2, 4 the
            // last segment spans nodes 3 to 4 and the gap from 2 to 3 is never sampled. The test
            // keeps s from becoming -1.
            const int e = plainSegments[set * kNodes + static_cast<size_t>(k) + 1];
            const int s = e > 0 ? e - 1 : 0;
            const float* a = positions + 3 * s;
            const float* b = positions + 3 * e;
            float point[4], normal[3];
            for (int c = 0; c < 3; ++c) {
                point[c] = a[c] + (b[c] - a[c]) * fraction;
                // The normal is the start node's, not a blend of the two.
                normal[c] = normals[3 * s + c];
            }
            point[3] = 1.0f;
            // The sum uses only x and z of the point, so without this the compiler could drop the
            // normal's copy and the loop would do less work.
            benchmark::DoNotOptimize(normal);
            sum += point[0] + point[2];
        }
        plainSum = sum;
    }
};

void BM_ShapePoints(benchmark::State& state) {
    ShapeScene scene;
    if (!scene.Ready()) {
        state.SkipWithError("the node sets could not be sampled");
        return;
    }
    // There is no warm-up loop here, so an allocation made on a first read would show up, spread
    // over all the runs.
    uint64_t allocations = 0, runs = 0;
    const std::vector<double> totals = bench::RunInterleaved(state, 0,
                                                             {[&] {
                                                                  const uint64_t before = Allocations();
                                                                  scene.Ours();
                                                                  allocations += Allocations() - before;
                                                                  ++runs;
                                                              },
                                                              [&] { scene.Plain(); }});
    // Each iteration reads all kSamples points, so this gives microseconds per 10,000 points: 0.2
    // s over 2000 iterations is 100. The counter names have that number written in and must change
    // with kSamples.
    const double perRun = 1e6 / static_cast<double>(state.iterations());
    state.counters["us_per_10000"] = totals[0] * perRun;
    state.counters["plain_us_per_10000"] = totals[1] * perRun;
    state.counters["ratio"] = totals[1] > 0.0 ? totals[0] / totals[1] : 0.0;
    state.counters["allocs/run"] = runs > 0 ? static_cast<double>(allocations) / static_cast<double>(runs) : 0.0;
    // Both sides read the same points.
    state.counters["sum_difference"] = static_cast<double>(scene.ourSum - scene.plainSum);
}
BENCHMARK(BM_ShapePoints)->UseManualTime()->Iterations(2000);

}  // namespace

BENCHMARK_MAIN();
