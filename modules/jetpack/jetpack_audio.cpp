// The jetpack's sound companion: module and instance set-up, the clamped
// member record and its release.
#include "modules/jetpack/jetpack_audio.h"

#include <cstddef>

#include "common/assert.h"
#include "common/report.h"
#include "framework/core/attributehandler/attributepacket.h"
#include "framework/core/audio/audioassets.h"
#include "framework/core/audio/audiodatamanager.h"
#include "kori/koriinterface.h"

// Holds one sound record, one module reference and one class instance per jetpack, while all
// companions share a single class handle counted by constructor and destructor. A module command
// leads through SetUp, which releases the old set, loads the module and creates the instance from
// the record's members. Update then rewrites the record and sends it, provided the instance
// exists. Release undoes all of it and can be repeated.
const ClassID JetpackAudio::s_classId = "JetpackAudio";

namespace {

// One handle for every jetpack: bound on the first creation that needs it
// and unbound when the last companion goes, so that it never outlives the
// registry entry it was bound to.
Kori::ClassHandle g_jetpackClass;
uint32_t g_jetpackClassUsers = 0;

// Both ends are pinned, so -5 becomes 0 and 40000 becomes 32767.
int32_t ClampLevel(int32_t value) {
    return value < 0 ? 0 : value > KoriJetpackInstance::kMaxLevel ? KoriJetpackInstance::kMaxLevel : value;
}

int32_t ClampMode(int32_t value) {
    return value < KoriJetpackInstance::MODE_OFF         ? KoriJetpackInstance::MODE_OFF
           : value > KoriJetpackInstance::MODE_TAKING_OFF ? KoriJetpackInstance::MODE_TAKING_OFF
                                                          : value;
}

// The handle word is left out: the address handed over is that of mode, and the four levels follow
// it as one 20-byte block. Reordering the struct's members would change what the sound content
// reads.
void* MemberData(KoriJetpackInstance* p) { return &p->mode; }

}  // namespace

JetpackAudio::JetpackAudio() { ++g_jetpackClassUsers; }

// The instance has to go before the count drops, because the last companion also resets the handle
// that instance was created through.
JetpackAudio::~JetpackAudio() {
    Release();
    if (--g_jetpackClassUsers == 0) g_jetpackClass = Kori::ClassHandle();
}

void JetpackAudio::HandleAttributes(const AttributePacket* pPacket) {
    if (pPacket == nullptr) return;
    // Commands run in packet order, so with several module commands the last one with a full GUID
    // decides what stays set up.
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        if (it->GetCommandId() != CMD_Module) continue;
        const bool hasGuid = it->GetDataSize() >= sizeof(Guid);
        ZU_ASSERT_MSG(hasGuid, "pGuid");
        if (hasGuid) SetUp(it->GetAs_QVSGUID());
    }
}

// Release leaves m_moduleId alone and nulls the other pointers, so both checks below start from an
// empty state.
void JetpackAudio::SetUp(const Guid& id) {
    m_moduleId = id;
    Release();
    if (m_module.Get() == nullptr) {
        if (VelmModule* module = FindAudioAsset<VelmModule>(m_moduleId)) {
            m_module = module;
            module->Load();
            module->AddRef();
        }
    }
    if (m_pSoundInstance == nullptr) {
        m_pSoundInstance = static_cast<KoriJetpackInstance*>(Kori::System::Alloc(sizeof(KoriJetpackInstance)));
        if (m_pSoundInstance == nullptr) {
            ReportWarning("WARNING: KORI Jetpack could not be constructed\n");
            return;
        }
        *m_pSoundInstance = KoriJetpackInstance{0, ClampMode(0), ClampLevel(0), ClampLevel(0), ClampLevel(0),
                                                ClampLevel(0)};
        if (Kori::Class::CreateInstance(&g_jetpackClass, MemberData(m_pSoundInstance), &m_pKoriInstance) < 0) {
            // The shared handle is unbound, or bound to a module since gone.
            const Kori::InterfaceId classId{kClassName, int16_t(kClassChecksum & 0xFFFF),
                                            int16_t(kClassChecksum >> 16)};
            Kori::ClassHandle::Set(&g_jetpackClass, classId);
            if (Kori::Class::CreateInstance(&g_jetpackClass, MemberData(m_pSoundInstance), &m_pKoriInstance) < 0)
                m_pKoriInstance = nullptr;
        }
        // The word only records whether creation worked; Update tests it before sending.
        m_pSoundInstance->instance = m_pKoriInstance != nullptr ? 1u : 0u;
    }
}

void JetpackAudio::Update(const JetpackAudioRecord& record) {
    if (m_pSoundInstance == nullptr) return;
    m_pSoundInstance->mode = ClampMode(record.mode);
    // Mode 0 keeps the last levels, so that the sound fades from where it was.
    if (record.mode != 0) {
        m_pSoundInstance->groundProximityLevel = ClampLevel(record.groundProximityLevel);
        m_pSoundInstance->thrustLevel = ClampLevel(record.thrustLevel);
        m_pSoundInstance->climbLevel = ClampLevel(record.climbLevel);
        m_pSoundInstance->horizontalSpeedLevel = ClampLevel(record.horizontalSpeedLevel);
    }
    if (m_pSoundInstance->instance != 0) Kori::Class::SetMemberData(m_pKoriInstance, MemberData(m_pSoundInstance));
}

// Each pointer is nulled once given up, so the destructor can follow an explicit Release without
// releasing anything twice.
void JetpackAudio::Release() {
    if (VelmModule* module = m_module.Get()) {
        module->Release();
        m_module = nullptr;
    }
    if (m_pSoundInstance != nullptr) {
        if (m_pKoriInstance != nullptr) Kori::Class::Release(m_pKoriInstance);
        m_pKoriInstance = nullptr;
        Kori::System::Free(m_pSoundInstance);
        m_pSoundInstance = nullptr;
    }
}
