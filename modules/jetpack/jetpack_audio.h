#pragma once

// The jetpack's sound companion: it holds the jetpack's audio event module
// and one instance of the jetpack sound class that the module publishes to
// the audio script, and hands that instance a mode and four levels each time
// the flight machine updates it.
//
// Set-up happens when the jetpack's packet carries the "JetpackAudio"
// command 0 (the module's GUID); a second command 0 drops what the first set
// up before making it again. A module nobody knows leaves no module held but
// still makes the instance. When the record cannot be allocated the warning
// "WARNING: KORI Jetpack could not be constructed\n" is reported and updates
// do nothing; when the instance cannot be created the record stays (handle
// word 0), updates change it and nothing is sent.
//
// It is a plain member of its jetpack, not an object of the registry: the
// jetpack's packet reaches it through the jetpack, and only the jetpack is
// listed (and deleted) under the packet's instance id.
//
// Main thread only (the audio script takes its own lock).

#include <cstddef>
#include <cstdint>

#include "common/guid.h"
#include "common/safeptr.h"
#include "framework/core/entity/base.h"

class AttributePacket;

#include "framework/core/audio/audioassets.h"
namespace Kori {
class Class;
}

// The record of one sound instance: the handle word, then the five members
// handed to the sound content as they stand, in this order.
struct KoriJetpackInstance {
    enum Mode : int32_t { MODE_OFF = 0, MODE_FLYING = 1, MODE_TAKING_OFF = 2 };
    static constexpr int32_t kMaxLevel = 32767;

    uint32_t instance;  // 0 when no instance was created
    int32_t mode;
    int32_t horizontalSpeedLevel;
    int32_t climbLevel;
    int32_t thrustLevel;
    int32_t groundProximityLevel;
};
static_assert(sizeof(KoriJetpackInstance) == 24, "handle word and five members");
static_assert(sizeof(KoriJetpackInstance) - offsetof(KoriJetpackInstance, mode) == 20, "five 32-bit members");

// What the flight machine passes each update, ordered as it builds it.
struct JetpackAudioRecord {
    int32_t mode;
    int32_t climbLevel;
    int32_t horizontalSpeedLevel;
    int32_t thrustLevel;
    int32_t groundProximityLevel;
};

class JetpackAudio {
public:
    static const ClassID s_classId;  // "JetpackAudio"
    enum : uint32_t { CMD_Module = 0 };
    // The class the module publishes, bound again by name when the shared
    // handle does not create.
    static constexpr const char* kClassName = "Class";
    static constexpr uint32_t kClassChecksum = 0x54FF54FF;

    JetpackAudio();
    ~JetpackAudio();
    JetpackAudio(const JetpackAudio&) = delete;
    JetpackAudio& operator=(const JetpackAudio&) = delete;

    // Command 0 without its 16 bytes is asserted ("pGuid") and ignored.
    void HandleAttributes(const AttributePacket* pPacket);
    // Mode clamped to 0..2; the levels (each clamped to 0..32767) only when
    // the record's mode is not 0 before clamping; then sent when an
    // instance exists. Nothing without a record.
    void Update(const JetpackAudioRecord& record);
    // Drops the module reference, the instance and its record.
    void Release();

    const Guid& GetModuleId() const { return m_moduleId; }
    VelmModule* GetModule() const { return m_module.Get(); }
    const KoriJetpackInstance* GetSoundInstance() const { return m_pSoundInstance; }
    Kori::Class* GetKoriInstance() const { return m_pKoriInstance; }

private:
    void SetUp(const Guid& id);

    Guid m_moduleId;
    SafePtr<VelmModule> m_module;
    KoriJetpackInstance* m_pSoundInstance = nullptr;
    // The instance the handle word stands for: a pointer does not fit the
    // record's 32-bit word, so it lives beside the record.
    Kori::Class* m_pKoriInstance = nullptr;
};
