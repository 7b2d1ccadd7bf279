#include "basaltcore/codec/kompakdecode.h"

#include <cstring>

#include "basaltcore/file/bigfile.h"

namespace BasaltCodec {

namespace {

// The longest command: 4 command bytes, 3 literals and a 1,028-byte
// match, or a 112-byte literal run.
constexpr size_t kMaxMatch = 1028;
constexpr size_t kMaxRun = 112;
constexpr size_t kWide = 16;

// Room the fast path needs in front of the cursors: it reads and writes in
// whole 8- and 16-byte blocks, so it may touch up to 15 bytes past a command's
// own bytes, always inside these margins.
constexpr size_t kFastSrcRoom = 4 + kMaxRun + kWide;
constexpr size_t kFastDestRoom = 3 + kMaxMatch + 2 * kWide;

const char* const kTruncated = "the input ends inside a command or before the end command";
const char* const kPastOutput = "a command writes past the declared size";
const char* const kBeforeStart = "a match reaches back before the start of the output";
const char* const kShort = "the end command comes before the declared size is reached";

inline uintptr_t Address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// Literals in 16-byte blocks; `count` is a multiple of 4 up to 112.
inline void CopyRunWide(uint8_t* dest, const uint8_t* src, size_t count) {
    for (size_t i = 0; i < count; i += kWide) std::memcpy(dest + i, src + i, kWide);
}

// A match whose blocks may run up to 15 bytes past its end. Every block reads
// only bytes written before it: a 16-byte block needs a distance of 16, an
// 8-byte block one of 8, and a shorter distance is first widened to a
// multiple of itself of at least 8.
inline void CopyMatchWide(uint8_t* dest, size_t distance, size_t length) {
    const uint8_t* from = dest - distance;
    if (distance >= kWide) {
        for (size_t i = 0; i < length; i += kWide) std::memcpy(dest + i, from + i, kWide);
    } else if (distance >= 8) {
        for (size_t i = 0; i < length; i += 8) std::memcpy(dest + i, from + i, 8);
    } else if (distance == 1) {
        std::memset(dest, *from, length);
    } else {
        size_t period = distance * ((8 + distance - 1) / distance);
        size_t i = 0;
        for (; i < period; ++i) dest[i] = from[i];
        for (; i < length; i += 8) std::memcpy(dest + i, dest + i - period, 8);
    }
}

// Exact copies for the careful path: one byte after the other, as the format
// defines a copy, whenever the two ranges overlap.
inline void CopyForward(uint8_t* dest, const uint8_t* src, size_t count) {
    if (count == 0) return;
    if (Address(dest) + count <= Address(src) || Address(src) + count <= Address(dest)) {
        std::memcpy(dest, src, count);
    } else {
        for (size_t i = 0; i < count; ++i) dest[i] = src[i];
    }
}

template <bool kInPlace>
KompakStatus Decode(KompakCursor* pCursor, uint64_t budget, const char** ppDamage) {
    const uint8_t* src = pCursor->pSrc;
    const uint8_t* const srcEnd = pCursor->pSrcEnd;
    uint8_t* dest = pCursor->pDest;
    uint8_t* const destStart = pCursor->pDestStart;
    uint8_t* const destEnd = pCursor->pDestEnd;
    uint8_t* const callStart = dest;

    // When the input lies inside the output range, bytes written ahead of the
    // cursor could land on input not read yet, so the fast path (which writes
    // ahead) runs only while the reader is further ahead than it can reach.
    const bool overlap =
        kInPlace || (Address(src) < Address(destEnd) && Address(destStart) < Address(srcEnd));

    KompakStatus status = KOMPAK_STATUS_RUNNING;
    const char* damage = nullptr;
    const uint8_t* command = src;
    uint8_t* commandDest = dest;

    while (static_cast<uint64_t>(dest - callStart) < budget) {
        command = src;
        commandDest = dest;
        const size_t srcLeft = static_cast<size_t>(srcEnd - src);
        const size_t destLeft = static_cast<size_t>(destEnd - dest);

        if (srcLeft >= kFastSrcRoom && destLeft >= kFastDestRoom && src[0] < 0xFC &&
            (!overlap || Address(src) >= Address(dest) + kFastDestRoom)) {
            const uint32_t c0 = src[0];
            uint32_t literals;
            uint32_t length;
            uint32_t distance;
            if (c0 < 0x80) {
                literals = c0 & 3;
                length = ((c0 >> 2) & 7) + 3;
                distance = ((c0 & 0x60) << 3) + src[1] + 1;
                src += 2;
            } else if (c0 < 0xC0) {
                const uint32_t c1 = src[1];
                literals = c1 >> 6;
                length = (c0 & 0x3F) + 4;
                distance = ((c1 & 0x3F) << 8) + src[2] + 1;
                src += 3;
            } else if (c0 < 0xE0) {
                literals = c0 & 3;
                length = ((c0 & 0x0C) << 6) + src[3] + 5;
                distance = ((c0 & 0x10) << 12) + (static_cast<uint32_t>(src[1]) << 8) + src[2] + 1;
                src += 4;
            } else {
                const uint32_t count = ((c0 & 0x1F) + 1) * 4;
                ++src;
                CopyRunWide(dest, src, count);
                src += count;
                dest += count;
                continue;
            }
            std::memcpy(dest, src, 4);
            src += literals;
            dest += literals;
            if (distance > static_cast<size_t>(dest - destStart)) {
                damage = kBeforeStart;
                status = KOMPAK_STATUS_DAMAGED;
                break;
            }
            CopyMatchWide(dest, distance, length);
            dest += length;
            continue;
        }

        // The careful path: every field checked and copied exactly.
        if (srcLeft == 0) {
            damage = kTruncated;
            status = KOMPAK_STATUS_DAMAGED;
            break;
        }
        const uint32_t c0 = src[0];
        uint32_t literals;
        uint32_t length = 0;
        uint32_t distance = 0;
        bool end = false;
        if (c0 < 0xE0) {
            const size_t size = c0 < 0x80 ? 2 : (c0 < 0xC0 ? 3 : 4);
            if (srcLeft < size) {
                damage = kTruncated;
                status = KOMPAK_STATUS_DAMAGED;
                break;
            }
            if (c0 < 0x80) {
                literals = c0 & 3;
                length = ((c0 >> 2) & 7) + 3;
                distance = ((c0 & 0x60) << 3) + src[1] + 1;
            } else if (c0 < 0xC0) {
                literals = static_cast<uint32_t>(src[1]) >> 6;
                length = (c0 & 0x3F) + 4;
                distance = ((src[1] & 0x3Fu) << 8) + src[2] + 1;
            } else {
                literals = c0 & 3;
                length = ((c0 & 0x0C) << 6) + src[3] + 5;
                distance = ((c0 & 0x10) << 12) + (static_cast<uint32_t>(src[1]) << 8) + src[2] + 1;
            }
            src += size;
        } else if (c0 < 0xFC) {
            literals = ((c0 & 0x1F) + 1) * 4;
            ++src;
        } else {
            literals = c0 & 3;
            end = true;
            ++src;
        }

        if (static_cast<size_t>(srcEnd - src) < literals) {
            damage = kTruncated;
            status = KOMPAK_STATUS_DAMAGED;
            break;
        }
        if (static_cast<size_t>(destEnd - dest) < literals) {
            damage = kPastOutput;
            status = KOMPAK_STATUS_DAMAGED;
            break;
        }
        if (kInPlace && literals != 0 && Address(src) <= Address(dest)) {
            status = KOMPAK_STATUS_OVERTAKEN;
            break;
        }
        CopyForward(dest, src, literals);
        src += literals;
        dest += literals;

        if (end) {
            if (dest != destEnd) {
                damage = kShort;
                status = KOMPAK_STATUS_DAMAGED;
                break;
            }
            status = KOMPAK_STATUS_FINISHED;
            break;
        }
        if (length == 0) continue;
        if (distance > static_cast<size_t>(dest - destStart)) {
            damage = kBeforeStart;
            status = KOMPAK_STATUS_DAMAGED;
            break;
        }
        if (static_cast<size_t>(destEnd - dest) < length) {
            damage = kPastOutput;
            status = KOMPAK_STATUS_DAMAGED;
            break;
        }
        // Each match byte is written while the reader stands after the
        // command, so the last one needs the reader beyond it.
        if (kInPlace && Address(src) < Address(dest) + length) {
            status = KOMPAK_STATUS_OVERTAKEN;
            break;
        }
        CopyForward(dest, dest - distance, length);
        dest += length;
    }

    if (status < KOMPAK_STATUS_RUNNING) {
        src = command;
        dest = commandDest;
    }
    pCursor->pSrc = src;
    pCursor->pDest = dest;
    if (ppDamage != nullptr) *ppDamage = damage;
    return status;
}

}  // namespace

bool KompakReadHeader(const void* source, size_t length, uint32_t* pHeaderSize,
                      uint32_t* pDecompressedSize) {
    if (source == nullptr || length < 2) return false;
    const uint8_t* bytes = static_cast<const uint8_t*>(source);
    const uint32_t flags = bytes[0];
    if (bytes[1] != KOMPAK_MAGIC || (flags & KOMPAK_FORMAT_MASK) != KOMPAK_FORMAT_ID) return false;
    const uint32_t width = (flags & KOMPAK_FLAG_WIDE_SIZES) ? 4 : 3;
    uint32_t offset = 2;
    if (flags & KOMPAK_FLAG_COMPRESSED_SIZE) offset += width;
    if (length < offset + width) return false;
    if (pHeaderSize != nullptr) *pHeaderSize = offset + width;
    if (pDecompressedSize != nullptr)
        *pDecompressedSize = BigFileReadBE(bytes + offset, static_cast<int32_t>(width));
    return true;
}

KompakStatus KompakDecode(KompakCursor* pCursor, uint64_t budget, const char** ppDamage) {
    return Decode<false>(pCursor, budget, ppDamage);
}

KompakStatus KompakDecodeInPlace(KompakCursor* pCursor, uint64_t budget, const char** ppDamage) {
    return Decode<true>(pCursor, budget, ppDamage);
}

}  // namespace BasaltCodec
