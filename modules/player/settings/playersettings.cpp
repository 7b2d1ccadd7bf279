// The player's settings: defaults and the "PlayerSettings" commands.
#include "modules/player/settings/playersettings.h"

#include "common/assert.h"
#include "common/report.h"
#include "framework/core/attributehandler/attributepacket.h"

namespace {

// Copies designer values from an attribute packet into the player's settings. HandleAttributes
// walks the commands of class s_classId and passes each one to a helper that checks the payload
// size, converts the value and writes the member. The helpers write their output only on success,
// so a missing or short command leaves the header's default, or the value of an earlier command,
// in place.
constexpr char kPlayerSettingsClassName[] = "PlayerSettings";

// A command's float, or false after a report when its data is short.
bool CommandFloat(const AttributeCommand& command, float& out) {
    // Only a lower bound: a payload longer than a float is accepted.
    if (command.GetDataSize() < sizeof(float)) {
        ReportPrintf(SIM_REPORT_WARNING, "PlayerSettings: command %u carries no value; skipped\n",
                     command.GetCommandId());
        return false;
    }
    out = command.GetAs_QvFloat();
    return true;
}

// Reads into a local first, so a failed read leaves out untouched. A command of 90 degrees stores
// 90 * 0.017453292, about 1.5708 radians.
bool CommandAngle(const AttributeCommand& command, float& out) {
    float degrees = 0.0f;
    if (!CommandFloat(command, degrees)) return false;
    out = degrees * PlayerSettings::kDegreesToRadians;
    return true;
}

// A command's GUID; a command without one asserts "pGuid" and is skipped
// with a report.
bool CommandGuid(const AttributeCommand& command, Guid& out) {
    // Kept in a variable because the assert and the skip below both need it; the size must be
    // known before the GUID is read.
    const bool present = command.GetDataSize() >= sizeof(Guid);
    ZU_ASSERT_MSG(present, "pGuid");
    if (!present) {
        ReportPrintf(SIM_REPORT_WARNING, "PlayerSettings: command %u carries no GUID; skipped\n",
                     command.GetCommandId());
        return false;
    }
    out = command.GetAs_QVSGUID();
    return true;
}

}  // namespace

const ClassID PlayerSettings::s_classId = kPlayerSettingsClassName;

// The packet is not read here: the members hold their defaults until HandleAttributes is called.
PlayerSettings::PlayerSettings(const AttributePacket* /*pPacket*/) {}

void PlayerSettings::HandleAttributes(const AttributePacket* pPacket) {
    if (pPacket == nullptr) return;
    // Commands are applied in packet order, so when an id occurs twice the later valid one wins.
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        const AttributeCommand& command = *it;
        switch (command.GetCommandId()) {
            case CMD_InitialHealth: CommandFloat(command, m_initialHealth); break;
            case CMD_MaxHealth: CommandFloat(command, m_maxHealth); break;
            case CMD_InitialArmour: CommandFloat(command, m_initialArmour); break;
            case CMD_MaxArmour: CommandFloat(command, m_maxArmour); break;
            case CMD_TurnRate: CommandFloat(command, m_turnRate); break;
            // Stored as given, like the turn rate, without the conversion to radians that
            // CommandAngle makes; the default is likewise 90, not a fraction of pi.
            case CMD_SlowTurnAngle: CommandFloat(command, m_slowTurnAngle); break;
            case CMD_MinTurnScale: CommandFloat(command, m_minTurnScale); break;
            case CMD_VaultSearchAngle: CommandAngle(command, m_vaultSearchAngle); break;
            case CMD_VaultSearchDistance: CommandFloat(command, m_vaultSearchDistance); break;
            case CMD_JumpSearchAngle: CommandAngle(command, m_jumpSearchAngle); break;
            case CMD_JumpSearchDistance: CommandFloat(command, m_jumpSearchDistance); break;
            case CMD_CoverSearchAngle: CommandAngle(command, m_coverSearchAngle); break;
            case CMD_CoverSearchDistance: CommandFloat(command, m_coverSearchDistance); break;
            case CMD_ChaseCamera: CommandGuid(command, m_chaseCamera); break;
            case CMD_TargetingCamera: CommandGuid(command, m_targetingCamera); break;
            case CMD_FocusCamera: CommandGuid(command, m_focusCamera); break;
            case CMD_FocusLockedCamera: CommandGuid(command, m_focusLockedCamera); break;
            case CMD_FocusAngleA: CommandAngle(command, m_focusAngleA); break;
            case CMD_FocusAngleB: CommandAngle(command, m_focusAngleB); break;
            case CMD_FocusAngleC: CommandAngle(command, m_focusAngleC); break;
            case CMD_FocusLockedAngleA: CommandAngle(command, m_focusLockedAngleA); break;
            case CMD_FocusLockedAngleB: CommandAngle(command, m_focusLockedAngleB); break;
            // An id outside the list is passed over without a report.
            default: break;
        }
    }
}
