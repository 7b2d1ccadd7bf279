// The message registry, links, sends and handler deletion.
#include "framework/core/eventhandler/eventhandler.h"

#include <cstring>
#include <new>

#include "common/assert.h"
#include "common/hash.h"
#include "common/report.h"

int32_t CEventHandler::refCountEventHandlersCreated = 0;
CEventId CEventHandler::iMsgDeleteEventHandler;
CEventId CEventHandler::iMsgDeleteEntity;
CEventId CEventHandler::iMsgOnDeleteEntity;
const CEventId CEventHandler::s_nullId;

namespace {

// The registry's sentinel: its next record is the newest message.
CRegisteredMsgs s_registry;

const char* NameOrNull(const CRegisteredMsgs* record) {
    return record != nullptr && record->m_pName != nullptr ? record->m_pName : "null";
}

// The hash only rejects early; equal texts compare byte for byte.
bool TextEquals(const char* a, uint32_t aHash, const char* b, uint32_t bHash) {
    if (a == nullptr || b == nullptr) return a == b;
    return aHash == bHash && std::strcmp(a, b) == 0;
}

// A copy from the global heap, or null when it cannot be had.
char* CopyText(const char* text) {
    if (text == nullptr) return nullptr;
    const size_t length = std::strlen(text) + 1;
    char* copy = new (std::nothrow) char[length];
    if (copy != nullptr) std::memcpy(copy, text, length);
    return copy;
}

void SetFormat(CRegisteredMsgs* record, const char* format) {
    delete[] record->m_pFormat;
    record->m_pFormat = CopyText(format);
    record->m_formatHash = record->m_pFormat != nullptr ? HashString(format) : 0;
}

void CountRegistration(CEventId& id) {
    CRegisteredMsgs* pEventId = id.pEventId;
    ZU_CHECK_MSG((pEventId != 0), , "CEventId::Inc_registered_count pEventId==0, this should never happen.");
    ++id.m_registered_count;
    ++pEventId->m_registrationCount;
}

// The live link of this handler, skipping links that wait for removal.
CLinkedMsg* FindLink(const CRegisteredMsgs* record, const CEventHandler* handler) {
    for (CLinkedMsg* link = record->m_head.m_pNext; link != nullptr; link = link->m_pNext)
        if (link->m_pHandler == handler) return link;
    return nullptr;
}

bool HasLiveLink(const CRegisteredMsgs* record) {
    for (const CLinkedMsg* link = record->m_head.m_pNext; link != nullptr; link = link->m_pNext)
        if (link->m_pHandler != nullptr) return true;
    return false;
}

void RemoveLink(CLinkedMsg* link) {
    link->m_pPrev->m_pNext = link->m_pNext;
    if (link->m_pNext != nullptr) link->m_pNext->m_pPrev = link->m_pPrev;
    delete link;
}

// During a send the node must stay: a walk may hold it as its next link.
void DetachLink(CRegisteredMsgs* record, CLinkedMsg* link) {
    if (record->HandlingEvent != 0) {
        link->m_pHandler = nullptr;
        record->m_needsCleanUp = 1;
    } else {
        RemoveLink(link);
    }
}

void ReleaseRecord(CRegisteredMsgs* record) {
    delete[] record->m_pName;
    delete[] record->m_pFormat;
    record->m_pPrev->m_pNext = record->m_pNext;
    if (record->m_pNext != nullptr) record->m_pNext->m_pPrev = record->m_pPrev;
    delete record;
}

void BeginSend(CRegisteredMsgs* record) { ++record->HandlingEvent; }

// Only the outermost send frees what nested sends left behind, and a record
// whose last registration went during the send.
void EndSend(CRegisteredMsgs* record) {
    if (--record->HandlingEvent != 0) return;
    if (record->m_needsCleanUp != 0) {
        CLinkedMsg* link = record->m_head.m_pNext;
        while (link != nullptr) {
            CLinkedMsg* next = link->m_pNext;
            if (link->m_pHandler == nullptr) RemoveLink(link);
            link = next;
        }
        record->m_needsCleanUp = 0;
    }
    if (record->m_registrationCount == 0 && record->m_head.m_pNext == nullptr)
        ReleaseRecord(record);
}

// Drops every reference this handler holds on the message, however often it linked.
void DropAllLinks(CEventHandler* handler, CEventId& id) {
    CRegisteredMsgs* record = id.pEventId;
    if (record == nullptr) return;
    CLinkedMsg* link = FindLink(record, handler);
    if (link == nullptr) return;
    id.m_linked_count = static_cast<int16_t>(id.m_linked_count - link->m_refCount);
    if (id.m_linked_count < 0) id.m_linked_count = 0;
    link->m_refCount = 0;
    DetachLink(record, link);
}

}  // namespace

// --- CEventId ---------------------------------------------------------------

CEventId::~CEventId() {
    ZU_ASSERT_MSG((m_linked_count == 0), "CEventId::~CEventId %s not unlinked", NameOrNull(pEventId));
    ZU_ASSERT_MSG((m_registered_count == 0), " CEventId::~CEventId %s not unregistered",
                  NameOrNull(pEventId));
    ZU_ASSERT_MSG((pEventId == 0), "CEventId::~CEventId %s not unregistered (this should never happen)",
                  NameOrNull(pEventId));
}

CEventId& CEventId::operator=(CRegisteredMsgs* record) {
    if (record == pEventId) return *this;
    ZU_ASSERT_MSG((m_linked_count == 0),
                  "CEventId::CEventId &operator= m_linked_count != 0,\nAssigning an CEventId to "
                  "another where the first hasn't been completely unlinked would result in memory "
                  "fragmentation. Link count %d Event Name %s",
                  m_linked_count, NameOrNull(pEventId));
    ZU_ASSERT_MSG((m_registered_count == 0),
                  "CEventId::CEventId &operator= m_registered_count != 0,\nAssigning an CEventId to "
                  "another where the first hasn't been completely unregistered would result in "
                  "memory fragmentation. Registered count %d Event Name %s",
                  m_registered_count, NameOrNull(pEventId));
    pEventId = record;
    return *this;
}

CEventId& CEventId::operator=(const CEventId& other) {
    if (&other == this) return *this;
    *this = other.pEventId;
    if (pEventId != nullptr) CountRegistration(*this);
    return *this;
}

const char* CEventId::GetName() const { return pEventId != nullptr ? pEventId->m_pName : nullptr; }

// --- registration -------------------------------------------------------------

void CEventHandler::RegisterMsg(CEventId& id, const char* p_msgname, const char* p_format) {
    ZU_ASSERT_MSG(p_msgname, "CEventHandler::RegisterMsg p_msgname = 0");
    if (p_msgname == nullptr || std::strlen(p_msgname) < 1) {
        ReportPrintf(EVENTS_REPORT_INFO,
                     "(!p_char || strlen(p_char) < 1) return ERROR_NOT_A_VALID_MESSAGE_ID\n");
        id = s_nullId;
        return;
    }
    const uint32_t nameHash = HashString(p_msgname);
    const uint32_t formatHash = p_format != nullptr ? HashString(p_format) : 0;

    // A holder that registers again: the same message joins at once when the
    // formats agree; every other case is settled by the registry walk.
    if (id.m_registered_count > 0 && id.pEventId != nullptr) {
        CRegisteredMsgs* record = id.pEventId;
        if (!TextEquals(record->m_pName, record->m_nameHash, p_msgname, nameHash)) {
            ZU_ASSERT_MSG(false,
                          "CEventHandler::RegisterMsg CEventId Already registered with a "
                          "different event name, previous name %s new name %s",
                          NameOrNull(record), p_msgname);
        } else if (record->m_pFormat == nullptr && p_format != nullptr) {
            SetFormat(record, p_format);
        } else if (record->m_pFormat != nullptr && p_format != nullptr) {
            if (TextEquals(record->m_pFormat, record->m_formatHash, p_format, formatHash)) {
                CountRegistration(id);
                return;
            }
            ZU_ASSERT_MSG(false,
                          "CEventHandler::RegisterMsg CEventId Already registered with a "
                          "different format string, previous format %s new format %s",
                          record->m_pFormat, p_format);
        }
    }

    for (CRegisteredMsgs* record = s_registry.m_pNext; record != nullptr; record = record->m_pNext) {
        if (!TextEquals(record->m_pName, record->m_nameHash, p_msgname, nameHash)) continue;
        if (record->m_pFormat == nullptr && p_format != nullptr) {
            ReportPrintf(EVENTS_REPORT_INFO,
                         "%s Message Format Does Not Match Prev Declaration 0 != %s Auto Redefine "
                         "Format String\n",
                         p_msgname, p_format);
            SetFormat(record, p_format);
        } else if (record->m_pFormat != nullptr && p_format != nullptr &&
                   !TextEquals(record->m_pFormat, record->m_formatHash, p_format, formatHash)) {
            ZU_FATAL("RegisterMsg: %s Message Format Does Not Match %s != %s", p_msgname,
                     record->m_pFormat, p_format);
            return;
        }
        id = record;
        CountRegistration(id);
        return;
    }

    // A new message. Without a record or a copy of its name it cannot be
    // registered, and the id stays as it was.
    CRegisteredMsgs* record = new CRegisteredMsgs;
    if (record == nullptr) return;
    record->m_pName = CopyText(p_msgname);
    if (record->m_pName == nullptr) {
        delete record;
        return;
    }
    record->m_nameHash = nameHash;
    SetFormat(record, p_format);
    record->m_pPrev = &s_registry;
    record->m_pNext = s_registry.m_pNext;
    if (record->m_pNext != nullptr) record->m_pNext->m_pPrev = record;
    s_registry.m_pNext = record;
    id = record;
    CountRegistration(id);
}

void CEventHandler::UnRegisterMsg(CEventId& id) {
    CRegisteredMsgs* pRMsg = id.pEventId;
    if (pRMsg == nullptr) return;
    if (id.m_registered_count == 0) {
        id = s_nullId;
        return;
    }
    // Checked before anything is counted down, so that the refusal leaves
    // the holder and the record exactly as they were.
    if (pRMsg->m_registrationCount <= 1 && HasLiveLink(pRMsg)) {
        ZU_FATAL("CEventHandler::UnRegisterMsg %s Is still linked to CEventHandlers cannot unregister",
                 NameOrNull(pRMsg));
        return;
    }
    --id.m_registered_count;
    --pRMsg->m_registrationCount;
    ZU_ASSERT_MSG(id.m_registered_count >= 0,
                  "CEventId::Dec_registered_count CEventId unregistered more times than it has "
                  "been registered.");
    ZU_ASSERT_MSG(pRMsg->m_registrationCount >= 0, "CEventHandler::UnRegisterMsg pRMsg->ref count<0");
    if (id.m_registered_count <= 0) {
        id.pEventId = nullptr;
        id.m_linked_count = 0;
        id.m_registered_count = 0;
    }
    // A send under way still walks the record; its end releases it.
    if (pRMsg->m_registrationCount <= 0 && pRMsg->HandlingEvent == 0) ReleaseRecord(pRMsg);
}

void CEventHandler::ReRegisterMsg(CEventId& id, const char* name, const char* format) {
    UnRegisterMsg(id);
    RegisterMsg(id, name, format);
}

// --- links --------------------------------------------------------------------

void CEventHandler::LinkMsg(CEventId& id, const char* format, uint16_t priority) {
    if (!id.IsRegistered()) return;
    LinkMsgToEventHandler(this, id, format, priority);
}

bool CEventHandler::LinkMsgToEventHandler(CEventHandler* pCEventHandler, CEventId& id,
                                          const char* format, uint16_t priority) {
    ZU_ASSERT(pCEventHandler);
    CRegisteredMsgs* record = id.pEventId;
    if (pCEventHandler == nullptr || record == nullptr) return false;

    if (CLinkedMsg* pErm = FindLink(record, pCEventHandler)) {
        ZU_ASSERT_MSG(( priority == pErm->m_priority ),
                      "CEventHandler::LinkMsgToEventHandler has been called to link to an event, "
                      "that this event handler is already linked to but with a different "
                      "priority. Prev Priority %d New Priority %d",
                      pErm->m_priority, priority);
        ++pErm->m_refCount;
        ++id.m_linked_count;
        ReportPrintf(EVENTS_REPORT_INFO, "%p already linked to event %s, incrementing reference count\n",
                     static_cast<void*>(pCEventHandler), NameOrNull(record));
        return true;
    }

    if (format != nullptr) {
        if (record->m_pFormat == nullptr) {
            ReportPrintf(EVENTS_REPORT_INFO,
                         "(Warning) Format string specified by receiver, but no format was "
                         "specified by the sender.\n");
        } else if (!TextEquals(record->m_pFormat, record->m_formatHash, format, HashString(format))) {
            ZU_FATAL("CEventHandler::LinkMsgToEntity Message Format for event %s does not match %s != %s",
                     NameOrNull(record), record->m_pFormat, format);
            return false;
        }
    }

    CLinkedMsg* pNewErm = new CLinkedMsg;
    ZU_CHECK_MSG(pNewErm, false, "CEventHandler::LinkMsgToEventHandler Unable to allocate CLinkedMsg struct");
    pNewErm->m_pHandler = pCEventHandler;
    pNewErm->m_refCount = 1;
    pNewErm->m_priority = priority;

    // Descending priority; a new link goes before the links of its own
    // priority, so equal priorities are served newest first.
    CLinkedMsg* previous = &record->m_head;
    CLinkedMsg* current = previous->m_pNext;
    while (current != nullptr &&
           !(previous->m_priority >= priority && current->m_priority <= priority)) {
        previous = current;
        current = current->m_pNext;
    }
    pNewErm->m_pPrev = previous;
    pNewErm->m_pNext = current;
    previous->m_pNext = pNewErm;
    if (current != nullptr) current->m_pPrev = pNewErm;

    ++id.m_linked_count;
    return true;
}

void CEventHandler::UnLinkMsg(CEventId& id) {
    CRegisteredMsgs* record = id.pEventId;
    if (record == nullptr) {
        ReportPrintf(EVENTS_REPORT_INFO, "(Id == ERROR_NOT_A_VALID_MESSAGE_ID)\n");
        return;
    }
    if (id.m_linked_count == 0) {
        ReportPrintf(EVENTS_REPORT_INFO, "CEventId not linked ignoring request to unlink\n");
        return;
    }
    if (record->m_pName == nullptr) return;
    CLinkedMsg* pErm = FindLink(record, this);
    if (pErm == nullptr) {
        ReportPrintf(EVENTS_REPORT_INFO, "Unable to find link for %s\n", record->m_pName);
        return;
    }
    int16_t& m_linked_count = id.m_linked_count;
    --m_linked_count;
    ZU_ASSERT_MSG(m_linked_count >= 0, "CEventId::Dec_linked_count m_linked_count < 0 for (%s)",
                  record->m_pName);
    --pErm->m_refCount;
    ZU_ASSERT_MSG(pErm->m_refCount >= 0, "CEventHandler::UnLinkMsg pErm->ref count<0");
    if (pErm->m_refCount <= 0) DetachLink(record, pErm);
}

void CEventHandler::RegisterAndLinkMsg(CEventId& id, const char* name, const char* format) {
    RegisterAndLinkMsgAtPriority(id, name, format, EVENT_PRIORITY_DEFAULT);
}

void CEventHandler::RegisterAndLinkMsgAtPriority(CEventId& id, const char* name,
                                                 const char* format, uint16_t priority) {
    // What the id held is dropped; a fresh id holds nothing to unlink, and
    // unlinking it would report a double unlink.
    if (IsLinkedToMsg(id)) UnLinkMsg(id);
    UnRegisterMsg(id);
    RegisterMsg(id, name, format);
    LinkMsg(id, format, priority);
}

void CEventHandler::ReLinkMsg(CEventId& id, const char* format, uint16_t priority) {
    UnLinkMsg(id);
    LinkMsg(id, format, priority);
}

bool CEventHandler::IsLinkedToMsg(const CEventId& id) const {
    return id.pEventId != nullptr && FindLink(id.pEventId, this) != nullptr;
}

uint32_t CEventHandler::GetLinkPriority(const CEventId& id) const {
    if (id.pEventId == nullptr) return EVENT_PRIORITY_NOT_REGISTERED;
    const CLinkedMsg* link = FindLink(id.pEventId, this);
    return link != nullptr ? static_cast<uint32_t>(link->m_priority) : uint32_t{EVENT_PRIORITY_NOT_LINKED};
}

// --- sends --------------------------------------------------------------------

bool CEventHandler::SendMsg(const CMsg& msg) {
    CRegisteredMsgs* record = msg.Id;
    ZU_ASSERT(record);
    if (record == nullptr || record->m_head.m_pNext == nullptr) return false;
    BeginSend(record);
    CLinkedMsg* link = record->m_head.m_pNext;
    while (link != nullptr) {
        // The next link is read first: the handler may drop its own link.
        CLinkedMsg* next = link->m_pNext;
        CEventHandler* handler = link->m_pHandler;
        if (handler != nullptr && (handler->m_flags & EVENTHANDLER_FLAG_RECEIVES) != 0)
            handler->HandleEvents(msg);
        link = next;
    }
    EndSend(record);
    return true;
}

bool CEventHandler::SendMsgIfLinked(const CMsg& msg) {
    if (msg.Id == nullptr || msg.Id->m_head.m_pNext == nullptr) return false;
    return SendMsg(msg);
}

bool CEventHandler::SendEventIfLinked(const CEventId& id) {
    if (id.pEventId == nullptr || id.pEventId->m_head.m_pNext == nullptr) return false;
    return SendMsg(CMsg(id));
}

bool CEventHandler::SendMsgToEventHandler(const CMsg& msg, CEventHandler* handler) {
    CRegisteredMsgs* record = msg.Id;
    if (handler == nullptr || record == nullptr ||
        (handler->m_flags & EVENTHANDLER_FLAG_RECEIVES) == 0)
        return false;
    BeginSend(record);
    handler->HandleEvents(msg);
    EndSend(record);
    return true;
}

bool CEventHandler::SendMsgToEventHandler(const CEventId& id, CEventHandler* handler) {
    return SendMsgToEventHandler(CMsg(id), handler);
}

// --- handlers and their deletion ------------------------------------------------

CEventHandler::CEventHandler() : m_flags(EVENTHANDLER_FLAG_RECEIVES) { ++refCountEventHandlersCreated; }

CEventHandler::~CEventHandler() {
    // Receivers may use the address only as a key: the derived parts are gone.
    SendMsgIfLinked(CMsg(iMsgOnDeleteEntity, this));
    --refCountEventHandlersCreated;
    // Most handlers never link to the deletion messages; unlinking those
    // anyway would report a double unlink that never happened.
    if (IsLinkedToMsg(iMsgDeleteEventHandler)) UnLinkMsg(iMsgDeleteEventHandler);
    if (IsLinkedToMsg(iMsgDeleteEntity)) UnLinkMsg(iMsgDeleteEntity);
    // A handler that two owners linked to a deletion message must not stay
    // on it, or the deletion would reach the freed handler again.
    DropAllLinks(this, iMsgDeleteEventHandler);
    DropAllLinks(this, iMsgDeleteEntity);

    // No send may reach the destroyed handler through a link its class forgot,
    // so every build detaches them. Development builds also stop on each as a
    // fatal error; the retail build carries no report and goes on without it.
    for (CRegisteredMsgs* record = s_registry.m_pNext; record != nullptr; record = record->m_pNext) {
        CLinkedMsg* link = record->m_head.m_pNext;
        while (link != nullptr) {
            CLinkedMsg* next = link->m_pNext;
            if (link->m_pHandler == this) {
#if !defined(HALDEN_FINAL)
                ZU_FATAL("CEventHandler::~CEventHandler not unlinked from [%s]", NameOrNull(record));
#endif
                DetachLink(record, link);
            }
            link = next;
        }
    }
}

void CEventHandler::Delete() {
    m_flags &= ~static_cast<uint32_t>(EVENTHANDLER_FLAG_RECEIVES);
    if (IsLinkedToMsg(iMsgDeleteEntity)) {
        ReportPrintf(EVENTS_REPORT_WARNING, "Delete called more then once on a CEventHandler\n");
        return;
    }
    LinkMsg(iMsgDeleteEntity, nullptr, EVENT_PRIORITY_DEFAULT);
}

void CEventHandler::DeleteEventHandlers(const CMsg& msg) {
    const CMsg* p_Msg = msg.Id != nullptr ? &msg : nullptr;
    ZU_CHECK_MSG(p_Msg, , "CEventHandler::DeleteEventHandlers p_Msg = 0");
    // Destroying handlers under a send of this message would free what its walk holds.
    ZU_CHECK_MSG(p_Msg->Id->HandlingEvent == 0, ,
                 "ERROR::CEventHandler::DeleteEventHandlers cannot be called from within an "
                 "EventHandler, use RegisterToDeleteEventHandlers");

    CRegisteredMsgs* record = p_Msg->Id;
    while (CLinkedMsg* first = record->m_head.m_pNext) {
        CEventHandler* handler = first->m_pHandler;
        if (handler == nullptr) {
            RemoveLink(first);
            continue;
        }
        delete handler;
        // A destructor that left this link behind would bring the loop back
        // to the freed handler for ever; the link goes instead.
        if (record->m_head.m_pNext == first && first->m_pHandler == handler) RemoveLink(first);
    }
}

void CEventHandler::DeleteEventHandlersForMsg(const CEventId& id) {
    if (!id.IsRegistered()) return;
    DeleteEventHandlers(CMsg(id));
}
