// Call-stack names: the back trace, the symbol-file scan and the text the
// assert dialog shows.
#include "rt_cct/symbollookup.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "common/byteorder.h"
#include "platform/debugmon/debugmon.h"
#include "platform/kernel/file.h"

namespace {

namespace kernel = platform::kernel;

// The symbol file's layout: a header in front of equal pages; a directory
// (stream count, stream sizes, then each stream's page numbers) whose page
// is named by a page list.
enum : uint32_t {
    HEADER_SIZE = 0x38,
    HEADER_PAGE_SIZE = 0x20,
    HEADER_PAGE_LIST = 0x34,
    // Page sizes this reader takes: the smallest holds the header, the
    // largest keeps the four page buffers small.
    MIN_PAGE_SIZE = 64,
    MAX_PAGE_SIZE = 0x10000,
    DIRECTORY_STREAMS = 16,
    SECTION_ENTRY_SIZE = 40,
    SECTION_NAME_SIZE = 8,
    SECTION_VIRTUAL_ADDRESS = 12,
    SECTION_RAW_DATA = 20,
    // Public-symbol records: u16 length (not counting itself), u16 kind,
    // u32 flags, u32 offset, u16 segment, then the name.
    RECORD_KIND = 2,
    RECORD_FLAGS = 4,
    RECORD_OFFSET = 8,
    RECORD_SEGMENT = 12,
    RECORD_NAME = 14,
    PUBLIC_SYMBOL_KIND = 0x110E,
    PUBLIC_FUNCTION_FLAGS = 2,
    // Where the program's code starts beyond its section's own delta.
    CODE_BASE = 0x11000,
};

struct LookupState {
    uint32_t pageSize = 0;
    uint64_t fileSize = 0;
    uint32_t sectionSize = 0;
    uint64_t sectionPagesAt = 0;
    uint32_t symbolSize = 0;
    uint64_t symbolPagesAt = 0;
    uint32_t textSection = 0;  // counted from 1; 0 = none
    uint32_t textDelta = 0;
    uint32_t scanPosition = 0;
    uint32_t streamBytes = 0;  // bytes read last into `stream`, not yet scanned
    uintptr_t bestAddress[SYMBOL_LOOKUP_MAX_ADDRESSES] = {};
    char* bestName[SYMBOL_LOOKUP_MAX_ADDRESSES] = {};
    uint32_t nameCapacity[SYMBOL_LOOKUP_MAX_ADDRESSES] = {};
    uint8_t* directory = nullptr;  // two pages; the directory's first page
    uint8_t* stream = nullptr;     // two pages; symbol-stream pages
    int file = kernel::kInvalidFile;
    char path[SYMBOL_LOOKUP_PATH_SIZE + 1] = {};
    IAllocator* allocator = nullptr;

    ~LookupState() { SymbolLookupShutdown(); }
};

LookupState g_state;

void FreeBlock(void* block) {
    if (block != nullptr && g_state.allocator != nullptr) g_state.allocator->Free(block, 0);
}

void* AllocName(size_t size) {
    if (g_state.allocator == nullptr || size > UINT32_MAX) return nullptr;
    return g_state.allocator->Alloc(static_cast<uint32_t>(size), nullptr);
}

void ClearSlots() {
    for (uint32_t i = 0; i < SYMBOL_LOOKUP_MAX_ADDRESSES; ++i) {
        FreeBlock(g_state.bestName[i]);
        g_state.bestName[i] = nullptr;
        g_state.nameCapacity[i] = 0;
        g_state.bestAddress[i] = 0;
    }
}

void CloseFile() {
    FreeBlock(g_state.directory);
    FreeBlock(g_state.stream);
    g_state.directory = nullptr;
    g_state.stream = nullptr;
    g_state.streamBytes = 0;
    if (g_state.file != kernel::kInvalidFile) kernel::FileClose(g_state.file);
    g_state.file = kernel::kInvalidFile;
}

// Reads `count` bytes at `offset` of page `page`; false when any of it lies
// beyond the file.
bool ReadPage(uint32_t page, uint32_t offset, uint8_t* buffer, uint32_t count) {
    const uint64_t at = static_cast<uint64_t>(page) * g_state.pageSize + offset;
    if (at + count > g_state.fileSize) return false;
    return kernel::FileReadAt(g_state.file, at, buffer, count) == static_cast<int64_t>(count);
}

// The page number at `position` of the directory page; false past its end.
bool DirectoryEntry(uint64_t position, uint32_t* page) {
    if (position + 4 > g_state.pageSize) return false;
    *page = LoadLE32(g_state.directory + position);
    return true;
}

uint64_t PagesOf(uint32_t size) { return (static_cast<uint64_t>(size) + g_state.pageSize - 1) / g_state.pageSize; }

// Reads the directory and finds the section-header and symbol streams and
// the code section; false for a file that does not hold them.
bool ReadLayout() {
    uint8_t header[HEADER_SIZE];
    if (!kernel::FileSize(g_state.file, &g_state.fileSize) || g_state.fileSize < HEADER_SIZE) return false;
    if (kernel::FileReadAt(g_state.file, 0, header, HEADER_SIZE) != HEADER_SIZE) return false;
    g_state.pageSize = LoadLE32(header + HEADER_PAGE_SIZE);
    const uint32_t pageList = LoadLE16(header + HEADER_PAGE_LIST);
    if (g_state.pageSize < MIN_PAGE_SIZE || g_state.pageSize > MAX_PAGE_SIZE || g_state.pageSize > g_state.fileSize)
        return false;

    const uint32_t bufferSize = 2 * g_state.pageSize;
    g_state.directory = static_cast<uint8_t*>(AllocName(bufferSize));
    g_state.stream = static_cast<uint8_t*>(AllocName(bufferSize));
    if (g_state.directory == nullptr || g_state.stream == nullptr) return false;

    uint32_t directoryPage = 0;
    if (!ReadPage(pageList, 0, g_state.directory, g_state.pageSize) || !DirectoryEntry(0, &directoryPage) ||
        !ReadPage(directoryPage, 0, g_state.directory, g_state.pageSize))
        return false;

    const uint32_t streamCount = LoadLE32(g_state.directory);
    const uint64_t sizesEnd = 4 + 4 * static_cast<uint64_t>(streamCount);
    if (sizesEnd > g_state.pageSize) return false;
    const uint32_t known = streamCount < DIRECTORY_STREAMS ? streamCount : DIRECTORY_STREAMS;
    uint32_t sizes[DIRECTORY_STREAMS] = {};
    uint64_t pagesAt[DIRECTORY_STREAMS] = {};
    uint64_t position = sizesEnd;
    for (uint32_t i = 0; i < known; ++i) {
        sizes[i] = LoadLE32(g_state.directory + 4 + 4 * i);
        pagesAt[i] = position;
        position += 4 * PagesOf(sizes[i]);
    }
    uint32_t section = 0;
    for (uint32_t i = 2; i < known && section == 0; ++i)
        if (PagesOf(sizes[i]) == 1) section = i;
    if (section == 0) return false;
    g_state.sectionSize = sizes[section];
    g_state.sectionPagesAt = pagesAt[section];
    g_state.symbolSize = sizes[section - 1];
    g_state.symbolPagesAt = pagesAt[section - 1];

    uint32_t sectionPage = 0;
    if (!DirectoryEntry(g_state.sectionPagesAt, &sectionPage) ||
        !ReadPage(sectionPage, 0, g_state.stream, g_state.sectionSize))
        return false;
    static const char kText[SECTION_NAME_SIZE] = {'.', 't', 'e', 'x', 't', 0, 0, 0};
    for (uint32_t i = 0; (i + 1) * SECTION_ENTRY_SIZE <= g_state.sectionSize; ++i) {
        const uint8_t* entry = g_state.stream + i * SECTION_ENTRY_SIZE;
        if (std::memcmp(entry, kText, SECTION_NAME_SIZE) != 0) continue;
        g_state.textSection = i + 1;
        g_state.textDelta = LoadLE32(entry + SECTION_VIRTUAL_ADDRESS) - LoadLE32(entry + SECTION_RAW_DATA);
        break;
    }
    return true;
}

// Copies `text` to the caller's buffer with its terminator and answers where
// it went; a text that does not fit is cut and ends the space. Null when no
// space is left.
const char* WriteText(char** buffer, uint32_t* remaining, const char* text) {
    if (*remaining == 0) return nullptr;
    size_t length = std::strlen(text);
    const bool cut = length + 1 > *remaining;
    if (cut) length = *remaining - 1;
    char* out = *buffer;
    std::memcpy(out, text, length);
    out[length] = '\0';
    *buffer += length + 1;
    *remaining = cut ? 0 : *remaining - static_cast<uint32_t>(length + 1);
    return out;
}

// Writes the plain form of a linker name; null when it cannot be made.
const char* WriteName(char** buffer, uint32_t* remaining, const char* decorated) {
    char* plain = platform::debugmon::UndecorateSymbolName(decorated, platform::debugmon::kMaxUndecoratedChars, AllocName);
    if (plain == nullptr) return nullptr;
    const char* written = WriteText(buffer, remaining, plain);
    FreeBlock(plain);
    return written;
}

// The program's own symbols, for addresses the symbol file does not name.
const char* WriteOwnName(uintptr_t address, char** buffer, uint32_t* remaining) {
    const char* own = platform::debugmon::SymbolAt(address, nullptr);
    return own != nullptr ? WriteName(buffer, remaining, own) : nullptr;
}

void TakeSymbol(const uint8_t* record, uint32_t total, uintptr_t* addresses, uint32_t count) {
    const uint32_t address = g_state.textDelta + CODE_BASE + LoadLE32(record + RECORD_OFFSET);
    const char* name = reinterpret_cast<const char*>(record + RECORD_NAME);
    const size_t length = strnlen(name, total - RECORD_NAME);
    for (uint32_t i = 0; i < count; ++i) {
        if (addresses[i] < address || (g_state.bestAddress[i] != 0 && g_state.bestAddress[i] >= address)) continue;
        if (g_state.nameCapacity[i] < length + 1) {
            char* grown = static_cast<char*>(AllocName(length + 1));
            if (grown == nullptr) continue;
            FreeBlock(g_state.bestName[i]);
            g_state.bestName[i] = grown;
            g_state.nameCapacity[i] = static_cast<uint32_t>(length + 1);
        }
        std::memcpy(g_state.bestName[i], name, length);
        g_state.bestName[i][length] = '\0';
        g_state.bestAddress[i] = address;
    }
}

// Walks the records read last; a record that cannot fit in what was read
// (or in the stream) ends the scan, as it would every later round.
void ScanRecords(uintptr_t* addresses, uint32_t count) {
    if (g_state.streamBytes == 0) return;
    uint32_t position = 0;
    while (position + 2 <= g_state.streamBytes) {
        const uint8_t* record = g_state.stream + position;
        const uint32_t total = 2u + LoadLE16(record);
        if (total > g_state.streamBytes - position) break;
        if (total >= RECORD_NAME && LoadLE16(record + RECORD_KIND) == PUBLIC_SYMBOL_KIND &&
            (LoadLE32(record + RECORD_FLAGS) & 0xFFFF) == PUBLIC_FUNCTION_FLAGS && g_state.textSection != 0 &&
            LoadLE16(record + RECORD_SEGMENT) == g_state.textSection)
            TakeSymbol(record, total, addresses, count);
        position += total;
    }
    g_state.streamBytes = 0;
    g_state.scanPosition = position == 0 ? g_state.symbolSize : g_state.scanPosition + position;
}

}  // namespace

void SymbolLookupInit(const char* path, IAllocator* allocator) {
    if (path == nullptr || allocator == nullptr) return;
    allocator->AddRef();
    if (g_state.allocator != nullptr) g_state.allocator->Release();
    g_state.allocator = allocator;
    std::snprintf(g_state.path, sizeof g_state.path, "%.1024s", path);
}

uint32_t CaptureCallStack(uintptr_t* addresses, uint32_t count) {
    if (addresses == nullptr) return 0;
    if (count > SYMBOL_LOOKUP_MAX_ADDRESSES) count = SYMBOL_LOOKUP_MAX_ADDRESSES;
    if (!platform::debugmon::Get().BackTrace(addresses, count)) return 0;
    uint32_t taken = 0;
    while (taken < count && addresses[taken] != 0) ++taken;
    return taken;
}

int SymbolLookupOpen() {
    SymbolLookupClose(g_state.file);
    if (g_state.path[0] == '\0' || g_state.allocator == nullptr) return -1;
    char pdbPath[SYMBOL_LOOKUP_PATH_SIZE + 8];
    const char* dot = std::strrchr(g_state.path, '.');
    const int stem = dot != nullptr ? static_cast<int>(dot - g_state.path) : static_cast<int>(std::strlen(g_state.path));
    std::snprintf(pdbPath, sizeof pdbPath, "%.*s.pdb", stem, g_state.path);

    g_state.file = kernel::FileOpen(pdbPath, kernel::FileCreation::OpenExisting, kernel::kFileOpenSequential);
    if (g_state.file == kernel::kInvalidFile) return -1;
    g_state.textSection = 0;
    g_state.textDelta = 0;
    if (!ReadLayout()) {
        CloseFile();
        return -1;
    }
    g_state.scanPosition = 0;
    ClearSlots();
    return g_state.file;
}

bool SymbolLookupReadNext(int file) {
    if (file == kernel::kInvalidFile || file != g_state.file || g_state.stream == nullptr) return false;
    if (g_state.scanPosition >= g_state.symbolSize) return false;
    const uint32_t pageSize = g_state.pageSize;
    const uint32_t index = g_state.scanPosition / pageSize;
    const uint32_t offset = g_state.scanPosition % pageSize;
    const uint32_t left = g_state.symbolSize - g_state.scanPosition;
    uint32_t first = pageSize - offset;
    if (first > left) first = left;
    uint32_t page = 0;
    bool read = DirectoryEntry(g_state.symbolPagesAt + 4 * static_cast<uint64_t>(index), &page) &&
                ReadPage(page, offset, g_state.stream, first);
    uint32_t bytes = first;
    if (read && left > first) {
        const uint32_t second = left - first < pageSize ? left - first : pageSize;
        read = DirectoryEntry(g_state.symbolPagesAt + 4 * (static_cast<uint64_t>(index) + 1), &page) &&
               ReadPage(page, 0, g_state.stream + first, second);
        bytes += second;
    }
    if (!read) {
        // A page the file does not hold ends the scan; what was found stands.
        g_state.scanPosition = g_state.symbolSize;
        g_state.streamBytes = 0;
        return false;
    }
    g_state.streamBytes = bytes;
    return true;
}

int SymbolLookupResolve(uintptr_t* addresses, const char** names, uint32_t count, char** text, uint32_t* remaining) {
    if (addresses == nullptr || names == nullptr || text == nullptr || *text == nullptr || remaining == nullptr)
        return 1;
    if (count > SYMBOL_LOOKUP_MAX_ADDRESSES) count = SYMBOL_LOOKUP_MAX_ADDRESSES;

    if (g_state.stream == nullptr) {
        for (uint32_t i = 0; i < count; ++i) {
            if (names[i] != nullptr) continue;
            names[i] = WriteOwnName(addresses[i], text, remaining);
            if (names[i] != nullptr) continue;
            char hex[2 + 2 * sizeof(uintptr_t) + 1];
            std::snprintf(hex, sizeof hex, "0x%08" PRIxPTR, addresses[i]);
            names[i] = WriteText(text, remaining, hex);
        }
        return 1;
    }

    ScanRecords(addresses, count);
    if (g_state.scanPosition < g_state.symbolSize) return 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (g_state.bestAddress[i] != 0 && g_state.bestName[i] != nullptr) {
            addresses[i] = g_state.bestAddress[i];
            names[i] = WriteName(text, remaining, g_state.bestName[i]);
        } else {
            const char* own = WriteOwnName(addresses[i], text, remaining);
            if (own != nullptr) names[i] = own;
        }
    }
    ClearSlots();
    return 1;
}

void SymbolLookupClose(int /*file*/) { CloseFile(); }

void SymbolLookupShutdown() {
    CloseFile();
    ClearSlots();
    if (g_state.allocator != nullptr) g_state.allocator->Release();
    g_state.allocator = nullptr;
    g_state.path[0] = '\0';
}
