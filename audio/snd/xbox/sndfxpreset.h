#pragma once

// Global reverb: the 24 environment presets of the device's reverb, the
// parameter object callers tune one with, the bus operations that select a
// preset, reset a bus or set its return level (a software bus runs an effect
// file on the mixer's effect bus instead), and the voice-chat speaker level.
//
// Callers' misuse (a hardware bus other than 0, an unknown effect, a preset
// for another platform, a null or foreign instance) aborts; device failures
// abort. Everything takes the library lock itself.

#include <cstddef>
#include <cstdint>

#include "audio/snd/xbox/sndplat.h"
#include "platform/sound/sound.h"

struct MIXFXNODE;

namespace Snd {

using I3DL2Parameters = platform::sound::ListenerParameters;

inline constexpr int32_t kReverbTypes = 24;
inline constexpr int32_t kReverbOff = 0;
inline constexpr int32_t kReverbHallway = 12;
inline constexpr int32_t kReverbGeneric = 23;

// The parameter set of a reverb type (0 switches the reverb off).
const I3DL2Parameters& ReverbPreset(int32_t type);
// The reverb type an effect identifier selects (100 -> 23, 100 + 10 x type
// for types 1..22), or -1.
int32_t ReverbTypeOfEffect(int32_t identifier);

// Play locations of an effect bus.
inline constexpr int32_t kFxBusSoftware = 0;
inline constexpr int32_t kFxBusHardware = 2;

// An effect bus as the caller describes it.
struct FxBus {
    int32_t bus = 0;
    float levels[6] = {1, 1, 1, 1, 1, 1};
    int32_t playloc = kFxBusHardware;
    MIXFXNODE* software = nullptr;  // the software bus's installed effect
};

// "RPXF", the platform word (1 here) and a parameter set; it doubles as the
// extended preset of Hal::SetPresetFxEx.
struct FxPresetXboxReverb {
    char tag[4];
    int32_t platform;
    I3DL2Parameters parameters;

    // A new instance from the library heap with the hallway preset: 0, or -2
    // when the heap gives nothing.
    static int32_t CreateInstance(FxPresetXboxReverb** instance);
    // Switches the reverb off and frees the instance: 0, or -9 when the
    // device refuses the listener.
    static int32_t Release(FxPresetXboxReverb* instance);
    // Copies a preset row into the instance (the device is not touched); a
    // null instance is ignored.
    static int32_t SetReverbType(FxPresetXboxReverb* instance, int32_t type);

    // Setters clamp as the device's ranges say, getters read.
    static void SetRoomLevel(FxPresetXboxReverb* instance, int32_t value);
    static int32_t GetRoomLevel(const FxPresetXboxReverb* instance);
    static void SetRoomHF(FxPresetXboxReverb* instance, int32_t value);
    static int32_t GetRoomHF(const FxPresetXboxReverb* instance);
    static void SetRoomRolloffFactor(FxPresetXboxReverb* instance, float value);
    static float GetRoomRolloffFactor(const FxPresetXboxReverb* instance);
    static void SetDecayTime(FxPresetXboxReverb* instance, float value);
    static float GetDecayTime(const FxPresetXboxReverb* instance);
    static void SetDecayHFRatio(FxPresetXboxReverb* instance, float value);
    static float GetDecayHFRatio(const FxPresetXboxReverb* instance);
    static void SetReflectionsIntensity(FxPresetXboxReverb* instance, int32_t value);
    static int32_t GetReflectionsIntensity(const FxPresetXboxReverb* instance);
    static void SetReflectionsDelay(FxPresetXboxReverb* instance, float value);
    static float GetReflectionsDelay(const FxPresetXboxReverb* instance);
    static void SetReverbIntensity(FxPresetXboxReverb* instance, int32_t value);
    static int32_t GetReverbIntensity(const FxPresetXboxReverb* instance);
    static void SetReverbDelay(FxPresetXboxReverb* instance, float value);
    static float GetReverbDelay(const FxPresetXboxReverb* instance);
    static void SetDiffusion(FxPresetXboxReverb* instance, float value);
    static float GetDiffusion(const FxPresetXboxReverb* instance);
    static void SetModalDensity(FxPresetXboxReverb* instance, float value);
    static float GetModalDensity(const FxPresetXboxReverb* instance);
    static void SetHFReference(FxPresetXboxReverb* instance, float value);
    static float GetHFReference(const FxPresetXboxReverb* instance);
};

// The bus operations (members of Snd::Hal, declared with it in sndplat.h):
// - SetPresetFx (bus, identifier): makes bus 0 the current hardware bus and
//   sets the preset of an effect identifier; 0.
// - SetPresetFxEx (bus, preset): the same with an extended preset of this
//   platform.
// - Reset (bus): a software bus removes its effect; a hardware bus switches
//   the reverb off and has no current bus; 0.
// - SetFxOutputLevel (bus, channel): a hardware bus takes channel -1 only
//   (else -15) and its first level becomes the return level's target; a
//   software bus sets all six output levels for -1, else the one the channel
//   maps to; 0.
// - CreateSoftwareFx (bus, rate, file, size): installs an effect file on a
//   software bus; 0, or -1 when the mixer refused it (its report names the
//   fault).
// - CurrentFxBus (): the current hardware bus, -1 for none.

}  // namespace Snd

// The voice-chat speaker level, 0.0 .. 2.0 (clamped with a warning).
void SNDPLATFORM_setXboxVoIPSpeakerVol(float volume);
float SNDPLATFORM_xboxVoIPSpeakerVol();
