#include "vidra/source/av/cmn/avsubtitle.h"

#include <cstring>
#include <new>

#include "vidra/source/decoder/cmn/vidrasys.h"

namespace Vidra {

namespace {

enum Column : uint32_t {
    kFrame,
    kStringId,
    kX,
    kY,
    kWidth,
    kHeight,
    kJustifyX,
    kJustifyY,
    kShape,
    kA,
    kR,
    kG,
    kB,
    kColumnCount,
};

// In the order the search tries them.
constexpr const char* kKeywords[kColumnCount] = {"FRAME", "STRINGID", "X",         "Y",     "WIDTH", "HEIGHT", "JUSTIFY_X",
                                                 "JUSTIFY_Y", "SHAPE", "A", "R", "G", "B"};

constexpr const char* kJustifyWords[] = {"RIGHT", "TOP", "CENTER", "LEFT", "BOTTOM"};

constexpr uint32_t kUnassigned = 0xFFFFFFFFu;
constexpr uint8_t kTab = 9;
constexpr uint8_t kLineFeed = 10;
constexpr uint8_t kCarriageReturn = 13;

bool IsSpace(uint8_t c) { return c == ' ' || (c >= 9 && c <= 13); }

// The block in front of the entries holds their count, padded so that the
// entries keep their alignment.
constexpr size_t kCountWord = alignof(AV_SUBTITLE) > sizeof(uint32_t) ? alignof(AV_SUBTITLE) : sizeof(uint32_t);

// The keyword search over the whole data: from a position, skip white space,
// then the first later position where some keyword matches. Searches of the
// header start at increasing positions, so the scanner keeps where the last
// one matched and each byte is tried once, however many cells the header has.
class KeywordScanner {
public:
    KeywordScanner(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    // The keyword found from `from`, or kUnassigned.
    uint32_t Search(size_t from) {
        from = SkipSpace(from);
        if (m_found != kNotSearched && m_foundAt >= from) return m_found;
        size_t at = from > m_scanned ? from : m_scanned;
        for (; at < m_size; ++at) {
            const uint32_t k = MatchAt(at);
            if (k != kUnassigned) {
                m_found = k;
                m_foundAt = at;
                m_scanned = at;
                return k;
            }
        }
        m_found = kUnassigned;
        m_foundAt = m_size;
        m_scanned = m_size;
        return kUnassigned;
    }

private:
    static constexpr uint32_t kNotSearched = 0xFFFFFFFEu;

    // A header of many empty cells is one run of white space: a start inside
    // the run last skipped ends where it ended.
    size_t SkipSpace(size_t from) {
        if (from >= m_skipFrom && from <= m_skipTo) return m_skipTo;
        m_skipFrom = from;
        while (from < m_size && IsSpace(m_data[from])) ++from;
        m_skipTo = from;
        return from;
    }

    uint32_t MatchAt(size_t at) const {
        // Most bytes start no keyword: the capitals they start with.
        if (std::strchr("FSXYWHJARGB", m_data[at]) == nullptr || m_data[at] == 0) return kUnassigned;
        for (uint32_t k = 0; k < kColumnCount; ++k) {
            const size_t length = std::strlen(kKeywords[k]);
            if (length <= m_size - at && std::memcmp(m_data + at, kKeywords[k], length) == 0) return k;
        }
        return kUnassigned;
    }

    const uint8_t* m_data;
    size_t m_size;
    uint32_t m_found = kNotSearched;
    size_t m_foundAt = 0;  // where m_found matched
    size_t m_scanned = 0;  // no keyword starts before this past m_foundAt
    size_t m_skipFrom = 1;  // [m_skipFrom, m_skipTo) is white space (none yet)
    size_t m_skipTo = 0;
};

// A base-10 integer after optional spaces and a sign, in [begin, end); false
// when there are no digits. Taken modulo 2^32.
bool ReadNumber(const uint8_t* begin, const uint8_t* end, uint32_t* out) {
    while (begin < end && IsSpace(*begin)) ++begin;
    bool negative = false;
    if (begin < end && (*begin == '+' || *begin == '-')) negative = *begin++ == '-';
    uint32_t value = 0;
    const uint8_t* digits = begin;
    while (begin < end && *begin >= '0' && *begin <= '9') value = value * 10u + static_cast<uint32_t>(*begin++ - '0');
    if (begin == digits) return false;
    *out = negative ? 0u - value : value;
    return true;
}

// A justification word, any letter case, the cell cut at a carriage return.
bool ReadJustify(const uint8_t* begin, const uint8_t* end, uint32_t* out) {
    const uint8_t* cr = static_cast<const uint8_t*>(std::memchr(begin, kCarriageReturn, static_cast<size_t>(end - begin)));
    if (cr != nullptr) end = cr;
    const size_t length = static_cast<size_t>(end - begin);
    for (uint32_t code = 0; code < 5; ++code) {
        const char* word = kJustifyWords[code];
        if (std::strlen(word) != length) continue;
        bool same = true;
        for (size_t i = 0; i < length && same; ++i) {
            uint8_t c = begin[i];
            if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 'a' + 'A');
            same = c == static_cast<uint8_t>(word[i]);
        }
        if (same) {
            *out = code;
            return true;
        }
    }
    return false;
}

// Reads one cell of `column` into the entry (or only checks it when there is
// no entry to store into).
void ReadCell(uint32_t column, const uint8_t* begin, const uint8_t* end, bool lastInData, AV_SUBTITLE* entry) {
    uint32_t value = 0;
    if (column == kJustifyX || column == kJustifyY) {
        if (entry != nullptr && ReadJustify(begin, end, &value)) (column == kJustifyX ? entry->justifyX : entry->justifyY) = value;
        return;
    }
    if (!ReadNumber(begin, end, &value)) {
        // A cell that is neither a number nor followed by a separator means
        // the line is short of tabs.
        if (lastInData)
            VIDRA_REPORT("itab < OrigFileSize",
                         "ERROR: Invalid STF file -- ensure each line contains the proper number of tab separators");
        return;
    }
    if (entry == nullptr) return;
    switch (column) {
        case kFrame: entry->frame = value; break;
        case kStringId: entry->stringId = value; break;
        case kX: entry->x = value; break;
        case kY: entry->y = value; break;
        case kWidth: entry->width = value; break;
        case kHeight: entry->height = value; break;
        case kShape: entry->shape = value; break;
        case kA: entry->alpha = static_cast<uint8_t>(value); break;
        case kR: entry->red = static_cast<uint8_t>(value); break;
        case kG: entry->green = static_cast<uint8_t>(value); break;
        case kB: entry->blue = static_cast<uint8_t>(value); break;
        default: break;
    }
}

}  // namespace

AV_SUBTITLE::AV_SUBTITLE()
    : x(32),
      y(350),
      width(600),
      height(50),
      stringId(kSubtitleNoString),
      frame(kSubtitleNoFrame),
      justifyX(AV_JUSTIFY_CENTER),
      justifyY(AV_JUSTIFY_CENTER),
      shape(0),
      alpha(255),
      red(255),
      green(255),
      blue(255),
      userData0(0),
      userData1(nullptr),
      userData2(0) {}

bool AV_SUBTITLE_ARRAY::Allocate(uint64_t count) {
    Release();
    if (count == 0) return true;
    const uint64_t bytes = kCountWord + count * sizeof(AV_SUBTITLE);
    void* block = bytes <= UINT32_MAX ? vidra_sys.Alloc("Vidra::AV_SUBTITLE", static_cast<uint32_t>(bytes), 0, 0,
                                                        kVidraAllocFlags)
                                      : nullptr;
    // Without its block the schedule has no entries: a count over a null
    // array would be read by every lookup.
    if (!VIDRA_CHECK(block != NULL, "Unable to allocate the subtitle entries")) return false;
    const uint32_t count32 = static_cast<uint32_t>(count);
    std::memcpy(block, &count32, sizeof count32);
    mSubtitles = reinterpret_cast<AV_SUBTITLE*>(static_cast<uint8_t*>(block) + kCountWord);
    for (uint32_t i = 0; i < count32; ++i) new (&mSubtitles[i]) AV_SUBTITLE();
    mNumberOfSubtitle = count32;
    return true;
}

void AV_SUBTITLE_ARRAY::Release() {
    if (mSubtitles != nullptr) {
        for (uint32_t i = 0; i < mNumberOfSubtitle; ++i) mSubtitles[i].~AV_SUBTITLE();
        vidra_sys.Free(reinterpret_cast<uint8_t*>(mSubtitles) - kCountWord);
    }
    mSubtitles = nullptr;
    mNumberOfSubtitle = 0;
}

void AV_SUBTITLE_ARRAY::Parse(const void* bytes, size_t size) {
    Release();
    const uint8_t* data = static_cast<const uint8_t*>(bytes);
    if (data == nullptr || size == 0) return;
    KeywordScanner scanner(data, size);
    if (scanner.Search(0) == kUnassigned) return;

    uint64_t lineFeeds = 0;
    for (const uint8_t* p = data; (p = static_cast<const uint8_t*>(std::memchr(p, kLineFeed, size - (p - data)))) != nullptr; ++p)
        ++lineFeeds;
    const uint64_t count = lineFeeds > 0 ? lineFeeds - 1 : 0;
    if (!Allocate(count)) return;

    // Header: each cell names a column by the first keyword found from it.
    uint32_t columnOf[kColumnCount];
    for (uint32_t& c : columnOf) c = kUnassigned;
    size_t pos = 0;
    uint32_t cell = 0;
    if (pos < size && data[pos] != kLineFeed) {
        const uint32_t k = scanner.Search(pos);
        if (k != kUnassigned) columnOf[k] = cell;
    }
    for (; pos < size && data[pos] != kLineFeed; ++pos) {
        if (data[pos] != kTab) continue;
        ++cell;
        const uint32_t k = scanner.Search(pos);
        if (k != kUnassigned) columnOf[k] = cell;
    }
    if (pos >= size) return;  // a header without a line feed: no entries
    ++pos;

    // Which keyword each cell index feeds.
    uint32_t keywordAt[kColumnCount];
    uint32_t keywordCount = 0;
    for (uint32_t k = 0; k < kColumnCount; ++k)
        if (columnOf[k] != kUnassigned) keywordAt[keywordCount++] = k;

    uint64_t row = 0;
    cell = 0;
    bool lineStart = true;
    while (pos <= size) {
        // A line feed that ends the data starts no further line; a tab
        // there still starts an (empty) cell.
        if (pos == size && lineStart) break;
        size_t end = pos;
        while (end < size && data[end] != kTab && data[end] != kLineFeed) ++end;
        AV_SUBTITLE* entry = row < mNumberOfSubtitle ? &mSubtitles[row] : nullptr;
        for (uint32_t i = 0; i < keywordCount; ++i) {
            const uint32_t k = keywordAt[i];
            if (columnOf[k] == cell) ReadCell(k, data + pos, data + end, end >= size, entry);
        }
        if (end >= size) break;
        if (data[end] == kLineFeed) {
            ++row;
            cell = 0;
            if (row < mNumberOfSubtitle) mSubtitles[row] = mSubtitles[row - 1];
            lineStart = true;
        } else {
            ++cell;
            lineStart = false;
        }
        pos = end + 1;
    }
}

void AV_SUBTITLE_ARRAY::Create(uint32_t count, uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
    if (!Allocate(count)) return;
    for (uint32_t i = 0; i < count; ++i) {
        AV_SUBTITLE& entry = mSubtitles[i];
        entry.x = x;
        entry.y = y;
        entry.width = width;
        entry.height = height;
        entry.stringId = i;
    }
    if (count > 0) mSubtitles[0].frame = 0;
}

AV_SUBTITLE* AV_SUBTITLE_ARRAY::GetSubtitle(uint32_t index) const {
    return index < mNumberOfSubtitle ? &mSubtitles[index] : nullptr;
}

AV_SUBTITLE* AV_SUBTITLE_ARRAY::FindByFrame(uint32_t frame) const {
    if (mNumberOfSubtitle == 0 || mSubtitles == nullptr) return nullptr;
    int64_t lo = -1;
    int64_t hi = mNumberOfSubtitle;
    while (hi - lo > 1) {
        const int64_t mid = (hi + lo) / 2;
        if (frame > mSubtitles[mid].frame)
            lo = mid;
        else
            hi = mid;
    }
    int64_t index = hi - 1;
    if (index < 0) index = 0;
    if (index > static_cast<int64_t>(mNumberOfSubtitle) - 1) index = mNumberOfSubtitle - 1;
    return &mSubtitles[index];
}

}  // namespace Vidra
