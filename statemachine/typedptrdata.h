#pragma once

// Creation parameters of a machine bound to an object: the class id of the
// machine they are meant for and the object. The same two-word shape as a
// typed data record.

#include <cstdint>

namespace TOVU::StateMachineSys {

struct TypedPtrData {
    uint32_t m_classID;
    void* m_pValue;

    uint32_t GetSMClassID() const { return m_classID; }
    void* GetValue() const { return m_pValue; }
};

}  // namespace TOVU::StateMachineSys
