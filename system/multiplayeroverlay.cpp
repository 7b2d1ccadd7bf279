// The multiplayer game's full-screen overlay: the masks beside a centred
// third viewport and the time left.
#include <cstdio>

#include "framework/toolkits/font/fontmanager.h"
#include "system/multiplayergame.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvim2d.h"
#include "vandre/src/qvraster.h"
#include "vandre/src/renderstatescope.h"
#include "vandre/tool/2d/qz2d.h"

namespace {

// Draws two black masks for a three-player game and then the time-left text on one camera.
// RenderFullScreen calls DrawMasks first, and each of the two opens and ends its own camera
// update, so the updates do not nest. What RenderFullScreen changes (render states, the camera's
// view window, the 2D device's camera and metric) is saved beforehand and put back before its
// update ends.
constexpr uintptr_t kBlendSrcAlpha = 5;
constexpr uintptr_t kBlendInvSrcAlpha = 6;
constexpr uint32_t kOpaqueBlack = 0xFF000000u;
constexpr float kMaskWidth = 160.0f;
constexpr float kMaskHeight = 240.0f;
// Fractions of the raster's size, while the mask's own size is in pixels. At 640 by 480 the
// centres lie at x 80 and 560 and y 360, so the masks cover 0 to 160 and 480 to 640 across, and
// 240 to 480 down.
constexpr float kMaskCentresX[2] = {0.125f, 0.875f};
constexpr float kMaskCentreY = 0.75f;
constexpr float kLayerDepthFactor = 1.01f;
constexpr uint32_t kTextColour = 12;
constexpr float kTextX = 0.4f;
constexpr float kTextY = 0.49f;
constexpr float kTextSize = 0.6f;
constexpr QvRenderState kOverlayStates[4] = {qvRENDERSTATEZTESTENABLE, qvRENDERSTATEVERTEXALPHAENABLE,
                                             qvRENDERSTATESRCBLEND, qvRENDERSTATEDESTBLEND};

// "TIME LEFT mm:ss" of the whole seconds left; a negative time shows 0.
void FormatTimeLeft(float timeLeft, char (&text)[32]) {
    // The cast drops the fraction, so 125.9 seconds shows as 02:05.
    const int32_t seconds = timeLeft > 0.0f ? static_cast<int32_t>(timeLeft) : 0;
    // Minutes do not roll over into hours: 3725 seconds shows as 62:05.
    std::snprintf(text, sizeof text, "TIME LEFT %02d:%02d", seconds / 60, seconds % 60);
}

}  // namespace

void MultiplayerGame::DrawMasks(QvCamera* camera) {
    const QvRaster* raster = QvCameraGetRaster(camera);
    if (raster == nullptr) return;
    if (QvCameraBeginUpdate(camera) == nullptr) return;
    // The blends are left as the masks set them.
    RenderStateScope saved(
        {{qvRENDERSTATEZTESTENABLE, 0}, {qvRENDERSTATETEXTURERASTER, 0}, {qvRENDERSTATEVERTEXALPHAENABLE, 1}});
    SetRenderStateValue(qvRENDERSTATESRCBLEND, kBlendSrcAlpha);
    SetRenderStateValue(qvRENDERSTATEDESTBLEND, kBlendInvSrcAlpha);
    const float width = static_cast<float>(QvRasterGetWidth(raster));
    const float height = static_cast<float>(QvRasterGetHeight(raster));
    const float nearZ = QvCameraGetNearClipPlane(camera);
    // The reciprocal of the depth the vertices lie at; a near plane of 0 gives 0 instead of a
    // division by zero.
    const float rhw = nearZ != 0.0f ? 1.0f / nearZ : 0.0f;
    for (float centreX : kMaskCentresX) {
        const float x = centreX * width - kMaskWidth / 2.0f;
        const float y = kMaskCentreY * height - kMaskHeight / 2.0f;
        // Left top, left bottom, right top, right bottom: in this order the strip's two triangles
        // fill the rectangle.
        QvIm2DVertex strip[4] = {
            {x, y, nearZ, rhw, kOpaqueBlack, 0.0f, 0.0f},
            {x, y + kMaskHeight, nearZ, rhw, kOpaqueBlack, 0.0f, 1.0f},
            {x + kMaskWidth, y, nearZ, rhw, kOpaqueBlack, 1.0f, 0.0f},
            {x + kMaskWidth, y + kMaskHeight, nearZ, rhw, kOpaqueBlack, 1.0f, 1.0f},
        };
        QvIm2DRenderPrimitive(qvPRIMTYPETRISTRIP, strip, 4);
    }
    saved.Restore();
    QvCameraEndUpdate(camera);
}

void MultiplayerGame::RenderFullScreen(QvCamera* camera) {
    if (camera == nullptr || m_stopped != 0) return;
    // Has to come before the update below, as DrawMasks begins and ends one on the same camera.
    if (m_numPlayers == 3) DrawMasks(camera);
    const QvRaster* raster = QvCameraGetRaster(camera);
    // The height divides the width for the aspect below, so an empty raster leaves here.
    if (raster == nullptr || QvRasterGetHeight(raster) <= 0) return;

    // A copy and not the pointer, so that setting the overlay's window cannot alter what is
    // restored.
    const QvV2d savedViewWindow = *QvCameraGetViewWindow(camera);
    float savedMetric[4] = {};
    Qz2dDeviceGetMetric(&savedMetric[0], &savedMetric[1], &savedMetric[2], &savedMetric[3]);
    QvCamera* saved2dCamera = Qz2dDeviceGetCamera();

    if (QvCameraBeginUpdate(camera) == nullptr) return;
    // Saved and put back inside the update, where states may be set.
    RenderStateScope savedStates(kOverlayStates);
    const float aspect = static_cast<float>(QvRasterGetWidth(raster)) / static_cast<float>(QvRasterGetHeight(raster));
    const QvV2d viewWindow{aspect * 0.5f, 0.5f};
    QvCameraSetViewWindow(camera, &viewWindow);
    // The camera first: binding one gives the device the metric of the
    // camera's aspect, which the overlay replaces.
    Qz2dDeviceSetCamera(camera);
    Qz2dDeviceSetMetric(0.0f, 0.0f, m_numPlayers == 2 ? 2.0f : 1.0f, 1.0f);
    // A little beyond the near plane, so that the text is not clipped: a near plane of 0.1 gives
    // 0.101.
    Qz2dDeviceSetLayerDepth(QvCameraGetNearClipPlane(camera) * kLayerDepthFactor);
    SetRenderStateValue(qvRENDERSTATESRCBLEND, kBlendSrcAlpha);
    SetRenderStateValue(qvRENDERSTATEDESTBLEND, kBlendInvSrcAlpha);
    SetRenderStateValue(qvRENDERSTATEVERTEXALPHAENABLE, 1);
    Qz2dCTMPush();
    Qz2dCTMSetIdentity();
    FontManager* fonts = FontManager::GetSingletonPtr();
    if (fonts != nullptr) {
        fonts->SetCamera(camera);
        fonts->SetColour(kTextColour);
    }
    if (IsTimeLimitEnabled() && fonts != nullptr) {
        char text[32];
        FormatTimeLeft(m_timeLeft, text);
        QvV2d position{kTextX, kTextY};
        fonts->DrawText(&position, kTextSize, text);
    }
    Qz2dCTMPop();
    savedStates.Restore();
    QvCameraSetViewWindow(camera, &savedViewWindow);
    // The camera goes back before the metric, since binding a camera would overwrite the metric.
    Qz2dDeviceSetCamera(saved2dCamera);
    Qz2dDeviceSetMetric(savedMetric[0], savedMetric[1], savedMetric[2], savedMetric[3]);
    QvCameraEndUpdate(camera);
}
