#pragma once

// Writes game-flow files: entries of any type in any order, with their lists
// given by entry number, the game and mission tables (every game and every
// mission, in the order added), a root menu and upgrade records. Laid out
// as header, entry table, game table, mission table, upgrade table, entry
// records, lists, upgrade records and texts. For tests, fuzz seeds and the
// sample data; a test that needs a broken file patches the written bytes.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class FlowFileWriter {
public:
    // The number of an entry, in the order added.
    using Ref = uint32_t;

    // A requirement, objective, screen or any other type (above 7 as well):
    // type and name only.
    Ref AddEntry(uint32_t type, const std::string& name);
    Ref AddMap(const std::string& name, const std::string& mapName, const std::string& streams);
    Ref AddMovie(const std::string& name, uint32_t value, const std::string& text);
    Ref AddMission(const std::string& name, uint32_t value, std::vector<Ref> entries = {});
    Ref AddGame(const std::string& name, int32_t gameId, std::vector<Ref> missions = {});
    Ref AddMenu(const std::string& name, std::vector<Ref> entries = {});
    // Replaces the list of a mission, game or menu (for lists that name
    // entries added later).
    void SetList(Ref container, std::vector<Ref> entries);
    void SetRootMenu(Ref menu) { m_root = static_cast<int64_t>(menu); }
    void AddUpgrade(const std::string& text, uint32_t value,
                    std::vector<std::pair<std::string, std::string>> items);
    void SetVersion(uint32_t version) { m_version = version; }

    std::vector<uint8_t> Write() const;
    // Where the entry's record starts in what Write gives.
    uint32_t OffsetOf(Ref entry) const;

private:
    struct Entry {
        uint32_t type;
        std::string name;
        std::string text1;  // map name
        std::string text2;  // start streams, movie text
        uint32_t value = 0;  // movie and mission value, game id
        std::vector<Ref> list;
    };
    struct Upgrade {
        std::string text;
        uint32_t value;
        std::vector<std::pair<std::string, std::string>> items;
    };
    std::vector<Entry> m_entries;
    std::vector<Upgrade> m_upgrades;
    int64_t m_root = -1;
    uint32_t m_version = 1;
};
