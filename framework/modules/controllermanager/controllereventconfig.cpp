// The configuration object beside a loaded "CEC" block.
#include "framework/modules/controllermanager/controllereventconfig.h"

#include <cstring>

#include "common/assert.h"
#include "common/hash.h"

// Holds one decoded configuration: header values, name, location and its own vector of event
// descriptions. The setters fill it, and both GetEventDesc overloads hand out pointers into the
// vector, so another SetEventDescriptions call can invalidate them. AddReference and
// ReleaseReference move a signed count that must be back at 0 before destruction.
ControllerEventConfig::ControllerEventConfig()
    : m_ConfigVersion(cCurrentParserVersion), m_EventConfigSize(0), m_NameHash(0), m_ReferenceCount(0), m_Name{},
      m_Location{} {}

ControllerEventConfig::~ControllerEventConfig() { ZU_ASSERT(m_ReferenceCount == 0); }

void ControllerEventConfig::ReleaseReference() {
    --m_ReferenceCount;
    ZU_ASSERT_MSG(m_ReferenceCount > -1, "--m_ReferenceCount > -1");
    if (m_ReferenceCount < 0) m_ReferenceCount = 0;
}

void ControllerEventConfig::SetEventDescriptions(uint16_t eventDescSize, const ControllerEventDesc* pEventDescs) {
    ZU_CHECK(eventDescSize > 0, );
    ZU_CHECK(pEventDescs, );
    // Replaces the whole table. The count follows the data, so that an index below
    // m_EventConfigSize has an element behind it.
    m_EventDescs.assign(pEventDescs, pEventDescs + eventDescSize);
    m_EventConfigSize = eventDescSize;
}

ControllerEventDesc* ControllerEventConfig::GetEventDesc(uint16_t index) {
    ZU_CHECK(index < m_EventConfigSize, nullptr);
    return &m_EventDescs[index];
}

const ControllerEventDesc* ControllerEventConfig::GetEventDesc(uint16_t index) const {
    ZU_CHECK(index < m_EventConfigSize, nullptr);
    return &m_EventDescs[index];
}

void ControllerEventConfig::SetName(const char* name) {
    ZU_CHECK(name, );
    ZU_CHECK(strlen(name) <= cMaxConfigNameLength, );
    std::strcpy(m_Name, name);
    m_NameHash = CommonHash(m_Name);
}

void ControllerEventConfig::SetNameAndHash(const char* name, uint32_t hash) {
    // Stops at 32 characters, which leaves the last of the 33 bytes for the terminator. The hash
    // is stored as given, not computed again.
    const size_t length = strnlen(name, cMaxConfigNameLength);
    std::memcpy(m_Name, name, length);
    m_Name[length] = 0;
    m_NameHash = hash;
}

void ControllerEventConfig::SetLocation(const char* location) {
    if (location == nullptr) location = "";
    ZU_CHECK(strlen(location) <= cMaxConfigLocationLength, );
    std::strcpy(m_Location, location);
}

void ControllerEventConfig::SetLocationField(const char* field) {
    const size_t length = strnlen(field, cMaxConfigLocationLength);
    std::memcpy(m_Location, field, length);
    m_Location[length] = 0;
}
