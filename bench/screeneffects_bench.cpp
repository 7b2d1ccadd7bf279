// One glow frame (a 256 x 256 grab of the 640 x 480 picture, threshold,
// scale, two passes of the separable weighted blur, the additive composite
// and the previews) and one sepia tint frame (six 256 x 256 tiles) on the
// software device, each beside pixman doing the glow's image work on the
// same picture: the bilinear scaled grab, a separable convolution of the
// same 16 taps each way and the bilinear ADD composite back over 640 x 480.
// Both sides run interleaved in one benchmark. Counters: milliseconds per
// frame of each side, their ratio and our allocations per frame.

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdarg>
#include <cstring>
#include <vector>

#include "bench/countingnew.h"
#include "bench/interleaved.h"
#include "bench/startedengine.h"
#include "common/allocator.h"
#include "common/assert.h"
#include "framework/core/eventhandler/eventhandler.h"
#include "framework/core/simmanager/simmanager.h"
#include "framework/mainloop/mainloop.h"
#include "modules/fx/glow/glow.h"
#include "modules/fx/glow/screentint.h"
#include "platform/gfx/d3d.h"
#include "tests/support/rastercamera.h"
#include "tools/streamwriter/attributepacketbuilder.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvraster.h"

namespace {

namespace gfx = platform::gfx;

// Sets one of our screen effects against a fixed pixman workload that starts from the same pixels.
// Run builds a Scene, which starts the engine, draws a test picture in the back buffer and reads
// it back; that copy feeds the Pixman peer, so the scene must be ready before the peer is made.
// After two untimed frames and a check that the effect changed the picture, both sides go to
// bench::RunInterleaved, and the two totals it returns become the counters. The registered
// benchmarks differ only in the effect drawn and the side index they pass on.
constexpr int kWidth = 640, kHeight = 480, kGrab = 256, kTaps = 16;

struct Messages {
    Messages() {
        ok = CEventHandler::Open(0, 0);
        RegisterSystemMessages();
        RegisterLogicMessages();
        RegisterRenderMessages();
    }
    // Unregisters in the reverse of the constructor's order and closes the handler last, once no
    // message is registered with it.
    ~Messages() {
        UnRegisterRenderMessages();
        UnRegisterLogicMessages();
        UnRegisterSystemMessages();
        CEventHandler::Close();
    }
    bool ok = false;
};

// The peer: pixman over a copy of the same picture.
struct Pixman {
    // The pixman images point straight into these vectors without copying, so none may be resized
    // or reallocated while the images live.
    std::vector<uint32_t> picture, grab, blurred, screen;
    pixman_image_t *pictureImage = nullptr, *grabImage = nullptr, *blurImage = nullptr, *screenImage = nullptr;
    std::vector<pixman_fixed_t> kernel;

    explicit Pixman(const std::vector<uint32_t>& pixels)
        : picture(pixels), grab(kGrab * kGrab), blurred(kGrab * kGrab), screen(pixels.size()) {
        pictureImage = pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, picture.data(), kWidth * 4);
        grabImage = pixman_image_create_bits(PIXMAN_a8r8g8b8, kGrab, kGrab, grab.data(), kGrab * 4);
        blurImage = pixman_image_create_bits(PIXMAN_a8r8g8b8, kGrab, kGrab, blurred.data(), kGrab * 4);
        screenImage = pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, screen.data(), kWidth * 4);
        pixman_transform_t down;
        // A pixman transform maps destination coordinates back to the source, so shrinking needs
        // factors above 1: 640 / 256 = 2.5 across and 480 / 256 = 1.875 down. The centre of grab
        // pixel 100, at 100.5, samples the picture at x = 251.25 and y = 188.4.
        pixman_transform_init_scale(&down, pixman_double_to_fixed(double(kWidth) / kGrab),
                                    pixman_double_to_fixed(double(kHeight) / kGrab));
        pixman_image_set_transform(pictureImage, &down);
        pixman_image_set_filter(pictureImage, PIXMAN_FILTER_BILINEAR, nullptr, 0);
        // 16 taps of 5/24 / 2 each way: the weighted blur's gain per axis.
        kernel = {pixman_int_to_fixed(kTaps), pixman_int_to_fixed(kTaps), 0, 0};
        // After the header of width, height and two zero phase-bit counts come 16 weights for x,
        // then 16 for y, 36 values in all. Each axis sums to 16 * 5 / 48, about 1.67, so the two
        // together brighten by about 2.78 before clamping.
        for (int axis = 0; axis < 2; ++axis)
            for (int i = 0; i < kTaps; ++i) kernel.push_back(pixman_double_to_fixed(5.0 / 24.0 / 2.0));
        // Filter, repeat and transform act only when an image is the source. The grab is therefore
        // written plainly by the first composite in Frame and convolved when the second reads it.
        pixman_image_set_filter(grabImage, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, kernel.data(), int(kernel.size()));
        pixman_image_set_repeat(grabImage, PIXMAN_REPEAT_PAD);
        pixman_transform_t up;
        // The inverse direction: 256 / 640 = 0.4 and 256 / 480 = 0.533 stretch the blurred square
        // back over the whole screen.
        pixman_transform_init_scale(&up, pixman_double_to_fixed(double(kGrab) / kWidth),
                                    pixman_double_to_fixed(double(kGrab) / kHeight));
        pixman_image_set_transform(blurImage, &up);
        pixman_image_set_filter(blurImage, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    }
    ~Pixman() {
        for (pixman_image_t* image : {pictureImage, grabImage, blurImage, screenImage})
            if (image != nullptr) pixman_image_unref(image);
    }
    void Frame() {
        // ADD accumulates into the screen, so each frame starts again from the untouched picture;
        // otherwise repeated frames would climb towards white.
        std::memcpy(screen.data(), picture.data(), picture.size() * 4);
        pixman_image_composite32(PIXMAN_OP_SRC, pictureImage, nullptr, grabImage, 0, 0, 0, 0, 0, 0, kGrab, kGrab);
        pixman_image_composite32(PIXMAN_OP_SRC, grabImage, nullptr, blurImage, 0, 0, 0, 0, 0, 0, kGrab, kGrab);
        pixman_image_composite32(PIXMAN_OP_ADD, blurImage, nullptr, screenImage, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
        benchmark::DoNotOptimize(screen.data());
    }
};

// Swallows each assert report and answers 0, so that reporting does not add to the measured time.
class QuietAsserts : public IAssertHandler {
public:
    uint32_t ReportFormat(const AssertRecord*, const char*, ...) override { return 0; }
    uint32_t ReportFormatV(const AssertRecord*, const char*, va_list) override { return 0; }
    uint32_t ReportExpression(const AssertRecord*, const char*) override { return 0; }
};

// Member order matters: the engine starts before the messages are registered and the SimManager is
// made, and destruction runs the other way, after the destructor's body has deleted the effects.
struct Scene {
    bench::StartedEngine engine;
    Messages messages;
    SimManager sim{64, 64, GetDefaultAllocator()};
    QvCamera* camera = nullptr;
    std::vector<std::vector<uint8_t>> packets;
    Glow* glow = nullptr;
    ScreenTint* tint = nullptr;
    std::vector<uint32_t> picture;
    bool ready = false;

    // Builds a one-object attribute packet, constructs T from it and then feeds it the same
    // packet's commands. The commands parameter is a plain function pointer, so only lambdas
    // without captures fit; n keeps the Guids apart.
    template <class T>
    T* Make(const char* className, uint32_t n, void (*commands)(test::AttributePacketBuilder&)) {
        test::AttributePacketBuilder b;
        b.Create(className).Instance(Guid(0x5C, 0, 0, n));
        b.Section(className);
        commands(b);
        // Kept for the scene's lifetime so the packet's bytes outlive the object. When the outer
        // vector grows it moves the inner ones, which leaves their buffers where they were.
        packets.push_back(b.Build());
        const AttributePacket* packet = AttributePacket::FromBytes(packets.back().data());
        T* object = new T(packet);
        object->HandleAttributes(packet);
        return object;
    }

    Scene() {
        if (!engine.started || !messages.ok) return;
        camera = test::CreateRasterCamera(kWidth, kHeight);
        glow = Make<Glow>("Glow", 1, [](test::AttributePacketBuilder& b) {
            b.F32(Glow::CMD_Threshold, 0.5f).U32(Glow::CMD_BlurPasses, 1).U32(Glow::CMD_BlurType, 2);
            b.F32(Glow::CMD_Intensity, 1.5f);
        });
        tint = Make<ScreenTint>("ScreenTint", 2, [](test::AttributePacketBuilder& b) { b.U32(ScreenTint::CMD_Mode, 3); });
        Picture();
        picture = BackBuffer();
        // A failed read gives an empty vector, so only a full copy of 307200 pixels makes the
        // scene ready.
        ready = picture.size() == size_t{kWidth} * kHeight;
    }
    // The frame buffer's pixels; empty when it cannot be read.
    static std::vector<uint32_t> BackBuffer() {
        std::vector<uint32_t> pixels;
        gfx::D3DSurface* back = nullptr;
        if (gfx::D3DDevice_GetBackBuffer(0, &back) != gfx::D3D_OK) return pixels;
        gfx::D3DLOCKED_RECT locked{};
        if (gfx::D3DSurface_LockRect(back, &locked, nullptr, 0) == gfx::D3D_OK) {
            pixels.resize(size_t{kWidth} * kHeight);
            // Copied row by row because the surface's pitch may be wider than 2560 bytes, while
            // the result is tightly packed, as the peer's stride and the comparison in Run expect.
            for (int y = 0; y < kHeight; ++y)
                std::memcpy(&pixels[size_t(y) * kWidth], static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch,
                            kWidth * 4);
        }
        gfx::D3DResource_Release(back);
        return pixels;
    }
    ~Scene() {
        delete glow;
        delete tint;
        test::DestroyRasterCamera(camera);
    }
    // Grey with bright blocks: something for the threshold to keep.
    void Picture() {
        QvRGBA grey = {40, 40, 60, 255};
        QvCameraClear(camera, &grey, qvCAMERACLEARIMAGE);
        // The blocks step diagonally and stay on screen: the last, i = 11, covers x 580 to 620 and
        // y 381 to 441.
        for (int i = 0; i < 12; ++i) {
            const int32_t x = 30 + 50 * i, y = 40 + 31 * i;
            const gfx::RECT r = {x, y, x + 40, y + 60};
            gfx::D3DDevice_Clear(1, &r, 0xF0, 0xFF000000u | uint32_t(0x30 * (i % 5) + 0x40) << 16 | 0xE0C0u, 1.0f, 0);
        }
    }
};

// The timed argument is an index into the list given to RunInterleaved: 0 is our effect, 1 the
// pixman peer. Both sides run whichever is chosen.
void Run(benchmark::State& state, bool glowFrame, size_t timed) {
    Scene scene;
    if (!scene.ready) {
        state.SkipWithError("the scene could not be made");
        return;
    }
    Pixman peer(scene.picture);
    QuietAsserts quiet;
    // The handler is a local object, so every path out of here must put the previous one back
    // before returning.
    IAssertHandler* previous = SetAssertHandler(&quiet);
    auto ours = [&] {
        if (glowFrame)
            scene.glow->Render(scene.camera);
        else
            scene.tint->HandleEvents(CMsg(iMsgDoRender, scene.camera));
    };
    // These frames take one-time setup out of the timings and the allocation count, and give the
    // check below something to compare.
    for (int i = 0; i < 2; ++i) ours();
    // A frame that leaves the picture as it was measures nothing.
    if (Scene::BackBuffer() == scene.picture) {
        SetAssertHandler(previous);
        state.SkipWithError("the effect drew nothing");
        return;
    }
    uint64_t allocations = 0, frames = 0;
    const std::vector<double> totals = bench::RunInterleaved(state, timed,
                                                             {[&] {
                                                                  // Only the heap calls made inside our frame are
                                                                  // counted, so the peer's and the harness's stay out.
                                                                  const uint64_t before = bench::HeapCalls();
                                                                  ours();
                                                                  allocations += bench::HeapCalls() - before;
                                                                  ++frames;
                                                              },
                                                              [&] { peer.Frame(); }});
    SetAssertHandler(previous);
    // The totals are in seconds over all iterations: 0.06 s over 30 iterations comes to 2 ms per
    // frame.
    const double perFrame = 1e3 / double(state.iterations());
    state.counters["ms_per_frame"] = totals[0] * perFrame;
    state.counters["pixman_ms_per_frame"] = totals[1] * perFrame;
    // Above 1 means our frame took longer than pixman's; 0 stands for a peer total of zero.
    state.counters["ratio"] = totals[1] > 0.0 ? totals[0] / totals[1] : 0.0;
    state.counters["allocs_per_frame"] = frames > 0 ? double(allocations) / double(frames) : 0.0;
}

void BM_GlowFrame(benchmark::State& state) { Run(state, true, 0); }
void BM_SepiaTintFrame(benchmark::State& state) { Run(state, false, 0); }
// Still renders the glow as the other side, so its counters mean the same as those of
// BM_GlowFrame.
void BM_PixmanGlowImageWork(benchmark::State& state) { Run(state, true, 1); }
BENCHMARK(BM_GlowFrame)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SepiaTintFrame)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PixmanGlowImageWork)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
