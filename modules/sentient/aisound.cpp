// AI sounds and the effect type that emits them.
#include "modules/sentient/aisound.h"

#include <cfloat>
#include <cstring>
#include <new>

#include "framework/core/entity/entity.h"
#include "pyra/src/tfxsequencer.h"

namespace {

// Builds the value byte by byte, lowest first, so the block needs no alignment and the host's byte
// order does not matter. Bytes 01 02 00 00 give 513.
uint32_t ReadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// Copies the bits instead of casting the pointer, which would break the aliasing rules. Bytes 00
// 00 80 3F give 1.0.
float ReadF32(const uint8_t* p) {
    const uint32_t bits = ReadU32(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// The same pair of record words as the built-in sound effect type.
constexpr uint32_t kTypeFlags = 1;
constexpr uint32_t kTypeVersion = 1;

}  // namespace

bool AISoundData::HeardBy(float d2, float hearingRange) const {
    // Compares squares to spare a square root. The negated form also rejects a NaN distance.
    if (!(d2 < hearingRange * hearingRange)) return false;
    // With range 10 and radius 5, a d2 of 36 passes the first test but fails here, as 36 is not
    // below 25. The default radius -1 must skip this test, since its square would act as a radius
    // of 1.
    if (m_fRadius >= FLT_EPSILON && !(d2 < m_fRadius * m_fRadius)) return false;
    return true;
}

AISoundEffect::TType::TType() : TEffect::TType("AISound", kTypeId, kTypeFlags, kTypeVersion) {}

uint32_t AISoundEffect::TType::GetInstanceSize(const void*, uint32_t* alignment) {
    *alignment = 16;
    return static_cast<uint32_t>(sizeof(AISoundEffect));
}

// The instance keeps a pointer into the init data, which must therefore outlive it.
TEffect* AISoundEffect::TType::CreateInstance(CreateParams* params, void* memory) {
    if (memory == nullptr || params == nullptr || params->pEvent == nullptr || params->pEvent->pEffectInit == nullptr)
        return nullptr;
    return new (memory) AISoundEffect(params, params->pEvent->pEffectInit);
}

// The memory is the effect manager's.
void AISoundEffect::TType::DestroyInstance(TEffect* instance) { instance->~TEffect(); }

// Null means accepted: 15 bytes are refused, 16 pass. Update reads all 16 without checking again.
const char* AISoundEffect::TType::CheckInit(const uint8_t*, uint64_t room) {
    return room < kDataSize ? "AI sound data block shorter than 16 bytes" : nullptr;
}

namespace {
// One record for the whole run; only its registration follows the levels.
AISoundEffect::TType g_aiSoundType;
}  // namespace

AISoundEffect::TType& AISoundEffect::GetTypeRecord() { return g_aiSoundType; }

AISoundEffect::AISoundEffect(const CreateParams* params, const void* pData)
    : TEffect(params), m_pData(static_cast<const uint8_t*>(pData)) {}

TEffect::TType* AISoundEffect::GetType() { return &GetTypeRecord(); }

void AISoundEffect::Update(float) {
    if (m_bSent != 0) return;
    AISoundData sound;
    Entity* pOwner = pSeq != nullptr ? pSeq->Owner() : nullptr;
    void* pEntity = nullptr;
    if (pOwner != nullptr && pOwner->QueryInterface(Entity::s_classId, &pEntity) && pEntity != nullptr) {
        sound.m_pSource = pOwner;
        sound.m_position = pOwner->GetPosition();
    } else {
        // Without an entity the source stays null, and the position is the translation part of the
        // effect's matrix.
        sound.m_position = {worldMatrix.m[12], worldMatrix.m[13], worldMatrix.m[14]};
    }
    sound.m_info[0] = ReadU32(m_pData);
    sound.m_info[1] = ReadU32(m_pData + 4);
    sound.m_info[2] = ReadU32(m_pData + 8);
    sound.m_fRadius = ReadF32(m_pData + 12);
    CEventHandler::SendMsgIfLinked(CMsg(iMsgAISound, sound.AsMsgData()));
    // Set even when no listener was linked, so the sound is not retried on a later update.
    m_bSent = 1;
}

// The message is registered first, so it exists before the type can produce an effect that sends
// it.
void RegisterAISoundMsg() {
    CEventHandler::RegisterMsg(iMsgAISound, "iMsgAISound", kAISoundMsgFormat);
    VFXRegisterEffectType(&AISoundEffect::GetTypeRecord());
}

void UnregisterAISoundMsg() {
    CEventHandler::UnRegisterMsg(iMsgAISound);
    VFXUnregisterEffectType(AISoundEffect::kTypeId);
}
