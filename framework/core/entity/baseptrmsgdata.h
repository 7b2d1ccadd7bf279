#pragma once

// The data of the messages that placed objects send and receive by name
// (format "BasePtrMsgData*"): the object the message is about, usually its
// sender. The message's data word is the OwnedMsgData part's address, so the
// event scheduler can own and destroy it; a send with a delay of 0 or less
// may carry one from the sender's stack, not owned. The pointer goes null
// when the object dies before the message arrives.

#include <new>

#include "common/assert.h"
#include "common/safeptr.h"
#include "framework/core/entity/base.h"
#include "framework/core/eventscheduler/eventscheduler.h"

class BasePtrMsgData : public OwnedMsgData {
public:
    explicit BasePtrMsgData(Base* pBase) { m_pBase = pBase; }

    // The data word of a message carrying this.
    uintptr_t AsMsgData() { return reinterpret_cast<uintptr_t>(static_cast<OwnedMsgData*>(this)); }
    // The data of a received message, or null when it carries none.
    static BasePtrMsgData* FromMsg(const CMsg& msg) {
        return static_cast<BasePtrMsgData*>(reinterpret_cast<OwnedMsgData*>(msg.Data));
    }

    SafePtr<Base> m_pBase;
};

inline constexpr const char* kBasePtrMsgFormat = "BasePtrMsgData*";

// A message the object only sends; a repeated name replaces the earlier one.
inline void RegisterBasePtrOutput(CEventId& id, const char* name) {
    if (name != nullptr) CEventHandler::ReRegisterMsg(id, name, kBasePtrMsgFormat);
}

inline void ReleaseBasePtrOutput(CEventId& id) {
    if (id.IsRegistered()) CEventHandler::UnRegisterMsg(id);
}

// A message the object reacts to, linked at the customary priority; a
// repeated name replaces the earlier one.
inline void ReleaseBasePtrActivation(CEventHandler& handler, CEventId& id) {
    if (!id.IsRegistered()) return;
    if (handler.IsLinkedToMsg(id)) handler.UnLinkMsg(id);
    CEventHandler::UnRegisterMsg(id);
}

inline void RegisterBasePtrActivation(CEventHandler& handler, CEventId& id, const char* name) {
    if (name == nullptr) return;
    ReleaseBasePtrActivation(handler, id);
    handler.RegisterAndLinkMsg(id, name, kBasePtrMsgFormat);
}

// Sends the message through the event scheduler about `pSender`: with a
// delay of 0 or less at once, the data on this stack and not owned; else a
// new data object owned by the scheduler (none when it cannot be made).
inline void SendBasePtrMsg(CEventId& id, float delay, Base* pSender) {
    EventScheduler* scheduler = EventScheduler::GetSingletonPtr();
    ZU_CHECK(scheduler, );
    if (!(delay > 0.0f)) {
        BasePtrMsgData data(pSender);
        scheduler->SendDelayedMsgSimple(id, delay, data.AsMsgData(), false);
        return;
    }
    BasePtrMsgData* pData = new (std::nothrow) BasePtrMsgData(pSender);
    scheduler->SendDelayedMsgSimple(id, delay, pData != nullptr ? pData->AsMsgData() : 0, pData != nullptr);
}

// Passes a received message's data on under another message: with a delay
// of 0 or less at once with the received data itself, not owned; else a new
// owned data about the same object (none when the message carried none), so
// the receivers learn who set the chain off.
inline void ForwardBasePtrMsg(CEventId& id, float delay, const CMsg& received) {
    EventScheduler* scheduler = EventScheduler::GetSingletonPtr();
    ZU_CHECK(scheduler, );
    if (!(delay > 0.0f)) {
        scheduler->SendDelayedMsgSimple(id, delay, received.Data, false);
        return;
    }
    BasePtrMsgData* pIncoming = BasePtrMsgData::FromMsg(received);
    BasePtrMsgData* pData = pIncoming != nullptr ? new (std::nothrow) BasePtrMsgData(pIncoming->m_pBase.Get()) : nullptr;
    scheduler->SendDelayedMsgSimple(id, delay, pData != nullptr ? pData->AsMsgData() : 0, pData != nullptr);
}
