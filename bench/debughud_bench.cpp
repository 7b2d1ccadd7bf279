// The debug HUD's render of one split-screen frame: two viewports of
// 640 x 240, each with its player's target and second markers (squares: no
// effects named), an arrow toward the other player, bars, the viewport's
// frame and the 2D pass over the elements it drives (weapon, prompt, meters,
// gadget range, vehicle weapons, "P1" and "P2"), on the recording back end
// (draws checked and counted, nothing rasterised). Beside it the peer: the
// same rectangles and triangles sent straight through the immediate 2D
// interface, in the same camera updates. Reported as microseconds per frame,
// with the engine's and the heap's allocations per frame after the first.
// Aim: no allocation per steady frame.

#include <benchmark/benchmark.h>

#include "bench/countedenginememory.h"
#include "bench/countingnew.h"
#include "bench/startedengine.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include "framework/core/camera/cameramanager.h"
#include "framework/core/eventhandler/eventhandler.h"
#include "framework/core/graphics/camerahelper.h"
#include "framework/core/player/playermanager.h"
#include "framework/mainloop/mainloop.h"
#include "modules/hud/debughud.h"
#include "modules/hud/display2dmanager.h"
#include "modules/hud/hudelement.h"
#include "platform/gfx/softdevice.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvengine.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvim2d.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/qvrenderstate.h"
#include "vandre/tool/2d/qz2d.h"
#include "vandre/world/qpworld.h"

namespace {

namespace gfx = platform::gfx;

// The count sizes views and clients and drives the set-up loops; two halves of 240 rows exactly
// fill the 480-row screen raster, so a third view would start below it.
constexpr uint32_t kViewports = 2;

class CountingBackEnd : public gfx::IBackEnd {
public:
    void Draw(const gfx::DrawCall&) override { ++draws; }
    bool WantsVertices() const override { return false; }
    // Nothing resets this count. Draws from the untimed first frame stay in it, which is why
    // RunFrames divides by one frame more than it timed.
    uint64_t draws = 0;
};

// The frame buffer's camera, two viewport cameras over its halves, the
// HUD's element tree and two players with every record the HUD shows.
class Scene {
    // Made first and destroyed last: the engine outlives the scene.
    bench::StartedEngine engine{bench::CountedEngineMemory(), QpWorldPluginAttach, 4u << 20};

public:
    // Builds in dependency order and gives up by returning early, leaving the later pointers null
    // and started false. The destructor therefore has to cope with a half-built scene.
    Scene() {
        started = engine.started && CEventHandler::Open(0, 0);
        if (!started) return;
        // Kept apart from started, which a later step can turn false again. The destructor must
        // still unregister the messages and close the event handler in that case.
        eventsOpen = true;
        RegisterLogicMessages();
        RegisterRenderMessages();
        screen = QvCameraCreate();
        QvCameraSetRaster(screen, QvRasterCreate(640, 480, 0, qvRASTERTYPECAMERA));
        QvCameraSetFrame(screen, QvFrameCreate());
        started = Qz2dOpen(screen);
        MainLoop::Render::SetCamera(screen);
        display = std::make_unique<Display2DManager>();
        // The manager is handed raw pointers to members of this object, so the destructor resets
        // display in its body, before the elements themselves are destroyed.
        for (HudElement* e : elements) display->AddElement(e);
        cameras = std::make_unique<CameraManager>();
        players = std::make_unique<PlayerManager>(4);
        // Only the address of each int is used: cast to a client pointer, it gives each player a
        // distinct non-null client. RemovePlayer gets the same addresses in the destructor.
        for (int& client : clients) players->AddPlayer(reinterpret_cast<ControllerClient*>(&client));
        cameras->SetLocalPlayerCount(kViewports);
        for (uint32_t v = 0; v < kViewports; ++v) {
            // View v starts at row 240 * v, so view 0 covers rows 0 to 239 and view 1 rows 240 to
            // 479 of the 640 x 480 screen.
            views[v] = QVS::CameraHelper::CreateSubRasterCamera(0, static_cast<int32_t>(240 * v), 640, 240);
            started = started && views[v] != nullptr;
            // The setter hands back the camera that held the slot before. It is no longer among
            // those the manager holds, so it is destroyed here.
            if (QvCamera* old = cameras->SetViewportCamera(v, views[v])) QVS::CameraHelper::Destroy(old);
        }
        if (!started) return;
        // Half a turn about the vertical axis makes the second view face the opposite way from the
        // first. The replace mode discards whatever rotation the frame had.
        QvFrameRotate(QvCameraGetFrame(views[1]), &kUp, 180.0f, qvCOMBINE_REPLACE);
        hud = std::make_unique<DebugHUD>();
        // Both players get the same records, so the two viewports have like work to do; only their
        // positions differ.
        for (uint32_t p = 0; p < kViewports; ++p) {
            *hud->GetPlayerHUD(p) = {1, 0, {1.0f, 0.5f, 10.0f}};
            hud->SetAimMarker(1, {-1.0f, 0.0f, 10.0f}, p);
            hud->SetAmmoInfo({1, DebugHUD::kStenName, 1, 7, 23, 10}, p);
            hud->SetPrompt(1, "Press Y to enter vehicle", p);
            hud->SetMeterInfo({1, 75.0f, 100.0f, 20.0f, 50.0f}, p);
            hud->SetSecondaryMeterInfo({1, 30.0f, 100.0f, 0.0f, 0.0f}, p);
            hud->SetBarInfo({1, 0.8f, 0.5f}, p);
            hud->SetGadgetRange({1, 12.0f, 40.0f, 1.0f}, p);
            hud->SetVehicleWeaponInfo({1, 0, 0.5f, {0.0f, 0.0f, 0.0f}, 3, 8}, p);
            // Player 0 stands at (0, -1.9, 0) and player 1 at (30, -1.9, 10). The gap gives the
            // arrow toward the other player a direction.
            hud->SetPlayerPosition({30.0f * static_cast<float>(p), -1.9f, 10.0f * static_cast<float>(p)}, p);
        }
        p1.m_width = p2.m_width = 0.04f;
        p1.m_height = p2.m_height = 0.08f;
        // The counter is attached as the last step, so draws made while building are not counted.
        // With no device installed the count stays 0 and RunFrames reports an error.
        device = gfx::InstalledSoftDevice();
        if (device != nullptr) device->SetBackEnd(&backEnd);
    }
    ~Scene() {
        // The device holds a pointer to the backEnd member, so it is detached before anything else
        // is taken down.
        if (device != nullptr) device->SetBackEnd(nullptr);
        hud.reset();
        if (players != nullptr)
            for (int& client : clients) players->RemovePlayer(reinterpret_cast<ControllerClient*>(&client));
        players.reset();
        cameras.reset();  // destroys the viewport cameras it holds
        display.reset();
        // The main loop must let go of the screen camera before that camera is destroyed below.
        MainLoop::Render::SetCamera(nullptr);
        if (screen != nullptr) {
            Qz2dClose();
            QVS::CameraHelper::Destroy(screen);
        }
        if (eventsOpen) {
            UnRegisterRenderMessages();
            UnRegisterLogicMessages();
            CEventHandler::Close();
        }
    }

    // Each camera is turned back into its viewport through the camera manager, so this relies on
    // the views having been registered there by the constructor. No camera update is opened here,
    // unlike in PlainFrame.
    void HudFrame() {
        for (QvCamera* v : views) hud->Render(v, cameras->GetViewportFromCamera(v));
    }
    // What the HUD draws itself, without its logic: per viewport two
    // squares, an arrowhead, two bars and the frame's four lines.
    void PlainFrame() {
        for (QvCamera* v : views) {
            // A view whose update does not begin is skipped whole, without a matching end call.
            if (QvCameraBeginUpdate(v) == nullptr) continue;
            int16_t ox = 0, oy = 0;
            // The shapes are laid out relative to their viewport, and the raster's offset moves
            // them into place. In view 1 the offset is 240, so a square at y = 100 is sent at y =
            // 340.
            QvRasterGetOffset(QvCameraGetRaster(v), &ox, &oy);
            // Untextured with vertex alpha on, so the 0x80 alpha in the colours below makes the
            // shapes half transparent.
            QvRenderStateSet(qvRENDERSTATETEXTURERASTER, nullptr);
            QvRenderStateSet(qvRENDERSTATEVERTEXALPHAENABLE, reinterpret_cast<void*>(uintptr_t{1}));
            // Each row is x, y, width, height: two squares, two bars, then the top, left, right
            // and bottom lines. The bottom line starts at 238 and is 2 high, ending exactly at the
            // viewport's 240.
            const float rects[8][4] = {{300, 100, 15, 15}, {340, 100, 15, 15}, {92, 34, 160, 5}, {92, 46, 40, 4},
                                       {0, 0, 640, 1},     {0, 0, 1, 240},     {639, 0, 1, 240}, {0, 238, 640, 2}};
            for (const auto& r : rects) {
                const float x = r[0] + ox, y = r[1] + oy;
                // Corners go top left, bottom left, top right, bottom right, the order in which a
                // four-vertex strip makes two triangles covering the rectangle.
                QvIm2DVertex q[4] = {{x, y, 0.1f, 10.0f, 0x80FF0000u, 0, 0},
                                     {x, y + r[3], 0.1f, 10.0f, 0x80FF0000u, 0, 1},
                                     {x + r[2], y, 0.1f, 10.0f, 0x80FF0000u, 1, 0},
                                     {x + r[2], y + r[3], 0.1f, 10.0f, 0x80FF0000u, 1, 1}};
                QvIm2DRenderPrimitive(qvPRIMTYPETRISTRIP, q, 4);
            }
            // The tip is at (40, 110) and the back edge runs from y = 104 to 116 at x = 50, so the
            // arrowhead points left.
            QvIm2DVertex t[3] = {{40.0f + ox, 110.0f + oy, 0.1f, 10.0f, 0x80FFFF00u, 0, 0},
                                 {50.0f + ox, 104.0f + oy, 0.1f, 10.0f, 0x80FFFF00u, 0, 0},
                                 {50.0f + ox, 116.0f + oy, 0.1f, 10.0f, 0x80FFFF00u, 0, 0}};
            // With the eight strips this makes nine primitives per viewport, 18 per frame when
            // both updates begin.
            QvIm2DRenderPrimitive(qvPRIMTYPETRILIST, t, 3);
            QvCameraEndUpdate(v);
        }
    }

    static constexpr QvV3d kUp = {0.0f, 1.0f, 0.0f};
    bool started = false;
    bool eventsOpen = false;
    CountingBackEnd backEnd;
    gfx::SoftDevice* device = nullptr;
    QvCamera* screen = nullptr;
    QvCamera* views[kViewports] = {};
    int clients[kViewports] = {};
    std::unique_ptr<Display2DManager> display;
    std::unique_ptr<CameraManager> cameras;
    std::unique_ptr<PlayerManager> players;
    std::unique_ptr<DebugHUD> hud;
    HudElement gun{"gunContainer", 0, 0, 0};
    HudElement sten{"stenz", 0, 0, 0};
    HudElement pistol{DebugHUD::kPistolIcon, 0, 0, 0};
    HudIconMeterElement ammo{"ammo", 0, 0, 0};
    HudTextElement rounds{"rounds", 0, 0, 0};
    HudElement jetpack{"jetpackContainer", 0, 0, 0};
    HudElement meters{"meterContainer", 0, 0, 0};
    HudElement secondary{"secondaryMeterContainer", 0, 0, 0};
    HudMeterElement armour{"armorMeter", 0, 0, 0};
    HudMeterElement health{"healthMeter", 0, 0, 0};
    HudMeterElement secondHealth{"secondaryHealthMeter", 0, 0, 0};
    HudElement gadget{"whirletRangeMeterContainer", 0, 0, 0};
    HudMeterElement range{"whirletRangeMeter", 0, 0, 0};
    HudTextElement warning{"whirletRangeWarning", 0, 0, 0};
    HudElement vehicle{"valcourtContainer", 0, 0, 0};
    HudMeterElement lockOn{"valcourtLockOnMeter", 0, 0, 0};
    HudMeterElement missiles{"valcourtMissileAmmoMeter", 0, 0, 0};
    HudImageElement p1{"P1", 0, 0, 0};
    HudImageElement p2{"P2", 0, 0, 0};
    // The constructor registers what is listed here and nothing else. A new element member has to
    // be added to this array, and its size raised, before the display manager knows of it.
    HudElement* elements[19] = {&gun,    &sten,     &pistol, &ammo,  &rounds,  &jetpack,      &meters,
                                &secondary, &armour, &health, &secondHealth, &gadget, &range, &warning,
                                &vehicle, &lockOn,  &missiles, &p1,  &p2};
};

// The frame method is a template argument, so both benchmarks share the same scene, warm-up and
// counters and differ only in the call being timed.
template <void (Scene::*Frame)()>
void RunFrames(benchmark::State& state) {
    Scene scene;
    // One untimed frame takes the first-use allocations out of the figures and shows whether
    // anything reaches the back end at all.
    if (scene.started) (scene.*Frame)();
    if (scene.backEnd.draws == 0) {
        state.SkipWithError(scene.started ? "nothing was drawn" : "the scene could not be built");
        return;
    }
    const uint64_t engineBefore = bench::EngineAllocations();
    const uint64_t heapBefore = bench::HeapCalls();
    for (auto _ : state) (scene.*Frame)();
    // At least 1, so the divisions below cannot be by zero.
    const double frames = static_cast<double>(std::max<int64_t>(1, state.iterations()));
    const double engine = static_cast<double>(bench::EngineAllocations() - engineBefore);
    const double heap = static_cast<double>(bench::HeapCalls() - heapBefore);
    // The library divides the value by the measured seconds and then inverts it. For 2000 frames
    // in 0.1 s: 0.002 / 0.1 = 0.02, inverted 50 microseconds per frame.
    state.counters["us/frame"] = benchmark::Counter(static_cast<double>(state.iterations()) / 1e6,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // The extra frame is the untimed one: after 1000 timed frames the count covers 1001.
    state.counters["draws/frame"] = static_cast<double>(scene.backEnd.draws) / (frames + 1.0);
    state.counters["engine_allocs/frame"] = engine / frames;
    state.counters["heap_allocs/frame"] = heap / frames;
}

void BM_DebugHUDSplitScreenFrame(benchmark::State& state) { RunFrames<&Scene::HudFrame>(state); }
BENCHMARK(BM_DebugHUDSplitScreenFrame)->Unit(benchmark::kMicrosecond);

void BM_PlainShapesSplitScreenFrame(benchmark::State& state) { RunFrames<&Scene::PlainFrame>(state); }
BENCHMARK(BM_PlainShapesSplitScreenFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
