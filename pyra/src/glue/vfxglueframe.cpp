// Glue of the render pass: the viewports' cameras, their display lists and
// the hooks around the effect layers.
#include <cstring>

#include "common/assert.h"
#include "framework/core/camera/cameramanager.h"
#include "effects/vfxutils/vfxutils.h"
#include "framework/core/graphics/displaylist.h"
#include "pyra/src/glue/vfxglue.h"
#include "pyra/src/pyradebug.h"
#include "pyra/src/vfxmanager.h"
#include "pyra/xbox/vfxdebug.h"
#include "vandre/src/qvcamera.h"

namespace {

// The effect layers run between these two: the screen effects' 5 and 13 included.
constexpr uint32_t kLayerBegin = 5;
constexpr uint32_t kLayerEnd = 13;

struct FrameGlue {
    QvCamera* renderCamera = nullptr;
    bool reportedOverflow = false;
};

FrameGlue g_frame;

}  // namespace

void VFXGlue_CollectCameras() {
    VFXCameraList& list = VFXGlue_GetCameraList();
    list.n = 0;
    CameraManager* manager = CameraManager::GetSingletonPtr();
    if (manager == nullptr) return;
    for (uint32_t v = 0; v < manager->GetNumViewports(); ++v) {
        QvCamera* camera = manager->GetViewportCamera(v);
        if (camera == nullptr) continue;
        if (list.n >= VFXCameraList::MAXN) {
            if (!g_frame.reportedOverflow) Pyra::ReportWarning("VFXGlue_CollectCameras: more than %d cameras", VFXCameraList::MAXN);
            g_frame.reportedOverflow = true;
            break;
        }
        TOVU::QpDisplayList* displayList = QpDisplayListFromCamera(camera);
        if (displayList != nullptr) {
            TOVU::QpDisplayListSetLayerPreExecuteCallback(displayList, kLayerBegin, VFXGlue_LayerBegin, camera);
            TOVU::QpDisplayListSetLayerPostExecuteCallback(displayList, kLayerEnd, VFXGlue_LayerEnd, camera);
        }
        list.cameras[list.n] = camera;
        list.displayLists[list.n] = displayList;
        ++list.n;
    }
}

int32_t VFXGlue_LayerBegin(uint32_t /*layer*/, void* camera) {
    g_frame.renderCamera = static_cast<QvCamera*>(camera);
    Glue_SetCamera(g_frame.renderCamera);
    Glue_BeginCamera(g_frame.renderCamera);
    return 1;
}

int32_t VFXGlue_LayerEnd(uint32_t /*layer*/, void* /*camera*/) {
    Glue_EndCamera(g_frame.renderCamera);
    if (VFXRenderHook hook = VFXGetRenderHook()) hook(g_frame.renderCamera);
    VFXDebug_FlushText();
    // The statistics print over the camera's picture, so it is still current.
    VFXDebug_DrawStats();
    g_frame.renderCamera = nullptr;
    return 1;
}

QvCamera* VFXGlue_GetRenderCamera() { return g_frame.renderCamera; }

// A float sort key of the effects is non-negative, so its bits order as it does.
__attribute__((weak)) void VFXGlue_AddRenderElement(VFXRenderCallback callback, void* data, int32_t layer,
                                                    float sortKey) {
    TOVU::QpDisplayList* list = VFXGlue_GetCurrentDisplayList();
    if (list == nullptr) return;
    uint32_t priority = 0;
    if (sortKey > 0.0f) std::memcpy(&priority, &sortKey, sizeof priority);
    TOVU::QpDisplayListAddElement(list, data, callback, nullptr, static_cast<uint32_t>(layer), priority);
}
