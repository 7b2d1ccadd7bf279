// The typed data accessors and the table record's reference count.
#include "statemachine/statetable.h"

#include "common/assert.h"

namespace TOVU::StateMachineSys {

int32_t SMTypedData::GetInt() const {
    ZU_ASSERT(m_typeID == c_SMIntDataID);
    return m_typeID == c_SMIntDataID ? m_int : 0;
}

float SMTypedData::GetFloat() const {
    ZU_ASSERT(m_typeID == c_SMFloatDataID);
    return m_typeID == c_SMFloatDataID ? m_float : 0.0f;
}

void StateTable::Release() {
    // A table re-added while machines ran on it starts again at 0.
    ZU_ASSERT(m_refCount > 0);
    if (m_refCount > 0) --m_refCount;
}

}  // namespace TOVU::StateMachineSys
