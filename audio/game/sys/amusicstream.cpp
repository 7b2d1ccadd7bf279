// The music stream record: reset, claim and release, and its event map read
// from the ".nam" name text.

#include "audio/game/sys/amusicstream.h"

#include <cstring>
#include <new>

#include "audio/game/sys/adebug.h"
#include "common/assert.h"
#include "common/report.h"
#include "common/tokeniser.h"

namespace {

// Tokens are read into a buffer of this size, so longer ones are cut.
constexpr uint32_t kTokenBufferSize = 256;
// The colon is left out on purpose: an event entry must arrive as one token, which
// PopulateEventMap then splits at its colon.
constexpr const char* kDelimiters = "()<>{};,";

// Leading white space, an optional sign, then decimal digits up to the first
// other character; no digits give 0. Saturates instead of overflowing.
int32_t DecimalPrefix(const char* text) {
    while (IsWhiteChar(*text)) ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    int64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
        // Clamps to 2147483648, one above INT32_MAX, so the next multiplication by ten stays far
        // inside 64 bits and the lowest value survives. "-2147483648" is negated to exactly
        // INT32_MIN, while "3000000000" is held at 2147483648 and then cut to 2147483647 below.
        if (value > INT32_MAX) value = int64_t{INT32_MAX} + 1;
    }
    if (negative) value = -value;
    if (value > INT32_MAX) value = INT32_MAX;
    return static_cast<int32_t>(value);
}

// The allocator's empty parameter chain: default alignment.
void* AllocBlock(IAllocator* allocator, uint32_t size) {
    AllocParam empty;
    return allocator->Alloc(size, &empty);
}

}  // namespace

// Compares the text and not the pointers, so EventLookup finds a key block through any caller's
// string with the same characters. Upper and lower case differ.
bool AMusicStream::KeyLess::operator()(const char* a, const char* b) const { return std::strcmp(a, b) < 0; }

AMusicStream::~AMusicStream() {
    // The allocator pointer marks a record that owns something. Claim sets it just before building
    // the map and Release clears it, so a record already released is left alone here.
    if (m_pAllocator != nullptr) Release();
}

// Only reports what is still held and never frees it. Release must therefore clear the four
// pointers before it calls this.
void AMusicStream::Reset(uint32_t idx) {
    index = idx;
    ZU_ASSERT_MSG(!m_pMapfile, "m_pMapfile still in use\n");
    ZU_ASSERT_MSG(!m_pNamefile, "m_pNamefile still in use\n");
    ZU_ASSERT_MSG(!m_pEventMap, "m_pEventMap still in use\n");
    ZU_ASSERT_MSG(!m_pAllocator, "m_pAllocator still in use\n");
    state = kIdle;
    savedState = kIdle;
    Clear();
}

void AMusicStream::Clear() {
    claimed = 0;
    controlValue = 0;
    volumeScale = 1.0f;
    lastVolume = -1.0f;
    trackImpl = nullptr;
    trackHandle = MUSIC_STREAM_TRACK_HANDLE;
    mixChannelId = 0;
}

// The map's block is obtained before any member is bound, so running out of memory leaves the
// record unclaimed with nothing to undo.
bool AMusicStream::Claim(IAllocator* allocator, const void* mapFile, const char* nameFile, uint32_t nameSize,
                         const uint32_t* mixId) {
    if (claimed != 0 || allocator == nullptr || mapFile == nullptr || nameFile == nullptr || mixId == nullptr)
        return false;
    Reset(index);
    void* block = AllocBlock(allocator, sizeof(EventMap));
    if (block == nullptr) {
        ReportPrintf(AUDIO_REPORT_CODE, "AMusicStream::Claim: no memory for the event map\n");
        return false;
    }
    m_pMapfile = mapFile;
    m_pNamefile = nameFile;
    mixChannelId = *mixId;
    m_pAllocator = allocator;
    // This reference keeps the allocator alive for as long as the map and its keys need it;
    // Release gives it back.
    m_pAllocator->AddRef();
    m_pEventMap = new (block) EventMap(EventMap::allocator_type(allocator));
    // A failed read does not undo the claim. Events can still be posted by number, but names
    // missing from the map answer -1.
    if (!PopulateEventMap(nameFile, nameSize)) ReportPrintf(AUDIO_REPORT_CODE, "PopulateEventMap failed!\n");
    claimed = 1;
    return true;
}

void AMusicStream::DestroyEventMap() {
    if (m_pEventMap == nullptr) return;
    // The map stores bare pointers, so it would not free the key blocks itself. Freeing them first
    // works because neither the walk nor clear() compares keys.
    for (auto& entry : *m_pEventMap) m_pAllocator->Free(const_cast<char*>(entry.first), MAX_PATH_EVENT_NAME_LEN);
    m_pEventMap->clear();
    // The map was built by placement new in an allocator block, so its destructor is called by
    // hand and the block is returned separately.
    m_pEventMap->~EventMap();
    m_pAllocator->Free(m_pEventMap, sizeof(EventMap));
    m_pEventMap = nullptr;
}

bool AMusicStream::Release() {
    if (m_pAllocator != nullptr) {
        // Must come before the allocator's reference is dropped, since each key, each node and the
        // map's block go back to that allocator.
        DestroyEventMap();
        m_pAllocator->Release();
        m_pAllocator = nullptr;
    }
    // The project goes with the claim, so that the reset finds nothing held.
    m_pMapfile = nullptr;
    m_pNamefile = nullptr;
    Reset(index);
    claimed = 0;
    return true;
}

uint32_t AMusicStream::EventCount() const {
    return m_pEventMap != nullptr ? static_cast<uint32_t>(m_pEventMap->size()) : 0;
}

int32_t AMusicStream::EventLookup(const char* name) const {
    if (m_pEventMap == nullptr || name == nullptr) return -1;
    const auto it = m_pEventMap->find(name);
    if (it == m_pEventMap->end()) {
        ReportPrintf(AUDIO_REPORT_CODE, "EventLookup : could not find event : %s\n", name);
        return -1;
    }
    return it->second;
}

// Expects the tokens "numevents", a count, then one "name:id" token per event. The tokens
// "numevents", "2", "boss:12", "calm:7" give two entries and true.
bool AMusicStream::PopulateEventMap(const char* nameText, uint32_t size) {
    ZU_ASSERT(m_pAllocator);
    if (m_pAllocator == nullptr || m_pEventMap == nullptr) return false;
    if (nameText == nullptr) {
        ReportPrintf(AUDIO_REPORT_CODE, "PopulateEventMap: input doesn't look like a Orvane .nam file\n");
        return false;
    }
    // The tokeniser needs a terminator and the caller's text may have none
    // within its size, so read a terminated copy of the bytes up to the first
    // zero byte.
    const void* zero = std::memchr(nameText, 0, size);
    const size_t length = zero != nullptr ? static_cast<size_t>(static_cast<const char*>(zero) - nameText) : size;
    // The size guard keeps length + 1 from wrapping to 0 when it is narrowed to 32 bits.
    char* text = length < UINT32_MAX ? static_cast<char*>(AllocBlock(m_pAllocator, static_cast<uint32_t>(length + 1)))
                                     : nullptr;
    if (text == nullptr) {
        ReportPrintf(AUDIO_REPORT_CODE, "PopulateEventMap: no memory for a name text of %u bytes\n", size);
        return false;
    }
    std::memcpy(text, nameText, length);
    text[length] = '\0';

    bool ok = false;
    char token[kTokenBufferSize];
    const char* cursor = text;
    if (!Tokeniser::NextToken(token, &cursor, false, kDelimiters, sizeof token) || CompareNoCase(token, "numevents") != 0) {
        ReportPrintf(AUDIO_REPORT_CODE, "PopulateEventMap: input doesn't look like a Orvane .nam file\n");
    } else {
        Tokeniser::NextToken(token, &cursor, false, kDelimiters, sizeof token);
        int32_t remaining = DecimalPrefix(token);
        ok = remaining > 0;
        // Ends at the declared count or at the end of the text, whichever comes first. A text with
        // fewer entries than declared still succeeds.
        for (; ok && remaining > 0 && Tokeniser::NextToken(token, &cursor, false, kDelimiters, sizeof token);
             --remaining) {
            const char* colon = std::strchr(token, ':');
            // For "boss:12" the colon is at offset 4, so the name is the first 4 characters and
            // the id is 12. A token with no colon gives an empty name and id 0.
            const size_t nameLength = colon != nullptr ? static_cast<size_t>(colon - token) : 0;
            const int32_t id = colon != nullptr ? DecimalPrefix(colon + 1) : 0;
            ZU_ASSERT_MSG(nameLength < MAX_PATH_EVENT_NAME_LEN, "name.length() < MAX_PATH_EVENT_NAME_LEN");
            // Each name needs its own block, because the map keeps only the pointer and the next
            // pass overwrites the token buffer.
            char* key = static_cast<char*>(AllocBlock(m_pAllocator, MAX_PATH_EVENT_NAME_LEN));
            if (key == nullptr) {
                ReportPrintf(AUDIO_REPORT_CODE, "PopulateEventMap: no memory for an event name\n");
                break;
            }
            // The key block holds 63 characters and the terminator.
            const size_t kept = nameLength < MAX_PATH_EVENT_NAME_LEN ? nameLength : MAX_PATH_EVENT_NAME_LEN - 1;
            std::memcpy(key, token, kept);
            key[kept] = '\0';
            bool inserted = false;
            try {
                // Making the map node can throw, and the exception is caught here so that it does
                // not reach Claim. No node owns the key at that point, so the handler frees it;
                // entries already added stay.
                inserted = m_pEventMap->emplace(key, id).second;
            } catch (const std::bad_alloc&) {
                ReportPrintf(AUDIO_REPORT_CODE, "PopulateEventMap: no memory for an event entry\n");
                m_pAllocator->Free(key, MAX_PATH_EVENT_NAME_LEN);
                break;
            }
            // The first id of a name wins.
            if (!inserted) m_pAllocator->Free(key, MAX_PATH_EVENT_NAME_LEN);
        }
    }
    m_pAllocator->Free(text, static_cast<uint32_t>(length + 1));
    return ok;
}
