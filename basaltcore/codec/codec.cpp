/*
 * Compresses memory blocks into a big-endian-headed stream of back-references and literal runs,
 * and turns such streams back into bytes. Compression writes the header, then runs one template
 * body coder that either stores its output or only counts it, so a size query follows the same
 * path as a real run. Decompression checks the header, then leaves the body to KompakDecode under
 * bounds taken from that header. Work tables and codec objects come from replaceable function
 * pointers held in globals, and the plain pair must be installed before compressing or creating a
 * codec with the default sized pair.
 */
#include "basaltcore/codec/codec.h"

#include <cstring>

#include "basaltcore/codec/kompakdecode.h"
#include "basaltcore/debug/abort.h"
#include "basaltcore/file/bigfile.h"

namespace BasaltCodec {

namespace {

MemAllocFunc g_alloc = nullptr;
MemFreeFunc g_free = nullptr;
// The sized pair starts out forwarding to the plain pair, so installing only the plain vectors is
// enough for codec objects too.
MemAllocFunc g_sizedAlloc = &DefaultFastAlloc;
MemSizedFreeFunc g_sizedFree = &DefaultFastFree;

const char* const kVectorHint = "Call SetMemVectors with valid alloc/free function pointers.\n";
const char* const kSizedVectorHint =
    "Call SetSizeMemVectors with valid alloc/free function pointers.\n";

// Compressor constants of the format's reference coder; the output depends on
// every one of them.
constexpr uint32_t kHashEntries = 7331;
constexpr uint32_t kWindow = 16384;
// The longest length the four-byte code can hold: ten bits of length minus 5, so 1023 + 5.
constexpr uint32_t kMaxMatch = 1028;
// A full run gets control byte 112 / 4 + 0xDF = 0xFB, the last value below the 0xFC to 0xFF end
// codes.
constexpr uint32_t kMaxRun = 112;

// Keeps only the low `width` bytes: 0x012345 at width 3 gives 01 23 45. The caller must pick a
// width that holds the value.
void WriteBE(uint8_t* p, uint32_t value, uint32_t width) {
    for (uint32_t i = 0; i < width; ++i)
        p[i] = static_cast<uint8_t>(value >> (8 * (width - 1 - i)));
}

// Output of the body coder: writes when given a destination, else only counts.
template <bool kWrite>
class Emitter {
public:
    explicit Emitter(uint8_t* out) : m_out(out), m_count(0) {}
    void Byte(uint32_t value) {
        if (kWrite) m_out[m_count] = static_cast<uint8_t>(value);
        // The count advances in both modes, so a counting pass gives exactly the size a writing
        // pass would produce.
        ++m_count;
    }
    void Bytes(const uint8_t* p, size_t count) {
        if (kWrite && count != 0) std::memcpy(m_out + m_count, p, count);
        m_count += count;
    }
    size_t Count() const { return m_count; }

private:
    uint8_t* m_out;
    size_t m_count;
};

// Covers three bytes, the shortest match that can be coded. Different triples can share a bucket,
// so a hit still has to be compared byte by byte.
inline uint32_t Hash(const uint8_t* p) {
    const uint32_t b0 = p[0];
    const uint32_t b1 = p[1];
    const uint32_t b2 = p[2];
    return (((b0 << 16) | (~b2 & 0xFF)) ^ ((b1 ^ 0xAA) << 8)) % kHashEntries;
}

// Common length of two runs, at most `limit` bytes.
inline uint32_t MatchLength(const uint8_t* a, const uint8_t* b, uint32_t limit) {
    uint32_t length = 0;
    while (length + 8 <= limit) {
        uint64_t x;
        uint64_t y;
        std::memcpy(&x, a + length, 8);
        std::memcpy(&y, b + length, 8);
        // The lowest set bit of the difference lies in the first differing byte on a little-endian
        // machine: a lowest set bit of 16 means two more bytes matched.
        if (x != y) return length + static_cast<uint32_t>(__builtin_ctzll(x ^ y) >> 3);
        length += 8;
    }
    while (length < limit && a[length] == b[length]) ++length;
    return length;
}

// Pending literals go out as runs of whole groups of four, at most 112 at a
// time, until three or fewer are left; answers how many are left.
template <bool kWrite>
size_t EmitRuns(Emitter<kWrite>& out, const uint8_t*& p, size_t count) {
    // With 118 pending bytes this emits 0xFB and 112 bytes, then 0xE0 and 4 bytes, and returns 2.
    // `p` moves along, so the caller finds the leftovers there.
    while (count > 3) {
        size_t run = count & ~static_cast<size_t>(3);
        if (run > kMaxRun) run = kMaxRun;
        out.Byte(static_cast<uint32_t>(run / 4) + 0xDF);
        out.Bytes(p, run);
        p += run;
        count -= run;
    }
    return count;
}

template <bool kWrite>
size_t CompressBody(const uint8_t* src, uint32_t n, uint8_t* dest) {
    int32_t* head = static_cast<int32_t*>(AllocateMem("", kHashEntries * 4, 0, 0, 0));
    if (head == nullptr) return 0;
    int32_t* chain = static_cast<int32_t*>(AllocateMem("", kWindow * 4, 0, 0, 0));
    if (chain == nullptr) {
        FreeMem(head);
        return 0;
    }
    // Every head becomes -1, which ends a chain walk. The chain table needs no clearing because a
    // slot is reached only through a position that insert has already stored.
    std::memset(head, 0xFF, kHashEntries * 4);

    Emitter<kWrite> out(dest);
    // Signed, so an input under four bytes gives a negative limit and goes straight to the tail.
    // Matches also end at or before this position, which leaves the last four bytes as literals.
    const int64_t last = static_cast<int64_t>(n) - 4;
    int64_t pos = 0;
    size_t literalCount = 0;

    auto insert = [&](int64_t at, uint32_t hash) {
        // The old head must be saved before it is replaced, or the older positions of this bucket
        // are lost.
        chain[at % kWindow] = head[hash];
        head[hash] = static_cast<int32_t>(at);
    };

    int64_t remaining = last - pos;
    while (remaining >= 0) {
        const uint32_t maxLen =
            remaining < kMaxMatch ? static_cast<uint32_t>(remaining) : kMaxMatch;
        const uint8_t* here = src + pos;
        const uint32_t hash = Hash(here);
        // A chain slot is reused after 16384 positions. Going back at most 16383 keeps each
        // visited slot valid, and positions strictly fall, so the walk ends.
        const int64_t low = pos - (kWindow - 1) > 0 ? pos - (kWindow - 1) : 0;
        // Starting at length 2 and cost 2 means zero gain, so a candidate must save at least one
        // byte to be taken.
        uint32_t bestLength = 2;
        uint32_t bestCost = 2;
        uint32_t bestDistance = 0;

        for (int64_t candidate = head[hash]; candidate >= low;
             candidate = chain[candidate % kWindow]) {
            const uint8_t* there = src + candidate;
            // Only a candidate that matches at the current best length can beat it.
            if (there[bestLength] != here[bestLength]) continue;
            const uint32_t length = MatchLength(there, here, maxLen);
            if (length <= bestLength) continue;
            const uint32_t distance = static_cast<uint32_t>(pos - 1 - candidate);
            uint32_t cost = 4;
            // Two bytes hold lengths 3 to 10, three bytes hold 4 to 67. A length of 3 at distance
            // 1024 or more costs 3, gains nothing and is rejected below, so the three-byte code
            // never sees it. The window keeps distances under 16384, so only lengths above 67
            // reach the four-byte code.
            if (distance < 1024 && length <= 10) {
                cost = 2;
            } else if (distance < kWindow && length <= 67) {
                cost = 3;
            }
            // Compares bytes saved, and a tie keeps the nearer match found first: length 10 at
            // cost 2 saves 8, so a later length 11 at cost 3, also saving 8, loses.
            if (static_cast<int32_t>(length - cost) >
                static_cast<int32_t>(bestLength) - static_cast<int32_t>(bestCost)) {
                bestLength = length;
                bestCost = cost;
                bestDistance = distance;
                if (length >= kMaxMatch) break;
            }
        }

        if (bestCost >= bestLength || remaining < 4) {
            insert(pos, hash);
            ++literalCount;
            ++pos;
        } else {
            // Pending literals sit directly before the match. Whole groups of four go out first,
            // because a match code has just two bits for a literal count.
            const uint8_t* literals = here - literalCount;
            const size_t left = EmitRuns(out, literals, literalCount);
            const uint32_t L = bestLength;
            const uint32_t d = bestDistance;
            const uint32_t lit = static_cast<uint32_t>(left);
            if (bestCost == 2) {
                // Length 5, distance 300 and one literal give 0x29 0x2C. The top bit stays clear,
                // since distance is below 1024. Distance is stored minus one, so 0 means the byte
                // just before.
                out.Byte(((d >> 8) << 5) | ((L - 3) << 2) | lit);
                out.Byte(d & 0xFF);
            } else if (bestCost == 3) {
                // Length 20, distance 5000 and two literals give 0x90 0x93 0x88.
                out.Byte(0x80 + (L - 4));
                out.Byte((lit << 6) | (d >> 8));
                out.Byte(d & 0xFF);
            } else {
                // Length 1028 with distance 0 and no literals gives 0xCC 0x00 0x00 0xFF.
                out.Byte(0xC0 | ((d >> 16) << 4) | (((L - 5) >> 8) << 2) | lit);
                out.Byte((d >> 8) & 0xFF);
                out.Byte(d & 0xFF);
                out.Byte((L - 5) & 0xFF);
            }
            out.Bytes(literals, left);
            insert(pos, hash);
            // Positions inside the match are indexed too, so later matches can start there and the
            // chains have no gaps.
            for (uint32_t i = 1; i < L; ++i) insert(pos + i, Hash(here + i));
            pos += L;
            literalCount = 0;
        }
        remaining = last - pos;
    }

    // Ten bytes without a match leave seven counted literals plus three unvisited bytes: 0xE1 with
    // eight bytes, then 0xFE with two. An empty input yields the single byte 0xFC.
    const uint8_t* tail = src + pos - literalCount;
    const size_t left = EmitRuns(out, tail, literalCount + static_cast<size_t>(n - pos));
    out.Byte(0xFC + static_cast<uint32_t>(left));
    out.Bytes(tail, left);

    FreeMem(head);
    FreeMem(chain);
    return out.Count();
}

}  // namespace

// Blocks are released through whichever pointer is set at that time, so do not swap the pair while
// blocks from the old one are live.
void SetMemVectors(MemAllocFunc alloc, MemFreeFunc free) {
    g_alloc = alloc;
    g_free = free;
}

// Passing null removes the forwarding defaults, and the next sized call then aborts with a
// message.
void SetSizeMemVectors(MemAllocFunc alloc, MemSizedFreeFunc free) {
    g_sizedAlloc = alloc;
    g_sizedFree = free;
}

void* AllocateMem(const char* name, uint32_t size, uint32_t alignment, uint32_t a, uint32_t b) {
    if (g_alloc == nullptr) {
        BASALT_abortmessage(
            "Error in AllocateMem: memory allocation function pointer not initialized!\n%s",
            kVectorHint);
        return nullptr;
    }
    return g_alloc(name, size, alignment, a, b);
}

void FreeMem(void* block) {
    if (g_free == nullptr) {
        BASALT_abortmessage("Error in FreeMem: memory free function pointer not initialized!\n%s",
                            kVectorHint);
        return;
    }
    g_free(block);
}

void* AllocateMemWithSize(const char* name, uint32_t size, uint32_t alignment, uint32_t a,
                          uint32_t b) {
    if (g_sizedAlloc == nullptr) {
        BASALT_abortmessage(
            "Error in AllocateMem: memory allocation function pointer with size not "
            "initialized!\n%s",
            kSizedVectorHint);
        return nullptr;
    }
    return g_sizedAlloc(name, size, alignment, a, b);
}

void FreeMemWithSize(void* block, uint32_t size) {
    if (g_sizedFree == nullptr) {
        BASALT_abortmessage(
            "Error in FreeMem: memory free(with size) function pointer not initialized!\n%s",
            kSizedVectorHint);
        return;
    }
    g_sizedFree(block, size);
}

void* DefaultFastAlloc(const char* name, uint32_t size, uint32_t alignment, uint32_t a,
                       uint32_t b) {
    if (g_alloc == nullptr) {
        BASALT_abortmessage(
            "Error in DefaultFastAlloc: memory allocation function pointer not initialized!\n%s",
            kVectorHint);
        return nullptr;
    }
    return g_alloc(name, size, alignment, a, b);
}

void DefaultFastFree(void* block, uint32_t /*size*/) {
    if (g_free == nullptr) {
        BASALT_abortmessage(
            "Error in DefaultFastFree: memory free function pointer not initialized!\n%s",
            kVectorHint);
        return;
    }
    g_free(block);
}

Codec::Codec(const char* name, uint32_t formatID) : m_name(), m_formatID(formatID) {
    // Longer names are cut to leave room for the terminator; a null name leaves the field empty.
    if (name != nullptr) std::strncpy(m_name, name, CODEC_NAME_SIZE - 1);
    m_name[CODEC_NAME_SIZE - 1] = '\0';
}

// Reads the header only. A result of 0 can mean a short or foreign stream as well as a valid empty
// one.
uint32_t Codec::GetDecompressedSize(const void* source, uint32_t sourceLength) {
    if (source == nullptr) {
        BASALT_abortmessage(
            "Error in BasaltCodec::Codec::GetDecompressedSize: invalid source data pointer!\n");
        return 0;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(source);
    if (sourceLength < 2 || bytes[1] != KOMPAK_MAGIC) return 0;
    if ((bytes[0] & KOMPAK_FORMAT_MASK) != m_formatID) return 0;
    const uint32_t width = (bytes[0] & KOMPAK_FLAG_WIDE_SIZES) ? 4 : 3;
    // A compressed size, when flagged, comes before the wanted one: with four-byte sizes the
    // offset is 6 and ten bytes are needed, while the plain short form needs five.
    const uint32_t offset = (bytes[0] & KOMPAK_FLAG_COMPRESSED_SIZE) ? 2 + width : 2;
    if (sourceLength < offset + width) return 0;
    return BigFileReadBE(bytes + offset, static_cast<int32_t>(width));
}

// Being noexcept, a null result makes the new expression yield null without running the
// constructor.
void* Codec::operator new(size_t size) noexcept {
    return AllocateMemWithSize("", static_cast<uint32_t>(size), 0, 0, 0);
}

void Codec::operator delete(void* block, size_t size) noexcept {
    if (block != nullptr) FreeMemWithSize(block, static_cast<uint32_t>(size));
}

Kompak::Kompak() : Codec("Kompak", KOMPAK_FORMAT_ID) {}

// The destination has no length parameter, so it must hold what GetCompressedSize reports for the
// same input. A null destination only counts.
uint32_t Kompak::Compress(const void* source, uint32_t sourceLength, void* destination) {
    if (source == nullptr && sourceLength != 0) {
        BASALT_abortmessage(
            "Error in BasaltCodec::Kompak::Compress: invalid source data pointer!\n");
        return 0;
    }
    uint8_t* out = static_cast<uint8_t*>(destination);
    if (sourceLength > KOMPAK_MAX_SOURCE_SIZE) {
        BASALT_abortmessage(
            "Error in BasaltCodec::Kompak::Compress: source data size(%u) out of range(%d)!\n",
            sourceLength, static_cast<int>(KOMPAK_MAX_SOURCE_SIZE));
    }
    const bool wide = sourceLength > KOMPAK_MAX_SHORT_SIZE;
    const uint32_t headerSize = wide ? KOMPAK_WIDE_HEADER_SIZE : KOMPAK_HEADER_SIZE;
    if (out != nullptr) {
        out[0] = static_cast<uint8_t>(wide ? (KOMPAK_FORMAT_ID | KOMPAK_FLAG_WIDE_SIZES)
                                           : KOMPAK_FORMAT_ID);
        out[1] = KOMPAK_MAGIC;
        WriteBE(out + 2, sourceLength, headerSize - 2);
    }
    const uint8_t* src = static_cast<const uint8_t*>(source);
    const size_t body = out != nullptr ? CompressBody<true>(src, sourceLength, out + headerSize)
                                       : CompressBody<false>(src, sourceLength, nullptr);
    return headerSize + static_cast<uint32_t>(body);
}

uint32_t Kompak::GetCompressedSize(const void* source, uint32_t sourceLength) {
    // Runs the full match search and needs the same work tables, so it costs about as much as
    // compressing.
    return Compress(source, sourceLength, nullptr);
}

uint32_t Kompak::Decompress(const void* source, uint32_t sourceLength, void* destination,
                            uint32_t destinationLength) {
    // A null source returns 0 quietly, whereas a bad header aborts.
    if (source == nullptr) return 0;
    uint32_t headerSize = 0;
    uint32_t size = 0;
    if (!KompakReadHeader(source, sourceLength, &headerSize, &size)) {
        BASALT_abortmessage("Error in BasaltCodec::Kompak::Decompress: no Kompak stream header!\n");
        return 0;
    }
    if (destination == nullptr && size != 0) {
        BASALT_abortmessage(
            "Error in BasaltCodec::Kompak::Decompress: invalid destination data pointer!\n");
        return 0;
    }
    if (size > destinationLength) {
        BASALT_abortmessage(
            "Error in BasaltCodec::Kompak::Decompress: stream size(%u) exceeds the destination "
            "size(%u)!\n",
            size, destinationLength);
        return 0;
    }
    const uint8_t* src = static_cast<const uint8_t*>(source);
    uint8_t* dest = static_cast<uint8_t*>(destination);
    // Output ends at the size from the header, not at the caller's capacity, which was checked
    // above to be at least as large.
    KompakCursor cursor = {src, src + headerSize, src + sourceLength, dest, dest, dest + size};
    const char* damage = nullptr;
    // Any status but finished counts as damage and returns 0, though part of the destination may
    // already be written.
    if (KompakDecode(&cursor, UINT64_MAX, &damage) != KOMPAK_STATUS_FINISHED) {
        BASALT_abortmessage(
            "Error in BasaltCodec::Kompak::Decompress: damaged stream at input byte %u: %s!\n",
            static_cast<uint32_t>(cursor.pSrc - src), damage != nullptr ? damage : "");
        return 0;
    }
    return size;
}

}  // namespace BasaltCodec
