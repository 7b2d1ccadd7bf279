// The debug HUD: its records, the world markers and arrows of the 3D pass
// and the HUD elements and texts of the 2D pass.
#include "modules/hud/debughud.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/assert.h"
#include "common/hash.h"
#include "framework/core/attributehandler/attributepacket.h"
#include "framework/core/camera/cameramanager.h"
#include "framework/core/player/playermanager.h"
#include "framework/mainloop/mainloop.h"
#include "framework/toolkits/font/fontmanager.h"
#include "modules/hud/display2dmanager.h"
#include "modules/hud/hudelement.h"
#include "pyra/src/pyranames.h"
#include "pyra/src/vfxbyname.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvim2d.h"
#include "vandre/src/qvmatrix.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/renderstatescope.h"
#include "vandre/tool/2d/qz2d.h"

namespace {

// Keeps one set of records per player and draws them whenever a render message brings a camera.
// The setters only store, so a value stays on screen until it is overwritten. HandleEvents turns
// the camera into a viewport index, and Render uses that index as the player whose records it
// shows. Render works in two camera updates: the first covers marker effects, squares, arrows,
// bars and the frame, the second, in Draw2D, drives the named HUD elements and the texts. Show and
// Hide only make or drop the message link and leave the records alone.
constexpr const char* kRenderFormat = "QvCamera*";
constexpr float kMarkerSize = 15.0f;
// Fraction of the screen kept free at each edge: clamped indicators stay between 0.1 and 0.9 on
// both axes.
constexpr float kMargin = 0.1f;
// Stands in for values too close to zero to divide by.
constexpr float kTiny = 0.0001f;
constexpr uint32_t kTextColour = 4;
constexpr uint32_t kDefaultFontColour = 7;
constexpr float kTextScale = 0.6f;
// The states the 2D pass changes and puts back.
constexpr QvRenderState kDraw2DStates[4] = {qvRENDERSTATEZTESTENABLE, qvRENDERSTATEVERTEXALPHAENABLE,
                                            qvRENDERSTATESRCBLEND, qvRENDERSTATEDESTBLEND};
constexpr uintptr_t kCullNone = 1;
constexpr uintptr_t kBlendSrcAlpha = 5;
constexpr uintptr_t kBlendInvSrcAlpha = 6;

// Red, green, blue, alpha packed as the immediate-mode vertices want them.
constexpr uint32_t Rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return a << 24 | r << 16 | g << 8 | b; }

// Picked by player index, except for the last one, red, which marks a player who is targeting the
// player of this viewport.
constexpr uint32_t kArrowColours[5] = {Rgba(255, 255, 0, 128), Rgba(247, 148, 29, 128), Rgba(13, 0, 76, 128),
                                       Rgba(109, 207, 246, 128), Rgba(255, 0, 0, 128)};

// Null is accepted here and in the two helpers below, so the result of an element lookup can be
// passed on untested; a layout without the element simply shows nothing.
void ShowElement(HudElement* p) {
    if (p != nullptr) p->SetFlags(HUD_ELEMENT_VISIBLE);
}
void HideElement(HudElement* p) {
    if (p != nullptr) p->ClearFlags(HUD_ELEMENT_VISIBLE);
}
void SetMeter(HudMeterElement* p, float value, float maximum) {
    if (p == nullptr) return;
    // Both numbers lose their fraction: a value of 99.9 is shown as 99.
    p->SetMax(static_cast<int32_t>(maximum));
    p->SetValue(static_cast<int32_t>(value));
}

// A stopped marker effect fades out on its own; the handle lets go of it at
// once, so that a marker active again next frame gets a fresh effect rather
// than moving the fading one.
void StopEffect(VFXHandle& handle) {
    // Stop has to come first, because an unlinked handle no longer reaches the effect.
    handle.Stop();
    handle.Unlink();
}

// The reciprocal depth of a screen shape at the near plane's screen depth.
float NearReciprocal(QvCamera* pCamera) {
    const float nearZ = QvCameraGetNearClipPlane(pCamera);
    return nearZ != 0.0f ? 1.0f / nearZ : 0.0f;
}

// An untextured, alpha-blended shape over whatever the pass drew: never
// culled (its corners may run either way round under the pass's cull mode);
// the cull and blend states are put back afterwards.
void DrawUntextured(QvPrimitiveType type, QvIm2DVertex* pVertices, int32_t count) {
    RenderStateScope states({{qvRENDERSTATECULLMODE, kCullNone},
                             {qvRENDERSTATESRCBLEND, kBlendSrcAlpha},
                             {qvRENDERSTATEDESTBLEND, kBlendInvSrcAlpha}});
    // These two states are not part of the scope above, so they keep the values set here after the
    // shape is drawn.
    SetRenderStateValue(qvRENDERSTATETEXTURERASTER, 0);
    SetRenderStateValue(qvRENDERSTATEVERTEXALPHAENABLE, 1);
    QvIm2DRenderPrimitive(type, pVertices, count);
}

// Screen vertices are in pixels of the whole frame: a split-screen
// viewport's camera raster lies at an offset in it.
void OffsetToFrame(QvCamera* pCamera, float* pX, float* pY) {
    QvRaster* pRaster = QvCameraGetRaster(pCamera);
    // Without a raster there is no offset to add and the point stays as it is.
    if (pRaster == nullptr) return;
    int16_t ox = 0, oy = 0;
    QvRasterGetOffset(pRaster, &ox, &oy);
    *pX += static_cast<float>(ox);
    *pY += static_cast<float>(oy);
}

// Screen pixels of a view-space point; false outside near and far.
bool Project(QvCamera* pCamera, const QvV3d& world, float* pX, float* pY) {
    QvV3d view;
    QvV3dTransformPoint(&view, &world, QvCameraGetViewMatrix(pCamera));
    // Also rejects points behind the camera, so the divisions below work on a depth inside the
    // clip range. On false the outputs are left untouched, and callers must not use them.
    if (view.z < QvCameraGetNearClipPlane(pCamera) || view.z > QvCameraGetFarClipPlane(pCamera)) return false;
    // Dividing by depth gives 0 to 1 across the raster, which is then scaled to pixels: the view
    // point (1, 2, 4) on 640 by 480 lands at (160, 240).
    QvRaster* pRaster = QvCameraGetRaster(pCamera);
    if (pRaster == nullptr) return false;
    *pX = view.x / view.z * static_cast<float>(QvRasterGetWidth(pRaster));
    *pY = view.y / view.z * static_cast<float>(QvRasterGetHeight(pRaster));
    return true;
}

// Scales (x, y) so that `coord` lands on `limit` when it is past it.
bool ClampAxis(float* pCoord, float* pOther, float limit) {
    if (std::fabs(*pCoord) <= limit) return false;
    // Both coordinates shrink by the same factor, which keeps the direction from the centre: (0.8,
    // 0.2) with a limit of 0.4 becomes (0.4, 0.1).
    const float factor = limit / std::fabs(*pCoord);
    *pCoord *= factor;
    *pOther *= factor;
    return true;
}

}  // namespace

// Turns a view-space point into a screen position in fractions, an arrow angle in degrees and a
// flag that says whether the position was pulled to the margin. The point (3, 3, 2) lies 1.0 past
// the centre on both axes; its angle is -45 and clamping gives (0.9, 0.9) with the flag set.
DebugHUDIndicator ComputePlayerIndicator(const QvV3d& viewPoint) {
    float depth = viewPoint.z;
    // Taken from the depth as it came in, before the replacement below, so a depth of exactly 0
    // counts as behind.
    const bool inFront = depth > 0.0f;
    if (std::fabs(depth) < kTiny) depth = kTiny;
    // The view matrix projects the screen onto 0..1: work about its centre.
    float x = viewPoint.x / depth - 0.5f, y = viewPoint.y / depth - 0.5f;
    // Keeps both offsets away from zero, so that the largest one can be divided by below and atan2
    // has a direction to work with.
    if (std::fabs(x) < kTiny) x = kTiny;
    if (std::fabs(y) < kTiny) y = kTiny;
    bool clamped = false;
    if (!inFront) {
        // Dividing by a negative depth mirrored the point through the centre of projection, so the
        // signs are turned back. It is then scaled onto the margin even if it would fall inside
        // the screen: (1, 0, -2) gives offsets (-1, -0.5), turned to (1, 0.5) and scaled to (0.4,
        // 0.2), so the indicator sits at (0.9, 0.7).
        x = -x;
        y = -y;
        const float largest = std::fmax(std::fabs(x), std::fabs(y));
        const float factor = (0.5f - kMargin) / largest;
        x *= factor;
        y *= factor;
        clamped = true;
    }
    // An angle of 0 points towards larger y, -90 towards larger x and 90 towards smaller x, which
    // matches the way DrawArrow turns its tip. Clamping afterwards does not spoil it, since it
    // scales both axes alike.
    const float angle = std::atan2(-y, -x) * 57.295776f + 90.0f;
    const float limit = 0.5f - kMargin;
    // The second call works on what the first one left: (1.0, 2.0) becomes (0.4, 0.8) and then
    // (0.2, 0.4). It can only shrink x, so x stays within the limit.
    clamped |= ClampAxis(&x, &y, limit);
    clamped |= ClampAxis(&y, &x, limit);
    return {x + 0.5f, y + 0.5f, angle, clamped};
}

// The display manager is fetched once and kept, so it has to exist before the debug HUD is built
// and has to outlive its drawing. With none, the element code is skipped and only what needs no
// elements is drawn.
DebugHUD::DebugHUD() : m_pHud(Display2DManager::GetSingletonPtr()) {
    RegisterMsg(m_renderMsg, "iMsgDoRender", kRenderFormat);
    LinkMsg(m_renderMsg, kRenderFormat, kMessagePriority);
    // An empty effect name makes UpdateMarker ask for squares, which is how the target and lock
    // markers show until the attributes name effects.
    m_targetEffect.Clear();
    m_lockEffect.Clear();
    m_multiEffect.Clear();
}

DebugHUD::~DebugHUD() {
    // Hide may have dropped the link already, so it is tested before the message is unregistered.
    if (IsLinkedToMsg(m_renderMsg)) UnLinkMsg(m_renderMsg);
    UnRegisterMsg(m_renderMsg);
    for (uint32_t p = 0; p < MAX_PLAYERS; ++p) {
        m_targetHandles[p].Stop();
        m_lockHandles[p].Stop();
        for (VFXHandle& h : m_multiHandles[p]) h.Stop();
    }
}

bool DebugHUD::CheckPlayer(uint32_t player) const {
    // An index out of range is reported and answered with false; the setters then drop their
    // value, so no record array is indexed past its end.
    ZU_CHECK_MSG(player < MAX_PLAYERS, false, "DebugHUD: player index %u is not below %u", player, MAX_PLAYERS);
    return true;
}

void DebugHUD::SetAmmoInfo(const DebugHUDAmmoInfo& info, uint32_t player) {
    if (CheckPlayer(player)) m_ammo[player] = info;
}
void DebugHUD::SetAimMarker(uint32_t active, const QvV3d& point, uint32_t player) {
    if (!CheckPlayer(player)) return;
    m_aimMarkers[player].active = active;
    m_aimMarkers[player].point = point;
}
void DebugHUD::SetPrompt(uint32_t active, const char* pText, uint32_t player) {
    // Only the pointer is stored. The text must stay valid for as long as the prompt is active,
    // because DrawPrompt reads it again on each pass.
    if (CheckPlayer(player)) m_prompts[player] = {active, pText};
}
void DebugHUD::SetMeterInfo(const DebugHUDMeterInfo& info, uint32_t player) {
    if (CheckPlayer(player)) m_meters[player] = info;
}
void DebugHUD::SetSecondaryMeterInfo(const DebugHUDMeterInfo& info, uint32_t player) {
    if (CheckPlayer(player)) m_secondaryMeters[player] = info;
}
void DebugHUD::SetBarInfo(const DebugHUDBarInfo& info, uint32_t player) {
    if (CheckPlayer(player)) m_bars[player] = info;
}
void DebugHUD::SetGadgetRange(const DebugHUDGadgetRange& info, uint32_t player) {
    if (CheckPlayer(player)) m_gadgets[player] = info;
}
void DebugHUD::SetVehicleWeaponInfo(const DebugHUDVehicleWeaponInfo& info, uint32_t player) {
    if (CheckPlayer(player)) m_vehicles[player] = info;
}
void DebugHUD::SetPlayerPosition(const QvV3d& position, uint32_t player) {
    if (CheckPlayer(player)) m_positions[player] = position;
}
void DebugHUD::SetCollisionId(uint32_t id, uint32_t player) {
    if (CheckPlayer(player)) m_collisionIds[player] = id;
}
void DebugHUD::SetTargetedPlayer(uint32_t target, uint32_t player) {
    if (CheckPlayer(player)) m_targetedPlayers[player] = target;
}
DebugHUDMarker* DebugHUD::GetPlayerHUD(uint32_t player) {
    // Callers fill the record in place and never get null: a bad index yields a scratch record
    // that can be written to but is not drawn.
    return CheckPlayer(player) ? &m_markers[player] : &m_scratchMarker;
}
DebugHUDMultiTargetInfo* DebugHUD::GetMultiTargetInfo(uint32_t player) {
    return CheckPlayer(player) ? &m_multiTargets[player] : &m_scratchMulti;
}

bool DebugHUD::HasEffect(uint32_t player, uint32_t slot) const {
    // A bad player or slot simply answers false here, without the report that CheckPlayer makes.
    return player < MAX_PLAYERS && slot < DebugHUDMultiTargetInfo::kMaxTargets && !m_multiHandles[player][slot].IsNull();
}

void DebugHUD::Show() {
    // Linking only when unlinked makes repeated calls harmless; Hide tests the opposite for the
    // same reason.
    if (!IsLinkedToMsg(m_renderMsg)) LinkMsg(m_renderMsg, kRenderFormat, kMessagePriority);
}

void DebugHUD::Hide() {
    if (IsLinkedToMsg(m_renderMsg)) UnLinkMsg(m_renderMsg);
}

void DebugHUD::HandleEvents(const CMsg& msg) {
    if (msg.Id != GetMsgId(m_renderMsg) || msg.Data == 0) return;
    QvCamera* pCamera = reinterpret_cast<QvCamera*>(msg.Data);
    const CameraManager* pCameras = CameraManager::GetSingletonPtr();
    // Without a camera manager the view is drawn as viewport 0, that is, with the first player's
    // records.
    Render(pCamera, pCameras != nullptr ? pCameras->GetViewportFromCamera(pCamera) : 0);
}

// Starts, moves or stops one marker effect, and answers whether the caller has to draw squares
// instead. That is true only for a marker that is on but has no effect name; a marker that is off,
// or one shown by its effect, answers false.
bool DebugHUD::UpdateMarker(bool on, const VFXGuid& name, VFXHandle& handle, const QvV3d& point) {
    if (!on || name.IsNull()) {
        StopEffect(handle);
        return on;
    }
    QvMatrix matrix;
    QvMatrixSetIdentity(&matrix);
    QvMatrixTranslate(&matrix, &point, qvCOMBINE_REPLACE);
    // The first active frame creates the effect and later ones only move it. StopEffect empties
    // the handle, so the next activation creates a new one.
    if (handle.IsNull())
        Create_ByName(&handle, name, &matrix, 0, nullptr, -1);
    else
        handle.SetTransform(&matrix);
    return false;
}

void DebugHUD::Render(QvCamera* pCamera, uint32_t viewport) {
    if (!CheckPlayer(viewport) || pCamera == nullptr) return;
    const uint32_t p = viewport;
    if (QvCameraBeginUpdate(pCamera) == nullptr) return;
    const DebugHUDMarker& marker = m_markers[p];
    const bool active = marker.active != 0, locked = marker.locked != 0;
    // Both calls have to run on each pass: when a marker goes from targeted to locked, one starts
    // the lock effect while the other stops the target effect. The |= does not skip its right
    // side, as || would.
    bool squares = UpdateMarker(active && locked, m_lockEffect, m_lockHandles[p], marker.point);
    squares |= UpdateMarker(active && !locked, m_targetEffect, m_targetHandles[p], marker.point);
    // Without the marker active, the second marker's blue square still shows.
    if (squares || (m_aimMarkers[p].active != 0 && !active)) DrawMarkerSquares(pCamera, p);
    DebugHUDMultiTargetInfo& multi = m_multiTargets[p];
    const uint32_t count = multi.count < DebugHUDMultiTargetInfo::kMaxTargets ? multi.count
                                                                             : DebugHUDMultiTargetInfo::kMaxTargets;
    // Goes over all slots and not just the first count, so that when the count falls from 3 to 1
    // the effects in slots 1 and 2 are stopped. The answer is ignored, so these markers have no
    // squares to fall back on.
    for (uint32_t slot = 0; slot < DebugHUDMultiTargetInfo::kMaxTargets; ++slot)
        UpdateMarker(multi.active != 0 && slot < count, m_multiEffect, m_multiHandles[p][slot], multi.points[slot]);
    DrawPlayerIndicators(pCamera, viewport);
    DrawBars(pCamera, p);
    DrawFrame(pCamera);
    // Ended before Draw2D, which changes the view window and opens an update of its own.
    QvCameraEndUpdate(pCamera);
    Draw2D(pCamera, p);
}

void DebugHUD::DrawMarkerSquares(QvCamera* pCamera, uint32_t player) {
    float x = 0.0f, y = 0.0f;
    // Moves from the projected centre to the corner that DrawRect expects: a point at pixel (100,
    // 60) gives a square starting at (92.5, 52.5).
    const float half = kMarkerSize * 0.5f;
    if (m_markers[player].active != 0 && Project(pCamera, m_markers[player].point, &x, &y))
        DrawRect(pCamera, x - half, y - half, kMarkerSize, kMarkerSize, Rgba(255, 0, 0, 128));
    if (m_aimMarkers[player].active != 0 && Project(pCamera, m_aimMarkers[player].point, &x, &y))
        DrawRect(pCamera, x - half, y - half, kMarkerSize, kMarkerSize, Rgba(0, 0, 255, 128));
}

void DebugHUD::DrawPlayerIndicators(QvCamera* pCamera, uint32_t viewport) {
    const PlayerManager* pPlayers = PlayerManager::GetSingletonPtr();
    const CameraManager* pCameras = CameraManager::GetSingletonPtr();
    // With a single local player there is nobody else to point at. A missing camera manager does
    // not stop the drawing here, while DrawFrame does return without one.
    if (pPlayers == nullptr || (pCameras != nullptr && pCameras->GetLocalPlayerCount() == 1)) return;
    // The gate is optional: with none set the indicators are drawn.
    if (m_indicatorGate != nullptr && !m_indicatorGate()) return;
    QvRaster* pRaster = QvCameraGetRaster(pCamera);
    if (pRaster == nullptr) return;
    const float width = static_cast<float>(QvRasterGetWidth(pRaster));
    const float height = static_cast<float>(QvRasterGetHeight(pRaster));
    // The player manager may count more players than there are records, so the loop stops at the
    // size of the arrays.
    const uint32_t players = pPlayers->GetNumPlayers() < MAX_PLAYERS ? pPlayers->GetNumPlayers() : MAX_PLAYERS;
    for (uint32_t i = 0; i < players; ++i) {
        char name[4] = {'P', static_cast<char>('1' + i), 0, 0};
        HudImageElement* pArrow = m_pHud != nullptr ? m_pHud->GetElement<HudImageElement>(name) : nullptr;
        // Hidden before the test below, so the image of the viewport's own player stays off even
        // if another viewport's pass has shown it.
        HideElement(pArrow);
        if (i == viewport) continue;
        // Aims 1.9 units above the stored position, so the marker sits over the player and not at
        // its origin.
        const QvV3d head = {m_positions[i].x, m_positions[i].y + 1.9f, m_positions[i].z};
        QvV3d view;
        QvV3dTransformPoint(&view, &head, QvCameraGetViewMatrix(pCamera));
        const DebugHUDIndicator ind = ComputePlayerIndicator(view);
        float px = ind.x, py = ind.y;
        if (pArrow != nullptr) {
            ShowElement(pArrow);
            float w = 0.0f, h = 0.0f;
            pArrow->GetSize(&w, &h);
            pArrow->SetPosition(ind.x - w / 2.0f, ind.y - h);
            const float a = ind.angle * 0.017453292f;
            // Moves the arrow one image width away from (ind.x, ind.y - h / 2) in the direction it
            // points, so that it clears the image: angle 0 adds w to y, and angle -90 adds w to x.
            px = ind.x - std::sin(a) * w;
            py = ind.y - h / 2.0f + std::cos(a) * w;
        }
        // A player inside the margin has only the image; the arrow is for those pulled to the
        // edge.
        if (!ind.clamped) continue;
        const float dx = m_positions[viewport].x - m_positions[i].x, dy = m_positions[viewport].y - m_positions[i].y,
                    dz = m_positions[viewport].z - m_positions[i].z;
        // Nearer players get larger arrows: distance 0 gives 1.6, 18.75 gives 1.0, and from 21.875
        // on it stays at 0.9. With the marker size of 15 that is 24 down to 13.5 pixels.
        float s = (50.0f - std::sqrt(dx * dx + dy * dy + dz * dz)) / 31.25f;
        s = s < 0.9f ? 0.9f : (s > 1.6f ? 1.6f : s);
        // Targets are stored as player index plus one, so a stored 0 matches no viewport.
        const uint32_t colour = m_targetedPlayers[i] == viewport + 1 ? kArrowColours[4] : kArrowColours[i];
        DrawArrow(pCamera, px * width, py * height, kMarkerSize * s, ind.angle, colour);
    }
}

void DebugHUD::DrawBars(QvCamera* pCamera, uint32_t player) {
    const DebugHUDBarInfo& bars = m_bars[player];
    QvRaster* pRaster = QvCameraGetRaster(pCamera);
    if (bars.active == 0 || pRaster == nullptr) return;
    const float w = static_cast<float>(QvRasterGetWidth(pRaster)), h = static_cast<float>(QvRasterGetHeight(pRaster));
    // On a raster 640 wide the bars start at pixel 92; a value of 1 makes the first bar 200 pixels
    // long and the second 80. The values are not limited here, so larger ones give longer bars.
    const float left = (0.3f - 1.0f / 6.4f) * w;
    const float redHeight = h / 50.0f, blueHeight = h / 60.0f;
    DrawRect(pCamera, left, 0.15f * h - redHeight / 2.0f, bars.value1 * w / 3.2f, redHeight, Rgba(255, 0, 0, 255));
    DrawRect(pCamera, left, 0.2f * h - blueHeight / 2.0f, bars.value2 * w / 8.0f, blueHeight, Rgba(0, 0, 255, 255));
}

void DebugHUD::DrawFrame(QvCamera* pCamera) {
    const CameraManager* pCameras = CameraManager::GetSingletonPtr();
    QvRaster* pRaster = QvCameraGetRaster(pCamera);
    // The border sets split-screen views apart, so a single local player gets none.
    if (pCameras == nullptr || pCameras->GetLocalPlayerCount() == 1 || pRaster == nullptr) return;
    const float w = static_cast<float>(QvRasterGetWidth(pRaster)), h = static_cast<float>(QvRasterGetHeight(pRaster));
    const uint32_t black = Rgba(0, 0, 0, 255);
    DrawRect(pCamera, 0.0f, 0.0f, w, 1.0f, black);
    DrawRect(pCamera, 0.0f, 0.0f, 1.0f, h, black);
    DrawRect(pCamera, w - 1.0f, 0.0f, 1.0f, h, black);
    DrawRect(pCamera, 0.0f, h - 2.0f, w, 2.0f, black);
}

void DebugHUD::Draw2D(QvCamera* pCamera, uint32_t player) {
    QvRaster* pRaster = QvCameraGetRaster(pCamera);
    if (pRaster == nullptr) return;
    // Copied by value, because the camera's own window is overwritten below and this is what puts
    // it back.
    const QvV2d savedWindow = *QvCameraGetViewWindow(pCamera);
    float metric[4];
    Qz2dDeviceGetMetric(&metric[0], &metric[1], &metric[2], &metric[3]);
    QvCamera* pSaved2d = Qz2dDeviceGetCamera();
    // Makes the window follow the raster's shape with a fixed half height: 640 by 480 gives
    // (0.667, 0.5).
    const QvV2d window = {0.5f * static_cast<float>(QvRasterGetWidth(pRaster)) /
                              static_cast<float>(QvRasterGetHeight(pRaster)),
                          0.5f};
    QvCameraSetViewWindow(pCamera, &window);
    if (QvCameraBeginUpdate(pCamera) != nullptr) {
        // States are set only inside a camera update, so they are saved and
        // put back inside it.
        RenderStateScope saved(kDraw2DStates);
        Qz2dDeviceSetCamera(pCamera);
        Qz2dDeviceSetMetric(0.0f, 0.0f, 1.0f, 1.0f);
        // Just beyond the near plane, so the layer is not clipped by it and still lies in front of
        // nearly everything else.
        Qz2dDeviceSetLayerDepth(1.01f * QvCameraGetNearClipPlane(pCamera));
        SetRenderStateValue(qvRENDERSTATEVERTEXALPHAENABLE, 0);
        if (FontManager* pFonts = FontManager::GetSingletonPtr()) {
            pFonts->SetCamera(pCamera);
            pFonts->SetFont(CommonHash("debug"));
            pFonts->SetColour(kDefaultFontColour);
        }
        DrawWeapon(player);
        DrawPrompt(player);
        DrawMeters(player);
        DrawGadgetRange(player);
        DrawVehicleWeapons(player);
        // Done by hand because the scope's own end comes after the update has closed, where states
        // can no longer be set.
        saved.Restore();
        QvCameraEndUpdate(pCamera);
    }
    // Window, 2D camera and metric were changed or read outside the update, so they are put back
    // even when the update did not begin.
    QvCameraSetViewWindow(pCamera, &savedWindow);
    Qz2dDeviceSetCamera(pSaved2d);
    Qz2dDeviceSetMetric(metric[0], metric[1], metric[2], metric[3]);
}

void DebugHUD::DrawWeapon(uint32_t player) {
    if (!CheckPlayer(player)) return;
    Display2DManager* hud = m_pHud;
    HudElement* pContainer = hud != nullptr ? hud->GetElement<HudElement>("gunContainer") : nullptr;
    // Elements are found by name and not by player, so the viewports share them. Hiding first
    // clears what an earlier pass showed, also when this player has no active weapon.
    HideElement(pContainer);
    const DebugHUDAmmoInfo& ammo = m_ammo[player];
    if (ammo.active == 0) return;
    const char* pName = ammo.pName != nullptr ? ammo.pName : "";
    const bool sten = std::strcmp(pName, kStenName) == 0;
    // Two weapon names have icons of their own; others, and the case without a display manager, go
    // on to the plain texts below.
    if (hud != nullptr && (sten || std::strcmp(pName, kPistolName) == 0)) {
        ShowElement(pContainer);
        HudElement* pSten = hud->GetElement<HudElement>("stenz");
        HudElement* pPistol = hud->GetElement<HudElement>(kPistolIcon);
        if (sten) {
            ShowElement(pSten);
            HideElement(pPistol);
        } else {
            ShowElement(pPistol);
            HideElement(pSten);
        }
        HudTextElement* pRounds = hud->GetElement<HudTextElement>("rounds");
        if (ammo.kind == 1) {
            // A clip size of 0 shows the reserve as it is rather than dividing by it.
            const int32_t clips = ammo.clipSize != 0 ? ammo.reserve / ammo.clipSize : ammo.reserve;
            // The second number counts whole clips: 7 rounds loaded, a reserve of 95 and a clip
            // size of 32 give "7 - 2". The buffer is a member, so the characters still exist after
            // this method returns.
            std::snprintf(m_rounds, sizeof m_rounds, "%d - %d", ammo.count, clips);
            if (pRounds != nullptr) {
                pRounds->SetText(m_rounds);
                ShowElement(pRounds);
            }
            if (HudIconMeterElement* pIcons = hud->GetElement<HudIconMeterElement>("ammo")) {
                pIcons->SetValue(ammo.count);
                ShowElement(pIcons);
            }
        } else {
            HideElement(hud->GetElement<HudElement>("ammo"));
            HideElement(pRounds);
        }
        return;
    }
    char text[64];
    // Names longer than 63 characters are cut to fit the buffer.
    std::snprintf(text, sizeof text, "%s", pName);
    DrawText(0.7f, 0.2f, text);
    // The plain text shows the reserve in rounds, not clips, so the same numbers read "7 / 95".
    // Kinds other than 1 and 2 show the name alone.
    if (ammo.kind == 1) {
        std::snprintf(text, sizeof text, "%d / %d", ammo.count, ammo.reserve);
        DrawText(0.7f, 0.15f, text);
    } else if (ammo.kind == 2) {
        std::snprintf(text, sizeof text, "Amt: %d", ammo.count);
        DrawText(0.7f, 0.15f, text);
    }
}

void DebugHUD::DrawPrompt(uint32_t player) {
    if (!CheckPlayer(player)) return;
    HudElement* pJetpack = m_pHud != nullptr ? m_pHud->GetElement<HudElement>("jetpackContainer") : nullptr;
    HideElement(pJetpack);
    const Prompt& prompt = m_prompts[player];
    if (prompt.active == 0 || prompt.pText == nullptr) return;
    // The choice between icon and text hangs on this exact wording: a caller that changes a single
    // character gets the text drawn instead of the icon.
    if (std::strcmp(prompt.pText, "Press Y to enter vehicle") == 0) {
        ShowElement(pJetpack);
        return;
    }
    DrawText(0.6f, 0.1f, prompt.pText);
}

void DebugHUD::DrawMeters(uint32_t player) {
    if (!CheckPlayer(player) || m_pHud == nullptr) return;
    HudElement* pPrimary = m_pHud->GetElement<HudElement>("meterContainer");
    HudElement* pSecondary = m_pHud->GetElement<HudElement>("secondaryMeterContainer");
    // Both containers go off first and come back only for an active record, so a meter that has
    // become inactive disappears on the next pass.
    HideElement(pPrimary);
    HideElement(pSecondary);
    const DebugHUDMeterInfo& meter = m_meters[player];
    if (meter.active != 0) {
        ShowElement(pPrimary);
        SetMeter(m_pHud->GetElement<HudMeterElement>("armorMeter"), meter.armour, meter.maxArmour);
        SetMeter(m_pHud->GetElement<HudMeterElement>("healthMeter"), meter.health, meter.maxHealth);
    }
    const DebugHUDMeterInfo& second = m_secondaryMeters[player];
    if (second.active != 0) {
        ShowElement(pSecondary);
        // The secondary meter has no armour part; only the health values of its record are used.
        SetMeter(m_pHud->GetElement<HudMeterElement>("secondaryHealthMeter"), second.health, second.maxHealth);
    }
}

void DebugHUD::DrawGadgetRange(uint32_t player) {
    if (!CheckPlayer(player) || m_pHud == nullptr) return;
    HudElement* pContainer = m_pHud->GetElement<HudElement>("whirletRangeMeterContainer");
    if (pContainer == nullptr) return;
    const DebugHUDGadgetRange& gadget = m_gadgets[player];
    if (gadget.active == 0) {
        HideElement(pContainer);
        return;
    }
    ShowElement(pContainer);
    SetMeter(m_pHud->GetElement<HudMeterElement>("whirletRangeMeter"), gadget.range, gadget.maximum);
    HudTextElement* pWarning = m_pHud->GetElement<HudTextElement>("whirletRangeWarning");
    // Any value other than zero turns the warning on; its size does not matter.
    if (gadget.warning != 0.0f)
        ShowElement(pWarning);
    else
        HideElement(pWarning);
}

void DebugHUD::DrawVehicleWeapons(uint32_t player) {
    if (!CheckPlayer(player) || m_pHud == nullptr) return;
    HudElement* pContainer = m_pHud->GetElement<HudElement>("valcourtContainer");
    if (pContainer == nullptr) return;
    const DebugHUDVehicleWeaponInfo& v = m_vehicles[player];
    if (v.active == 0) {
        HideElement(pContainer);
        return;
    }
    ShowElement(pContainer);
    // Scaled to percent because SetMeter drops fractions: a lock of 0.75 shows as 75 of 100, where
    // the bare value would stay at 0 until the lock is complete.
    SetMeter(m_pHud->GetElement<HudMeterElement>("valcourtLockOnMeter"), v.lockOn * 100.0f, 100.0f);
    SetMeter(m_pHud->GetElement<HudMeterElement>("valcourtMissileAmmoMeter"), static_cast<float>(v.missiles),
             static_cast<float>(v.missileMax));
}

void DebugHUD::DrawRect(QvCamera* pCamera, float x, float y, float w, float h, uint32_t rgba) {
    const float z = QvIm2DGetNearScreenZ();
    const float rz = NearReciprocal(pCamera);
    // Callers give positions within the camera's raster, so the offset is added here, once, and
    // must not be added by them.
    OffsetToFrame(pCamera, &x, &y);
    // The order left top, left bottom, right top, right bottom lets the strip's two triangles
    // share the diagonal and fill the rectangle; listing the corners round the edge would leave a
    // gap.
    QvIm2DVertex v[4] = {{x, y, z, rz, rgba, 0.0f, 0.0f},
                         {x, y + h, z, rz, rgba, 0.0f, 1.0f},
                         {x + w, y, z, rz, rgba, 1.0f, 0.0f},
                         {x + w, y + h, z, rz, rgba, 1.0f, 1.0f}};
    DrawUntextured(qvPRIMTYPETRISTRIP, v, 4);
}

void DebugHUD::DrawArrow(QvCamera* pCamera, float x, float y, float size, float angle, uint32_t rgba) {
    const float a = angle * 0.017453292f;
    const float tan30 = 0.57735026f, sin60 = 0.8660254f;
    // The tip comes first, on the side of larger y, and the two base corners follow. For a size of
    // 15 they are (0, 8.66), (5.63, -4.33) and (-5.63, -4.33) about the arrow's position.
    const float corners[3][2] = {{0.0f, sin60 * size - tan30 * size / 2.0f},
                                 {0.75f * size / 2.0f, -tan30 * size / 2.0f},
                                 {-0.75f * size / 2.0f, -tan30 * size / 2.0f}};
    const float z = QvIm2DGetNearScreenZ();
    const float rz = NearReciprocal(pCamera);
    OffsetToFrame(pCamera, &x, &y);
    QvIm2DVertex v[3];
    for (int32_t i = 0; i < 3; ++i) {
        const float cx = corners[i][0], cy = corners[i][1];
        // Turns each corner about the arrow's position before moving it there: at -90 degrees the
        // tip (0, 8.66) goes to (8.66, 0), towards larger x.
        v[i] = {x + cx * std::cos(a) - cy * std::sin(a), y + cx * std::sin(a) + cy * std::cos(a), z, rz, rgba, 0, 0};
    }
    DrawUntextured(qvPRIMTYPETRILIST, v, 3);
}

// Relies on Draw2D having set the font, the camera and the 0 to 1 metric, so positions are
// fractions of the view. The colour set here stays on the font manager for whatever is drawn next.
void DebugHUD::DrawText(float x, float y, const char* pText) {
    FontManager* pFonts = FontManager::GetSingletonPtr();
    if (pFonts == nullptr) return;
    pFonts->SetColour(kTextColour);
    QvV2d position = {x, y};
    pFonts->DrawText(&position, kTextScale, pText);
}

const ClassID DebugHUDAttrs::s_classId = "DebugHUDAttrs";

void DebugHUDAttrs::HandleAttributes(const AttributePacket* pPacket) {
    Base::HandleAttributes(pPacket);
    DebugHUD* pHud = DebugHUD::GetSingletonPtr();
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        const uint32_t command = it->GetCommandId();
        // Commands 0, 1 and 2 name the target, lock and multi-target effects; higher ones are
        // passed over without a report.
        if (command > 2) continue;
        // A command without its GUID is reported and skipped; the others still apply.
        const bool hasGuid = it->GetDataSize() >= sizeof(Guid);
        ZU_ASSERT_MSG(hasGuid, "pGUID");
        if (!hasGuid) continue;
        const Guid guid = it->GetAs_QVSGUID();
        // The name is what the lookup gives: empty for an unknown GUID, so
        // that marker draws its squares.
        VFXGuid name;
        // Cleared beforehand, so that a lookup which writes nothing leaves an empty name and not
        // leftover memory.
        name.Clear();
        Pyra::GetNameFromGUID(&guid, &name);
        // Without a debug HUD the commands are still walked and their sizes checked, but nothing
        // is stored.
        if (pHud == nullptr) continue;
        if (command == 0) pHud->SetTargetMarkerEffect(name);
        if (command == 1) pHud->SetLockMarkerEffect(name);
        if (command == 2) pHud->SetMultiTargetEffect(name);
    }
}
