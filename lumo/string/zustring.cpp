// ZuString: records, sharing, comparison, hashing, building and extracting.
#include "lumo/string/zustring.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "lumo/dogmaallocator.h"
#include "lumo/lumomemstats.h"
#include "lumo/lumoplayer.h"

namespace {

// The shared empty record and its one zero byte. Its count starts high so
// that it never reaches zero in balanced use.
struct EmptyRecord {
    StringDataC data;
    char zero;
};
// There is a single instance, and IsEmpty recognises it by address. Its capacity of 0 and the test
// in Reserve keep text from being written into it.
alignas(8) EmptyRecord s_EmptyInternalData = {{257, 0, 0, 0}, 0};

StringDataC* EmptyData() { return &s_EmptyInternalData.data; }

// The bytes of a block that are not text capacity. AllocateData subtracts them and ReleaseData
// adds them back, so the block size need not be stored.
constexpr uint32_t kHeaderAndZero = sizeof(StringDataC) + 1;

// Adds header and terminating zero, then rounds up to a multiple of 4. With an 8-byte header, size
// 5 gives 17 & ~3 = 16, which leaves room for 7 characters.
uint32_t BlockSize(uint32_t size) { return (size + sizeof(StringDataC) + 4) & ~3u; }

// Folds only the ASCII letters, whatever the locale; other bytes pass unchanged.
char FoldLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }
char FoldUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c; }

// Stops at the first zero byte, so anything behind an embedded zero is not compared. Bytes compare
// as unsigned, which puts those above 127 after the ASCII characters.
int32_t CompareBytes(const char* a, const char* b, bool fold) {
    for (;; ++a, ++b) {
        unsigned char ca = static_cast<unsigned char>(fold ? FoldLower(*a) : *a);
        unsigned char cb = static_cast<unsigned char>(fold ? FoldLower(*b) : *b);
        if (ca != cb) return ca < cb ? -1 : 1;
        if (ca == 0) return 0;
    }
}

uint32_t TextLength(const char* text) {
    const size_t length = std::strlen(text);
    // Clamping keeps a huge length huge, so the size limit rejects it; a plain cast could wrap it
    // to a small number.
    return length > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(length);
}

}  // namespace

// Returns a record with one reference, owned by the caller, or null. Size 0 is refused because
// empty strings use the shared record.
StringDataC* ZuString::AllocateData(uint32_t size) {
    LUMO_CHECK(size > 0, nullptr);
    LUMO_CHECK(size <= kMaxTextSize, nullptr);
    const uint32_t uAllocateSize = BlockSize(size);
    // Keeps the capacity within the 16-bit m_uMaxSize.
    LUMO_CHECK(uAllocateSize < 0xffff, nullptr);
    LUMO_CHECK(gpNonGCPoolManager, nullptr);
    StringDataC* data = static_cast<StringDataC*>(gpNonGCPoolManager->Allocate(uAllocateSize));
    if (!data) return nullptr;
    LumoMemStats::CountAlloc(uAllocateSize);
    data->m_uRefCount = 1;
    data->m_uLength = 0;
    // Stores the real capacity including the rounding, so that later writes can use the spare
    // bytes and ReleaseData can work out the block size.
    data->m_uMaxSize = static_cast<uint16_t>(uAllocateSize - kHeaderAndZero);
    data->m_uHash = 0;
    data->Text()[0] = 0;
    return data;
}

void ZuString::AddRefData(StringDataC* pData) {
    // A saturated count sticks: the record is then never freed. The shared
    // empty record is never freed anyway and saturates silently.
    if (pData->m_uRefCount < kMaxRefCount) {
        ++pData->m_uRefCount;
        return;
    }
    if (pData != EmptyData()) LUMO_REPORT("m_pData->m_uRefCount <= 0xfffe");
}

void ZuString::ReleaseData(StringDataC* pData) {
    // A detached string holds null, and Clear or an assignment may pass that on.
    if (!pData) return;
    LUMO_CHECK(pData->m_uRefCount >= 1, );
    // A saturated count no longer equals the number of holders, so it must not be counted down.
    if (pData->m_uRefCount >= kMaxRefCount) return;
    if (--pData->m_uRefCount != 0) return;
    // The shared empty record is static storage and must never reach the allocator, even if
    // unbalanced releases bring its count to 0.
    LUMO_CHECK(pData != EmptyData(), );
    const uint32_t block = pData->m_uMaxSize + kHeaderAndZero;
    LumoMemStats::CountFree(block);
    gpNonGCPoolManager->Deallocate(pData, block);
}

ZuString::ZuString() : m_pData(EmptyData()) { AddRefData(m_pData); }
// An int argument picks this overload and its value is ignored: ZuString(5) is empty, while
// ZuString(5u) reserves room for 5 characters.
ZuString::ZuString(int32_t) : ZuString() {}

// The string is made empty first, so a null text or a failed copy still leaves a valid object.
ZuString::ZuString(const char* pStrText) : ZuString() {
    LUMO_CHECK(pStrText != NULL, );
    SetText(pStrText, TextLength(pStrText));
}

ZuString::ZuString(char c, int32_t count) : ZuString() {
    // Reserve sets the length and the terminator; the fill below then supplies the characters.
    if (count <= 0 || !Reserve(static_cast<uint32_t>(count), 0, 0, true, static_cast<uint32_t>(count))) return;
    std::memset(m_pData->Text(), c, static_cast<uint32_t>(count));
}

// The result has length 0 but its own record, so IsEmpty returns false for it.
ZuString::ZuString(uint32_t size) : ZuString() {
    if (size > 0) Reserve(size, 0, 0, true, 0);
}

ZuString& ZuString::operator=(const ZuString& other) {
    StringDataC* data = other.m_pData;
    // Adding before releasing matters when both strings hold the same record: the other order
    // could free it in a self-assignment.
    AddRefData(data);
    ReleaseData(m_pData);
    m_pData = data;
    return *this;
}

ZuString& ZuString::operator=(const char* pStrText) {
    LUMO_CHECK(pStrText != NULL, *this);
    SetText(pStrText, TextLength(pStrText));
    return *this;
}

void ZuString::StaticInit() {
    // Text is read directly behind the header, so the zero byte has to sit exactly there for the
    // empty record to read as "".
    static_assert(offsetof(EmptyRecord, zero) == sizeof(StringDataC),
                  "the empty record is the header and one zero byte");
    LUMO_ASSERT(s_EmptyInternalData.zero == 0 && EmptyData()->m_uLength == 0);
}

void ZuString::StaticShutdown() {}

// Tests for the shared record, not for length 0. A string with reserved room, or one cut to
// nothing in place, has length 0 and is still not empty here.
bool ZuString::IsEmpty() const { return m_pData == EmptyData(); }

void ZuString::Clear() {
    ReleaseData(m_pData);
    m_pData = EmptyData();
    AddRefData(m_pData);
}

// Adds a count that no further ZuString holds. While it stands, Reserve treats the record as
// shared and copies it before a change.
void ZuString::AddRef() { AddRefData(m_pData); }

// Gives up the record and leaves a null pointer. InitEmpty, InitShared, Clear or assignment from
// another ZuString makes the object usable again.
void ZuString::Detach() {
    LUMO_CHECK(IsValid(), );
    ReleaseData(m_pData);
    m_pData = nullptr;
}

// Overwrites the pointer without releasing anything, so the object must hold no record; otherwise
// that record's count would stay one too high. InitShared has the same rule.
void ZuString::InitEmpty() {
    LUMO_CHECK(IsValid() == false, );
    m_pData = EmptyData();
    AddRefData(m_pData);
}

void ZuString::InitShared(const ZuString& other) {
    LUMO_CHECK(IsValid() == false, );
    m_pData = other.m_pData;
    AddRefData(m_pData);
}

// Changes to the text go through here first. On success the string has a record of its own with
// the requested room, the uSizeCopy bytes from uOffsetCopy moved to its front, the new length and
// a cleared hash. Bytes between uSizeCopy and uNewLength are left for the caller to fill. On
// failure the string is unchanged.
bool ZuString::Reserve(uint32_t uSizeToReserve, uint32_t uOffsetCopy, uint32_t uSizeCopy, bool bTerminate,
                       uint32_t uNewLength) {
    // The sum is taken in 64 bits so that a large offset cannot wrap past the test.
    LUMO_CHECK(uint64_t{uSizeCopy} + uOffsetCopy <= GetLength(), false);
    LUMO_CHECK(uSizeCopy <= uSizeToReserve, false);
    LUMO_CHECK(uSizeToReserve <= kMaxTextSize, false);
    LUMO_CHECK(uNewLength <= uSizeToReserve, false);
    // Only a sole holder may write in place. A saturated count also fails this test, so such a
    // record is copied.
    if (m_pData->m_uRefCount == 1 && m_pData != EmptyData() && uSizeToReserve <= m_pData->m_uMaxSize) {
        // Source and target may overlap, as when dropping the first 2 bytes of "xxhello" moves 5
        // bytes down by 2.
        if (uOffsetCopy != 0) std::memmove(m_pData->Text(), m_pData->Text() + uOffsetCopy, uSizeCopy);
        m_pData->m_uLength = static_cast<uint16_t>(uNewLength);
        m_pData->m_uHash = 0;
        if (bTerminate) m_pData->Text()[uNewLength] = 0;
        return true;
    }
    // With nothing to store, the shared empty record serves and no block is allocated.
    if (uSizeToReserve == 0) {
        Clear();
        return true;
    }
    // One eighth extra room, within the limit.
    uint32_t size = uSizeToReserve + uSizeToReserve / 8;
    // A request for 40 characters becomes 45, so a few short appends afterwards can stay in place.
    if (size > kMaxTextSize) size = kMaxTextSize;
    StringDataC* data = AllocateData(size);
    if (!data) return false;
    data->m_uLength = static_cast<uint16_t>(uNewLength);
    std::memcpy(data->Text(), m_pData->Text() + uOffsetCopy, uSizeCopy);
    if (bTerminate) data->Text()[uNewLength] = 0;
    // The old record goes only after its bytes are copied, since this may free it.
    ReleaseData(m_pData);
    m_pData = data;
    return true;
}

// Tells whether the text points into this string's own record. Addresses are compared as integers
// because the pointers may belong to different objects. The end is inclusive to cover the
// terminator of a full record.
bool ZuString::Overlaps(const char* text) const {
    const uintptr_t at = reinterpret_cast<uintptr_t>(text);
    const uintptr_t base = reinterpret_cast<uintptr_t>(m_pData->Text());
    return at >= base && at <= base + m_pData->m_uMaxSize;
}

bool ZuString::SetText(const char* text, uint32_t length) {
    if (length == 0) {
        Clear();
        return true;
    }
    LUMO_CHECK(length <= kMaxTextSize, false);
    // Text inside this record stays alive in `keep` while a new one is written.
    ZuString keep;
    // Holding the record twice forces Reserve to make a new one. Without this, setting "abcdef" to
    // its own 3 characters from index 2 would write the terminator over the 'd' before it is
    // copied.
    if (Overlaps(text)) keep = *this;
    if (!Reserve(length, 0, 0, true, length)) return false;
    std::memcpy(m_pData->Text(), text, length);
    return true;
}

bool ZuString::AppendBytes(const char* text, uint32_t length) {
    if (length == 0) return true;
    const uint32_t old = GetLength();
    LUMO_CHECK(uint64_t{old} + length <= kMaxTextSize, false);
    ZuString keep;
    // If the record has to grow, Reserve releases the old one before the copy below. When a string
    // is appended to itself, this second hold keeps the source bytes alive.
    if (Overlaps(text)) keep = *this;
    if (!Reserve(old + length, 0, old, true, old + length)) return false;
    std::memcpy(m_pData->Text() + old, text, length);
    return true;
}

bool ZuString::Equals(const ZuString& other) const {
    if (GetLength() != other.GetLength()) return false;
    if (m_pData == other.m_pData) return true;
    // Compares the whole length, so embedded zeros count, unlike in the overload below, which
    // stops at the first zero.
    return std::memcmp(c_str(), other.c_str(), GetLength()) == 0;
}

bool ZuString::Equals(const char* pStrText) const {
    LUMO_CHECK(pStrText != NULL, false);
    return std::strcmp(c_str(), pStrText) == 0;
}

bool ZuString::EqualsNoCase(const ZuString& other) const {
    if (GetLength() != other.GetLength()) return false;
    if (m_pData == other.m_pData) return true;
    return CompareBytes(c_str(), other.c_str(), true) == 0;
}

bool ZuString::EqualsNoCase(const char* pStrText) const {
    LUMO_CHECK(pStrText != NULL, false);
    return CompareBytes(c_str(), pStrText, true) == 0;
}

int32_t ZuString::Compare(const ZuString& other) const {
    if (m_pData == other.m_pData) return 0;
    return CompareBytes(c_str(), other.c_str(), false);
}

int32_t ZuString::Compare(const char* pStrText) const {
    // A null text ranks below any string, hence the positive result.
    LUMO_CHECK(pStrText != NULL, 1);
    return CompareBytes(c_str(), pStrText, false);
}

int32_t ZuString::CompareNoCase(const ZuString& other) const {
    if (m_pData == other.m_pData) return 0;
    return CompareBytes(c_str(), other.c_str(), true);
}

int32_t ZuString::CompareNoCase(const char* pStrText) const {
    LUMO_CHECK(pStrText != NULL, 1);
    return CompareBytes(c_str(), pStrText, true);
}

// Both strings need a computed hash unless they share a record. The hash ignores case, so
// different hashes prove different texts, while equal ones still need the comparison.
bool ZuString::EqualsNoCaseHashed(const ZuString& other) const {
    if (m_pData == other.m_pData) return true;
    if (GetHash() != other.GetHash()) return false;
    return EqualsNoCase(other);
}

// FNV-1a with ASCII letters folded to lower case, cut to its low 16 bits.
uint16_t ZuString::HashText(const char* text) {
    uint32_t h = 2166136261u;
    for (; *text; ++text) {
        // Reading the byte as signed sign-extends values above 127, so they flip the upper bits of
        // the hash too. Changing this would change the hashes of non-ASCII text.
        int32_t b = static_cast<int8_t>(*text);
        if (b >= 'A' && b <= 'Z') b += 'a' - 'A';
        h = (h ^ static_cast<uint32_t>(b)) * 16777619u;
    }
    const uint16_t low = static_cast<uint16_t>(h);
    // A stored 0 means that no hash has been computed, so a real result of 0 is replaced.
    return low != 0 ? low : 0x4567;
}

// Recomputes even when a hash is stored. The assertion then catches text that was changed without
// resetting the hash.
uint16_t ZuString::ComputeHash() {
    const uint16_t uOldHash = m_pData->m_uHash;
    m_pData->m_uHash = HashText(c_str());
    if (uOldHash != 0)
        LUMO_ASSERT(m_pData->m_uHash == uOldHash);
    else
        LUMO_ASSERT(m_pData->m_uHash != 0);
    return m_pData->m_uHash;
}

uint16_t ZuString::GetHash() const {
    LUMO_ASSERT(m_pData->m_uHash != 0);
    return m_pData->m_uHash;
}

uint16_t ZuString::ComputeHashValue() const {
    // The shared empty record is never written: its hash is computed each time.
    if (IsEmpty()) return HashText("");
    // The hash is kept in the record, so strings sharing it profit as well. Being const protects
    // only the pointer, not the record it points to.
    m_pData->m_uHash = HashText(c_str());
    return m_pData->m_uHash;
}

// For code that writes characters without going through Reserve, which clears the hash itself.
void ZuString::InvalidateHash() { m_pData->m_uHash = 0; }

// If the joined text would exceed kMaxTextSize, Append adds nothing and the result is the left
// text alone. The other two overloads behave alike.
ZuString operator+(const ZuString& a, const ZuString& b) {
    ZuString result(a);
    result.Append(b);
    return result;
}

ZuString operator+(const ZuString& a, const char* b) {
    ZuString result(a);
    result.Append(b);
    return result;
}

ZuString operator+(const char* a, const ZuString& b) {
    ZuString result(a);
    result.Append(b);
    return result;
}

ZuString& ZuString::Append(const ZuString& other) {
    // A string of length 0 shares the other record instead of copying it, which also gives up any
    // room reserved earlier.
    if (GetLength() == 0) {
        *this = other;
        return *this;
    }
    AppendBytes(other.c_str(), other.GetLength());
    return *this;
}

ZuString& ZuString::Append(const char* pStrText) {
    LUMO_CHECK(pStrText != NULL, *this);
    AppendBytes(pStrText, TextLength(pStrText));
    return *this;
}

ZuString& ZuString::AppendN(const char* pStrText, uint32_t n) {
    LUMO_CHECK(pStrText != NULL, *this);
    // strnlen reads at most n bytes, so the text needs no terminator within them.
    AppendBytes(pStrText, static_cast<uint32_t>(strnlen(pStrText, n)));
    return *this;
}

// Copies the characters into this string's own record where operator= would share. Strings that
// already share a record are left so.
void ZuString::Assign(const ZuString& other) {
    if (other.m_pData == m_pData) return;
    if (!SetText(other.c_str(), other.GetLength())) return;
    // SetText cleared the hash, and the same text has the same hash, so it is carried over. The
    // shared empty record must not be written.
    if (!IsEmpty()) m_pData->m_uHash = other.m_pData->m_uHash;
}

// A capacity below the length cuts the text: 3 on "hello" leaves "hel". A record already large
// enough and not shared is kept, so the block does not shrink.
void ZuString::SetCapacity(uint32_t n) {
    const uint32_t keep = n < GetLength() ? n : GetLength();
    Reserve(n, 0, keep, true, keep);
}

void ZuString::Format(const char* pStrFormat, ...) {
    va_list args;
    va_start(args, pStrFormat);
    FormatV(pStrFormat, args);
    va_end(args);
}

void ZuString::AppendFormat(const char* pStrFormat, ...) {
    va_list args;
    va_start(args, pStrFormat);
    AppendFormatV(pStrFormat, args);
    va_end(args);
}

void ZuString::FormatV(const char* pStrFormat, va_list args) {
    LUMO_CHECK(pStrFormat != NULL, );
    // Formatting into a separate string lets the arguments point into this one, and a failure
    // leaves the old text in place.
    ZuString formatted;
    if (formatted.AppendFormatV(pStrFormat, args)) *this = formatted;
}

// Sized by the formatter's own count, so one pass fills it; a formatter
// error leaves the text as it was.
bool ZuString::AppendFormatV(const char* pStrFormat, va_list args) {
    LUMO_CHECK(pStrFormat != NULL, false);
    va_list measure;
    // A va_list can be walked only once, so the measuring pass uses a copy and the writing pass
    // the original.
    va_copy(measure, args);
    // With no buffer and size 0, vsnprintf only returns the length needed, without the terminator.
    const int needed = std::vsnprintf(nullptr, 0, pStrFormat, measure);
    va_end(measure);
    LUMO_CHECK(needed >= 0, false);
    if (needed == 0) return true;
    const uint32_t old = GetLength();
    LUMO_CHECK(uint64_t{old} + static_cast<uint32_t>(needed) <= kMaxTextSize, false);
    const uint32_t length = old + static_cast<uint32_t>(needed);
    ZuString keep(*this);  // an argument may be this string's own text
    // The length stays at the old value and no terminator is placed yet; both follow once the
    // formatter has written.
    if (!Reserve(length, 0, old, false, old)) return false;
    std::vsnprintf(m_pData->Text() + old, static_cast<size_t>(needed) + 1, pStrFormat, args);
    m_pData->m_uLength = static_cast<uint16_t>(length);
    m_pData->Text()[length] = 0;
    return true;
}

void ZuString::MakeLower() {
    // Reserving the present length with all its text gives the string a record of its own, so
    // strings that shared the old one keep their text. If that fails, nothing changes.
    if (GetLength() == 0 || !Reserve(GetLength(), 0, GetLength(), true, GetLength())) return;
    for (char* p = m_pData->Text(); *p; ++p) *p = FoldLower(*p);
}

void ZuString::MakeUpper() {
    if (GetLength() == 0 || !Reserve(GetLength(), 0, GetLength(), true, GetLength())) return;
    for (char* p = m_pData->Text(); *p; ++p) *p = FoldUpper(*p);
}

void ZuString::MakeReverse() {
    const uint32_t length = GetLength();
    // Returning below 2 also keeps length - 1 from wrapping when the length is 0.
    if (length < 2 || !Reserve(length, 0, length, true, length)) return;
    char* text = m_pData->Text();
    for (uint32_t i = 0, j = length - 1; i < j; ++i, --j) {
        const char c = text[i];
        text[i] = text[j];
        text[j] = c;
    }
}

// Counts the matches first, so the result is allocated once, and builds it in a separate string,
// so the searched text stays intact throughout. Returns the number of replacements.
int32_t ZuString::Replace(const char* pStrOld, const char* pStrNew) {
    LUMO_CHECK(pStrOld != NULL, 0);
    LUMO_CHECK(pStrNew != NULL, 0);
    const uint32_t oldLength = TextLength(pStrOld);
    // An empty search text would match at the same place forever in the counting loop.
    if (oldLength == 0) return 0;
    const uint32_t newLength = TextLength(pStrNew);
    int32_t count = 0;
    // Resumes behind each match, so matches do not overlap: "aa" is found once in "aaa".
    for (const char* p = std::strstr(c_str(), pStrOld); p; p = std::strstr(p + oldLength, pStrOld)) ++count;
    if (count == 0) return 0;
    // Signed 64-bit arithmetic allows for a shorter replacement. Replacing "-" by "::" in "a-b-c"
    // gives 5 + 2 * (2 - 1) = 7.
    const int64_t resultLength =
        int64_t{GetLength()} + int64_t{count} * (int64_t{newLength} - int64_t{oldLength});
    LUMO_CHECK(resultLength <= kMaxTextSize, 0);
    ZuString result(static_cast<uint32_t>(resultLength));
    // The constructor cannot report a failed reservation, so the capacity is checked here before
    // this string is touched.
    if (resultLength > 0 && result.GetInternalMaxSize() < resultLength) return 0;
    const char* from = c_str();
    for (int32_t i = 0; i < count; ++i) {
        const char* pStrOccurence = std::strstr(from, pStrOld);
        LUMO_CHECK(pStrOccurence != NULL, 0);
        result.AppendBytes(from, static_cast<uint32_t>(pStrOccurence - from));
        result.AppendBytes(pStrNew, newLength);
        from = pStrOccurence + oldLength;
    }
    result.AppendBytes(from, TextLength(from));
    *this = result;
    return count;
}

int32_t ZuString::Replace(char cOld, char cNew) {
    LUMO_CHECK(cOld != '\0', 0);
    // A zero would end the text early. Remove therefore uses the string overload with an empty
    // replacement.
    LUMO_CHECK(cNew != '\0', 0);
    // Without a match the record stays shared and no copy is made.
    if (!std::strchr(c_str(), cOld)) return 0;
    if (!Reserve(GetLength(), 0, GetLength(), true, GetLength())) return 0;
    int32_t count = 0;
    for (char* p = m_pData->Text(); *p; ++p)
        if (*p == cOld) {
            *p = cNew;
            ++count;
        }
    return count;
}

int32_t ZuString::Remove(char c) {
    const char text[2] = {c, 0};
    return Replace(text, "");
}

int32_t ZuString::Delete(int32_t iStart, int32_t iCount) {
    if (iCount < 1 || int64_t{iStart} + iCount < 1) {
        Clear();
        return 0;
    }
    const int64_t length = GetLength();
    int64_t start = iStart < 0 ? 0 : iStart;
    if (start >= length) return static_cast<int32_t>(length);
    // Computed from the unclipped start, so characters before the text use up part of the count:
    // start -2 with count 5 removes the first 3.
    int64_t end = int64_t{iStart} + iCount;
    if (end > length) end = length;
    const uint32_t tail = static_cast<uint32_t>(length - end);
    if (start == 0) {
        // Keeps only the tail and moves it to the front in the same step.
        Reserve(tail, static_cast<uint32_t>(end), tail, true, tail);
    } else if (tail == 0) {
        Reserve(static_cast<uint32_t>(start), 0, static_cast<uint32_t>(start), true, static_cast<uint32_t>(start));
    } else {
        // Reserve can keep only one run of bytes, so the whole text is kept and the gap closed
        // afterwards. Deleting 2 characters at index 1 of "hello" moves "lo" to index 1 and gives
        // "hlo".
        const uint32_t newLength = static_cast<uint32_t>(start) + tail;
        if (Reserve(static_cast<uint32_t>(length), 0, static_cast<uint32_t>(length), true, static_cast<uint32_t>(length))) {
            char* text = m_pData->Text();
            std::memmove(text + start, text + end, tail);
            m_pData->m_uLength = static_cast<uint16_t>(newLength);
            text[newLength] = 0;
        }
    }
    // The result is the length that remains, not the number of characters removed.
    return static_cast<int32_t>(GetLength());
}

void ZuString::TrimLeft(const char* pStrText) {
    LUMO_CHECK(pStrText != NULL, );
    // The argument is a set of characters, not a prefix: the leading run made of any of them is
    // skipped.
    const uint32_t skip = static_cast<uint32_t>(std::strspn(c_str(), pStrText));
    if (skip == 0) return;
    const uint32_t rest = GetLength() - skip;
    Reserve(rest, skip, rest, true, rest);
}

void ZuString::TrimRight(const char* pStrText) {
    LUMO_CHECK(pStrText != NULL, );
    // The loop also stops at a zero byte, because strchr would find the set's own terminator and
    // count it as a match.
    uint32_t length = GetLength();
    while (length > 0 && c_str()[length - 1] != 0 && std::strchr(pStrText, c_str()[length - 1])) --length;
    if (length != GetLength()) Reserve(length, 0, length, true, length);
}

void ZuString::Trim(const char* pStrText) {
    // Trimming the right end first leaves fewer bytes for TrimLeft to move.
    TrimRight(pStrText);
    TrimLeft(pStrText);
}

bool ZuString::StartsWith(const char* pStrText) const {
    LUMO_CHECK(pStrText != NULL, false);
    // An empty prefix matches any text, and a prefix longer than the text fails at the text's
    // terminator.
    return std::strncmp(c_str(), pStrText, TextLength(pStrText)) == 0;
}

bool ZuString::EndsWith(const char* pStrText) const {
    LUMO_CHECK(pStrText != NULL, false);
    const uint32_t n = TextLength(pStrText);
    // The length test comes first, as the comparison would otherwise start before the text.
    return n <= GetLength() && std::memcmp(c_str() + GetLength() - n, pStrText, n) == 0;
}

bool ZuString::RemovePrefix(const char* pStrText) {
    if (!StartsWith(pStrText)) return false;
    const uint32_t n = TextLength(pStrText);
    // Offset n drops the prefix while the rest moves to the front. An empty prefix returns true
    // and changes nothing.
    if (n > 0) Reserve(GetLength() - n, n, GetLength() - n, true, GetLength() - n);
    return true;
}

bool ZuString::RemoveSuffix(const char* pStrText) {
    if (!EndsWith(pStrText)) return false;
    const uint32_t rest = GetLength() - TextLength(pStrText);
    if (rest != GetLength()) Reserve(rest, 0, rest, true, rest);
    return true;
}

ZuString ZuString::Left(int32_t n) const {
    if (n < 1) return ZuString();
    // Asking for the full length or more returns the string itself, with no cut text to build.
    if (static_cast<uint32_t>(n) >= GetLength()) return *this;
    ZuString result;
    result.SetText(c_str(), static_cast<uint32_t>(n));
    return result;
}

ZuString ZuString::Right(int32_t n) const {
    if (n < 1) return ZuString();
    if (static_cast<uint32_t>(n) >= GetLength()) return *this;
    ZuString result;
    // For "hello" and 2, the copy starts at 5 - 2 = 3 and yields "lo".
    result.SetText(c_str() + GetLength() - n, static_cast<uint32_t>(n));
    return result;
}

ZuString ZuString::Mid(int32_t iStart) const {
    if (iStart < 1) return *this;
    if (static_cast<uint32_t>(iStart) >= GetLength()) return ZuString();
    ZuString result;
    result.SetText(c_str() + iStart, GetLength() - static_cast<uint32_t>(iStart));
    return result;
}

ZuString ZuString::Mid(int32_t iStart, int32_t iCount) const {
    // Widened to 64 bits so that a very negative start cannot overflow the sum below.
    int64_t start = iStart;
    int64_t count = iCount;
    if (start < 0) {
        // A negative start uses up count: Mid(-2, 5) of "hello" becomes start 0, count 3 and
        // yields "hel".
        count += start;
        start = 0;
    }
    if (count < 1 || start >= GetLength()) return ZuString();
    if (count > GetLength() - start) count = GetLength() - start;
    ZuString result;
    result.SetText(c_str() + start, static_cast<uint32_t>(count));
    return result;
}

int32_t ZuString::Find(const char* pStrText, int32_t iStart) const {
    LUMO_CHECK(pStrText != NULL, -1);
    if (iStart < 0) iStart = 0;
    // A start at or past the end finds nothing, not even an empty search text.
    if (static_cast<uint32_t>(iStart) >= GetLength()) return -1;
    const char* found = std::strstr(c_str() + iStart, pStrText);
    // The index counts from the beginning of the string, not from iStart.
    return found ? static_cast<int32_t>(found - c_str()) : -1;
}

int32_t ZuString::Find(char c, int32_t iStart) const {
    if (iStart < 0) iStart = 0;
    // strchr would find the terminator when asked for 0, so that search is refused.
    if (static_cast<uint32_t>(iStart) >= GetLength() || c == 0) return -1;
    const char* found = std::strchr(c_str() + iStart, c);
    return found ? static_cast<int32_t>(found - c_str()) : -1;
}
