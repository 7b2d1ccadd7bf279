#pragma once

// The software device's records, shared by its call side and its renderer.
// Private to platform/sound.

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/kernel/sync.h"
#include "platform/kernel/thread.h"
#include "platform/sound/adpcm69.h"
#include "platform/sound/hostoutput.h"
#include "platform/sound/softwaredevice.h"
#include "platform/sound/softwarereverb.h"

namespace platform::sound {

enum class BufferKind : uint8_t { kAdpcm, kPcm16, kRing };
enum class PlayState : uint8_t { kStopped, kPlaying, kPaused };

// Bins a voice may name, and the slot of each in a buffer's level table.
inline constexpr uint32_t kBinSlots = 8;
// kBinSlots for a bin that is not listed.
inline uint32_t BinSlot(uint32_t bin) {
    if (bin < kSpeakerBins) return bin;
    if (bin == kBinEffectSend0) return 6;
    if (bin == kBinEffectSend1) return 7;
    return kBinSlots;
}

struct VoiceBuffer {
    bool live = false;
    uint32_t generation = 0;
    BufferKind kind = BufferKind::kPcm16;
    const uint8_t* data = nullptr;
    uint32_t bytes = 0;
    uint32_t frames = 0;
    // The repeated region in frames, [loopStart, loopEnd); the whole data
    // when no region is set.
    bool hasLoop = false;
    uint32_t loopStart = 0;
    uint32_t loopEnd = 0;
    PlayState state = PlayState::kStopped;
    bool looping = false;
    uint32_t rate = kOutputRate;
    // Position: frame `position` plus phase/48,000 of the next frame. Adding
    // the rate to the phase once per output frame keeps the advance exact.
    uint32_t position = 0;
    uint32_t phase = 0;
    std::array<int32_t, kBinSlots> levels{};
    std::array<float, kSpeakerBins> gains{};
    float sendGain = 0;  // effect-send bin 0, into the reverb
    Envelope envelope;
    uint32_t lowPassMode = 0;
    uint32_t lowPassCoefficient = 0;
    uint32_t lowPassWord = 0;
    float lowPassA = 0;  // 0: off
    float lowPassY = 0;

    uint32_t FrameBytes() const {
        return kind == BufferKind::kRing ? kRingFrameBytes : kind == BufferKind::kPcm16 ? kPcmFrameBytes : kAdpcmBlockBytes;
    }
    uint32_t RegionEnd() const { return hasLoop ? loopEnd : frames; }
    uint32_t RegionStart() const { return hasLoop ? loopStart : 0; }
};

// One capture stream: a fixed ring of frames.
struct CaptureRing {
    uint16_t channels = 0;
    size_t capacity = 0;  // frames
    size_t head = 0;      // oldest frame
    size_t count = 0;
    uint64_t dropped = 0;
    std::vector<int16_t> samples;

    void Reset(uint16_t channelCount, size_t frames) {
        channels = channelCount;
        capacity = frames;
        head = count = 0;
        dropped = 0;
        samples.assign(frames * channelCount, 0);
    }
    void Push(const int16_t* frame) {
        if (count == capacity) {
            ++dropped;
            return;
        }
        const size_t at = (head + count) % capacity;
        for (uint16_t c = 0; c < channels; ++c) samples[at * channels + c] = frame[c];
        ++count;
    }
};

inline constexpr uint32_t kSlotCount = kMaxVoiceBuffers + 1;  // the voices, then the ring
inline constexpr uint32_t kRingSlot = kMaxVoiceBuffers;

struct SoftwareDeviceState {
    std::mutex lock;
    SoftwareDeviceConfig config;
    bool open = false;
    int64_t openTime = 0;  // clock units
    uint64_t rendered = 0;
    std::array<VoiceBuffer, kSlotCount> buffers{};
    uint32_t liveVoices = 0;
    std::array<uint32_t, kBinSlots> headroom{};
    ListenerParameters listener;
    std::array<std::array<uint32_t, kEffectParameterBytes / 4>, kEffectCount> effectWords{};
    SoftwareReverb reverb;
    CaptureRing captureRing, captureMix, captureStereo;
    HostOutput* host = nullptr;
    // Render thread (thread mode).
    kernel::ThreadHandle thread = nullptr;
    kernel::Event stop{kernel::ResetMode::Manual};
    kernel::DeadlineTimer tick{kernel::ResetMode::Auto};

    CaptureRing& CaptureOf(CaptureStream stream) {
        return stream == CaptureStream::kRing ? captureRing : stream == CaptureStream::kMix ? captureMix : captureStereo;
    }
};

// Renders up to the clock's now; the lock is held.
void RenderToClockLocked(SoftwareDeviceState& state);
// The gain of a level in hundredths of a dB.
float LevelGain(int32_t level);
// The one-pole coefficient of a low-pass coefficient word (0 when off).
float LowPassAlpha(uint32_t mode, uint32_t coefficient);

}  // namespace platform::sound
