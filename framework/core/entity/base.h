#pragma once

// Base: the root of every behaviour and entity. Three parts, in order: the
// attribute handler (a packet configures it; the object's address is this
// part's), the event handler (it receives messages; a Base ignores them all)
// and the safe-pointer target (safe pointers to it go null when it dies).
// The object can be deleted through any of the three.
//
// A packet-made Base is constructed only inside the sim manager's creation
// of that very instance and registers under the packet's instance id; a
// code-made one registers under a given id or {0x0000BEEF x 4}. When
// registration fails (no free node) the constructor throws std::bad_alloc,
// the built parts are destroyed and nothing stays registered.
//
// Memory comes from the sim manager's entity allocator; the class operators
// answer null, never throw, when it has none.
//
// Main thread only.

#include <cstddef>
#include <cstdint>
#include <new>

#include "common/guid.h"
#include "common/safeptr.h"
#include "framework/core/attributehandler/attributehandler.h"
#include "framework/core/eventhandler/eventhandler.h"

enum : uint32_t { BASE_DEFAULT_ID_WORD = 0x0000BEEF };

class Base : public CAttributeHandler, public CEventHandler, public SafePtrTarget {
public:
    static const ClassID s_classId;  // "Base"

    explicit Base(const AttributePacket* pPacket);
    // With no GUID, {0x0000BEEF x 4}; `word` is the registration's stream handle.
    explicit Base(const Guid* pGuid = nullptr, uint32_t word = 0);
    ~Base() override;

    void HandleAttributes(const AttributePacket* pPacket) override;
    // Answers for the ids of the object's own chain of classes; a plain Base
    // answers for none.
    virtual bool QueryInterface(ClassID classId, void** ppInterface);
    void HandleEvents(const CMsg& msg) override;

    bool QueryInterfaceDefault(ClassID classId, void** ppInterface);

    // The object's answer for the id, or null.
    static void* QueryInterface(Base* pBase, ClassID classId);
    template <class T>
    static T* QueryInterface(Base* pBase, ClassID classId) {
        return static_cast<T*>(QueryInterface(pBase, classId));
    }
    // Asks only handlers that are a Base (flag 4); else null and false.
    static bool SafeQueryInterface(CAttributeHandler* pHandler, ClassID classId, void** ppInterface);

    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* pMemory) noexcept;
    static void* operator new(std::size_t, void* pStorage) noexcept { return pStorage; }
    static void operator delete(void*, void*) noexcept {}

    // The create function of the class "Base".
    static CAttributeHandler* Create(const AttributePacket* pPacket);

private:
    void MarkBase();
};

// The create-function pattern of every class: allocate with Base's operator,
// construct from the packet, free the memory when the constructor throws.
template <class T>
CAttributeHandler* CreateFromPacket(const AttributePacket* pPacket) {
    void* pMemory = Base::operator new(sizeof(T));
    if (pMemory == nullptr) return nullptr;
    try {
        return ::new (pMemory) T(pPacket);
    } catch (...) {
        Base::operator delete(pMemory);
        throw;
    }
}
