// The game-flow database: loading and validating the flow image, and the
// entries' accessors.
#include "system/gameflowdatabase.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "common/assert.h"
#include "common/byteorder.h"
#include "common/report.h"
#include "vandre/tool/fsyst/qzfsmgr.h"

namespace {

// Header fields, by byte offset.
enum : uint32_t {
    // Each field is one 32-bit word, and the last ends at byte 40. Table fields hold offsets from
    // the start of the image, and each table is a run of such offsets, 4 bytes apiece.
    kVersion = 0,
    kEntryTable = 4,
    kNumEntries = 8,
    kGameTable = 12,
    kNumGames = 16,
    kMissionTable = 20,
    kNumMissions = 24,
    kUpgradeTable = 28,
    kNumUpgrades = 32,
    kRootMenu = 36,
};

// Entry fields past the type (0) and the name (4).
enum : uint32_t {
    kEntryName = 4,
    kMapName = 8,
    kMapStreams = 12,
    kMovieText = 12,
    // The same byte means different things in different types: 12 is a map's streams, a movie's
    // text, a list offset or a menu's count. Check the type before reading.
    kListOffset = 12,  // missions and games
    kListCount = 16,
    kGameId = 8,
    kMenuList = 8,
    kMenuCount = 12,
};

// The bytes an entry of each type holds.
constexpr uint32_t kEntrySize[eENTRY_TYPE_COUNT] = {8, 8, 16, 16, 8, 20, 20, 16};

// Shared by all databases. An entry is just a view of image bytes with no link to its database, so
// its accessors resolve offsets against this base. They give the right result only while the
// entry's own image is the installed one.
const uint8_t* s_imageBase = nullptr;

struct EntryRef {
    uint32_t offset;
    uint32_t type;
};

// What a list or table accepts.
constexpr uint32_t kAnyType = 0xFFFFFFFFu;

// Checks a whole image; stops at the first fault, which it reports.
class Validator {
public:
    Validator(const char* fileName, const uint8_t* bytes, uint32_t size)
        : m_fileName(fileName != nullptr ? fileName : "(unnamed)"), m_bytes(bytes), m_size(size) {
        // A text is terminated inside the image when a zero byte follows its
        // start; one scan answers that for every text.
        for (uint32_t i = size; i > 0; --i) {
            // Searching from the end makes the first zero found the last in the image. With none,
            // m_lastZero stays -1 and any text offset other than 0 is refused.
            if (bytes[i - 1] == 0) {
                m_lastZero = static_cast<int64_t>(i - 1);
                break;
            }
        }
    }

    bool Run(std::vector<EntryRef>* pEntries);
    // What the report of a refusal said after the file's name.
    const std::string& Fault() const { return m_fault; }

private:
    // The format string counts as argument 2 because the hidden object pointer is argument 1.
    bool Fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Does no bounds check. Callers must first have shown, through the header size check or
    // Inside, that four bytes are there.
    uint32_t Word(uint32_t at) const { return LoadLE32(m_bytes + at); }
    // The offset is compared first so that the subtraction cannot wrap. The length is 64-bit
    // because count * 4 can exceed 32 bits. In a 100-byte image, offset 96 with length 8 fails, as
    // 8 > 4, while offset 100 with length 0 passes.
    bool Inside(uint32_t offset, uint64_t length) const {
        return offset <= m_size && length <= m_size - offset;
    }
    // A table of `count` words at the offset held in `offsetAt`; count from `countAt`.
    bool Table(const char* field, uint32_t offsetAt, uint32_t countAt, uint32_t* pOffset,
               int32_t* pCount);
    bool Text(const char* field, uint32_t offsetAt);
    // The entry designated by the word at `at`, of the kind wanted.
    bool Designated(const char* field, uint32_t at, uint32_t wantType, bool allowNone);
    bool CheckEntry(const EntryRef& entry, uint32_t index);
    bool CheckUpgrades();

    const char* m_fileName;
    const uint8_t* m_bytes;
    uint32_t m_size;
    int64_t m_lastZero = -1;
    // Designated searches this by halving, so it has to be filled and sorted before the first
    // lookup.
    std::vector<EntryRef> m_entries;  // sorted by offset
    std::string m_fault;
};

// The checks return this result as their own, so refusal relies on ReportRefusedInput returning
// false. A message longer than 255 characters is cut.
bool Validator::Fail(const char* format, ...) {
    char what[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(what, sizeof what, format, args);
    va_end(args);
    m_fault = what;
    // Passed through "%s" so that a percent sign in the finished text is not read as a format.
    return ReportRefusedInput(REPORT_ERROR, "GameFlowDatabase:", m_fileName, "%s", what);
}

// The outputs are written only on success. An empty table may have offset 0 or any aligned offset
// up to the image's end.
bool Validator::Table(const char* field, uint32_t offsetAt, uint32_t countAt, uint32_t* pOffset,
                      int32_t* pCount) {
    const uint32_t offset = Word(offsetAt);
    const int32_t count = static_cast<int32_t>(Word(countAt));
    if (count < 0) return Fail("%s: count %d is negative", field, count);
    if (offset % 4 != 0) return Fail("%s: offset 0x%X is not 4-aligned", field, offset);
    // Offset 0 stands for "none" and is also where the header lies, so no table with entries can
    // be there.
    if (offset == 0 && count > 0) return Fail("%s: %d entries at offset 0", field, count);
    if (!Inside(offset, static_cast<uint64_t>(count) * 4))
        return Fail("%s: %d entries at 0x%X run past the end of the image", field, count, offset);
    *pOffset = offset;
    *pCount = count;
    return true;
}

bool Validator::Text(const char* field, uint32_t offsetAt) {
    const uint32_t offset = Word(offsetAt);
    if (offset == 0) return true;
    // This one comparison covers both range and termination. If the last zero is at byte 90, a
    // text at 90 passes as an empty string and one at 91 fails, as does any offset past the end.
    if (static_cast<int64_t>(offset) > m_lastZero)
        return Fail("%s: text at 0x%X is not terminated inside the image", field, offset);
    return true;
}

bool Validator::Designated(const char* field, uint32_t at, uint32_t wantType, bool allowNone) {
    const uint32_t offset = Word(at);
    // Yields true when none is allowed; otherwise Fail runs and its result is returned.
    if (offset == 0) return allowNone || Fail("%s: designates no entry", field);
    const auto found = std::lower_bound(
        m_entries.begin(), m_entries.end(), offset,
        [](const EntryRef& entry, uint32_t value) { return entry.offset < value; });
    if (found == m_entries.end() || found->offset != offset)
        return Fail("%s: 0x%X is not an entry of the entry table", field, offset);
    // Entries of unknown type are kept in the entry table, so a list could point at one. They are
    // tolerated only while nothing designates them.
    if (found->type >= eENTRY_TYPE_COUNT)
        return Fail("%s: entry at 0x%X has the bad type %u", field, offset, found->type);
    if (wantType != kAnyType && found->type != wantType)
        return Fail("%s: entry at 0x%X has type %u, not %u", field, offset, found->type, wantType);
    return true;
}

// Run must already have shown that the type is known and that the entry's full size is inside the
// image, as the fields are read here without a check. `index` serves the messages only.
bool Validator::CheckEntry(const EntryRef& entry, uint32_t index) {
    char field[64];
    std::snprintf(field, sizeof field, "entry %u", index);
    const uint32_t at = entry.offset;
    if (!Text(field, at + kEntryName)) return false;
    uint32_t listAt = 0;
    uint32_t countAt = 0;
    uint32_t wantType = kAnyType;
    // Maps and movies are finished by their text checks. The types with a list only choose where
    // it is and what it may hold, then share the loop below.
    switch (entry.type) {
        case eENTRY_TYPE_MAP:
            return Text(field, at + kMapName) && Text(field, at + kMapStreams);
        case eENTRY_TYPE_MOVIE:
            return Text(field, at + kMovieText);
        case eENTRY_TYPE_MISSION:
            listAt = at + kListOffset;
            countAt = at + kListCount;
            break;
        case eENTRY_TYPE_GAME:
            listAt = at + kListOffset;
            countAt = at + kListCount;
            wantType = eENTRY_TYPE_MISSION;
            break;
        case eENTRY_TYPE_MENU:
            listAt = at + kMenuList;
            countAt = at + kMenuCount;
            break;
        default:
            return true;
    }
    uint32_t list = 0;
    int32_t count = 0;
    if (!Table(field, listAt, countAt, &list, &count)) return false;
    for (int32_t i = 0; i < count; ++i) {
        std::snprintf(field, sizeof field, "entry %u, list slot %d", index, i);
        // A game's list takes missions only, while menus and missions take any known type. Lists
        // are not followed further, so entries that refer to each other in a loop do not keep this
        // from ending.
        if (!Designated(field, list + 4 * static_cast<uint32_t>(i), wantType, false)) return false;
    }
    return true;
}

bool Validator::CheckUpgrades() {
    uint32_t table = 0;
    int32_t count = 0;
    if (!Table("upgrade table", kUpgradeTable, kNumUpgrades, &table, &count)) return false;
    char field[64];
    for (int32_t i = 0; i < count; ++i) {
        std::snprintf(field, sizeof field, "upgrade %d", i);
        const uint32_t record = Word(table + 4 * static_cast<uint32_t>(i));
        // GAMEFLOW_UPGRADE_SIZE has to cover the 16 bytes read from a record: text offset at 0,
        // value at 4, item count at 8 and item table at 12.
        if (record == 0 || record % 4 != 0 || !Inside(record, GAMEFLOW_UPGRADE_SIZE))
            return Fail("%s: record offset 0x%X is outside the image or misaligned", field, record);
        uint32_t items = 0;
        int32_t numItems = 0;
        // Here the count comes before the table offset, the reverse of the header, hence record +
        // 12 and then record + 8.
        if (!Text(field, record) || !Table(field, record + 12, record + 8, &items, &numItems))
            return false;
        for (int32_t j = 0; j < numItems; ++j) {
            std::snprintf(field, sizeof field, "upgrade %d, item %d", i, j);
            const uint32_t item = Word(items + 4 * static_cast<uint32_t>(j));
            if (item == 0 || item % 4 != 0 || !Inside(item, GAMEFLOW_UPGRADE_ITEM_SIZE))
                return Fail("%s: offset 0x%X is outside the image or misaligned", field, item);
            // An item begins with two text offsets, at 0 and 4, and either may be 0 for no text.
            if (!Text(field, item) || !Text(field, item + 4)) return false;
        }
    }
    return true;
}

// The order matters: the size check makes the header readable, the entry table is gathered and
// sorted before anything is looked up in it, and the lists come after that. On success the
// gathered entries are moved out, so a Validator is good for one run. On failure `pEntries` is
// left alone.
bool Validator::Run(std::vector<EntryRef>* pEntries) {
    if (m_size < GAMEFLOW_HEADER_SIZE)
        return Fail("header: %u bytes, fewer than the header's %u", m_size, GAMEFLOW_HEADER_SIZE);
    const int32_t version = static_cast<int32_t>(Word(kVersion));
    if (version != static_cast<int32_t>(GAMEFLOW_VERSION)) {
        ReportPrintf(REPORT_ERROR, "Found Gameflow\tVersion\t%d.\tExpected %d\n", version,
                     static_cast<int>(GAMEFLOW_VERSION));
        return Fail("header: version %d", version);
    }

    uint32_t table = 0;
    int32_t count = 0;
    if (!Table("entry table", kEntryTable, kNumEntries, &table, &count)) return false;
    // Table has already bounded the count by the image's size, so this cannot ask for far more
    // than the image could hold.
    m_entries.reserve(static_cast<uint32_t>(count));
    char field[64];
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t entry = Word(table + 4 * static_cast<uint32_t>(i));
        // Just the type and name words are required at first, because the full size is not known
        // until the type has been read.
        if (entry == 0 || entry % 4 != 0 || !Inside(entry, 8))
            return Fail("entry table slot %d: offset 0x%X is outside the image or misaligned", i,
                        entry);
        const uint32_t type = Word(entry);
        if (type < eENTRY_TYPE_COUNT && !Inside(entry, kEntrySize[type]))
            return Fail("entry %d: a type %u entry at 0x%X runs past the end of the image", i, type,
                        entry);
        m_entries.push_back({entry, type});
    }
    // Keeps the file's order, so that "entry 5" in a message means slot 5 of the table and not the
    // fifth by offset.
    std::vector<EntryRef> listed = m_entries;
    std::sort(m_entries.begin(), m_entries.end(),
              [](const EntryRef& a, const EntryRef& b) { return a.offset < b.offset; });
    // Sorting has put equal offsets side by side, so comparing neighbours finds each duplicate.
    for (size_t i = 1; i < m_entries.size(); ++i) {
        if (m_entries[i].offset == m_entries[i - 1].offset)
            return Fail("entry table: the entry at 0x%X is listed twice", m_entries[i].offset);
    }
    // A second pass, because an entry may list one that comes later in the table.
    for (int32_t i = 0; i < count; ++i) {
        const EntryRef& entry = listed[static_cast<uint32_t>(i)];
        if (entry.type >= eENTRY_TYPE_COUNT) {
            // Kept, as the tools' older files have them, but never used.
            ReportPrintf(REPORT_ERROR, "Bad Entry Type, skipping\tentry\n");
            continue;
        }
        if (!CheckEntry(entry, static_cast<uint32_t>(i))) return false;
    }

    if (!Table("game table", kGameTable, kNumGames, &table, &count)) return false;
    for (int32_t i = 0; i < count; ++i) {
        std::snprintf(field, sizeof field, "game table slot %d", i);
        if (!Designated(field, table + 4 * static_cast<uint32_t>(i), eENTRY_TYPE_GAME, false))
            return false;
    }
    if (!Table("mission table", kMissionTable, kNumMissions, &table, &count)) return false;
    for (int32_t i = 0; i < count; ++i) {
        std::snprintf(field, sizeof field, "mission table slot %d", i);
        if (!Designated(field, table + 4 * static_cast<uint32_t>(i), eENTRY_TYPE_MISSION, false))
            return false;
    }
    // The one reference that may be 0; GetRootMenu then returns null.
    if (!Designated("root menu", kRootMenu, eENTRY_TYPE_MENU, true)) return false;
    if (!CheckUpgrades()) return false;
    *pEntries = std::move(m_entries);
    return true;
}

}  // namespace

uint32_t GameFlowEntry::Word(uint32_t at) const { return LoadLE32(Bytes() + at); }

// `at` counts from the entry, but the offset stored there counts from the image. For an entry at
// 0x40 whose name word holds 0x200, the name is at image base + 0x200, not at + 0x240.
const void* GameFlowEntry::Resolve(uint32_t at) const {
    const uint32_t offset = Word(at);
    return offset == 0 ? nullptr : s_imageBase + offset;
}

uint32_t GameFlowEntry::GetType() const { return Word(0); }

const char* GameFlowEntry::GetName() const {
    return static_cast<const char*>(Resolve(kEntryName));
}

// A game gives 0 here, as its list is counted by NumMissions.
int32_t GameFlowEntry::NumEntries() const {
    const uint32_t type = GetType();
    if (type == eENTRY_TYPE_MENU) return static_cast<int32_t>(Word(kMenuCount));
    if (type == eENTRY_TYPE_MISSION) return static_cast<int32_t>(Word(kListCount));
    return 0;
}

const GameFlowEntry* GameFlowEntry::GetEntry(int32_t entIdx) const {
    const int32_t nEntries = NumEntries();
    ZU_CHECK(entIdx >= 0 && entIdx < nEntries, nullptr);
    const uint32_t listAt = GetType() == eENTRY_TYPE_MENU ? kMenuList : kListOffset;
    // Not null once the index check has passed: validation refuses a list that has entries at
    // offset 0.
    const uint8_t* list = static_cast<const uint8_t*>(Resolve(listAt));
    const uint32_t entry = LoadLE32(list + 4 * static_cast<uint32_t>(entIdx));
    return reinterpret_cast<const GameFlowEntry*>(s_imageBase + entry);
}

int32_t GameFlowEntry::GetGameId() const {
    return GetType() == eENTRY_TYPE_GAME ? static_cast<int32_t>(Word(kGameId)) : -1;
}

int32_t GameFlowEntry::NumMissions() const {
    return GetType() == eENTRY_TYPE_GAME ? static_cast<int32_t>(Word(kListCount)) : 0;
}

const GameFlowEntry* GameFlowEntry::GetMission(int32_t entIdx) const {
    const int32_t nMissions = NumMissions();
    ZU_CHECK(entIdx >= 0 && entIdx < nMissions, nullptr);
    const uint8_t* list = static_cast<const uint8_t*>(Resolve(kListOffset));
    const uint32_t entry = LoadLE32(list + 4 * static_cast<uint32_t>(entIdx));
    return reinterpret_cast<const GameFlowEntry*>(s_imageBase + entry);
}

const char* GameFlowEntry::GetMapName() const {
    // Byte 8 is the id in a game and the list offset in a menu, so without the type test another
    // entry's number would be taken for a text offset.
    return GetType() == eENTRY_TYPE_MAP ? static_cast<const char*>(Resolve(kMapName)) : nullptr;
}

const char* GameFlowEntry::GetStartStream() const {
    return GetType() == eENTRY_TYPE_MAP ? static_cast<const char*>(Resolve(kMapStreams)) : nullptr;
}

GameFlowDatabase::~GameFlowDatabase() { Unload(); }

const uint8_t* GameFlowDatabase::ImageBase() { return s_imageBase; }

void GameFlowDatabase::Unload() {
    // Clears the shared base only if it is this database's own, so unloading one leaves another's
    // image installed.
    if (s_imageBase == m_image.data()) s_imageBase = nullptr;
    m_image.clear();
    m_image.shrink_to_fit();
    m_loadFault.clear();
}

// A file that cannot be opened or fully read leaves an image loaded earlier in place, with the
// reason in m_loadFault. Once the bytes are read, LoadImage drops the old image whatever the
// outcome.
bool GameFlowDatabase::Load(const char* fileName) {
    void* file = QvFopen(fileName, "rb");
    if (file == nullptr) {
        // Not reported here: whoever needs the file says so.
        m_loadFault = "the file could not be opened";
        return false;
    }
    // Goes to the end so that the position gives the file's length, then back to the start for
    // reading.
    QvFseek(file, 0, 2);
    const int32_t length = QvFtell(file);
    QvFseek(file, 0, 0);
    if (length < 0) {
        QvFclose(file);
        m_loadFault = "the file's length is unknown";
        return ReportRefusedInput(REPORT_ERROR, "GameFlowDatabase:", fileName, "%s", m_loadFault.c_str());
    }
    std::vector<uint8_t> bytes(static_cast<uint32_t>(length));
    // The element size of 1 makes the result a count of bytes, which the next test compares with
    // the length.
    const uint32_t bytesRead = bytes.empty() ? 0 : QvFread(bytes.data(), 1, bytes.size(), file);
    QvFclose(file);
    if (bytesRead != bytes.size()) {
        m_loadFault = "read " + std::to_string(bytesRead) + " of " + std::to_string(bytes.size()) + " bytes";
        return ReportRefusedInput(REPORT_ERROR, "GameFlowDatabase:", fileName, "%s", m_loadFault.c_str());
    }
    return LoadImage(fileName, bytes.data(), bytesRead);
}

bool GameFlowDatabase::LoadImage(const char* fileName, const uint8_t* bytes, uint32_t size) {
    // Comes before the bytes are looked at, so `bytes` must not point into the image now held, and
    // a refused image leaves the database empty.
    Unload();
    if (bytes == nullptr && size != 0) {
        m_loadFault = "no bytes";
        return false;
    }
    std::vector<EntryRef> entries;
    Validator validator(fileName, bytes, size);
    if (!validator.Run(&entries)) {
        m_loadFault = validator.Fault();
        return false;
    }
    // The image is copied, so the caller keeps its buffer. The base is taken afterwards because
    // assign may allocate new storage.
    m_image.assign(bytes, bytes + size);
    s_imageBase = m_image.data();
    return true;
}

// Reads without a check, so callers must test IsLoaded first.
uint32_t GameFlowDatabase::Header(uint32_t at) const { return LoadLE32(m_image.data() + at); }

const GameFlowEntry* GameFlowDatabase::EntryAt(uint32_t offset) const {
    if (offset == 0) return nullptr;
    return reinterpret_cast<const GameFlowEntry*>(m_image.data() + offset);
}

const GameFlowEntry* GameFlowDatabase::GetRootMenu() const {
    return IsLoaded() ? EntryAt(Header(kRootMenu)) : nullptr;
}

const GameFlowEntry* GameFlowDatabase::GetGame(int32_t gameId) const {
    if (!IsLoaded()) return nullptr;
    const uint32_t table = Header(kGameTable);
    const uint32_t count = Header(kNumGames);
    for (uint32_t i = 0; i < count; ++i) {
        const GameFlowEntry* game = EntryAt(LoadLE32(m_image.data() + table + 4 * i));
        // Needs no null test, because validation refuses an empty slot in the game table. If two
        // games share an id, the first in table order is returned.
        if (game->GetGameId() == gameId) return game;
    }
    return nullptr;
}

int32_t GameFlowDatabase::GetNumUpgrades() const {
    return IsLoaded() ? static_cast<int32_t>(Header(kNumUpgrades)) : 0;
}

// The text pointer leads into the image and is good only until the database is unloaded or loaded
// again. A record without text gives null.
bool GameFlowDatabase::GetUpgrade(int32_t upgradeIdx, GameFlowUpgrade* pUpgrade) const {
    if (!IsLoaded() || pUpgrade == nullptr) return false;
    ZU_CHECK(upgradeIdx >= 0 && upgradeIdx < GetNumUpgrades(), false);
    const uint8_t* base = m_image.data();
    const uint32_t record = LoadLE32(base + Header(kUpgradeTable) + 4 * static_cast<uint32_t>(upgradeIdx));
    const uint32_t text = LoadLE32(base + record);
    pUpgrade->text = text == 0 ? nullptr : reinterpret_cast<const char*>(base + text);
    pUpgrade->value = LoadLE32(base + record + 4);
    pUpgrade->numItems = static_cast<int32_t>(LoadLE32(base + record + 8));
    return true;
}

int32_t GameFlowDatabase::GetMissionIndex(const GameFlowEntry* pMission) const {
    if (IsLoaded()) {
        const uint32_t table = Header(kMissionTable);
        const uint32_t count = Header(kNumMissions);
        for (uint32_t i = 0; i < count; ++i) {
            // Compares addresses, not contents, so the mission must come from this database's
            // current image. Null matches nothing and ends in the report and -1, as does a call
            // with nothing loaded.
            if (EntryAt(LoadLE32(m_image.data() + table + 4 * i)) == pMission)
                return static_cast<int32_t>(i);
        }
    }
    ReportPrintf(REPORT_ERROR, "Mission not found in\tcurrent\tgame flow\n");
    return -1;
}
