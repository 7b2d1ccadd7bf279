#pragma once

// The console's audio setting, as the user chose it in the system menu: the
// speaker layout the program should render for. Surround with Dolby Digital
// until something sets another; tests set it to reach every layout. Any
// thread may read it.

#include <cstdint>

namespace platform::kernel {

enum class AudioSetting : uint8_t {
    kMono,
    kStereo,
    kSurround,
};

struct AudioSettings {
    AudioSetting setting = AudioSetting::kSurround;
    bool dolbyDigital = true;
};

AudioSettings GetAudioSettings();
void SetAudioSettings(const AudioSettings& settings);

}  // namespace platform::kernel
