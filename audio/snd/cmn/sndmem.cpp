// The library's own heap: one caller block holding a header, a data area
// growing upward and a table of blocks growing down from the top, sorted by
// offset. Header words and table fields are offsets from the heap base, read
// and written through explicit loads.
#include <cstdio>
#include <cstring>

#include "audio/snd/cmn/sndi.h"

namespace {

// Header words, as offsets of 32-bit fields from the heap base.
enum : uint32_t {
    kHdrDataBase = 0,   // offset of the data area
    kHdrTable = 4,      // offset of table entry 0
    kHdrTotal = 8,      // heap size
    // Measured from the data area, unlike the table offset. It drops by one entry size with each
    // allocation and rises again with each free, as the table grows toward the data.
    kHdrLimit = 12,     // data limit, from the data area
    kHdrLowest = 16,    // lowest free space seen
    // Count and SetWord must agree on the negation: three blocks are stored as -3.
    kHdrCount = 20,     // block count held as 0, -1, -2, ...
    // Names the next block. The allocation copies it into the table entry and clears it.
    kHdrPendingId = 24, // 32 characters
};
static_assert(kHdrPendingId + SNDMEM_IDCHARS == SNDMEM_HEADERBYTES);

// Must stay a power of two, because SNDMEMI_init rounds with a mask.
constexpr uint32_t kDataAlign = 16;

// memcpy makes the load independent of the alignment and type of the bytes at p.
uint32_t Load(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
void Store(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

uint8_t* Heap() { return g_snd.heap; }
uint32_t Word(uint32_t field) { return Load(Heap() + field); }
void SetWord(uint32_t field, uint32_t v) { Store(Heap() + field, v); }
int32_t Count() { return -static_cast<int32_t>(Word(kHdrCount)); }
uint8_t* Data() { return Heap() + Word(kHdrDataBase); }

struct Entry {
    uint32_t offset;
    // The whole block, with both sentinels and the rounding, not the size the caller asked for.
    uint32_t size;
    char id[SNDMEM_IDCHARS];
};

// Entry i lies i entries below entry 0.
uint8_t* EntryAt(int32_t i) { return Heap() + Word(kHdrTable) - static_cast<uint32_t>(i) * SNDMEM_ENTRYBYTES; }
// Returns a copy, so a change needs WriteEntry. The last id character is forced to zero so that
// the id can be printed with %s whatever the heap holds.
Entry ReadEntry(int32_t i) {
    Entry e;
    const uint8_t* p = EntryAt(i);
    e.offset = Load(p);
    e.size = Load(p + 4);
    std::memcpy(e.id, p + 8, SNDMEM_IDCHARS);
    e.id[SNDMEM_IDCHARS - 1] = '\0';
    return e;
}
void WriteEntry(int32_t i, const Entry& e) {
    uint8_t* p = EntryAt(i);
    Store(p, e.offset);
    Store(p + 4, e.size);
    std::memcpy(p + 8, e.id, SNDMEM_IDCHARS);
}

uint8_t* LowSentinel(const Entry& e) { return Data() + e.offset; }
// The high sentinel is the first word of the block's last 16 bytes, so a write running past the
// user area reaches it before the next block.
uint8_t* HighSentinel(const Entry& e) { return Data() + e.offset + e.size - 16; }

uint32_t UsedBytes() {
    uint32_t used = 0;
    for (int32_t i = 0; i < Count(); ++i) used += ReadEntry(i).size;
    return used;
}

void ReportFull() {
    SNDMEM_heapmap(nullptr, 0);
    SNDI_printf("[SNDMEMI_alloc] Used %i of %i heap bytes.\n", static_cast<int>(UsedBytes()),
                static_cast<int>(Word(kHdrLimit)));
}

}  // namespace

void SNDI_memclear(void* p, int32_t n) {
    if (p != nullptr && n > 0) std::memset(p, 0, static_cast<size_t>(n));
}

void SNDMEMI_init(void* heap, int32_t size) {
    if (heap == nullptr) SNDI_ABORT("SNDMEMI_init - pheap WAS NULL.\n");
    uint8_t* base = static_cast<uint8_t*>(heap);
    g_snd.heap = base;
    const uintptr_t afterHeader = reinterpret_cast<uintptr_t>(base) + SNDMEM_HEADERBYTES;
    // Rounds the address and not the offset, so blocks are 16-byte aligned even when the caller's
    // memory is not. With the 56-byte header, a base at 0x1000 gives 0x1038, rounded to 0x1040,
    // and a data offset of 64.
    const uintptr_t dataBase = (afterHeader + kDataAlign - 1) & ~uintptr_t{kDataAlign - 1};
    const uint32_t total = static_cast<uint32_t>(size);
    SetWord(kHdrDataBase, static_cast<uint32_t>(dataBase - reinterpret_cast<uintptr_t>(base)));
    // Entry 0 takes the last entry-sized piece of the heap; later entries go below it.
    SetWord(kHdrTable, total - SNDMEM_ENTRYBYTES);
    SetWord(kHdrTotal, total);
    SetWord(kHdrLimit, total - SNDMEM_LIMITSLACK);
    SetWord(kHdrLowest, total - SNDMEM_FREESLACK);
    SetWord(kHdrCount, 0);
    std::memset(base + kHdrPendingId, 0, SNDMEM_IDCHARS);
}

void* SNDMEMI_allocid(const char* id, int32_t n) {
    char pending[SNDMEM_IDCHARS] = {};
    // Copies at most 31 characters; the zeroed array supplies the terminator and clears what
    // remains of an earlier name.
    if (id != nullptr) std::strncpy(pending, id, SNDMEM_IDCHARS - 1);
    std::memcpy(Heap() + kHdrPendingId, pending, SNDMEM_IDCHARS);
    return SNDMEMI_alloc(n);
}

namespace {
// The allocation proper; without `fatal` a heap that cannot give the block
// answers null instead of aborting.
void* Allocate(int32_t n, bool fatal) {
    SNDI_CHECKINSIDE("SNDMEMI_alloc");
    if (n < 1) SNDI_ABORT("SNDMEMI_alloc - REQUEST OF %i BYTES ILLEGAL.\n", n);
    // Every allocation and free first checks all sentinels, so an overrun is reported at the next
    // heap call, with the damaged block's id.
    SNDMEMI_valid();
    // Adds 32 bytes for the sentinel areas and rounds up to 16: 1 byte takes 48, 16 bytes also 48,
    // and 17 bytes take 64.
    const uint32_t size = (static_cast<uint32_t>(n) + 47u) & ~15u;
    // The block's own table entry takes 40 bytes off the limit, so the gap
    // must end that far below it: a block reaching up to the present limit
    // would lie under the next entry the table grows into.
    const uint32_t limit = Word(kHdrLimit);
    const uint32_t cut = limit >= SNDMEM_ENTRYBYTES ? limit - SNDMEM_ENTRYBYTES : 0;
    const int32_t count = Count();

    int32_t position = -1;
    uint32_t start = 0;
    uint32_t lastGap = 0;
    // First fit: gap i lies between blocks i - 1 and i, and gap count is the space after the last
    // block. The table must be sorted by offset for this to hold. An empty table gives a single
    // gap from 0 to cut.
    for (int32_t i = 0; i <= count; ++i) {
        uint32_t gapStart = 0;
        if (i > 0) {
            const Entry before = ReadEntry(i - 1);
            gapStart = before.offset + before.size;
        }
        uint32_t gapEnd = i < count ? ReadEntry(i).offset : cut;
        if (gapEnd > cut) gapEnd = cut;
        // The comparison keeps the unsigned subtraction from wrapping when the cut lies below the
        // start of the gap.
        lastGap = gapEnd > gapStart ? gapEnd - gapStart : 0;
        if (lastGap >= size) {
            position = i;
            start = gapStart;
            break;
        }
    }
    // The refusals come before anything is written, so a null answer leaves the table, the limit
    // and the low mark as they were. The threshold sum repeats the one made after a placement,
    // using the values it would produce.
    if (!fatal) {
        if (position < 0) return nullptr;
        // A block that would surpass the threshold is not given either.
        const uint32_t freeAfter = limit - SNDMEM_ENTRYBYTES - (start + size);
        const uint32_t lowest = freeAfter < Word(kHdrLowest) ? freeAfter : Word(kHdrLowest);
        const uint32_t total = Word(kHdrTotal);
        // The product is widened to 64 bits because 100 times a size above about 42.9 million
        // bytes does not fit in 32.
        if ((static_cast<uint64_t>(total - lowest) * 100) / total > SNDI_opts().heapthreshold) return nullptr;
    }
    if (position < 0) {
        ReportFull();
        SNDI_ABORT("SNDMEMI_alloc - %i REQUESTED, %i AVAILABLE.\n", static_cast<int>(size), static_cast<int>(lastGap));
    }

    // Moves entries from the last one back, so that none is overwritten before it is copied, and
    // opens the place that keeps the table sorted by offset.
    for (int32_t i = count; i > position; --i) WriteEntry(i, ReadEntry(i - 1));
    Entry e{};
    e.offset = start;
    e.size = size;
    std::memcpy(e.id, Heap() + kHdrPendingId, SNDMEM_IDCHARS);
    // The name is used once; a plain SNDMEMI_alloc after this gets an empty id.
    std::memset(Heap() + kHdrPendingId, 0, SNDMEM_IDCHARS);
    WriteEntry(position, e);
    SetWord(kHdrCount, static_cast<uint32_t>(-(count + 1)));
    SetWord(kHdrLimit, limit - SNDMEM_ENTRYBYTES);
    Store(LowSentinel(e), SNDMEM_SENTINEL);
    Store(HighSentinel(e), SNDMEM_SENTINEL);

    // Measures from the end of this block to the new limit, not the sum of the gaps. With a limit
    // of 10000, 40-byte entries and a 48-byte block at 0, it is 9912. A block placed in an early
    // gap therefore seldom lowers the mark.
    const uint32_t free = Word(kHdrLimit) - (start + size);
    if (free < Word(kHdrLowest)) SetWord(kHdrLowest, free);
    const uint32_t total = Word(kHdrTotal);
    // Based on the lowest value seen, so the percentage does not fall when blocks are freed and
    // the threshold applies to the peak.
    const uint64_t used = (static_cast<uint64_t>(total - Word(kHdrLowest)) * 100) / total;
    if (used > SNDI_opts().heapthreshold) {
        ReportFull();
        SNDI_ABORT("Snd::System::SetHeapThreshold - PENDING ALLOCATION OF %d BYTES WILL SURPASS MAIN CPU HEAP "
                   "THRESHOLD OF %i%%.\n", static_cast<int>(size), static_cast<int>(SNDI_opts().heapthreshold));
    }
    return LowSentinel(e) + SNDMEM_USEROFFSET;
}
}  // namespace

void* SNDMEMI_alloc(int32_t n) { return Allocate(n, true); }

void* SNDMEMI_tryallocid(const char* id, int32_t n) {
    char pending[SNDMEM_IDCHARS] = {};
    if (id != nullptr) std::strncpy(pending, id, SNDMEM_IDCHARS - 1);
    std::memcpy(Heap() + kHdrPendingId, pending, SNDMEM_IDCHARS);
    void* block = Allocate(n, false);
    // A refused request leaves its name pending; without the clearing, the next unnamed block
    // would carry it.
    if (block == nullptr) std::memset(Heap() + kHdrPendingId, 0, SNDMEM_IDCHARS);
    return block;
}

void SNDMEMI_free(void* p) {
    SNDI_CHECKINSIDE("SNDMEMI_free");
    SNDMEMI_valid();
    // Only a block start inside the data area may be read for its sentinel.
    const uintptr_t address = reinterpret_cast<uintptr_t>(p);
    const uintptr_t data = reinterpret_cast<uintptr_t>(Data());
    const uint32_t limit = Word(kHdrLimit);
    // The lower bound is tested before the subtraction that would otherwise wrap. The bounds and
    // alignment tests together must pass before the sentinel is read through the address.
    if (p == nullptr || address < data + SNDMEM_USEROFFSET || address - SNDMEM_USEROFFSET - data >= limit ||
        (address - data) % kDataAlign != 0)
        SNDI_ABORT("SNDMEMI_free - INVALID ADDRESS, NOT ALLOCATED.\n");
    const uint32_t offset = static_cast<uint32_t>(address - SNDMEM_USEROFFSET - data);
    if (Load(Data() + offset) != SNDMEM_SENTINEL) SNDI_ABORT("SNDMEMI_free - LOW SENTINEL CORRUPTED.\n");
    const int32_t count = Count();
    int32_t index = -1;
    // The offset must equal a block's start, so a pointer into the middle of a block is refused
    // even if the word before it happens to match the sentinel.
    for (int32_t i = 0; i < count; ++i)
        if (ReadEntry(i).offset == offset) index = i;
    if (index < 0) SNDI_ABORT("SNDMEMI_free - INVALID ADDRESS, NOT ALLOCATED.\n");
    const Entry e = ReadEntry(index);
    if (Load(HighSentinel(e)) != SNDMEM_SENTINEL) SNDI_ABORT("SNDMEMI_free - HIGH SENTINEL CORRUPTED.\n");
    // Overwrites the user bytes and both sentinels. A second free of the same address, before the
    // space is used again, then aborts on the sentinel or on the table search.
    std::memset(LowSentinel(e), 0xFF, e.size);
    // Closes the hole in the table only. Blocks do not move, so the pointers callers hold stay
    // valid and the freed space becomes a gap for a later first fit.
    for (int32_t i = index; i + 1 < count; ++i) WriteEntry(i, ReadEntry(i + 1));
    SetWord(kHdrCount, static_cast<uint32_t>(-(count - 1)));
    SetWord(kHdrLimit, limit + SNDMEM_ENTRYBYTES);
}

void SNDMEMI_valid() {
    for (int32_t i = 0; i < Count(); ++i) {
        const Entry e = ReadEntry(i);
        if (Load(LowSentinel(e)) != SNDMEM_SENTINEL)
            SNDI_ABORT("SNDMEMI_valid - LOW SENTINEL CORRUPTED (ADDR: %p, SIZE: %i, ID: %s).\n",
                       static_cast<void*>(LowSentinel(e)), static_cast<int>(e.size), e.id);
        if (Load(HighSentinel(e)) != SNDMEM_SENTINEL)
            SNDI_ABORT("SNDMEMI_valid - HIGH SENTINEL CORRUPTED (ADDR: %p, SIZE: %i, ID: %s).\n",
                       static_cast<void*>(HighSentinel(e)), static_cast<int>(e.size), e.id);
    }
}

// Peak use in percent of the whole heap, rounded down. Freeing blocks does not lower it.
int32_t SNDMEM_gethighwater() {
    SNDI_CHECKINIT("SNDMEM_gethighwater");
    const uint32_t total = Word(kHdrTotal);
    return static_cast<int32_t>((static_cast<uint64_t>(total - Word(kHdrLowest)) * 100) / total);
}

namespace {

// Appends to the caller's buffer, or prints when there is none; the room
// check before each piece keeps every write inside the buffer.
struct MapWriter {
    char* buffer;
    int32_t size;
    int32_t used = 0;

    int32_t Room() const { return size - used; }
    void Put(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        // The piece is formatted here first, so one longer than this array is cut before it
        // reaches either destination.
        char text[SNDI_PRINT_CHARS];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        if (buffer == nullptr) {
            SNDI_printf("%s", text);
            return;
        }
        const int n = std::snprintf(buffer + used, static_cast<size_t>(Room()), "%s", text);
        // snprintf returns the full length even when it cuts the text, so used advances at most to
        // the terminator. With room for 4 and a text of 10, 3 characters are written and the room
        // becomes 1, never 0.
        used += n < Room() ? n : Room() - 1;
    }
};

}  // namespace

int32_t SNDMEM_heapmap(char* buffer, int32_t bufferSize) {
    // The blank line and two heading lines of 31 characters make 63, and the terminator makes 64,
    // so the heading needs no room checks of its own.
    if (buffer != nullptr && bufferSize < 64) return SNDERR_NOROOM;
    if (g_snd.heap == nullptr) return 0;
    MapWriter out{buffer, bufferSize};
    // With a buffer the critical section is held for the whole walk, giving one consistent
    // picture. When printing, it is taken anew for each entry and released before the output, so
    // the table can change between lines.
    if (buffer != nullptr) {
        buffer[0] = '\0';
        SNDSYS_entercritical();
    }
    int32_t result = 0;
    out.Put("\n");
    out.Put("SND library main RAM heap map.\n");
    out.Put("------------------------------\n");
    uint32_t used = 0;
    for (int32_t i = 0;; ++i) {
        if (buffer == nullptr) SNDSYS_entercritical();
        const bool more = i < Count();
        const Entry e = more ? ReadEntry(i) : Entry{};
        if (buffer == nullptr) SNDSYS_leavecritical();
        // The break comes after the section is released; leaving the loop earlier would keep it
        // held in the printing case.
        if (!more) break;
        // The piece is 4 characters, an id padded to 31 and a space: 36, plus the terminator.
        if (buffer != nullptr && out.Room() < 37) { result = SNDERR_NOROOM; break; }
        out.Put("ID: %-31s ", e.id);
        if (buffer != nullptr && out.Room() < 30) { result = SNDERR_NOROOM; break; }
        out.Put("addr: %-6i size: %i\n", static_cast<int>(e.offset), static_cast<int>(e.size));
        used += e.size;
    }
    if (result == 0) {
        if (buffer != nullptr && out.Room() < 32)
            result = SNDERR_NOROOM;
        else
            out.Put("   Total main RAM in use: %i\n\n", static_cast<int>(used));
    }
    if (buffer != nullptr) SNDSYS_leavecritical();
    return result;
}

bool SNDMEMI_inheap(const void* p, size_t bytes) {
    if (g_snd.heap == nullptr) return false;
    const uintptr_t at = reinterpret_cast<uintptr_t>(p);
    const uintptr_t base = reinterpret_cast<uintptr_t>(g_snd.heap);
    const uintptr_t total = Word(kHdrTotal);
    // Compares with the bytes left instead of adding, so a huge size cannot wrap. In a heap of
    // 1000, 10 bytes at offset 990 are inside and 11 are not. The header and the table count as
    // inside too.
    return at >= base && at - base <= total && bytes <= total - (at - base);
}
