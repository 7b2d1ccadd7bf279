#pragma once

// Internal to the file library: the current options and the buffers that the
// synchronous and asynchronous loads take from the library's allocator.

#include <cstdint>

#include "basaltcore/file/filesys.h"
#include "common/allocator.h"

namespace BasaltFile {

// The options the library runs with.
FILESYSOPTS iFileOptions();

// A block from the library's allocator for `size` bytes (at least one, so an
// empty file does not look like a failed allocation). The parameter chain
// carries line, file, name, alignment and placement, in that order; the last
// two have type 0 when the FILE_FLAG_* flags do not ask for them. `used`, when
// given, receives the allocator asked.
void* iFileBufferAlloc(uint32_t size, const char* name, uint32_t flags, const char* file, int line,
                       Zu::Allocator::IAllocator** used = nullptr);

// Gives a block back to the library's allocator; null is ignored.
void iFileBufferFree(void* block);

}  // namespace BasaltFile
