// The library's side of the render pass: the viewports' cameras, their
// display lists and the work around the effect layers. It reaches the
// framework's cameras and display lists through the glue (vfxgluedisplay.cpp)
// and calls the library's manager and debug tools, so it is built with the
// library.
#include <cstring>

#include "common/assert.h"
#include "pyra/src/glue/vfxglue.h"
#include "pyra/src/pyradebug.h"
#include "pyra/src/vfxmanager.h"
#include "vandre/src/qvcamera.h"
#include "vandre/tool/vfxutils/vfxutils.h"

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
    for (uint32_t v = 0; v < VFXGlue_NumViewports(); ++v) {
        QvCamera* camera = VFXGlue_GetViewportCamera(v);
        if (camera == nullptr) continue;
        if (list.n >= VFXCameraList::MAXN) {
            if (!g_frame.reportedOverflow) Pyra::ReportWarning("VFXGlue_CollectCameras: more than %d cameras", VFXCameraList::MAXN);
            g_frame.reportedOverflow = true;
            break;
        }
        TOVU::QpDisplayList* displayList = VFXGlue_GetCameraDisplayList(camera);
        if (displayList != nullptr)
            VFXGlue_HookLayers(displayList, kLayerBegin, VFXGlue_LayerBegin, kLayerEnd, VFXGlue_LayerEnd, camera);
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
    VFXDrawDebugStats();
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
    VFXGlue_QueueElement(list, callback, data, static_cast<uint32_t>(layer), priority);
}
