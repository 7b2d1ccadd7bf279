/*
 * Supplies a default allocator backed by the heap, the program-wide choice of allocator, and owned
 * copies of parameter chains. GetDefaultAllocator picks the static default whenever none is set,
 * so setting null brings it back on the next call. A container holds one reference on its
 * allocator from construction to destruction and keeps its chain in a single block taken from it.
 */
#include "common/allocator.h"

#include <new>

#include "common/assert.h"

namespace Zu::Allocator {

namespace {
// Made on first use: containers that other static initialisers build (the
// resource handlers' table, say) ask for it before this file's own statics
// would have been made, and it outlives every one of them.
DefaultIAllocator& DefaultAllocator() {
    static DefaultIAllocator s_allocator;
    return s_allocator;
}
IAllocator* g_commonAllocator = nullptr;
AllocParam g_emptyParam;
}  // namespace

DefaultIAllocator::~DefaultIAllocator() { ZU_ASSERT(m_refCount == 0); }

// The last alignment record in the chain wins. The mask needs a power of two: 16 gives 15, so an
// address ending in hex 8 trips the assertion. A failed allocation passes the check and is
// returned as null.
void* DefaultIAllocator::Alloc(uint32_t size, AllocParam* params) {
    uint32_t alignment = 4;
    for (AllocParam* p = params; p != nullptr; p = p->m_pNext)
        if (p->m_type == ALLOC_PARAM_ALIGNMENT) alignment = static_cast<uint32_t>(p->m_value);
    void* pBlock = ::operator new(size, std::nothrow);
    ZU_ASSERT(!( (size_t)pBlock & ( alignment - 1 ) ));
    return pBlock;
}

void DefaultIAllocator::Free(void* block, uint32_t /*size*/) { ::operator delete(block); }

uint32_t DefaultIAllocator::AddRef() { return ++m_refCount; }

uint32_t DefaultIAllocator::Release() {
    if (m_refCount != 0) --m_refCount;
    return m_refCount;
}

IAllocator* GetDefaultAllocator() {
    if (g_commonAllocator == nullptr) g_commonAllocator = &DefaultAllocator();
    return g_commonAllocator;
}

void SetCommonAllocator(IAllocator* allocator) { g_commonAllocator = allocator; }

TVPContainer::TVPContainer(AllocParam* list, IAllocator* allocator)
    : m_pData(nullptr), m_pAllocator(allocator) {
    ZU_ASSERT(allocator);
    if (m_pAllocator == nullptr) return;
    m_pAllocator->AddRef();
    m_pData = CopyList(list, allocator);
}

// A null list or a lone empty record takes no block, and Get then answers with the shared empty
// record. Text values are copied as addresses, so the strings must outlive the copy.
AllocParam* TVPContainer::CopyList(AllocParam* list, IAllocator* pAllocator) {
    if (list == nullptr || (list->m_type == ALLOC_PARAM_NONE && list->m_pNext == nullptr))
        return nullptr;
    ZU_ASSERT(pAllocator);
    if (pAllocator == nullptr) return nullptr;
    uint32_t count = 0;
    for (AllocParam* p = list; p != nullptr; p = p->m_pNext) ++count;
    AllocParam empty;
    auto* pRet = static_cast<AllocParam*>(
        pAllocator->Alloc(count * static_cast<uint32_t>(sizeof(AllocParam)), &empty));
    ZU_ASSERT(pRet);
    if (pRet == nullptr) return nullptr;
    uint32_t i = 0;
    for (AllocParam* p = list; p != nullptr; p = p->m_pNext, ++i) {
        new (&pRet[i]) AllocParam(p->m_type, p->m_value);
        pRet[i].m_pNext = (i + 1 < count) ? &pRet[i + 1] : nullptr;
    }
    return pRet;
}

AllocParam* TVPContainer::Get() const { return m_pData ? m_pData : &g_emptyParam; }

TVPContainer::~TVPContainer() {
    if (m_pData != nullptr) {
        ZU_ASSERT(m_pAllocator);
        if (m_pAllocator) m_pAllocator->Free(m_pData, 0);
    }
    // Comes after the block is freed, because this may be the last reference keeping the allocator
    // alive.
    if (m_pAllocator) m_pAllocator->Release();
}

}  // namespace Zu::Allocator
