// The software device's renderer and capture: voices decoded, resampled,
// filtered and mixed in float, then rounded into the 16-bit output.
#include <algorithm>
#include <array>
#include <cmath>

#include "platform/kernel/clock.h"
#include "platform/sound/softwaredevice.h"
#include "platform/sound/softwaredevicestate.h"
#include "platform/sound/wavefile.h"

namespace platform::sound {

namespace {

constexpr uint32_t kBlockFrames = 256;
// The most source frames one block of output passes over, plus the one
// interpolated towards.
constexpr uint32_t kMaxSourceFrames = kBlockFrames * (kMaxVoiceRate / kOutputRate + 1) + 2;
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

// Frame i of a mono voice.
int32_t Sample(const VoiceBuffer& voice, uint32_t frame) {
    if (voice.kind == BufferKind::kPcm16) return Load16(voice.data + static_cast<size_t>(frame) * kPcmFrameBytes);
    int16_t block[kAdpcmBlockFrames];
    DecodeAdpcmBlock(voice.data + static_cast<size_t>(frame / kAdpcmBlockFrames) * kAdpcmBlockBytes, block);
    return block[frame % kAdpcmBlockFrames];
}

// The frame that follows `frame` for interpolation: the loop's start at the
// end of a looping region, the last frame held at the end of a one-shot.
uint32_t NextFrame(const VoiceBuffer& voice, uint32_t frame) {
    if (voice.looping && frame + 1 == voice.RegionEnd()) return voice.RegionStart();
    return std::min(frame + 1, voice.frames - 1);
}

// A looping voice's position counted on past its region's end, wrapped back
// into the region.
uint32_t LoopedPosition(const VoiceBuffer& voice, uint64_t position) {
    const uint32_t end = voice.RegionEnd();
    if (position < end) return static_cast<uint32_t>(position);
    const uint32_t start = voice.RegionStart();
    return static_cast<uint32_t>(start + (position - end) % (end - start));
}

// The source frames a voice passes over from `position`, in play order (the
// loop's start after its end; a one-shot's last frame held after its end),
// as floats.
void FillSource(VoiceBuffer& voice, uint32_t position, float* out, uint32_t count) {
    const uint32_t end = voice.looping ? voice.RegionEnd() : voice.frames;
    uint32_t done = 0;
    while (done < count) {
        if (position >= end) {
            if (!voice.looping) {
                std::fill(out + done, out + count, static_cast<float>(Sample(voice, voice.frames - 1)));
                return;
            }
            position = voice.RegionStart();
        }
        const uint32_t run = std::min(count - done, end - position);
        if (voice.kind == BufferKind::kPcm16) {
            const uint8_t* p = voice.data + static_cast<size_t>(position) * kPcmFrameBytes;
            for (uint32_t r = 0; r < run; ++r) out[done + r] = Load16(p + 2 * r);
        } else {
            // Whole blocks of the run at once; a block that two renders share
            // is decoded by each, which costs less than keeping it.
            int16_t decoded[kMaxSourceFrames + 2 * kAdpcmBlockFrames];
            const uint32_t first = position / kAdpcmBlockFrames;
            const uint32_t last = (position + run - 1) / kAdpcmBlockFrames;
            DecodeAdpcmBlocks(voice.data + static_cast<size_t>(first) * kAdpcmBlockBytes, last - first + 1, decoded);
            const int16_t* from = decoded + position % kAdpcmBlockFrames;
            for (uint32_t r = 0; r < run; ++r) out[done + r] = from[r];
        }
        done += run;
        position += run;
    }
}

// Renders a mono voice into `out` (count frames, the rest of the block
// silent): its source frames are gathered first, then stepped through with
// the exact phase. Frames after a one-shot ends are silent; the voice then
// stops with its cursor at 0.
void RenderVoice(VoiceBuffer& voice, float* out, uint32_t count) {
    if (voice.looping) voice.position = LoopedPosition(voice, voice.position);
    // The frames passed over, plus the one interpolated towards.
    const uint64_t reach = voice.phase + static_cast<uint64_t>(voice.rate) * count;
    const uint32_t span = static_cast<uint32_t>(reach / kOutputRate) + 2;
    float source[kMaxSourceFrames];
    FillSource(voice, voice.position, source, span);

    uint32_t played = count;
    if (!voice.looping) {
        // The output frame after which the position reaches the end.
        const uint64_t left = voice.frames - voice.position;
        const uint64_t needed = left * kOutputRate - voice.phase;
        played = static_cast<uint32_t>(std::min<uint64_t>(count, (needed + voice.rate - 1) / voice.rate));
    }
    // The rate as whole frames and a remainder, so that the phase carried
    // from frame to frame needs no division.
    const uint32_t whole = voice.rate / kOutputRate;
    const uint32_t part = voice.rate % kOutputRate;
    uint32_t phase = voice.phase;
    uint32_t k = 0;
    for (uint32_t i = 0; i < played; ++i) {
        const float s0 = source[k];
        out[i] = s0 + (source[k + 1] - s0) * (static_cast<float>(PhaseFraction(phase)) * kPhaseScale);
        phase += part;
        const uint32_t carry = phase >= kOutputRate ? 1 : 0;
        phase -= carry * kOutputRate;
        k += whole + carry;
    }
    if (voice.lowPassA != 0) {
        const float a = voice.lowPassA;
        float y = voice.lowPassY;
        for (uint32_t i = 0; i < played; ++i) out[i] = y += a * (out[i] - y);
        voice.lowPassY = y;
    }
    std::fill(out + played, out + kBlockFrames, 0.0f);
    if (!voice.looping && voice.position + static_cast<uint64_t>(k) >= voice.frames) {
        voice.state = PlayState::kStopped;
        voice.position = voice.phase = 0;
        return;
    }
    voice.phase = phase;
    voice.position = voice.looping ? LoopedPosition(voice, static_cast<uint64_t>(voice.position) + k) : voice.position + k;
}

// Mixes the ring into the block and captures each ring frame it consumes.
void RenderRing(SoftwareDeviceState& state, VoiceBuffer& ring, float (*mix)[kBlockFrames], uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* f0 = ring.data + static_cast<size_t>(ring.position) * kRingFrameBytes;
        const uint8_t* f1 = ring.data + static_cast<size_t>(NextFrame(ring, ring.position)) * kRingFrameBytes;
        const float fraction = static_cast<float>(PhaseFraction(ring.phase)) * kPhaseScale;
        for (uint32_t c = 0; c < kRingChannels; ++c) {
            const float s0 = Load16(f0 + 2 * c);
            const float x = s0 + (Load16(f1 + 2 * c) - s0) * fraction;
            mix[c][i] += x * ring.gains[c];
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

// The reverb's return levels: effects 2..5 feed front left, front right,
// back left and back right, as level x full scale.
std::array<float, kSpeakerBins> ReturnGains(const SoftwareDeviceState& state) {
    static constexpr uint32_t kReturnBins[] = {kBinFrontLeft, kBinFrontRight, kBinBackLeft, kBinBackRight};
    std::array<float, kSpeakerBins> gains{};
    for (uint32_t e = kFirstReturnEffect; e <= kLastReturnEffect; ++e) {
        const int32_t word = static_cast<int32_t>(state.effectWords[e][kEffectLevelOffset / 4]);
        gains[kReturnBins[e - kFirstReturnEffect]] = static_cast<float>(word) / static_cast<float>(kEffectLevelFullScale);
    }
    return gains;
}

void RenderBlock(SoftwareDeviceState& state, uint32_t count) {
    // One plane per channel, so that adding a voice is a plain vector loop.
    float mix[kRingChannels][kBlockFrames] = {};
    float voiceOut[kBlockFrames];
    float send[kBlockFrames] = {};
    const std::array<float, kSpeakerBins> returns = ReturnGains(state);
    const bool reverb = !state.reverb.Silent() && std::any_of(returns.begin(), returns.end(), [](float g) { return g != 0; });
    VoiceBuffer& ring = state.buffers[kRingSlot];
    if (ring.live && ring.state == PlayState::kPlaying) RenderRing(state, ring, mix, count);
    for (uint32_t slot = 0; slot < kMaxVoiceBuffers; ++slot) {
        VoiceBuffer& voice = state.buffers[slot];
        if (!voice.live || voice.state != PlayState::kPlaying) continue;
        RenderVoice(voice, voiceOut, count);
        for (uint32_t c = 0; c < kSpeakerBins; ++c) {
            const float gain = voice.gains[c];
            if (gain == 0) continue;
            // Whole blocks: a fixed count the compiler turns into vector code.
            float* plane = mix[c];
            for (uint32_t i = 0; i < kBlockFrames; ++i) plane[i] += voiceOut[i] * gain;
        }
        if (reverb && voice.sendGain != 0)
            for (uint32_t i = 0; i < kBlockFrames; ++i) send[i] += voiceOut[i] * voice.sendGain;
    }
    if (reverb) {
        float wet[kBlockFrames];
        state.reverb.Process(send, wet, count);
        for (uint32_t c = 0; c < kSpeakerBins; ++c)
            if (returns[c] != 0)
                for (uint32_t i = 0; i < count; ++i) mix[c][i] += wet[i] * returns[c];
    }
    int16_t stereo[kBlockFrames][2];
    int16_t six[kBlockFrames][kRingChannels];
    for (uint32_t i = 0; i < count; ++i) {
        int16_t* out = six[i];
        for (uint32_t c = 0; c < kRingChannels; ++c) out[c] = Saturate(mix[c][i]);
        state.captureMix.Push(out);
        const float centre = kDownmix * out[kBinCenter];
        stereo[i][0] = Saturate(out[kBinFrontLeft] + centre + kDownmix * out[kBinBackLeft]);
        stereo[i][1] = Saturate(out[kBinFrontRight] + centre + kDownmix * out[kBinBackRight]);
        state.captureStereo.Push(stereo[i]);
    }
    if (state.host != nullptr) QueueHostOutput(state.host, six[0], stereo[0], count);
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
