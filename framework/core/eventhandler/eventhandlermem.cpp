// The link and record pools, and the opening and closing of the message system.
#include "common/assert.h"
#include "framework/core/eventhandler/eventhandler.h"
#include "vandre/src/plcore/qvfreelist.h"
#include "vandre/src/plcore/qvmemory.h"
#include "vandre/src/qvengine.h"

namespace {

constexpr uint32_t poolAlignment = 16;
constexpr uint32_t poolHint = qvMEMHINTENGINE;

// A pool that already exists counts as success and keeps the block size it was made with, so the
// entriesPerBlock of a second call has no effect.
bool CreatePool(QvFreeList*& pFreeList, uint32_t entrySize, uint32_t entriesPerBlock) {
    if (pFreeList != nullptr) return true;
    pFreeList = QvFreeListCreate(entrySize, entriesPerBlock, poolAlignment, poolHint);
    ZU_ASSERT_MSG(pFreeList, "failed to allocate free list");
    return pFreeList != nullptr;
}

// A missing pool yields null here, and so does whatever null the engine's allocator returns. The
// class operator new passes that null straight on.
void* TakeEntry(QvFreeList* pFreeList) {
    ZU_CHECK_MSG(pFreeList, nullptr, "System not initialized, need to call 'InitMemHandler'");
    return QVSRCGLOBAL(objectAlloc)(pFreeList, poolHint);
}

void GiveEntry(QvFreeList* pFreeList, void* entry) {
    if (entry != nullptr && pFreeList != nullptr) QVSRCGLOBAL(objectFree)(pFreeList, entry);
}

// Called for an entry still in use while ClosePool walks the pool. It reports the leak, then adds
// one to the caller's counter, which reaches it through data; that counter is what keeps the pool
// from being destroyed.
void* ReportLeakedLink(void* entry, void* data) {
    ZU_FATAL("An event hasn't been UnLinked before calling CLinkedMsg::CloseMemHandler");
    ++*static_cast<uint32_t*>(data);
    return entry;
}

void* ReportLeakedRecord(void* entry, void* data) {
    [[maybe_unused]] const auto* record = static_cast<const CRegisteredMsgs*>(entry);
    ZU_FATAL("The following event hasn't been UnRegistered before calling: "
             "CRegisterMsgs::CloseMemHandler %s",
             record->m_pName != nullptr ? record->m_pName : "null");
    ++*static_cast<uint32_t*>(data);
    return entry;
}

template <class T>
struct PoolTraits;

template <>
struct PoolTraits<CLinkedMsg> {
    static constexpr uint32_t defaultEntriesPerBlock = 20;
    static constexpr QvFreeListCallback ReportLeak = ReportLeakedLink;
};

template <>
struct PoolTraits<CRegisteredMsgs> {
    static constexpr uint32_t defaultEntriesPerBlock = 10;
    static constexpr QvFreeListCallback ReportLeak = ReportLeakedRecord;
};

// Entries still in use are still reachable from the registry, so a pool that
// has any stays rather than leave the registry pointing into freed blocks.
bool ClosePool(QvFreeList*& pFreeList, QvFreeListCallback reportLeak) {
    // Closing a pool that was never made succeeds. Otherwise the walk comes first, because the
    // pool may be destroyed only when inUse is still 0: with two leaked entries the callback runs
    // twice, inUse becomes 2, and the pool and its pointer stay as they are.
    if (pFreeList == nullptr) return true;
    uint32_t inUse = 0;
    if (QvFreeListForAllUsed(pFreeList, reportLeak, &inUse) == nullptr || inUse != 0) return false;
    QvFreeListDestroy(pFreeList);
    pFreeList = nullptr;
    return true;
}

}  // namespace

// Because this operator is noexcept, a new expression that gets null from it skips the constructor
// and itself yields null. Code that creates a link or a record must therefore test the pointer.
template <class T>
void* CPooledEntry<T>::operator new(size_t /*size*/) noexcept {
    return TakeEntry(pFreeList);
}

template <class T>
void CPooledEntry<T>::operator delete(void* entry) noexcept {
    GiveEntry(pFreeList, entry);
}

template <class T>
bool CPooledEntry<T>::InitMemHandler(uint32_t entriesPerBlock) {
    // The entry size is fixed at sizeof(T) for the pool's whole life. For links, an argument of 0
    // gives 20 entries per block and an argument of 64 gives 64.
    return CreatePool(pFreeList, sizeof(T),
                      entriesPerBlock != 0 ? entriesPerBlock : PoolTraits<T>::defaultEntriesPerBlock);
}

template <class T>
bool CPooledEntry<T>::CloseMemHandler() {
    return ClosePool(pFreeList, PoolTraits<T>::ReportLeak);
}

// The member templates are defined in this source file, so other sources can link only to the
// instantiations made here. Another pooled class needs its own line here and its own PoolTraits.
template struct CPooledEntry<CLinkedMsg>;
template struct CPooledEntry<CRegisteredMsgs>;

// Both pools must exist before the first RegisterMsg, since registering a new name takes a record.
// If the record pool fails, the link pool is closed again, so a failed Open does not leave half of
// the system behind.
bool CEventHandler::Open(uint32_t linksPerBlock, uint32_t recordsPerBlock) {
    ZU_ASSERT_MSG(refCountEventHandlersCreated == 0,
                  "Open has been called after CEventHandlers have been instanced.");
    if (!CLinkedMsg::InitMemHandler(linksPerBlock)) return false;
    if (!CRegisteredMsgs::InitMemHandler(recordsPerBlock)) {
        CLinkedMsg::CloseMemHandler();
        return false;
    }
    RegisterMsg(iMsgDeleteEventHandler, "iMsgDeleteEventHandler", nullptr);
    RegisterMsg(iMsgDeleteEntity, "iMsgDeleteEntity", nullptr);
    RegisterMsg(iMsgOnDeleteEntity, "iMsgOnDeleteEntity", "CEventHandler*");
    return true;
}

void CEventHandler::Close() {
    // Live handlers still hold links and records; closing under them would
    // leave their destructors working on freed pools.
    ZU_CHECK_MSG(refCountEventHandlersCreated == 0, ,
                 "Close has been called before all instances of CEventHandler have been deleted.");
    // The framework's own three registrations go first; a record they still held would be reported
    // as a leak and keep the record pool open. The head node of a record is a member of it, not an
    // entry of the link pool, so it does not show up in the second check.
    UnRegisterMsg(iMsgDeleteEventHandler);
    UnRegisterMsg(iMsgDeleteEntity);
    UnRegisterMsg(iMsgOnDeleteEntity);
    CRegisteredMsgs::CloseMemHandler();
    CLinkedMsg::CloseMemHandler();
}
