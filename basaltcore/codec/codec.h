#pragma once

// The runtime's codecs and their memory vectors. Kompak is the one codec: a
// byte-oriented LZ77 format (a short big-endian header, then commands that
// copy literals or repeat earlier output) in which the game's stream files
// keep their compressed sections, so its output must never change.
//
// The codec takes memory only through the program-wide vectors: the plain
// pair for its work tables, the sized pair for codec objects made with new.

#include <cstddef>
#include <cstdint>

namespace BasaltCodec {

// (name, size, alignment, two further words) -> block or null.
typedef void* (*MemAllocFunc)(const char* name, uint32_t size, uint32_t alignment, uint32_t,
                              uint32_t);
typedef void (*MemFreeFunc)(void* block);
typedef void (*MemSizedFreeFunc)(void* block, uint32_t size);

// Installs the plain vectors (both start empty).
void SetMemVectors(MemAllocFunc alloc, MemFreeFunc free);
// Installs the sized vectors (they start at DefaultFastAlloc and DefaultFastFree).
void SetSizeMemVectors(MemAllocFunc alloc, MemSizedFreeFunc free);

// The codec's calls through the plain vectors; without one they report and
// neither allocate nor free.
void* AllocateMem(const char* name, uint32_t size, uint32_t alignment, uint32_t, uint32_t);
void FreeMem(void* block);
// The same through the sized vectors.
void* AllocateMemWithSize(const char* name, uint32_t size, uint32_t alignment, uint32_t, uint32_t);
void FreeMemWithSize(void* block, uint32_t size);

// The sized vectors' defaults: they forward to the plain ones.
void* DefaultFastAlloc(const char* name, uint32_t size, uint32_t alignment, uint32_t, uint32_t);
void DefaultFastFree(void* block, uint32_t size);

enum : uint32_t {
    CODEC_NAME_SIZE = 16,
    KOMPAK_HEADER_SIZE = 5,       // flags, magic, 3-byte size
    KOMPAK_WIDE_HEADER_SIZE = 6,  // flags, magic, 4-byte size
    KOMPAK_MAX_SHORT_SIZE = 0xFFFFFF,
    KOMPAK_MAX_SOURCE_SIZE = 0x7FFFFFFF,
};

class Codec {
public:
    Codec(const char* name, uint32_t formatID);
    virtual ~Codec() = default;

    // Compresses `sourceLength` bytes; returns the size written, header
    // included. A null destination only counts; otherwise it must hold the
    // counted size.
    virtual uint32_t Compress(const void* source, uint32_t sourceLength, void* destination) = 0;
    // Decodes a whole stream of at most `sourceLength` bytes into a
    // destination of `destinationLength` bytes; returns the declared
    // decompressed size, or 0 (with a report) for a damaged stream, a stream
    // the destination cannot hold or a missing destination; 0 for a null
    // source. A stream of 0 bytes needs no destination.
    virtual uint32_t Decompress(const void* source, uint32_t sourceLength, void* destination,
                                uint32_t destinationLength) = 0;
    virtual uint32_t GetCompressedSize(const void* source, uint32_t sourceLength) = 0;
    // The declared decompressed size of a stream of this codec's format
    // held in `sourceLength` bytes; 0 when they hold no such header.
    virtual uint32_t GetDecompressedSize(const void* source, uint32_t sourceLength);

    // Codec objects made with new come from the sized vectors and go back
    // through the sized free with their size.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block, size_t size) noexcept;

protected:
    char m_name[CODEC_NAME_SIZE];
    uint32_t m_formatID;
};

class Kompak : public Codec {
public:
    Kompak();

    uint32_t Compress(const void* source, uint32_t sourceLength, void* destination) override;
    uint32_t Decompress(const void* source, uint32_t sourceLength, void* destination,
                        uint32_t destinationLength) override;
    uint32_t GetCompressedSize(const void* source, uint32_t sourceLength) override;
};

}  // namespace BasaltCodec
