// One view's occlusion: the frusta of 32 listed occluders (boxes, oriented
// boxes and 20-face meshes) and 5,000 boxes tested against them, beside a
// plain loop that tests every box against every plane of the same frusta.
#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>
#include <vector>

#include "framework/modules/occlusion/occludermgr.h"
#include "tools/streamwriter/occwriter.h"

namespace {

// Relaxed ordering is enough here because the figure of interest is the difference between two
// readings, not the order of other memory writes.
std::atomic<uint64_t> g_allocations{0};

// Out of line, so that the compiler does not pair a free with a new it can see.
__attribute__((noinline)) void CountedFree(void* block) { std::free(block); }

}  // namespace

// Replaces the global operator for the whole program. The library's default array and nothrow
// forms forward to it, so their allocations are counted too.
void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc may answer null for zero bytes, which would look like exhaustion and throw, so an
    // empty request asks for one byte.
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    const std::size_t a = static_cast<std::size_t>(alignment);
    // aligned_alloc wants a size that is a multiple of the alignment: 20 bytes at alignment 16
    // become (20 + 15) / 16 * 16 = 32.
    if (void* block = std::aligned_alloc(a, (size + a - 1) / a * a)) return block;
    throw std::bad_alloc();
}
// Blocks from malloc and from aligned_alloc both go back through free, so all four forms can share
// one function.
void operator delete(void* block) noexcept { CountedFree(block); }
void operator delete(void* block, std::size_t) noexcept { CountedFree(block); }
void operator delete(void* block, std::align_val_t) noexcept { CountedFree(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { CountedFree(block); }

namespace {

using test::OccTableWriter;

constexpr uint32_t kOccluders = 32;
constexpr uint32_t kBoxes = 5000;

// Members are built in declaration order and destroyed in reverse. The allocator comes first
// because the manager is handed its address and must not outlive it.
struct Scene {
    Scene() : manager(&allocator) {
        OccTableWriter w;
        for (uint32_t i = 0; i < kOccluders; ++i) {
            // Eight columns 12 apart, two rows and two depth layers; i % 3 staggers the depth. For
            // i = 13 this gives x = 18, y = 2 and z = 16.
            const float x = -42.0f + 12.0f * static_cast<float>(i % 8);
            const float y = -6.0f + 8.0f * static_cast<float>(i / 8 % 2);
            const float z = 15.0f + 10.0f * static_cast<float>(i / 16) + static_cast<float>(i % 3);
            switch (i % 3) {
                case 0: w.Add(i + 1, OccTableWriter::AABox({x - 4, y - 3, z}, {x + 4, y + 3, z + 1})); break;
                case 1: {
                    // The three axes stay orthonormal for any angle: a turn about y by 0.3 radians
                    // per index, so the oriented boxes face different ways.
                    const float a = 0.3f * static_cast<float>(i);
                    w.Add(i + 1, OccTableWriter::OOBox({x, y, z}, {{{std::cos(a), 0, -std::sin(a)}, {0, 1, 0},
                                                                    {std::sin(a), 0, std::cos(a)}}},
                                                       {4, 3, 0.5f}));
                    break;
                }
                default: w.Add(i + 1, OccTableWriter::Prism({x, 0, z + 2}, 4, y - 3, y + 3, 18)); break;
            }
        }
        const std::vector<uint8_t> image = w.Build();
        table = OccluderTable::Decode("bench", image.data(), static_cast<uint32_t>(image.size()));
        manager.AddToc(&table->toc);
        // Guids run from 0 to 32, so entry g holds id g. The list bytes 1 to 32 therefore match
        // the ids given to the writer, and a zero byte follows the last one.
        for (uint32_t g = 0; g <= kOccluders; ++g) guids.push_back(Guid32(g));
        for (uint32_t g = 1; g <= kOccluders; ++g) lists.push_back(static_cast<uint8_t>(g));
        lists.push_back(0);
        // The set holds raw pointers into both vectors, so it is filled after their last
        // push_back; growing either one later would leave it dangling.
        listSet = {0, static_cast<uint16_t>(guids.size()), lists.data(), guids.data(),
                   static_cast<uint32_t>(lists.size())};
        view.eye = {0, 0, 0, 0};
        view.at = {0, 0, 1, 0};
        for (vec4flt& p : view.frustumPlanes) p = {0, 0, -1, 1e6f};  // nothing is culled
        // A fixed seed repeats the same boxes from run to run, which keeps the hidden counts
        // comparable.
        std::mt19937 random(7);
        std::uniform_real_distribution<float> ux(-60, 60), uy(-15, 15), uz(30, 120), us(0.5f, 2);
        boxes.resize(kBoxes);
        for (auto& b : boxes) {
            // Depth starts at 30, beyond the largest occluder base depth of 27. The edge s is
            // positive, so b[0] is the lower corner and b[1] the upper one.
            const float x = ux(random), y = uy(random), z = uz(random), s = us(random);
            b[0] = {x, y, z, 0};
            b[1] = {x + s, y + s, z + s, 0};
        }
    }
    // The table must leave the manager here, in the body: as a later member it is destroyed before
    // the manager is.
    ~Scene() { manager.RemoveToc(&table->toc); }

    DefaultIAllocator allocator;
    OccluderMgr manager;
    std::unique_ptr<OccluderTable> table;
    std::vector<Guid32> guids;
    std::vector<uint8_t> lists;
    OccluderListSet listSet{};
    OccluderView view{};
    std::vector<std::array<vec4flt, 2>> boxes;
};

Scene& TheScene() {
    // Both benchmarks share one scene, built on the first call. It is not deleted, so its
    // destructor does not run at exit.
    static Scene* scene = new Scene;
    return *scene;
}

void BM_OcclusionView(benchmark::State& state) {
    Scene& s = TheScene();
    uint32_t hidden = 0, frusta = 0;
    uint64_t allocations = 0;
    for (auto _ : state) {
        const uint64_t before = g_allocations.load(std::memory_order_relaxed);
        uint32_t count = 0;
        // The frusta are rebuilt in every iteration, so the time and the allocation count cover
        // building them as well as testing the boxes.
        const OccluderFrustum* f = s.manager.BuildFrusta(&count, s.view, &s.listSet, 0);
        // Reset per pass, so the counter reports one pass and not a sum over the iterations.
        hidden = 0;
        for (const auto& box : s.boxes) hidden += OccludeAABox(f, count, box.data(), nullptr) ? 1 : 0;
        allocations += g_allocations.load(std::memory_order_relaxed) - before;
        frusta = count;
        benchmark::DoNotOptimize(hidden);
    }
    state.counters["frusta"] = frusta;
    state.counters["hidden"] = hidden;
    state.counters["allocs"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
}

// Every box against every plane of every frustum, all eight corners each.
void BM_PlainOcclusionLoop(benchmark::State& state) {
    Scene& s = TheScene();
    uint32_t count = 0;
    // Built once before timing starts, so this side's time holds the box tests alone.
    const OccluderFrustum* f = s.manager.BuildFrusta(&count, s.view, &s.listSet, 0);
    uint32_t hidden = 0;
    for (auto _ : state) {
        hidden = 0;
        for (const auto& box : s.boxes) {
            bool boxHidden = false;
            for (uint32_t i = 0; i < count; ++i) {
                // A box is hidden when a single frustum has all eight corners behind all its
                // planes; partial cover by several frusta does not add up. Neither loop leaves
                // early once the answer is known.
                bool behindAll = true;
                for (uint32_t p = 0; p < f[i].m_numPlanes; ++p) {
                    const vec4flt& plane = f[i].m_pPlanes[p];
                    for (int c = 0; c < 8; ++c) {
                        // Each bit of c picks the upper or lower value on one axis: c = 5 takes
                        // the upper x, the lower y and the upper z.
                        const vec4flt corner = {(c & 1) ? box[1].x : box[0].x, (c & 2) ? box[1].y : box[0].y,
                                                (c & 4) ? box[1].z : box[0].z, 0};
                        // A corner exactly on the plane has distance 0 and still counts as behind.
                        if (PlaneDistance(corner, plane) > 0.0f) behindAll = false;
                    }
                }
                if (behindAll) boxHidden = true;
            }
            hidden += boxHidden ? 1 : 0;
        }
        benchmark::DoNotOptimize(hidden);
    }
    state.counters["frusta"] = count;
    state.counters["hidden"] = hidden;
}

}  // namespace

BENCHMARK(BM_OcclusionView)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainOcclusionLoop)->Unit(benchmark::kMicrosecond);
