#pragma once

// The game's side of the UI player's host callback table: the temporary
// defaults written first, the memory bridge that routes the player's blocks
// to one allocator, and the holders that install the assert, debug-print and
// extern-variable entries. Installers run on the main thread, in the order
// the UI layer module gives; a later one overwrites what an earlier wrote.

#include <cstdint>

#include "common/allocator.h"
#include "common/singleton.h"

class LumoExternData;

// Writes the temporary default into 24 entries of gLumoFuncs: the memory
// entries report that no allocator is assigned and answer null, the stage is
// 640 x 480, the rest do nothing or answer 0. Other entries are left alone.
void InstallTempCallbacks();

// The UI layer's one allocator holder. It references the allocator while it
// lives and installs the three memory entries; its end leaves them null, so
// it must outlive the player. A null allocator is a failed check: nothing is
// referenced or installed and the temporary defaults stay.
class LumoAuxMemory : public Singleton<LumoAuxMemory> {
public:
    explicit LumoAuxMemory(IAllocator* pAllocator);
    ~LumoAuxMemory() override;

    // Null while no holder lives.
    static LumoAuxMemory* GetInstance() { return GetSingletonPtr(); }
    IAllocator* GetAllocator() const { return m_pAllocator; }
    // The living holder's allocator; null while none lives.
    static IAllocator* CurrentAllocator() {
        LumoAuxMemory* memory = GetSingletonPtr();
        return memory != nullptr ? memory->m_pAllocator : nullptr;
    }

private:
    IAllocator* m_pAllocator;
};

// Installs the assert and debug entries; its end leaves them installed.
class LumoDebugCallbacks : public Singleton<LumoDebugCallbacks> {
public:
    LumoDebugCallbacks();
    ~LumoDebugCallbacks() override = default;
};

// Installs the extern-variable entries and keeps the active extern data (not
// owned). While none is active the getter answers null and the setter does
// nothing.
class LumoExternCallbacks : public Singleton<LumoExternCallbacks> {
public:
    LumoExternCallbacks();
    ~LumoExternCallbacks() override = default;

    void SetExternData(LumoExternData* pExternData) { m_pExternData = pExternData; }
    LumoExternData* GetExternData() const { return m_pExternData; }

private:
    LumoExternData* m_pExternData;
};

// The installed routines, reachable for the harness that checks the table.
void* LUMOCallback_MemAlloc(uint32_t size);
void LUMOCallback_MemFree(void* block);
void LUMOCallback_MemFreeSize(void* block, uint32_t size);
void LUMOCallback_AssertFail(const char* expression, const char* file, int32_t line);
// Longer messages are cut at the buffer's end.
constexpr uint32_t LUMO_DEBUG_PRINT_BUFFER = 4096;
void LUMOCallback_DebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
