// The UI renderer's frame: 300 generated shape records (random affine
// matrices and colour transforms, solid fills) under two clip masks, drawn
// by LumoRender through immediate 2D into the 640 x 480 software device,
// beside Cairo filling the same triangles OVER under cairo_set_matrix into
// an ARGB32 surface with the masks as cairo_clip. Both sides rasterise
// without anti-aliasing, so they do the same work and their images can be
// compared: mismatch_pct is the share of pixels that differ by more than 24
// in a channel. Ours also reports allocations per steady frame (the heap
// and the engine's memory together).
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/countedenginememory.h"
#include "bench/countingnew.h"
#include "bench/startedengine.h"
#include "lumo/lumoplayer.h"
#include "lumo_layer/animationinfo.h"
#include "lumo_layer/lumoauxcallbacks.h"
#include "lumo_layer/lumoauxrender.h"
#include "platform/gfx/d3d.h"
#include "platform/gfx/formats.h"
#include "tools/lumoasm/uixwriter.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvrenderstate.h"
#include "vandre/tool/2d/qz2d.h"

namespace gfx = platform::gfx;

namespace {

// MakeScene generates shapes and two masks from a fixed seed, and OurSide and CairoSide each draw
// that scene a frame at a time and hand back their pixels. Both draw in the same order:
// background, first mask with the first half of the shapes, second mask with the rest.
// BM_LumoRender warms up, times its frames, counts their allocations, and only then draws one
// Cairo frame to compare images through MismatchPercent. BM_CairoRender times the other side
// alone. Both sides keep a reference to the scene, so it must outlive them, and a change to
// colours, order or clipping on one side needs its match on the other.
constexpr int32_t kWidth = 640, kHeight = 480;
constexpr int32_t kShapes = 300;
constexpr uint32_t kBackground = 0xFF102040u;

// A small generator of our own, so both sides draw the same scene every run.
class Generator {
public:
    float Next(float low, float high) {
        // A linear congruential step that wraps at 32 bits. The low bits of such a generator
        // repeat quickly, so the top 24 are used, which a float also holds exactly.
        m_state = m_state * 1664525u + 1013904223u;
        // The fraction is at least 0 and below 1. The first call steps the state to 87628868,
        // whose top 24 bits are 342300, a fraction of about 0.0204, so Next(20, 40) gives about
        // 20.41.
        return low + (high - low) * static_cast<float>(m_state >> 8) / static_cast<float>(1u << 24);
    }

private:
    // Each MakeScene starts from this seed, which gives both benchmarks the same scene. The values
    // depend on the order of calls, so one call more or less changes everything after it.
    uint32_t m_state = 12345;
};

// Coordinates on the 1/32 grid the render units store.
float Grid(float v) { return std::round(v * 32.0f) / 32.0f; }

struct Shape {
    std::vector<float> strip;  // x, y pairs of one triangle strip
    uint8_t rgba[4];
    float matrix[6];  // a, b, c, d, tx, ty
    float colour[8];  // multipliers a, r, g, b, then offsets
};

struct Scene {
    std::vector<Shape> shapes;
    // Mask 0 clips the first half of the shapes and mask 1 the second half.
    Shape masks[2];
};

Scene MakeScene() {
    Scene scene;
    Generator g;
    for (int32_t i = 0; i < kShapes; ++i) {
        Shape s;
        // Every third shape has 4 vertices, which make two triangles; the others have 6, which
        // make four.
        const int32_t vertices = i % 3 == 0 ? 4 : 6;
        for (int32_t v = 0; v < vertices; ++v) {
            // The integer division gives both vertices of a pair the same angle. With 6 vertices
            // the pairs stand at 0, one third and two thirds of a turn; with 4 they stand at 0 and
            // half a turn.
            const float angle = 6.2831853f * static_cast<float>(v / 2) / static_cast<float>(vertices / 2);
            // Even vertices lie on the outer radius and odd ones on the inner, so the strip runs
            // as a band around the shape's origin.
            const float radius = v % 2 == 0 ? g.Next(20.0f, 40.0f) : g.Next(4.0f, 12.0f);
            // Both sides take the rounded value, so neither draws a finer position than the other:
            // a first radius of about 20.408 becomes 653 / 32 = 20.40625.
            s.strip.push_back(Grid(std::cos(angle) * radius));
            s.strip.push_back(Grid(std::sin(angle) * radius));
        }
        for (uint8_t& c : s.rgba) c = static_cast<uint8_t>(g.Next(40.0f, 255.0f));
        // Replaces the alpha drawn in the loop above with one of at least 128. Shapes are
        // therefore partly transparent, and the drawing order shows in the image.
        s.rgba[3] = static_cast<uint8_t>(g.Next(128.0f, 255.0f));
        const float turn = g.Next(0.0f, 6.2831853f), scale = g.Next(0.6f, 1.8f);
        s.matrix[0] = std::cos(turn) * scale;
        s.matrix[1] = std::sin(turn) * scale;
        // The extra factor on this one term makes the matrix more than a turn and an even scale,
        // so the shapes are skewed as well.
        s.matrix[2] = -std::sin(turn) * scale * g.Next(0.7f, 1.3f);
        s.matrix[3] = std::cos(turn) * scale;
        // Origins stay 20 pixels inside the surface, though a shape's edges may still pass it and
        // be cut.
        s.matrix[4] = g.Next(20.0f, 620.0f);
        s.matrix[5] = g.Next(20.0f, 460.0f);
        for (int32_t c = 0; c < 4; ++c) s.colour[c] = g.Next(0.6f, 1.0f);
        for (int32_t c = 4; c < 8; ++c) s.colour[c] = g.Next(-0.05f, 0.1f);
        // Alpha is only multiplied, never offset. The value drawn for it above is dropped, but it
        // has already advanced the generator.
        s.colour[4] = 0.0f;
        scene.shapes.push_back(s);
    }
    const float identity[6] = {1, 0, 0, 1, 0, 0};
    const float none[8] = {1, 1, 1, 1, 0, 0, 0, 0};
    // Two triangles that form the rectangle from (40, 40) to (600, 260).
    scene.masks[0].strip = {40, 40, 40, 260, 600, 40, 600, 260};
    // A single triangle, so the second clip has slanted edges.
    scene.masks[1].strip = {80, 220, 320, 460, 560, 220};
    for (Shape& m : scene.masks) {
        std::memcpy(m.matrix, identity, sizeof identity);
        std::memcpy(m.colour, none, sizeof none);
        std::memset(m.rgba, 255, 4);
    }
    return scene;
}

// The renderer's side: the UI layer's memory and renderer over a started
// engine, a camera with a depth raster and one render unit per shape.
class OurSide {
public:
    explicit OurSide(const Scene& scene) : m_scene(scene) {
        // Leaves started false and the pointers null, which is what the benchmark and the
        // destructor test for.
        if (!m_engine.started) return;
        m_camera = QvCameraCreate();
        m_frame = QvFrameCreate();
        QvCameraSetFrame(m_camera, m_frame);
        m_raster = QvRasterCreate(kWidth, kHeight, 0, qvRASTERTYPECAMERA);
        m_z = QvRasterCreate(kWidth, kHeight, 0, qvRASTERTYPEZBUFFER);
        QvCameraSetRaster(m_camera, m_raster);
        QvCameraSetZRaster(m_camera, m_z);
        Qz2dOpen(m_camera);
        // The memory is set up before the renderer and is released after it in the destructor.
        m_memory = std::make_unique<LumoAuxMemory>(&m_allocator);
        m_render = std::make_unique<LumoRender>(false);
        LumoRender::SetStageSize(kWidth, kHeight);
        m_render->Init(m_camera);
        for (const Shape& s : scene.shapes) AddUnit(s);
        // The masks follow the shapes, so the mask of a half is unit kShapes + half, as Frame
        // expects.
        for (const Shape& s : scene.masks) AddUnit(s);
        started = m_camera != nullptr;
    }
    ~OurSide() {
        // Teardown runs against the order of construction: renderer, memory, 2D library, then the
        // camera and its parts. The engine is a member, so it stops only after this body has
        // finished.
        m_render.reset();
        m_memory.reset();
        if (m_camera == nullptr) return;
        Qz2dClose();
        // The rasters and the frame are detached before the camera is destroyed, because they are
        // destroyed separately below.
        QvCameraSetRaster(m_camera, nullptr);
        QvCameraSetZRaster(m_camera, nullptr);
        QvCameraSetFrame(m_camera, nullptr);
        QvCameraDestroy(m_camera);
        QvRasterDestroy(m_raster);
        QvRasterDestroy(m_z);
        QvFrameDestroy(m_frame);
    }

    // One frame as the player's calls make it: the frame's states, then
    // each mask on, its half of the shapes and the mask off.
    void Frame() {
        // The same colour as the one Cairo paints; if they differed, the uncovered pixels would
        // count as mismatches.
        QvRGBA background{0x10, 0x20, 0x40, 0xFF};
        QvCameraClear(m_camera, &background, qvCAMERACLEARIMAGE | qvCAMERACLEARZ);
        if (QvCameraBeginUpdate(m_camera) == nullptr) return;
        const QvRenderState states[] = {qvRENDERSTATEZWRITEENABLE,      qvRENDERSTATEZTESTENABLE,
                                        qvRENDERSTATECULLMODE,          qvRENDERSTATEFOGENABLE,
                                        qvRENDERSTATEVERTEXALPHAENABLE, qvRENDERSTATESRCBLEND,
                                        qvRENDERSTATEDESTBLEND,         qvRENDERSTATEALPHATESTFUNCTION};
        // These pair with the states above by position, so a state added or moved there needs the
        // same change here: source blend gets 5, destination blend 6.
        const uintptr_t values[] = {1, 1, 1, 0, 1, 5, 6, 8};
        for (size_t i = 0; i < sizeof states / sizeof states[0]; ++i)
            QvRenderStateSet(states[i], reinterpret_cast<void*>(values[i]));
        LumoRender::SetScreenDepth(-LumoRender::GetDepthCounter());
        for (int32_t half = 0; half < 2; ++half) {
            Draw(m_units[kShapes + half], m_scene.masks[half], LumoRender::MODE_MASK_ON);
            // With 300 shapes the halves are 0 to 149 and 150 to 299.
            for (int32_t i = half * kShapes / 2; i < (half + 1) * kShapes / 2; ++i)
                Draw(m_units[i], m_scene.shapes[i], LumoRender::MODE_DRAW);
            // The mask's own unit is drawn again, with all bits of the mode set, to end the
            // masking before the next half begins.
            Draw(m_units[kShapes + half], m_scene.masks[half], static_cast<uintptr_t>(-1));
        }
        QvCameraEndUpdate(m_camera);
    }
    // The frame buffer as A8R8G8B8 words.
    std::vector<uint32_t> Pixels() const {
        // Stays empty if a step below fails, which MismatchPercent reports as 100.
        std::vector<uint32_t> pixels;
        gfx::D3DSurface* target = nullptr;
        if (gfx::D3DDevice_GetRenderTarget(&target) != gfx::D3D_OK) return pixels;
        gfx::D3DSURFACE_DESC desc{};
        gfx::D3DLOCKED_RECT locked{};
        if (gfx::D3DSurface_GetDesc(target, &desc) == gfx::D3D_OK &&
            gfx::D3DSurface_LockRect(target, &locked, nullptr, gfx::D3DLOCK_READONLY) == gfx::D3D_OK) {
            pixels.resize(size_t{desc.Width} * desc.Height);
            // Decoding brings the target's own format and pitch to tightly packed words, the
            // layout that Cairo's pixels are copied into. A failed decode empties the vector, so
            // that half-written pixels are not compared.
            if (!gfx::DecodeLevel(desc.Format, static_cast<const uint8_t*>(locked.pBits), desc.Size, desc.Width,
                                  desc.Height, static_cast<uint32_t>(locked.Pitch), nullptr, 0, pixels.data()))
                pixels.clear();
        }
        // Getting the render target takes a reference, which is given back whether or not the lock
        // succeeded.
        gfx::D3DResource_Release(target);
        return pixels;
    }

    bool started = false;

private:
    void AddUnit(const Shape& s) {
        lumoasm::UixShape record;
        std::memcpy(record.colour, s.rgba, 4);
        const int32_t n = static_cast<int32_t>(s.strip.size() / 2);
        // The vertex count comes first, then the coordinates in 1/32 units: 20.40625 is stored as
        // 653. The largest mask coordinate, 600, becomes 19200 and fits 16 bits.
        record.strips.push_back(static_cast<int16_t>(n));
        for (float v : s.strip) record.strips.push_back(static_cast<int16_t>(std::lround(v * 32.0f)));
        m_bytes.push_back(lumoasm::UixWriter::ShapeRecord(record));
        Lumo::RenderUnit unit;
        // The reader points into the record's bytes without owning them. When m_bytes grows, its
        // inner vectors are moved and keep their buffers, so earlier units stay valid.
        unit.m_Reader = {m_bytes.back().data(), static_cast<uint32_t>(m_bytes.back().size()), 0};
        m_units.push_back(unit);
    }
    void Draw(Lumo::RenderUnit& unit, const Shape& s, uintptr_t mode) {
        // The draw call carries only the unit and the mode, so the matrix and the colour transform
        // must be set before it, for masks as well.
        gLumoFuncs.pfnSetVertexMatrix(s.matrix);
        gLumoFuncs.pfnSetColourTransform(s.colour);
        gLumoFuncs.pfnDrawRenderingUnit(reinterpret_cast<uintptr_t>(&unit), mode);
    }

    const Scene& m_scene;
    // Declared ahead of the allocator, memory and renderer, so it is started before them and
    // destroyed after them.
    bench::StartedEngine m_engine{bench::CountedEngineMemory()};
    DefaultIAllocator m_allocator;
    std::unique_ptr<LumoAuxMemory> m_memory;
    std::unique_ptr<LumoRender> m_render;
    std::vector<std::vector<uint8_t>> m_bytes;
    std::vector<Lumo::RenderUnit> m_units;
    QvCamera* m_camera = nullptr;
    QvFrame* m_frame = nullptr;
    QvRaster* m_raster = nullptr;
    QvRaster* m_z = nullptr;
};

// Cairo's side: the same triangles under the same matrices and colours.
class CairoSide {
public:
    explicit CairoSide(const Scene& scene) : m_scene(scene) {
        m_surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
        m_cr = cairo_create(m_surface);
        // Edges are left hard, as on the other side; smoothed edges would turn up as mismatches.
        cairo_set_antialias(m_cr, CAIRO_ANTIALIAS_NONE);
    }
    ~CairoSide() {
        cairo_destroy(m_cr);
        cairo_surface_destroy(m_surface);
    }
    void Frame() {
        // This operator replaces what the last frame left, whatever its alpha; the shapes then
        // need OVER to blend.
        cairo_set_operator(m_cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_rgb(m_cr, 0x10 / 255.0, 0x20 / 255.0, 0x40 / 255.0);
        cairo_paint(m_cr);
        cairo_set_operator(m_cr, CAIRO_OPERATOR_OVER);
        for (int32_t half = 0; half < 2; ++half) {
            // A clip can only be narrowed, so the state is saved before each mask and restored
            // after it. Otherwise the second mask would be cut by the first.
            cairo_save(m_cr);
            Path(m_scene.masks[half]);
            cairo_clip(m_cr);
            for (int32_t i = half * kShapes / 2; i < (half + 1) * kShapes / 2; ++i) Fill(m_scene.shapes[i]);
            cairo_restore(m_cr);
        }
        // Pending drawing must be finished before Pixels reads the surface's memory directly.
        cairo_surface_flush(m_surface);
    }
    std::vector<uint32_t> Pixels() {
        std::vector<uint32_t> pixels(size_t{kWidth} * kHeight);
        const uint8_t* data = cairo_image_surface_get_data(m_surface);
        const int32_t stride = cairo_image_surface_get_stride(m_surface);
        // Rows are copied one by one because the surface's stride may exceed the 2560 bytes of
        // pixels. Cairo stores colours multiplied by alpha, which changes nothing here, as the
        // background is opaque.
        for (int32_t y = 0; y < kHeight; ++y) std::memcpy(&pixels[size_t(y) * kWidth], data + y * stride, kWidth * 4);
        return pixels;
    }

private:
    // The strip's triangles as one path, in the shape's matrix.
    void Path(const Shape& s) {
        cairo_matrix_t m;
        cairo_matrix_init(&m, s.matrix[0], s.matrix[1], s.matrix[2], s.matrix[3], s.matrix[4], s.matrix[5]);
        cairo_set_matrix(m_cr, &m);
        cairo_new_path(m_cr);
        const size_t n = s.strip.size() / 2;
        // Each vertex from the third on forms a triangle with the two before it, so 6 vertices
        // give 4 triangles.
        for (size_t i = 2; i < n; ++i) {
            cairo_move_to(m_cr, s.strip[2 * (i - 2)], s.strip[2 * (i - 2) + 1]);
            cairo_line_to(m_cr, s.strip[2 * (i - 1)], s.strip[2 * (i - 1) + 1]);
            cairo_line_to(m_cr, s.strip[2 * i], s.strip[2 * i + 1]);
            cairo_close_path(m_cr);
        }
        // Cairo transforms points as they are added, so the path keeps its place when the matrix
        // is reset.
        cairo_identity_matrix(m_cr);
    }
    static double Channel(uint8_t value, float multiplier, float offset) {
        const double v = value * static_cast<double>(multiplier) + offset * 255.0;
        // Clamps to 0 to 255 and drops the fraction, so the colour is a whole 8-bit step: 200 with
        // multiplier 0.8 and offset 0.05 is 160 + 12.75 = 172.75, which becomes 172 / 255.
        return (v < 0 ? 0 : v > 255 ? 255 : std::floor(v)) / 255.0;
    }
    void Fill(const Shape& s) {
        Path(s);
        // The colour bytes run r, g, b, a, but the transform puts alpha first, so red takes
        // entries 1 and 5 and alpha takes 0 and 4.
        cairo_set_source_rgba(m_cr, Channel(s.rgba[0], s.colour[1], s.colour[5]),
                              Channel(s.rgba[1], s.colour[2], s.colour[6]),
                              Channel(s.rgba[2], s.colour[3], s.colour[7]),
                              Channel(s.rgba[3], s.colour[0], s.colour[4]));
        cairo_fill(m_cr);
    }

    const Scene& m_scene;
    cairo_surface_t* m_surface = nullptr;
    cairo_t* m_cr = nullptr;
};

// Percent of pixels whose colour differs by more than 24 in a channel.
double MismatchPercent(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    // A failed read-back must not look like a good match, so it counts as a full mismatch.
    if (a.size() != b.size() || a.empty()) return 100.0;
    size_t differing = 0;
    for (size_t i = 0; i < a.size(); ++i)
        for (int32_t shift = 0; shift < 24; shift += 8) {
            // The shifts are 0, 8 and 16, so alpha is left out. Channels of 0x30 and 0x10 differ
            // by 32 and count; a difference of exactly 24 does not.
            const int32_t d = static_cast<int32_t>((a[i] >> shift) & 0xFF) - static_cast<int32_t>((b[i] >> shift) & 0xFF);
            if (d > 24 || d < -24) {
                ++differing;
                // Leaves the channel loop only, so a pixel counts once however many of its
                // channels differ.
                break;
            }
        }
    return 100.0 * static_cast<double>(differing) / static_cast<double>(a.size());
}

void BM_LumoRender(benchmark::State& state) {
    const Scene scene = MakeScene();
    OurSide ours(scene);
    if (!ours.started) {
        state.SkipWithError("the engine did not start");
        return;
    }
    ours.Frame();  // the first frame settles every cache
    // Read after the warm-up frame, so set-up and first-use allocations stay out of the count.
    const uint64_t heap = bench::HeapCalls(), engine = bench::EngineAllocations();
    for (auto _ : state) ours.Frame();
    const double frames = static_cast<double>(std::max<int64_t>(1, state.iterations()));
    state.counters["allocs_per_frame"] =
        static_cast<double>(bench::HeapCalls() - heap + bench::EngineAllocations() - engine) / frames;
    // The rate divides by the elapsed seconds and the inversion turns it over: 40 frames in 0.2 s
    // give 0.04 / 0.2 = 0.2, inverted 5 ms per frame.
    state.counters["ms_per_frame"] = benchmark::Counter(frames / 1e3, benchmark::Counter::kIsRate |
                                                                          benchmark::Counter::kInvert);
    // Cairo starts only after the loop and the allocation count are done, so its work enters
    // neither figure.
    CairoSide cairo(scene);
    cairo.Frame();
    // Each frame clears and redraws the same scene, so the last timed frame can stand for all of
    // them.
    state.counters["mismatch_pct"] = MismatchPercent(ours.Pixels(), cairo.Pixels());
}
// The fixed count gives a single run of 40 frames, instead of trial runs that would each start the
// engine again.
BENCHMARK(BM_LumoRender)->Unit(benchmark::kMillisecond)->Iterations(40);

void BM_CairoRender(benchmark::State& state) {
    const Scene scene = MakeScene();
    CairoSide cairo(scene);
    // An untimed first frame, as on the other side, so both loops measure steady frames.
    cairo.Frame();
    for (auto _ : state) cairo.Frame();
    const double frames = static_cast<double>(std::max<int64_t>(1, state.iterations()));
    state.counters["ms_per_frame"] = benchmark::Counter(frames / 1e3, benchmark::Counter::kIsRate |
                                                                          benchmark::Counter::kInvert);
}
BENCHMARK(BM_CairoRender)->Unit(benchmark::kMillisecond)->Iterations(40);

}  // namespace
