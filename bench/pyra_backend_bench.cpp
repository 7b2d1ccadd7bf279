// 2,000 fast particles drawn by the effects back end on the software device
// at 640 x 480 (push words, vertex program, blended textured quads), beside
// Mesa's softpipe through OSMesa (one thread) drawing the same number of
// blended textured quads of the same size into a buffer of the same size;
// and the particles' push words alone beside a plain loop writing the same
// 56 words each. Ours also reports heap allocations per steady frame.
// One camera's end passes (glow, depth of field, fog, 8 distortion items)
// stand beside the same quads through OSMesa.
#include <benchmark/benchmark.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/osmesa.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/countingnew.h"
#include "bench/particlesystemspawn.h"
#include "bench/startedengine.h"
#include "platform/gfx/d3d.h"
#include "pyra/src/glue/vfxglue.h"
#include "pyra/src/types/teffectdistortion.h"
#include "pyra/src/types/teffectparticlesystem.h"
#include "pyra/src/vfxalloc.h"
#include "pyra/xbox/gluedepth.h"
#include "pyra/xbox/gluedistortion.h"
#include "pyra/xbox/glueparticles.h"
#include "pyra/xbox/gluescreenpasses.h"
#include "pyra/xbox/pushbuffer.h"
#include "pyra/xbox/vfxgluexbox.h"
#include "tests/support/pyra/effectcamera.h"
#include "tests/support/pyra/prtdata.h"
#include "tools/vfxwriter/initwriter.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvtexture.h"

namespace {

namespace gfx = platform::gfx;

constexpr int32_t kParticles = 2000;
constexpr int32_t kWidth = 640, kHeight = 480;
constexpr float kDepth = 10.0f;
constexpr float kSize = 0.3f;  // 9.6 x 7.2 pixels either side at depth 10, view window 1
// Half the quad's side in pixels: the view window is square, the screen 4:3.
constexpr float kHalfWidth = kSize * 0.5f * kWidth / kDepth, kHalfHeight = kSize * 0.5f * kHeight / kDepth;

// Particle i's centre in pixels: a 50 x 40 grid over the screen.
void Centre(int32_t i, float* x, float* y) {
    *x = 6.4f + 12.8f * static_cast<float>(i % 50);
    *y = 6.0f + 12.0f * static_cast<float>(i / 50);
}

struct BackEndScene {
    bench::StartedEngine engine;
    QvTexDictionary* dictionary = nullptr;
    std::unique_ptr<bench::ParticleSystemSpawn> spawn;
    TEffectParticleSystem* system = nullptr;
    test::EffectCamera camera{};
    bool ready = false;

    BackEndScene() {
        if (!engine.started || !Glue_SetUp()) return;
        VFXRegisterEffectType(VFXParticleSystemType());
        VFXParticleSystemType()->Open();
        ParticleSystem_PostLoad();
        dictionary = QvTexDictionaryCreate();
        QvRaster* white = QvRasterCreate(8, 8, 0, qvRASTERTYPETEXTURE | qvRASTERFORMAT8888);
        if (uint8_t* texels = QvRasterLock(white, 0, qvRASTERLOCKWRITE)) {
            for (int32_t y = 0; y < 8; ++y) std::memset(texels + y * white->stride, 0xFF, 8 * 4);
            QvRasterUnlock(white);
        }
        QvTexture* spark = QvTextureCreate(white);
        QvTextureSetName(spark, "spark");
        QvTexDictionaryAddTexture(dictionary, spark);
        QvTexDictionarySetCurrent(dictionary);
        test::PrtData d = test::FastPrt(kParticles, 1, 1.0f);
        // Half-transparent: alpha 51 of the program's 102 for opaque, under a
        // fade ceiling of 255.
        d.B(PrtLayout::TFastParticleInitPartB::colourStart + 12, 51.0f)
            .B(PrtLayout::TFastParticleInitPartB::alphaStart, 255.0f);
        spawn = std::make_unique<bench::ParticleSystemSpawn>(d, "particles");
        system = spawn->system;
        if (system == nullptr || system->capacity < kParticles) return;
        for (int32_t i = 0; i < kParticles; ++i) {
            TFastParticlePacket* p = system->PacketOf(i);
            const int32_t slot = i % TFastParticlePacket::kSlots;
            float x, y;
            Centre(i, &x, &y);
            // The projection mirrors x; y grows upwards.
            const float wx = -(x - 0.5f * kWidth) / (0.5f * kWidth) * kDepth;
            const float wy = -(y - 0.5f * kHeight) / (0.5f * kHeight) * kDepth;
            p->birth[slot] = TFastParticleBirth{{wx, wy, kDepth}, 0.0f, {0.0f, 0.0f, 0.0f}, 0.0f};
            p->age[slot] = 0.0f;
            p->size[slot] = kSize;
            p->alphaRate[slot] = 0.0f;
            p->colour[slot] = 0x7FFF;
        }
        system->fi[0].first = 0;
        system->fi[0].nbUsed = kParticles;
        camera = test::MakeEffectCamera(1.0f, 100.0f);
        ready = true;
    }
    ~BackEndScene() {
        if (system != nullptr) system->fi[0].nbUsed = 0;
        spawn.reset();
        VFXPurgeDeadLists();
        VFXPurgeDeadLists();
        VFXParticleSystemType()->Close();
        VFXUnregisterEffectType(VFXParticleSystemType()->type);
        if (dictionary != nullptr) {
            QvTexDictionarySetCurrent(nullptr);
            QvTexDictionaryDestroy(dictionary);
        }
        if (camera.camera != nullptr) {
            QvCameraDestroy(camera.camera);
            QvFrameDestroy(camera.frame);
        }
        Glue_TearDown();
    }
};

void BM_ParticlesSoftDevice(benchmark::State& state) {
    BackEndScene scene;
    if (!scene.ready) {
        state.SkipWithError("no back end or particle system");
        return;
    }
    auto frame = [&] {
        gfx::D3DDevice_Clear(0, nullptr, 0xF1, 0xFF102040, 1.0f, 0);
        Glue_DrawParticles(scene.system, scene.camera.camera);
        gfx::D3DDevice_BlockOnFence(gfx::D3DDevice_InsertFence());
    };
    // Warm: the device's command and vertex storage grow to the frame's size.
    for (int i = 0; i < 3; ++i) frame();
    // Counted round each frame alone, not round the benchmark's own loop.
    uint64_t allocations = 0;
    for (auto _ : state) {
        const uint64_t before = bench::HeapCalls() + VFXAllocCount();
        frame();
        allocations += bench::HeapCalls() + VFXAllocCount() - before;
    }
    const double frames = static_cast<double>(state.iterations());
    // The share of the frame the quads cover, to show both sides draw the same.
    gfx::D3DSurface* back = nullptr;
    gfx::D3DDevice_GetBackBuffer(0, &back);
    if (const uint8_t* pixels = back != nullptr ? gfx::PhysicalView(back->Data, kWidth * kHeight * 4) : nullptr) {
        int64_t covered = 0;
        for (int32_t i = 0; i < kWidth * kHeight; ++i) {
            uint32_t p;
            std::memcpy(&p, pixels + 4 * i, 4);
            covered += p != 0xFF102040u;
        }
        state.counters["covered"] = static_cast<double>(covered) / (kWidth * kHeight);
    }
    if (back != nullptr) gfx::D3DResource_Release(back);
    state.counters["allocs/frame"] = static_cast<double>(allocations) / frames;
    state.counters["ms/frame"] = benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ParticlesSoftDevice)->Unit(benchmark::kMillisecond);

// OSMesa on one thread of softpipe drawing into a 640 x 480 RGBA buffer,
// with one texture of a single texel value bound, alpha blending and a
// pixel-space orthographic view: the peer's side of both comparisons.
struct OsMesaScreen {
    OsMesaScreen(int32_t textureWidth, int32_t textureHeight, uint32_t texel) : buffer(kWidth * kHeight * 4) {
        setenv("GALLIUM_DRIVER", "softpipe", 1);
        setenv("LP_NUM_THREADS", "0", 1);
        context = OSMesaCreateContextExt(OSMESA_RGBA, 24, 0, 0, nullptr);
        if (context == nullptr || !OSMesaMakeCurrent(context, buffer.data(), GL_UNSIGNED_BYTE, kWidth, kHeight))
            return;
        const std::vector<uint32_t> texels(static_cast<size_t>(textureWidth) * textureHeight, texel);
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, textureWidth, textureHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     texels.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glEnable(GL_TEXTURE_2D);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glViewport(0, 0, kWidth, kHeight);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, kWidth, kHeight, 0, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        ready = true;
    }
    ~OsMesaScreen() {
        if (texture != 0) glDeleteTextures(1, &texture);
        if (context != nullptr) OSMesaDestroyContext(context);
    }
    OsMesaScreen(const OsMesaScreen&) = delete;
    OsMesaScreen& operator=(const OsMesaScreen&) = delete;

    std::vector<uint8_t> buffer;
    OSMesaContext context = nullptr;
    GLuint texture = 0;
    bool ready = false;
};

void BM_ParticlesOSMesa(benchmark::State& state) {
    OsMesaScreen screen(8, 8, 0xFFFFFFFFu);
    if (!screen.ready) {
        state.SkipWithError("no OSMesa context");
        return;
    }
    std::vector<uint8_t>& buffer = screen.buffer;
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_FALSE);
    std::vector<float> positions, uvs;
    std::vector<uint8_t> colours;
    const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int32_t i = 0; i < kParticles; ++i) {
        float x, y;
        Centre(i, &x, &y);
        for (const auto& c : corners) {
            positions.insert(positions.end(), {x + (2 * c[0] - 1) * kHalfWidth, y + (2 * c[1] - 1) * kHalfHeight, 0.0f});
            uvs.insert(uvs.end(), {c[0], c[1]});
            colours.insert(colours.end(), {255, 255, 255, 128});
        }
    }
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, positions.data());
    glTexCoordPointer(2, GL_FLOAT, 0, uvs.data());
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, colours.data());
    if (glGetError() != GL_NO_ERROR) {
        state.SkipWithError("OSMesa refused the set-up");
        return;
    }
    for (auto _ : state) {
        glClearColor(0.25f, 0.125f, 0.0625f, 1.0f);
        glDepthMask(GL_TRUE);  // a clear honours the depth mask
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDepthMask(GL_FALSE);
        glDrawArrays(GL_QUADS, 0, 4 * kParticles);
        glFinish();
    }
    const double frames = static_cast<double>(state.iterations());
    state.counters["ms/frame"] = benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    int64_t covered = 0;
    for (int32_t i = 0; i < kWidth * kHeight; ++i) covered += buffer[4 * i] != 64 || buffer[4 * i + 1] != 32;
    state.counters["covered"] = static_cast<double>(covered) / (kWidth * kHeight);
    state.SetLabel(reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
}
BENCHMARK(BM_ParticlesOSMesa)->Unit(benchmark::kMillisecond);

// Eight heat-distortion items of the white "spark" texture, 120 pixels
// across, in two rows of four at depth 1.5 (in front of the frame's depth
// clear to 0.5, which hides the particles' depth of 10), made as their
// sequencer's first update makes them. Needs the scene's texture
// dictionary current.
constexpr int32_t kDistortionItems = 8;
constexpr float kItemDepth = 1.5f;

struct DistortionItems {
    test::InitBlock block;
    VFXInit* init = nullptr;
    TFXSequencer* seq = nullptr;
    TEffectDistortion* items[kDistortionItems] = {};
    bool ready = false;

    DistortionItems() {
        VFXRegisterEffectType(VFXDistortionType());
        uint8_t data[TEffectDistortion::kInitSize] = {};
        const VFXGuid spark = VFXName::FromText("spark");
        std::memcpy(data, spark.u.ui8, 16);
        test::InitWriter w;
        for (int32_t i = 0; i < kDistortionItems; ++i) w.Event(w.Effect(VFXTypeId(".dst"), 1, 0, sizeof data, data), 0, 0.0f);
        block = w.Flags(kVFXInitFlag_AlwaysUpdate).Build();
        init = new VFXInit(block.data, block.size);
        if (!TFXSequencer::PatchInit(init)) return;
        seq = TFXSequencer::Spawn(init, nullptr, 0, {nullptr, -1});
        if (seq == nullptr) return;
        for (int32_t i = 0; i < kDistortionItems; ++i) {
            VFXEvent& e = seq->Events()[i];
            e.pEffectInstance = TEffect::Create(seq, &e, 0);
            items[i] = static_cast<TEffectDistortion*>(e.pEffectInstance);
            if (items[i] == nullptr) return;
            // Centres at x = 80 + 160 (i % 4), y = 120 + 240 (i / 4); the
            // projection mirrors x and y grows upwards.
            const float x = 80.0f + 160.0f * static_cast<float>(i % 4), y = 120.0f + 240.0f * static_cast<float>(i / 4);
            items[i]->worldMatrix.m[12] = -(x - 0.5f * kWidth) / (0.5f * kWidth) * kItemDepth;
            items[i]->worldMatrix.m[13] = -(y - 0.5f * kHeight) / (0.5f * kHeight) * kItemDepth;
            items[i]->worldMatrix.m[14] = kItemDepth;
            items[i]->size = 60.0f / (0.5f * kWidth) * kItemDepth;  // 60 pixels either side
            items[i]->strength = 0.5f;
        }
        ready = true;
    }
    ~DistortionItems() {
        if (seq != nullptr) TFXSequencer::Destroy(seq);
        delete init;
        VFXPurgeDeadLists();  // the released items, while their type is registered
        VFXPurgeDeadLists();
        VFXUnregisterEffectType(VFXDistortionType()->type);
    }
    DistortionItems(const DistortionItems&) = delete;
    DistortionItems& operator=(const DistortionItems&) = delete;

    // After the camera's begin, which empties the glue's list.
    void Link() const {
        for (TEffectDistortion* item : items) {
            item->pRenderNext = Glue_DistortionItems();
            Glue_LinkDistortionItem(item);
        }
    }
};

// One camera's end passes over the particles' frame: the glow (its blur
// chain and the stretched add), depth of field (a blur chain and the blend
// by the depth table), fog (the blend by its table) and heat distortion
// of 8 items (height field, map, gradient, scene copy and the 64 x 64
// grid), at 640 x 480.
void BM_EndPassesSoftDevice(benchmark::State& state) {
    BackEndScene scene;
    if (!scene.ready) {
        state.SkipWithError("no back end or particle system");
        return;
    }
    DistortionItems heat;
    if (!heat.ready) {
        state.SkipWithError("no distortion items");
        return;
    }
    DepthBlurParams blur;
    blur.scale = 0.5f;
    FogParams fog;
    fog.type = 1;
    Glue_DepthBlurParams() = blur;
    Glue_FogParams() = fog;
    // The passes work on the camera's viewport: a raster of the screen's size.
    QvRaster* raster = QvRasterCreate(kWidth, kHeight, 0, qvRASTERTYPECAMERA);
    QvCameraSetRaster(scene.camera.camera, raster);
    const vec4flt glow = {{0.5f, 0.5f, 0.5f}, 1.0f}, threshold = {{0.2f, 0.2f, 0.2f}, 0.0f};
    auto frame = [&] {
        gfx::D3DDevice_Clear(0, nullptr, 0xF1, 0xFF102040, 0.5f, 0);
        Glue_BeginCamera(scene.camera.camera);
        Glue_ScreenGlow(scene.camera.camera, &glow, &threshold, 2, 0);
        heat.Link();
        Glue_EndCamera(scene.camera.camera);
        gfx::D3DDevice_BlockOnFence(gfx::D3DDevice_InsertFence());
    };
    for (int i = 0; i < 3; ++i) frame();
    uint64_t allocations = 0;
    for (auto _ : state) {
        const uint64_t before = bench::HeapCalls() + VFXAllocCount();
        frame();
        allocations += bench::HeapCalls() + VFXAllocCount() - before;
    }
    // The share of the displacement map that bends, to show the items drew.
    if (const uint8_t* map = gfx::PhysicalView(clues.pbuffer, kDistortionGridSide * clues.tile0.Pitch)) {
        int64_t bent = 0;
        for (uint32_t y = 0; y < kDistortionGridSide; ++y)
            for (uint32_t x = kDistortionGridSide; x < 2 * kDistortionGridSide; ++x) {
                uint32_t texel;
                std::memcpy(&texel, map + y * clues.tile0.Pitch + 4 * x, 4);
                bent += (texel & 0x00FFFF00u) != 0x00808000u;
            }
        state.counters["bent"] = static_cast<double>(bent) / (kDistortionGridSide * kDistortionGridSide);
    }
    Glue_DepthBlurParams() = DepthBlurParams{};
    Glue_FogParams() = FogParams{};
    QvCameraSetRaster(scene.camera.camera, nullptr);
    QvRasterDestroy(raster);
    const double frames = static_cast<double>(state.iterations());
    state.counters["allocs/frame"] = static_cast<double>(allocations) / frames;
    state.counters["ms/frame"] = benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EndPassesSoftDevice)->Unit(benchmark::kMillisecond);

// The same passes as OSMesa quads: per blur chain a half-size and an
// eighth-size textured quad, then three full-screen blended textured quads
// (glow, depth of field, fog); for the distortion the 8 items' blended
// quads, two 64 x 64 quads (map and gradient), the half-height copy and a
// blended grid of 63 strips of 64 vertex pairs over the screen.
void BM_EndPassesOSMesa(benchmark::State& state) {
    OsMesaScreen screen(kWidth, kHeight, 0x80FFFFFFu);
    if (!screen.ready) {
        state.SkipWithError("no OSMesa context");
        return;
    }
    auto quad = [](float x, float y, float w, float h) {
        glBegin(GL_QUADS);
        glTexCoord2f(0, 0), glVertex2f(x, y);
        glTexCoord2f(1, 0), glVertex2f(x + w, y);
        glTexCoord2f(1, 1), glVertex2f(x + w, y + h);
        glTexCoord2f(0, 1), glVertex2f(x, y + h);
        glEnd();
    };
    const float w = kWidth, h = kHeight;
    const float side = static_cast<float>(kDistortionGridSide);
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT);
        for (int chain = 0; chain < 2; ++chain) {
            quad(0, 0, w / 2, h / 2);
            quad(0, 0, w / 8, h / 8);
        }
        for (int pass = 0; pass < 3; ++pass) quad(0, 0, w, h);
        for (int32_t i = 0; i < kDistortionItems; ++i)
            quad(20.0f + 160.0f * static_cast<float>(i % 4), 60.0f + 240.0f * static_cast<float>(i / 4), 120, 120);
        quad(0, 0, side, side);
        quad(side, 0, side, side);
        quad(0, h / 2, w, h / 2);
        for (uint32_t row = 0; row + 1 < kDistortionGridSide; ++row) {
            glBegin(GL_TRIANGLE_STRIP);
            for (uint32_t c = 0; c < kDistortionGridSide; ++c)
                for (uint32_t r : {row, row + 1}) {
                    const float u = (static_cast<float>(c) + 0.5f) / side, v = (static_cast<float>(r) + 0.5f) / side;
                    glTexCoord2f(u, v), glVertex2f(u * w, v * h);
                }
            glEnd();
        }
        glFinish();
    }
    const double frames = static_cast<double>(state.iterations());
    state.counters["ms/frame"] = benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetLabel(reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
}
BENCHMARK(BM_EndPassesOSMesa)->Unit(benchmark::kMillisecond);

// The push words alone, into a caller's array through the writer's own
// layout: what Glue_PushParticle writes per particle.
void BM_ParticlePushWords(benchmark::State& state) {
    BackEndScene scene;
    if (!scene.ready) {
        state.SkipWithError("no back end or particle system");
        return;
    }
    TFastParticlePacket* const* packets = scene.system->Packets();
    Glue_DrawParticles(scene.system, scene.camera.camera);  // the particles' state and vertex format
    for (auto _ : state) {
        InlineArray writer(kPushQuadList, kParticleVertexWords, 4 * kParticles);
        uint32_t* const firstRun = writer.pPush - 1;
        for (int32_t i = 0; i < kParticles; ++i)
            Glue_PushParticle(&writer, scene.system, packets[i / TFastParticlePacket::kSlots],
                              i % TFastParticlePacket::kSlots);
        benchmark::DoNotOptimize(writer.pPush);
        writer.pPush = firstRun;  // commit an empty primitive: only the words are measured
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kParticles);
}
BENCHMARK(BM_ParticlePushWords)->Unit(benchmark::kMicrosecond);

void BM_PlainPushLoop(benchmark::State& state) {
    struct Plain {
        float pos[3], vel[3], angle, spin, size, alphaRate, age;
        uint16_t colour;
    };
    std::vector<Plain> particles(kParticles);
    for (int32_t i = 0; i < kParticles; ++i) particles[i] = {{1, 2, 10}, {0, 0, 0}, 0, 0, kSize, 0, 0, 0x7FFF};
    std::vector<uint32_t> words(kParticles * kParticleWords + 8);
    auto bits = [](float f) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        return u;
    };
    for (auto _ : state) {
        uint32_t* out = words.data();
        for (const Plain& p : particles) {
            const uint32_t colour = (p.colour & 0x1F) * 8 | ((p.colour >> 5) & 0x1F) * 8 << 8 |
                                    ((p.colour >> 10) & 0x1F) * 8 << 16;
            for (uint32_t corner = 0; corner < 4; ++corner) {
                const uint32_t v[kParticleVertexWords] = {bits(p.pos[0]), bits(p.pos[1]), bits(p.pos[2]),
                                                          bits(p.vel[0]), bits(p.vel[1]), bits(p.vel[2]),
                                                          bits(p.angle),  bits(p.spin),   bits(p.size),
                                                          colour | corner * 64 << 24, bits(p.alphaRate),
                                                          0, 0, bits(p.age)};
                std::memcpy(out, v, sizeof v);
                out += kParticleVertexWords;
            }
        }
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kParticles);
}
BENCHMARK(BM_PlainPushLoop)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
