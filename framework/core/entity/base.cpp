// Base: construction and registration, destruction, memory and casts.

#include "framework/core/entity/base.h"

#include <new>

#include "common/assert.h"
#include "framework/core/simmanager/simmanager.h"

// Gives simulation objects their registration, memory and interface queries. Each constructor
// marks the object as a Base, then registers it with the SimManager singleton under its id. Heap
// memory comes from that manager's base allocator, so the manager must exist before the first Base
// is created and outlast the last one. Interface queries are refused here by default.
const ClassID Base::s_classId = "Base";

Base::Base(const AttributePacket* pPacket) {
    MarkBase();
    const Guid id = pPacket->GetInstanceId();
    // A throw here destroys the parts already built without running ~Base; a new expression then
    // returns the memory through operator delete below.
    if (!SimManager::GetSingleton().AddSpawningAttributeHandler(id, this)) throw std::bad_alloc();
}

Base::Base(const Guid* pGuid, uint32_t word) {
    MarkBase();
    const Guid id = pGuid != nullptr ? *pGuid
                                     : Guid(BASE_DEFAULT_ID_WORD, BASE_DEFAULT_ID_WORD, BASE_DEFAULT_ID_WORD,
                                            BASE_DEFAULT_ID_WORD);
    if (!SimManager::GetSingleton().AddAttributeHandler(id, this, word)) throw std::bad_alloc();
}

// The parts are destroyed in reverse order by the language: safe pointers
// cleared first, then the event handler, then the attribute handler, which
// leaves the sim manager's records.
Base::~Base() = default;

void Base::MarkBase() {
    SetAttributeHandlerFlags(uATTRIBUTEHANDLER_FLAG_BASE);
    m_flags |= EVENTHANDLER_FLAG_BASE;
}

void Base::HandleAttributes(const AttributePacket* pPacket) { CAttributeHandler::HandleAttributes(pPacket); }

bool Base::QueryInterface(ClassID classId, void** ppInterface) {
    return QueryInterfaceDefault(classId, ppInterface);
}

bool Base::QueryInterfaceDefault(ClassID, void** ppInterface) {
    if (ppInterface != nullptr) *ppInterface = nullptr;
    return false;
}

void Base::HandleEvents(const CMsg&) {}

void* Base::QueryInterface(Base* pBase, ClassID classId) {
    ZU_CHECK(pBase, nullptr);
    void* pInterface = nullptr;
    return pBase->QueryInterface(classId, &pInterface) ? pInterface : nullptr;
}

bool Base::SafeQueryInterface(CAttributeHandler* pHandler, ClassID classId, void** ppInterface) {
    // The flag set by MarkBase is what justifies the static_cast below, which checks nothing at
    // run time. Null is tested first because reading the flags needs an object.
    if (pHandler == nullptr || (pHandler->GetAttributeHandlerFlags() & uATTRIBUTEHANDLER_FLAG_BASE) == 0) {
        if (ppInterface != nullptr) *ppInterface = nullptr;
        return false;
    }
    return static_cast<Base*>(pHandler)->QueryInterface(classId, ppInterface);
}

// Because this is noexcept, a null result makes the new expression skip the constructor and yield
// null, so callers must test for it.
void* Base::operator new(std::size_t size) noexcept {
    SimManager* pSim = SimManager::GetSingletonPtr();
    ZU_ASSERT(pSim);
    // Alloc takes a 32-bit size: without this limit a request of 0x100000010 bytes would be cut to
    // 16.
    if (pSim == nullptr || size > UINT32_MAX) return nullptr;
    AllocParam none;
    return pSim->GetBaseAllocator()->Alloc(static_cast<uint32_t>(size), &none);
}

void Base::operator delete(void* pMemory) noexcept {
    if (pMemory == nullptr) return;
    SimManager* pSim = SimManager::GetSingletonPtr();
    ZU_ASSERT(pSim);
    if (pSim != nullptr) pSim->GetBaseAllocator()->Free(pMemory, 0);
}

CAttributeHandler* Base::Create(const AttributePacket* pPacket) { return CreateFromPacket<Base>(pPacket); }
