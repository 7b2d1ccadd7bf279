#pragma once

// The software sound device: voices decoded, resampled, filtered and mixed in
// float into a six-channel 16-bit output at 48,000 Hz, whose frames go to a
// capture that tests read (SoundCapture). Every voice's effect-send bin 0
// (bin 11) feeds one reverb (softwarereverb.h) taking the listener
// parameters; its return is added to front left, front right, back left and
// back right scaled by the levels of effects 2..5; it is silent from Open
// until the listener parameters are first set. Bin 12 is stored and
// silent, as are the other effect words (effect 7's voice-chat level).
//
// Time: the device follows the kernel clock (platform/kernel/clock.h) and
// nothing else. t seconds after Open it has rendered exactly
// floor(48,000 t) output frames. In on-demand mode nothing renders by itself:
// every device call and capture read first renders up to the clock's now, so
// under the manual clock a test decides exactly what is rendered. In thread
// mode a thread of the device also renders, in 5 ms blocks on the clock's
// absolute schedule; what is rendered still depends only on the clock.
//
// One lock guards the device; rendering holds it. Any thread may call.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/sound/hostoutput.h"
#include "platform/sound/sound.h"

namespace platform::sound {

enum class RenderMode : uint8_t { kOnDemand, kThread };

struct SoftwareDeviceConfig {
    RenderMode mode = RenderMode::kThread;
    // Frames each capture stream holds until read; frames beyond are dropped
    // (and counted). 0 captures nothing.
    size_t captureFrames = 0;
    // Thread mode: also plays the mix on the host's audio output (six
    // channels, or the stereo downmix) when the host offers a device; the
    // first open that finds none says so once. On-demand mode: ignored.
    bool hostOutput = false;
};

enum class CaptureStream : uint8_t {
    kRing,    // the ring frames as consumed (6 channels, at the ring's rate)
    kMix,     // the final mix (6 channels, 48,000 Hz)
    kStereo,  // L = FL + 0.7071 C + 0.7071 BL, R = FR + 0.7071 C + 0.7071 BR (48,000 Hz)
};

class SoftwareDevice;
struct SoftwareDeviceState;

// What the device has put out since it was opened, frames oldest first. Each
// read renders up to the clock's now first.
class SoundCapture {
public:
    static uint16_t Channels(CaptureStream stream) { return stream == CaptureStream::kStereo ? 2 : 6; }

    // Frames waiting in the stream.
    size_t Available(CaptureStream stream);
    // Moves up to `frames` frames (Channels() samples each) into `out`;
    // answers how many.
    size_t Read(CaptureStream stream, int16_t* out, size_t frames);
    // Forgets every waiting frame and the dropped counts.
    void Clear();
    // Frames that found the stream full since the open or the last Clear.
    uint64_t Dropped(CaptureStream stream);
    // Writes the waiting frames (without taking them) to a 16-bit WAVE file
    // at the stream's rate; false when the file cannot be written.
    bool WriteWav(CaptureStream stream, const std::string& path);

private:
    friend class SoftwareDevice;
    explicit SoundCapture(SoftwareDevice& device) : m_device(device) {}
    SoftwareDevice& m_device;
};

class SoftwareDevice final : public Device {
public:
    explicit SoftwareDevice(const SoftwareDeviceConfig& config = {});
    ~SoftwareDevice() override;  // releases the device when open
    SoftwareDevice(const SoftwareDevice&) = delete;
    SoftwareDevice& operator=(const SoftwareDevice&) = delete;

    // Takes effect at the next Open.
    void Configure(const SoftwareDeviceConfig& config);

    Result Open() override;
    Result Release() override;
    Result SetMixBinHeadroom(uint32_t bin, uint32_t headroom) override;
    Result LoadEffectsProgram(const void* blob, size_t size, EffectLocations* locations) override;
    Result SetReverbParameters(const ListenerParameters& parameters) override;
    Result WriteEffectParameter(uint32_t effect, uint32_t offset, uint32_t value) override;
    Result CreateBuffer(VoiceClass voiceClass, BufferHandle* buffer) override;
    Result CreateRing(uint32_t rate, BufferHandle* buffer) override;
    Result ReleaseBuffer(BufferHandle buffer) override;
    Result AttachSamples(BufferHandle buffer, const void* data, uint32_t bytes) override;
    Result SetLoop(BufferHandle buffer, uint32_t offset, uint32_t length) override;
    Result SetPlayCursor(BufferHandle buffer, uint32_t bytes) override;
    Result GetPlayCursor(BufferHandle buffer, uint32_t* bytes) override;
    Result Start(BufferHandle buffer, bool loop) override;
    Result Stop(BufferHandle buffer) override;
    Result Pause(BufferHandle buffer) override;
    Result Resume(BufferHandle buffer) override;
    Result IsPlaying(BufferHandle buffer, bool* playing) override;
    Result SetRate(BufferHandle buffer, uint32_t hz) override;
    Result SetBinLevels(BufferHandle buffer, const BinLevel* levels, size_t count) override;
    Result SetEnvelope(BufferHandle buffer, const Envelope& envelope) override;
    Result SetLowPass(BufferHandle buffer, uint32_t mode, uint32_t coefficient, uint32_t word) override;

    // ------------------------------------------------ test and tool side
    bool IsOpen();
    // The host output while open: its channels (6 or 2; 0 when none opened)
    // and its counts (zeros when none).
    uint32_t HostChannels();
    HostOutputCounts HostCounts();
    // Renders up to the clock's now (what every call does first).
    void RenderToClock();
    // Output frames rendered since the open; renders nothing.
    uint64_t RenderedFrames();
    SoundCapture& Capture() { return m_capture; }

    // Stored state, read back as written (0 / defaults when never set).
    uint32_t MixBinHeadroom(uint32_t bin);
    ListenerParameters ReverbParameters();
    uint32_t EffectParameter(uint32_t effect, uint32_t offset);
    // The level an effect's word at kEffectLevelOffset stands for
    // (value / kEffectLevelFullScale): the reverb return of effects 2-5, the
    // voice-chat level of effect 7.
    double EffectLevel(uint32_t effect);
    // A buffer's stored levels and envelope; false for an unknown handle or a
    // bin that is not listed.
    bool BinLevelOf(BufferHandle buffer, uint32_t bin, int32_t* level);
    bool EnvelopeOf(BufferHandle buffer, Envelope* envelope);
    // Live voice buffers (the ring not counted).
    uint32_t LiveVoiceBuffers();

private:
    friend class SoundCapture;
    static uint32_t RenderThread(uintptr_t self);

    std::unique_ptr<SoftwareDeviceState> m_state;
    SoundCapture m_capture{*this};
};

}  // namespace platform::sound
