#pragma once

// The common library's owning character string and the pooled allocator its
// buffers come from. Characters are bytes; case folding and character classes
// are ASCII.

#include <cstdarg>
#include <cstdint>

#include "common/allocator.h"

// Called once for each string buffer still in use when the pools are checked.
typedef void (*StringLeakCallback)(const char* pCStr, uint32_t len);

// Serves short string buffers from pages cut into fixed-size items (16, 32,
// 64, ... bytes, one bucket per size) and passes longer ones to an
// IAllocator. Pages only go back to the allocator in Compact.
class StringAllocator {
public:
    enum : uint32_t {
        MIN_PAGE_SIZE = 512,
        MIN_ALLOC_LEN = 16,
    };

    constexpr StringAllocator()
        : m_pAllocator(nullptr), m_pageSize(0), m_nBuckets(0), m_maxPoolStrSize(0),
          m_buckets(nullptr) {}
    // Shuts down, reporting the strings still alive with ReportLeakedString.
    ~StringAllocator();
    StringAllocator(const StringAllocator&) = delete;
    StringAllocator& operator=(const StringAllocator&) = delete;

    // maxPoolStrSize: largest pooled buffer (0 pools nothing); pageSize: bytes
    // of items in one page. Ignored while already set up, so that live pooled
    // strings keep their pages.
    void Init(Zu::Allocator::IAllocator* pAllocator, uint32_t maxPoolStrSize, uint32_t pageSize);
    // allocLen: characters wanted on entry (the terminator is added), the
    // buffer's size on return. Null when the allocator has no memory.
    char* Alloc(uint32_t& allocLen);
    // len: the buffer size that Alloc returned.
    void Free(void* pCStr, uint32_t len);
    // Returns every page whose items are all free.
    void Compact();
    // Calls ReportLeakFN for every pooled item still in use; run it directly
    // after Compact.
    void ReportLeaks(StringLeakCallback ReportLeakFN);
    // Compacts, reports leaks when a callback is given, returns the bucket
    // table and drops the allocator reference. Pages still holding live
    // strings are not returned.
    void Shutdown(StringLeakCallback ReportLeakFN);

    bool _Initialized() const { return m_pAllocator != nullptr; }

    // A page: this header, then m_pageSize bytes of items.
    struct Page {
        Page* pNext;
        uintptr_t freeCount;  // set by Compact
    };
    // The first two words of a free item; the same bytes hold text while the
    // item is in use. pPage is the owning page once Compact has seen the item
    // free, else null.
    struct FreeItem {
        char* pNext;
        Page* pPage;
    };
    struct Bucket {
        uint32_t allocSize;     // MIN_ALLOC_LEN << index
        uint32_t itemsPerPage;  // m_pageSize / allocSize
        Page* pPages;
        char* pFreeList;
    };

private:
    // Bucket serving a buffer of `len` bytes; m_nBuckets when none does.
    uint32_t BucketIndex(uint32_t len) const;

    Zu::Allocator::IAllocator* m_pAllocator;
    uint32_t m_pageSize;
    uint32_t m_nBuckets;
    uint32_t m_maxPoolStrSize;
    Bucket* m_buckets;
};

class String {
public:
    String() : m_pCStr(nullptr), m_len(0), m_allocLen(0) {}
    explicit String(int value);
    String(const char* text);
    String(const char* text, uint32_t n);
    String(const String& other);
    ~String();

    // Replace the text with `len` characters (or two pieces one after the
    // other); a total of 0 leaves the String with no buffer.
    void Init(const char* text, uint32_t len);
    void Init(const char* text1, uint32_t len1, const char* text2, uint32_t len2);

    // n characters from text + offset; n = 0 empties the text but keeps the buffer.
    void Assign(const char* text, uint32_t offset, uint32_t n);
    String& operator=(const char* text);
    String& operator=(const String& other);
    void AssignChar(char c);
    // Keeps the low byte of each 16-bit unit; returns the length.
    uint32_t AssignWide(const uint16_t* text);
    void Swap(String& other);
    // Returns the buffer; the String is left with none.
    void Clear();

    // Makes room for n bytes.
    void Reserve(uint32_t n);
    // Sets the length to n, filling new characters with c.
    void Resize(uint32_t n, char c);
    void Insert(uint32_t pos, const char* s, uint32_t pos1, uint32_t n);
    void Append(const char* s, uint32_t pos, uint32_t n);
    String& operator+=(const char* text);
    void AppendChar(char c);
    void Erase(uint32_t pos, uint32_t n);
    void ReplaceChar(char from, char to);
    // Every occurrence, left to right; a null substitute removes them.
    void ReplaceAll(const char* patStr, const char* substStr);
    void ToLower();
    void ToUpper();
    void BackslashToSlash();
    void SlashToBackslash();
    // Removes every c at the start and at the end.
    void TrimChar(char c);
    void Quote();
    void StripQuotes();
    // Drops the backslash of \" \' \r \n pairs; returns whether any went.
    bool Unescape();
    void XmlEscape();
    void XmlUnescape();
    // Formats into a 1024-byte buffer and assigns the result (at most 1023
    // characters); returns the formatter's result.
    int FormatV(const char* format, va_list args) __attribute__((format(printf, 2, 0)));

    // The text, or a shared empty text when there is no buffer.
    const char* c_str() const;
    uint32_t Length() const { return m_len; }
    explicit operator bool() const { return m_len > 0; }

    // Copies from pos with the terminator when it fits in n bytes, else the
    // first n characters only; returns the bytes copied.
    uint32_t Copy(char* dest, uint32_t n, uint32_t pos) const;
    // An empty String sorts after every non-empty text.
    int Compare(const String& other) const;
    int Compare(const char* other) const;
    int CompareNoCase(const String& other) const;
    int CompareNoCase(const char* other) const;
    // First occurrence in `text`, or in this String when text is null.
    const char* FindSubstring(const char* pattern, const char* text = nullptr) const;
    const char* FindChar(char c, const char* text = nullptr) const;
    const char* FindLast(const char* pattern) const;
    const char* FindLastChar(char c) const;

    // Partitions at a separator text, matched without regard to case.
    String Before(const char* partition) const;
    String BeforeLast(const char* partition) const;
    String ThroughLast(const char* partition) const;
    String After(const char* partition) const;
    String AfterWord(const char* partition) const;
    String AfterLast(const char* partition) const;
    bool Split(const char* partition, String& strBefore, String& strAfter) const;
    void RemoveSuffix(const char* partition);

    // Paths and extensions.
    bool StripExtension();
    void ReplaceExtension(const char* ending);
    const char* FindDot() const;
    void GetExtension(String& out) const;
    bool IsAbsolutePath() const;
    void NormalisePath();
    void GetDirectory(String& out) const;
    void RemoveFileName(String& out) const;

    // Buffers from s_stringAllocator, which is set up here on first use.
    static char* Allocate(uint32_t& allocLen);
    static void Deallocate(char* pCStr, uint32_t len);

    static StringAllocator s_stringAllocator;

private:
    friend struct StringTestAccess;

    uint32_t length() const { return m_len; }
    static uint32_t Length(const char* s);
    // Takes a buffer for n characters, or null; the old buffer is untouched.
    static char* NewBuffer(uint32_t n, uint32_t& allocLen);
    // Returns the current buffer and takes `buffer` (of allocLen bytes) in its place.
    void Adopt(char* buffer, uint32_t allocLen);
    // Position of the last occurrence of partition (searching again past the
    // end of each one), or null.
    const char* LastPartition(const char* partition) const;

    char* m_pCStr;
    uint32_t m_len;
    uint32_t m_allocLen;
};

// Last position of s1 at which s2 occurs; s1 itself when s2 is empty.
const char* StrFindLast(const char* s1, const char* s2);
// First position of cs at which ct occurs, both folded to lower case.
const char* StrStrNoCase(const char* cs, const char* ct);
// Writes the text of value in the given radix and returns its length.
int IntToString(int value, char* buffer, int radix);
bool IsFileNameChar(char c);
int StringFormat(String* str, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The forms that act on String::s_stringAllocator.
void InitStringAllocator(Zu::Allocator::IAllocator* pAllocator, uint32_t maxPoolStrSize,
                         uint32_t pageSize);
void ShutdownStringAllocator(StringLeakCallback ReportLeakFN);
void CompactStringAllocator();
// Writes "Leaked String: <text> (<size> bytes)" to the debug output.
void ReportLeakedString(const char* pCStr, uint32_t len);
