// The host output over SDL2's audio callback and a single-producer,
// single-consumer ring of 16-bit frames.
#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/sound/hostoutput.h"

namespace platform::sound {

namespace {

// A tenth of a second: enough to ride out a late frame of the game, small
// enough that what is heard stays close to what is drawn.
constexpr uint32_t kRingDivisor = 10;

}  // namespace

struct HostOutput {
    SDL_AudioDeviceID device = 0;
    uint32_t channels = 2;
    std::vector<int16_t> ring;  // frames * channels samples
    size_t capacity = 0;        // frames
    // Monotonic frame counts: the producer moves `written`, the host's
    // thread `read`; written - read frames wait.
    std::atomic<uint64_t> written{0};
    std::atomic<uint64_t> read{0};
    std::atomic<uint64_t> underruns{0};
    std::atomic<uint64_t> dropped{0};
};

namespace {

void SDLCALL Pull(void* context, Uint8* stream, int bytes) {
    HostOutput& out = *static_cast<HostOutput*>(context);
    int16_t* samples = reinterpret_cast<int16_t*>(stream);
    const size_t wanted = static_cast<size_t>(bytes) / (2 * out.channels);
    const uint64_t read = out.read.load(std::memory_order_relaxed);
    const uint64_t written = out.written.load(std::memory_order_acquire);
    const size_t take = static_cast<size_t>(std::min<uint64_t>(written - read, wanted));
    for (size_t i = 0; i < take; ++i) {
        const size_t slot = static_cast<size_t>((read + i) % out.capacity);
        std::memcpy(samples + i * out.channels, &out.ring[slot * out.channels], 2 * out.channels);
    }
    if (take < wanted) {
        std::memset(samples + take * out.channels, 0, (wanted - take) * 2 * out.channels);
        out.underruns.fetch_add(1, std::memory_order_relaxed);
    }
    out.read.store(read + take, std::memory_order_release);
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
    wanted.samples = 512;
    wanted.callback = Pull;
    wanted.userdata = out;
    SDL_AudioSpec got{};
    // SDL converts rate and format; the channel count is ours to choose
    // between the mix and its stereo downmix.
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
    out->channels = got.channels;
    out->capacity = std::max<size_t>(rate / kRingDivisor, 1);
    out->ring.assign(out->capacity * out->channels, 0);
    SDL_PauseAudioDevice(out->device, 0);
    return out;
}

uint32_t HostOutputChannels(const HostOutput* output) { return output != nullptr ? output->channels : 0; }

void QueueHostOutput(HostOutput* output, const int16_t* six, const int16_t* stereo, size_t frames) {
    if (output == nullptr || frames == 0) return;
    HostOutput& out = *output;
    const int16_t* from = out.channels == 6 ? six : stereo;
    const uint64_t written = out.written.load(std::memory_order_relaxed);
    const uint64_t read = out.read.load(std::memory_order_acquire);
    const size_t room = out.capacity - static_cast<size_t>(written - read);
    const size_t put = std::min(room, frames);
    for (size_t i = 0; i < put; ++i) {
        const size_t slot = static_cast<size_t>((written + i) % out.capacity);
        std::memcpy(&out.ring[slot * out.channels], from + i * out.channels, 2 * out.channels);
    }
    if (put < frames) out.dropped.fetch_add(frames - put, std::memory_order_relaxed);
    out.written.store(written + put, std::memory_order_release);
}

void CloseHostOutput(HostOutput* output) {
    if (output == nullptr) return;
    SDL_CloseAudioDevice(output->device);  // the callback has returned for good
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();  // the last SDL user
    delete output;
}

HostOutputCounts GetHostOutputCounts(const HostOutput* output) {
    HostOutputCounts counts;
    if (output == nullptr) return counts;
    counts.played = output->read.load(std::memory_order_acquire);
    counts.underruns = output->underruns.load(std::memory_order_relaxed);
    counts.dropped = output->dropped.load(std::memory_order_relaxed);
    return counts;
}

}  // namespace platform::sound
