/*
 * Takes file buffers from the allocator in the current options and gives them back to it. Both
 * directions look the allocator up at the time of the call, which works because FILE_setopts
 * refuses to change it while the library is initialised.
 */
#include "basaltcore/file/filebuffer.h"

#include <algorithm>

#include "basaltcore/file/file.h"

using Zu::Allocator::ALLOC_PARAM_ALIGNMENT;
using Zu::Allocator::ALLOC_PARAM_FILE;
using Zu::Allocator::ALLOC_PARAM_FLAGS;
using Zu::Allocator::ALLOC_PARAM_LINE;
using Zu::Allocator::ALLOC_PARAM_NAME;
using Zu::Allocator::ALLOC_PARAM_NONE;

namespace BasaltFile {

FILESYSOPTS iFileOptions() {
    FILESYSOPTS opts{};
    opts.size = sizeof opts;
    FILESYS_getdefaultopts(&opts);
    return opts;
}

void* iFileBufferAlloc(uint32_t size, const char* name, uint32_t flags, const char* file, int line,
                       Zu::Allocator::IAllocator** used) {
    const FILESYSOPTS opts = iFileOptions();
    // Set before the null check, so the caller learns which allocator was asked even when there
    // was none.
    if (used != nullptr) *used = opts.allocator;
    if (opts.allocator == nullptr) return nullptr;
    // An unrequested parameter stays in the chain with type 0, which keeps the chain's shape the
    // same for every flag combination.
    AllocParam high = (flags & FILE_FLAG_HIGH) != 0 ? AllocParam(ALLOC_PARAM_FLAGS, 1) : AllocParam();
    AllocParam align = (flags & FILE_FLAG_ALIGN) != 0
                           ? AllocParam(ALLOC_PARAM_ALIGNMENT, opts.BufferAlignment)
                           : AllocParam(ALLOC_PARAM_NONE, 0);
    AllocParam nameParam(ALLOC_PARAM_NAME, name);
    AllocParam fileParam(ALLOC_PARAM_FILE, file);
    AllocParam lineParam(ALLOC_PARAM_LINE, line);
    AllocParam& chain = high.Chain(align).Chain(nameParam).Chain(fileParam).Chain(lineParam);
    // The parameters are locals, so the chain is valid just until this call returns.
    return opts.allocator->Alloc(std::max<uint32_t>(size, 1), &chain);
}

void iFileBufferFree(void* block) {
    if (block == nullptr) return;
    Zu::Allocator::IAllocator* allocator = iFileOptions().allocator;
    if (allocator != nullptr) allocator->Free(block, 0);
}

}  // namespace BasaltFile
