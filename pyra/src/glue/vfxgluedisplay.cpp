// Glue of the render pass: the framework's viewports and display lists.
#include "framework/core/camera/cameramanager.h"
#include "framework/core/graphics/displaylist.h"
#include "pyra/src/glue/vfxglue.h"

// Forwards the render pass's requests to the camera manager and the display-list calls, and keeps
// no state of its own. Without a manager the viewport count is 0, so the loop in
// VFXGlue_CollectCameras does not run.
uint32_t VFXGlue_NumViewports() {
    CameraManager* manager = CameraManager::GetSingletonPtr();
    return manager != nullptr ? manager->GetNumViewports() : 0;
}

QvCamera* VFXGlue_GetViewportCamera(uint32_t viewport) {
    CameraManager* manager = CameraManager::GetSingletonPtr();
    return manager != nullptr ? manager->GetViewportCamera(viewport) : nullptr;
}

TOVU::QpDisplayList* VFXGlue_GetCameraDisplayList(QvCamera* camera) { return QpDisplayListFromCamera(camera); }

void VFXGlue_HookLayers(TOVU::QpDisplayList* list, uint32_t first, VFXLayerCallback before, uint32_t last,
                        VFXLayerCallback after, void* data) {
    // Both hooks get the same data pointer, so the work before and after the layers sees one
    // camera.
    TOVU::QpDisplayListSetLayerPreExecuteCallback(list, first, before, data);
    TOVU::QpDisplayListSetLayerPostExecuteCallback(list, last, after, data);
}

void VFXGlue_QueueElement(TOVU::QpDisplayList* list, VFXRenderCallback callback, void* data, uint32_t layer,
                          uint32_t priority) {
    // The element's data goes before its callback here, the reverse of this function's own
    // parameters.
    TOVU::QpDisplayListAddElement(list, data, callback, nullptr, layer, priority);
}
