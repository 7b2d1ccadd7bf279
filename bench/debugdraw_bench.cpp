// A full frame of debug drawing: 8,192 lines, 1,024 triangles, 128
// ellipsoids and 128 labels queued through the debug drawing calls and
// drawn by the display's pass over one camera, on the recording device
// (its back end keeps the primitives; nothing is rasterised). Beside it, a
// plain loop that fills the same vertex arrays from the same shapes and
// makes the same immediate-mode and charset calls. Counters: microseconds
// per frame, engine allocations per frame and heap allocations per frame
// (the recording device logs every call on the heap, the same for both
// sides, so the sides compare by equal counts).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "bench/countedenginememory.h"
#include "bench/countingnew.h"
#include "bench/startedengine.h"
#include "framework/core/eventhandler/eventhandler.h"
#include "framework/core/streamhandler/streamhandler.h"
#include "framework/mainloop/mainloop.h"
#include "framework/mainloop/mainloopservices.h"
#include "framework/toolkits/debugtools/debugdraw.h"
#include "framework/toolkits/debugtools/debugtools.h"
#include "framework/toolkits/debugtools/displaydebugtools.h"
#include "framework/toolkits/time/gftime.h"
#include "platform/kernel/clock.h"
#include "tests/support/gfx/recordingdevice.h"
#include "tests/support/mainloopsteps.h"
#include "vandre/src/pipe/p2/qvim3d.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvrenderstate.h"
#include "vandre/tool/charse/qzcharse.h"

namespace {

// Draws the same debug shapes in two ways and reports the time and allocations of a frame for
// each. Scene holds the shapes; Framework starts the engine and the main loop steps and supplies
// the camera and the recording device. BM_DebugDrawFrame queues the shapes and sends the render
// message, while BM_PlainIm3DFrame fills vertex arrays and draws them itself within one camera
// update. Each runs one frame before its counters start, and clears the device's records after a
// frame so that they do not grow with the run.
constexpr uint32_t kLines = MAX_DEBUG_LINES;
constexpr uint32_t kTriangles = MAX_DEBUG_TRIANGLES;
constexpr uint32_t kEllipsoids = MAX_DEBUG_ELLIPSOIDS;
constexpr uint32_t kLabels = MAX_DEBUG_TEXTS_3D;
constexpr uint32_t kSteps = 16;
// Each of the 16 x 16 patches is two triangles of three unshared vertices: 1,536 in all, which
// fits both PlainPass::vertices and 16-bit indices.
constexpr uint32_t kEllipsoidVertices = kSteps * kSteps * 6;
constexpr double kTwoPi = 6.28318530717958647692;

// The frame's shapes, in front of the camera (it looks along +z).
struct Scene {
    std::vector<DebugLine> lines;
    std::vector<DebugTriangle> triangles;
    std::vector<DebugEllipsoid> ellipsoids;
    std::vector<QvV3d> labelAt;
    std::vector<std::vector<char>> labels;
    Scene() {
        for (uint32_t i = 0; i < kLines; ++i) {
            const float x = static_cast<float>(i % 64) * 0.1f - 3.2f, y = static_cast<float>(i / 64) * 0.05f - 3.2f;
            lines.push_back({{x, y, 10.0f}, {x + 0.05f, y + 0.05f, 12.0f}, static_cast<uint8_t>(i), 0, 255});
        }
        for (uint32_t i = 0; i < kTriangles; ++i) {
            const float x = static_cast<float>(i % 32) * 0.2f - 3.2f, y = static_cast<float>(i / 32) * 0.2f - 3.2f;
            triangles.push_back({{{x, y, 20.0f}, {x + 0.1f, y, 20.0f}, {x, y + 0.1f, 20.0f}}, 0, 255, 0});
        }
        for (uint32_t i = 0; i < kEllipsoids; ++i) {
            const float x = static_cast<float>(i % 16) - 8.0f, y = static_cast<float>(i / 16) - 4.0f;
            ellipsoids.push_back({{x, y, 30.0f}, 0.3f, 0.2f, 0.4f, 255, 255, 0});
        }
        for (uint32_t i = 0; i < kLabels; ++i) {
            labelAt.push_back({static_cast<float>(i % 16) * 0.5f - 4.0f, static_cast<float>(i / 16) * 0.5f - 2.0f, 15.0f});
            std::vector<char> text(24);
            std::snprintf(text.data(), text.size(), "label %u", i);
            labels.push_back(text);
        }
    }
};

// The framework as the program starts it, with the render camera of our
// own; the steps that build the program's managers and data are skipped.
class Framework {
public:
    // camera is null until StartMainLoopSteps has called TakeStep for ScreenCamera, so the camera
    // settings have to come after it. The clip planes at 1 and 100 are repeated as the label depth
    // test in BM_PlainIm3DFrame; change them together.
    Framework() {
        platform::kernel::SetClockMode(platform::kernel::ClockMode::Manual);
        GFTime::Init();
        StartMainLoopSteps(640, 480, 0, TakeStep, this);
        const QvV2d window{1.0f, 1.0f};
        QvCameraSetViewWindow(camera, &window);
        QvCameraSetNearClipPlane(camera, 1.0f);
        QvCameraSetFarClipPlane(camera, 100.0f);
        SetSystemFlag(SYSTEM_FLAG_DEBUG_TEXT, 0);
    }
    // Undoes the constructor in reverse. The clock mode is put back because it outlives this
    // object. engine, declared after device, is destroyed after this body and before device.
    ~Framework() {
        StopMainLoopSteps(TakeStop, this);
        GFTime::Shutdown();
        platform::kernel::SetClockMode(platform::kernel::ClockMode::Real);
    }
    QvCamera* camera = nullptr;
    test::RecordingDevice device{32u << 20};

private:
    // A static callback, so the object arrives through context. It returns false for a step that
    // is not to be run: ScreenCamera, whose camera is made here instead, and those that
    // SkippedOutsideTheProgram names. FirstRenders opens the charset library and then still goes
    // through that test.
    static bool TakeStep(MainLoopStep step, void* context) {
        Framework& self = *static_cast<Framework*>(context);
        if (step == MainLoopStep::ScreenCamera) {
            self.camera = test::CreateScreenCamera();
            return false;
        }
        if (step == MainLoopStep::FirstRenders) QzCharsetOpen();
        return !test::SkippedOutsideTheProgram(step);
    }
    static bool TakeStop(MainLoopStep step, void* context) {
        Framework& self = *static_cast<Framework*>(context);
        if (step == MainLoopStep::ScreenCamera) {
            test::DestroyScreenCamera(self.camera);
            self.camera = nullptr;
            return false;
        }
        if (step == MainLoopStep::FirstRenders) QzCharsetClose();
        return !test::SkippedOutsideTheProgram(step);
    }
    bench::StartedEngine engine{bench::CountedEngineMemory()};
};

// The counters of a run of frames.
struct FrameCounters {
    // These initialisers take the snapshot, so the moment of construction sets where counting
    // starts: after the warm-up frame and right before the timed loop.
    uint64_t engine = bench::EngineAllocations();
    uint64_t heap = bench::HeapCalls();
    void Report(benchmark::State& state) const {
        const double frames = static_cast<double>(state.iterations());
        state.counters["engine_allocs_per_frame"] =
            static_cast<double>(bench::EngineAllocations() - engine) / frames;
        state.counters["heap_allocs_per_frame"] = static_cast<double>(bench::HeapCalls() - heap) / frames;
        // The library divides a rate by the run's seconds and kInvert then turns it over, giving
        // seconds / (frames * 1e-6). With 1,000 frames in 0.5 s: 0.001 / 0.5 = 0.002, inverted 500
        // microseconds a frame.
        state.counters["us_per_frame"] = benchmark::Counter(frames * 1e-6, benchmark::Counter::kIsRate |
                                                                               benchmark::Counter::kInvert);
    }
};

void ClearDevice(test::RecordingDevice& device) {
    device.log.clear();
    device.draws.clear();
}

void BM_DebugDrawFrame(benchmark::State& state) {
    const Scene scene;
    Framework framework;
    DisplayDebugTools tools;
    const auto frame = [&] {
        CEventHandler::SendMsgIfLinked(CMsg(iMsgRunningPreTick, uintptr_t{0}));
        for (const DebugLine& l : scene.lines) DebugDrawLine(&l.start, &l.end, l.red, l.green, l.blue);
        for (const DebugTriangle& t : scene.triangles)
            DebugDrawTriangle(&t.corners[0], &t.corners[1], &t.corners[2], t.red, t.green, t.blue);
        for (const DebugEllipsoid& e : scene.ellipsoids) {
            const QvV3d radii{e.radiusX, e.radiusY, e.radiusZ};
            DebugDrawEllipsoid(&e.centre, &radii, e.red, e.green, e.blue);
        }
        for (uint32_t i = 0; i < kLabels; ++i) DebugDrawText3D(&scene.labelAt[i], scene.labels[i].data());
        CEventHandler::SendMsgIfLinked(CMsg(iMsgDoRender, framework.camera));
        ClearDevice(framework.device);
    };
    frame();  // the first frame sizes the device's records
    if (framework.device.log.capacity() == 0) state.SkipWithError("no pass was drawn");
    const FrameCounters counters;
    for (auto _ : state) frame();
    counters.Report(state);
}

// The plain form: the same vertex arrays filled and drawn with the same
// calls, over the same states, straight from the shapes.
struct PlainPass {
    // One array serves every batch, sized for the largest: two vertices for each of 8,192 lines.
    // The next batch overwrites it, so a batch must be drawn before the next is filled.
    QvIm3DVertex vertices[2 * kLines];
    uint16_t indices[kEllipsoidVertices];
    uint16_t triangleIndices[3] = {0, 1, 2};
    QvV3d labelPoints[kLabels];
};

void Draw(PlainPass& pass, uint32_t count, int32_t primType, uint16_t* indices, uint32_t numIndices) {
    // A null result means nothing was opened, so QvIm3DEnd is skipped as well; after a success it
    // has to be called. No matrix is passed because the vertices are already in world space.
    if (QvIm3DTransform(pass.vertices, count, nullptr, 0) == nullptr) return;
    if (indices != nullptr)
        QvIm3DRenderIndexedPrimitive(primType, indices, numIndices);
    else
        QvIm3DRenderPrimitive(primType);
    QvIm3DEnd();
}

// Alpha is fixed at 128 in the top byte: red 255, green 255, blue 0 gives 0x80FFFF00.
uint32_t Pack(uint8_t red, uint8_t green, uint8_t blue) {
    return 128u << 24 | static_cast<uint32_t>(red) << 16 | static_cast<uint32_t>(green) << 8 | blue;
}

void SetState(QvRenderState state, uintptr_t value) { QvRenderStateSet(state, reinterpret_cast<void*>(value)); }

void BM_PlainIm3DFrame(benchmark::State& state) {
    const Scene scene;
    Framework framework;
    static PlainPass pass;
    const QvRGBA foreground{255, 255, 255, 128}, background{0, 0, 0, 128};
    QzCharset* charset = QzCharsetCreate(&foreground, &background);
    const auto frame = [&] {
        QvCamera* camera = framework.camera;
        if (QvCameraBeginUpdate(camera) == nullptr) return;
        constexpr QvRenderState saved[8] = {qvRENDERSTATECULLMODE,     qvRENDERSTATESRCBLEND,
                                            qvRENDERSTATEDESTBLEND,    qvRENDERSTATEVERTEXALPHAENABLE,
                                            qvRENDERSTATEZWRITEENABLE, qvRENDERSTATEZTESTENABLE,
                                            qvRENDERSTATEFOGENABLE,    qvRENDERSTATETEXTURERASTER};
        void* values[8];
        // Read before the first change, so that the matching loop after the label flush can put
        // all eight values back.
        for (int i = 0; i < 8; ++i) QvRenderStateGet(saved[i], &values[i]);
        SetState(qvRENDERSTATESRCBLEND, 5);
        SetState(qvRENDERSTATEDESTBLEND, 6);
        SetState(qvRENDERSTATEVERTEXALPHAENABLE, 1);
        SetState(qvRENDERSTATEZWRITEENABLE, 0);
        SetState(qvRENDERSTATEZTESTENABLE, 1);
        SetState(qvRENDERSTATECULLMODE, 1);
        SetState(qvRENDERSTATEFOGENABLE, 0);
        SetState(qvRENDERSTATETEXTURERASTER, 0);

        for (uint32_t i = 0; i < kLines; ++i) {
            const DebugLine& l = scene.lines[i];
            const uint32_t colour = Pack(l.red, l.green, l.blue);
            pass.vertices[2 * i].objVertex = l.start;
            pass.vertices[2 * i].color = colour;
            pass.vertices[2 * i + 1].objVertex = l.end;
            pass.vertices[2 * i + 1].color = colour;
        }
        Draw(pass, 2 * kLines, qvPRIMTYPELINELIST, nullptr, 0);
        for (const DebugEllipsoid& e : scene.ellipsoids) {
            const uint32_t colour = Pack(e.red, e.green, e.blue);
            const auto point = [&](uint32_t a, uint32_t b) {
                // The modulo makes step 16 use exactly the angle of step 0, so the last patches
                // meet the first without a gap. point(4, 4) has both angles at a quarter turn and
                // gives the centre plus radiusX along x.
                const double u = kTwoPi * (a % kSteps) / kSteps, v = kTwoPi * (b % kSteps) / kSteps;
                return QvV3d{static_cast<float>(e.centre.x + e.radiusX * std::sin(u) * std::sin(v)),
                             static_cast<float>(e.centre.y + e.radiusY * std::cos(u) * std::sin(v)),
                             static_cast<float>(e.centre.z + e.radiusZ * std::cos(v))};
            };
            uint32_t n = 0;
            for (uint32_t i = 0; i < kSteps; ++i)
                for (uint32_t j = 0; j < kSteps; ++j) {
                    const QvV3d p1 = point(i, j), p2 = point(i + 1, j), p3 = point(i, j + 1), p4 = point(i + 1, j + 1);
                    // The patch's two triangles, p1 p2 p3 and p2 p4 p3, share the edge p2 p3 and
                    // wind the same way.
                    for (const QvV3d* p : {&p1, &p2, &p3, &p2, &p4, &p3}) {
                        pass.vertices[n].objVertex = *p;
                        pass.vertices[n++].color = colour;
                    }
                }
            for (uint32_t i = 0; i < kEllipsoidVertices; ++i) pass.indices[i] = static_cast<uint16_t>(i);
            Draw(pass, kEllipsoidVertices, qvPRIMTYPETRILIST, pass.indices, kEllipsoidVertices);
        }
        for (const DebugTriangle& t : scene.triangles) {
            const uint32_t colour = Pack(t.red, t.green, t.blue);
            for (uint32_t i = 0; i < 3; ++i) {
                pass.vertices[i].objVertex = t.corners[i];
                pass.vertices[i].color = colour;
            }
            Draw(pass, 3, qvPRIMTYPETRILIST, pass.triangleIndices, 3);
        }
        const QvMatrix* view = QvCameraGetViewMatrix(camera);
        // The points are transformed in place, so they are copied afresh from the scene every
        // frame; otherwise the view would be applied again to the last frame's result.
        for (uint32_t i = 0; i < kLabels; ++i) pass.labelPoints[i] = scene.labelAt[i];
        QvV3dTransformPoints(pass.labelPoints, pass.labelPoints, kLabels, view);
        for (uint32_t i = 0; i < kLabels; ++i) {
            const QvV3d& p = pass.labelPoints[i];
            // A quotient from 0 to 1 spans the screen: x / z of 0.5 lands at pixel 320, y / z of
            // 0.5 at 240. A point with z of 1 or less is dropped by the test below, whatever its
            // quotients are.
            const float sx = p.x * 640.0f / p.z, sy = p.y * 480.0f / p.z;
            if (p.z > 1.0f && p.z < 100.0f && sx > 0 && sx < 640 && sy > 0 && sy < 480)
                QzCharsetPrintBuffered(charset, scene.labels[i].data(), static_cast<int32_t>(sx),
                                       static_cast<int32_t>(sy), false);
        }
        // The buffered labels are drawn here, so the flush has to come before the states are
        // restored and the camera update ends.
        QzCharsetBufferFlush();
        for (int i = 0; i < 8; ++i) QvRenderStateSet(saved[i], values[i]);
        QvCameraEndUpdate(camera);
        ClearDevice(framework.device);
    };
    frame();
    const FrameCounters counters;
    for (auto _ : state) frame();
    counters.Report(state);
    QzCharsetDestroy(charset);
}

}  // namespace

// No iteration count is set, so the library picks one for each benchmark; the counters are
// therefore given per frame.
BENCHMARK(BM_DebugDrawFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainIm3DFrame)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
