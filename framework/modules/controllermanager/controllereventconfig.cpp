// The configuration object beside a loaded "CEC" block.
#include "framework/modules/controllermanager/controllereventconfig.h"

#include <cstring>

#include "common/assert.h"
#include "common/hash.h"

ControllerEventConfig::ControllerEventConfig()
    : m_version(cCurrentParserVersion), m_ReferenceCount(0), m_nameHash(0), m_name{}, m_location{} {}

ControllerEventConfig::~ControllerEventConfig() { ZU_ASSERT(m_ReferenceCount == 0); }

void ControllerEventConfig::ReleaseReference() {
    --m_ReferenceCount;
    ZU_ASSERT_MSG(m_ReferenceCount > -1, "--m_ReferenceCount > -1");
    if (m_ReferenceCount < 0) m_ReferenceCount = 0;
}

void ControllerEventConfig::SetEventTable(const ControllerEventDesc* descs, uint32_t count) {
    ZU_ASSERT_MSG(count > 0, "eventDescSize > 0");
    if (descs == nullptr || count == 0) return;
    m_events.assign(descs, descs + count);
}

ControllerEventConfig::ControllerEventDesc* ControllerEventConfig::GetEventDesc(uint32_t index) {
    ZU_ASSERT_MSG(index < m_events.size(), "index < m_EventConfigSize");
    return index < m_events.size() ? &m_events[index] : nullptr;
}

const ControllerEventConfig::ControllerEventDesc* ControllerEventConfig::GetEventDesc(uint32_t index) const {
    return const_cast<ControllerEventConfig*>(this)->GetEventDesc(index);
}

void ControllerEventConfig::SetName(const char* name) {
    ZU_CHECK(name, );
    ZU_CHECK(strlen(name) <= cMaxConfigNameLength, );
    std::strcpy(m_name, name);
    m_nameHash = CommonHash(m_name);
}

void ControllerEventConfig::SetNameAndHash(const char* name, uint32_t hash) {
    const size_t length = strnlen(name, cMaxConfigNameLength);
    std::memcpy(m_name, name, length);
    m_name[length] = 0;
    m_nameHash = hash;
}

void ControllerEventConfig::SetLocation(const char* location) {
    if (location == nullptr) location = "";
    ZU_CHECK(strlen(location) <= cMaxConfigLocationLength, );
    std::strcpy(m_location, location);
}

void ControllerEventConfig::SetLocationField(const char* field) {
    const char* end = static_cast<const char*>(std::memchr(field, 0, cLocationField));
    const size_t length = end != nullptr ? static_cast<size_t>(end - field) : size_t{cLocationField};
    std::memcpy(m_location, field, length);
    m_location[length] = 0;
}
