#pragma once

// The one registry of loaded resources. A resource is named by a Guid,
// carries a name and a type name, and holds one opaque object that the
// handler of its type (resourcehandler.h) built from the bytes. Resources
// load from a file or from an open stream; a resource loaded while a stream's
// chunks are dispatched is counted for that stream and given back to its
// handler when the last stream holding it has unloaded.
//
// References are counted per record and per stream: each stream that loads
// or adopts a resource holds its own references and drops all of them when
// it unloads, or when the stream manager drops it without an unload (its
// Reset), so a resource that one stream loads twice still leaves with that
// stream. A record released by an unload leaves every lookup at once;
// its memory goes at the end of the logic tick, as the stream manager is
// still delivering the event that released it.
//
// Failures caused by data (no handler for the type, a handler that cannot
// load, a file that cannot be opened, removal of a referenced or unknown
// object) are reported and answer null or false, leaving the registry as it
// was. Argument checks are development assertions that report and carry on
// with the failure value.
//
// Main thread only.

#include <cstdint>
#include <vector>

#include "common/guid.h"
#include "framework/core/eventhandler/eventhandler.h"
#include "framework/core/streammanager/streammanager.h"

struct QvStream;

class CResource : public CEventHandler {
public:
    // Linked in at the head of the registry: the newest record comes first.
    CResource();
    ~CResource() override;

    // The begin-unload and unloading events of the streams the record is
    // counted for.
    void HandleEvents(const CMsg& msg) override;
    // Drops the references of the stream; true when that released the record.
    bool ProcessUnloadEvent(HStream streamHandle);

    void* GetResource() const { return m_pResource; }
    const Guid* GetId() const { return &m_id; }
    const char* GetName() const { return m_pName; }
    const char* GetType() const { return m_pType; }
    uint32_t GetHandlerData() const { return m_handlerData; }
    uint32_t GetRefCount() const { return m_refCount; }

    void SetResource(void* pResource) { m_pResource = pResource; }
    void SetId(const Guid* pId) { m_id = *pId; }
    // A null or empty text leaves no name (or type).
    void SetName(const char* pName);
    void SetType(const char* pType);
    void SetHandlerData(uint32_t handlerData) { m_handlerData = handlerData; }
    void SetRefCount(uint32_t refCount) { m_refCount = refCount; }

    // One more reference, held by the stream under dispatch when there is
    // one (registered once for its unload events), else a plain reference.
    void AddStreamReference();
    // Stops hearing from every stream it was counted for.
    void UnregisterFromStreams();
    // The stream manager's forget-stream hook: every record drops the
    // references the stream held and stops counting it.
    static void ForgetStream(HStream streamHandle);

    CResource* GetNext() const { return m_pNext; }
    // Whether the record is still in the registry (not released and waiting
    // for deletion).
    bool IsListed() const { return m_bListed; }
    // Released by a stream unload and waiting for the end of the tick.
    bool IsAwaitingDeletion() const { return m_bReleased; }

private:
    friend class CResourceManager;
    struct StreamReference {
        HStream handle;
        uint32_t count;
    };

    void Unlink();
    // Moves the record from the registry to the released list.
    void MoveToReleased();

    CResource* m_pNext = nullptr;
    CResource* m_pPrev = nullptr;
    char* m_pName = nullptr;
    char* m_pType = nullptr;
    void* m_pResource = nullptr;
    uint32_t m_handlerData = 0;
    uint32_t m_refCount = 0;
    Guid m_id{0, 0, 0, 0};
    bool m_bListed = false;
    bool m_bReleased = false;
    // The load's own reference, held by no stream: nobody else can give it back.
    bool m_bUnheldLoadReference = false;
    std::vector<StreamReference> m_streams;
};

class CResourceManager {
public:
    enum : uint32_t {
        // Report codes: information and warnings of subsystem 1.
        RESOURCE_REPORT_INFO = 0x1,
        RESOURCE_REPORT_WARNING = 0x20001,
        // The stream events a record listens to: begin-unload and unloading.
        RESOURCE_STREAM_EVENTS = STREAM_EVENT_BEGIN_UNLOAD | STREAM_EVENT_UNLOADING,
    };

    // Reads the file through the engine's file functions (so only inside
    // the drives' roots) and loads it as the type.
    static void* Load(const char* name, const Guid* id, const char* type, const char* filePath,
                      const char* location);
    // Loads `size` bytes from an open stream; the caller skips what the
    // handler left unread. `location` is not used.
    static void* UpLoad(const char* name, const Guid* id, const char* type, const char* location,
                        QvStream* stream, uint32_t size);
    static void* OnLoadResource(const char* name, const Guid* id, const char* type,
                                const char* resourcePath, QvStream* stream, uint32_t size);
    static CResource* Add(const char* name, const Guid* id, const char* type, void* object,
                          uint32_t handlerData);

    // Newest record first; the all-zero id finds nothing. Outputs may be null
    // and are written only on a hit.
    static void* Find(const Guid* id, const char** outType, uint32_t* outHandlerData,
                      const char** outName);
    // Case-sensitive; records without a name are passed over.
    static void* FindByName(const char* name, Guid* outId, const char** outType,
                            uint32_t* outHandlerData);
    // The OLDEST record with the id.
    static CResource* FindResourceRecord(const Guid* id);

    static void AddRef(void* object);
    // Never unloads; a reference that is not there asserts and is not taken.
    static void Release(void* object);
    // A load that no stream held leaves a reference only its remover can
    // give back: that one does not keep the object.
    static void* Remove(void* object);
    static bool RemoveUnused();
    // Forces every count to 0 (and stops every stream's events) first, and
    // destroys the records that stream unloads released and that still wait
    // for the end of a tick, so that none outlives the message system.
    static bool RemoveAll();
    static bool OnUnloadResource(const char* type, void* object);

    static void InitHandlers();
    // After every handler's shutdown hook, the records still listed (their
    // handlers refused RemoveAll) are reported and destroyed; their objects
    // stay with those handlers.
    static void ShutdownHandlers();
    static void Dump();
    static bool* GetVerboseFlag();
    static CResource* GetHead();

private:
    // Destroys the record when it is unreferenced and its handler let go.
    static bool TryUnload(CResource* pRecord);
};
