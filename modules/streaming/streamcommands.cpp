// The load-stream and unload-stream entities.
#include "modules/streaming/streamcommands.h"

#include <cstring>

#include "common/assert.h"
#include "common/byteorder.h"
#include "common/report.h"
#include "framework/core/attributehandler/attributepacket.h"
#include "framework/core/entity/baseptrmsgdata.h"
#include "framework/core/streammanager/streammanager.h"

// Two entities that queue or unload a named stream when their trigger message arrives. Both read
// the trigger and the stream name through one shared helper, and the load entity also reads a
// priority. Attributes have to be handled before a message can have any effect, as an unregistered
// trigger matches nothing.
const ClassID LoadStream::s_classId = "LoadStream";
const ClassID UnloadStream::s_classId = "UnloadStream";

namespace {

// Commands 0 and 1, which both entities read alike; false for other ids.
bool ReadSharedCommand(Base& owner, const AttributeCommand& command, CEventId& trigger, String& streamRef) {
    // True means that the id was recognised, not that its value was usable: a bad file name is
    // consumed as well, and streamRef keeps its earlier value.
    switch (command.GetCommandId()) {
        case 0: RegisterBasePtrActivation(owner, trigger, command.GetAs_QvChar_ptr()); return true;
        case 1: {
            const char* pFilename = command.GetAs_QvChar_ptr();
            ZU_CHECK(pFilename, true);
            // The length includes the terminator, so "a" gives 2 and an empty name gives 1, which
            // the next check rejects.
            const size_t len = std::strlen(pFilename) + 1;
            ZU_CHECK(len > 1, true);
            streamRef = pFilename;
            return true;
        }
        default: return false;
    }
}

bool IsTrigger(const CMsg& msg, const CEventId& trigger) {
    // Registration is tested first, so no id is requested for an unregistered trigger.
    return trigger.IsRegistered() && msg.GetMsgId() == GetMsgId(trigger);
}

}  // namespace

LoadStream::~LoadStream() { ReleaseBasePtrActivation(*this, m_triggerMsg); }

void LoadStream::HandleAttributes(const AttributePacket* pPacket) {
    Base::HandleAttributes(pPacket);
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        if (ReadSharedCommand(*this, *it, m_triggerMsg, m_pStreamRef)) continue;
        // The size test guards the two-byte read; shorter data leaves the priority unchanged. The
        // bytes are little-endian on every platform: 0x2C, 0x01 gives 300.
        if (it->GetCommandId() == CMD_Priority && it->GetDataSize() >= sizeof(uint16_t))
            m_priority = LoadLE16(static_cast<const uint8_t*>(it->GetAs_void_ptr()));
    }
}

void LoadStream::HandleEvents(const CMsg& msg) {
    if (!IsTrigger(msg, m_triggerMsg)) return;
    // Reported before the manager is looked up, so the line appears even when nothing can be
    // queued.
    ReportDefaultPrintf("LoadStream::HandleEvents loading stream %s\n", m_pStreamRef.c_str());
    if (StreamManager* pStreams = StreamManager::GetSingletonPtr()) pStreams->QueueStream(m_pStreamRef.c_str(), m_priority, nullptr);
}

UnloadStream::~UnloadStream() { ReleaseBasePtrActivation(*this, m_triggerMsg); }

void UnloadStream::HandleAttributes(const AttributePacket* pPacket) {
    Base::HandleAttributes(pPacket);
    // The result is ignored because this entity has no commands beyond the shared ones.
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it)
        ReadSharedCommand(*this, *it, m_triggerMsg, m_pStreamRef);
}

void UnloadStream::HandleEvents(const CMsg& msg) {
    if (!IsTrigger(msg, m_triggerMsg)) return;
    ReportDefaultPrintf("UnloadStream::HandleEvents unloading stream %s\n", m_pStreamRef.c_str());
    StreamManager* pStreams = StreamManager::GetSingletonPtr();
    if (pStreams == nullptr) return;
    // A stream not queued or loaded has no handle, and a stale one no stream.
    if (Stream* pStream = pStreams->GetStream(pStreams->FindStream(m_pStreamRef.c_str()))) pStreams->UnloadStream(pStream);
}
