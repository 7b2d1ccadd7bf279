#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/string.h"
#include "tests/support/configuration.h"
#include "tests/support/recording.h"

using Zu::Allocator::AllocParam;
using Zu::Allocator::IAllocator;

// Reads the fields a String keeps to itself.
struct StringTestAccess {
    static uint32_t AllocLen(const String& s) { return s.m_allocLen; }
    static const char* Buffer(const String& s) { return s.m_pCStr; }
};

namespace {

constexpr uint32_t kPageBytes = 1024 + sizeof(StringAllocator::Page);

// Hands out heap blocks and records every call; can be told to fail.
class RecordingAllocator : public IAllocator {
public:
    ~RecordingAllocator() override {
        for (auto& [block, size] : live) std::free(block);
    }
    void* Alloc(uint32_t size, AllocParam* params) override {
        allocs.push_back(size);
        lastParamType = params ? params->m_type : 0xFFFFFFFFu;
        if (fail) return nullptr;
        void* block = std::malloc(size);
        live[block] = size;
        return block;
    }
    void Free(void* block, uint32_t size) override {
        frees.push_back({block, size});
        live.erase(block);
        std::free(block);
    }
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override { return refs ? --refs : 0; }

    bool fail = false;
    uint32_t refs = 0;
    uint32_t lastParamType = 0;
    std::vector<uint32_t> allocs;
    std::vector<std::pair<void*, uint32_t>> frees;
    std::map<void*, uint32_t> live;
};

std::vector<std::pair<std::string, uint32_t>> g_leaks;
void RecordLeak(const char* pCStr, uint32_t len) { g_leaks.push_back({pCStr, len}); }

class StringAllocatorTest : public ::testing::Test {
protected:
    void SetUp() override { g_leaks.clear(); }
    // Declared first so that it outlives the string allocator.
    RecordingAllocator heap;
    test::RecordingAssertHandler asserts;
    // Catches the leak reports of pools that tests leave with live items.
    test::RecordingDebugMonitor monitor;
};

TEST_F(StringAllocatorTest, InitTakesBucketTableAndReference) {
    StringAllocator pool;
    pool.Init(&heap, 64, 1024);
    EXPECT_TRUE(pool._Initialized());
    EXPECT_EQ(heap.refs, 1u);
    ASSERT_EQ(heap.allocs.size(), 1u);
    EXPECT_EQ(heap.allocs[0], 3 * sizeof(StringAllocator::Bucket));
    EXPECT_EQ(heap.lastParamType, 0u);

    pool.Shutdown(nullptr);
    EXPECT_FALSE(pool._Initialized());
    EXPECT_EQ(heap.refs, 0u);
    EXPECT_TRUE(heap.live.empty());
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(StringAllocatorTest, BufferSizeFollowsBuckets) {
    struct Case {
        uint32_t chars;
        uint32_t allocLen;
    };
    const Case cases[] = {{0, 16},  {15, 16}, {16, 32}, {31, 32},
                          {32, 64}, {63, 64}, {64, 65}, {200, 201}};
    StringAllocator pool;
    pool.Init(&heap, 64, 1024);
    for (const Case& c : cases) {
        uint32_t len = c.chars;
        char* p = pool.Alloc(len);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(len, c.allocLen) << c.chars << " characters";
        pool.Free(p, len);
    }
    // One page for each bucket, then the two long buffers straight from the heap.
    std::vector<uint32_t> expected = {3 * sizeof(StringAllocator::Bucket), kPageBytes, kPageBytes,
                                      kPageBytes, 65, 201};
    EXPECT_EQ(heap.allocs, expected);
    ASSERT_EQ(heap.frees.size(), 2u);
    EXPECT_EQ(heap.frees[0].second, 65u);
    EXPECT_EQ(heap.frees[1].second, 201u);
}

TEST_F(StringAllocatorTest, PageItemsComeInAddressOrderAndFreedItemsReturnFirst) {
    StringAllocator pool;
    pool.Init(&heap, 64, 1024);
    std::vector<char*> items;
    for (int i = 0; i < 64; ++i) {
        uint32_t len = 10;
        items.push_back(pool.Alloc(len));
    }
    for (int i = 1; i < 64; ++i) EXPECT_EQ(items[i] - items[i - 1], 16);
    EXPECT_EQ(heap.allocs.size(), 2u);  // the table and one page of 64 items

    uint32_t len = 10;
    char* extra = pool.Alloc(len);
    EXPECT_EQ(heap.allocs.size(), 3u);  // the 65th item needs a second page
    pool.Free(items[5], 16);
    len = 3;
    EXPECT_EQ(pool.Alloc(len), items[5]);
    (void)extra;
}

TEST_F(StringAllocatorTest, CompactReturnsOnlyCompletelyFreePages) {
    StringAllocator pool;
    pool.Init(&heap, 64, 1024);
    std::vector<char*> first, second;
    for (int i = 0; i < 64; ++i) {
        uint32_t len = 5;
        first.push_back(pool.Alloc(len));
    }
    for (int i = 0; i < 64; ++i) {
        uint32_t len = 5;
        second.push_back(pool.Alloc(len));
    }
    for (char* p : first) pool.Free(p, 16);
    for (int i = 1; i < 64; ++i) pool.Free(second[i], 16);

    pool.Compact();
    ASSERT_EQ(heap.frees.size(), 1u);
    EXPECT_EQ(heap.frees[0].first, first[0] - sizeof(StringAllocator::Page));
    EXPECT_EQ(heap.frees[0].second, kPageBytes);

    // The kept page's free items are still handed out; no new page is taken.
    size_t allocsBefore = heap.allocs.size();
    for (int i = 1; i < 64; ++i) {
        uint32_t len = 5;
        EXPECT_NE(pool.Alloc(len), nullptr);
    }
    EXPECT_EQ(heap.allocs.size(), allocsBefore);
}

class StringAllocatorLeakTest : public StringAllocatorTest,
                                public ::testing::WithParamInterface<int> {};

TEST_P(StringAllocatorLeakTest, ReportLeaksFindsExactlyTheLiveString) {
    const int live = GetParam();
    StringAllocator pool;
    pool.Init(&heap, 64, 1024);
    std::vector<char*> items;
    for (int i = 0; i < 32; ++i) {
        uint32_t len = 20;
        items.push_back(pool.Alloc(len));
    }
    std::strcpy(items[live], "still here");
    for (int i = 0; i < 32; ++i)
        if (i != live) pool.Free(items[i], 32);

    pool.Compact();
    EXPECT_TRUE(heap.frees.empty());  // the page holds a live string
    pool.ReportLeaks(RecordLeak);
    ASSERT_EQ(g_leaks.size(), 1u);
    EXPECT_EQ(g_leaks[0].first, "still here");
    EXPECT_EQ(g_leaks[0].second, 32u);
}

INSTANTIATE_TEST_SUITE_P(StringLeakPositions, StringAllocatorLeakTest,
                         ::testing::Values(0, 13, 31));

TEST_F(StringAllocatorTest, ItemTakenAfterCompactIsStillReportedWhenLeaked) {
    StringAllocator pool;
    pool.Init(&heap, 64, 1024);
    uint32_t len = 1;
    char* a = pool.Alloc(len);
    std::strcpy(a, "a");
    pool.Compact();  // marks the 63 free items with their page
    len = 2;
    char* b = pool.Alloc(len);
    std::strcpy(b, "hi");  // too short to overwrite the mark
    pool.Compact();
    pool.ReportLeaks(RecordLeak);
    std::vector<std::pair<std::string, uint32_t>> expected = {{"a", 16}, {"hi", 16}};
    EXPECT_EQ(g_leaks, expected);
}

TEST_F(StringAllocatorTest, ShutdownReportsLeaksAndKeepsTheirPages) {
    StringAllocator pool;
    pool.Init(&heap, 64, 1024);
    uint32_t len = 40;
    char* p = pool.Alloc(len);
    std::strcpy(p, "leaked text");
    uint32_t shortLen = 3;
    pool.Free(pool.Alloc(shortLen), shortLen);  // a 16-byte page left completely free

    pool.Shutdown(RecordLeak);
    std::vector<std::pair<std::string, uint32_t>> expected = {{"leaked text", 64}};
    EXPECT_EQ(g_leaks, expected);
    EXPECT_EQ(heap.refs, 0u);
    EXPECT_EQ(heap.live.size(), 1u);  // only the page with the live string
    EXPECT_FALSE(pool._Initialized());
    pool.Shutdown(RecordLeak);  // a second shutdown does nothing
    EXPECT_EQ(g_leaks.size(), 1u);
}

TEST_F(StringAllocatorTest, DestructorWritesLeakedStringsToDebugOutput) {
    {
        StringAllocator pool;
        pool.Init(&heap, 64, 1024);
        uint32_t len = 5;
        std::strcpy(pool.Alloc(len), "hello");
    }
    EXPECT_EQ(monitor.output, "Leaked String: hello (16 bytes)\n");
    EXPECT_EQ(heap.refs, 0u);
}

TEST_F(StringAllocatorTest, LeakReportStaysInsideAnUnterminatedItem) {
    char item[16];
    std::memset(item, 'x', sizeof item);
    ReportLeakedString(item, sizeof item);
    EXPECT_EQ(monitor.output, "Leaked String: xxxxxxxxxxxxxxxx (16 bytes)\n");
}

TEST_F(StringAllocatorTest, BadSettingsAreAssertedAndStaySafe) {
    {
        StringAllocator pool;
        pool.Init(nullptr, 64, 1024);
        EXPECT_FALSE(pool._Initialized());
        uint32_t len = 3;
        EXPECT_EQ(pool.Alloc(len), nullptr);
        pool.ReportLeaks(nullptr);
    }
    {
        StringAllocator pool;
        pool.Init(&heap, 64, 100);
    }
    {
        // 48 is no power of two: buckets of 16 and 32 only, and a 41-byte
        // buffer goes to the heap and back.
        StringAllocator pool;
        pool.Init(&heap, 48, 1024);
        uint32_t len = 40;
        char* p = pool.Alloc(len);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(len, 41u);
        EXPECT_EQ(heap.allocs.back(), 41u);
        pool.Free(p, len);
        EXPECT_EQ(heap.frees.back().first, p);
    }
    std::vector<std::string> expected = {
        "pAllocator",
        "m_pAllocator",
        "ReportLeakFN",
        "(pageSize >= MIN_PAGE_SIZE) && IsPwrOf2(pageSize)",
        "(maxPoolStrSize == 0) || ((maxPoolStrSize >= MIN_ALLOC_LEN) && IsPwrOf2(maxPoolStrSize))",
        "bucketIdx < m_nBuckets",
    };
    EXPECT_EQ(asserts.Expressions(), test::Reported(expected));
    EXPECT_TRUE(heap.live.empty());
}

TEST_F(StringAllocatorTest, NoPoolingSendsEveryBufferToTheAllocator) {
    StringAllocator pool;
    pool.Init(&heap, 0, 1024);
    EXPECT_TRUE(heap.allocs.empty());  // no bucket table
    uint32_t len = 3;
    char* p = pool.Alloc(len);
    EXPECT_EQ(len, 4u);
    pool.Free(p, len);
    pool.Shutdown(nullptr);
    EXPECT_TRUE(heap.live.empty());
    EXPECT_TRUE(asserts.reports.empty());
}

TEST_F(StringAllocatorTest, AllocatorOutOfMemoryGivesNull) {
    StringAllocator pool;
    pool.Init(&heap, 64, 1024);
    heap.fail = true;
    uint32_t shortLen = 3;
    EXPECT_EQ(pool.Alloc(shortLen), nullptr);
    uint32_t longLen = 100;
    EXPECT_EQ(pool.Alloc(longLen), nullptr);
    std::vector<std::string> expected = {"pPoolMem", "pPool", "retVal"};
    EXPECT_EQ(asserts.Expressions(), test::Reported(expected));
}

// ---------------------------------------------------------------------------

class StringTest : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_EQ(asserts.Expressions(), expectedAsserts); }
    test::RecordingAssertHandler asserts;
    std::vector<std::string> expectedAsserts;
};

TEST_F(StringTest, ConstructionForms) {
    String empty;
    EXPECT_EQ(empty.Length(), 0u);
    EXPECT_STREQ(empty.c_str(), "");
    EXPECT_FALSE(empty);
    EXPECT_EQ(StringTestAccess::Buffer(empty), nullptr);
    EXPECT_EQ(String("").c_str(), empty.c_str());  // one shared empty text
    EXPECT_EQ(StringTestAccess::Buffer(String("abc", 0)), nullptr);

    EXPECT_STREQ(String(-120).c_str(), "-120");
    EXPECT_STREQ(String(0).c_str(), "0");
    EXPECT_STREQ(String(INT_MIN).c_str(), "-2147483648");
    EXPECT_STREQ(String("abcdef", 3).c_str(), "abc");
    String text("text");
    String copy(text);
    EXPECT_STREQ(copy.c_str(), "text");
    EXPECT_NE(copy.c_str(), text.c_str());
    EXPECT_TRUE(copy);

    String two;
    two.Init("ab", 2, "cde", 3);
    EXPECT_STREQ(two.c_str(), "abcde");
    EXPECT_EQ(two.Length(), 5u);
    two.Init(two.c_str() + 1, 3);  // from its own text
    EXPECT_STREQ(two.c_str(), "bcd");
}

TEST_F(StringTest, BuffersComeFromTheStaticAllocatorBuckets) {
    struct Case {
        uint32_t chars;
        uint32_t allocLen;
    };
    const Case cases[] = {{1, 16}, {15, 16}, {16, 32}, {63, 64}, {64, 65}};
    for (const Case& c : cases) {
        String s(std::string(c.chars, 'x').c_str());
        EXPECT_EQ(StringTestAccess::AllocLen(s), c.allocLen) << c.chars;
    }
    EXPECT_TRUE(String::s_stringAllocator._Initialized());
}

TEST_F(StringTest, AssignKeepsOrReplacesTheBuffer) {
    String s("hello");
    const char* buffer = StringTestAccess::Buffer(s);
    s.Assign("xyz", 0, 0);
    EXPECT_EQ(StringTestAccess::Buffer(s), buffer);
    EXPECT_EQ(s.Length(), 0u);
    EXPECT_STREQ(s.c_str(), "");

    s.Assign("0123456789abcdef", 10, 6);
    EXPECT_STREQ(s.c_str(), "abcdef");
    EXPECT_EQ(StringTestAccess::Buffer(s), buffer);

    s.Assign("0123456789abcdefXYZ", 0, 16);  // 16 characters need a 32-byte buffer
    EXPECT_STREQ(s.c_str(), "0123456789abcdef");
    EXPECT_EQ(StringTestAccess::AllocLen(s), 32u);

    s = s.c_str() + 10;  // from its own text
    EXPECT_STREQ(s.c_str(), "abcdef");
    String& same = s;  // through a reference: the self-assignment is the point
    s = same;
    EXPECT_STREQ(s.c_str(), "abcdef");
    String other("other");
    s = other;
    EXPECT_STREQ(s.c_str(), "other");
    s = static_cast<const char*>(nullptr);
    EXPECT_EQ(s.Length(), 0u);

    s.AssignChar('q');
    EXPECT_STREQ(s.c_str(), "q");
    const uint16_t wide[] = {'W', 0x141, 'd', 0};
    EXPECT_EQ(s.AssignWide(wide), 3u);
    EXPECT_STREQ(s.c_str(), "WAd");
    EXPECT_EQ(s.AssignWide(nullptr), 0u);
    EXPECT_STREQ(s.c_str(), "");
}

TEST_F(StringTest, SwapAndClear) {
    String a("first");
    String b("second string");
    a.Swap(b);
    EXPECT_STREQ(a.c_str(), "second string");
    EXPECT_STREQ(b.c_str(), "first");
    a.Clear();
    EXPECT_EQ(StringTestAccess::Buffer(a), nullptr);
    EXPECT_EQ(StringTestAccess::AllocLen(a), 0u);
    EXPECT_EQ(a.Length(), 0u);
}

TEST_F(StringTest, ReserveAndResize) {
    String s;
    s.Reserve(20);
    EXPECT_GE(StringTestAccess::AllocLen(s), 20u);
    EXPECT_STREQ(s.c_str(), "");
    s = "abc";
    s.Reserve(40);
    EXPECT_STREQ(s.c_str(), "abc");
    EXPECT_GE(StringTestAccess::AllocLen(s), 40u);

    String r("abc");
    r.Resize(6, '.');
    EXPECT_STREQ(r.c_str(), "abc...");
    r.Resize(2, '.');
    EXPECT_STREQ(r.c_str(), "ab");
    r.Resize(16, '-');  // exactly the buffer size: a larger buffer
    EXPECT_EQ(r.Length(), 16u);
    EXPECT_EQ(StringTestAccess::AllocLen(r), 32u);
    EXPECT_STREQ(r.c_str(), "ab--------------");

    String e;
    e.Resize(0, 'x');
    EXPECT_EQ(StringTestAccess::Buffer(e), nullptr);
    e.Resize(3, 'x');
    EXPECT_STREQ(e.c_str(), "xxx");
}

TEST_F(StringTest, InsertInPlaceAndGrowing) {
    String s("abcd");
    s.Insert(2, "XYZ", 1, 2);
    EXPECT_STREQ(s.c_str(), "abYZcd");
    s.Insert(0, "0123456789abc", 0, 13);  // 19 characters: a 32-byte buffer
    EXPECT_STREQ(s.c_str(), "0123456789abcabYZcd");
    s.Insert(s.Length(), "!", 0, 1);
    EXPECT_STREQ(s.c_str(), "0123456789abcabYZcd!");
    s.Insert(3, "nothing", 0, 0);
    EXPECT_EQ(s.Length(), 20u);

    String e;
    e.Insert(0, "new", 0, 3);
    EXPECT_STREQ(e.c_str(), "new");

    String self("abcdef");
    self.Insert(1, self.c_str(), 3, 2);  // from its own text, room in place
    EXPECT_STREQ(self.c_str(), "adebcdef");
}

TEST_F(StringTest, AppendForms) {
    String s;
    s.Append("hello", 0, 5);
    EXPECT_STREQ(s.c_str(), "hello");
    s += ", world";
    EXPECT_STREQ(s.c_str(), "hello, world");
    s.Append("0123456789", 2, 4);
    EXPECT_STREQ(s.c_str(), "hello, world2345");
    EXPECT_EQ(StringTestAccess::AllocLen(s), 32u);
    s += nullptr;
    EXPECT_EQ(s.Length(), 16u);

    String c("ab");
    for (int i = 0; i < 20; ++i) c.AppendChar('c');
    EXPECT_EQ(c.Length(), 22u);
    EXPECT_EQ(std::string(c.c_str()), "ab" + std::string(20, 'c'));
    String self("xy");
    self.Append(self.c_str(), 0, 2);
    EXPECT_STREQ(self.c_str(), "xyxy");
}

TEST_F(StringTest, EraseAndCopy) {
    String s("abcdef");
    s.Erase(1, 2);
    EXPECT_STREQ(s.c_str(), "adef");
    s.Erase(2, 100);
    EXPECT_STREQ(s.c_str(), "ad");
    s.Erase(0, 0);
    EXPECT_STREQ(s.c_str(), "ad");
    String e;
    e.Erase(0, 3);
    EXPECT_EQ(e.Length(), 0u);

    String t("hello");
    char dest[8];
    std::memset(dest, '#', sizeof dest);
    EXPECT_EQ(t.Copy(dest, sizeof dest, 1), 5u);  // "ello" and the terminator
    EXPECT_STREQ(dest, "ello");
    std::memset(dest, '#', sizeof dest);
    EXPECT_EQ(t.Copy(dest, 3, 0), 3u);
    EXPECT_EQ(std::string(dest, 4), "hel#");
}

TEST_F(StringTest, PositionAndLengthMisuseStaysInsideTheTexts) {
    String s("abc");
    s.Insert(10, "xy", 0, 2);  // past the end: appends
    EXPECT_STREQ(s.c_str(), "abcxy");
    s.Insert(1, "xy", 1, 5);  // only "y" exists from 1
    EXPECT_STREQ(s.c_str(), "aybcxy");
    s.Insert(1, "xy", 1, 0xFFFFFFFFu);  // the sum wraps, the assertion passes
    EXPECT_STREQ(s.c_str(), "ayybcxy");
    s.Insert(1, "xy", 7, 1);
    EXPECT_STREQ(s.c_str(), "ayybcxy");

    String a("abc");
    a.Append("xy", 3, 1);
    EXPECT_STREQ(a.c_str(), "abc");
    a.Append("xy", 1, 9);
    EXPECT_STREQ(a.c_str(), "abcy");
    String empty;
    empty.Append("xy", 0, 50);
    EXPECT_STREQ(empty.c_str(), "xy");

    String e("abc");
    e.Erase(4, 1);
    EXPECT_STREQ(e.c_str(), "abc");

    char dest[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(e.Copy(dest, sizeof dest, 9), 0u);
    EXPECT_EQ(dest[0], '#');

    expectedAsserts = test::Reported({"pos <= length()",       "pos1+n <= Length(s)",  "pos1+n <= Length(s)",
                       "(pos + n) <= Length(s)", "(pos + n) <= Length(s)", "(pos + n) <= Length(s)",
                       "pos <= m_len",           "pos <= m_len"});
}

TEST_F(StringTest, CharacterEdits) {
    String s("Path/To\\File.TXT");
    s.ToLower();
    EXPECT_STREQ(s.c_str(), "path/to\\file.txt");
    s.ToUpper();
    EXPECT_STREQ(s.c_str(), "PATH/TO\\FILE.TXT");
    s.BackslashToSlash();
    EXPECT_STREQ(s.c_str(), "PATH/TO/FILE.TXT");
    s.SlashToBackslash();
    EXPECT_STREQ(s.c_str(), "PATH\\TO\\FILE.TXT");
    s.ReplaceChar('\\', '|');
    EXPECT_STREQ(s.c_str(), "PATH|TO|FILE.TXT");

    String t("--a-b--");
    t.TrimChar('-');
    EXPECT_STREQ(t.c_str(), "a-b");
    String all("----");
    all.TrimChar('-');
    EXPECT_STREQ(all.c_str(), "");
    EXPECT_EQ(all.Length(), 0u);

    String q("0123456789abcd");  // 14 characters: quoting needs a larger buffer
    q.Quote();
    EXPECT_STREQ(q.c_str(), "\"0123456789abcd\"");
    String qe;
    qe.Quote();
    EXPECT_STREQ(qe.c_str(), "\"\"");
}

TEST_F(StringTest, StripQuotes) {
    const std::pair<const char*, const char*> cases[] = {
        {"\"abc\"", "abc"},        {"  'a b'  ", "a b"}, {" \"x' ", " \"x' "},
        {"\"unclosed", "\"unclosed"}, {"\"", "\""},         {"\"\"", ""},
        {"plain", "plain"},
    };
    for (const auto& [in, out] : cases) {
        String s(in);
        s.StripQuotes();
        EXPECT_STREQ(s.c_str(), out) << in;
        EXPECT_EQ(s.Length(), std::strlen(out));
    }
}

TEST_F(StringTest, Unescape) {
    // Backslash before a quote, an apostrophe, a carriage return or a line
    // feed; the letters n and t are not escapes here.
    String s("say \\\"hi\\\" \\'x\\' \\\r\\\n \\n\\t end\\");
    EXPECT_TRUE(s.Unescape());
    EXPECT_STREQ(s.c_str(), "say \"hi\" 'x' \r\n \\n\\t end\\");
    String none("a\\b");
    EXPECT_FALSE(none.Unescape());
    String shortText("\\");
    EXPECT_FALSE(shortText.Unescape());
    EXPECT_STREQ(shortText.c_str(), "\\");
}

TEST_F(StringTest, ReplaceAllGrowsShrinksAndOverwrites) {
    struct Case {
        const char* text;
        const char* pattern;
        const char* subst;
        const char* result;
    };
    const Case cases[] = {
        {"a.b.c", ".", "::", "a::b::c"},
        {"aXXbXXc", "XX", "-", "a-b-c"},
        {"aXXbXXc", "XX", nullptr, "abc"},
        {"aXXbXXc", "XX", "YY", "aYYbYYc"},
        {"aaaa", "aa", "b", "bb"},
        {"abc", "zz", "y", "abc"},
        {"abc", "", "y", "abc"},
    };
    for (const Case& c : cases) {
        String s(c.text);
        s.ReplaceAll(c.pattern, c.subst);
        EXPECT_STREQ(s.c_str(), c.result) << c.text << " " << c.pattern;
        EXPECT_EQ(s.Length(), std::strlen(c.result));
    }
    String e;
    e.ReplaceAll("a", "b");
    EXPECT_EQ(e.Length(), 0u);
}

TEST_F(StringTest, XmlEscapes) {
    String s("<a href=\"x\">");
    s.XmlEscape();
    EXPECT_STREQ(s.c_str(), "&lt;a href=&quot;x&quot;&gt;");
    s.XmlUnescape();
    EXPECT_STREQ(s.c_str(), "<a href=\"x\">");
    String keep("a & 'b'");
    keep.XmlEscape();
    EXPECT_STREQ(keep.c_str(), "a & 'b'");
}

TEST_F(StringTest, Formatting) {
    String s("old");
    EXPECT_EQ(StringFormat(&s, "%s-%d", "id", 42), 5);
    EXPECT_STREQ(s.c_str(), "id-42");

    std::string longText(1500, 'z');
    EXPECT_EQ(StringFormat(&s, "%s", longText.c_str()), 1500);
    EXPECT_EQ(s.Length(), 1023u);
    expectedAsserts = test::Reported({"len < sizeof(fmtStr)"});
}

TEST_F(StringTest, Compare) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
        int signNoCase;
    };
    const Case cases[] = {
        {"", "a", 1, 1},    {"a", "", -1, -1},   {"", "", 0, 0},       {"", nullptr, 0, 0},
        {"abc", "abd", -1, -1}, {"b", "a", 1, 1}, {"ABC", "abc", -1, 0}, {"abc", "ABD", 1, -1},
    };
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (const Case& c : cases) {
        String s(c.a);
        EXPECT_EQ(sign(s.Compare(c.b)), c.sign) << c.a << " / " << (c.b ? c.b : "null");
        EXPECT_EQ(sign(s.CompareNoCase(c.b)), c.signNoCase) << c.a << " / " << (c.b ? c.b : "null");
        if (c.b) {
            EXPECT_EQ(sign(s.Compare(String(c.b))), c.sign);
        }
    }
}

TEST_F(StringTest, Searches) {
    String s("one.two.one");
    EXPECT_EQ(s.FindSubstring("two"), s.c_str() + 4);
    EXPECT_EQ(s.FindSubstring(""), nullptr);
    const char* other = "xxtwo";
    EXPECT_EQ(s.FindSubstring("two", other), other + 2);
    EXPECT_EQ(s.FindChar('.'), s.c_str() + 3);
    EXPECT_EQ(s.FindLast("one"), s.c_str() + 8);
    EXPECT_EQ(s.FindLastChar('.'), s.c_str() + 7);
    EXPECT_EQ(String().FindSubstring("a"), nullptr);
    EXPECT_EQ(String().FindLastChar('a'), nullptr);

    const char* aaa = "aaa";
    EXPECT_EQ(StrFindLast(aaa, "aa"), aaa + 1);
    EXPECT_EQ(StrFindLast(aaa, ""), aaa);
    EXPECT_EQ(StrFindLast(aaa, "aaaa"), nullptr);
    const char* mixed = "Weapon_Pistol";
    EXPECT_EQ(StrStrNoCase(mixed, "_PISTOL"), mixed + 6);
    EXPECT_EQ(StrStrNoCase(mixed, ""), nullptr);
    EXPECT_EQ(StrStrNoCase(mixed, "tolx"), nullptr);
    EXPECT_EQ(StrFindLast(nullptr, "a"), nullptr);
    EXPECT_EQ(StrStrNoCase(nullptr, "a"), nullptr);
    expectedAsserts = test::Reported({"s1 && s2", "cs"});
}

TEST_F(StringTest, IntToString) {
    struct Case {
        int value;
        int radix;
        const char* text;
    };
    const Case cases[] = {{-120, 10, "-120"}, {0, 10, "0"},          {7, 2, "111"},
                          {INT_MAX, 10, "2147483647"}, {INT_MIN, 10, "-2147483648"}};
    for (const Case& c : cases) {
        char buffer[40];
        EXPECT_EQ(IntToString(c.value, buffer, c.radix), static_cast<int>(std::strlen(c.text)));
        EXPECT_STREQ(buffer, c.text);
    }
    char buffer[4] = "abc";
    EXPECT_EQ(IntToString(5, buffer, 1), 0);
    EXPECT_STREQ(buffer, "");
    expectedAsserts = test::Reported({"radix >= 2"});
}

TEST_F(StringTest, Partitions) {
    enum Op { BEFORE, BEFORE_LAST, THROUGH_LAST, AFTER, AFTER_WORD, AFTER_LAST };
    struct Case {
        Op op;
        const char* text;
        const char* partition;
        const char* result;
    };
    const Case cases[] = {
        {BEFORE, "Weapon_Pistol", "_PISTOL", "Weapon"},
        {BEFORE, "Weapon_Pistol", "Weapon", ""},
        {BEFORE, "Weapon_Pistol", "none", ""},
        {BEFORE_LAST, "a\\b\\c", "\\", "a\\b"},
        {BEFORE_LAST, "aaa", "aa", ""},
        {THROUGH_LAST, "a\\b\\c", "\\", "a\\b\\"},
        {THROUGH_LAST, "xa", "x", ""},
        {AFTER, "Weapon_Pistol", "weapon_", "Pistol"},
        {AFTER, "Weapon_Pistol", "", "Weapon_Pistol"},
        {AFTER, "Weapon_Pistol", "zz", ""},
        {AFTER_WORD, "xname name=1", "name", "=1"},
        {AFTER_WORD, "name=1", "NAME", "=1"},
        {AFTER_WORD, "x_name", "name", ""},
        {AFTER_LAST, "a.b.c", ".", "c"},
        {AFTER_LAST, "aaaa", "aa", ""},
        {AFTER_LAST, "abc", ".", ""},
    };
    for (const Case& c : cases) {
        String s(c.text);
        String r;
        switch (c.op) {
            case BEFORE: r = s.Before(c.partition); break;
            case BEFORE_LAST: r = s.BeforeLast(c.partition); break;
            case THROUGH_LAST: r = s.ThroughLast(c.partition); break;
            case AFTER: r = s.After(c.partition); break;
            case AFTER_WORD: r = s.AfterWord(c.partition); break;
            case AFTER_LAST: r = s.AfterLast(c.partition); break;
        }
        EXPECT_STREQ(r.c_str(), c.result) << c.op << " " << c.text << " " << c.partition;
    }
    EXPECT_STREQ(String("abc").After(nullptr).c_str(), "abc");
    EXPECT_STREQ(String("abc").Before(nullptr).c_str(), "");
    expectedAsserts = test::Reported({"partition && *partition"});
}

TEST_F(StringTest, Split) {
    String s("key=value");
    String before, after;
    EXPECT_TRUE(s.Split("=", before, after));
    EXPECT_STREQ(before.c_str(), "key");
    EXPECT_STREQ(after.c_str(), "value");

    EXPECT_TRUE(String("=v").Split("=", before, after));
    EXPECT_STREQ(before.c_str(), "");
    EXPECT_STREQ(after.c_str(), "v");
    EXPECT_TRUE(String("k=").Split("=", before, after));
    EXPECT_STREQ(before.c_str(), "k");
    EXPECT_STREQ(after.c_str(), "");
    EXPECT_FALSE(String("none").Split("=", before, after));
    EXPECT_EQ(before.Length() + after.Length(), 0u);
    EXPECT_FALSE(String().Split("=", before, after));

    String self("left AND right");
    String rest;
    EXPECT_TRUE(self.Split(" and ", self, rest));  // the String is its own output
    EXPECT_STREQ(self.c_str(), "left");
    EXPECT_STREQ(rest.c_str(), "right");

    String same;
    s.Split("=", same, same);
    expectedAsserts = test::Reported({"&strBefore != &strAfter"});
}

TEST_F(StringTest, RemoveSuffix) {
    String s("Model_LOD_lod");
    s.RemoveSuffix("_lod");
    EXPECT_STREQ(s.c_str(), "Model_LOD");
    s.RemoveSuffix("Model");
    EXPECT_STREQ(s.c_str(), "Model_LOD");
}

TEST_F(StringTest, Extensions) {
    String s("data\\level.old\\file.str");
    EXPECT_TRUE(s.StripExtension());
    EXPECT_STREQ(s.c_str(), "data\\level");
    EXPECT_EQ(s.Length(), 10u);
    String dotSlash("a.\\b");
    EXPECT_TRUE(dotSlash.StripExtension());
    EXPECT_STREQ(dotSlash.c_str(), "a.\\b");
    String none("noext");
    EXPECT_FALSE(none.StripExtension());
    EXPECT_FALSE(String().StripExtension());

    String r("model.dff");
    r.ReplaceExtension(".txd");
    EXPECT_STREQ(r.c_str(), "model.txd");
    EXPECT_EQ(r.FindDot(), r.c_str() + 5);
    String ext;
    r.GetExtension(ext);
    EXPECT_STREQ(ext.c_str(), ".txd");
    none.GetExtension(ext);
    EXPECT_EQ(ext.Length(), 0u);
    r.GetExtension(r);
    EXPECT_STREQ(r.c_str(), ".txd");
}

TEST_F(StringTest, ReplaceExtensionReplacesOnlyTheFileNamesLastExtension) {
    struct Case {
        const char* text;
        const char* ending;
        const char* expected;
    };
    const Case cases[] = {
        {"a.b.wav", ".emx", "a.b.emx"},
        {"sound.wav", ".emx", "sound.emx"},
        {"noext", ".emx", "noext.emx"},
        {"maps.old\\level", ".str", "maps.old\\level.str"},
        {"maps.old/level", ".str", "maps.old/level.str"},
        {"data\\level.old\\file.str", ".bak", "data\\level.old\\file.bak"},
        {"a.\\b", ".x", "a.\\b.x"},
        {"name.", ".x", "name.x"},
        {".hidden", ".x", ".x"},
        {"a.b.wav", nullptr, "a.b"},
        {"", ".x", ".x"},
    };
    for (const Case& c : cases) {
        String s(c.text);
        s.ReplaceExtension(c.ending);
        EXPECT_STREQ(s.c_str(), c.expected) << c.text;
        EXPECT_EQ(s.Length(), std::strlen(c.expected)) << c.text;
    }
    String empty;
    empty.ReplaceExtension(".x");
    EXPECT_STREQ(empty.c_str(), ".x");
}

TEST_F(StringTest, IsAbsolutePath) {
    const std::pair<const char*, bool> cases[] = {
        {"c:\\game", true},        {"C:\\", true},     {"C:/x", false},
        {"\\\\server\\share", true}, {"\\\\1x\\y", false}, {"\\\\srv", false},
        {"ab", false},             {"dir\\file", false},
    };
    for (const auto& [path, absolute] : cases)
        EXPECT_EQ(String(path).IsAbsolutePath(), absolute) << path;
}

TEST_F(StringTest, NormalisePath) {
    const std::pair<const char*, const char*> cases[] = {
        {"a/b/../c", "a\\c"},
        {"x\\.\\y", "x\\y"},
        {"dir\\C:\\game\\f.txt", "C:\\game\\f.txt"},
        {"a//b", "a\\b"},
        {"\\\\server\\share", "\\\\server\\share"},
        {"a\\b\\c\\..\\..\\d", "a\\d"},
        {"..\\data\\x", "..\\data\\x"},
        {"\\..\\x", "\\..\\x"},
        {"a\\...\\b", "a\\...\\b"},
        {"C:\\x\\.\\.\\y", "C:\\x\\y"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) {
        String s(in);
        s.NormalisePath();
        EXPECT_STREQ(s.c_str(), out) << in;
        EXPECT_EQ(s.Length(), std::strlen(out)) << in;
    }
}

TEST_F(StringTest, DirectoryAndFileName) {
    String out;
    String("data/maps/level.map").GetDirectory(out);
    EXPECT_STREQ(out.c_str(), "data\\maps");
    String("data/maps").GetDirectory(out);
    EXPECT_STREQ(out.c_str(), "data\\maps");
    String("file.txt").GetDirectory(out);
    EXPECT_STREQ(out.c_str(), "file.txt");
    String().GetDirectory(out);
    EXPECT_EQ(out.Length(), 0u);

    String("data/maps/level 1.map").RemoveFileName(out);
    EXPECT_STREQ(out.c_str(), "data\\maps");
    String("data\\maps\\").RemoveFileName(out);
    EXPECT_STREQ(out.c_str(), "data\\maps");
    String("name").RemoveFileName(out);
    EXPECT_STREQ(out.c_str(), "name");

    for (char c : std::string("aZ09 _.$#&@!()-{}'`~")) EXPECT_TRUE(IsFileNameChar(c)) << c;
    for (char c : std::string("\\/:*?\"<>|")) EXPECT_FALSE(IsFileNameChar(c)) << c;
    EXPECT_FALSE(IsFileNameChar('\0'));
}

}  // namespace
