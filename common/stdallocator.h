/*
 * Each adapter holds one reference on its allocator and owns its own copy of the chain, which is
 * allocated from that same allocator. Copying, converting to another element type and assigning
 * all take a new reference and a new chain copy, and Drop gives both back. Blocks pass through
 * allocate and deallocate with their byte size worked out from the element count.
 */
#pragma once

// The allocator type that lets a standard container take its memory from an
// IAllocator, with a private copy of a parameter chain for every request.

#include <cstddef>
#include <cstdint>
#include <new>

#include "common/allocator.h"
#include "common/assert.h"

template <typename T>
class StlIAllocatorAdapter {
public:
    typedef T value_type;
    typedef T* pointer;
    typedef const T* const_pointer;
    typedef T& reference;
    typedef const T& const_reference;
    typedef std::size_t size_type;
    typedef std::ptrdiff_t difference_type;

    // Containers such as std::list allocate nodes rather than T; they rebind to the node type and
    // use the converting constructor below.
    template <typename U>
    struct rebind {
        typedef StlIAllocatorAdapter<U> other;
    };

    explicit StlIAllocatorAdapter(IAllocator* pAllocator, AllocParam* pParams = nullptr)
        : m_pAllocator(pAllocator), m_pParams(nullptr) {
        ZU_ASSERT(pAllocator);
        if (m_pAllocator == nullptr) return;
        // The reference comes first, since the chain copy is allocated from this allocator.
        m_pAllocator->AddRef();
        if (pParams != nullptr) m_pParams = TVPContainer::CopyList(pParams, m_pAllocator);
    }

    StlIAllocatorAdapter(const StlIAllocatorAdapter& other)
        : StlIAllocatorAdapter(other.m_pAllocator, other.m_pParams) {}

    template <typename U>
    StlIAllocatorAdapter(const StlIAllocatorAdapter<U>& other)
        : StlIAllocatorAdapter(other.GetAllocator(), other.GetParams()) {}

    StlIAllocatorAdapter& operator=(const StlIAllocatorAdapter& other) {
        if (this == &other) return *this;
        IAllocator* pAllocator = other.m_pAllocator;
        AllocParam* pParams = nullptr;
        if (pAllocator != nullptr) {
            // The new reference and chain are taken before Drop, so an allocator shared by both
            // sides never loses its last reference in between.
            pAllocator->AddRef();
            if (other.m_pParams != nullptr)
                pParams = TVPContainer::CopyList(other.m_pParams, pAllocator);
        }
        Drop();
        m_pAllocator = pAllocator;
        m_pParams = pParams;
        return *this;
    }

    ~StlIAllocatorAdapter() {
        ZU_ASSERT(m_pAllocator);
        Drop();
    }

    // A container cannot be handed null: a refused request throws, as the
    // standard containers expect, and leaves the container as it was.
    T* allocate(std::size_t n) {
        ZU_ASSERT(m_pAllocator);
        // The byte count must fit in 32 bits: for an 8-byte T the largest n is 536870911.
        if (m_pAllocator == nullptr || n > 0xFFFFFFFFu / sizeof(T)) throw std::bad_alloc();
        AllocParam empty;
        void* pBlock = m_pAllocator->Alloc(static_cast<uint32_t>(n * sizeof(T)),
                                           m_pParams ? m_pParams : &empty);
        if (pBlock == nullptr) throw std::bad_alloc();
        return static_cast<T*>(pBlock);
    }

    // n must be the count given to allocate, because the byte size is rebuilt from it.
    void deallocate(T* p, std::size_t n) {
        ZU_ASSERT(m_pAllocator);
        if (m_pAllocator == nullptr || p == nullptr) return;
        m_pAllocator->Free(p, static_cast<uint32_t>(n * sizeof(T)));
    }

    IAllocator* GetAllocator() const { return m_pAllocator; }
    AllocParam* GetParams() const { return m_pParams; }

    template <typename U>
    bool operator==(const StlIAllocatorAdapter<U>& other) const {
        // Parameters do not matter here: equality means that one adapter may free what the other
        // allocated.
        return m_pAllocator == other.GetAllocator();
    }
    template <typename U>
    bool operator!=(const StlIAllocatorAdapter<U>& other) const {
        return m_pAllocator != other.GetAllocator();
    }

private:
    // The chain goes back before Release, which may end the allocator's life. The cleared members
    // make a second call do nothing.
    void Drop() {
        if (m_pAllocator == nullptr) return;
        if (m_pParams != nullptr) m_pAllocator->Free(m_pParams, 0);
        m_pAllocator->Release();
        m_pParams = nullptr;
        m_pAllocator = nullptr;
    }

    IAllocator* m_pAllocator;
    AllocParam* m_pParams;  // the private chain copy, or null
};
