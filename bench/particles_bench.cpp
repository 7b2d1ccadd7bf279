// A fast particle system at 4,160 live particles (260 packets) in its steady
// state: each frame ages every particle, drops the dead from the ring's front
// and emits a burst into the room they left. Beside it a plain loop over
// structures of arrays does the same work: ageing, counting the dead,
// emitting the same number of particles from the same sphere band with the
// same random words, trigonometry and world transform.
//
// The system also reports the effect allocator's blocks per frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/particlesystemspawn.h"
#include "bench/startedengine.h"
#include "pyra/src/glue/vfxglue.h"
#include "pyra/src/teffect.h"
#include "pyra/src/tfxsequencer.h"
#include "pyra/src/types/teffectparticlesystem.h"
#include "pyra/src/vfxalloc.h"
#include "pyra/src/vfxinit.h"
#include "tests/support/pyra/prtdata.h"
#include "tools/vfxwriter/initwriter.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvtexture.h"

namespace {

// A lifetime of one second at 70 particles a frame would ask for 60 * 70 = 4,200, slightly more
// than this capacity. The ring therefore fills up, and the room left by the dead limits some
// bursts.
constexpr int32_t kParticles = 4160;
constexpr int16_t kBurst = 70;
constexpr float kDt = 1.0f / 60.0f;
constexpr float kLifetime = 1.0f;
// Two seconds, twice the lifetime, so the ring has filled and particles are already dying when
// timing starts.
constexpr int kWarmFrames = 120;

// The ranges, radius and lifetime here must agree with the numbers in PlainParticles, or the two
// loops stop doing the same work.
test::PrtData Steady() {
    using namespace PrtLayout::TFastParticleInitPartA;
    test::PrtData d = test::FastPrt(static_cast<int16_t>(kParticles), kBurst, kDt);
    d.A(lifetime, kLifetime).A(elevationRange, 1.0f).A(azimuthRange, 6.2831855f).A(radius, 0.5f);
    d.A(flags, kPrtFlag_RandomElevation);
    return d;
}

// Set-up order matters: the engine member starts first, then the type is registered and opened,
// and the system is spawned after that. The destructor undoes this from the other end.
struct ParticleScene {
    bench::StartedEngine engine;
    QvTexDictionary* dictionary = nullptr;
    std::unique_ptr<bench::ParticleSystemSpawn> spawn;
    TEffectParticleSystem* system = nullptr;

    ParticleScene() {
        VFXGlue_SeedRandom(1);
        VFXRegisterEffectType(VFXParticleSystemType());
        VFXParticleSystemType()->Open();
        ParticleSystem_PostLoad();
        dictionary = QvTexDictionaryCreate();
        QvTexture* spark = QvTextureCreate(QvRasterCreate(4, 4, 0, qvRASTERTYPETEXTURE));
        QvTextureSetName(spark, "spark");
        QvTexDictionaryAddTexture(dictionary, spark);
        QvTexDictionarySetCurrent(dictionary);
        spawn = std::make_unique<bench::ParticleSystemSpawn>(Steady(), "steady");
        system = spawn->system;
        // A failed spawn leaves system null and skips the warm-up; the benchmark checks for this
        // before using it.
        if (system == nullptr) return;
        for (int i = 0; i < kWarmFrames; ++i) system->FstPart_Update(kDt);
    }
    ~ParticleScene() {
        // The system goes first, while its type is still open; the pointer in system is dangling
        // from here on.
        spawn.reset();
        VFXPurgeDeadLists();
        VFXPurgeDeadLists();
        VFXParticleSystemType()->Close();
        VFXUnregisterEffectType(VFXParticleSystemType()->type);
        // The dictionary stops being the current one before it is destroyed, so no current pointer
        // to freed memory remains.
        QvTexDictionarySetCurrent(nullptr);
        QvTexDictionaryDestroy(dictionary);
    }
};

void BM_ParticleSystemUpdate(benchmark::State& state) {
    ParticleScene scene;
    if (scene.system == nullptr) {
        state.SkipWithError("no particle system");
        return;
    }
    // Read after set-up and warm-up, so blocks taken there do not count towards the frames.
    const uint64_t blocks = VFXAllocCount();
    int64_t frames = 0;
    for (auto _ : state) {
        scene.system->FstPart_Update(kDt);
        benchmark::DoNotOptimize(scene.system->fi[0].nbUsed);
        ++frames;
    }
    state.counters["live"] = scene.system->LiveCount();
    state.counters["allocs/frame"] = static_cast<double>(VFXAllocCount() - blocks) / static_cast<double>(frames);
}
BENCHMARK(BM_ParticleSystemUpdate);

// The same particles as plain arrays.
struct PlainParticles {
    // Each array is one field of a ring of kParticles slots. Live particle n sits at first + n,
    // wrapped at the capacity, and slots are filled in order of emission, oldest first.
    std::vector<float> age, size, alphaRate, px, py, pz, vx, vy, vz, angle, spin;
    std::vector<uint16_t> colour;
    int32_t first = 0, used = 0;
    float timer = 0.0f;
    mat44flt world;
    PlainParticles()
        : age(kParticles), size(kParticles), alphaRate(kParticles), px(kParticles), py(kParticles), pz(kParticles),
          vx(kParticles), vy(kParticles), vz(kParticles), angle(kParticles), spin(kParticles), colour(kParticles) {
        mat44flt_Identity(&world);
    }

    // The caller keeps count within the free room; nothing here checks it, and a larger count
    // would overwrite live particles.
    void Emit(int32_t count) {
        int32_t at = first + used;
        // Both first and used are bounded by the capacity, so one subtraction wraps: first 4,100
        // with 100 used gives 4,200, which becomes slot 40.
        if (at >= kParticles) at -= kParticles;
        for (int32_t n = 0; n < count; ++n) {
            // The first word is drawn and dropped, so that each particle takes two words from the
            // generator.
            const uint32_t r0 = VFXGlue_Random(), r1 = VFXGlue_Random();
            const float az = VFXRandomToFloat(r1) * 6.2831855f;
            // Swapping the halves of the word gets a second value without another draw: 0x12345678
            // becomes 0x56781234.
            const float el = VFXRandomToFloat((r1 << 16) | (r1 >> 16)) * 1.0f;
            (void)r0;
            const float ce = std::cos(el);
            // A unit vector, since cos² + sin² is 1 for both angles. Scaled by 0.5 it is the
            // position on the sphere; unscaled it is the outward velocity.
            const float d[3] = {ce * std::cos(az), std::sin(el), ce * std::sin(az)};
            const vec4flt p = {{0.5f * d[0], 0.5f * d[1], 0.5f * d[2]}, 1.0f};
            vec4flt moved;
            // The matrix is the identity, but the transform is still carried out so that its cost
            // is paid. The position has w = 1 and takes translation; the velocity is just rotated.
            mat44flt_TransformVec4(&world, &p, &moved);
            const vec3flt v = {d[0], d[1], d[2]};
            vec3flt turned;
            mat44flt_RotateVector(&world, &v, &turned);
            age[at] = 0.0f;
            px[at] = moved.x, py[at] = moved.y, pz[at] = moved.z;
            vx[at] = turned.x, vy[at] = turned.y, vz[at] = turned.z;
            angle[at] = 0.0f, spin[at] = 0.0f, size[at] = 0.5f, alphaRate[at] = 0.0f, colour[at] = 0x4210;
            if (++at >= kParticles) at = 0;
        }
        used += count;
    }

    // Ageing comes first, then the dead are dropped, then the burst is emitted, so new particles
    // can use room freed in the same frame.
    void Frame(float dt) {
        int32_t dead = 0;
        for (int32_t n = 0, i = first; n < used; ++n, i = i + 1 < kParticles ? i + 1 : 0) {
            const float next = age[i] + dt;
            // The comparison is strict: a particle exactly at its lifetime lives on. Counting the
            // dead is enough, because the oldest stand at the front and first can simply move past
            // them.
            if (kLifetime < next) {
                ++dead;
                age[i] = kLifetime;
            } else {
                age[i] = next;
            }
        }
        first += dead;
        if (first >= kParticles) first -= kParticles;
        used -= dead;
        // With dt equal to kDt the timer falls to -kDt and returns to 0, so a burst is due in each
        // frame.
        timer -= dt;
        if (timer <= 0.0f) {
            timer += kDt;
            // When the ring is full this comes to 0 and nothing is emitted.
            Emit(std::min<int32_t>(kBurst, kParticles - used));
        }
    }
};

void BM_PlainParticleLoop(benchmark::State& state) {
    // The same seed as the scene's, so both sides start from the same random sequence.
    VFXGlue_SeedRandom(1);
    PlainParticles particles;
    for (int i = 0; i < kWarmFrames; ++i) particles.Frame(kDt);
    for (auto _ : state) {
        particles.Frame(kDt);
        benchmark::DoNotOptimize(particles.used);
    }
    state.counters["live"] = particles.used;
}
BENCHMARK(BM_PlainParticleLoop);

}  // namespace

BENCHMARK_MAIN();
