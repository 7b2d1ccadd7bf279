#pragma once

// The first word of a stream file, which opens its table of contents. The
// chunk dispatcher recognises a whole stream file inside a chunk stream by it,
// so it lives here, below the stream manager that reads the rest.

#include <cstdint>

enum : uint32_t {
    STREAM_FILE_MAGIC_NUMBER = 0x53546F63,  // file bytes 63 6F 54 53
};
