#pragma once

// Named messages and the objects that receive them. A message is registered
// once under a name (and an optional data-format text) and is then known by
// the registry record a CEventId points at. A CEventHandler links itself to a
// message at a 16-bit priority and receives every send of it in HandleEvents,
// higher priorities first, equal priorities newest first. A send carries one
// pointer-sized data word: a value (zero-extended) or a pointer, as the
// message's format says.
//
// Main thread only, no locks. Handlers may link, unlink, register, send and
// mark handlers for deletion from inside HandleEvents: links dropped during
// a send stay in the list, without their handler, until the outermost send of
// that message ends. Handlers are never destroyed while a send may reach
// them: Delete marks one, and DeleteEventHandlersForMsg(iMsgDeleteEntity)
// destroys the marked ones at the end of the logic tick.
//
// Links and registry records come from two engine free lists created by Open
// (so the engine's memory module must be open) and checked for leaks by
// Close. Misuse raises assertions; the fatal cases report and leave every
// state as it was. Harmless misuse is an Events report (subsystem 7).

#include <cstddef>
#include <cstdint>

struct CRegisteredMsgs;
class CEventHandler;
struct QvFreeList;

enum : uint32_t {
    // Report codes of the message system: Events (7), verbosity 2.
    EVENTS_REPORT_INFO = 0x200007,
    EVENTS_REPORT_WARNING = 0x220007,

    // A handler's flag word.
    EVENTHANDLER_FLAG_RECEIVES = 0x1,
    EVENTHANDLER_FLAG_BASE = 0x2,

    // The customary link priority.
    EVENT_PRIORITY_DEFAULT = 0x8000,

    // GetLinkPriority's answers when there is no link to report.
    EVENT_PRIORITY_NOT_REGISTERED = 0xFFFFFFFF,
    EVENT_PRIORITY_NOT_LINKED = 0xFFFFFFFE,

    // The atomic extension that leads an atomic back to its owner.
    EVENTHANDLER_ATOMIC_PLUGIN_ID = 0x7FF,
};

// One system's handle on a message: the record and what this holder counts.
class CEventId {
public:
    CEventId() = default;
    ~CEventId();
    CEventId(const CEventId&) = delete;

    // Takes the other id's record and, when that is registered, counts one
    // more registration on this id and the record.
    CEventId& operator=(const CEventId& other);
    // Takes a record (or null) without counting; the same record is a no-op.
    // Asserts when this id still holds links or registrations.
    CEventId& operator=(CRegisteredMsgs* record);

    bool IsRegistered() const { return pEventId != nullptr; }
    // The message's name, or null when not registered.
    const char* GetName() const;

    CRegisteredMsgs* pEventId = nullptr;
    int16_t m_linked_count = 0;
    int16_t m_registered_count = 0;
};

// The message id that CMsg carries and HandleEvents compares against.
inline CRegisteredMsgs* GetMsgId(const CEventId& id) { return id.pEventId; }

// A message as sent.
class CMsg {
public:
    // Leaves both words as they are: static messages rely on zeroed storage.
    CMsg() {}
    explicit CMsg(const CEventId& id) : Id(id.pEventId), Data(0) {}
    CMsg(const CEventId& id, uintptr_t data) : Id(id.pEventId), Data(data) {}
    template <class T>
    CMsg(const CEventId& id, T* data) : Id(id.pEventId), Data(reinterpret_cast<uintptr_t>(data)) {}

    CRegisteredMsgs* GetMsgId() const { return Id; }

    CRegisteredMsgs* Id;
    uintptr_t Data;
};

// Records taken from one engine free list per class, created by
// InitMemHandler (entries per block; 0 means the class's default) and
// destroyed by CloseMemHandler, which first reports every entry still in use
// and then keeps the pool (answering false) rather than free what the
// registry still reaches. Allocation answers null when the pool is missing
// or cannot grow. Classes are final, so every entry has the class's size.
template <class T>
struct CPooledEntry {
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* entry) noexcept;
    static void* operator new[](size_t) = delete;
    static void operator delete[](void*) = delete;

    static bool InitMemHandler(uint32_t entriesPerBlock);
    static bool CloseMemHandler();

    static inline QvFreeList* pFreeList = nullptr;
};

// One link of one handler to one message. The head node inside every record
// has this layout too, with the highest priority, so that the record serves
// as the predecessor of its first link.
struct CLinkedMsg final : CPooledEntry<CLinkedMsg> {
    CLinkedMsg() = default;

    CLinkedMsg* m_pNext = nullptr;
    CLinkedMsg* m_pPrev = nullptr;  // the previous node, whose next it updates
    CEventHandler* m_pHandler = nullptr;  // null while the link waits for removal
    int32_t m_refCount = 1;
    uint16_t m_priority = 0xFFFF;
};

// One registry record per distinct message name.
struct CRegisteredMsgs final : CPooledEntry<CRegisteredMsgs> {
    CRegisteredMsgs() = default;

    CLinkedMsg m_head;
    char* m_pName = nullptr;
    char* m_pFormat = nullptr;
    uint32_t m_nameHash = 0;
    uint32_t m_formatHash = 0;
    CRegisteredMsgs* m_pNext = nullptr;
    CRegisteredMsgs* m_pPrev = nullptr;
    int32_t m_registrationCount = 0;
    uint32_t m_needsCleanUp = 0;
    // Sends of this message under way: a depth, so that only the outermost
    // send frees the links that nested sends dropped.
    uint32_t HandlingEvent = 0;
};

class CEventHandler {
public:
    CEventHandler();
    virtual ~CEventHandler();
    virtual void HandleEvents(const CMsg& msg) = 0;

    CEventHandler(const CEventHandler&) = delete;
    CEventHandler& operator=(const CEventHandler&) = delete;

    // Pools (0: the default block sizes), then the three framework messages.
    // Must run before any handler exists. False when a pool cannot be made.
    static bool Open(uint32_t linksPerBlock, uint32_t recordsPerBlock);
    // Requires every handler gone; unregisters the framework messages and
    // closes the record pool, then the link pool, checking both for leaks.
    static void Close();

    static void RegisterMsg(CEventId& id, const char* name, const char* format);
    static void UnRegisterMsg(CEventId& id);
    static void ReRegisterMsg(CEventId& id, const char* name, const char* format);

    void LinkMsg(CEventId& id, const char* format, uint16_t priority = EVENT_PRIORITY_DEFAULT);
    static bool LinkMsgToEventHandler(CEventHandler* handler, CEventId& id, const char* format,
                                      uint16_t priority);
    void UnLinkMsg(CEventId& id);
    void RegisterAndLinkMsg(CEventId& id, const char* name, const char* format);
    void RegisterAndLinkMsgAtPriority(CEventId& id, const char* name, const char* format,
                                      uint16_t priority);
    void ReLinkMsg(CEventId& id, const char* format, uint16_t priority);
    bool IsLinkedToMsg(const CEventId& id) const;
    uint32_t GetLinkPriority(const CEventId& id) const;

    // False when the message has no link.
    static bool SendMsg(const CMsg& msg);
    static bool SendMsgIfLinked(const CMsg& msg);
    static bool SendEventIfLinked(const CEventId& id);
    static bool SendMsgToEventHandler(const CMsg& msg, CEventHandler* handler);
    static bool SendMsgToEventHandler(const CEventId& id, CEventHandler* handler);

    // Stops receiving and is destroyed at the end of the logic tick.
    void Delete();
    // Destroys every handler linked to the message; never from inside a send
    // of that message.
    static void DeleteEventHandlers(const CMsg& msg);
    static void DeleteEventHandlersForMsg(const CEventId& id);

    // The atomic extension that records an atomic's owning handler.
    static bool PluginAttach();
    static void SetAtomicEventHandler(void* atomic, CEventHandler* handler);
    static CEventHandler* GetAtomicEventHandler(const void* atomic);

    uint32_t GetFlags() const { return m_flags; }

    static int32_t refCountEventHandlersCreated;
    static CEventId iMsgDeleteEventHandler;
    static CEventId iMsgDeleteEntity;
    static CEventId iMsgOnDeleteEntity;
    // Never registered: copied into an id to reset it to empty.
    static const CEventId s_nullId;
    static int32_t iPlugin_Offset;

protected:
    uint32_t m_flags;
};
