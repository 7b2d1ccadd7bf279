// The auto, multi and random triggers.
#include "framework/modules/triggers/triggers.h"

#include "common/assert.h"
#include "framework/core/attributehandler/classfactory.h"
#include "framework/core/entity/baseptrmsgdata.h"
#include "framework/core/persistence/entitydatamanager.h"
#include "framework/core/simmanager/simmanager.h"
#include "vandre/plugin/random/qprandom.h"

namespace {

// Single-precision 1/2^31, which maps a 31-bit draw onto 0 to 1.
constexpr float kRandomScale = 4.656613e-10f;

}  // namespace

// Each id is also the name of the packet section that the class reads in HandleAttributes, and it
// matches the name given to the class factory below. Change the three together.
const ClassID TriggerAuto::s_classId = "TriggerAuto";
const ClassID MultiManager::s_classId = "MultiManager";
const ClassID TriggerRandom::s_classId = "TriggerRandom";

TriggerAuto::TriggerAuto(const AttributePacket* pPacket) : Base(pPacket) {
    LinkMsg(iMsgPostSpawnInitialize, nullptr, EVENT_PRIORITY_DEFAULT);
}

TriggerAuto::~TriggerAuto() {
    // HandleEvents drops this link once the trigger has fired, so it is still there only when the
    // object dies before that.
    if (IsLinkedToMsg(iMsgPostSpawnInitialize)) UnLinkMsg(iMsgPostSpawnInitialize);
    ReleaseBasePtrOutput(m_message);
}

void TriggerAuto::HandleAttributes(const AttributePacket* pPacket) {
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        switch (it->GetCommandId()) {
            case CMD_Message:
                if (const char* name = it->GetAs_QvChar_ptr()) {
                    // A later packet may name another message, so the earlier registration is
                    // released before the new one replaces it. A null name leaves the old message
                    // in place.
                    ReleaseBasePtrOutput(m_message);
                    RegisterMsg(m_message, name, kBasePtrMsgFormat);
                }
                break;
            case CMD_Delay: m_delay = it->GetAs_QvFloat(); break;
            case CMD_Flags: m_flags = it->GetAs_QvUInt32(); break;
            default: break;
        }
    }
}

void TriggerAuto::HandleEvents(const CMsg& msg) {
    if (msg.Id != GetMsgId(iMsgPostSpawnInitialize)) return;
    if (EventScheduler* scheduler = EventScheduler::GetSingletonPtr(); scheduler != nullptr && m_message.IsRegistered()) {
        // The data names this trigger as the sender. If the allocation fails the message still
        // goes out, with 0 as its data and the last argument false.
        BasePtrMsgData* pData = new (std::nothrow) BasePtrMsgData(this);
        scheduler->SendDelayedMsgSimple(m_message, m_delay, pData != nullptr ? pData->AsMsgData() : 0, pData != nullptr);
    }
    UnLinkMsg(iMsgPostSpawnInitialize);
    // The flags and the instance id are read after this call, so the code depends on Delete()
    // putting off the destruction.
    Delete();
    if ((m_flags & FLAG_ONCE) == 0) return;
    EntityDataManager* data = EntityDataManager::GetSingletonPtr();
    // An existing marker is enough, so a second one is not allocated.
    if (data == nullptr || data->FindData(*InqInstanceId(), EntityDataManager::kRemovedDataId) != nullptr) return;
    // The block has size 0: its presence under this id is the whole information.
    EntityDataManager::DataBlock* pChunk = data->AllocData(0, *InqInstanceId(), EntityDataManager::kRemovedDataId);
    ZU_ASSERT(pChunk);
}

MultiManager::MultiManager(const AttributePacket* pPacket) : Base(pPacket) {}

MultiManager::~MultiManager() {
    ReleaseBasePtrActivation(*this, m_activation);
    for (Entry& entry : m_entries) ReleaseBasePtrOutput(entry.message);
}

void MultiManager::HandleAttributes(const AttributePacket* pPacket) {
    Base::HandleAttributes(pPacket);
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        const uint32_t id = it->GetCommandId();
        if (id == 0) {
            RegisterBasePtrActivation(*this, m_activation, it->GetAs_QvChar_ptr());
        } else if (id <= 2 * MAX_ENTRIES) {
            // Commands come in pairs after the activation. Command 5 gives entry (5 - 1) / 2 = 2
            // and is odd, so it is that entry's message; command 6 gives entry 2 again and is its
            // delay. Numbers above 16 are ignored.
            Entry& entry = m_entries[(id - 1) / 2];
            if (id % 2 == 1)
                RegisterBasePtrOutput(entry.message, it->GetAs_QvChar_ptr());
            else
                entry.delay = it->GetAs_QvFloat();
        }
    }
}

void MultiManager::HandleEvents(const CMsg& msg) {
    // Without a registered activation there is no valid id to compare, so that is tested first.
    if (!m_activation.IsRegistered() || msg.Id != GetMsgId(m_activation)) return;
    for (Entry& entry : m_entries)
        if (entry.message.IsRegistered()) ForwardBasePtrMsg(entry.message, entry.delay, msg);
}

TriggerRandom::TriggerRandom(const AttributePacket* pPacket) : Base(pPacket) {}

TriggerRandom::~TriggerRandom() {
    ReleaseBasePtrActivation(*this, m_activation);
    for (Entry& entry : m_entries) ReleaseBasePtrOutput(entry.message);
}

void TriggerRandom::HandleAttributes(const AttributePacket* pPacket) {
    Base::HandleAttributes(pPacket);
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        const uint32_t id = it->GetCommandId();
        if (id == 0) {
            RegisterBasePtrActivation(*this, m_activation, it->GetAs_QvChar_ptr());
        } else if (id <= 3 * MAX_ENTRIES) {
            // Commands come in threes after the activation. For command 8, (8 - 1) / 3 = 2 picks
            // the entry and (8 - 1) % 3 = 1 its message. Numbers above 24 are ignored.
            Entry& entry = m_entries[(id - 1) / 3];
            switch ((id - 1) % 3) {
                case 0: entry.weight = it->GetAs_QvFloat(); break;
                case 1: RegisterBasePtrOutput(entry.message, it->GetAs_QvChar_ptr()); break;
                default: entry.delay = it->GetAs_QvFloat(); break;
            }
        }
    }
    // Entries without a message count too: a draw in their share sends nothing.
    m_totalWeight = 0.0f;
    // Summed afresh over the whole table, so a later packet that changes a single weight still
    // leaves a correct total.
    for (const Entry& entry : m_entries) m_totalWeight += entry.weight;
}

// Entries without a message are passed over, which moves their share to the top of the range. With
// weights 1 (no message), 2 and 1 the total is 4: a draw below 2 picks entry 1, from 2 to below 3
// entry 2, and from 3 upwards gives -1. The strict comparison keeps an entry of weight 0 from
// being picked.
int32_t TriggerRandom::Pick(float x) const {
    float sum = 0.0f;
    for (uint32_t index = 0; index < MAX_ENTRIES; ++index) {
        if (!m_entries[index].message.IsRegistered()) continue;
        sum += m_entries[index].weight;
        if (x < sum) return static_cast<int32_t>(index);
    }
    return -1;
}

void TriggerRandom::HandleEvents(const CMsg& msg) {
    if (!m_activation.IsRegistered() || msg.Id != GetMsgId(m_activation)) return;
    // A draw of 2^30 scales to 0.5, so with a total weight of 4 `x` becomes 2.
    const uint32_t r = QpRandom();
    // The product is taken in double and rounded once to single.
    const float x = static_cast<float>(static_cast<double>(r) * static_cast<double>(kRandomScale) *
                                       static_cast<double>(m_totalWeight));
    const int32_t picked = Pick(x);
    if (picked >= 0) ForwardBasePtrMsg(m_entries[picked].message, m_entries[picked].delay, msg);
}

void RegisterTriggerClasses() {
    CClassFactory::Register("TriggerAuto", CreateFromPacket<TriggerAuto>, sizeof(TriggerAuto));
    CClassFactory::Register("MultiManager", CreateFromPacket<MultiManager>, sizeof(MultiManager));
    CClassFactory::Register("TriggerRandom", CreateFromPacket<TriggerRandom>, sizeof(TriggerRandom));
}
