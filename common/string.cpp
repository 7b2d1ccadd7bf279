/*
 * Implements a terminated byte string together with the pooled allocator that its buffers come
 * from. Buffer requests go through one static StringAllocator, set up on first use, which serves
 * short texts from pages of equal-sized items and passes longer ones to the underlying IAllocator.
 * An edit that outgrows its buffer obtains a new one and hands it to Adopt, which frees the old.
 * The buffer size reported by the allocator is stored beside the text, because freeing needs it to
 * find the same pool again. Searches that go through StrStrNoCase, including the partition
 * functions, ignore ASCII case.
 */
#include "common/string.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/assert.h"
#include "common/debugoutput.h"

using Zu::Allocator::AllocParam;
using Zu::Allocator::IAllocator;

namespace {

// Largest length a String can hold: one byte of a 32-bit size is the terminator.
constexpr uint64_t kMaxLength = 0xFFFFFFFEu;

const char kEmptyText[] = "";

// A power of two shares no bit with the number below it: 64 & 63 is 0, while 48 & 47 is 32.
inline bool IsPwrOf2(uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

// These character tests cover ASCII only and do not depend on the locale. Unlike the <cctype>
// functions they also accept negative char values, so bytes from 0x80 up simply match nothing and
// are never folded.
inline bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
inline bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
inline bool IsAlnum(char c) { return IsAlpha(c) || IsDigit(c); }
inline char FoldLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
inline char FoldUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

inline uint32_t StrLen(const char* text) {
    // Null counts as an empty text, which lets callers pass null on without a test of their own.
    if (text == nullptr) return 0;
    size_t n = std::strlen(text);
    return n > kMaxLength ? static_cast<uint32_t>(kMaxLength) : static_cast<uint32_t>(n);
}

inline uint32_t Distance(const char* from, const char* to) {
    return static_cast<uint32_t>(to - from);
}

// Whether p lies inside [begin, begin + size); compared as addresses because
// p usually belongs to another object.
inline bool Inside(const void* p, const void* begin, uint32_t size) {
    uintptr_t a = reinterpret_cast<uintptr_t>(p);
    uintptr_t b = reinterpret_cast<uintptr_t>(begin);
    // Subtracting instead of computing begin + size avoids an overflow at the top of the address
    // space.
    return begin != nullptr && a >= b && a - b < size;
}

void ShutdownStaticAtExit() { String::s_stringAllocator.Shutdown(ReportLeakedString); }

// Sets the static allocator up and arranges its shutdown at exit. The exit
// handler is registered after the allocator it uses was built, so it runs
// while that allocator still exists (static destructors run in reverse order
// of construction, interleaved with exit handlers).
void SetUpStaticAllocator(IAllocator* pAllocator, uint32_t maxPoolStrSize, uint32_t pageSize) {
    // Kept across calls, so that shutting the allocator down and setting it up again does not
    // register a second handler.
    static bool s_exitHandlerRegistered = false;
    String::s_stringAllocator.Init(pAllocator, maxPoolStrSize, pageSize);
    if (String::s_stringAllocator._Initialized() && !s_exitHandlerRegistered) {
        s_exitHandlerRegistered = true;
        std::atexit(ShutdownStaticAtExit);
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// StringAllocator

static_assert(sizeof(StringAllocator::FreeItem) <= StringAllocator::MIN_ALLOC_LEN,
              "the smallest item must hold a free item's two words");

namespace {

using Page = StringAllocator::Page;

// Items start directly behind the page header, which is why a page request is m_pageSize plus
// sizeof(Page).
inline char* ItemsOf(Page* page) { return reinterpret_cast<char*>(page) + sizeof(Page); }

// Item words go through memcpy: the same bytes are text while the item is in use.
inline char* ItemNext(const char* item) {
    char* next;
    std::memcpy(&next, item + offsetof(StringAllocator::FreeItem, pNext), sizeof next);
    return next;
}
inline void SetItemNext(char* item, char* next) {
    std::memcpy(item + offsetof(StringAllocator::FreeItem, pNext), &next, sizeof next);
}

inline Page* ItemPage(const char* item) {
    Page* page;
    std::memcpy(&page, item + offsetof(StringAllocator::FreeItem, pPage), sizeof page);
    return page;
}
inline void SetItemPage(char* item, Page* page) {
    std::memcpy(item + offsetof(StringAllocator::FreeItem, pPage), &page, sizeof page);
}

}  // namespace

StringAllocator::~StringAllocator() { Shutdown(ReportLeakedString); }

// Does nothing while the allocator is already set up, so the first caller's settings hold until
// Shutdown. A maxPoolStrSize of 0 turns pooling off.
void StringAllocator::Init(IAllocator* pAllocator, uint32_t maxPoolStrSize, uint32_t pageSize) {
    if (_Initialized()) return;
    ZU_ASSERT(pAllocator);
    ZU_ASSERT((pageSize >= MIN_PAGE_SIZE) && IsPwrOf2(pageSize));
    ZU_ASSERT((maxPoolStrSize == 0) || ((maxPoolStrSize >= MIN_ALLOC_LEN) && IsPwrOf2(maxPoolStrSize)));
    if (pAllocator == nullptr) return;

    m_pAllocator = pAllocator;
    m_pAllocator->AddRef();
    m_pageSize = pageSize;
    m_maxPoolStrSize = maxPoolStrSize;
    m_nBuckets = 0;
    m_buckets = nullptr;

    uint32_t count = 0;
    // Counts the sizes from maxPoolStrSize down to MIN_ALLOC_LEN by halving. If MIN_ALLOC_LEN is
    // 16, a maximum of 64 gives three buckets: 64, 32 and 16.
    for (uint32_t size = maxPoolStrSize; size >= MIN_ALLOC_LEN; size >>= 1) ++count;
    if (count == 0) return;

    AllocParam empty;
    void* table = m_pAllocator->Alloc(count * static_cast<uint32_t>(sizeof(Bucket)), &empty);
    if (table == nullptr) {
        // Without a bucket table every buffer comes from the allocator itself.
        m_maxPoolStrSize = 0;
        return;
    }
    m_buckets = static_cast<Bucket*>(table);
    m_nBuckets = count;
    for (uint32_t i = 0; i < count; ++i) {
        Bucket* bucket = new (&m_buckets[i]) Bucket;
        bucket->allocSize = MIN_ALLOC_LEN << i;
        // The page header is not part of pageSize, so a 1024-byte page holds exactly 16 items of
        // 64 bytes.
        bucket->itemsPerPage = pageSize / bucket->allocSize;
        bucket->pPages = nullptr;
        bucket->pFreeList = nullptr;
    }
}

// Finds the smallest bucket that holds len bytes, terminator included. A result of m_nBuckets
// means that none does; Alloc and Free both take that as a request for the underlying allocator.
uint32_t StringAllocator::BucketIndex(uint32_t len) const {
    uint32_t bucketIdx = 0;
    while (bucketIdx < m_nBuckets && (MIN_ALLOC_LEN << bucketIdx) < len) ++bucketIdx;
    return bucketIdx;
}

// allocLen goes in as the text length and comes back as the buffer size, terminator included. With
// buckets of 16, 32 and 64 bytes, 20 needs 21 bytes and returns 32. The caller must keep the
// returned size and give it to Free. On failure the result is null and allocLen is unchanged.
char* StringAllocator::Alloc(uint32_t& allocLen) {
    if (allocLen > kMaxLength) return nullptr;  // no room for the terminator
    uint32_t len = allocLen + 1;

    bool pooled = len <= m_maxPoolStrSize;
    uint32_t bucketIdx = 0;
    if (pooled) {
        bucketIdx = BucketIndex(len);
        ZU_ASSERT(bucketIdx < m_nBuckets);
        // A size the bucket table cannot serve (a rejected configuration)
        // goes to the allocator; Free routes it back the same way.
        pooled = bucketIdx < m_nBuckets;
    }

    if (!pooled) {
        ZU_ASSERT(m_pAllocator);
        if (m_pAllocator == nullptr) return nullptr;
        AllocParam empty;
        char* retVal = static_cast<char*>(m_pAllocator->Alloc(len, &empty));
        ZU_ASSERT(retVal);
        if (retVal != nullptr) allocLen = len;
        return retVal;
    }

    Bucket& bucket = m_buckets[bucketIdx];
    ZU_ASSERT(len <= bucket.allocSize);

    // An empty free list brings in one new page, whose items are chained in address order, the
    // last one ending the list. An item is therefore either in use or on its bucket's free list.
    if (bucket.pFreeList == nullptr && bucket.itemsPerPage != 0) {
        AllocParam empty;
        const uint32_t pageBytes = m_pageSize + static_cast<uint32_t>(sizeof(Page));
        void* pPoolMem = m_pAllocator->Alloc(pageBytes, &empty);
        ZU_ASSERT(pPoolMem);
        Page* pPool = static_cast<Page*>(pPoolMem);
        ZU_ASSERT(pPool);
        if (pPool == nullptr) return nullptr;
        pPool->freeCount = 0;
        pPool->pNext = bucket.pPages;
        bucket.pPages = pPool;
        char* item = ItemsOf(pPool);
        for (uint32_t i = 0; i < bucket.itemsPerPage; ++i, item += bucket.allocSize) {
            SetItemNext(item, i + 1 < bucket.itemsPerPage ? item + bucket.allocSize : nullptr);
            SetItemPage(item, nullptr);
        }
        bucket.pFreeList = ItemsOf(pPool);
    }

    ZU_ASSERT(bucket.pFreeList);
    if (bucket.pFreeList == nullptr) return nullptr;
    char* item = bucket.pFreeList;
    bucket.pFreeList = ItemNext(item);
    // Compact marks free items with their page; a short string would leave
    // that mark in place and hide itself from ReportLeaks, so clear it here.
    SetItemPage(item, nullptr);
    allocLen = bucket.allocSize;
    return item;
}

// len must be the size that Alloc returned. It alone decides the route: it leads back to the
// bucket the item came from, or to the underlying allocator for a buffer too large for the pools.
void StringAllocator::Free(void* pCStr, uint32_t len) {
    ZU_ASSERT(pCStr && len);
    if (pCStr == nullptr || len == 0 || m_pAllocator == nullptr) return;
    uint32_t bucketIdx = len <= m_maxPoolStrSize ? BucketIndex(len) : m_nBuckets;
    if (bucketIdx >= m_nBuckets) {
        m_pAllocator->Free(pCStr, len);
        return;
    }
    Bucket& bucket = m_buckets[bucketIdx];
    char* item = static_cast<char*>(pCStr);
    SetItemNext(item, bucket.pFreeList);
    // The page mark is filled in by Compact only, so an item freed since the last Compact carries
    // none.
    SetItemPage(item, nullptr);
    bucket.pFreeList = item;
}

// Gives pages without a used item back to the allocator. Each bucket takes three passes: count the
// free items of each page, unlink the items of completely free pages, then free those pages. The
// unlinking has to come before the freeing, because the free list runs through the memory of the
// pages themselves.
void StringAllocator::Compact() {
    const uint32_t pageBytes = m_pageSize + static_cast<uint32_t>(sizeof(Page));
    for (uint32_t b = 0; b < m_nBuckets; ++b) {
        Bucket& bucket = m_buckets[b];
        const uintptr_t itemBytes = static_cast<uintptr_t>(bucket.itemsPerPage) * bucket.allocSize;

        for (Page* page = bucket.pPages; page != nullptr; page = page->pNext) page->freeCount = 0;

        // Mark each free item with its page and count it there.
        for (char* item = bucket.pFreeList; item != nullptr; item = ItemNext(item)) {
            Page* pPool = nullptr;
            uintptr_t at = reinterpret_cast<uintptr_t>(item);
            for (Page* page = bucket.pPages; page != nullptr; page = page->pNext) {
                uintptr_t first = reinterpret_cast<uintptr_t>(ItemsOf(page));
                // Only the item area counts as part of the page, not its header.
                if (at >= first && at - first < itemBytes) {
                    pPool = page;
                    break;
                }
            }
            ZU_ASSERT(pPool);
            SetItemPage(item, pPool);
            if (pPool != nullptr) ++pPool->freeCount;
        }

        // Drop the items of completely free pages from the free list, and any
        // item that belongs to no page: it is not ours to hand out again.
        char* prev = nullptr;
        for (char* item = bucket.pFreeList; item != nullptr;) {
            char* next = ItemNext(item);
            Page* page = ItemPage(item);
            // With 16 items per page, a count of 16 means nothing in the page is in use; at 15 the
            // page and its free items stay.
            if (page == nullptr || page->freeCount == bucket.itemsPerPage) {
                if (prev != nullptr) SetItemNext(prev, next);
                else bucket.pFreeList = next;
            } else {
                // prev moves on only past items that stay, so that it is always the last kept item
                // to link from.
                prev = item;
            }
            item = next;
        }

        Page** link = &bucket.pPages;
        while (*link != nullptr) {
            Page* page = *link;
            if (page->freeCount == bucket.itemsPerPage) {
                *link = page->pNext;
                // The successor was already stored in *link, as the page cannot be read once it is
                // freed.
                m_pAllocator->Free(page, pageBytes);
            } else {
                link = &page->pNext;
            }
        }
    }
}

// Needs the marks of a Compact run just before: a free item then holds its own page's address, and
// an item that does not is taken to be in use. Only pooled buffers are looked at; those that came
// straight from the allocator are not tracked.
void StringAllocator::ReportLeaks(StringLeakCallback ReportLeakFN) {
    ZU_ASSERT(ReportLeakFN);
    if (ReportLeakFN == nullptr) return;
    for (uint32_t b = 0; b < m_nBuckets; ++b) {
        const Bucket& bucket = m_buckets[b];
        for (Page* page = bucket.pPages; page != nullptr; page = page->pNext) {
            char* item = ItemsOf(page);
            for (uint32_t i = 0; i < bucket.itemsPerPage; ++i, item += bucket.allocSize)
                if (ItemPage(item) != page) ReportLeakFN(item, bucket.allocSize);
        }
    }
}

// Compact runs first because ReportLeaks reads its marks. The bucket table is freed before
// Release, which may end the allocator's life. A null callback skips the leak report, and a second
// call returns at once.
void StringAllocator::Shutdown(StringLeakCallback ReportLeakFN) {
    if (!_Initialized()) return;
    Compact();
    if (ReportLeakFN != nullptr) ReportLeaks(ReportLeakFN);
    if (m_buckets != nullptr)
        m_pAllocator->Free(m_buckets, m_nBuckets * static_cast<uint32_t>(sizeof(Bucket)));
    m_pAllocator->Release();
    m_pAllocator = nullptr;
    m_pageSize = 0;
    m_nBuckets = 0;
    m_maxPoolStrSize = 0;
    m_buckets = nullptr;
}

void ReportLeakedString(const char* pCStr, uint32_t len) {
    if (pCStr == nullptr) return;
    // Bounded by the buffer size: an item that never received a terminator
    // must not be read past its end.
    DebugPrintf("Leaked String: %.*s (%d bytes)\n", static_cast<int>(strnlen(pCStr, len)), pCStr,
                static_cast<int>(len));
}

// Has to run before the first String takes a buffer: Allocate would otherwise set up the default
// allocator with its own sizes, and this call would then change nothing.
void InitStringAllocator(IAllocator* pAllocator, uint32_t maxPoolStrSize, uint32_t pageSize) {
    SetUpStaticAllocator(pAllocator, maxPoolStrSize, pageSize);
}

void ShutdownStringAllocator(StringLeakCallback ReportLeakFN) {
    String::s_stringAllocator.Shutdown(ReportLeakFN);
}

void CompactStringAllocator() { String::s_stringAllocator.Compact(); }

// ---------------------------------------------------------------------------
// String: buffers

constinit StringAllocator String::s_stringAllocator;

// The first buffer request sets the allocator up with 64-byte pooling and 1024-byte pages unless
// InitStringAllocator came earlier. allocLen is passed through as in StringAllocator::Alloc: text
// length in, buffer size out.
char* String::Allocate(uint32_t& allocLen) {
    if (!s_stringAllocator._Initialized()) SetUpStaticAllocator(GetDefaultAllocator(), 64, 1024);
    ZU_ASSERT(s_stringAllocator._Initialized() && allocLen);
    if (!s_stringAllocator._Initialized()) return nullptr;
    return s_stringAllocator.Alloc(allocLen);
}

void String::Deallocate(char* pCStr, uint32_t len) {
    ZU_ASSERT(pCStr && len && s_stringAllocator._Initialized());
    if (pCStr == nullptr || len == 0 || !s_stringAllocator._Initialized()) return;
    s_stringAllocator.Free(pCStr, len);
}

uint32_t String::Length(const char* s) { return StrLen(s); }

char* String::NewBuffer(uint32_t n, uint32_t& allocLen) {
    allocLen = n;
    return Allocate(allocLen);
}

// Takes over a buffer and frees the old one, but leaves m_len and the terminator to the caller.
// Anything still needed from the old buffer must have been copied by then. A null buffer leaves
// the string without one.
void String::Adopt(char* buffer, uint32_t allocLen) {
    if (m_pCStr != nullptr) Deallocate(m_pCStr, m_allocLen);
    m_pCStr = buffer;
    m_allocLen = buffer != nullptr ? allocLen : 0;
}

// ---------------------------------------------------------------------------
// Construction and assignment

String::String(int value) : m_pCStr(nullptr), m_len(0), m_allocLen(0) {
    // Enough for the longest case, "-2147483648", which takes 11 characters and a terminator.
    char digits[16];
    int len = IntToString(value, digits, 10);
    Init(digits, static_cast<uint32_t>(len));
}

String::String(const char* text) : m_pCStr(nullptr), m_len(0), m_allocLen(0) {
    Init(text, StrLen(text));
}

String::String(const char* text, uint32_t n) : m_pCStr(nullptr), m_len(0), m_allocLen(0) {
    Init(text, n);
}

String::String(const String& other) : m_pCStr(nullptr), m_len(0), m_allocLen(0) {
    Init(other.m_pCStr, other.m_len);
}

String::~String() {
    if (m_pCStr != nullptr) Deallocate(m_pCStr, m_allocLen);
}

void String::Init(const char* text, uint32_t len) { Init(text, len, nullptr, 0); }

// Builds the text from two pieces, either of which may be null. An empty or oversized total clears
// the string, whereas a failed allocation leaves the text as it was.
void String::Init(const char* text1, uint32_t len1, const char* text2, uint32_t len2) {
    if (text1 == nullptr) len1 = 0;
    if (text2 == nullptr) len2 = 0;
    // Added in 64 bits, because two 32-bit lengths could wrap round to a small total and pass the
    // check.
    uint64_t total = static_cast<uint64_t>(len1) + len2;
    if (total == 0 || total > kMaxLength) {
        Clear();
        return;
    }
    uint32_t allocLen;
    char* buffer = NewBuffer(static_cast<uint32_t>(total), allocLen);
    if (buffer == nullptr) return;
    // Copied before the old buffer goes, in case a piece lies in it.
    if (len1) std::memcpy(buffer, text1, len1);
    if (len2) std::memcpy(buffer + len1, text2, len2);
    buffer[total] = '\0';
    Adopt(buffer, allocLen);
    m_len = static_cast<uint32_t>(total);
}

// Copies n characters from text + offset without checking them against the length of text, so the
// caller answers for the range. An empty result keeps the buffer for reuse, and a failed
// allocation leaves the string empty.
void String::Assign(const char* text, uint32_t offset, uint32_t n) {
    if (text == nullptr) n = 0;
    if (n == 0) {
        if (m_pCStr != nullptr) m_pCStr[0] = '\0';
        m_len = 0;
        return;
    }
    const char* src = text + offset;
    // n characters need n + 1 bytes: a 16-byte buffer takes 15 in place, while 16 call for a new
    // one.
    if (m_allocLen <= n) {
        uint32_t allocLen = 0;
        char* buffer = NewBuffer(n, allocLen);
        // Copied before Adopt frees the old buffer, since src may point into it.
        if (buffer != nullptr) std::memcpy(buffer, src, n);
        Adopt(buffer, allocLen);
        ZU_ASSERT(m_pCStr);
        if (m_pCStr == nullptr) {
            m_len = 0;
            return;
        }
    } else {
        // memmove, as src may be a part of this very buffer.
        std::memmove(m_pCStr, src, n);
    }
    m_pCStr[n] = '\0';
    m_len = n;
}

String& String::operator=(const char* text) {
    Assign(text, 0, StrLen(text));
    return *this;
}

String& String::operator=(const String& other) {
    if (this != &other) Assign(other.m_pCStr, 0, other.m_len);
    return *this;
}

void String::AssignChar(char c) {
    // Two bytes are needed, for the character and its terminator.
    if (m_allocLen < 2) {
        uint32_t allocLen;
        char* buffer = NewBuffer(1, allocLen);
        if (buffer == nullptr) return;
        Adopt(buffer, allocLen);
    }
    m_pCStr[0] = c;
    m_pCStr[1] = '\0';
    m_len = 1;
}

// Keeps the low byte of each 16-bit unit and converts nothing: 0x0141 becomes 0x41, 'A'. Returns
// the new length, or the old one, with the text unchanged, when no buffer could be had.
uint32_t String::AssignWide(const uint16_t* text) {
    uint32_t n = 0;
    if (text != nullptr)
        while (text[n] != 0 && n < kMaxLength) ++n;
    if (n == 0) {
        Assign(nullptr, 0, 0);
        return 0;
    }
    if (m_allocLen <= n) {
        uint32_t allocLen;
        char* buffer = NewBuffer(n, allocLen);
        if (buffer == nullptr) return m_len;
        Adopt(buffer, allocLen);
    }
    for (uint32_t i = 0; i < n; ++i) m_pCStr[i] = static_cast<char>(text[i] & 0xFF);
    m_pCStr[n] = '\0';
    m_len = n;
    return n;
}

// Exchanges the buffers themselves, so nothing is allocated and pointers into either text now
// belong to the other string.
void String::Swap(String& other) {
    char* p = m_pCStr;
    uint32_t len = m_len;
    uint32_t allocLen = m_allocLen;
    m_pCStr = other.m_pCStr;
    m_len = other.m_len;
    m_allocLen = other.m_allocLen;
    other.m_pCStr = p;
    other.m_len = len;
    other.m_allocLen = allocLen;
}

// Gives the buffer back, unlike assigning an empty text, which keeps it.
void String::Clear() {
    if (m_pCStr != nullptr) Deallocate(m_pCStr, m_allocLen);
    m_pCStr = nullptr;
    m_len = 0;
    m_allocLen = 0;
}

// ---------------------------------------------------------------------------
// Growth and editing

void String::Reserve(uint32_t n) {
    if (m_allocLen >= n) return;
    if (m_pCStr == nullptr) ZU_ASSERT(m_len == 0);
    uint32_t allocLen;
    char* buffer = NewBuffer(n, allocLen);
    if (buffer == nullptr) return;
    if (m_pCStr != nullptr) {
        // The extra byte takes the terminator along.
        std::memcpy(buffer, m_pCStr, m_len + 1);
    } else {
        buffer[0] = '\0';
        m_len = 0;
    }
    Adopt(buffer, allocLen);
}

// Cuts the text to n characters or pads it with c: "ab" resized to 4 with 'x' becomes "abxx".
// Shrinking keeps the buffer. If a larger buffer cannot be had, the text stays as it is.
void String::Resize(uint32_t n, char c) {
    if (n < m_allocLen) {
        for (uint32_t i = m_len; i < n; ++i) m_pCStr[i] = c;
        m_pCStr[n] = '\0';
        m_len = n;
        return;
    }
    if (m_pCStr == nullptr && n == 0) return;  // already the empty text
    uint32_t allocLen;
    char* buffer = NewBuffer(n, allocLen);
    if (buffer == nullptr) return;
    // c_str() stands in for a missing buffer; m_len is then 0 and nothing is copied.
    std::memcpy(buffer, c_str(), m_len);
    ZU_ASSERT(n > m_len);
    if (n > m_len) std::memset(buffer + m_len, c, n - m_len);
    buffer[n] = '\0';
    Adopt(buffer, allocLen);
    m_len = n;
}

// Puts n characters of s, starting at pos1, in front of position pos. The range is cut to what s
// holds, and a pos at or beyond the end appends. An insert that would be too long, or finds no
// buffer, changes nothing.
void String::Insert(uint32_t pos, const char* s, uint32_t pos1, uint32_t n) {
    ZU_ASSERT(pos <= length());
    ZU_ASSERT(pos1+n <= Length(s));
    // Keep to the source text whatever the assertions said (the sum above
    // may also wrap).
    uint32_t sLen = Length(s);
    if (pos1 > sLen) n = 0;
    else if (n > sLen - pos1) n = sLen - pos1;
    if (n == 0) return;
    if (m_len == 0) {
        Assign(s, pos1, n);
        return;
    }
    if (pos >= m_len) {
        Append(s, pos1, n);
        return;
    }
    if (static_cast<uint64_t>(m_len) + n > kMaxLength) return;

    const char* src = s + pos1;
    // Text taken from this String's own buffer would be moved under our feet
    // by the in-place shift: such an insert builds a new buffer instead.
    bool fromSelf = Inside(src, m_pCStr, m_allocLen);
    if (m_len + n < m_allocLen && !fromSelf) {
        // Moves the tail together with its terminator. For "bc" put into "ad" at 1, the two bytes
        // "d\0" go from offset 1 to offset 3, and the gap takes "bc".
        std::memmove(m_pCStr + pos + n, m_pCStr + pos, m_len - pos + 1);
        std::memcpy(m_pCStr + pos, src, n);
    } else {
        uint32_t allocLen;
        char* buffer = NewBuffer(m_len + n, allocLen);
        if (buffer == nullptr) return;
        std::memcpy(buffer, m_pCStr, pos);
        std::memcpy(buffer + pos, src, n);
        std::memcpy(buffer + pos + n, m_pCStr + pos, m_len - pos + 1);
        Adopt(buffer, allocLen);
    }
    m_len += n;
}

// The range is cut to the length of s, so a null s adds nothing. An oversized result or a failed
// allocation leaves the text unchanged.
void String::Append(const char* s, uint32_t pos, uint32_t n) {
    ZU_ASSERT((pos + n) <= Length(s));
    uint32_t sLen = Length(s);
    if (pos > sLen) n = 0;
    else if (n > sLen - pos) n = sLen - pos;
    if (m_len == 0) {
        Assign(s, pos, n);
        return;
    }
    if (n == 0) return;
    if (static_cast<uint64_t>(m_len) + n > kMaxLength) return;

    const char* src = s + pos;
    if (m_len + n >= m_allocLen) {
        uint32_t allocLen;
        char* buffer = NewBuffer(m_len + n, allocLen);
        if (buffer == nullptr) return;
        std::memcpy(buffer, m_pCStr, m_len);
        std::memcpy(buffer + m_len, src, n);  // before the old buffer goes
        Adopt(buffer, allocLen);
    } else {
        // The source may be a part of this text; it ends at or before m_len, so the copy does not
        // overwrite it.
        std::memmove(m_pCStr + m_len, src, n);
    }
    m_len += n;
    m_pCStr[m_len] = '\0';
}

String& String::operator+=(const char* text) {
    Append(text, 0, StrLen(text));
    return *this;
}

void String::AppendChar(char c) {
    // Room is needed for the new character and the terminator. Beyond the pooled sizes the new
    // buffer fits exactly, so each further call allocates again; a Reserve beforehand spares a
    // long loop that.
    if (m_len + 1 >= m_allocLen) {
        if (m_len >= kMaxLength) return;
        uint32_t allocLen;
        char* buffer = NewBuffer(m_len + 1, allocLen);
        if (buffer == nullptr) return;
        std::memcpy(buffer, c_str(), m_len);
        Adopt(buffer, allocLen);
    }
    m_pCStr[m_len++] = c;
    m_pCStr[m_len] = '\0';
}

void String::Erase(uint32_t pos, uint32_t n) {
    ZU_ASSERT(pos <= m_len);
    if (pos > m_len || n == 0 || m_pCStr == nullptr) return;
    // Summed in 64 bits, so a huge n meaning "to the end" does not wrap. Erasing 2 at 1 from
    // "abcdef" moves the four bytes "def\0" to offset 1 and leaves "adef".
    if (static_cast<uint64_t>(pos) + n < m_len) {
        std::memmove(m_pCStr + pos, m_pCStr + pos + n, m_len - pos - n + 1);
        m_len -= n;
    } else {
        m_pCStr[pos] = '\0';
        m_len = pos;
    }
}

void String::ReplaceChar(char from, char to) {
    for (uint32_t i = 0; i < m_len; ++i)
        if (m_pCStr[i] == from) m_pCStr[i] = to;
}

// Replaces matches from left to right, case-sensitively and without overlap; inserted text is not
// searched again. A longer substitute needs a new buffer, while shorter and equal ones work in
// place. A null substitute deletes the matches.
void String::ReplaceAll(const char* patStr, const char* substStr) {
    if (m_pCStr == nullptr) return;
    ZU_ASSERT(patStr);
    if (patStr == nullptr || *patStr == '\0') return;
    char* first = std::strstr(m_pCStr, patStr);
    if (first == nullptr) return;
    const uint32_t p = StrLen(patStr);
    const uint32_t s = StrLen(substStr);

    if (s > p) {
        // The first pass only counts, so that one buffer of the exact size is enough. Turning "<"
        // into "&lt;" in "a<b<" adds 3 twice, from 4 to 10 characters.
        uint64_t count = 0;
        for (const char* at = first; at != nullptr; at = std::strstr(at + p, patStr)) ++count;
        uint64_t newLen = m_len + (s - p) * count;
        if (newLen > kMaxLength) return;
        uint32_t allocLen;
        char* buffer = NewBuffer(static_cast<uint32_t>(newLen), allocLen);
        if (buffer == nullptr) return;
        char* out = buffer;
        const char* from = m_pCStr;
        for (const char* at = first; at != nullptr; at = std::strstr(at + p, patStr)) {
            std::memcpy(out, from, at - from);
            out += at - from;
            std::memcpy(out, substStr, s);
            out += s;
            from = at + p;
        }
        // What follows the last match goes over with its terminator.
        std::memcpy(out, from, m_pCStr + m_len - from + 1);
        Adopt(buffer, allocLen);
        m_len = static_cast<uint32_t>(newLen);
    } else if (s < p) {
        // Writing never passes reading, so the search always sees the
        // original text.
        char* out = first;
        const char* from = first;
        for (const char* at = first; at != nullptr; at = std::strstr(from, patStr)) {
            std::memmove(out, from, at - from);
            out += at - from;
            if (s) std::memmove(out, substStr, s);
            out += s;
            from = at + p;
        }
        // Measured before the move, which may overwrite the start of the remaining text.
        uint32_t rest = StrLen(from);
        std::memmove(out, from, rest + 1);
        m_len = Distance(m_pCStr, out) + rest;
    } else {
        ZU_ASSERT(substStr);
        if (substStr == nullptr) return;
        for (char* at = first; at != nullptr; at = std::strstr(at + p, patStr))
            std::memmove(at, substStr, s);
    }
}

void String::ToLower() {
    for (uint32_t i = 0; i < m_len; ++i) m_pCStr[i] = FoldLower(m_pCStr[i]);
}

void String::ToUpper() {
    for (uint32_t i = 0; i < m_len; ++i) m_pCStr[i] = FoldUpper(m_pCStr[i]);
}

void String::BackslashToSlash() { ReplaceChar('\\', '/'); }

void String::SlashToBackslash() { ReplaceChar('/', '\\'); }

// Strips c from both ends only. If the text is nothing but c, start reaches m_len and an empty
// text remains.
void String::TrimChar(char c) {
    if (m_len == 0) return;
    uint32_t start = 0;
    while (start < m_len && m_pCStr[start] == c) ++start;
    uint32_t end = m_len;
    while (end > start && m_pCStr[end - 1] == c) --end;
    std::memmove(m_pCStr, m_pCStr + start, end - start);
    m_len = end - start;
    m_pCStr[m_len] = '\0';
}

void String::Quote() {
    if (static_cast<uint64_t>(m_len) + 2 > kMaxLength) return;
    // Two quotes and the terminator must fit. The text lands one place to the right either way,
    // leaving offset 0 free for the opening quote.
    if (m_len + 2 >= m_allocLen) {
        uint32_t allocLen;
        char* buffer = NewBuffer(m_len + 2, allocLen);
        if (buffer == nullptr) return;
        std::memcpy(buffer + 1, c_str(), m_len);
        Adopt(buffer, allocLen);
    } else {
        std::memmove(m_pCStr + 1, m_pCStr, m_len);
    }
    m_pCStr[0] = '"';
    m_pCStr[m_len + 1] = '"';
    m_len += 2;
    m_pCStr[m_len] = '\0';
}

// Removes one matching pair of single or double quotes along with the white space outside it.
// Without such a pair the text is left alone, surrounding blanks included.
void String::StripQuotes() {
    if (m_len == 0) return;
    uint32_t first = 0;
    while (first < m_len && IsSpace(m_pCStr[first])) ++first;
    if (first == m_len) return;
    char quote = m_pCStr[first];
    if (quote != '"' && quote != '\'') return;
    uint32_t last = m_len - 1;
    while (last > first && IsSpace(m_pCStr[last])) --last;
    // A lone quote meets itself here and does not make a pair.
    if (last == first || m_pCStr[last] != quote) return;
    uint32_t len = last - first - 1;
    std::memmove(m_pCStr, m_pCStr + first + 1, len);
    m_len = len;
    m_pCStr[m_len] = '\0';
}

// Drops a backslash standing before a quote, a carriage return or a line feed and keeps that
// character; other backslashes stay. Works in place because out never passes in. The result tells
// whether anything was dropped.
bool String::Unescape() {
    if (m_len < 2) return false;
    bool removed = false;
    uint32_t out = 0;
    for (uint32_t in = 0; in < m_len;) {
        char c = m_pCStr[in];
        char next = in + 1 < m_len ? m_pCStr[in + 1] : '\0';
        if (c == '\\' && (next == '"' || next == '\'' || next == '\r' || next == '\n')) {
            m_pCStr[out++] = next;
            in += 2;
            removed = true;
        } else {
            m_pCStr[out++] = c;
            ++in;
        }
    }
    m_len = out;
    m_pCStr[m_len] = '\0';
    return removed;
}

void String::XmlEscape() {
    ReplaceAll("<", "&lt;");
    ReplaceAll(">", "&gt;");
    ReplaceAll("\"", "&quot;");
}

void String::XmlUnescape() {
    ReplaceAll("&lt;", "<");
    ReplaceAll("&gt;", ">");
    ReplaceAll("&quot;", "\"");
}

// Formats into a local buffer first, so the arguments may point into this string. Results beyond
// 1023 characters are cut, yet the return value is still what vsnprintf gave, the full length. A
// null format or a formatting error empties the string and returns a negative number.
int String::FormatV(const char* format, va_list args) {
    char fmtStr[1024];
    int result = format != nullptr ? std::vsnprintf(fmtStr, sizeof(fmtStr), format, args) : -1;
    size_t len = result < 0 ? 0 : static_cast<size_t>(result);
    ZU_ASSERT(len < sizeof(fmtStr));
    if (len >= sizeof(fmtStr)) len = sizeof(fmtStr) - 1;
    Assign(fmtStr, 0, static_cast<uint32_t>(len));
    return result;
}

int StringFormat(String* str, const char* format, ...) {
    if (str == nullptr) return -1;
    va_list args;
    va_start(args, format);
    int result = str->FormatV(format, args);
    va_end(args);
    return result;
}

// ---------------------------------------------------------------------------
// Queries

const char* String::c_str() const { return m_pCStr != nullptr ? m_pCStr : kEmptyText; }

// Returns the number of bytes written, the terminator included if it fitted. From "hello" at pos
// 1, n = 10 writes the 5 bytes "ello\0", while n = 3 writes "ell" without a terminator.
uint32_t String::Copy(char* dest, uint32_t n, uint32_t pos) const {
    ZU_ASSERT(pos <= m_len);
    if (pos > m_len || dest == nullptr) return 0;
    const char* src = c_str() + pos;
    uint32_t withTerminator = m_len - pos + 1;
    uint32_t count = withTerminator <= n ? withTerminator : n;
    std::memcpy(dest, src, count);
    return count;
}

int String::Compare(const String& other) const { return Compare(other.c_str()); }

int String::Compare(const char* other) const {
    bool otherEmpty = other == nullptr || *other == '\0';
    // An empty or null text sorts behind all others, the reverse of strcmp; CompareNoCase keeps
    // the same order.
    if (m_len == 0) return otherEmpty ? 0 : 1;
    if (otherEmpty) return -1;
    return std::strcmp(m_pCStr, other);
}

int String::CompareNoCase(const String& other) const { return CompareNoCase(other.c_str()); }

int String::CompareNoCase(const char* other) const {
    bool otherEmpty = other == nullptr || *other == '\0';
    if (m_len == 0) return otherEmpty ? 0 : 1;
    if (otherEmpty) return -1;
    const unsigned char* a = reinterpret_cast<const unsigned char*>(m_pCStr);
    const unsigned char* b = reinterpret_cast<const unsigned char*>(other);
    for (;; ++a, ++b) {
        // Compared as unsigned bytes, so that characters from 0x80 up sort after ASCII whether
        // char is signed or not.
        int ca = static_cast<unsigned char>(FoldLower(static_cast<char>(*a)));
        int cb = static_cast<unsigned char>(FoldLower(static_cast<char>(*b)));
        if (ca != cb || ca == 0) return ca - cb;
    }
}

// Searches from text when one is given, so a caller can go on behind an earlier match; otherwise
// it starts at the beginning. The result points into the searched text and is lost once that
// buffer changes.
const char* String::FindSubstring(const char* pattern, const char* text) const {
    if (pattern == nullptr || *pattern == '\0') return nullptr;
    const char* where = text != nullptr ? text : m_pCStr;
    if (where == nullptr) return nullptr;
    return std::strstr(where, pattern);
}

const char* String::FindChar(char c, const char* text) const {
    const char* where = text != nullptr ? text : m_pCStr;
    if (where == nullptr) return nullptr;
    return std::strchr(where, c);
}

const char* String::FindLast(const char* pattern) const { return StrFindLast(c_str(), pattern); }

const char* String::FindLastChar(char c) const {
    if (m_pCStr == nullptr) return nullptr;
    return std::strrchr(m_pCStr, c);
}

const char* StrFindLast(const char* s1, const char* s2) {
    ZU_ASSERT(s1 && s2);
    if (s1 == nullptr || s2 == nullptr) return nullptr;
    // An empty pattern matches at the start of the text rather than at its end.
    if (*s2 == '\0') return s1;
    size_t len1 = std::strlen(s1);
    size_t len2 = std::strlen(s2);
    if (len2 > len1) return nullptr;
    for (const char* at = s1 + (len1 - len2);; --at) {
        if (std::memcmp(at, s2, len2) == 0) return at;
        // Tested before stepping back, so that at never moves in front of s1.
        if (at == s1) return nullptr;
    }
}

const char* StrStrNoCase(const char* cs, const char* ct) {
    ZU_ASSERT(cs);
    ZU_ASSERT(ct);
    if (cs == nullptr || ct == nullptr || *ct == '\0') return nullptr;
    for (const char* at = cs; *at != '\0'; ++at) {
        const char* a = at;
        const char* b = ct;
        while (*a != '\0' && *b != '\0' && FoldLower(*a) == FoldLower(*b)) {
            ++a;
            ++b;
        }
        if (*b == '\0') return at;
        if (*a == '\0') return nullptr;  // the rest is shorter than ct
    }
    return nullptr;
}

// Writes digits from the lowest up, then the sign, and reverses the lot: -12 is stored as "21-"
// and turned into "-12". The buffer has to hold the longest result, which for radix 2 is 32
// digits, a sign and a terminator.
int IntToString(int value, char* buffer, int radix) {
    ZU_ASSERT(radix >= 2);
    if (buffer == nullptr) return 0;
    if (radix < 2) {
        buffer[0] = '\0';
        return 0;
    }
    // Unsigned, so that the most negative value has a magnitude too.
    uint32_t magnitude = static_cast<uint32_t>(value);
    if (value < 0) magnitude = 0u - magnitude;
    uint32_t base = static_cast<uint32_t>(radix);
    int len = 0;
    // A do loop, so that 0 still produces one digit.
    do {
        buffer[len++] = static_cast<char>('0' + magnitude % base);
        magnitude /= base;
    } while (magnitude != 0);
    if (value < 0) buffer[len++] = '-';
    for (int i = 0, j = len - 1; i < j; ++i, --j) {
        char t = buffer[i];
        buffer[i] = buffer[j];
        buffer[j] = t;
    }
    buffer[len] = '\0';
    return len;
}

// ---------------------------------------------------------------------------
// Partitions

const char* String::LastPartition(const char* partition) const {
    const uint32_t plen = StrLen(partition);
    const char* last = nullptr;
    for (const char* at = StrStrNoCase(c_str(), partition); at != nullptr;
         at = StrStrNoCase(at + plen, partition))
        last = at;
    return last;
}

// The text in front of the first match. An empty result means either no match or a match right at
// the start.
String String::Before(const char* partition) const {
    ZU_ASSERT(partition && *partition);
    if (partition == nullptr || *partition == '\0') return String();
    const char* start = c_str();
    const char* at = StrStrNoCase(start, partition);
    if (at == nullptr || at == start) return String();
    return String(start, Distance(start, at));
}

String String::BeforeLast(const char* partition) const {
    ZU_ASSERT(partition && *partition);
    if (partition == nullptr || *partition == '\0') return String();
    const char* start = c_str();
    const char* last = LastPartition(partition);
    if (last == nullptr) return String();
    return String(start, Distance(start, last));
}

// Like BeforeLast, but with the partition kept: "a/b/c" and "/" give "a/b/" here and "a/b" there.
String String::ThroughLast(const char* partition) const {
    ZU_ASSERT(partition && *partition);
    if (partition == nullptr || *partition == '\0') return String();
    const char* start = c_str();
    const char* last = LastPartition(partition);
    if (last == nullptr || last == start) return String();
    return String(start, Distance(start, last) + StrLen(partition));
}

// Without a partition the whole text comes back; with one that is not found, the result is empty.
String String::After(const char* partition) const {
    if (partition == nullptr || *partition == '\0') return *this;
    const char* at = StrStrNoCase(c_str(), partition);
    if (at == nullptr) return String();
    return String(at + StrLen(partition));
}

// Accepts a match only where a word begins, that is, at the start or after something other than a
// letter, digit or underscore. In "myname=1 name=2" with "name=", the first match follows 'y' and
// is passed over, so the result is "2". What comes after the match is not tested.
String String::AfterWord(const char* partition) const {
    if (partition == nullptr || *partition == '\0') return *this;
    const char* pIter = c_str();
    ZU_ASSERT(pIter);
    for (const char* at = StrStrNoCase(pIter, partition); at != nullptr;
         at = StrStrNoCase(at + 1, partition)) {
        if (at == pIter || !(IsAlnum(at[-1]) || at[-1] == '_'))
            return String(at + StrLen(partition));
    }
    return String();
}

String String::AfterLast(const char* partition) const {
    ZU_ASSERT(partition && *partition);
    if (partition == nullptr || *partition == '\0') return String();
    const char* last = LastPartition(partition);
    if (last == nullptr) return String();
    return String(last + StrLen(partition));
}

bool String::Split(const char* partition, String& strBefore, String& strAfter) const {
    // Both outputs are cleared before the search, so a string that is split into itself works from
    // a copy.
    if (this == &strBefore || this == &strAfter) {
        String copy(*this);
        return copy.Split(partition, strBefore, strAfter);
    }
    ZU_ASSERT(&strBefore != &strAfter);
    ZU_ASSERT(partition && *partition);
    strBefore.Clear();
    strAfter.Clear();
    // False leaves both outputs empty, whatever they held before.
    if (partition == nullptr || *partition == '\0' || m_len == 0) return false;
    const char* at = StrStrNoCase(m_pCStr, partition);
    if (at == nullptr) return false;
    if (at != m_pCStr) strBefore.Init(m_pCStr, Distance(m_pCStr, at));
    const char* rest = at + StrLen(partition);
    if (*rest != '\0') strAfter = rest;
    return true;
}

// Cuts the partition off only if its last match ends exactly at the end of the text; elsewhere it
// stays.
void String::RemoveSuffix(const char* partition) {
    ZU_ASSERT(partition && *partition);
    if (partition == nullptr || *partition == '\0' || m_pCStr == nullptr) return;
    const char* last = LastPartition(partition);
    if (last == nullptr || last + StrLen(partition) != m_pCStr + m_len) return;
    m_len = Distance(m_pCStr, last);
    m_pCStr[m_len] = '\0';
}

// ---------------------------------------------------------------------------
// Paths and extensions

bool String::StripExtension() {
    if (m_pCStr == nullptr) return false;
    char* dot = std::strchr(m_pCStr, '.');
    if (dot == nullptr) return false;
    // The cut is made at the first dot, unlike ReplaceExtension: "a.b.wav" becomes "a".
    if (dot[1] != '\\' && dot[1] != '/') {
        *dot = '\0';
        m_len = Distance(m_pCStr, dot);
    }
    return true;
}

// Only the file name's own last extension goes: "a.b.wav" keeps "a.b", and a
// dot in a directory ("maps.old\level") is no extension of the file.
void String::ReplaceExtension(const char* ending) {
    if (m_pCStr != nullptr) {
        char* dot = std::strrchr(m_pCStr, '.');
        if (dot != nullptr && std::strpbrk(dot, "\\/") == nullptr) {
            *dot = '\0';
            m_len = Distance(m_pCStr, dot);
        }
    }
    // Appended exactly as given, so ending must bring its own dot. Null only removes the
    // extension.
    if (ending != nullptr) *this += ending;
}

const char* String::FindDot() const {
    if (m_pCStr == nullptr) return nullptr;
    return std::strchr(m_pCStr, '.');
}

// Takes everything from the first dot on, dot included: "a.b.wav" gives ".b.wav".
void String::GetExtension(String& out) const {
    const char* dot = FindDot();
    if (dot != nullptr) out = dot;
    else out.Clear();
}

// Accepts a drive path such as "C:\x" or a network path such as "\\server\share", whose server
// name must be followed by a further backslash. Forward slashes do not qualify; NormalisePath
// turns them round first.
bool String::IsAbsolutePath() const {
    if (m_len < 3) return false;
    char c0 = FoldUpper(m_pCStr[0]);
    char c1 = FoldUpper(m_pCStr[1]);
    char c2 = FoldUpper(m_pCStr[2]);
    if (c0 == '\\' && c1 == '\\') return IsAlpha(c2) && std::strchr(m_pCStr + 2, '\\') != nullptr;
    return IsAlpha(c0) && c1 == ':' && c2 == '\\';
}

// Rewrites the path in place with backslashes. The order matters: the later steps look for '\\'
// only, so the slashes have to be converted first. No step lengthens the text, so the buffer
// always suffices.
void String::NormalisePath() {
    if (m_pCStr == nullptr) return;
    char* _str = m_pCStr;

    for (uint32_t i = 0; i < m_len; ++i)
        if (_str[i] == '/') _str[i] = '\\';

    // Doubled separators, leaving a leading "\\" alone.
    for (uint32_t i = 1; i + 1 < m_len; ++i) {
        if (_str[i] == '\\' && _str[i + 1] == '\\') {
            // Closes the gap by one; the count covers the rest of the text and its terminator.
            std::memmove(_str + i + 1, _str + i + 2, m_len - i - 1);
            --m_len;
        }
    }

    for (char* str = std::strstr(_str, "\\.\\"); str != nullptr; str = std::strstr(_str, "\\.\\")) {
        ZU_ASSERT(str < &_str[m_len]);
        // Drops the dot and one separator, so "a\.\b" becomes "a\b".
        std::memmove(str + 1, str + 3, StrLen(str + 3) + 1);
        m_len -= 2;
    }

    // A drive further in ("dir\C:\x") starts the path.
    if (const char* colon = std::strrchr(_str, ':')) {
        uint32_t at = Distance(_str, colon);
        // A colon at index 1 belongs to a leading drive. In "dir\C:\x" it is at 5, so 4 characters
        // go and "C:\x" remains.
        if (at > 2) {
            uint32_t drop = at - 1;
            std::memmove(_str, _str + drop, m_len - drop + 1);
            m_len -= drop;
        }
    }

    // Each ".." takes the component before it along.
    for (uint32_t i = 0; i + 1 < m_len;) {
        // Exactly two dots count; the checks on either side keep "..." from matching. Reading
        // _str[i + 2] is within bounds, since at worst it is the terminator.
        bool dots = _str[i] == '.' && _str[i + 1] == '.' && _str[i + 2] != '.' &&
                    (i == 0 || _str[i - 1] != '.');
        if (!dots) {
            ++i;
            continue;
        }
        // The component's last character: skip the separator in front of "..".
        int64_t from = static_cast<int64_t>(i) - 1;
        if (from >= 0 && _str[from] == '\\') --from;
        if (from < 0) {
            // Nothing before it to remove: a leading ".." stays.
            i += 2;
            continue;
        }
        while (from > 0 && _str[from] != '\\') --from;
        // In "a\b\..\c" the dots are at 4 and from walks back to the separator at 1. The rest,
        // from 6 on, moves there and leaves "a\c".
        uint32_t to = static_cast<uint32_t>(from);
        uint32_t rest = i + 2;
        std::memmove(_str + to, _str + rest, m_len - rest + 1);
        m_len -= rest - to;
        // Starts over, because the removal may have brought another ".." up against an earlier
        // component.
        i = 1;
    }

    m_len = StrLen(_str);
}

// A dot anywhere in the normalised path is taken as the sign that it ends in a file name:
// "maps\level.bsp" gives "maps", whereas "maps\level" comes back whole. With no separator to cut
// at, the path itself is the result.
void String::GetDirectory(String& out) const {
    if (m_len == 0) {
        out.Clear();
        return;
    }
    String copy(*this);
    copy.NormalisePath();
    if (std::strchr(copy.c_str(), '.') != nullptr) {
        String before = copy.BeforeLast("\\");
        out = before.Length() ? before : copy;
    } else {
        out = copy;
    }
}

// Removes the last separator and the file name characters after it, but keeps what follows them:
// in dir\file.txt" -x the quote ends the name, leaving dir" -x. Working on a copy lets out be this
// string itself.
void String::RemoveFileName(String& out) const {
    String copy(*this);
    copy.NormalisePath();
    if (const char* slash = copy.FindLastChar('\\')) {
        uint32_t pos = Distance(copy.c_str(), slash);
        uint32_t end = pos + 1;
        while (end < copy.m_len && IsFileNameChar(copy.m_pCStr[end])) ++end;
        copy.Erase(pos, end - pos);
    }
    out = copy;
}

bool IsFileNameChar(char c) {
    // The null test is needed because strchr also finds the terminator of its list.
    return IsAlnum(c) || (c != '\0' && std::strchr(" _.$#&@!()-{}'`~", c) != nullptr);
}
