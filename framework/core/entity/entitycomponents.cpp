// Clump components of entity models.
#include "framework/core/entity/entitycomponents.h"

#include "common/assert.h"
#include "common/report.h"
#include "framework/core/scenemanager/scenemanager.h"
#include "framework/modules/metamodel/metamodelinstance.h"
#include "framework/toolkits/world/clumphelper.h"
#include "framework/toolkits/world/level.h"
#include "vandre/src/qvframe.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpwrldobj.h"

void* ClumpComponent::operator new(size_t size) noexcept { return MetaModelMgrAlloc(size); }
void ClumpComponent::operator delete(void* pBlock) noexcept { MetaModelMgrFree(pBlock, sizeof(ClumpComponent)); }

ClumpComponent::ClumpComponent(QpClump* pClump, QvFrame* pParentFrame) {
    ZU_ASSERT(pClump);
    m_pClump = pClump != nullptr ? QpClumpClone(pClump) : nullptr;
    ZU_CHECK_MSG(m_pClump != nullptr, , "pClump");
    QvFrame* pFrame = QpClumpGetFrame(m_pClump);
    ZU_ASSERT_MSG(pFrame != nullptr, "pFrame");
    if (pFrame != nullptr) {
        QvFrameSetIdentity(pFrame);
        if (pParentFrame != nullptr) QvFrameAddChild(pParentFrame, pFrame);
    }
    if (QpClumpGetWorld(m_pClump) == nullptr) CLevel::AddClump(m_pClump);
}

ClumpComponent::~ClumpComponent() {
    if (m_pClump == nullptr) return;
    if (QpWorld* world = QpClumpGetWorld(m_pClump)) QpWorldRemoveClump(world, m_pClump);
    QVS::ClumpHelper::DestroyClump(m_pClump);
    m_pClump = nullptr;
}

IEntityCallback* ClumpComponent::Clone(QvFrame* pParentFrame) {
    ZU_CHECK_MSG(m_pClump != nullptr, nullptr, "m_pClump");
    return new ClumpComponent(m_pClump, pParentFrame);
}

void ClumpComponent::Update() {
    ZU_ASSERT_MSG(m_pClump != nullptr, "m_pClump.ptr()");
    SceneManager* scene = SceneManager::GetSingletonPtr();
    if (m_pClump != nullptr && scene != nullptr) scene->UpdateClump(m_pClump);
}

void ClumpComponent::Enable() {
    if (m_pClump != nullptr && QpClumpGetWorld(m_pClump) == nullptr) CLevel::AddClump(m_pClump);
}

void ClumpComponent::Disable() {
    if (m_pClump == nullptr) return;
    if (QpWorld* world = QpClumpGetWorld(m_pClump)) QpWorldRemoveClump(world, m_pClump);
}

bool ClumpComponent::IsEnabled() const { return m_pClump != nullptr && QpClumpGetWorld(m_pClump) != nullptr; }

QvFrame* ClumpComponent::GetFrame() const {
    ZU_ASSERT_MSG(m_pClump != nullptr, "m_pClump");
    return m_pClump != nullptr ? QpClumpGetFrame(m_pClump) : nullptr;
}
