#pragma once

// The allocator interface that every manager, library and container receives
// at construction, with its chain of allocation parameters.

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace Zu::Allocator {

enum AllocParamType : uint32_t {
    ALLOC_PARAM_NONE = 0,
    ALLOC_PARAM_NAME = 1,         // value: text, a name for the memory reports
    ALLOC_PARAM_ALIGNMENT = 2,    // value: alignment in bytes, a power of two
    ALLOC_PARAM_ALIGN_OFFSET = 3, // value: offset inside the block where the alignment holds
    ALLOC_PARAM_FLAGS = 4,        // value: 1, the general allocator's high-memory flag
    ALLOC_PARAM_FILE = 5,         // value: text, source path of the request
    ALLOC_PARAM_LINE = 6,         // value: source line of the request
    ALLOC_PARAM_SECONDARY = 0x10001,
};

// One record of a parameter chain, built on the caller's stack for one request.
// The value is pointer-sized because the text codes carry an address.
struct AllocParam {
    uint32_t m_type;
    uintptr_t m_value;
    AllocParam* m_pNext;

    AllocParam() : m_type(ALLOC_PARAM_NONE), m_value(0), m_pNext(nullptr) {}
    template <class T, std::enable_if_t<std::is_integral_v<T> || std::is_enum_v<T>, int> = 0>
    AllocParam(uint32_t type, T value)
        : m_type(type), m_value(static_cast<uintptr_t>(value)), m_pNext(nullptr) {}
    AllocParam(uint32_t type, const char* text)
        : m_type(type), m_value(reinterpret_cast<uintptr_t>(text)), m_pNext(nullptr) {}

    // Links `other` in front of this record and returns it: a.Chain(b) gives b, a.
    AllocParam& Chain(AllocParam& other) {
        other.m_pNext = this;
        return other;
    }
};

class IAllocator {
public:
    virtual void* Alloc(uint32_t size, AllocParam* params) = 0;
    // `size` is the size asked for, or 0 when the caller does not know it.
    virtual void Free(void* block, uint32_t size) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;
    virtual ~IAllocator() = default;
};

// The second allocator interface, for callers that describe a request by a
// name, flags and an explicit alignment rather than by a parameter chain.
// Objects are never destroyed through it.
class ICoreAllocator {
public:
    // `alignmentOffset`: the position inside the block that must be aligned.
    virtual void* Alloc(uint32_t size, const char* name, uint32_t flags, uint32_t alignment,
                        uint32_t alignmentOffset) = 0;
    virtual void* Alloc(uint32_t size, const char* name, uint32_t flags) = 0;
    virtual void Free(void* block, uint32_t size) = 0;

protected:
    ~ICoreAllocator() = default;
};

// Takes its blocks from the program's global operator new.
class DefaultIAllocator : public IAllocator {
public:
    DefaultIAllocator() : m_refCount(0) {}
    ~DefaultIAllocator() override;
    void* Alloc(uint32_t size, AllocParam* params) override;
    void Free(void* block, uint32_t size) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

private:
    uint32_t m_refCount;
};

// The allocator the common library itself uses: the static DefaultIAllocator
// until another one is set.
IAllocator* GetDefaultAllocator();
void SetCommonAllocator(IAllocator* allocator);

inline void* PlacementNew(size_t /*size*/, void* storage) { return storage; }

// Keeps a private, compact copy of a parameter chain in one block of its allocator.
class TVPContainer {
public:
    TVPContainer(AllocParam* list, IAllocator* allocator);
    ~TVPContainer();
    TVPContainer(const TVPContainer&) = delete;
    TVPContainer& operator=(const TVPContainer&) = delete;

    static AllocParam* CopyList(AllocParam* list, IAllocator* allocator);
    AllocParam* Get() const;
    IAllocator* GetAllocator() const { return m_pAllocator; }

private:
    AllocParam* m_pData;
    IAllocator* m_pAllocator;
};

}  // namespace Zu::Allocator

using Zu::Allocator::AllocParam;
using Zu::Allocator::DefaultIAllocator;
using Zu::Allocator::GetDefaultAllocator;
using Zu::Allocator::ICoreAllocator;
using Zu::Allocator::IAllocator;
using Zu::Allocator::PlacementNew;
using Zu::Allocator::SetCommonAllocator;
using Zu::Allocator::TVPContainer;
