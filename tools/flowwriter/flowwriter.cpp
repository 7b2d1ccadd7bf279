// The game-flow file writer.
#include "tools/flowwriter/flowwriter.h"


namespace {

// Collects entries and upgrades in memory and turns them into one binary image. The Add methods
// for entries append to m_entries and answer the index, which lists, the root and OffsetOf then
// use. Write first gives the fixed-size parts their offsets, then creates an image of that size
// and fills it, appending texts behind it as it meets them. OffsetOf works out the start of the
// same layout on its own, so a change to the header, the tables or their order has to be made in
// both.
constexpr uint32_t kHeaderSize = 40;
// Bytes per record, indexed by entry type. A type 5 record takes 20 because its last store in
// Write covers r + 16 to r + 19; a field added there without raising the size here would run into
// whatever follows the record.
constexpr uint32_t kEntrySize[8] = {8, 8, 16, 16, 8, 20, 20, 16};
enum : uint32_t { kMission = 5, kGame = 6, kMenu = 7, kMap = 2, kMovie = 3 };

// Types above 7 get 8 bytes, enough for the type and the name offset, which is all Write stores
// for them.
uint32_t RecordSize(uint32_t type) { return type < 8 ? kEntrySize[type] : 8; }

// A growing image with 32-bit little-endian stores and appended texts.
class Image {
public:
    explicit Image(uint32_t size) : m_bytes(size, 0) {}
    // Stores the lowest byte first: 0x0102 becomes 02 01 00 00. The four bytes must already exist,
    // since only Text and Take grow the image.
    void Put(uint32_t at, uint32_t value) {
        for (uint32_t i = 0; i < 4; ++i) m_bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
    // Answers where the text starts. An empty text still adds its terminator and so has an offset
    // of its own, and equal texts are stored again rather than shared.
    uint32_t Text(const std::string& text) {
        const uint32_t at = static_cast<uint32_t>(m_bytes.size());
        m_bytes.insert(m_bytes.end(), text.begin(), text.end());
        m_bytes.push_back(0);
        return at;
    }
    // Pads to a multiple of four, then moves the bytes out, so it has to be the last call on an
    // image.
    std::vector<uint8_t> Take() {
        while (m_bytes.size() % 4 != 0) m_bytes.push_back(0);
        return std::move(m_bytes);
    }

private:
    std::vector<uint8_t> m_bytes;
};

}  // namespace

FlowFileWriter::Ref FlowFileWriter::AddEntry(uint32_t type, const std::string& name) {
    // Entries are only ever appended, so the index answered here stays valid for the writer's
    // lifetime.
    m_entries.push_back({type, name, {}, {}, 0, {}});
    return static_cast<Ref>(m_entries.size() - 1);
}

FlowFileWriter::Ref FlowFileWriter::AddMap(const std::string& name, const std::string& mapName,
                                           const std::string& streams) {
    m_entries.push_back({kMap, name, mapName, streams, 0, {}});
    return static_cast<Ref>(m_entries.size() - 1);
}

FlowFileWriter::Ref FlowFileWriter::AddMovie(const std::string& name, uint32_t value,
                                             const std::string& text) {
    m_entries.push_back({kMovie, name, {}, text, value, {}});
    return static_cast<Ref>(m_entries.size() - 1);
}

FlowFileWriter::Ref FlowFileWriter::AddMission(const std::string& name, uint32_t value,
                                               std::vector<Ref> entries) {
    m_entries.push_back({kMission, name, {}, {}, value, std::move(entries)});
    return static_cast<Ref>(m_entries.size() - 1);
}

FlowFileWriter::Ref FlowFileWriter::AddGame(const std::string& name, int32_t gameId,
                                            std::vector<Ref> missions) {
    // The cast keeps the bit pattern: a game id of -1 is stored as 0xFFFFFFFF.
    m_entries.push_back({kGame, name, {}, {}, static_cast<uint32_t>(gameId), std::move(missions)});
    return static_cast<Ref>(m_entries.size() - 1);
}

FlowFileWriter::Ref FlowFileWriter::AddMenu(const std::string& name, std::vector<Ref> entries) {
    m_entries.push_back({kMenu, name, {}, {}, 0, std::move(entries)});
    return static_cast<Ref>(m_entries.size() - 1);
}

// An unknown container is ignored. The numbers in the list are not checked here, as they may name
// entries still to be added; Write checks them.
void FlowFileWriter::SetList(Ref container, std::vector<Ref> entries) {
    if (container < m_entries.size()) m_entries[container].list = std::move(entries);
}

void FlowFileWriter::AddUpgrade(const std::string& text, uint32_t value,
                                std::vector<std::pair<std::string, std::string>> items) {
    m_upgrades.push_back({text, value, std::move(items)});
}

// Lists and texts lie behind the records and do not matter here, but a later entry or upgrade
// lengthens the tables and moves the answer. With a map and then a mission, the tables take 4 * (2
// + 0 + 1 + 0) = 12 bytes, so the map is at 52 and the mission at 52 + 16 = 68. A number past the
// last entry gives the end of the records.
uint32_t FlowFileWriter::OffsetOf(Ref entry) const {
    uint32_t at = kHeaderSize;
    uint32_t games = 0;
    uint32_t missions = 0;
    for (const Entry& e : m_entries) {
        games += e.type == kGame;
        missions += e.type == kMission;
    }
    at += 4 * static_cast<uint32_t>(m_entries.size() + games + missions + m_upgrades.size());
    for (Ref i = 0; i < entry && i < m_entries.size(); ++i) at += RecordSize(m_entries[i].type);
    return at;
}

std::vector<uint8_t> FlowFileWriter::Write() const {
    const uint32_t numEntries = static_cast<uint32_t>(m_entries.size());
    std::vector<Ref> games;
    std::vector<Ref> missions;
    for (Ref i = 0; i < numEntries; ++i) {
        if (m_entries[i].type == kGame) games.push_back(i);
        if (m_entries[i].type == kMission) missions.push_back(i);
    }
    const uint32_t entryTable = kHeaderSize;
    const uint32_t gameTable = entryTable + 4 * numEntries;
    const uint32_t missionTable = gameTable + 4 * static_cast<uint32_t>(games.size());
    const uint32_t upgradeTable = missionTable + 4 * static_cast<uint32_t>(missions.size());
    const uint32_t records = upgradeTable + 4 * static_cast<uint32_t>(m_upgrades.size());

    // Fixed-size parts first: records, lists, upgrade records, item tables, items.
    std::vector<uint32_t> recordAt(numEntries);
    std::vector<uint32_t> listAt(numEntries);
    uint32_t at = records;
    // Records are placed before anything is stored because a list may name an entry further on,
    // whose offset must be known by then.
    for (Ref i = 0; i < numEntries; ++i) {
        recordAt[i] = at;
        at += RecordSize(m_entries[i].type);
    }
    for (Ref i = 0; i < numEntries; ++i) {
        // An empty list takes no room and has offset 0; the fill loop below never stores through
        // that 0, as its count is 0 too.
        listAt[i] = m_entries[i].list.empty() ? 0 : at;
        at += 4 * static_cast<uint32_t>(m_entries[i].list.size());
    }
    std::vector<uint32_t> upgradeAt;
    std::vector<uint32_t> itemTableAt;
    std::vector<uint32_t> itemsAt;
    // Per upgrade: a 16-byte record, one offset per item, then 8 bytes per item. With two items
    // and a start at 100, the table is at 116, the items at 124 and the next upgrade at 140.
    for (const Upgrade& upgrade : m_upgrades) {
        upgradeAt.push_back(at);
        at += 16;
        itemTableAt.push_back(upgrade.items.empty() ? 0 : at);
        at += 4 * static_cast<uint32_t>(upgrade.items.size());
        itemsAt.push_back(at);
        at += 8 * static_cast<uint32_t>(upgrade.items.size());
    }

    // The image starts at exactly the fixed size, so appended texts never shift an offset worked
    // out above.
    Image image(at);
    image.Put(0, m_version);
    image.Put(4, numEntries == 0 ? 0 : entryTable);
    image.Put(8, numEntries);
    image.Put(12, games.empty() ? 0 : gameTable);
    image.Put(16, static_cast<uint32_t>(games.size()));
    image.Put(20, missions.empty() ? 0 : missionTable);
    image.Put(24, static_cast<uint32_t>(missions.size()));
    image.Put(28, m_upgrades.empty() ? 0 : upgradeTable);
    image.Put(32, static_cast<uint32_t>(m_upgrades.size()));
    // The root is a signed 64-bit number, so the unset -1 fails the first test instead of turning
    // into a large index; it and a number without an entry both give 0.
    image.Put(36, m_root >= 0 && m_root < numEntries ? recordAt[static_cast<Ref>(m_root)] : 0);
    for (size_t i = 0; i < games.size(); ++i) image.Put(gameTable + 4 * i, recordAt[games[i]]);
    for (size_t i = 0; i < missions.size(); ++i)
        image.Put(missionTable + 4 * i, recordAt[missions[i]]);

    for (Ref i = 0; i < numEntries; ++i) {
        const Entry& e = m_entries[i];
        const uint32_t r = recordAt[i];
        image.Put(entryTable + 4 * i, r);
        image.Put(r, e.type);
        // Text runs before Put's body, so the image has finished growing by the time the offset is
        // stored.
        image.Put(r + 4, image.Text(e.name));
        const uint32_t count = static_cast<uint32_t>(e.list.size());
        // A number without an entry is stored as 0 and keeps its place, so the count still matches
        // the list given.
        for (uint32_t j = 0; j < count; ++j)
            image.Put(listAt[i] + 4 * j, e.list[j] < numEntries ? recordAt[e.list[j]] : 0);
        switch (e.type) {
            case kMap:
                image.Put(r + 8, image.Text(e.text1));
                image.Put(r + 12, image.Text(e.text2));
                break;
            case kMovie:
                image.Put(r + 8, e.value);
                image.Put(r + 12, image.Text(e.text2));
                break;
            case kMission:
            case kGame:
                image.Put(r + 8, e.value);
                image.Put(r + 12, listAt[i]);
                image.Put(r + 16, count);
                break;
            case kMenu:
                image.Put(r + 8, listAt[i]);
                image.Put(r + 12, count);
                break;
            default:
                break;
        }
    }
    for (size_t i = 0; i < m_upgrades.size(); ++i) {
        const Upgrade& u = m_upgrades[i];
        const uint32_t r = upgradeAt[i];
        image.Put(upgradeTable + 4 * i, r);
        image.Put(r, image.Text(u.text));
        image.Put(r + 4, u.value);
        image.Put(r + 8, static_cast<uint32_t>(u.items.size()));
        image.Put(r + 12, itemTableAt[i]);
        for (size_t j = 0; j < u.items.size(); ++j) {
            const uint32_t item = itemsAt[i] + 8 * static_cast<uint32_t>(j);
            image.Put(itemTableAt[i] + 4 * j, item);
            image.Put(item, image.Text(u.items[j].first));
            image.Put(item + 4, image.Text(u.items[j].second));
        }
    }
    return image.Take();
}
