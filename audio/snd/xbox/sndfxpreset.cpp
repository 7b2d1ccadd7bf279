// The reverb presets, the parameter object, the bus operations and the
// voice-chat speaker level.
#include "audio/snd/xbox/sndfxpreset.h"

#include <algorithm>
#include <cstring>

#include "audio/snd/cmn/sndi.h"
#include "audio/snd/cmn/sndmap.h"
#include "audio/snd/mix/mix.h"

namespace sound = platform::sound;

namespace Snd {

namespace {

// Turns reverb choices into listener parameters for the sound device, or into calls on the
// software mixer. A fixed table supplies the presets; a bus operation sends one straight to the
// device, while a parameter object starts from a preset, can be adjusted field by field and is
// sent when applied to a bus. Hardware buses share one device reverb, so bus 0 alone is accepted
// for presets, while software buses hold their own mixer reverb. Most misuse and device failures
// abort instead of returning an error.
constexpr char kTag[4] = {'R', 'P', 'X', 'F'};
// Stamped into each new object and compared in SetPresetFxEx, which refuses presets made for
// another platform.
constexpr int32_t kPlatform = 1;

// Delays in milliseconds here, seconds in the parameter set.
struct Row {
    int32_t room, roomHF;
    float rolloff, decay, decayHF;
    int32_t reflections;
    float reflectionsMs;
    int32_t reverb;
    float reverbMs, diffusion, density, hfReference;
};
// Indexed by reverb type, so the row order must match the type constants. ReverbTypeOfEffect also
// computes row numbers, so moving a row changes what an effect identifier selects. A missing row
// would still compile and leave zeros at the end.
constexpr Row kRows[kReverbTypes] = {
    {-10000, -10000, 0.0f, 1.0f, 1.0f, -10000, 0, -10000, 0, 0.0f, 0.0f, 5000.0f},  // off
    {-1000, -6000, 0.0f, 0.17f, 0.10f, -1204, 1, 207, 2, 100.0f, 100.0f, 5000.0f},   // padded cell
    {-1000, -454, 0.0f, 0.40f, 0.83f, -1646, 2, 53, 3, 100.0f, 100.0f, 5000.0f},     // room
    {-1000, -1200, 0.0f, 1.49f, 0.54f, -370, 7, 1030, 11, 100.0f, 60.0f, 5000.0f},   // bathroom
    {-1000, -6000, 0.0f, 0.50f, 0.10f, -1376, 3, -1104, 4, 100.0f, 100.0f, 5000.0f}, // living room
    {-1000, -300, 0.0f, 2.31f, 0.64f, -711, 12, 83, 17, 100.0f, 100.0f, 5000.0f},    // stone room
    {-1000, -476, 0.0f, 4.32f, 0.59f, -789, 20, -289, 30, 100.0f, 100.0f, 5000.0f},  // auditorium
    {-1000, -500, 0.0f, 3.92f, 0.70f, -1230, 20, -2, 29, 100.0f, 100.0f, 5000.0f},   // concert hall
    {-1000, 0, 0.0f, 2.91f, 1.30f, -602, 15, -302, 22, 100.0f, 100.0f, 5000.0f},     // cave
    {-1000, -698, 0.0f, 7.24f, 0.33f, -1166, 20, 16, 30, 100.0f, 100.0f, 5000.0f},   // arena
    {-1000, -1000, 0.0f, 10.05f, 0.23f, -602, 20, 198, 30, 100.0f, 100.0f, 5000.0f}, // hangar
    {-1000, -4000, 0.0f, 0.30f, 0.10f, -1831, 2, -1630, 30, 100.0f, 100.0f, 5000.0f},// carpeted hallway
    {-1000, -300, 0.0f, 1.49f, 0.59f, -1219, 7, 441, 11, 100.0f, 100.0f, 5000.0f},   // hallway
    {-1000, -237, 0.0f, 2.70f, 0.79f, -1214, 13, 395, 20, 100.0f, 100.0f, 5000.0f},  // stone corridor
    {-1000, -270, 0.0f, 1.49f, 0.86f, -1204, 7, -4, 11, 100.0f, 100.0f, 5000.0f},    // alley
    {-1000, -3300, 0.0f, 1.49f, 0.54f, -2560, 162, -613, 88, 79.0f, 100.0f, 5000.0f},// forest
    {-1000, -800, 0.0f, 1.49f, 0.67f, -2273, 7, -2217, 11, 50.0f, 100.0f, 5000.0f},  // city
    {-1000, -2500, 0.0f, 1.49f, 0.21f, -2780, 300, -2014, 100, 27.0f, 100.0f, 5000.0f}, // mountains
    {-1000, -1000, 0.0f, 1.49f, 0.83f, -10000, 61, 500, 25, 100.0f, 100.0f, 5000.0f},   // quarry
    {-1000, -2000, 0.0f, 1.49f, 0.50f, -2466, 179, -2514, 100, 21.0f, 100.0f, 5000.0f}, // plain
    {-1000, 0, 0.0f, 1.65f, 1.50f, -1363, 8, -1153, 12, 100.0f, 100.0f, 5000.0f},       // parking lot
    {-1000, -1000, 0.0f, 2.81f, 0.14f, 429, 14, 648, 21, 80.0f, 60.0f, 5000.0f},        // sewer pipe
    {-1000, -4000, 0.0f, 1.49f, 0.10f, -449, 7, 1700, 11, 100.0f, 100.0f, 5000.0f},     // underwater
    {-1000, -100, 0.0f, 1.49f, 0.83f, -2602, 7, 200, 11, 100.0f, 100.0f, 5000.0f},      // generic
};

// Converts the rows once into the form the device takes. The hallway's reflections delay of 7 ms
// becomes 0.007 s; the other values are copied as they are.
struct Presets {
    I3DL2Parameters sets[kReverbTypes];
    Presets() {
        for (int32_t t = 0; t < kReverbTypes; ++t) {
            const Row& r = kRows[t];
            sets[t] = I3DL2Parameters{r.room,        r.roomHF,   r.rolloff,           r.decay,
                                      r.decayHF,     r.reflections, r.reflectionsMs / 1000.0f, r.reverb,
                                      r.reverbMs / 1000.0f, r.diffusion, r.density, r.hfReference};
        }
    }
};
const Presets& Table() {
    // Built on first use and kept until the program ends, so references from ReverbPreset stay
    // valid.
    static const Presets presets;
    return presets;
}

// The bus last named in a hardware preset call, or -1 before the first one and after a hardware
// reset.
int32_t g_currentBus = -1;

bool SetListener(const I3DL2Parameters& p) { return sound::Get().SetReverbParameters(p) == sound::Result::kOk; }

// Records the bus before checking it. The bus pointer itself must not be null.
void CheckHardwareBus(const FxBus* bus, const char* name) {
    g_currentBus = bus->bus;
    if (bus->bus != 0) SNDI_ABORT("%s - ONLY BUS 0 IS ALLOWED FOR HARDWARE EFFECTS.\n", name);
}

// Lets the field accessors use the pointer directly: a null instance aborts with the accessor's
// name.
FxPresetXboxReverb* Checked(FxPresetXboxReverb* instance, const char* name) {
    if (instance == nullptr) SNDI_ABORT("%s - MUST FIRST CALL FxPresetXboxReverb::CreateInstance.\n", name);
    return instance;
}
const FxPresetXboxReverb* Checked(const FxPresetXboxReverb* instance, const char* name) {
    if (instance == nullptr) SNDI_ABORT("%s - MUST FIRST CALL FxPresetXboxReverb::CreateInstance.\n", name);
    return instance;
}

}  // namespace

// Does no range check. Callers must pass 0 to kReverbTypes - 1, as SetReverbType and SetPresetFx
// make sure of.
const I3DL2Parameters& ReverbPreset(int32_t type) { return Table().sets[type]; }

// Maps identifiers in steps of ten to table rows: 110 gives 1, the padded cell, and 320 gives 22,
// underwater. Anything else, such as 115 or 330, gives -1. No identifier selects row 0, the off
// preset.
int32_t ReverbTypeOfEffect(int32_t identifier) {
    // Handled apart because the formula below would turn 100 into row 0.
    if (identifier == 100) return kReverbGeneric;
    if (identifier < 110 || identifier > 320 || identifier % 10 != 0) return -1;
    return (identifier - 100) / 10;
}

// ------------------------------------------------------------ instance

int32_t FxPresetXboxReverb::CreateInstance(FxPresetXboxReverb** instance) {
    SNDI_CHECKINIT("FxPresetXboxReverb::CreateInstance");
    SNDSYS_entercritical();
    void* p = SNDMEMI_tryallocid("FxPresetXboxReverbData Instance", sizeof(FxPresetXboxReverb));
    SNDSYS_leavecritical();
    if (p == nullptr) return -2;
    // The memory is raw and no constructor runs, so a field added to the class needs its starting
    // value set here.
    FxPresetXboxReverb* r = static_cast<FxPresetXboxReverb*>(p);
    std::memcpy(r->tag, kTag, 4);
    r->platform = kPlatform;
    r->parameters = ReverbPreset(kReverbHallway);
    *instance = r;
    return 0;
}

// Also switches the device reverb off, whether or not this object's parameters were the ones in
// use.
int32_t FxPresetXboxReverb::Release(FxPresetXboxReverb* instance) {
    static const char* kName = "FxPresetXboxReverb::Release";
    const uint8_t* p = reinterpret_cast<const uint8_t*>(instance);
    // Checks that the pointer lies in the library heap and is aligned before the tag is read,
    // since reading through a stray pointer could itself crash.
    if (!SNDMEMI_inheap(p, sizeof(FxPresetXboxReverb)) || reinterpret_cast<uintptr_t>(p) % 4 != 0)
        SNDI_ABORT("%s – POINTER TO OBJECT 0x%x IS INVALID.\n", kName,
                   static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)));
    if (std::memcmp(instance->tag, kTag, 4) != 0) SNDI_ABORT("%s - INVALID GLOBALFXPROCESSOR INSTANCE.\n", kName);
    if (!SetListener(ReverbPreset(kReverbOff)))
        SNDI_ABORT("FxPresetXboxReverb::Release - FAILED TO CALL IDirectSound_SetI3DL2Listener.\n");
    SNDSYS_entercritical();
    SNDMEMI_free(instance);
    SNDSYS_leavecritical();
    return 0;
}

// Replaces the whole parameter set, so values set field by field before this call are lost.
// Nothing is sent to the device here; SetPresetFxEx does that. A null instance is ignored, unlike
// in the field setters, which abort.
int32_t FxPresetXboxReverb::SetReverbType(FxPresetXboxReverb* instance, int32_t type) {
    if (instance == nullptr) return 0;
    if (type < 0 || type >= kReverbTypes)
        SNDI_ABORT("%s - UNKNOWN EFFECT TYPE.\n", "FxPresetXboxReverb::SetReverbType");
    instance->parameters = ReverbPreset(type);
    return 0;
}

// Generates a setter and getter pair per field. The setter clamps to the given range without
// reporting it, and the getter returns the stored, clamped value. Delays are in seconds, unlike
// the table: passing 7 for a reflections delay of 7 ms would store the limit, 0.3.
#define SND_REVERB_FIELD(Name, field, type, low, high)                                                         \
    void FxPresetXboxReverb::Set##Name(FxPresetXboxReverb* instance, type value) {                              \
        Checked(instance, "FxPresetXboxReverb::Set" #Name)->parameters.field = std::clamp<type>(value, low, high); \
    }                                                                                                           \
    type FxPresetXboxReverb::Get##Name(const FxPresetXboxReverb* instance) {                                    \
        return Checked(instance, "FxPresetXboxReverb::Get" #Name)->parameters.field;                           \
    }
// The full integer range, which makes the clamp leave the two intensity fields unchanged.
constexpr int32_t kAnyLevelLow = INT32_MIN;
constexpr int32_t kAnyLevelHigh = INT32_MAX;
// Room levels run from -10000 up to 0, so 500 is stored as 0 and -12000 as -10000.
SND_REVERB_FIELD(RoomLevel, room, int32_t, -10000, 0)
SND_REVERB_FIELD(RoomHF, roomHF, int32_t, -10000, 0)
SND_REVERB_FIELD(RoomRolloffFactor, roomRolloffFactor, float, 0.0f, 10.0f)
SND_REVERB_FIELD(DecayTime, decayTime, float, 0.1f, 20.0f)
SND_REVERB_FIELD(DecayHFRatio, decayHFRatio, float, 0.1f, 2.0f)
SND_REVERB_FIELD(ReflectionsIntensity, reflections, int32_t, kAnyLevelLow, kAnyLevelHigh)
SND_REVERB_FIELD(ReflectionsDelay, reflectionsDelay, float, 0.0f, 0.3f)
SND_REVERB_FIELD(ReverbIntensity, reverb, int32_t, kAnyLevelLow, kAnyLevelHigh)
SND_REVERB_FIELD(ReverbDelay, reverbDelay, float, 0.0f, 0.1f)
SND_REVERB_FIELD(Diffusion, diffusion, float, 0.0f, 100.0f)
SND_REVERB_FIELD(ModalDensity, density, float, 0.0f, 100.0f)
SND_REVERB_FIELD(HFReference, hfReference, float, 20.0f, 20000.0f)
#undef SND_REVERB_FIELD

// ------------------------------------------------------------ bus operations

int32_t Hal::SetPresetFx(const FxBus* bus, int32_t identifier) {
    static const char* kName = "Snd::Hal::SetPresetFx";
    CheckHardwareBus(bus, kName);
    const int32_t type = ReverbTypeOfEffect(identifier);
    if (type < 0) SNDI_ABORT("%s - UNKNOWN EFFECT TYPE.\n", kName);
    if (!SetListener(ReverbPreset(type)))
        SNDI_ABORT("FxBus::SetPreset - FAILED TO CALL IDirectSound_SetI3DL2Listener.\n");
    return 0;
}

// Sends the object's current parameters. Later setter calls change just the object, so call this
// again to apply them.
int32_t Hal::SetPresetFxEx(const FxBus* bus, const FxPresetXboxReverb* preset) {
    static const char* kName = "Snd::Hal::SetPresetFxEx";
    CheckHardwareBus(bus, kName);
    if (preset == nullptr || preset->platform != kPlatform)
        SNDI_ABORT("%s - INVALID EXTENDEDFXPRESET FOR THIS PLATFORM.\n", kName);
    if (!SetListener(preset->parameters))
        SNDI_ABORT("FxBus::SetPreset - FAILED TO CALL IDirectSound_SetI3DL2Listener.\n");
    return 0;
}

// A software bus gives up its mixer reverb; a hardware bus gets the off preset, which silences the
// reverb without releasing anything.
int32_t Hal::Reset(FxBus* bus) {
    if (bus->playloc == kFxBusSoftware) {
        if (bus->software != nullptr) {
            SNDSYS_entercritical();
            MIX_removereverb(bus->bus, bus->software);
            SNDSYS_leavecritical();
            // Clearing the pointer makes a second reset do nothing and keeps the removed reverb
            // from being used again.
            bus->software = nullptr;
        }
        return 0;
    }
    if (!SetListener(ReverbPreset(kReverbOff)))
        SNDI_ABORT("Hal::Reset - FAILED TO CALL IDirectSound_SetI3DL2Listener.\n");
    g_currentBus = -1;
    return 0;
}

// Hardware has a single return level: channel must be -1 and levels[0] is used. On a software bus
// -1 sets six outputs, and another value sets one.
int32_t Hal::SetFxOutputLevel(const FxBus* bus, int32_t channel) {
    if (bus->playloc != kFxBusSoftware) {
        if (channel != -1) SNDI_ABORT("%s - UNSUPPORTED CHANNEL ON HARDWARE.\n", "Snd::Hal::SetFxOutputLevel");
        SNDSYS_entercritical();
        // Sets a target that the driver thread approaches by one step per pass, so the change is
        // gradual. The lock keeps this write apart from that thread.
        SNDFX_settargetlevel(bus->levels[0]);
        SNDSYS_leavecritical();
        return 0;
    }
    SNDSYS_entercritical();
    if (channel == -1) {
        for (int32_t c = 0; c < 6; ++c) MIX_setfxoutputgain(c, bus->levels[c], bus->software);
    } else {
        const int32_t output = mapChannelToOutput(channel);
        MIX_setfxoutputgain(output, bus->levels[channel], bus->software);
    }
    SNDSYS_leavecritical();
    return 0;
}

// Returns -1 if the mixer gives no reverb, which leaves the pointer null and Reset with nothing to
// remove. Reset a bus that already has a reverb first, because the old pointer is overwritten.
int32_t Hal::CreateSoftwareFx(FxBus* bus, int32_t rate, const void* file, size_t size) {
    SNDSYS_entercritical();
    bus->software = MIX_initreverb(rate, bus->bus, file, size);
    SNDSYS_leavecritical();
    return bus->software != nullptr ? 0 : -1;
}

int32_t Hal::CurrentFxBus() { return g_currentBus; }

}  // namespace Snd

namespace {
// Holds the volume after clamping, so the getter may return less or more than the caller asked
// for.
float g_voipVolume = 1.0f;
}

// Accepts 0.0 to 2.0. Values outside are clamped with a printed warning, not treated as fatal.
void SNDPLATFORM_setXboxVoIPSpeakerVol(float volume) {
    if (volume < 0.0f) {
        SNDI_printf("[SNDPLATFORM_setXboxVoIPSpeakerVol] Warning - volume below minimum value, CLAMPING to 0.0.\n");
        volume = 0.0f;
    } else if (volume > 2.0f) {
        SNDI_printf("[SNDPLATFORM_setXboxVoIPSpeakerVol] Warning - volume above maximum value, CLAMPING to 2.0.\n");
        volume = 2.0f;
    }
    // Halving maps the range onto the device scale: 2.0 gives full scale and 1.0 half of it. The
    // clamp above keeps the product from passing full scale.
    const float level = 0.5f * volume * static_cast<float>(sound::kEffectLevelFullScale);
    if (sound::Get().WriteEffectParameter(sound::kVoiceChatEffect, sound::kEffectLevelOffset,
                                          static_cast<uint32_t>(static_cast<int32_t>(level))) != sound::Result::kOk)
        SNDI_ABORT("%s - PROBLEM CALLING SetEffectData.\n", "SNDPLATFORM_setXboxVoIPSpeakerVol");
    // Stored after the device has taken the level, so the getter doesn't report a volume whose
    // write failed.
    g_voipVolume = volume;
}

float SNDPLATFORM_xboxVoIPSpeakerVol() { return g_voipVolume; }
