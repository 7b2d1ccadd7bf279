#pragma once

// Plain heap hooks for the video library's system object and an allocator
// for the shape library, both honouring the alignment and alignment offset a
// request asks for (16 when none); for fuzz targets and benchmarks, which
// need no log. Blocks above `maxBlock` are refused.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/allocator.h"
#include "trellis/shape/graphobject.h"
#include "vidra/source/decoder/cmn/vidrasys.h"

namespace vidratest {

inline uint32_t& MaxHeapBlock() {
    static uint32_t max = UINT32_MAX;
    return max;
}

// The raw block's address is kept in front of the aligned one.
inline void* AlignedHeapAlloc(const char*, uint32_t size, uint32_t alignment, uint32_t offset, uint32_t) {
    if (size > MaxHeapBlock()) return nullptr;
    const uintptr_t align = alignment != 0 ? alignment : 16;
    auto* raw = static_cast<uint8_t*>(std::malloc(size + align + offset + sizeof(void*)));
    if (raw == nullptr) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw) + sizeof(void*) + offset;
    uint8_t* block = reinterpret_cast<uint8_t*>((start + align - 1) / align * align - offset);
    std::memcpy(block - sizeof(void*), &raw, sizeof raw);
    return block;
}

inline void AlignedHeapFree(void* block) {
    if (block == nullptr) return;
    void* raw = nullptr;
    std::memcpy(&raw, static_cast<uint8_t*>(block) - sizeof(void*), sizeof raw);
    std::free(raw);
}

class AlignedShapeAllocator : public Zu::Allocator::IAllocator {
public:
    void* Alloc(uint32_t size, Zu::Allocator::AllocParam* params) override {
        uint32_t alignment = 0, offset = 0;
        for (auto* p = params; p != nullptr; p = p->m_pNext) {
            if (p->m_type == Zu::Allocator::ALLOC_PARAM_ALIGNMENT) alignment = static_cast<uint32_t>(p->m_value);
            if (p->m_type == Zu::Allocator::ALLOC_PARAM_ALIGN_OFFSET) offset = static_cast<uint32_t>(p->m_value);
        }
        return AlignedHeapAlloc(nullptr, size, alignment, offset, 0);
    }
    void Free(void* block, uint32_t) override { AlignedHeapFree(block); }
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
};

// Installs the hooks and a shape allocator that lives as long as the program.
inline void InstallAlignedHeap(uint32_t maxBlock = UINT32_MAX) {
    static AlignedShapeAllocator shapes;
    MaxHeapBlock() = maxBlock;
    Vidra::vidra_sys.m_AllocHook = &AlignedHeapAlloc;
    Vidra::vidra_sys.m_FreeHook = &AlignedHeapFree;
    Trellis::GraphObject::SetAllocator(&shapes);
}

}  // namespace vidratest
