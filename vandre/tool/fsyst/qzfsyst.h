#pragma once

// File objects of the file-system manager. A file system owns a fixed pool of
// them; an open takes an unused one and a close gives it back.
//
// So far there is one file system, over the console drives of the platform
// layer, and files are used synchronously only.

#include <cstdint>

#include "platform/kernel/file.h"

// File status.
enum : int32_t {
    QZFILE_STATUS_UNUSED = 1,    // free in the pool
    QZFILE_STATUS_READY = 2,     // open, nothing outstanding
    QZFILE_STATUS_PENDING = 3,   // a transfer is under way
    QZFILE_STATUS_FAILED = 4,    // the last transfer failed
    QZFILE_STATUS_RESERVED = 5,  // taken by an open in progress
};

// Access flags of an open.
enum : uint32_t {
    QZFILE_ACCESS_OPEN_READ = 1,
    QZFILE_ACCESS_OPEN_WRITE = 2,
    QZFILE_ACCESS_OPEN_CREATE = 4,  // create or empty a file opened for writing without APPEND
    QZFILE_ACCESS_OPEN_APPEND = 8,  // open or create, then start at the end
};

// Position modes.
enum : int32_t {
    QZFILE_POSITION_BEGIN = 1,
    QZFILE_POSITION_CURRENT = 2,
    QZFILE_POSITION_END = 3,
};

struct QzFile {
    uint64_t size;      // at open, raised by writes past it
    uint64_t position;  // current byte position
    int32_t status;
    platform::kernel::FileHandle handle;  // the drive file behind it
};
