// The forklift's engine sound.
#include "modules/vehicles/forkliftaudio.h"

#include "common/assert.h"
#include "common/hash.h"
#include "framework/core/attributehandler/attributepacket.h"
#include "modules/vehicles/wheeledvehicle.h"
#include "physics/physicsassert.h"

namespace {

// The record of an instance of "forklift_all" (kept by the audio script
// object): the handle word, then these members, each clamped into its range.
struct ForkliftSoundParams {
    static constexpr AudioMemberRange kRanges[ForkliftAudio::kMembers] = {
        {0, 2}, {0, 10000}, {0, 32767}, {0, 32767}, {0, 99}, {0, 32767}, {0, 8192}, {0, 65535},
    };
    // All start at 0.
    static constexpr int32_t kInitial[ForkliftAudio::kMembers] = {};
};

// The interface's CRC as our audio content publishes it.
const int16_t kScriptCrc = int16_t(CommonHashConst(ForkliftAudio::kScriptClass) & 0xFFFF);

// One handle for every forklift.
SharedClassHandle s_forkliftAll;

}  // namespace

ForkliftAudio::ForkliftAudio()
    : m_script(kScriptClass, kScriptCrc, s_forkliftAll, ForkliftSoundParams::kRanges, kMembers) {}

void ForkliftAudio::HandleAttributes(const AttributePacket* pPacket) {
    if (pPacket == nullptr) return;
    for (AttributeCommandIterator it(pPacket, kClassName); !it.IsFinished(); ++it) {
        if (it->GetCommandId() != 0) continue;
        const bool present = it->GetDataSize() >= 16;
        PHYSICS_ASSERT(present, "pGuid");
        if (!present) continue;
        m_moduleGuid = it->GetAs_QVSGUID();
        Release();
        if (!m_script.AcquireModule(m_moduleGuid)) continue;
        const bool made = m_script.CreateInstance(ForkliftSoundParams::kInitial);
        ZU_WARNING(made, "WARNING: KORI Forklift could not be constructed\n");
    }
}

void ForkliftAudio::SetRpmRange(float lowest, float highest) {
    m_lowestRpm = lowest;
    m_rpmSpan = highest - lowest;
}

void ForkliftAudio::SetState(int32_t state) {
    if (m_script.HasInstance()) m_script.Set(MEMBER_STATE, state);
}

void ForkliftAudio::Update(WheeledVehicle& vehicle) {
    if (!m_script.HasInstance()) return;
    if (m_script.Get(MEMBER_STATE) == 1) {
        // An engine without a range has no normalised RPM.
        const float normalised = m_rpmSpan != 0.0f ? (vehicle.GetRPM() - m_lowestRpm) / m_rpmSpan : 0.0f;
        const float scaled = normalised * kRpmScale;
        const int32_t value = scaled < -1.0e9f ? -1000000000 : scaled > 1.0e9f ? 1000000000 : int32_t(scaled);
        m_script.Set(MEMBER_RPM, value);
    }
    m_script.Send();
}
