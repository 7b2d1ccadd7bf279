// The material extension naming an event object, the counted material lists
// and their shared node free list.
#include "framework/toolkits/world/materialevent.h"

#include <cstring>
#include <new>

#include "common/assert.h"
#include "vandre/src/plcore/qvfreelist.h"
#include "vandre/src/qvengine.h"
#include "vandre/world/qpclump.h"
#include "vandre/world/qpgeometry.h"
#include "vandre/world/qpmaterial.h"

// Ties materials and event objects together from both sides: a material's extension points at one
// event object, and each object keeps a doubly linked, counted list of materials. The sides are
// set separately, so AddMaterial does not touch the extension and SetMaterialEvent does not touch
// the list. Engine callbacks clear the pointer in new materials and pass copies and destructions
// on to the object. List nodes come from a shared free list that lives as long as any event object
// does.
struct CMaterialEvent::ListNode {
    ListNode* pNext;
    ListNode* pPrev;  // null for the head
    QpMaterial* pMaterial;
    uint32_t refCount;
};

namespace {

struct MaterialEventModule {
    // 0 stands for not attached: SetMaterialEvent then refuses and GetMaterialEvent answers null.
    int32_t pluginOffset = 0;
    QvFreeList* pNodeFreeList = nullptr;
    // Going from 0 to 1 creates the node free list, going from 1 to 0 destroys it.
    uint32_t liveObjects = 0;
};
MaterialEventModule g_module;

// Returns a reference so that callers can read or assign the pointer in place. Neither the
// material nor the offset is checked here.
CMaterialEvent*& ExtensionOf(void* pMaterial, int32_t offset) {
    return *reinterpret_cast<CMaterialEvent**>(static_cast<uint8_t*>(pMaterial) + offset);
}

void* ExtensionConstruct(void* pMaterial, int32_t offset, int32_t) {
    ExtensionOf(pMaterial, offset) = nullptr;
    return pMaterial;
}

void* ExtensionDestruct(void* pMaterial, int32_t offset, int32_t) {
    // Only the object is told; its list is left alone. OnDestroy has to drop the material's node,
    // since the destructor of CMaterialEvent reads every material still listed.
    if (CMaterialEvent* pEvent = ExtensionOf(pMaterial, offset))
        pEvent->OnDestroy(static_cast<QpMaterial*>(pMaterial));
    return pMaterial;
}

// Both materials name the same object; it hears of the copy, source first.
void* ExtensionCopy(void* pCopy, const void* pSource, int32_t offset, int32_t) {
    CMaterialEvent* pEvent = ExtensionOf(const_cast<void*>(pSource), offset);
    // Set before OnCopy runs, so the handler already finds the object through the copy. Listing
    // the copy is left to the handler.
    ExtensionOf(pCopy, offset) = pEvent;
    if (pEvent != nullptr)
        pEvent->OnCopy(static_cast<QpMaterial*>(const_cast<void*>(pSource)), static_cast<QpMaterial*>(pCopy));
    return pCopy;
}

}  // namespace

bool CMaterialEvent::PluginAttach() {
    // The offset of an earlier engine start is stale once that engine closed:
    // the engine's own registry tells whether this one has the extension.
    const bool attached = QpMaterialGetPluginOffset(PLUGIN_ID) >= 0;
    ZU_CHECK_MSG(!attached, false, "!iCMaterialEventPlugin_Offset");
    const int32_t offset = QpMaterialRegisterPlugin(static_cast<int32_t>(sizeof(CMaterialEvent*)), PLUGIN_ID,
                                                    ExtensionConstruct, ExtensionDestruct, ExtensionCopy);
    // A failed registration and offset 0 both become 0, the one value the accessors test for.
    g_module.pluginOffset = offset > 0 ? offset : 0;
    return g_module.pluginOffset != 0;
}

int32_t CMaterialEvent::GetPluginOffset() { return g_module.pluginOffset; }

void CMaterialEvent::SetMaterialEvent(QpMaterial* pMaterial, CMaterialEvent* pEvent) {
    ZU_CHECK(pMaterial && g_module.pluginOffset, );
    ExtensionOf(pMaterial, g_module.pluginOffset) = pEvent;
}

CMaterialEvent* CMaterialEvent::GetMaterialEvent(const QpMaterial* pMaterial) {
    if (pMaterial == nullptr || g_module.pluginOffset == 0) return nullptr;
    return ExtensionOf(const_cast<QpMaterial*>(pMaterial), g_module.pluginOffset);
}

QvFreeList* CMaterialEvent::GetNodeFreeList() { return g_module.pNodeFreeList; }

CMaterialEvent::CMaterialEvent() {
    if (g_module.liveObjects++ == 0)
        g_module.pNodeFreeList = QvFreeListCreate(sizeof(ListNode), NODES_PER_BLOCK, alignof(ListNode), NODE_MEMORY_HINT);
}

CMaterialEvent::~CMaterialEvent() {
    // A subclass should have emptied its list; materials left on it must not
    // keep naming an object that is going.
    while (m_pHead != nullptr) {
        ListNode* pNode = m_pHead;
        // Another event object may have claimed the material since it was listed; its pointer must
        // survive, so only one equal to this is cleared.
        if (GetMaterialEvent(pNode->pMaterial) == this) SetMaterialEvent(pNode->pMaterial, nullptr);
        Unlink(pNode);
    }
    // Has to follow the loop above, because Unlink returns nodes to the very list destroyed here.
    // The null test covers a creation that failed in the constructor.
    if (--g_module.liveObjects == 0 && g_module.pNodeFreeList != nullptr) {
        QvFreeListDestroy(g_module.pNodeFreeList);
        g_module.pNodeFreeList = nullptr;
    }
}

CMaterialEvent::ListNode* CMaterialEvent::FindNode(const QpMaterial* pMaterial) const {
    for (ListNode* pNode = m_pHead; pNode != nullptr; pNode = pNode->pNext)
        if (pNode->pMaterial == pMaterial) return pNode;
    return nullptr;
}

bool CMaterialEvent::AddMaterial(QpMaterial* pMaterial) {
    if (ListNode* pNode = FindNode(pMaterial)) {
        // A repeated add takes no new node but must be matched by its own removal: after two adds,
        // one RemoveMaterial leaves the count at 1 and the second unlinks the node.
        ++pNode->refCount;
        return true;
    }
    void* pEntry = g_module.pNodeFreeList != nullptr
                       ? QVSRCGLOBAL(objectAlloc)(g_module.pNodeFreeList, NODE_MEMORY_HINT)
                       : nullptr;
    ZU_CHECK_MSG(pEntry, false, "Failed to create new node in material list");
    // The new node becomes the head: it points forward to the old head and has no predecessor,
    // which is how Unlink recognises a head.
    ListNode* pNode = new (pEntry) ListNode{m_pHead, nullptr, pMaterial, 1};
    if (m_pHead != nullptr) m_pHead->pPrev = pNode;
    m_pHead = pNode;
    return true;
}

void CMaterialEvent::RemoveMaterial(QpMaterial* pMaterial) {
    ListNode* pNode = FindNode(pMaterial);
    if (pNode == nullptr) return;
    // A listed count is at least 1, so this unsigned decrement reaches 0 without wrapping.
    if (--pNode->refCount < 1) Unlink(pNode);
}

// Drops every node whatever its count. Unlike the destructor, it leaves the materials' extensions
// naming this object.
void CMaterialEvent::ClearMaterials() {
    while (m_pHead != nullptr) Unlink(m_pHead);
}

void CMaterialEvent::ForAllMaterials(void (*callback)(QpMaterial*, CMaterialEvent*)) {
    for (ListNode* pNode = m_pHead; pNode != nullptr;) {
        // Read before the call so that the callback may remove the material it is given. Removing
        // the following one would leave pNext at a freed node.
        ListNode* pNext = pNode->pNext;
        callback(pNode->pMaterial, this);
        pNode = pNext;
    }
}

uint32_t CMaterialEvent::GetMaterialCount(const QpMaterial* pMaterial) const {
    const ListNode* pNode = FindNode(pMaterial);
    return pNode != nullptr ? pNode->refCount : 0;
}

void CMaterialEvent::Unlink(ListNode* pNode) {
    if (pNode->pPrev != nullptr) pNode->pPrev->pNext = pNode->pNext;
    else m_pHead = pNode->pNext;
    if (pNode->pNext != nullptr) pNode->pNext->pPrev = pNode->pPrev;
    // Comes last because the links are read from the node until here.
    QVSRCGLOBAL(objectFree)(g_module.pNodeFreeList, pNode);
}

// Visits materials geometry by geometry without filtering repeats: one used by two atomics reaches
// the callback twice.
void ClumpForAllBaseMaterials(QpClump* pClump, QpMaterialCallBack callback, void* data) {
    // The callbacks are plain function pointers and can't capture, so the state travels through
    // their data argument.
    struct Walk {
        QpMaterialCallBack callback;
        void* data;
        bool stopped;
    } walk{callback, data, false};
    QpClumpForAllAtomics(
        pClump,
        [](QpAtomic* pAtomic, void* pWalk) -> QpAtomic* {
            auto* w = static_cast<Walk*>(pWalk);
            QpGeometry* pGeometry = QpAtomicGetGeometry(pAtomic);
            // An atomic without geometry is skipped; returning null here would end the walk for
            // the whole clump.
            if (pGeometry == nullptr) return pAtomic;
            // Every material is visited unless the callback stops the walk.
            struct Inner {
                Walk* walk;
                bool completed;
            } inner{w, true};
            QpGeometryForAllMaterials(
                pGeometry,
                [](QpMaterial* pMaterial, void* pInner) -> QpMaterial* {
                    auto* in = static_cast<Inner*>(pInner);
                    QpMaterial* result = in->walk->callback(pMaterial, in->walk->data);
                    // Records the early stop, which the outer callback turns into a stop of the
                    // clump walk, leaving the remaining atomics unvisited.
                    if (result == nullptr) in->completed = false;
                    return result;
                },
                &inner);
            ZU_ASSERT_MSG(inner.completed, "AtomicCallForAllGeometry failed");
            if (!inner.completed) {
                w->stopped = true;
                return nullptr;
            }
            return pAtomic;
        },
        &walk);
    ZU_ASSERT_MSG(!walk.stopped, "ClumpCallForAllBaseMaterials failed");
}
