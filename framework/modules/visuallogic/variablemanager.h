#pragma once

// The level's global game variables: named 32-bit values that level logic
// reads and writes and that watchers follow. A variable's id is the
// CommonHash of its name (0 is never valid); its handle is its slot in a
// table of fixed capacity, taken in declaration order and given back all at
// once by Reset. Variables are declared by "VariableDictionary" resources
// and on first use; the values of those whose flag bit 0 is set are saved
// and restored through the persistable registry under 0xe60b027d.
//
// Variable dictionary (little-endian): version 3, count, stringTableSize,
// count entries {id, flags, value, name offset into the string table}, then
// the string table of NUL-terminated names. A packet whose entries, string
// table or name offsets do not fit is reported by its resource name and
// declares nothing. Persistent block: count, then count pairs {id, value}.
//
// A full table asserts and answers -1. A bad handle asserts and the call
// does nothing (reads answer 0, names "<invalid>").
//
// Main thread only. A watcher called for a change may set variables and
// change any watcher list; a watcher appended to the list being walked is
// called in the same walk.

#include <cstdint>

#include "common/allocator.h"
#include "common/singleton.h"
#include "common/string.h"
#include "framework/core/persistence/persistableregistry.h"
#include "framework/core/resourcemanager/resourcehandler.h"

class IVariableWatcher {
public:
    // True asks to be removed from the variable's watchers.
    virtual bool OnVariableChanged(int32_t handle, uint32_t value) = 0;

protected:
    ~IVariableWatcher() = default;
};

struct VariablePacketHeader {
    enum : uint32_t { VERSION = 3, SIZE = 12, ENTRY_SIZE = 16 };
    uint32_t version;
    uint32_t count;
    uint32_t stringTableSize;
};

class VariableManager : public CResourceHandler, public IPersistable, public Singleton<VariableManager> {
public:
    enum : uint32_t {
        PERSISTENT_STORAGE_KEY = 0xe60b027d,
        VARIABLE_FLAG_PERSISTENT = 0x1,
    };

    // `nWatcherNode` sizes nothing: watcher nodes come from the allocator.
    VariableManager(Zu::Allocator::IAllocator* pAllocator, uint32_t nVariable, uint32_t nWatcherNode);
    ~VariableManager() override;

    int32_t FindHandle(uint32_t id) const;
    // Declares the id when it is new; -1 for id 0 or a full table.
    int32_t GetHandle(uint32_t id);
    // The first name stays; a second one (even the same) is warned about.
    void SetName(int32_t handle, const char* pName);
    const char* GetName(int32_t handle) const;
    uint32_t GetValue(int32_t handle) const;
    // Stores and notifies every watcher, changed or not.
    void SetValue(int32_t handle, uint32_t value);
    void AddWatcher(int32_t handle, IVariableWatcher* pWatcher, bool bCallNow);
    void RemoveWatcher(int32_t handle, IVariableWatcher* pWatcher);
    void ClearWatchers(int32_t handle);
    void ClearAllWatchers();
    void Reset();
    void DumpVariable(int32_t handle) const;

    // "VariableDictionary": declares the packet's variables and answers the
    // manager itself; the handler-data word gets the size.
    void* Load(const char* pName, const char* pTypeName, const char* pResourcePath, QvStream* pStream,
               uint32_t size, uint32_t* pHandlerData) override;
    bool Unload(const char* pTypeName, void* pObject) override;

    uint32_t PersistableGetSize(uint32_t storageKey) override;
    // Writes as many pairs as the buffer holds, and their number.
    void PersistableSave(uint32_t storageKey, void* pBuffer, uint32_t bufferSize) override;
    bool PersistableRestore(uint32_t storageKey, const void* pData, uint32_t dataSize, uint32_t reserved) override;

private:
    struct WatcherNode;
    struct Variable;

    // Handle checks; false (after the assertion) when the call must do nothing.
    bool UsedHandle(int32_t handle) const;
    bool TableHandle(int32_t handle) const;
    void Notify(int32_t handle, uint32_t value);
    void DropWatchers(Variable& variable, const IVariableWatcher* pOnly);
    void SweepWatchers(Variable& variable);
    uint32_t CountPersistent() const;
    // Checks the packet whole, then declares its variables; false reported.
    bool DeclareDictionary(const char* pName, const uint8_t* pBody, uint64_t bodySize,
                           const VariablePacketHeader& header);

    Zu::Allocator::IAllocator* m_pAllocator;
    uint32_t m_nVariable;
    Variable* m_pVariables;
    uint32_t m_nUsed = 0;
};
