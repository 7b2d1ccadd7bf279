// The driving-attributes level object.
#include "modules/vehicleai/drivingattributes.h"

#include <cstring>

#include "common/assert.h"
#include "framework/core/attributehandler/classfactory.h"

// Fills four driving-tuning floats from an attribute packet and offers the object under its class
// id. RegisterClass gives the class factory a creator, HandleAttributes walks the packet's
// commands, and the getters return whatever values stand afterwards. A command that is absent or
// too short leaves its field as it was.
const ClassID DrivingAttributes::s_classId = "DrivingAttributes";

namespace {

// The command's float, or null (asserted with the field's name) when the
// command carries too few bytes for one.
const void* FloatData(const AttributeCommand& command) {
    // A longer payload is accepted too; ReadFloat copies just its first four bytes.
    if (command.GetDataSize() < sizeof(float)) return nullptr;
    return command.GetAs_void_ptr();
}

void ReadFloat(const void* pData, float* pField) {
    // Null is skipped, so a turn fraction that was never set stays at 0.75.
    if (pData != nullptr) std::memcpy(pField, pData, sizeof(float));  // packets are only 4-aligned
}

}  // namespace

DrivingAttributes::DrivingAttributes(const AttributePacket* pPacket) : Base(pPacket) {}

void DrivingAttributes::RegisterClass() {
    CClassFactory::Register("DrivingAttributes", CreateFromPacket<DrivingAttributes>, sizeof(DrivingAttributes));
}

void DrivingAttributes::HandleAttributes(const AttributePacket* pPacket) {
    Base::HandleAttributes(pPacket);
    // A command that appears twice is applied twice, so the later value wins.
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        const AttributeCommand& command = *it;
        switch (command.GetCommandId()) {
            case kCommandSpeedLimitFraction: {
                const void* pSpeedLimitFraction = FloatData(command);
                ZU_ASSERT(pSpeedLimitFraction);
                ReadFloat(pSpeedLimitFraction, &m_speedLimitFraction);
                break;
            }
            case kCommandTurnSpeedLimitFraction: {
                const void* pTurnSpeedLimitFraction = FloatData(command);
                ZU_ASSERT(pTurnSpeedLimitFraction);
                ReadFloat(pTurnSpeedLimitFraction, &m_turnSpeedLimitFraction);
                break;
            }
            case kCommandAggressiveTurnFactor: {
                const void* pAggressiveTurnFactor = FloatData(command);
                ZU_ASSERT(pAggressiveTurnFactor);
                ReadFloat(pAggressiveTurnFactor, &m_aggressiveTurnFactor);
                break;
            }
            case kCommandStartTurnDistance: {
                const void* pStartTurnDistance = FloatData(command);
                ZU_ASSERT(pStartTurnDistance);
                ReadFloat(pStartTurnDistance, &m_startTurnDistance);
                break;
            }
            default:
                // Unknown command numbers are passed over without an assert.
                break;
        }
    }
}

bool DrivingAttributes::QueryInterface(ClassID classId, void** ppInterface) {
    // Ids are compared by text, because equal names may sit at different addresses. The null test
    // comes first since strcmp needs a real string.
    if (classId != nullptr && std::strcmp(classId, s_classId) == 0) {
        *ppInterface = this;
        return true;
    }
    return Base::QueryInterface(classId, ppInterface);
}
