#pragma once

// Stream sets: a level names groups of up to ten streams (by GUID) that
// should be resident together. When a StreamSet entity receives its load
// message it asks the StreamSetManager to make its streams the resident
// set: the streams not loaded are queued, the streams the manager loaded
// (or is still loading) for an earlier set that the new one does not name
// are unloaded, and as
// many names are held back as unloads are outstanding, so memory frees
// before it fills. When the work is done the manager broadcasts
// iMsgStreamSetLoadComplete at a system tick, and each waiting StreamSet
// sends its own completion message. Every LoadSet ends in exactly one such
// broadcast, also a set that is already resident or only unloads.
//
// GUIDs map to stream names through the "STREAMSETMANAGER_TOC" resource,
// which the manager loads as its resource handler; it holds at most one. A
// damaged or second TOC is refused with a report naming the resource; a
// GUID the TOC does not list is skipped with a report; a load the stream
// manager refuses is dropped with a report. The manager is a per-level
// service: the level services create and destroy it. Main thread only.

#include <cstdint>

#include "common/allocator.h"
#include "common/guid.h"
#include "common/singleton.h"
#include "framework/core/entity/base.h"
#include "framework/core/eventhandler/eventhandler.h"
#include "framework/core/resourcemanager/resourcehandler.h"
#include "framework/core/streammanager/streammanager.h"

class StreamSetToc;

// Broadcast, without data, when the manager has finished a LoadSet.
extern CEventId iMsgStreamSetLoadComplete;

// A list of at most Capacity entries: adding to a full list does nothing,
// removing shifts the later entries down.
template <class T, uint32_t Capacity>
class FixedStreamList {
public:
    void Add(T value) {
        if (m_count < Capacity) m_items[m_count++] = value;
    }
    void RemoveAt(uint32_t index) {
        if (index >= m_count) return;
        for (uint32_t at = index + 1; at < m_count; ++at) m_items[at - 1] = m_items[at];
        --m_count;
    }
    // Index of the first equal entry, or -1.
    int32_t Find(const T& value) const {
        for (uint32_t at = 0; at < m_count; ++at)
            if (m_items[at] == value) return static_cast<int32_t>(at);
        return -1;
    }
    bool Remove(const T& value) {
        const int32_t at = Find(value);
        if (at >= 0) RemoveAt(static_cast<uint32_t>(at));
        return at >= 0;
    }
    uint32_t Size() const { return m_count; }
    bool Empty() const { return m_count == 0; }
    const T& operator[](uint32_t index) const { return m_items[index]; }

private:
    T m_items[Capacity] = {};
    uint32_t m_count = 0;
};

class StreamSetManager : public CResourceHandler, public CEventHandler, public Singleton<StreamSetManager> {
public:
    enum : uint32_t {
        MAX_STREAMS = 10,
        STREAM_REPORT = 2,  // Stream, information
        QUEUE_PRIORITY = 0x8000,
    };
    static constexpr const char* kTocType = "STREAMSETMANAGER_TOC";
    static constexpr const char* kConfigClass = "StreamSetConfig";
    static constexpr const char* kMenuTitle = "Streaming";

    StreamSetManager();
    ~StreamSetManager() override;

    // The TOC resource: read whole, checked, kept; null when refused.
    void* Load(const char* pName, const char* pTypeName, const char* pResourcePath, QvStream* pStream, uint32_t size,
               uint32_t* pHandlerData) override;
    bool Unload(const char* pTypeName, void* pObject) override;

    // The name of the first TOC entry with the GUID; null without a TOC or entry.
    const char* GetStreamName(const Guid& guid) const;
    // Makes the named streams (null GUIDs skipped) the resident set.
    void LoadSet(const Guid* pGuids, uint32_t count);
    void UnloadAll() { LoadSet(nullptr, 0); }
    bool IsIdle() const { return m_toLoad.Empty() && m_unloading.Empty() && m_loading.Empty(); }
    bool HasWorkOrStreams() const { return !IsIdle() || !m_loaded.Empty(); }
    void HandleEvents(const CMsg& msg) override;
    // Queues held-back names while fewer unloads are outstanding; broadcasts
    // the completion once idle.
    void Update();

    // The "StreamSetConfig" creation records: keep a reference on the global allocator.
    static bool HandleConfigPacket(const char* pClassName, const Guid& instanceId, HStream stream,
                                   const AttributePacket* pPacket);

    bool HasToc() const { return m_pTOC != nullptr; }
    const FixedStreamList<HStream, MAX_STREAMS>& GetLoaded() const { return m_loaded; }
    const FixedStreamList<HStream, MAX_STREAMS>& GetLoading() const { return m_loading; }
    const FixedStreamList<HStream, MAX_STREAMS>& GetUnloading() const { return m_unloading; }
    const FixedStreamList<const char*, MAX_STREAMS>& GetToLoad() const { return m_toLoad; }
    Zu::Allocator::IAllocator* GetAllocator() const { return m_pAllocator; }
    bool* GetDisplayFlag() { return &m_display; }

private:
    void LinkSystemTick();
    void SetUpDebugMenu();
    void RemoveDebugMenu();

    FixedStreamList<HStream, MAX_STREAMS> m_unloading;
    FixedStreamList<HStream, MAX_STREAMS> m_loaded;
    FixedStreamList<HStream, MAX_STREAMS> m_loading;
    FixedStreamList<const char*, MAX_STREAMS> m_toLoad;
    Zu::Allocator::IAllocator* m_pAllocator = nullptr;
    StreamSetToc* m_pTOC = nullptr;
    bool m_display = false;
    bool m_menuOwned = false;
    int32_t m_configValue = 0;
};

// A level entity naming up to ten streams; its load message makes them the
// resident set, and it sends its completion message when that is done.
// Section "StreamSet": 0 load message, 1 completion message, 2-11 the
// stream GUIDs of slots 0-9. A GUID that already stands in another slot is
// reported and leaves its slot empty.
class StreamSet : public Base {
public:
    static const ClassID s_classId;  // "StreamSet"
    enum : uint32_t { MAX_STREAMS = StreamSetManager::MAX_STREAMS, CMD_LoadMsg = 0, CMD_LoadedMsg = 1, CMD_FirstStream = 2 };

    explicit StreamSet(const AttributePacket* pPacket);
    ~StreamSet() override;
    void HandleAttributes(const AttributePacket* pPacket) override;
    bool QueryInterface(ClassID classId, void** ppInterface) override;
    void HandleEvents(const CMsg& msg) override;
    // What its load message does: waits for the manager's completion and
    // has the manager load its streams; nothing without a manager.
    void Load();

    const Guid& GetStreamRef(uint32_t slot) const { return m_streamRefs[slot]; }

private:
    CEventId m_loadMsg;
    CEventId m_loadedMsg;
    Guid m_streamRefs[MAX_STREAMS];
};
