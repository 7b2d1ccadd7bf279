#pragma once

// The stream manager's compressor table and the decompression of one stream
// section. A section is read into its own buffer at an offset and decompressed
// in place to the buffer's start, through the registered compressor whose id
// the section names. The queueing, loading and dispatching of streams build on
// these.

#include <cstdint>

#include "common/allocator.h"
#include "compression/icompressor.h"
#include "framework/core/streammanager/streamfile.h"

// A section read into memory.
struct StreamSectionRT {
    uint8_t* pBuf;
    Zu::Allocator::IAllocator* pAllocator;
    uint32_t allocSize;
    uint32_t dataSize;
};

class StreamManager {
public:
    enum : uint32_t { MAX_COMPRESSORS = 8 };

    StreamManager() = default;
    StreamManager(const StreamManager&) = delete;
    StreamManager& operator=(const StreamManager&) = delete;

    // The compressor's index when this very compressor is registered already;
    // else adds it and answers 0. A null compressor, a second one with an id
    // already registered and a full table are refused (-1).
    int32_t RegisterCompressor(ICompressor* pCompressor);
    // The first registered compressor that reports the id, or null.
    ICompressor* FindCompressor(uint32_t compressionID);

    // Decompresses the section's `readSize` bytes at pBuf + readOffset into
    // pBuf + 0. Without a budget (0) in one call; with one, in steps that
    // write about `budget` bytes each. True when the data is ready: a stored
    // section at once, a compressed one once it decoded to exactly
    // `rtSection.dataSize` bytes.
    bool DecompressSection(StreamSectionRT& rtSection, const StreamSection& section,
                           uint32_t budget);

private:
    class CompressorArray {
    public:
        // False, storing nothing, once the table is full.
        bool Add(ICompressor* pCompressor) {
            if (m_size >= MAX_COMPRESSORS) return false;
            m_arr[m_size++] = pCompressor;
            return true;
        }
        uint32_t Size() const { return m_size; }
        ICompressor* operator[](uint32_t i) const { return i < m_size ? m_arr[i] : nullptr; }

    private:
        ICompressor* m_arr[MAX_COMPRESSORS] = {};
        uint32_t m_size = 0;
    };

    CompressorArray m_compressorArr;
};
