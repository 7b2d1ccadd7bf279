// The camera manager's instance, viewports, tick and development cameras.
#include "framework/core/camera/cameramanager.h"

#include <cmath>
#include <new>

#include "common/assert.h"
#include "framework/core/camera/camerablender.h"
#include "framework/core/graphics/camerahelper.h"
#include "framework/core/input/inputdevicemanager.h"
#include "framework/core/streamhandler/streamhandler.h"
#include "framework/mainloop/mainloop.h"
#include "modules/camera/cameramaths.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvmatrix.h"
#include "vandre/src/qvraster.h"
#if !defined(HALDEN_FINAL)
#include "framework/modules/debugmenu/debugmenu.h"
#endif

namespace {

// Places each viewport's engine camera from a blended camera description and lets a developer fly
// viewport 0 by hand. Messages enter through HandleEvents: a running tick advances the blenders in
// UpdateCameras, which passes their results to ApplyViewportCamera, and then UpdateFreeCamera may
// write over viewport 0; a paused tick runs the free camera alone. The view getters share one
// order of choice: the director's camera, then the free camera, then the blender. One index
// selects both a player's blender and the engine camera it feeds.
constexpr float kRadiansToDegrees = 57.295776f;

#if !defined(HALDEN_FINAL)
// The free camera's pad buttons and tuning.
enum : uint16_t {
    kButtonToggle = 0x4000,  // the left stick pressed in
    kButtonFast = 0x0400,    // the right trigger
    kButtonSlow = 0x0100,    // the left trigger
    kButtonUp = 0x0010,      // Y
    kButtonDown = 0x0020,    // A
};
enum : uint8_t { kFreeCameraPad = 1, kVisualizerPad = 0 };
// The flight moves by a quarter of these values per tick for a stick value of 1: 0.5 gives 0.125,
// 1.875 gives 0.46875 and 0.05 gives 0.0125. Elapsed time plays no part, so the pace follows the
// tick rate.
constexpr float kSpeedNormal = 0.5f;
constexpr float kSpeedFast = 1.875f;
constexpr float kSpeedSlow = 0.05f;
constexpr float kStickDeadZone = 0.33f;
constexpr float kTurnRate = 0.035f;

constexpr const char* kMenuTitle = "Camera";
constexpr const char* kStackItemTitle = "Display camera stack info";
constexpr int32_t kMenuPriority = 2;

// Values outside the dead zone pass unscaled, so motion starts with a step: 0.33 gives 0, while
// 0.34 gives 0.34.
float DeadZoned(float value) { return std::fabs(value) <= kStickDeadZone ? 0.0f : value; }
#endif

}  // namespace

CameraManager::CameraManager() {
    LinkMsg(iMsgRunningTick, nullptr, kMessagePriority);
    LinkMsg(iMsgPausedTick, nullptr, kMessagePriority);
    LinkMsg(iMsgDoRender, nullptr, kMessagePriority);
    m_cameraBlender = new (std::nothrow) CameraBlender[MAX_VIEWPORTS];
    ZU_ASSERT(m_cameraBlender);
    m_maxViewports = MAX_VIEWPORTS;
    m_numViewports = 1;
    // CreateViewport measures the render camera's raster, so that camera has to exist by now;
    // without it viewport 0 gets a rectangle of zero width and height.
    CreateViewport(0, 0.0f, 0.0f, 1.0f, 1.0f);
    BuildDebugMenu();
    m_visualizer = 0;
#if !defined(HALDEN_FINAL)
    RegisterMsg(m_visualizerMsg, "SwitchToVisualizerMode", "QvUInt32");
    LinkMsg(m_visualizerMsg, nullptr, kVisualizerPriority);
#endif
}

CameraManager::~CameraManager() {
#if !defined(HALDEN_FINAL)
    UnLinkMsg(m_visualizerMsg);
    UnRegisterMsg(m_visualizerMsg);
#endif
    // The menu item holds the address of m_displayStack, so it must go while this object still
    // exists.
    RemoveDebugMenu();
    DestroyViewportCameras();
    delete[] m_cameraBlender;
    m_cameraBlender = nullptr;
    UnLinkMsg(iMsgRunningTick);
    UnLinkMsg(iMsgPausedTick);
    UnLinkMsg(iMsgDoRender);
}

void CameraManager::Create() {
    if (GetSingletonPtr() != nullptr) {
        ZU_ASSERT(!s_pSingleton);
        return;
    }
    // The pointer is dropped because callers and Destroy reach the instance through
    // GetSingletonPtr.
    new (std::nothrow) CameraManager;
}

void CameraManager::Destroy() { delete GetSingletonPtr(); }

void CameraManager::HandleEvents(const CMsg& msg) {
    if (msg.Id == GetMsgId(iMsgRunningTick)) {
        // The order matters: UpdateCameras writes the blended view to viewport 0 and the free
        // camera then replaces it. The other way round, the blended view would win on every
        // running tick.
        UpdateCameras();
        UpdateFreeCamera();
    } else if (msg.Id == GetMsgId(iMsgPausedTick)) {
        // The blenders stand still while paused; only the free camera flies.
        UpdateFreeCamera();
    } else if (msg.Id == GetMsgId(iMsgDoRender)) {
#if !defined(HALDEN_FINAL)
        if (m_displayStack && m_cameraBlender != nullptr) m_cameraBlender[0].PrintCameraStack();
#endif
    } else if (m_visualizerMsg.IsRegistered() && msg.Id == GetMsgId(m_visualizerMsg)) {
        // The data is the address of a position and an orientation.
        const float* data = reinterpret_cast<const float*>(msg.Data);
        if (data == nullptr) return;
        // The two flags go up together: m_visualizer makes UpdateFreeCamera read pad 0 and skip
        // the toggle button, so a press can't end the flight. The data must hold at least six
        // floats, which are copied here.
        m_freeCamera = 1;
        m_visualizer = 1;
        m_freeCameraPosition = {data[0], data[1], data[2]};
        m_freeCameraAt = {data[3], data[4], data[5]};
    }
}

// ---- viewports ----

void CameraManager::SetNumViewports(uint32_t count) {
    // A count of 0 is kept, and UpdateCameras then touches no viewport. Raising the count creates
    // no engine cameras; CreateViewport or SetViewportCamera has to supply them.
    m_numViewports = count < m_maxViewports ? count : m_maxViewports;
}

QvCamera* CameraManager::GetViewportCamera(uint32_t viewportID) const {
    if (viewportID >= m_maxViewports) {
        ZU_ASSERT(viewportID < m_maxViewports);
        return nullptr;
    }
    ZU_ASSERT(m_viewportCameraList[viewportID]);
    return m_viewportCameraList[viewportID];
}

// Nothing is destroyed here: the replaced camera passes to the caller, while the stored one will
// be destroyed by DestroyViewportCameras unless it is swapped out first. Storing null empties the
// slot, so CreateViewport can fill it again.
QvCamera* CameraManager::SetViewportCamera(uint32_t viewportID, QvCamera* camera) {
    ZU_CHECK(viewportID < MAX_VIEWPORTS, nullptr);
    QvCamera* previous = m_viewportCameraList[viewportID];
    m_viewportCameraList[viewportID] = camera;
    return previous;
}

// The lowest index wins if a camera stands in two slots, and a null camera matches the first empty
// slot. An answer of 0 may mean viewport 0 or no match; only the assert tells them apart.
uint32_t CameraManager::GetViewportFromCamera(const QvCamera* camera) const {
    for (uint32_t viewportID = 0; viewportID < m_maxViewports; ++viewportID) {
        if (m_viewportCameraList[viewportID] == camera) {
            ZU_ASSERT(viewportID < m_maxViewports);
            return viewportID;
        }
    }
    ZU_ASSERT(0);
    return 0;
}

void CameraManager::CreateViewport(uint32_t index, float x, float y, float width, float height) {
    // Signed and wide, so that the lower bound is a real test.
    const int64_t viewportID = index;
    ZU_ASSERT(viewportID >= 0 && viewportID < m_maxViewports);
    if (index >= m_maxViewports) return;
    // An occupied slot is left alone, since writing over it would lose the pointer through which
    // DestroyViewportCameras reaches that camera.
    ZU_CHECK(!m_viewportCameraList[viewportID], );
    QvCamera* render = MainLoop::Render::GetCamera();
    const QvRaster* raster = render != nullptr ? QvCameraGetRaster(render) : nullptr;
    // On a 1280 by 720 raster, x 0.5, y 0, width 0.5 and height 1 give a rectangle at 640, 0 that
    // is 640 wide and 720 high. Half of an 853 pixel width becomes 426.
    const float rasterWidth = raster != nullptr ? static_cast<float>(QvRasterGetWidth(raster)) : 0.0f;
    const float rasterHeight = raster != nullptr ? static_cast<float>(QvRasterGetHeight(raster)) : 0.0f;
    // Truncated toward zero, as the conversion to integers does.
    m_viewportCameraList[viewportID] = QVS::CameraHelper::CreateSubRasterCamera(
        static_cast<int32_t>(x * rasterWidth), static_cast<int32_t>(y * rasterHeight),
        static_cast<int32_t>(width * rasterWidth), static_cast<int32_t>(height * rasterHeight));
}

// Slots are emptied on the way, so a second call finds nothing to destroy and CreateViewport can
// use them again.
void CameraManager::DestroyViewportCameras() {
    for (QvCamera*& camera : m_viewportCameraList) {
        if (camera == nullptr) continue;
        QVS::CameraHelper::Destroy(camera);
        camera = nullptr;
    }
}

// ---- players ----

uint32_t CameraManager::PlayerToViewport(uint32_t player) const {
    const uint32_t playerID = player;
    ZU_ASSERT(playerID < m_maxViewports);
    return playerID;
}

CameraBlender* CameraManager::GetBlender(uint32_t player) const {
    const uint32_t viewport = PlayerToViewport(player);
    // PlayerToViewport hands a bad index back unchanged, so this test is what keeps an index of 4
    // from reaching past the array.
    if (viewport >= m_maxViewports || m_cameraBlender == nullptr) return nullptr;
    return &m_cameraBlender[viewport];
}

void CameraManager::PushCameraInfo(uint32_t player, CameraInfo* cameraInfo, float blendTime, uint32_t blendType) {
    if (CameraBlender* blender = GetBlender(player)) blender->PushCameraInfo(player, cameraInfo, blendTime, blendType);
}

void CameraManager::PopCameraInfo(uint32_t player, CameraInfo* cameraInfo, float blendTime, uint32_t blendType,
                                  uint8_t startFlag) {
    if (CameraBlender* blender = GetBlender(player)) {
        blender->PopCameraInfo(player, cameraInfo, blendTime, blendType, startFlag);
    }
}

// Ask again each tick instead of keeping the pointer, because the flags at the time of the call
// decide which source it leads to. A bad player index gives null even under the director's camera.
const QvV3d* CameraManager::GetCameraPosition(uint32_t player) const {
    const CameraBlender* blender = GetBlender(player);
    if (blender == nullptr) return nullptr;
    if (IsDirectorsCamera()) return &m_directorsPosition;
    if (m_freeCamera) return &m_freeCameraPosition;
    return &blender->GetPosition();
}

const QvV3d* CameraManager::GetCameraAt(uint32_t player) const {
    const CameraBlender* blender = GetBlender(player);
    if (blender == nullptr) return nullptr;
    if (IsDirectorsCamera()) return &m_directorsAt;
    if (m_freeCamera) return &m_freeCameraAt;
    return &blender->GetAt();
}

float CameraManager::GetFieldOfView(uint32_t player) const {
    const CameraBlender* blender = GetBlender(player);
    if (blender == nullptr) return 0.0f;
    if (IsDirectorsCamera() || m_freeCamera) return kDefaultFieldOfView;
    return blender->GetFieldOfView();
}

void CameraManager::RestartViewportCameras(uint32_t viewport) {
    if (CameraBlender* blender = GetBlender(viewport)) blender->RestartCameras(viewport);
}

// ---- the tick ----

bool CameraManager::IsDirectorsCamera() const {
#if defined(HALDEN_FINAL)
    return false;
#else
    return GetSystemFlag(SYSTEM_FLAG_DIRECTORS_CAMERA) != 0;
#endif
}

void CameraManager::UpdateCameras() {
    if (m_cameraBlender == nullptr) return;
    for (uint32_t i = 0; i < m_numViewports; ++i) {
        // The flag is cleared only after the loop, so one request reaches each viewport in use.
        // Refreshing before Update lets the new settings count in this tick's blend.
        if (m_settingsChanged) m_cameraBlender[i].RefreshSettings();
        m_cameraBlender[i].Update();
    }
    m_settingsChanged = 0;
    // Here the view is read back from the render camera so that the getters can report it. If the
    // camera or its frame is missing, the last values stay.
    if (IsDirectorsCamera()) {
        QvCamera* render = MainLoop::Render::GetCamera();
        QvFrame* frame = render != nullptr ? QvCameraGetFrame(render) : nullptr;
        if (const QvMatrix* matrix = frame != nullptr ? QvFrameGetMatrix(frame) : nullptr) {
            m_directorsPosition = matrix->pos;
            MatrixToEulerAngles(&m_directorsAt, matrix);
        }
    }
    for (uint32_t i = 0; i < m_numViewports; ++i) {
        const CameraBlender& blender = m_cameraBlender[i];
        ApplyViewportCamera(i, blender.GetPosition(), blender.GetAt(), blender.GetFieldOfView());
    }
}

void CameraManager::ApplyViewportCamera(uint32_t viewportID, const QvV3d& position, const QvV3d& at,
                                        float fieldOfView) {
    // Blenders and free camera still advance under the director's camera; just the writing is held
    // back, so their view resumes from its current state.
    if (IsDirectorsCamera()) return;
    QvCamera* camera = viewportID < m_maxViewports ? m_viewportCameraList[viewportID] : nullptr;
    QvFrame* frame = camera != nullptr ? QvCameraGetFrame(camera) : nullptr;
    if (frame == nullptr) return;
    // Row vectors: a point turns about X, then Y, then Z, then moves.
    static const QvV3d kAxisX{1.0f, 0.0f, 0.0f}, kAxisY{0.0f, 1.0f, 0.0f}, kAxisZ{0.0f, 0.0f, 1.0f};
    QvMatrix matrix{};
    // Each qvCOMBINE_PRE step goes in front of what the matrix holds, so the calls run in reverse
    // of their effect on a point: the translation is set first and acts last. Angles are kept in
    // radians and converted for the rotation calls; 0.5 becomes about 28.65 degrees.
    QvMatrixTranslate(&matrix, &position, qvCOMBINE_REPLACE);
    QvMatrixRotate(&matrix, &kAxisZ, at.z * kRadiansToDegrees, qvCOMBINE_PRE);
    QvMatrixRotate(&matrix, &kAxisY, at.y * kRadiansToDegrees, qvCOMBINE_PRE);
    QvMatrixRotate(&matrix, &kAxisX, at.x * kRadiansToDegrees, qvCOMBINE_PRE);
    QvFrameTransform(frame, &matrix, qvCOMBINE_REPLACE);
    QvFrameOrthoNormalize(frame);
    if (fieldOfView <= 0.0f) fieldOfView = kDefaultFieldOfView;
    // The window size is the tangent of half the angle: the default 1.0471976 gives
    // tan(0.5235988), about 0.577. The test above keeps an angle of 0 from giving a window of no
    // size.
    QVS::CameraHelper::SetViewWindow(std::tan(fieldOfView * 0.5f), camera);
}

void CameraManager::UpdateFreeCamera() {
#if !defined(HALDEN_FINAL)
    // Split screen gives viewport 0 to a player of its own: no free camera.
    if (m_localPlayers > 1) {
        m_freeCamera = 0;
        return;
    }
    InputDeviceManager* input = InputDeviceManager::GetSingletonPtr();
    const uint8_t pad = m_visualizer ? kVisualizerPad : kFreeCameraPad;
    if (!m_visualizer) {
        if (input != nullptr && input->TestButton(pad, kButtonToggle, InputDeviceManager::kJustPressed)) {
            m_freeCamera = m_freeCamera ? 0 : 1;
            // Starting from viewport 0's blended view avoids a jump when the flight begins. When
            // it ends, the next running tick restores the blended view; during a pause the last
            // free view stays.
            if (m_freeCamera && m_cameraBlender != nullptr) {
                m_freeCameraPosition = m_cameraBlender[0].GetPosition();
                m_freeCameraAt = m_cameraBlender[0].GetAt();
            }
        }
    }
    if (!m_freeCamera) return;

    const auto held = [&](uint16_t mask) {
        return input != nullptr && input->TestButton(pad, mask, InputDeviceManager::kHeld);
    };
    float speed = kSpeedNormal;
    if (held(kButtonFast)) speed = kSpeedFast;
    // Slow is tested last, so it wins when both triggers are held.
    if (held(kButtonSlow)) speed = kSpeedSlow;
    const float climb = speed * 0.2f / 1.3f;
    if (held(kButtonUp)) m_freeCameraPosition.y += climb;
    if (held(kButtonDown)) m_freeCameraPosition.y -= climb;

    float leftX = 0.0f, leftY = 0.0f, rightX = 0.0f, rightY = 0.0f;
    if (const JoypadRecord* joypad = input != nullptr ? input->GetJoypad(pad) : nullptr) {
        leftX = DeadZoned(joypad->leftX);
        leftY = DeadZoned(joypad->leftY);
        rightX = DeadZoned(joypad->rightX);
        rightY = DeadZoned(joypad->rightY);
    }
    // Movement turns with the heading alone, so looking up or down doesn't change the height. At a
    // heading of 0, s is 0 and c is 1: at normal speed a leftX of 1 takes 0.125 from x, and a
    // leftY of 1 takes 0.125 from z.
    const float s = std::sin(m_freeCameraAt.y);
    const float c = std::cos(m_freeCameraAt.y);
    const float k = speed * 0.5f / 2.0f;
    m_freeCameraPosition.x -= c * leftX * k;
    m_freeCameraPosition.z += s * leftX * k;
    m_freeCameraPosition.x -= s * leftY * k;
    m_freeCameraPosition.z -= c * leftY * k;
    // Turning follows the flight speed within limits. Normal speed turns 0.5 * 0.035 = 0.0175
    // radians per tick at a stick value of 1; slow is raised to 0.15 and gives 0.00525, fast is
    // cut to 1.5 and gives 0.0525.
    const float turn = std::fmin(std::fmax(speed, 0.15f), 1.5f);
    m_freeCameraAt.y -= rightX * turn * kTurnRate;
    m_freeCameraAt.x += rightY * turn * kTurnRate;
    ApplyViewportCamera(0, m_freeCameraPosition, m_freeCameraAt, kDefaultFieldOfView);
#endif
}

// ---- the debug menu ----

void CameraManager::BuildDebugMenu() {
#if !defined(HALDEN_FINAL)
    DebugMenuManager* menus = DebugMenuManager::GetSingletonPtr();
    if (menus == nullptr || menus->FindSubMenu(kMenuTitle) != nullptr) return;
    DebugMenu* pMenu = new (std::nothrow) DebugMenu(kMenuTitle);
    ZU_CHECK(pMenu, );
    pMenu->AddItem(new DebugMenuItemBool(kStackItemTitle, &m_displayStack, kMenuPriority));
    DebugMenu* pTop = menus->GetTopMenu();
    ZU_ASSERT(pTop);
    // The sub-menu item owns the page: without a top menu it goes again.
    DebugMenuItemSubMenu* item = new DebugMenuItemSubMenu(pMenu, kMenuPriority);
    if (pTop != nullptr) pTop->AddItem(item);
    else delete item;
#endif
}

void CameraManager::RemoveDebugMenu() {
#if !defined(HALDEN_FINAL)
    DebugMenuManager* menus = DebugMenuManager::GetSingletonPtr();
    // Removal goes by title, so it has to use the same constant that BuildDebugMenu gave the page.
    if (DebugMenu* pTop = menus != nullptr ? menus->GetTopMenu() : nullptr) pTop->RemoveItemByName(kMenuTitle, true);
#endif
}
