// The atomic extension that leads an atomic back to the handler that owns it.
#include <cstring>

#include "common/assert.h"
#include "framework/core/eventhandler/eventhandler.h"
#include "vandre/world/qpclump.h"

// Byte distance from the start of an atomic to the slot that holds its handler pointer. 0 means
// that no slot has been registered.
int32_t CEventHandler::iPlugin_Offset = 0;

namespace {

// The slot is a raw place inside a block the engine laid out, so the pointer is copied bytewise,
// which assumes nothing about alignment or about an object living there.
CEventHandler* ReadSlot(const void* atomic) {
    CEventHandler* handler;
    std::memcpy(&handler, static_cast<const char*>(atomic) + CEventHandler::iPlugin_Offset,
                sizeof(handler));
    return handler;
}

void WriteSlot(void* atomic, CEventHandler* handler) {
    std::memcpy(static_cast<char*>(atomic) + CEventHandler::iPlugin_Offset, &handler, sizeof(handler));
}

// Clears the slot of a new atomic, so GetAtomicEventHandler answers null until an owner is set.
void* AtomicConstructor(void* pObject, int32_t /*offset*/, int32_t /*size*/) {
    ZU_ASSERT(pObject);
    if (pObject != nullptr) WriteSlot(pObject, nullptr);
    return pObject;
}

// A copied atomic leads to the same handler as its source. Only the pointer is copied, so a copy
// that belongs to another handler needs its own SetAtomicEventHandler call.
void* AtomicCopy(void* pDstObject, const void* pSrcObject, int32_t /*offset*/, int32_t /*size*/) {
    ZU_ASSERT(pDstObject);
    ZU_ASSERT(pSrcObject);
    if (pDstObject != nullptr && pSrcObject != nullptr) WriteSlot(pDstObject, ReadSlot(pSrcObject));
    return pDstObject;
}

bool Attached() {
    const int32_t iPlugin_Offset = CEventHandler::iPlugin_Offset;
    ZU_ASSERT(iPlugin_Offset);
    return iPlugin_Offset > 0;
}

}  // namespace

bool CEventHandler::PluginAttach() {
    const int32_t offset = QpAtomicRegisterPlugin(static_cast<int32_t>(sizeof(CEventHandler*)),
                                                  EVENTHANDLER_ATOMIC_PLUGIN_ID, AtomicConstructor,
                                                  nullptr, AtomicCopy);
    // A negative offset is a failed registration, not a place to write to.
    iPlugin_Offset = offset > 0 ? offset : 0;
    // An offset of 48 is kept and gives true; -1 is stored as 0 and gives false, after which
    // Attached turns the accessors away.
    ZU_ASSERT(iPlugin_Offset);
    return iPlugin_Offset != 0;
}

void CEventHandler::SetAtomicEventHandler(void* pObject, CEventHandler* handler) {
    ZU_ASSERT(pObject);
    if (!Attached() || pObject == nullptr) return;
    WriteSlot(pObject, handler);
}

// Null has three meanings here: the extension is not attached, the atomic is null, or no owner was
// ever set.
CEventHandler* CEventHandler::GetAtomicEventHandler(const void* pObject) {
    ZU_ASSERT(pObject);
    if (!Attached() || pObject == nullptr) return nullptr;
    return ReadSlot(pObject);
}
