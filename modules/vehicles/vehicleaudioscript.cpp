// One audio-script instance of a vehicle's engine sound.
#include "modules/vehicles/vehicleaudioscript.h"

#include <cstring>

#include "common/assert.h"
#include "framework/core/audio/audioassets.h"
#include "framework/core/audio/audiodatamanager.h"

// Holds one audio-script instance together with the module reference and member record it depends
// on. AcquireModule takes the module, CreateInstance fills a record and creates the instance from
// it, Set changes the record alone, and Send passes the members on. The class handle is shared and
// counted in users: this constructor adds one and the destructor removes it.
VehicleAudioScript::VehicleAudioScript(const char* className, int16_t crc, SharedClassHandle& shared,
                                       const AudioMemberRange* ranges, uint32_t count)
    : m_className(className), m_crc(crc), m_shared(shared), m_ranges(ranges), m_count(count) {
    ++m_shared.users;
}

VehicleAudioScript::~VehicleAudioScript() {
    Release();
    m_module = nullptr;
    // The last user resets the shared handle to unbound, so the next object has to bind it again.
    if (--m_shared.users == 0) m_shared.handle = Kori::ClassHandle();
}

bool VehicleAudioScript::AcquireModule(const Guid& id) {
    // A held module wins whatever `id` says; call Release first to switch modules.
    if (m_module.Get() != nullptr) return true;
    VelmModule* module = FindAudioAsset<VelmModule>(id);
    if (module == nullptr) return false;
    if (!module->IsLoaded()) module->Load();
    module->AddRef();
    m_module = module;
    return true;
}

bool VehicleAudioScript::CreateInstance(const int32_t* initial) {
    if (m_pInstance != nullptr) return true;
    const uint32_t bytes = uint32_t(sizeof(uint32_t) * (1 + uint64_t{m_count}));
    m_pRecord = static_cast<uint32_t*>(Kori::System::Alloc(bytes));
    ZU_CHECK(m_pRecord, false);
    std::memset(m_pRecord, 0, bytes);
    // Set ignores writes without a record, so the allocation must come first.
    for (uint32_t m = 1; m <= m_count; ++m) Set(m, initial[m - 1]);
    if (Kori::Class::CreateInstance(&m_shared.handle, Members(), &m_pInstance) < 0) {
        const Kori::InterfaceId id{m_className, 0, m_crc};
        Kori::ClassHandle::Set(&m_shared.handle, id);
        if (Kori::Class::CreateInstance(&m_shared.handle, Members(), &m_pInstance) < 0) m_pInstance = nullptr;
    }
    if (m_pInstance != nullptr) return true;
    Kori::System::Free(m_pRecord);
    m_pRecord = nullptr;
    return false;
}

void VehicleAudioScript::Release() {
    if (VelmModule* module = m_module.Get()) {
        module->Release();
        m_module = nullptr;
    }
    if (m_pInstance != nullptr) {
        Kori::Class::Release(m_pInstance);
        m_pInstance = nullptr;
    }
    if (m_pRecord != nullptr) {
        Kori::System::Free(m_pRecord);
        m_pRecord = nullptr;
    }
}

void VehicleAudioScript::Set(uint32_t member, int32_t value) {
    if (m_pRecord == nullptr || member == 0 || member > m_count) return;
    const AudioMemberRange& range = m_ranges[member - 1];
    // With a range of 0 to 100, 150 is stored as 100 and -5 as 0.
    Members()[member - 1] = value < range.low ? range.low : value > range.high ? range.high : value;
}

int32_t VehicleAudioScript::Get(uint32_t member) const {
    // 0 also stands for "no such member".
    if (m_pRecord == nullptr || member == 0 || member > m_count) return 0;
    return Members()[member - 1];
}

void VehicleAudioScript::Send() {
    if (m_pInstance != nullptr) Kori::Class::SetMemberData(m_pInstance, Members());
}
