// The host output over SDL2's audio callback and the primed ring.
#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "platform/sound/hostoutput.h"

namespace platform::sound {

namespace {

// A tenth of a second: enough to ride out a late frame of the game, small
// enough that what is heard stays close to what is drawn.
constexpr uint32_t kRingDivisor = 10;
// Periods of ten milliseconds: a device that waits a period's length in
// whole milliseconds between pulls (SDL's disk device) then keeps our rate;
// 512 frames at 48 kHz it waited 10 ms for 10.67 ms of frames.
constexpr uint32_t kPeriodsPerSecond = 100;

}  // namespace

struct HostOutput {
    SDL_AudioDeviceID device = 0;
    uint32_t period = 0;  // frames a pull takes
    std::unique_ptr<HostRing> ring;
};

namespace {

void SDLCALL Pull(void* context, Uint8* stream, int bytes) {
    HostRing& ring = *static_cast<HostOutput*>(context)->ring;
    ring.Pull(reinterpret_cast<int16_t*>(stream), static_cast<size_t>(bytes) / (2 * ring.Channels()));
}

void Why(char* why, size_t size, const char* text) {
    if (why != nullptr && size > 0) std::snprintf(why, size, "%s", text);
}

}  // namespace

HostOutput* OpenHostOutput(uint32_t rate, char* why, size_t whySize) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        Why(why, whySize, SDL_GetError());
        return nullptr;
    }
    auto* out = new HostOutput;
    SDL_AudioSpec wanted{};
    wanted.freq = static_cast<int>(rate);
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 6;
    wanted.samples = static_cast<Uint16>(std::max<uint32_t>(rate / kPeriodsPerSecond, 1));
    wanted.callback = Pull;
    wanted.userdata = out;
    SDL_AudioSpec got{};
    // SDL converts rate and format; the channel count is ours to choose
    // between the mix and its stereo downmix. The callback does not run
    // before the device is unpaused, so the ring can follow the open.
    out->device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &got, SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
    if (out->device != 0 && got.channels != 6 && got.channels != 2) {
        SDL_CloseAudioDevice(out->device);
        wanted.channels = 2;
        out->device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &got, 0);
    }
    if (out->device == 0) {
        Why(why, whySize, SDL_GetError());
        delete out;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    out->period = got.samples;
    out->ring = std::make_unique<HostRing>(got.channels, std::max<size_t>(rate / kRingDivisor, 1), got.samples);
    SDL_PauseAudioDevice(out->device, 0);
    return out;
}

uint32_t HostOutputChannels(const HostOutput* output) { return output != nullptr ? output->ring->Channels() : 0; }

uint32_t HostOutputPeriod(const HostOutput* output) { return output != nullptr ? output->period : 0; }

void QueueHostOutput(HostOutput* output, const int16_t* six, const int16_t* stereo, size_t frames) {
    if (output == nullptr || frames == 0) return;
    output->ring->Queue(output->ring->Channels() == 6 ? six : stereo, frames);
}

void CloseHostOutput(HostOutput* output) {
    if (output == nullptr) return;
    SDL_CloseAudioDevice(output->device);  // the callback has returned for good
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();  // the last SDL user
    delete output;
}

HostOutputCounts GetHostOutputCounts(const HostOutput* output) {
    return output != nullptr ? output->ring->Counts() : HostOutputCounts{};
}

}  // namespace platform::sound
