// The stored audio setting of the console.
#include "platform/kernel/audiosetting.h"

#include <atomic>

namespace platform::kernel {
namespace {
std::atomic<AudioSetting> g_setting{AudioSetting::kSurround};
std::atomic<bool> g_dolbyDigital{true};
}  // namespace

AudioSettings GetAudioSettings() { return {g_setting.load(), g_dolbyDigital.load()}; }

void SetAudioSettings(const AudioSettings& settings) {
    g_setting.store(settings.setting);
    g_dolbyDigital.store(settings.dolbyDigital);
}

}  // namespace platform::kernel
