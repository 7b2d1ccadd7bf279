// The host output through SDL2's queued audio.
#include <SDL2/SDL.h>

#include "platform/sound/hostoutput.h"

namespace platform::sound {

struct HostOutput {
    SDL_AudioDeviceID device;
    uint32_t limitBytes;
};

bool HostOutputBuilt() { return true; }

HostOutput* OpenHostOutput(uint32_t rate) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return nullptr;
    SDL_AudioSpec wanted{};
    wanted.freq = static_cast<int>(rate);
    wanted.format = AUDIO_S16LSB;
    wanted.channels = 2;
    wanted.samples = 1024;
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, nullptr, 0);
    if (device == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    SDL_PauseAudioDevice(device, 0);
    return new HostOutput{device, rate / 10 * 4};
}

void QueueHostOutput(HostOutput* output, const int16_t* stereo, size_t frames) {
    if (output == nullptr || frames == 0) return;
    if (SDL_GetQueuedAudioSize(output->device) >= output->limitBytes) return;
    SDL_QueueAudio(output->device, stereo, static_cast<Uint32>(frames * 4));
}

void CloseHostOutput(HostOutput* output) {
    if (output == nullptr) return;
    SDL_CloseAudioDevice(output->device);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    delete output;
}

}  // namespace platform::sound
