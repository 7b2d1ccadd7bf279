#pragma once

// The debug front end: the development map picker. While it lives the top
// debug menu shows the editor link's status, the build stamp, a sub-menu of
// the maps listed in "map.txt", a start-checkpoint picker and a switch that
// keeps NPCs from being created. Picking a map stores its folder and stream
// list, which the debug front-end loop hands to the game loop; a map marked
// "*" in the file (system/maplist.h) is picked at once.
//
// Created on entering the debug front-end loop, deleted when it is left (it
// links itself to "iMsgDeleteEventHandler"). Main thread only.

#include <cstdint>
#include <string>

#include "common/singleton.h"
#include "framework/core/eventhandler/eventhandler.h"
#include "framework/modules/debugmenu/debugmenu.h"
#include "system/maplist.h"

class DebugFrontEnd : public CEventHandler, public Singleton<DebugFrontEnd> {
public:
    enum : uint32_t { MAX_ADDED_ITEMS = 64, MAX_MAP_TOKEN = 256 };

    DebugFrontEnd();
    ~DebugFrontEnd() override;
    void HandleEvents(const CMsg&) override {}

    // Empty until a map is picked.
    const std::string& GetMapName() const { return m_mapName; }
    const std::string& GetStreamList() const { return m_streamList; }
    void SetMap(const std::string& mapName, const std::string& streamList) {
        m_mapName = mapName;
        m_streamList = streamList;
    }

    // Parses a map list: map items go to `pMenu`; a start map becomes the
    // pick.
    void ReadMapList(char* text, DebugMenu* pMenu);

private:
    void AddItem(DebugMenu* pTop, DebugMenuItem* pItem);
    void ReadMapFile(DebugMenu* pTop);

    std::string m_mapName;
    std::string m_streamList;
    std::string m_buildText;
    DebugMenuItem* m_added[MAX_ADDED_ITEMS] = {};
    uint32_t m_numAdded = 0;
};

// A map of "map.txt": selecting it picks the map.
class DebugMenuItemMap : public DebugMenuItemAction {
public:
    DebugMenuItemMap(const char* name, const std::string& folder, const std::string& streamList,
                     int32_t priority)
        : DebugMenuItemAction(name, priority), m_folder(folder), m_streamList(streamList) {}
    bool Select() override;
    const std::string& GetFolder() const { return m_folder; }
    const std::string& GetStreamList() const { return m_streamList; }

private:
    std::string m_folder;
    std::string m_streamList;
};

// "Checkpoint": the start-checkpoint index, 0 for the level's default.
class DebugMenuItemCheckpoint : public DebugMenuItem {
public:
    explicit DebugMenuItemCheckpoint(int32_t priority) : DebugMenuItem("Checkpoint", priority) {}
    void GetValueString(String& out) const override;
    bool CanIncrement() const override { return true; }
    bool CanDecrement() const override;
    bool IsSelectable() const override { return true; }
    bool Increment(int count) override;
    bool Decrement(int count) override;
    bool Select() override { return false; }
};

// "Spawn NPCs": while off, the three NPC classes are not registered with
// the class factory, so their packets create nothing.
class DebugMenuItemSpawnNPCs : public DebugMenuItem {
public:
    explicit DebugMenuItemSpawnNPCs(int32_t priority) : DebugMenuItem("Spawn NPCs", priority) {}
    void GetValueString(String& out) const override { out = s_on ? "true" : "false"; }
    bool CanIncrement() const override { return !s_on; }
    bool CanDecrement() const override { return s_on; }
    bool IsSelectable() const override { return true; }
    bool Increment(int) override { return Set(true); }
    bool Decrement(int) override { return Set(false); }
    bool Select() override { return Set(!s_on); }
    static bool IsOn() { return s_on; }

private:
    // True when the switch changed.
    static bool Set(bool on);
    // The switch outlives the front end, as the factory's registrations do.
    static inline bool s_on = true;
};
