#pragma once

// Material events: objects that change engine materials they do not own (an
// environment map setting the reflection frame of a model's materials) hear
// when such a material is copied or destroyed. A material names at most one
// event object through its extension; the object keeps a counted list of
// the materials it touched. The list nodes come from one free list shared by
// every event object, made with the first and gone with the last. Main
// thread only.

#include <cstdint>

#include "vandre/world/qpgeometry.h"

struct QpClump;
struct QvFreeList;

class CMaterialEvent {
public:
    enum : uint32_t {
        PLUGIN_ID = 2046,
        // The node free list: entries per block and its memory hint.
        NODES_PER_BLOCK = 10,
        NODE_MEMORY_HINT = 0x40000,
    };

    // Registers the material extension once per engine: a second call asserts
    // and registers nothing. True when the engine accepted it.
    static bool PluginAttach();
    // The event object a material names, or null.
    static void SetMaterialEvent(QpMaterial* pMaterial, CMaterialEvent* pEvent);
    static CMaterialEvent* GetMaterialEvent(const QpMaterial* pMaterial);

    CMaterialEvent();
    // Listed materials still naming this object forget it; their nodes go back.
    virtual ~CMaterialEvent();

    virtual void OnCreate(QpMaterial* pMaterial) = 0;
    virtual void OnCopy(QpMaterial* pSource, QpMaterial* pCopy) = 0;
    virtual void OnDestroy(QpMaterial* pMaterial) = 0;

    // A listed material has its count raised; false when no node can be had.
    bool AddMaterial(QpMaterial* pMaterial);
    // Lowers the count; at 0 the node goes back. An unlisted material is ignored.
    void RemoveMaterial(QpMaterial* pMaterial);
    void ClearMaterials();
    void ForAllMaterials(void (*callback)(QpMaterial* pMaterial, CMaterialEvent* pEvent));
    // The listed count of a material, 0 when unlisted.
    uint32_t GetMaterialCount(const QpMaterial* pMaterial) const;

    CMaterialEvent(const CMaterialEvent&) = delete;
    CMaterialEvent& operator=(const CMaterialEvent&) = delete;

    // The shared node free list while event objects live, else null.
    static QvFreeList* GetNodeFreeList();
    static int32_t GetPluginOffset();

private:
    struct ListNode;
    ListNode* FindNode(const QpMaterial* pMaterial) const;
    void Unlink(ListNode* pNode);

    ListNode* m_pHead = nullptr;
};

// Every material of every atomic's geometry, with data; an iteration the
// callback stops is reported.
void ClumpForAllBaseMaterials(QpClump* pClump, QpMaterialCallBack callback, void* data);
