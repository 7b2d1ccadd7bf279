// The attacher: its commands, resolving its two entities and the binding
// messages.
#include "modules/utils/attacher.h"

#include <cstring>

#include "common/report.h"
#include "framework/core/attributehandler/attributepacket.h"
#include "framework/core/simmanager/simmanager.h"
#include "modules/utils/guidcommand.h"

const ClassID Attacher::s_classId = "Attacher";

namespace {

// The entity's frame word for the whole entity.
constexpr FrameQuery kWholeEntity = Entity::FRAMEQUERY_OWN;

bool IsSameClass(ClassID a, ClassID b) { return a == b || (a != nullptr && b != nullptr && std::strcmp(a, b) == 0); }

// A tag of 1 to 63 characters is copied; a longer one is refused with a
// report and empties the tag; an empty one empties it.
void ReadTag(const AttributeCommand& command, char (&tag)[Attacher::kMaxTagLength + 1]) {
    const char* text = command.GetAs_QvChar_ptr();
    if (text == nullptr) return;
    const size_t length = std::strlen(text);
    tag[0] = '\0';
    if (length > Attacher::kMaxTagLength) {
        ReportPrintf(REPORT_WARNING, "Attacher tagname %s exceeds %d characters.\n", text,
                     static_cast<int>(Attacher::kMaxTagLength + 1));
        return;
    }
    std::memcpy(tag, text, length + 1);
}

}  // namespace

Attacher::Attacher(const AttributePacket* pPacket) : Base(pPacket) {
    LinkMsg(iMsgPostSpawnInitialize, nullptr, EVENT_PRIORITY_DEFAULT);
    m_postSpawnLinked = true;
}

Attacher::~Attacher() {
    if (m_postSpawnLinked) UnLinkMsg(iMsgPostSpawnInitialize);
    for (CEventId* pId : {&m_attachMsg, &m_detachMsg, &m_toggleMsg}) {
        if (!pId->IsRegistered()) continue;
        if (IsLinkedToMsg(*pId)) UnLinkMsg(*pId);
        UnRegisterMsg(*pId);
    }
}

bool Attacher::QueryInterface(ClassID classId, void** ppInterface) {
    if (IsSameClass(classId, s_classId)) {
        *ppInterface = this;
        return true;
    }
    return Base::QueryInterface(classId, ppInterface);
}

void Attacher::ReadMsgName(const AttributeCommand& command, CEventId& id) {
    const char* name = command.GetAs_QvChar_ptr();
    // An earlier registration of the member is dropped first.
    if (name != nullptr) RegisterAndLinkMsgAtPriority(id, name, nullptr, EVENT_PRIORITY_DEFAULT);
}

void Attacher::HandleAttributes(const AttributePacket* pPacket) {
    Base::HandleAttributes(pPacket);
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        const AttributeCommand& command = *it;
        switch (command.GetCommandId()) {
            case CMD_AttachMsg: ReadMsgName(command, m_attachMsg); break;
            case CMD_DetachMsg: ReadMsgName(command, m_detachMsg); break;
            case CMD_ToggleMsg: ReadMsgName(command, m_toggleMsg); break;
            case CMD_ChildGuid:
                if (ReadGuidCommand(command, m_childGuid, "pGUID")) {
                    guidstr_t text;
                    ReportPrintf(1, "m_childGuid: %s\n", m_childGuid.ToString(text).c_str());
                }
                break;
            case CMD_ChildTag: ReadTag(command, m_childTag); break;
            case CMD_ParentGuid: ReadGuidCommand(command, m_parentGuid, "pGUID"); break;
            case CMD_ParentTag: ReadTag(command, m_parentTag); break;
            default: break;
        }
    }
}

Entity* Attacher::Resolve(const Guid& guid, const char* tag, FrameQuery& frame) {
    SimManager* pSim = SimManager::GetSingletonPtr();
    // A null GUID names nothing.
    if (tag == nullptr || guid.IsNull() || pSim == nullptr) return nullptr;
    CAttributeHandler* pHandler = pSim->FindEntity(guid, nullptr);
    if (pHandler == nullptr) return nullptr;
    void* pFound = nullptr;
    Base::SafeQueryInterface(pHandler, Entity::s_classId, &pFound);
    auto* pEntity = static_cast<Entity*>(pFound);
    if (pEntity != nullptr && tag[0] != '\0' && pEntity->HasFrame(tag)) {
        pEntity->QueryFrame(frame, tag);
        return pEntity;
    }
    frame = kWholeEntity;
    return pEntity;
}

void Attacher::Attach() {
    Entity* pChild = m_pChild.Get();
    Entity* pParent = m_pParent.Get();
    if (pChild != nullptr && pParent != nullptr) pChild->SetBindParent(pParent, m_parentFrame, m_childFrame);
}

void Attacher::HandleEvents(const CMsg& msg) {
    if (msg.Id == nullptr) return Base::HandleEvents(msg);
    if (m_postSpawnLinked && msg.Id == GetMsgId(iMsgPostSpawnInitialize)) {
        m_pChild = Resolve(m_childGuid, m_childTag, m_childFrame);
        m_pParent = Resolve(m_parentGuid, m_parentTag, m_parentFrame);
        UnLinkMsg(iMsgPostSpawnInitialize);
        m_postSpawnLinked = false;
    } else if (m_attachMsg.IsRegistered() && msg.Id == GetMsgId(m_attachMsg)) {
        Attach();
    } else if (m_detachMsg.IsRegistered() && msg.Id == GetMsgId(m_detachMsg)) {
        if (Entity* pChild = m_pChild.Get()) pChild->Unbind();
    } else if (m_toggleMsg.IsRegistered() && msg.Id == GetMsgId(m_toggleMsg)) {
        if (Entity* pChild = m_pChild.Get()) {
            if (pChild->HasBindParent()) pChild->Unbind();
            else Attach();
        }
    }
    Base::HandleEvents(msg);
}
