#pragma once

// The game-flow database: the compiled flow file ("flow/flow.flo") that
// drives the front end and the order of the story. The file is one block of
// little-endian 32-bit words: a 40-byte header, entries of eight types that
// designate each other by offsets from the file's start (0 for none), and a
// table of upgrade records.
//
// The image is held as read and never written: every offset is resolved
// when it is read, against the image's base. So that those reads need no
// further checks, Load validates the whole image first and refuses it, with
// an error report naming the file and the field, when any offset, count,
// table or text falls outside it or is misaligned, or when a table or list
// designates something that is not an entry of the entry table of the kind
// it needs. An entry that nothing designates and whose type is above 7 is
// only reported ("Bad Entry Type, skipping\tentry") and then never used.
//
// One instance for the run, created by the game services. Main thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "common/singleton.h"

enum GameFlowEntryType : uint32_t {
    eENTRY_TYPE_REQUIREMENT = 0,
    eENTRY_TYPE_OBJECTIVE = 1,
    eENTRY_TYPE_MAP = 2,
    eENTRY_TYPE_MOVIE = 3,
    eENTRY_TYPE_SCREEN = 4,
    eENTRY_TYPE_MISSION = 5,
    eENTRY_TYPE_GAME = 6,
    eENTRY_TYPE_MENU = 7,
    eENTRY_TYPE_COUNT = 8,
};

enum : uint32_t {
    GAMEFLOW_VERSION = 1,
    GAMEFLOW_HEADER_SIZE = 40,
    GAMEFLOW_UPGRADE_SIZE = 16,
    GAMEFLOW_UPGRADE_ITEM_SIZE = 8,
};

// One entry of a loaded image: its bytes, read through the accessors.
// Entries are compared by address; null stands for none.
class GameFlowEntry {
public:
    GameFlowEntry() = delete;
    uint32_t GetType() const;
    // Null when the field holds 0.
    const char* GetName() const;
    // Menus and missions: their entry list. Asserts
    // "entIdx >= 0 && entIdx < nEntries"; null then.
    int32_t NumEntries() const;
    const GameFlowEntry* GetEntry(int32_t entIdx) const;
    // Games: the id and the mission list. Asserts
    // "entIdx >= 0 && entIdx < nMissions"; null then.
    int32_t GetGameId() const;
    int32_t NumMissions() const;
    const GameFlowEntry* GetMission(int32_t entIdx) const;
    // Maps: the folder and the start-stream list (null for none).
    const char* GetMapName() const;
    const char* GetStartStream() const;

private:
    const uint8_t* Bytes() const { return reinterpret_cast<const uint8_t*>(this); }
    uint32_t Word(uint32_t at) const;
    // The target of the offset held at `at`, against the image's base.
    const void* Resolve(uint32_t at) const;
};

// An upgrade record: a text, a value and pairs of texts; kept as data.
struct GameFlowUpgrade {
    const char* text;
    uint32_t value;
    int32_t numItems;
};

class GameFlowDatabase : public Singleton<GameFlowDatabase> {
public:
    GameFlowDatabase() = default;
    ~GameFlowDatabase() override;

    // Reads the file (QvFopen "rb") and validates it. True when an image is
    // held afterwards; a refused file leaves nothing held.
    bool Load(const char* fileName);
    // The same over bytes already read; `fileName` names them in reports.
    bool LoadImage(const char* fileName, const uint8_t* bytes, uint32_t size);
    void Unload();
    bool IsLoaded() const { return !m_image.empty(); }
    // What was wrong with the file the last Load or LoadImage refused
    // ("the file could not be opened", "header: 0 bytes, fewer than the
    // header's 40"); empty after one that held its file, and after Unload.
    const std::string& GetLoadFault() const { return m_loadFault; }
    uint32_t GetImageSize() const { return static_cast<uint32_t>(m_image.size()); }

    const GameFlowEntry* GetRootMenu() const;
    // The first game of the game table with that id, or null.
    const GameFlowEntry* GetGame(int32_t gameId) const;
    int32_t GetNumUpgrades() const;
    // Asserts "upgradeIdx >= 0 && upgradeIdx < m_pData->m_nUpgrades".
    bool GetUpgrade(int32_t upgradeIdx, GameFlowUpgrade* pUpgrade) const;
    // The index in the mission table; -1 with "Mission not found in\tcurrent\tgame flow".
    int32_t GetMissionIndex(const GameFlowEntry* pMission) const;

    // The base of the image being read; entries resolve their offsets
    // against it.
    static const uint8_t* ImageBase();

private:
    uint32_t Header(uint32_t at) const;
    const GameFlowEntry* EntryAt(uint32_t offset) const;

    std::vector<uint8_t> m_image;
    std::string m_loadFault;
};
