// The cars' engine sound: the engine-loops script instance and the grains.
#include "modules/vehicles/haldencaraudio.h"

#include <new>

#include "audio/game/engine/enginegrainbank.h"
#include "audio/game/engine/enginegrainplayer.h"
#include "audio/snd/cmn/snd.h"
#include "audio/snd/cmn/sndvoice.h"
#include "common/assert.h"
#include "common/hash.h"
#include "common/rand.h"
#include "framework/core/attributehandler/attributepacket.h"
#include "framework/core/audio/audioassets.h"
#include "framework/core/audio/audiodatamanager.h"
#include "modules/vehicles/vehiclecommand.h"

namespace {

// Two sources make the sound: a script instance, whose members are written and then sent, and a
// grain player fed with a target position. Packet commands create both, and either may be missing.
// The setters only store values; Update compares the occupied flag with the running flag to start
// or stop, then passes the stored values on. The noise that moves the grain position is one object
// for all cars, so each car's update advances it for the others too.
enum : uint32_t {
    CMD_Module = 0,
    CMD_Granular = 1,
    CMD_NoiseAmount = 2,
    CMD_NoiseRate = 3,
    CMD_Value4 = 4,
    CMD_SmoothingTime = 5,
};

// The record of an instance of "kx9_engine_loops" (kept by the audio script
// object): the handle word, then these members, each clamped into its range.
struct EngineLoopsParams {
    // Entry 0 belongs to member 1, because the Member enum counts from 1: MEMBER_RPM, 3, has the
    // third range, 0 to 10000. Ranges and initial values must stay in the same order.
    static constexpr AudioMemberRange kRanges[HaldenCarAudio::kMembers] = {
        {0, 2},      {0, 4},      {0, 10000},  {0, 1024},   {-32767, 0}, {0, 2},     {0, 60},     {0, 1024},
        {-32767, 0}, {0, 1024},   {0, 1024},   {0, 1024},   {0, 1024},   {0, 32767}, {0, 4096},   {-32767, 0},
        {0, 32767},  {-10000, 10000}, {-10000, 10000}, {-10000, 10000}, {0, 32767}, {0, 32767}, {0, 99},
    };
    // Members 5 and 16, the two volumes, begin at their lowest value, -32767; Start raises both to
    // 0.
    static constexpr int32_t kInitial[HaldenCarAudio::kMembers] = {
        0, 0, 800, 0, -32767, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, -32767, 0, 0, 0, 0, 0, 0, 0,
    };
};

// The interface's CRC as our audio content publishes it.
const int16_t kScriptCrc = int16_t(CommonHashConst(HaldenCarAudio::kScriptClass) & 0xFFFF);

// One handle for every car.
SharedClassHandle s_engineLoops;

// On a record shorter than the 16 bytes of a GUID the output keeps its old value and the caller
// skips the command.
bool ReadGuid(const AttributeCommand& command, Guid& out) {
    const bool present = command.GetDataSize() >= 16;
    PHYSICS_ASSERT(present, "pGuid");
    if (present) out = command.GetAs_QVSGUID();
    return present;
}

int32_t Truncate(float value) {
    // Out-of-range floats do not convert; the members clamp anyway.
    if (!(value > -2147483520.0f)) return INT32_MIN;
    // 2147483520 is the largest float below 2^31, so what passes both tests converts without
    // overflow. The tests are negated so that a NaN, which fails every comparison, already left
    // through the first one as INT32_MIN.
    if (!(value < 2147483520.0f)) return INT32_MAX;
    return int32_t(value);
}

// A volume ramp of the granular voice, inside the sound library's lock.
void RampVoice(uint32_t voice, int32_t steps, int32_t volume) {
    SNDSYS_entercritical();
    SNDautovol(int32_t(voice), steps, volume);
    SNDSYS_leavecritical();
}

}  // namespace

HaldenCarAudio::HaldenCarAudio()
    : m_script(kScriptClass, kScriptCrc, s_engineLoops, EngineLoopsParams::kRanges, kMembers) {}

HaldenCarAudio::~HaldenCarAudio() {
    Release();
    ReleaseGranular();
    // The resource goes last because the bank was parsed from its image.
    m_granularResource = nullptr;
}

HaldenCarAudio::Noise& HaldenCarAudio::GetNoise() {
    static Noise s_noise;
    return s_noise;
}

void HaldenCarAudio::HandleAttributes(const AttributePacket* pPacket) {
    if (pPacket == nullptr) return;
    for (AttributeCommandIterator it(pPacket, kClassName); !it.IsFinished(); ++it) {
        switch (it->GetCommandId()) {
            case CMD_Module:
                if (!ReadGuid(*it, m_moduleGuid)) break;
                // The old instance goes before the new module is acquired; a module that is not
                // found therefore leaves no instance, and the script parts of Start, Stop and
                // Update are skipped.
                Release();
                if (m_script.AcquireModule(m_moduleGuid)) CreateInstance();
                break;
            case CMD_Granular:
                if (ReadGuid(*it, m_granularGuid)) ReadGranular(m_granularGuid);
                break;
            case CMD_NoiseAmount: { COMMAND_VALUE(float, v, "pNoiseAmount"); m_noiseAmount = v; break; }
            case CMD_NoiseRate: { COMMAND_VALUE(float, v, "pNoiseRate"); m_noiseRate = v; break; }
            case CMD_Value4: { COMMAND_VALUE(float, v, "pValue"); m_value4 = v; break; }
            case CMD_SmoothingTime: { COMMAND_VALUE(float, v, "pSmoothingTime"); m_smoothingTime = v; break; }
            default: break;
        }
    }
}

void HaldenCarAudio::CreateInstance() {
    const bool made = m_script.CreateInstance(EngineLoopsParams::kInitial);
    ZU_WARNING(made, "WARNING: KORI Car could not be constructed\n");
}

void HaldenCarAudio::ReadGranular(const Guid& id) {
    // The first resource found stays for the object's life. Later granular commands change only
    // the stored GUID, even when the bank or player could not be set up.
    if (m_granularResource.Get() != nullptr) return;
    TarvoObject* resource = FindAudioAsset<TarvoObject>(id);
    if (resource == nullptr) return;
    m_granularResource = resource;
    const uint8_t* header = resource->GetAssetHeader();
    if (header == nullptr) return;
    // The bank may read only from the header to the end of the image: a header 64 bytes into a
    // 1000-byte image leaves 936.
    const uint32_t offset = uint32_t(header - resource->GetImage());
    m_pGranularData = new EngineGrainBank();
    // A bank that fails to parse stays allocated until ReleaseGranular, but without a player
    // nothing uses it.
    if (!m_pGranularData->Parse(header, resource->GetImageSize() - offset)) return;
    const uint32_t bytes = EngineGrainPlayer::GetRequiredMemory();
    // The player works in this memory but does not own it, so it must outlive the player. The
    // 16-byte alignment has to be named again when it is freed.
    m_pGranularBuffer = ::operator new(bytes, std::align_val_t{16});
    m_pGranularPlayer = new EngineGrainPlayer(m_pGranularBuffer, bytes);
    if (!m_pGranularPlayer->SetBank(m_pGranularData)) ReleaseGranular();
}

void HaldenCarAudio::ReleaseGranular() {
    // The player is stopped and deleted first, since it was given both the buffer and the bank
    // freed below.
    if (m_pGranularPlayer != nullptr) {
        m_pGranularPlayer->Stop();
        delete m_pGranularPlayer;
        m_pGranularPlayer = nullptr;
    }
    if (m_pGranularBuffer != nullptr) {
        ::operator delete(m_pGranularBuffer, std::align_val_t{16});
        m_pGranularBuffer = nullptr;
    }
    delete m_pGranularData;
    m_pGranularData = nullptr;
    m_granularVoice = 0;
}

void HaldenCarAudio::Release() { m_script.Release(); }

void HaldenCarAudio::Stop() {
    if (m_script.HasInstance()) {
        m_script.Set(MEMBER_STATE, 2);
        m_script.Set(MEMBER_VOLUME, kSilent);
    }
    if (m_granularVoice != 0) {
        // The voice is ramped to zero volume in one step before the player stops. Clearing the
        // voice afterwards lets the next Start open a new one.
        RampVoice(m_granularVoice, 1, 0);
        if (m_pGranularPlayer != nullptr) m_pGranularPlayer->Stop();
        m_granularVoice = 0;
    }
    m_running = 0;
}

void HaldenCarAudio::Start() {
    if (m_script.HasInstance()) {
        m_script.Set(MEMBER_STATE, 1);
        m_script.Set(MEMBER_VOLUME, 0);
        m_script.Set(MEMBER_ENGINE_VOLUME, 0);
    }
    if (m_granularVoice == 0 && m_pGranularPlayer != nullptr && m_pGranularData != nullptr) {
        const int32_t voice = m_pGranularPlayer->Start(m_pGranularData->GetParameterMin());
        // Zero or less means no voice was started. The car still counts as running, so the next
        // attempt comes only after a Stop.
        if (voice > 0) {
            m_granularVoice = uint32_t(voice);
            RampVoice(m_granularVoice, kGranularRampSteps, kGranularVolume);
        }
    }
    m_running = 1;
}

void HaldenCarAudio::Update() {
    // This runs before the members are written, so the first occupied tick sends state 1 together
    // with the current RPM. On the tick that stops, the occupied block is skipped and the silent
    // volume stands.
    if (m_running != 0 && m_occupied == 0)
        Stop();
    else if (m_running == 0 && m_occupied != 0)
        Start();
    if (m_script.HasInstance()) {
        if (m_occupied != 0) {
            m_script.Set(MEMBER_RPM, m_rpm);
            m_script.Set(MEMBER_VOLUME, 0);
            m_script.Set(MEMBER_LOAD, Truncate(m_engineLoad * kEngineLoadScale));
            m_script.Set(MEMBER_GEAR, m_gear);
            if (m_skidValid != 0) {
                // A skid of 400 is full scale. A skid of 200 gives 0.5, hence amount 49 and level
                // 16383 after truncation; 600 gives 148, which the member's range limits to 99.
                const float s = m_skid / kSkidScale;
                m_script.Set(MEMBER_SKID_AMOUNT, Truncate(s * 99.0f));
                m_script.Set(MEMBER_SKID_LEVEL, Truncate(32767.0f * s));
            } else {
                m_script.Set(MEMBER_SKID_AMOUNT, 0);
                m_script.Set(MEMBER_SKID_LEVEL, 0);
            }
        }
        // Sent for an empty car too; otherwise the state and volume set by Stop would not reach
        // the script.
        m_script.Send();
    }
    if (m_pGranularPlayer != nullptr) UpdateGranular();
}

void HaldenCarAudio::UpdateGranular() {
    Noise& noise = GetNoise();
    noise.phase += m_noiseRate;
    // The phase starts at 1, so with a rate of zero or more the very first update draws a value.
    // The old target becomes the starting point, which keeps the curve continuous.
    if (noise.phase >= 1.0f) {
        noise.previous = noise.current;
        // A value in -1 .. 1 from the 15-bit generator.
        noise.current = 2.0f * (float(ConsoleRand()) / float(CONSOLE_RAND_MAX)) - 1.0f;
        noise.phase -= 1.0f;
    }
    const float p = noise.phase;
    // The weight (3 - 2p)p² runs from 0 to 1 and is flat at both ends, so the noise has no kink
    // where a new value is drawn. At p = 0.25 it is 0.15625, at 0.5 it is 0.5.
    const float n = noise.previous + (noise.current - noise.previous) * (3.0f - 2.0f * p) * p * p;
    // With a noise amount of 0 the position is the RPM itself.
    const float position = (1.0f - 2.0f * m_noiseAmount) * float(m_rpm) + m_noiseAmount + n * m_noiseAmount;
    m_lastPosition = position;
    m_pGranularPlayer->SetTarget(position, m_smoothingTime);
}
