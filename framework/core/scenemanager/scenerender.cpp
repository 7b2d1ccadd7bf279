// The visibility pass: the camera's zone leaf and occluders, then the
// culling walk over the zones and the limbo's atomics.
#include <cstring>

#include "common/assert.h"
#include "framework/core/camera/cameramanager.h"
#include "framework/core/scenemanager/scenemanager.h"
#include "framework/modules/occlusion/occluderdebug.h"
#include "framework/modules/occlusion/occludermgr.h"
#include "vandre/src/qvcamera.h"
#include "vandre/src/qvengine.h"
#include "vandre/src/qvframe.h"

void SceneManager::Render(QvCamera* pCamera) {
    ZU_CHECK_MSG(pCamera != nullptr, , "pCamera");
    QvFrame* frame = QvCameraGetFrame(pCamera);
    ZU_CHECK_MSG(frame != nullptr, , "pCamera");
    QvMatrix* frameMatrix = QvFrameGetMatrix(frame);

    // In visualiser mode occluders are chosen from the last game camera,
    // while the frustum below follows the live one.
    const CameraManager* cameras = CameraManager::GetSingletonPtr();
    const bool visualizer = cameras != nullptr && cameras->IsVisualizerMode();
    QvMatrix liveMatrix;
    QvFrustumPlane livePlanes[6];
    if (!visualizer) {
        QvMatrixCopy(&m_cullCameraMatrix, frameMatrix);
        std::memcpy(m_cullCameraPlanes, pCamera->frustumPlanes, sizeof m_cullCameraPlanes);
    } else {
        QvMatrixCopy(&liveMatrix, frameMatrix);
        std::memcpy(livePlanes, pCamera->frustumPlanes, sizeof livePlanes);
        QvMatrixCopy(frameMatrix, &m_cullCameraMatrix);
        std::memcpy(pCamera->frustumPlanes, m_cullCameraPlanes, sizeof livePlanes);
    }

    const OccluderListSet* listSet = nullptr;
    int32_t listIndex = 0;
    const AABox* leafBox = nullptr;
#if !defined(HALDEN_FINAL)
    OccluderDebug* debug = OccluderDebug::GetSingletonPtr();
    if (debug != nullptr && debug->UseRandomOccluders()) {
        debug->GetRandomListSet(&listSet, &listIndex);
    } else
#endif
    {
        const float eye[3] = {frameMatrix->pos.x, frameMatrix->pos.y, frameMatrix->pos.z};
        m_pYggdrasil->FindCameraLeaf(eye, &listSet, &listIndex, &leafBox);
    }

    m_numViewOccluders = 0;
    m_pViewOccluders = nullptr;
    if (OccluderMgr* occluders = OccluderMgr::GetSingletonPtr())
        m_pViewOccluders = occluders->BuildFrusta(&m_numViewOccluders, pCamera, listSet, listIndex);

#if !defined(HALDEN_FINAL)
    if (debug != nullptr) {
        QvMatrix boxMatrix;
        if (leafBox != nullptr) {
            QvMatrixSetIdentity(&boxMatrix);
            boxMatrix.right = {leafBox->max[0] - leafBox->min[0], 0, 0};
            boxMatrix.up = {0, leafBox->max[1] - leafBox->min[1], 0};
            boxMatrix.at = {0, 0, leafBox->max[2] - leafBox->min[2]};
            boxMatrix.pos = {0.5f * leafBox->max[0] + 0.5f * leafBox->min[0],
                             0.5f * leafBox->max[1] + 0.5f * leafBox->min[1],
                             0.5f * leafBox->max[2] + 0.5f * leafBox->min[2]};
        }
        debug->Render(m_pViewOccluders, m_numViewOccluders, listSet, listIndex, pCamera,
                      leafBox != nullptr ? &boxMatrix : nullptr);
    }
#endif

    if (visualizer) {
        QvMatrixCopy(frameMatrix, &liveMatrix);
        std::memcpy(pCamera->frustumPlanes, livePlanes, sizeof livePlanes);
    }

    Frustum frustum;
    frustum.SetFromCamera(*pCamera);
    m_pCullOccluders->Set(m_pViewOccluders, m_numViewOccluders);
    const CullContext ctx{&frustum, m_pCullOccluders.get(), QVSRCGLOBAL(renderTick)};
    m_pYggdrasil->Cull(ctx, Frustum::ALL_PLANES);
    m_pLimbo->RenderObjects(ctx, Frustum::ALL_PLANES, nullptr, nullptr);
}
