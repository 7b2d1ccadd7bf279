/*
 * Takes a loaded resource buffer into use and answers string lookups from it without copying any
 * text. Load reads the stream into an allocator buffer and SetBuffer checks it, then points a new
 * Locale reader and the two key tables into that buffer. Lookups by English text or by key both
 * end in LookupKey, which turns a key into a string id and passes it to GetString. The buffer must
 * therefore outlive every string handed out, and Unload drops the pointers before it frees the
 * memory. The language number is held apart from the buffer, so it survives reloads.
 */
#include "locale/localemanager.h"

#include <cstdarg>
#include <cstdio>
#include <new>

#include "common/assert.h"
#include "common/byteorder.h"
#include "common/debugoutput.h"
#include "common/hash.h"
#include "common/report.h"

namespace {

// The resource header: locale file offset, key-table entry count, version.
constexpr uint64_t kHeaderSize = 12;
// An entry holds the 32-bit key at byte 0 and the 16-bit string id at byte 4; the last two bytes
// are not read here.
constexpr uint64_t kKeyEntrySize = 8;
constexpr uint32_t kVersion = 1;

uint16_t LoadU16(const uint8_t* p) { return LoadLE16(p); }
uint32_t LoadU32(const uint8_t* p) { return LoadLE32(p); }

constexpr const char* kResource = "LHS resource";

}  // namespace

LocaleManager::LocaleManager(Zu::Allocator::IAllocator* pAllocator)
    : m_pAllocator(pAllocator),
      m_pLocale(nullptr),
      m_pBuffer(nullptr),
      m_pEnglishTable(nullptr),
      m_pKeyTable(nullptr),
      m_language(1),
      m_keyCount(0) {
    ZU_ASSERT(pAllocator);
    if (m_pAllocator) m_pAllocator->AddRef();
    Register("LHS");
}

LocaleManager::~LocaleManager() {
    if (m_pAllocator) m_pAllocator->Release();
    Unregister("LHS");
    Clear();
}

const char* LocaleManager::GetString(uint16_t id) const {
    if (m_pLocale == nullptr) return nullptr;
    return m_pLocale->GetString(id);
}

// Only the hash is looked up; the text itself is not compared with anything in the resource.
const char* LocaleManager::GetStringFromEnglish(const char* englishString) const {
    ZU_ASSERT(englishString);
    if (m_pEnglishTable == nullptr || englishString == nullptr || englishString[0] == '\0')
        return nullptr;
    return LookupKey(m_pEnglishTable, CommonHash(englishString));
}

const char* LocaleManager::GetStringFromKey(uint32_t key) const {
    if (m_pKeyTable == nullptr) return nullptr;
    return LookupKey(m_pKeyTable, key);
}

// Binary search, so the entries must be in ascending order of the unsigned key. The bounds are
// signed: with no entries high starts at -1 and the loop is skipped, and a key below entry 0 can
// move high to -1.
const char* LocaleManager::LookupKey(const uint8_t* pTable, uint32_t key) const {
    int64_t low = 0;
    int64_t high = static_cast<int64_t>(m_keyCount) - 1;
    while (low <= high) {
        const int64_t middle = (low + high) / 2;
        const uint8_t* entry = pTable + middle * kKeyEntrySize;
        const uint32_t entryKey = LoadU32(entry);
        if (key < entryKey) {
            high = middle - 1;
        } else if (key > entryKey) {
            low = middle + 1;
        } else {
            return GetString(LoadU16(entry + 4));
        }
    }
    return nullptr;
}

void LocaleManager::SetLanguage(int32_t langID) {
    ZU_ASSERT(langID >= 0);
    ZU_ASSERT(m_pLocale);
    if (langID < 0) return;
    // Kept even without a locale: it applies to the next one loaded.
    m_language = langID;
    if (m_pLocale) m_pLocale->SetLanguage(langID);
}

void* LocaleManager::Load(const char* pName, const char* /*pTypeName*/,
                          const char* /*pResourcePath*/, QvStream* pStream, uint32_t size,
                          uint32_t* pHandlerData) {
    // Zeroed first, so that each early return leaves the handler word at 0.
    if (pHandlerData) *pHandlerData = 0;
    if (size == 0) return nullptr;

    Zu::Allocator::AllocParam noParams;
    LoadInfo loadInfo(pStream, size, m_pAllocator, noParams);
    // The read must happen in every configuration, and its result decides
    // below whether the buffer can be used.
    uint32_t readResult = RET_SUCCESS;
    // The lambda hides the global function of the same name, hence the :: inside, and carries the
    // result out of the ZU_VERIFY expression.
    const auto GetDataFromStream = [&readResult](LoadInfo& info) {
        readResult = ::GetDataFromStream(info);
        return readResult;
    };
    ZU_VERIFY(GetDataFromStream(loadInfo) == RET_SUCCESS);

    void* pBuffer = loadInfo.m_pData;
    // SetBuffer runs only after a good read, so a half-filled buffer is not parsed. A refused
    // buffer is still ours to free.
    if (readResult != RET_SUCCESS || !SetBuffer(pBuffer, size, pName)) {
        if (pBuffer) FreeStreamData(pBuffer, m_pAllocator);
        return nullptr;
    }
    if (pHandlerData) *pHandlerData = size;
    return pBuffer;
}

bool LocaleManager::Unload(const char* /*pTypeName*/, void* pObject) {
    // An older buffer that a later load replaced leaves the current locale alone.
    if (pObject == m_pBuffer) Clear();
    if (pObject) FreeStreamData(pObject, m_pAllocator);
    return true;
}

bool LocaleManager::SetBuffer(void* pBuffer, uint32_t bufferLength, const char* pName) {
    ZU_ASSERT(pBuffer);
    ZU_ASSERT(bufferLength > 0);
    if (pBuffer == nullptr || bufferLength == 0) return false;

    // Everything is checked before anything changes, so a refused resource
    // leaves the locale in use as it was.
    const uint8_t* bytes = static_cast<const uint8_t*>(pBuffer);
    if (bufferLength < kHeaderSize)
        return LocaleRefuse(kResource, pName, "%u bytes are too few for the header", bufferLength);
    const uint32_t localeOffset = LoadU32(bytes);
    const uint32_t keyCount = LoadU32(bytes + 4);
    const uint32_t version = LoadU32(bytes + 8);
    const bool keyed = version == kVersion;
    // The constants are 64-bit, so a huge count cannot wrap the sum. Ten entries need 12 + 2 * 8 *
    // 10 = 172 bytes.
    if (keyed && kHeaderSize + 2 * kKeyEntrySize * keyCount > bufferLength)
        return LocaleRefuse(kResource, pName, "two key tables of %u entries run past the end", keyCount);
    if (localeOffset >= bufferLength)
        return LocaleRefuse(kResource, pName, "locale file offset 0x%X is outside the resource", localeOffset);
    if (!Locale::Validate(bytes + localeOffset, bufferLength - localeOffset, pName)) return false;

    // Another version is still accepted for lookups by id, but its key tables stay null, so
    // lookups by text or key answer null.
    if (!keyed) {
        DebugPrintf("ERROR: LocaleManager expected version %d but found version %d\n",
                    static_cast<int>(kVersion), static_cast<int>(version));
    }

    // The previous reader goes; its buffer belongs to the resource system.
    delete m_pLocale;
    m_pLocale = new (std::nothrow) Locale(bytes + localeOffset, bufferLength - localeOffset);
    m_pBuffer = pBuffer;
    m_pEnglishTable = keyed ? bytes + kHeaderSize : nullptr;
    // The second table follows the first directly: with 10 entries it starts at byte 12 + 80 = 92.
    m_pKeyTable = keyed ? bytes + kHeaderSize + kKeyEntrySize * keyCount : nullptr;
    m_keyCount = keyed ? keyCount : 0;
    if (m_pLocale) m_pLocale->SetLanguage(m_language);
    return true;
}

// Forgets the buffer without freeing it; that is left to Unload.
void LocaleManager::Clear() {
    delete m_pLocale;
    m_pLocale = nullptr;
    m_pBuffer = nullptr;
    m_pEnglishTable = nullptr;
    m_pKeyTable = nullptr;
    m_keyCount = 0;
}
