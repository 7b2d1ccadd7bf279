/*
 * Keeps the allocator and the error handler that the shape library works through, in two
 * file-level variables. Allocation turns its arguments into a linked parameter chain for the
 * installed allocator, and a missing allocator is reported through the same handler as a failed
 * check. SetAllocator therefore has to come before the first allocation, while errors can be
 * reported at once because a default handler is in place.
 */
#include "trellis/shape/graphobject.h"

#include <cstdio>

#include "common/debugoutput.h"
#include "platform/debugmon/debugmon.h"

namespace Trellis {

namespace {
IAllocator* g_allocator = nullptr;
// Never null: SetErrorHandler swaps null for the default, so ReportError calls it without a test.
ErrorHandler g_errorHandler = DefaultErrorHandler;
}  // namespace

void GraphObject::SetAllocator(IAllocator* allocator) { g_allocator = allocator; }

IAllocator* GraphObject::GetAllocator() { return g_allocator; }

void* MemObject::sAlloc(const char* name, uint32_t size, uint32_t alignment,
                        uint32_t alignmentOffset, uint32_t tag, const char* file, uint32_t line) {
    if (g_allocator == nullptr) {
        ReportError(
            "MemObject::sAlloc -- Allocator not defined, call GraphObject::SetAllocator before "
            "calling any Trellis functions requiring memory allocation\n");
        return nullptr;
    }
    using namespace Zu::Allocator;
    AllocParam params[6] = {
        AllocParam(ALLOC_PARAM_NAME, name),
        AllocParam(ALLOC_PARAM_ALIGNMENT, alignment),
        AllocParam(ALLOC_PARAM_ALIGN_OFFSET, alignmentOffset),
        AllocParam(ALLOC_PARAM_FLAGS, tag),
        AllocParam(ALLOC_PARAM_FILE, file),
        AllocParam(ALLOC_PARAM_LINE, line),
    };
    // Six entries need five links. The chain lives on this stack frame, so it is valid only during
    // the Alloc call.
    for (int i = 0; i < 5; ++i) params[i].m_pNext = &params[i + 1];
    // The offset shifts the aligned point: with alignment 128 and offset 32, the block itself
    // starts 96 bytes past a multiple of 128.
    void* block = g_allocator->Alloc(size, &params[0]);
    if (block == nullptr) return nullptr;
    // Only the low bits decide the alignment, so the 32-bit address is enough.
    const unsigned int alignedAddress =
        static_cast<unsigned int>(reinterpret_cast<uintptr_t>(block) + alignmentOffset);
    (void)TRELLIS_CHECK(
        (alignment == 0) ||
            ((alignedAddress & ~(static_cast<unsigned int>(alignment)-1)) == alignedAddress),
        "MemObject::sAlloc: memory has not been correctly aligned.");
    return block;
}

void MemObject::sFree(void* block) {
    if (g_allocator == nullptr) {
        ReportError(
            "MemObject::sFree -- Allocator not defined, call GraphObject::SetAllocator before "
            "calling any Trellis functions requiring memory allocation or deallocation\n");
        return;
    }
    if (block != nullptr) g_allocator->Free(block, 0);
}

void DefaultErrorHandler(const char* format, va_list args) {
    // Longer texts are cut to 511 characters and a terminator.
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    DebugPrintf("%s", text);
    platform::debugmon::Break();
}

void SetErrorHandler(ErrorHandler handler) {
    g_errorHandler = handler != nullptr ? handler : DefaultErrorHandler;
}

ErrorHandler GetErrorHandler() { return g_errorHandler; }

void ReportError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    g_errorHandler(format, args);
    va_end(args);
}

void ReportFailedCheck(const char* file, uint32_t line, const char* message,
                       const char* expression) {
    ReportError("Assert: %s:%i %s (%s)\n", file, static_cast<int>(line), message, expression);
}

}  // namespace Trellis
