#pragma once

// The Kompak stream reader shared by every decoder of the format: the codec's
// one-shot decoder and the compressor's one-shot, stepwise and in-place
// decoders. Every command is checked against the end of the input, the
// declared output size and the bytes produced so far, so a damaged stream
// stops with a reason instead of reading or writing outside its buffers, and a
// well-formed stream decodes exactly as the format says.

#include <cstddef>
#include <cstdint>

namespace BasaltCodec {

enum : uint32_t {
    KOMPAK_FORMAT_ID = 0x10,
    KOMPAK_MAGIC = 0xFB,
    KOMPAK_FLAG_WIDE_SIZES = 0x80,       // size fields are 4 bytes wide, else 3
    KOMPAK_FLAG_COMPRESSED_SIZE = 0x01,  // a compressed-size field precedes the size
    KOMPAK_FORMAT_MASK = 0x7E,
    KOMPAK_MAX_HEADER_SIZE = 10,
};

// Reads a stream header from the first `length` bytes. True, with the header's
// byte count and the declared decompressed size, when the bytes hold a whole
// header of this format; false, writing nothing, otherwise.
bool KompakReadHeader(const void* source, size_t length, uint32_t* pHeaderSize,
                      uint32_t* pDecompressedSize);

// Where a decoder stands in one stream. The output bound is the start plus the
// declared size; matches may reach back only to the start.
struct KompakCursor {
    const uint8_t* pSrcStart;
    const uint8_t* pSrc;     // next stream byte to read
    const uint8_t* pSrcEnd;  // one past the last input byte
    uint8_t* pDestStart;
    uint8_t* pDest;  // next output byte to write
    uint8_t* pDestEnd;
};

enum KompakStatus : int32_t {
    KOMPAK_STATUS_OVERTAKEN = -2,  // in-place check: output would overwrite unread input
    KOMPAK_STATUS_DAMAGED = -1,
    KOMPAK_STATUS_RUNNING = 0,   // the budget ran out before the end command
    KOMPAK_STATUS_FINISHED = 1,  // the end command ran and the output is complete
};

// Runs whole commands while fewer than `budget` bytes have been written by
// this call, leaving the cursor after the last byte read and written. A
// damaged stream answers KOMPAK_STATUS_DAMAGED with the reason in `*ppDamage`
// (when given); the cursor then stands at the start of the bad command.
KompakStatus KompakDecode(KompakCursor* pCursor, uint64_t budget, const char** ppDamage);

// The same with the in-place rule: before each byte is written, the next
// unread stream byte must lie beyond it; otherwise KOMPAK_STATUS_OVERTAKEN.
// For input placed inside its own output buffer.
KompakStatus KompakDecodeInPlace(KompakCursor* pCursor, uint64_t budget, const char** ppDamage);

}  // namespace BasaltCodec
