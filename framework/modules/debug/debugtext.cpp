// The timed debug text behaviour.
#include "framework/modules/debug/debugtext.h"

#include <cstring>
#include <new>

#include "common/assert.h"
#include "common/report.h"
#include "framework/core/attributehandler/attributepacket.h"
#include "framework/mainloop/mainloop.h"
#include "framework/toolkits/debugtools/debugtools.h"
#include "framework/toolkits/time/gametime.h"

// Shows or prints a configured text when a configured message arrives. HandleAttributes stores the
// message, text, time and flags. HandleEvents answers the message by printing at once, by linking
// the object to the running tick, or both. While linked, each tick draws the text and takes the
// game delta off m_timeRemaining, and the tick is unlinked once that runs out.
const ClassID DebugText::s_classId = "DebugText";

namespace {
constexpr uint16_t kTickPriority = 0x8000;
constexpr const char* kMsgFormat = "BasePtrMsgData*";
}  // namespace

DebugText::DebugText(const AttributePacket* pPacket) : Base(pPacket) {}

DebugText::~DebugText() {
    delete[] m_pDebugStr;
    // The countdown may still be running here, and a tick link left behind would refer to a
    // destroyed object.
    if (IsLinkedToMsg(iMsgRunningTick)) UnLinkMsg(iMsgRunningTick);
    ReleaseMessage();
}

// A second message name replaces the first: the old one is unlinked and
// unregistered before the new one is taken, so no registration is lost.
void DebugText::ReleaseMessage() {
    if (IsLinkedToMsg(m_debugMsg)) UnLinkMsg(m_debugMsg);
    if (m_debugMsg.IsRegistered()) UnRegisterMsg(m_debugMsg);
}

void DebugText::HandleAttributes(const AttributePacket* pPacket) {
    Base::HandleAttributes(pPacket);
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        switch (it->GetCommandId()) {
            case CMD_Message:
                if (const char* name = it->GetAs_QvChar_ptr()) {
                    ReleaseMessage();
                    RegisterAndLinkMsg(m_debugMsg, name, kMsgFormat);
                }
                break;
            case CMD_Text: {
                const char* text = it->GetAs_QvChar_ptr();
                // A null or empty text leaves the earlier one in place.
                if (text == nullptr || text[0] == '\0') break;
                const size_t length = std::strlen(text);
                delete[] m_pDebugStr;
                // The extra char holds the terminator, so "abc" takes 4. A failed allocation
                // leaves null, which HandleEvents treats as no text.
                m_pDebugStr = new (std::nothrow) char[length + 1];
                ZU_ASSERT(m_pDebugStr);
                if (m_pDebugStr != nullptr) std::memcpy(m_pDebugStr, text, length + 1);
                break;
            }
            case CMD_DisplayTime: m_displayTime = it->GetAs_QvFloat(); break;
            case CMD_Flags: m_flags = it->GetAs_QvUInt32(); break;
            default: break;
        }
    }
}

void DebugText::HandleEvents(const CMsg& msg) {
    if (m_debugMsg.IsRegistered() && msg.GetMsgId() == GetMsgId(m_debugMsg)) {
        if ((m_flags & FLAG_SHOW) != 0) {
            // A trigger while the text is shown finds the link in place and only resets the time.
            if (!IsLinkedToMsg(iMsgRunningTick)) LinkMsg(iMsgRunningTick, nullptr, kTickPriority);
            m_timeRemaining = m_displayTime;
        }
        if (m_pDebugStr != nullptr && (m_flags & FLAG_PRINT) != 0) ReportDefaultPrintf("%s\n", m_pDebugStr);
    } else if (msg.GetMsgId() == GetMsgId(iMsgRunningTick)) {
        ZU_ASSERT(m_timeRemaining >= 0.0f);
        // Drawing comes before the subtraction, so even a display time of 0 gives one tick of
        // text. With 0.05 and ticks of 0.02 it is drawn at 0.05, 0.03 and 0.01, then unlinked.
        if (m_pDebugStr != nullptr) DebugScreenPrintf("%s\n", m_pDebugStr);
        m_timeRemaining -= GetGameDeltaSeconds();
        if (m_timeRemaining <= 0.0f) UnLinkMsg(iMsgRunningTick);
    }
}
