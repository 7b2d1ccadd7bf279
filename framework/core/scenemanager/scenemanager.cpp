// The scene manager's clump updates, node links and frame synchronisation.
#include "framework/core/scenemanager/scenemanager.h"

#include <new>

#include "framework/core/graphics/tovuatomic.h"

namespace {
QvObjectHasFrameSyncFunction g_defaultAtomicSync = nullptr;
}  // namespace

void SceneManager::UpdateClump(QpClump* /*pClump*/) {}

QvObjectHasFrame* SceneManager::AtomicSyncCallback(QvObjectHasFrame* object) {
    return g_defaultAtomicSync != nullptr ? g_defaultAtomicSync(object) : object;
}

void SceneManager::SetDefaultAtomicSyncCallback(QvObjectHasFrameSyncFunction callback) {
    g_defaultAtomicSync = callback;
}

QvObjectHasFrameSyncFunction SceneManager::GetDefaultAtomicSyncCallback() { return g_defaultAtomicSync; }

bool BSPNode::AddAtomic(QpAtomic* atomic, uint8_t insertFlags) {
    TOVUAtomicPluginData* data = QpTOVUAtomicGetData(atomic);
    if (data == nullptr) return false;
    auto* link = new (std::nothrow) KdNodeLink{this, data->links};
    if (link == nullptr) return false;
    data->links = link;
    data->insertFlags = insertFlags;
    data->inScene = 1;
    return true;
}

bool BSPNode::RemoveAtomic(QpAtomic* atomic) {
    TOVUAtomicPluginData* data = QpTOVUAtomicGetData(atomic);
    if (data == nullptr) return false;
    for (KdNodeLink** at = &data->links; *at != nullptr; at = &(*at)->next) {
        if ((*at)->node != this) continue;
        KdNodeLink* gone = *at;
        *at = gone->next;
        delete gone;
        data->inScene = data->links != nullptr ? 1 : 0;
        return true;
    }
    return false;
}

void SceneManagerUnlinkAtomic(QpAtomic* atomic) {
    TOVUAtomicPluginData* data = QpTOVUAtomicGetData(atomic);
    if (data == nullptr) return;
    while (KdNodeLink* link = data->links) {
        data->links = link->next;
        delete link;
    }
    data->inScene = 0;
}
