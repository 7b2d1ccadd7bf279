// The effects program on the sound device and the reverb return level that
// the driver thread moves toward its target, one step per pass.
#include <cmath>

#include "audio/snd/xbox/sndplat.h"

namespace sound = platform::sound;

namespace {

// The effects program downloaded at initialization; the device only needs
// its size and the locations it answers.
constexpr size_t kImageBytes = 20528;
constexpr uint8_t kEffectsImage[kImageBytes] = {};
constexpr uint32_t kClearOffset = 36;
constexpr int32_t kFirstLevelChannel = 1;
constexpr int32_t kLastLevelChannel = 4;

struct FxModule {
    float current = 1.0f;
    float target = 1.0f;
    sound::EffectLocations locations{};
};
FxModule g_fx;

void WriteLevels(bool clear) {
    for (int32_t c = kFirstLevelChannel; c <= kLastLevelChannel; ++c) DSound_SetFxChannelLevel(c, g_fx.current, clear);
}

}  // namespace

void DSound_SetFxChannelLevel(int32_t channel, float level, bool clear) {
    if (channel < kFirstLevelChannel || channel > kLastLevelChannel)
        SNDI_ABORT("%s - UNSUPPORTED CHANNEL INDEX.\n", "DSound_SetFxChannelLevel");
    const uint32_t effect = static_cast<uint32_t>(channel + 1);
    const uint32_t value = static_cast<uint32_t>(static_cast<int32_t>(level * static_cast<float>(sound::kEffectLevelFullScale)));
    sound::Device& device = sound::Get();
    if (device.WriteEffectParameter(effect, sound::kEffectLevelOffset, value) != sound::Result::kOk ||
        (clear && device.WriteEffectParameter(effect, kClearOffset, 0) != sound::Result::kOk))
        SNDI_ABORT("%s - PROBLEM CALLING SetEffectData.\n", "DSound_SetFxChannelLevel");
}

void SNDFX_init() {
    if (sound::Get().LoadEffectsProgram(kEffectsImage, kImageBytes, &g_fx.locations) != sound::Result::kOk)
        SNDI_ABORT("SNDPLATFORM_init - COULDN'T DOWNLOAD EFFECT IMAGE.\n");
    g_fx.current = g_fx.target = 1.0f;
    WriteLevels(true);
}

void SNDFX_levelstep() {
    if (g_fx.current == g_fx.target) return;
    const float difference = g_fx.target - g_fx.current;
    if (std::fabs(difference) <= SNDFX_LEVELSTEP)
        g_fx.current = g_fx.target;
    else
        g_fx.current += difference > 0 ? SNDFX_LEVELSTEP : -SNDFX_LEVELSTEP;
    WriteLevels(false);
}

void SNDFX_settargetlevel(float level) { g_fx.target = level; }
float SNDFX_currentlevel() { return g_fx.current; }
