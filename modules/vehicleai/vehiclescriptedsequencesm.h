#pragma once

// The machine a scripted sequence runs on a vehicle, in the form the
// brains need now: it holds the sequence, the in-position bit the sequence
// gives when it starts and the action-begun bit of its action, and stands
// in one state until the sequence's own driving lands. Main thread only.

#include <cstdint>

#include "common/safeptr.h"
#include "modules/sentient/scriptedsequence.h"
#include "modules/vehicleai/vehicleaism.h"

namespace TOVU::StateMachineSys {

class VehicleScriptedSequenceSM : public VehicleAISM {
public:
    // The car's sequence machine type, which runs this form until it lands.
    static constexpr uint32_t kClassID = 0x21576366;
    enum : uint32_t {
        FLAG_IN_POSITION = 0x1,
        FLAG_ACTION_BEGUN = 0x2,
    };

    VehicleScriptedSequenceSM(uint32_t tableID, const VehicleSMParams* pSMParams)
        : VehicleAISM(tableID, pSMParams) {}
    ~VehicleScriptedSequenceSM() override = default;

    uint32_t GetClassID() const override { return kClassID; }

    void SetScriptedSequence(ScriptedSequence* pSequence) { m_pSS = pSequence; }
    ScriptedSequence* GetScriptedSequence() const { return m_pSS.Get(); }
    void SetInPosition() { m_flags |= FLAG_IN_POSITION; }
    void SetActionBegun() { m_flags |= FLAG_ACTION_BEGUN; }
    uint32_t GetFlags() const { return m_flags; }

private:
    SafePtr<ScriptedSequence> m_pSS;
    uint32_t m_flags = 0;
};

}  // namespace TOVU::StateMachineSys
