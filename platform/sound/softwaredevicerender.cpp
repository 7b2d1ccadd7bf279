// The software device's renderer and capture: voices decoded, resampled,
// filtered and mixed in float, then rounded into the 16-bit output.
#include <algorithm>
#include <cmath>

#include "platform/kernel/clock.h"
#include "platform/sound/softwaredevice.h"
#include "platform/sound/softwaredevicestate.h"
#include "platform/sound/wavefile.h"

namespace platform::sound {

namespace {

constexpr uint32_t kBlockFrames = 256;
constexpr float kPhaseScale = 1.0f / 65536.0f;
constexpr float kDownmix = 0.7071f;

int16_t Load16(const uint8_t* p) { return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8))); }

int16_t Saturate(float value) {
    const long rounded = std::lrint(value);
    return static_cast<int16_t>(std::clamp<long>(rounded, -32768, 32767));
}

// The 16-bit fraction of the phase: how far the voice is between its frame
// and the next.
uint32_t PhaseFraction(uint32_t phase) { return static_cast<uint32_t>((uint64_t{phase} << 16) / kOutputRate); }

// Frame i of a mono voice. ADPCM decodes whole blocks into the voice's cache.
int32_t Sample(VoiceBuffer& voice, uint32_t frame) {
    if (voice.kind == BufferKind::kPcm16) return Load16(voice.data + static_cast<size_t>(frame) * kPcmFrameBytes);
    const int64_t block = frame / kAdpcmBlockFrames;
    const size_t way = static_cast<size_t>(block & 1);
    if (voice.cachedBlock[way] != block) {
        DecodeAdpcmBlock(voice.data + static_cast<size_t>(block) * kAdpcmBlockBytes, voice.cache[way].data());
        voice.cachedBlock[way] = block;
    }
    return voice.cache[way][frame % kAdpcmBlockFrames];
}

// The frame that follows `frame` for interpolation: the loop's start at the
// end of a looping region, the last frame held at the end of a one-shot.
uint32_t NextFrame(const VoiceBuffer& voice, uint32_t frame) {
    if (voice.looping && frame + 1 == voice.RegionEnd()) return voice.RegionStart();
    return std::min(frame + 1, voice.frames - 1);
}

// Moves the voice on by one output frame; answers false when a one-shot has
// run off its end (it is then stopped with its cursor at 0).
bool Advance(VoiceBuffer& voice) {
    voice.phase += voice.rate;
    voice.position += voice.phase / kOutputRate;
    voice.phase %= kOutputRate;
    if (voice.looping) {
        const uint32_t end = voice.RegionEnd();
        if (voice.position >= end) {
            const uint32_t start = voice.RegionStart();
            voice.position = start + (voice.position - end) % (end - start);
        }
        return true;
    }
    if (voice.position < voice.frames) return true;
    voice.state = PlayState::kStopped;
    voice.position = voice.phase = 0;
    return false;
}

// Renders a mono voice into `out` (count frames); frames after a one-shot
// ends are silent.
void RenderVoice(VoiceBuffer& voice, float* out, uint32_t count) {
    const float a = voice.lowPassA;
    float y = voice.lowPassY;
    uint32_t i = 0;
    for (; i < count; ++i) {
        const int32_t s0 = Sample(voice, voice.position);
        const int32_t s1 = Sample(voice, NextFrame(voice, voice.position));
        float x = static_cast<float>(s0) +
                  static_cast<float>((s1 - s0) * static_cast<int32_t>(PhaseFraction(voice.phase))) * kPhaseScale;
        if (a != 0) {
            y += a * (x - y);
            x = y;
        }
        out[i] = x;
        if (!Advance(voice)) {
            ++i;
            break;
        }
    }
    for (; i < count; ++i) out[i] = 0;
    voice.lowPassY = y;
}

// Mixes the ring into the block and captures each ring frame it consumes.
void RenderRing(SoftwareDeviceState& state, VoiceBuffer& ring, float* mix, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* f0 = ring.data + static_cast<size_t>(ring.position) * kRingFrameBytes;
        const uint8_t* f1 = ring.data + static_cast<size_t>(NextFrame(ring, ring.position)) * kRingFrameBytes;
        const int32_t fraction = static_cast<int32_t>(PhaseFraction(ring.phase));
        for (uint32_t c = 0; c < kRingChannels; ++c) {
            const int32_t s0 = Load16(f0 + 2 * c);
            const int32_t s1 = Load16(f1 + 2 * c);
            const float x = static_cast<float>(s0) + static_cast<float>((s1 - s0) * fraction) * kPhaseScale;
            mix[i * kRingChannels + c] += x * ring.gains[c];
        }
        // Every ring frame passed over is consumed, in order.
        uint32_t from = ring.position;
        ring.phase += ring.rate;
        uint32_t steps = ring.phase / kOutputRate;
        ring.phase %= kOutputRate;
        for (; steps > 0; --steps) {
            int16_t frame[kRingChannels];
            for (uint32_t c = 0; c < kRingChannels; ++c)
                frame[c] = Load16(ring.data + static_cast<size_t>(from) * kRingFrameBytes + 2 * c);
            state.captureRing.Push(frame);
            from = from + 1 == ring.frames ? 0 : from + 1;
        }
        ring.position = from;
    }
}

void RenderBlock(SoftwareDeviceState& state, uint32_t count) {
    float mix[kBlockFrames * kRingChannels] = {};
    float voiceOut[kBlockFrames];
    VoiceBuffer& ring = state.buffers[kRingSlot];
    if (ring.live && ring.state == PlayState::kPlaying) RenderRing(state, ring, mix, count);
    for (uint32_t slot = 0; slot < kMaxVoiceBuffers; ++slot) {
        VoiceBuffer& voice = state.buffers[slot];
        if (!voice.live || voice.state != PlayState::kPlaying) continue;
        RenderVoice(voice, voiceOut, count);
        for (uint32_t c = 0; c < kSpeakerBins; ++c) {
            const float gain = voice.gains[c];
            if (gain == 0) continue;
            for (uint32_t i = 0; i < count; ++i) mix[i * kRingChannels + c] += voiceOut[i] * gain;
        }
    }
    for (uint32_t i = 0; i < count; ++i) {
        int16_t out[kRingChannels];
        for (uint32_t c = 0; c < kRingChannels; ++c) out[c] = Saturate(mix[i * kRingChannels + c]);
        state.captureMix.Push(out);
        const float centre = kDownmix * out[kBinCenter];
        const int16_t stereo[2] = {
            Saturate(out[kBinFrontLeft] + centre + kDownmix * out[kBinBackLeft]),
            Saturate(out[kBinFrontRight] + centre + kDownmix * out[kBinBackRight])};
        state.captureStereo.Push(stereo);
    }
}

}  // namespace

float LevelGain(int32_t level) {
    if (level <= kLevelSilent) return 0;
    if (level == kLevelUnity) return 1;
    return static_cast<float>(std::pow(10.0, level / 2000.0));
}

float LowPassAlpha(uint32_t mode, uint32_t coefficient) {
    if (mode != kLowPassMode || coefficient == 0) return 0;
    const double cutoff = 32.0 * std::exp2((static_cast<double>(coefficient) - 33'181.0) / 4'096.0);
    return static_cast<float>(1.0 - std::exp(-2.0 * M_PI * cutoff / kOutputRate));
}

void RenderToClockLocked(SoftwareDeviceState& state) {
    const int64_t elapsed = kernel::ClockNow() - state.openTime;
    if (elapsed <= 0) return;
    const uint64_t due = static_cast<uint64_t>(static_cast<unsigned __int128>(elapsed) * kOutputRate /
                                               kernel::kClockUnitsPerSecond);
    while (state.rendered < due) {
        const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(due - state.rendered, kBlockFrames));
        RenderBlock(state, count);
        state.rendered += count;
    }
}

// ---------------------------------------------------------------- capture

size_t SoundCapture::Available(CaptureStream stream) {
    SoftwareDeviceState& s = *m_device.m_state;
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.open) RenderToClockLocked(s);
    return s.CaptureOf(stream).count;
}

size_t SoundCapture::Read(CaptureStream stream, int16_t* out, size_t frames) {
    SoftwareDeviceState& s = *m_device.m_state;
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.open) RenderToClockLocked(s);
    CaptureRing& ring = s.CaptureOf(stream);
    if (out == nullptr) return 0;
    const size_t n = std::min(frames, ring.count);
    for (size_t i = 0; i < n; ++i) {
        const size_t at = (ring.head + i) % ring.capacity;
        std::copy_n(&ring.samples[at * ring.channels], ring.channels, out + i * ring.channels);
    }
    if (n > 0) ring.head = (ring.head + n) % ring.capacity;
    ring.count -= n;
    return n;
}

void SoundCapture::Clear() {
    SoftwareDeviceState& s = *m_device.m_state;
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.open) RenderToClockLocked(s);
    for (CaptureRing* ring : {&s.captureRing, &s.captureMix, &s.captureStereo}) {
        ring->head = ring->count = 0;
        ring->dropped = 0;
    }
}

uint64_t SoundCapture::Dropped(CaptureStream stream) {
    SoftwareDeviceState& s = *m_device.m_state;
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.open) RenderToClockLocked(s);
    return s.CaptureOf(stream).dropped;
}

bool SoundCapture::WriteWav(CaptureStream stream, const std::string& path) {
    SoftwareDeviceState& s = *m_device.m_state;
    std::vector<int16_t> samples;
    uint32_t rate = kOutputRate;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        if (s.open) RenderToClockLocked(s);
        const CaptureRing& ring = s.CaptureOf(stream);
        samples.reserve(ring.count * ring.channels);
        for (size_t i = 0; i < ring.count; ++i) {
            const size_t at = (ring.head + i) % ring.capacity;
            samples.insert(samples.end(), &ring.samples[at * ring.channels],
                           &ring.samples[at * ring.channels] + ring.channels);
        }
        const VoiceBuffer& buffer = s.buffers[kRingSlot];
        if (stream == CaptureStream::kRing && buffer.live) rate = buffer.rate;
    }
    return WritePcm16Wave(path, Channels(stream), rate, samples.data(), samples.size() / Channels(stream));
}

}  // namespace platform::sound
