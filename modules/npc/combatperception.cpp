// The combat NPC's senses: settings, commands and the hearing link.
#include "modules/npc/combatperception.h"

#include <cmath>

namespace {
constexpr char kPerceptionClassName[] = "IPerception";
constexpr char kCombatPerceptionClassName[] = "CombatPerception";
constexpr float kDegreesToRadians = 0.017453292f;

// The cosine of half of a full view angle given in degrees.
float HalfAngleCosine(float degrees) { return std::cos(degrees * 0.5f * kDegreesToRadians); }
}  // namespace

const ClassID IPerception::s_classId = kPerceptionClassName;
const ClassID CombatPerception::s_classId = kCombatPerceptionClassName;

void IPerception::HandleAttributes(const AttributePacket* pPacket) {
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        if (it->GetCommandId() != CMD_Flags) continue;
        const uint32_t flags = it->GetAs_QvUInt32();
        SetBlind((flags & PERCEPTION_BLIND) != 0);
        SetDeaf((flags & PERCEPTION_DEAF) != 0);
    }
}

CombatPerception::CombatPerception()
    : m_cosViewHalfAngle(std::cos(1.5707964f)), m_cosPeripheralHalfAngle(std::cos(3.1415927f)) {
    LinkHearing();
}

CombatPerception::~CombatPerception() { UnlinkHearing(); }

void CombatPerception::HandleAttributes(const AttributePacket* pPacket) {
    IPerception::HandleAttributes(pPacket);
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        switch (it->GetCommandId()) {
            case CMD_HearingRange: m_hearingRange = it->GetAs_QvFloat(); break;
            case CMD_SightRange: m_sightRange = it->GetAs_QvFloat(); break;
            case CMD_ViewAngle: m_cosViewHalfAngle = HalfAngleCosine(it->GetAs_QvFloat()); break;
            case CMD_PeripheralAngle: m_cosPeripheralHalfAngle = HalfAngleCosine(it->GetAs_QvFloat()); break;
            case CMD_PeripheralNoticeTime: m_peripheralNoticeTime = it->GetAs_QvFloat(); break;
            case CMD_CloseRange: m_closeRange = it->GetAs_QvFloat(); break;
            case CMD_CloseNoticeTime: m_closeNoticeTime = it->GetAs_QvFloat(); break;
            default: break;
        }
    }
}

void CombatPerception::SetDeaf(bool deaf) {
    IPerception::SetDeaf(deaf);
    if (deaf) {
        UnlinkHearing();
        m_lastSoundTime = -1.0f;
    } else {
        LinkHearing();
    }
}

void CombatPerception::LinkHearing() {
    if (IsDeaf() || IsLinkedToMsg(iMsgAISound)) return;
    LinkMsg(iMsgAISound, kAISoundMsgFormat, kHearingPriority);
}

void CombatPerception::UnlinkHearing() {
    if (IsLinkedToMsg(iMsgAISound)) UnLinkMsg(iMsgAISound);
}
