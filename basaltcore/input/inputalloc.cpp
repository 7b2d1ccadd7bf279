/*
 * Holds the input package's one allocator and passes the package's memory requests to it.
 * SetAllocator has to come first: until then, and again after iReleaseAllocator, iAlloc answers
 * null and iFree gives nothing back. One reference is held while the allocator is set, and blocks
 * must be returned before it is dropped.
 */
#include "basaltcore/input/inputalloc.h"

#include "basaltcore/debug/abort.h"

namespace BasaltInput {

namespace {
Zu::Allocator::IAllocator* g_allocator = nullptr;
}  // namespace

void SetAllocator(Zu::Allocator::IAllocator* allocator) {
    if (allocator == nullptr) {
        BASALT_abortmessage("Error: null alloctor!\n");
        return;
    }
    // The new one first, so setting the allocator already in use keeps it alive.
    allocator->AddRef();
    if (g_allocator != nullptr) g_allocator->Release();
    g_allocator = allocator;
}

Zu::Allocator::IAllocator* GetAllocator() { return g_allocator; }

void iReleaseAllocator() {
    if (g_allocator != nullptr) g_allocator->Release();
    g_allocator = nullptr;
}

void* iAlloc(uint32_t size, const char* name, uint32_t alignOffset) {
    if (g_allocator == nullptr) {
        BASALT_abortmessage("Error: alloctor NOT defined!\n");
        return nullptr;
    }
    using Zu::Allocator::AllocParam;
    AllocParam flags(Zu::Allocator::ALLOC_PARAM_FLAGS, 0u);
    // For a counted array alignOffset is 8, so the allocator is asked for a block whose address
    // plus 8 is a multiple of 16.
    AllocParam offset(Zu::Allocator::ALLOC_PARAM_ALIGN_OFFSET, alignOffset);
    AllocParam alignment(Zu::Allocator::ALLOC_PARAM_ALIGNMENT, kInputAlignment);
    AllocParam label(Zu::Allocator::ALLOC_PARAM_NAME, name);
    return g_allocator->Alloc(size, &flags.Chain(offset).Chain(alignment).Chain(label));
}

void iFree(void* block, uint32_t size) {
    if (block == nullptr) return;
    if (g_allocator == nullptr) {
        BASALT_abortmessage("Error: alloctor NOT defined!\n");
        return;
    }
    g_allocator->Free(block, size);
}

}  // namespace BasaltInput
