// The software device's calls: checking each request and changing the stored
// state; softwaredevicerender.cpp turns that state into output.
#include "platform/sound/softwaredevice.h"

#include <cstdio>
#include <new>

#include "platform/kernel/clock.h"
#include "platform/sound/softwaredevicestate.h"

namespace platform::sound {

namespace {

// At 48,000 output frames a second, one period is 240 frames, which fits in a single 256-frame
// block of the renderer.
constexpr int64_t kRenderPeriod = 5 * kernel::kClockUnitsPerMillisecond;
// Handles carry the slot in their low 16 bits (plus one, so 0 names nothing)
// and the slot's generation above, so a released handle stays unknown.
constexpr uint32_t kSlotBits = 16;

// Slot 0 at generation 1 gives 65537, and the same slot at generation 2 gives 131073.
BufferHandle MakeHandle(uint32_t slot, uint32_t generation) {
    return (static_cast<BufferHandle>(generation) << kSlotBits) | (slot + 1);
}

// The live buffer a handle names, or null.
VoiceBuffer* Find(SoftwareDeviceState& state, BufferHandle handle) {
    // Low bits of 0 wrap to a huge slot number here, so the range check below turns them away
    // before the array is indexed.
    const uint64_t slot = (handle & ((1u << kSlotBits) - 1)) - 1;
    if (handle == kNoBuffer || slot >= kSlotCount) return nullptr;
    VoiceBuffer& buffer = state.buffers[slot];
    // Comparing the whole handle catches a stale one: after slot 0 is reused at generation 2, the
    // old 65537 no longer equals 131073.
    if (!buffer.live || MakeHandle(static_cast<uint32_t>(slot), buffer.generation) != handle) return nullptr;
    return &buffer;
}

// Holds the device lock for a call and renders up to now first, so a call
// lands on the exact output frame the clock says.
class CallScope {
public:
    // Rendering comes before the caller's change, so frames already due keep the old state. A call
    // 10 ms after Open first renders frames 0 to 479, and its change is heard from frame 480.
    explicit CallScope(SoftwareDeviceState& state) : m_guard(state.lock), m_state(state) {
        if (state.open) RenderToClockLocked(state);
    }
    bool Open() const { return m_state.open; }

private:
    // Declared first so that the lock is held before the constructor body reads the state. The
    // mutex is not recursive: code inside a scope must not call a public method that locks again.
    std::lock_guard<std::mutex> m_guard;
    SoftwareDeviceState& m_state;
};

enum class Applies : uint8_t { kAny, kVoices };

// Bytes to frames for a size, cursor or region edge of the buffer's format.
uint32_t BytesToFrames(const VoiceBuffer& buffer, uint32_t bytes) {
    // ADPCM can only be entered at a block, so the division comes first and a size inside a block
    // rounds down to that block's first frame.
    return buffer.kind == BufferKind::kAdpcm ? bytes / kAdpcmBlockBytes * kAdpcmBlockFrames
                                             : bytes / buffer.FrameBytes();
}

// Runs one buffer call: under the lock, after rendering up to now, on the
// live buffer the handle names. kNotApplicable for the ring where the call
// is for voices only.
template <typename Action>
Result OnBuffer(SoftwareDeviceState& state, BufferHandle handle, Applies applies, Action action) {
    // The checks run in a fixed order: open, handle, kind, then the action's own arguments. The
    // action runs with the lock held, and its buffer reference must not be kept after it returns.
    CallScope scope(state);
    if (!scope.Open()) return Result::kNotOpen;
    VoiceBuffer* buffer = Find(state, handle);
    if (buffer == nullptr) return Result::kBadHandle;
    if (applies == Applies::kVoices && buffer->kind == BufferKind::kRing) return Result::kNotApplicable;
    return action(*buffer);
}

// Must pass before BinSlot's answer is used as an index into levels or headroom.
bool ValidBin(uint32_t bin) { return BinSlot(bin) < kBinSlots; }

void InitBuffer(VoiceBuffer& buffer, BufferKind kind, uint32_t rate) {
    // The generation is carried over the reset below. If it restarted, handles from an earlier use
    // of the slot would name the new buffer.
    const uint32_t generation = buffer.generation + 1;
    buffer = VoiceBuffer{};
    buffer.live = true;
    buffer.generation = generation;
    buffer.kind = kind;
    buffer.rate = rate;
    const bool ring = kind == BufferKind::kRing;
    // The ring is heard at full level on the speaker bins from the start, while a voice stays
    // silent until SetBinLevels raises it.
    for (uint32_t slot = 0; slot < kBinSlots; ++slot)
        buffer.levels[slot] = ring && slot < kSpeakerBins ? kLevelUnity : kLevelSilent;
    // The renderer reads only the linear gains, so they have to be refreshed wherever the levels
    // change.
    for (uint32_t k = 0; k < kSpeakerBins; ++k) buffer.gains[k] = LevelGain(buffer.levels[k]);
    buffer.sendGain = 0;
}

}  // namespace

SoftwareDevice::SoftwareDevice(const SoftwareDeviceConfig& config)
    : m_state(std::make_unique<SoftwareDeviceState>()) {
    m_state->config = config;
}

// Runs before the members are destroyed, so the render thread is joined while the state it uses
// still exists. On a closed device Release just answers kNotOpen.
SoftwareDevice::~SoftwareDevice() { Release(); }

void SoftwareDevice::Configure(const SoftwareDeviceConfig& config) {
    std::lock_guard<std::mutex> guard(m_state->lock);
    m_state->config = config;
}

// Works in stages: the state is reset and marked open under the lock, on-demand mode returns
// there, and thread mode then starts its thread and tries the host output. If the thread cannot
// start, the device is closed again.
Result SoftwareDevice::Open() {
    SoftwareDeviceState& s = *m_state;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        if (s.open) return Result::kNotOpen;
        try {
            // Memory is taken before anything else changes, so running out leaves the device
            // closed, with all three streams shrunk to nothing.
            s.captureRing.Reset(6, s.config.captureFrames);
            s.captureMix.Reset(6, s.config.captureFrames);
            s.captureStereo.Reset(2, s.config.captureFrames);
        } catch (const std::bad_alloc&) {
            s.captureRing.Reset(6, 0);
            s.captureMix.Reset(6, 0);
            s.captureStereo.Reset(2, 0);
            return Result::kFailed;
        }
        // Only the live flag is cleared. The generations stay, so handles from before this Open do
        // not match when their slots are used again.
        for (VoiceBuffer& buffer : s.buffers) buffer.live = false;
        s.liveVoices = 0;
        s.headroom = {};
        s.listener = ListenerParameters{};
        s.effectWords = {};
        // Silent until the listener parameters are first set.
        ListenerParameters off;
        off.room = kLevelSilent;
        s.reverb.Configure(off);
        // The rendered count and the open time belong together: the renderer compares this count
        // with the frames due since openTime, so both must restart at once.
        s.rendered = 0;
        s.openTime = kernel::ClockNow();
        s.open = true;
        if (s.config.mode != RenderMode::kThread) return Result::kOk;
        // A stop still set from an earlier Release would end the new thread at its first wait.
        s.stop.Reset();
        s.tick.Arm(s.openTime + kRenderPeriod, kRenderPeriod);
    }
    // Started outside the lock: the thread takes it for each block.
    kernel::ThreadHandle thread = kernel::StartThread(&SoftwareDevice::RenderThread,
                                                      reinterpret_cast<uintptr_t>(this), 0,
                                                      kernel::kThreadPriorityTimeCritical);
    std::lock_guard<std::mutex> guard(s.lock);
    if (thread == nullptr) {
        s.tick.Disarm();
        s.open = false;
        return Result::kFailed;
    }
    s.thread = thread;
    // Having no host output is not a failure: Open still succeeds, and the renderer skips a null
    // host.
    if (s.config.hostOutput) {
        char why[160] = "";
        s.host = OpenHostOutput(kOutputRate, why, sizeof why);
        // Said once a process: the device opens again with every start of
        // the sound system, and the answer will not change.
        static bool told = false;
        if (s.host == nullptr && !told) {
            told = true;
            std::printf("sound: no host audio output (%s); the mix goes to the capture only\n", why);
        }
    }
    return Result::kOk;
}

uint32_t SoftwareDevice::RenderThread(uintptr_t self) {
    SoftwareDeviceState& s = *reinterpret_cast<SoftwareDevice*>(self)->m_state;
    kernel::Waitable* const objects[] = {&s.stop, &s.tick};
    // Index 1 is the tick. The stop object, or any other answer, ends the thread.
    while (kernel::WaitAny(objects, 2, kernel::kWaitInfinite) == 1) {
        std::lock_guard<std::mutex> guard(s.lock);
        // The amount rendered comes from the clock, not from the number of ticks, so a late
        // wake-up catches up. After a 12 ms gap, 576 frames are due and go out as blocks of 256,
        // 256 and 64.
        if (s.open) RenderToClockLocked(s);
    }
    return 0;
}

Result SoftwareDevice::Release() {
    SoftwareDeviceState& s = *m_state;
    kernel::ThreadHandle thread;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        if (!s.open) return Result::kNotOpen;
        // Brings the captures up to the moment of release. They are not emptied here, so waiting
        // frames can still be read from the closed device.
        RenderToClockLocked(s);
        // The handle is moved out under the lock, so only one caller can join and close it. The
        // join itself must happen without the lock, because the thread may be waiting for that
        // lock and would then never finish.
        thread = s.thread;
        s.thread = nullptr;
    }
    // The thread stops before anything it renders goes away.
    if (thread != nullptr) {
        s.stop.Set();
        kernel::JoinThread(thread, kernel::kWaitInfinite);
        kernel::CloseThread(thread);
        s.tick.Disarm();
    }
    std::lock_guard<std::mutex> guard(s.lock);
    CloseHostOutput(s.host);
    s.host = nullptr;
    for (VoiceBuffer& buffer : s.buffers) {
        buffer.live = false;
        // The samples belong to the caller, so the pointer is dropped and nothing is freed.
        buffer.data = nullptr;
    }
    s.liveVoices = 0;
    s.open = false;
    return Result::kOk;
}

Result SoftwareDevice::SetMixBinHeadroom(uint32_t bin, uint32_t headroom) {
    CallScope scope(*m_state);
    if (!scope.Open()) return Result::kNotOpen;
    if (!ValidBin(bin)) return Result::kBadArgument;
    // Kept for MixBinHeadroom to read back; the mix does not apply it.
    m_state->headroom[BinSlot(bin)] = headroom;
    return Result::kOk;
}

Result SoftwareDevice::LoadEffectsProgram(const void* blob, size_t size, EffectLocations* locations) {
    CallScope scope(*m_state);
    if (!scope.Open()) return Result::kNotOpen;
    // The blob's contents are not read: every non-empty one gets the same fixed locations.
    if (blob == nullptr || size == 0 || locations == nullptr) return Result::kBadArgument;
    *locations = EffectLocations{0, 6};
    return Result::kOk;
}

Result SoftwareDevice::SetReverbParameters(const ListenerParameters& parameters) {
    CallScope scope(*m_state);
    if (!scope.Open()) return Result::kNotOpen;
    // The copy is what ReverbParameters gives back; the reverb takes its own settings from the
    // same values.
    m_state->listener = parameters;
    m_state->reverb.Configure(parameters);
    return Result::kOk;
}

Result SoftwareDevice::WriteEffectParameter(uint32_t effect, uint32_t offset, uint32_t value) {
    CallScope scope(*m_state);
    if (!scope.Open()) return Result::kNotOpen;
    // The offset counts bytes but must fall on a 32-bit word: offset 8 is word 2, and offset 6 is
    // refused.
    if (effect >= kEffectCount || offset >= kEffectParameterBytes || offset % 4 != 0) return Result::kBadArgument;
    m_state->effectWords[effect][offset / 4] = value;
    return Result::kOk;
}

Result SoftwareDevice::CreateBuffer(VoiceClass voiceClass, BufferHandle* buffer) {
    CallScope scope(*m_state);
    if (!scope.Open()) return Result::kNotOpen;
    if (buffer == nullptr || (voiceClass != VoiceClass::kAdpcm && voiceClass != VoiceClass::kPcm16))
        return Result::kBadArgument;
    for (uint32_t slot = 0; slot < kMaxVoiceBuffers; ++slot) {
        VoiceBuffer& record = m_state->buffers[slot];
        if (record.live) continue;
        // At the output rate the voice advances one source frame per output frame until SetRate
        // changes it.
        InitBuffer(record, voiceClass == VoiceClass::kAdpcm ? BufferKind::kAdpcm : BufferKind::kPcm16, kOutputRate);
        ++m_state->liveVoices;
        *buffer = MakeHandle(slot, record.generation);
        return Result::kOk;
    }
    return Result::kOutOfBuffers;
}

Result SoftwareDevice::CreateRing(uint32_t rate, BufferHandle* buffer) {
    CallScope scope(*m_state);
    if (!scope.Open()) return Result::kNotOpen;
    if (buffer == nullptr || rate < kMinVoiceRate || rate > kMaxVoiceRate) return Result::kBadArgument;
    // The ring has a slot of its own, so it never competes with voices, and a second ring is
    // refused until the first is released.
    VoiceBuffer& record = m_state->buffers[kRingSlot];
    if (record.live) return Result::kOutOfBuffers;
    InitBuffer(record, BufferKind::kRing, rate);
    *buffer = MakeHandle(kRingSlot, record.generation);
    return Result::kOk;
}

Result SoftwareDevice::ReleaseBuffer(BufferHandle handle) {
    SoftwareDeviceState& s = *m_state;
    return OnBuffer(s, handle, Applies::kAny, [&s](VoiceBuffer& buffer) {
        if (buffer.kind != BufferKind::kRing) --s.liveVoices;
        // Clearing live is enough to make the handle unknown; the generation moves on when the
        // slot is next filled. Since the lock is held, the renderer no longer reads the samples
        // once this call returns.
        buffer.live = false;
        buffer.state = PlayState::kStopped;
        buffer.data = nullptr;
        return Result::kOk;
    });
}

Result SoftwareDevice::AttachSamples(BufferHandle handle, const void* data, uint32_t bytes) {
    return OnBuffer(*m_state, handle, Applies::kAny, [&](VoiceBuffer& buffer) {
        if (data == nullptr || bytes == 0 || bytes % buffer.FrameBytes() != 0) return Result::kBadArgument;
        // A paused buffer is refused too, because its cursor still points into the old samples.
        if (buffer.state != PlayState::kStopped) return Result::kNotApplicable;
        // Only the pointer is kept. The caller must leave the memory in place until the buffer or
        // device is released or other samples are attached.
        buffer.data = static_cast<const uint8_t*>(data);
        buffer.bytes = bytes;
        buffer.frames = BytesToFrames(buffer, bytes);
        // The old loop and cursor were measured in the previous samples and could lie beyond the
        // end of these.
        buffer.hasLoop = false;
        buffer.loopStart = buffer.loopEnd = 0;
        buffer.position = buffer.phase = 0;
        return Result::kOk;
    });
}

Result SoftwareDevice::SetLoop(BufferHandle handle, uint32_t offset, uint32_t length) {
    return OnBuffer(*m_state, handle, Applies::kVoices, [&](VoiceBuffer& buffer) {
        if (offset == 0 && length == 0) {
            buffer.hasLoop = false;
            return Result::kOk;
        }
        const uint32_t unit = buffer.FrameBytes();
        // The sum is taken in 64 bits. In 32 bits, offset 0xFFFFFFF0 plus length 0x20 would wrap
        // to 0x10 and pass as a small region.
        if (length == 0 || offset % unit != 0 || length % unit != 0 ||
            static_cast<uint64_t>(offset) + length > buffer.bytes)
            return Result::kBadArgument;
        buffer.hasLoop = true;
        buffer.loopStart = BytesToFrames(buffer, offset);
        // The end is exclusive: for 16-bit mono, offset 400 and length 800 give frames 200 up to
        // but not including 600. A cursor already past the new end is wrapped by the next render
        // of a looping voice.
        buffer.loopEnd = BytesToFrames(buffer, offset + length);
        return Result::kOk;
    });
}

Result SoftwareDevice::SetPlayCursor(BufferHandle handle, uint32_t bytes) {
    return OnBuffer(*m_state, handle, Applies::kAny, [&](VoiceBuffer& buffer) {
        // The end itself is refused, which keeps the position below the frame count as the
        // renderer needs. With no samples attached, even 0 fails.
        if (bytes >= buffer.bytes || bytes % buffer.FrameBytes() != 0) return Result::kBadArgument;
        buffer.position = BytesToFrames(buffer, bytes);
        buffer.phase = 0;
        return Result::kOk;
    });
}

Result SoftwareDevice::GetPlayCursor(BufferHandle handle, uint32_t* bytes) {
    return OnBuffer(*m_state, handle, Applies::kAny, [&](VoiceBuffer& buffer) {
        // For ADPCM the answer rounds down to the start of the block being played. A one-shot that
        // has run out reads 0.
        if (bytes == nullptr) return Result::kBadArgument;
        *bytes = buffer.kind == BufferKind::kAdpcm ? buffer.position / kAdpcmBlockFrames * kAdpcmBlockBytes
                                                   : buffer.position * buffer.FrameBytes();
        return Result::kOk;
    });
}

Result SoftwareDevice::Start(BufferHandle handle, bool loop) {
    return OnBuffer(*m_state, handle, Applies::kAny, [&](VoiceBuffer& buffer) {
        // The ring must be started looping because its renderer always wraps at the end.
        if (buffer.data == nullptr || (buffer.kind == BufferKind::kRing && !loop)) return Result::kNotApplicable;
        // A stopped buffer must not begin with the filter's memory of its last sound, whereas a
        // paused one carries on with it. The cursor is left alone, so play begins wherever it
        // stands.
        if (buffer.state == PlayState::kStopped) buffer.lowPassY = 0;
        buffer.state = PlayState::kPlaying;
        buffer.looping = loop;
        return Result::kOk;
    });
}

Result SoftwareDevice::Stop(BufferHandle handle) {
    return OnBuffer(*m_state, handle, Applies::kAny, [](VoiceBuffer& buffer) {
        // The cursor stays where it is, so a later Start goes on from there unless SetPlayCursor
        // moves it.
        buffer.state = PlayState::kStopped;
        return Result::kOk;
    });
}

Result SoftwareDevice::Pause(BufferHandle handle) {
    return OnBuffer(*m_state, handle, Applies::kVoices, [](VoiceBuffer& buffer) {
        // A stopped voice stays stopped and the call still succeeds; otherwise a later Resume
        // would start it.
        if (buffer.state == PlayState::kPlaying) buffer.state = PlayState::kPaused;
        return Result::kOk;
    });
}

Result SoftwareDevice::Resume(BufferHandle handle) {
    return OnBuffer(*m_state, handle, Applies::kVoices, [](VoiceBuffer& buffer) {
        if (buffer.state == PlayState::kPaused) buffer.state = PlayState::kPlaying;
        return Result::kOk;
    });
}

Result SoftwareDevice::IsPlaying(BufferHandle handle, bool* playing) {
    return OnBuffer(*m_state, handle, Applies::kAny, [&](VoiceBuffer& buffer) {
        if (playing == nullptr) return Result::kBadArgument;
        *playing = buffer.state == PlayState::kPlaying;
        return Result::kOk;
    });
}

Result SoftwareDevice::SetRate(BufferHandle handle, uint32_t hz) {
    return OnBuffer(*m_state, handle, Applies::kVoices, [&](VoiceBuffer& buffer) {
        // The upper limit also protects memory: the renderer's source array is sized from
        // kMaxVoiceRate. The phase needs no change, as it counts in 1/48,000 of a source frame
        // whatever the rate.
        if (hz < kMinVoiceRate || hz > kMaxVoiceRate) return Result::kBadArgument;
        buffer.rate = hz;
        return Result::kOk;
    });
}

Result SoftwareDevice::SetBinLevels(BufferHandle handle, const BinLevel* levels, size_t count) {
    return OnBuffer(*m_state, handle, Applies::kAny, [&](VoiceBuffer& buffer) {
        if ((levels == nullptr && count != 0) || count > kMaxBinsPerBuffer) return Result::kBadArgument;
        const uint32_t binLimit = buffer.kind == BufferKind::kRing ? kSpeakerBins : kBinEffectSend1 + 1;
        // All entries are checked before any is stored, so one bad entry leaves every level as it
        // was.
        for (size_t i = 0; i < count; ++i) {
            if (levels[i].bin >= binLimit || !ValidBin(levels[i].bin) || levels[i].level < kLevelSilent ||
                levels[i].level > kLevelUnity)
                return Result::kBadArgument;
        }
        // Bins not in the list keep their levels, and when a bin appears twice the later entry
        // wins.
        for (size_t i = 0; i < count; ++i) {
            const uint32_t slot = BinSlot(levels[i].bin);
            if (slot >= kBinSlots) continue;  // checked above
            buffer.levels[slot] = levels[i].level;
            // Levels are in hundredths of a decibel: -600 becomes 10^(-600/2000), about 0.5.
            if (slot < kSpeakerBins) buffer.gains[slot] = LevelGain(levels[i].level);
            if (levels[i].bin == kBinEffectSend0 && buffer.kind != BufferKind::kRing)
                buffer.sendGain = LevelGain(levels[i].level);
        }
        return Result::kOk;
    });
}

Result SoftwareDevice::SetEnvelope(BufferHandle handle, const Envelope& envelope) {
    return OnBuffer(*m_state, handle, Applies::kVoices, [&](VoiceBuffer& buffer) {
        // Kept for EnvelopeOf to give back; the mix does not apply it.
        buffer.envelope = envelope;
        return Result::kOk;
    });
}

Result SoftwareDevice::SetLowPass(BufferHandle handle, uint32_t mode, uint32_t coefficient, uint32_t word) {
    return OnBuffer(*m_state, handle, Applies::kVoices, [&](VoiceBuffer& buffer) {
        if (coefficient > kLowPassCoefficientMax) return Result::kBadArgument;
        // Read before lowPassA is replaced below. A value of 0 means the filter is off, which is
        // what another mode or a coefficient of 0 gives.
        const bool wasOn = buffer.lowPassA != 0;
        buffer.lowPassMode = mode;
        buffer.lowPassCoefficient = coefficient;
        buffer.lowPassWord = word;
        buffer.lowPassA = LowPassAlpha(mode, coefficient);
        // A filter switched on starts at rest; a changed cutoff keeps its state.
        if (!wasOn) buffer.lowPassY = 0;
        return Result::kOk;
    });
}

// ---------------------------------------------------------------- test side

bool SoftwareDevice::IsOpen() {
    // This and the other plain queries take the lock without a CallScope, so looking at the state
    // does not move the rendering on.
    std::lock_guard<std::mutex> guard(m_state->lock);
    return m_state->open;
}

uint32_t SoftwareDevice::HostChannels() {
    std::lock_guard<std::mutex> guard(m_state->lock);
    return HostOutputChannels(m_state->host);
}

HostOutputCounts SoftwareDevice::HostCounts() {
    std::lock_guard<std::mutex> guard(m_state->lock);
    return GetHostOutputCounts(m_state->host);
}

// The scope's constructor does the rendering and its destructor releases the lock; a closed device
// renders nothing.
void SoftwareDevice::RenderToClock() { CallScope scope(*m_state); }

uint64_t SoftwareDevice::RenderedFrames() {
    std::lock_guard<std::mutex> guard(m_state->lock);
    return m_state->rendered;
}

uint32_t SoftwareDevice::MixBinHeadroom(uint32_t bin) {
    std::lock_guard<std::mutex> guard(m_state->lock);
    return ValidBin(bin) ? m_state->headroom[BinSlot(bin)] : 0;
}

ListenerParameters SoftwareDevice::ReverbParameters() {
    std::lock_guard<std::mutex> guard(m_state->lock);
    // The copy is made before the guard lets go, so the caller never sees half-changed parameters.
    return m_state->listener;
}

uint32_t SoftwareDevice::EffectParameter(uint32_t effect, uint32_t offset) {
    std::lock_guard<std::mutex> guard(m_state->lock);
    // Mirrors the test in WriteEffectParameter, so a refused offset reads as 0, just like a word
    // never written.
    if (effect >= kEffectCount || offset >= kEffectParameterBytes || offset % 4 != 0) return 0;
    return m_state->effectWords[effect][offset / 4];
}

double SoftwareDevice::EffectLevel(uint32_t effect) {
    // EffectParameter takes the lock, so it must not be held here.
    return static_cast<double>(EffectParameter(effect, kEffectLevelOffset)) / kEffectLevelFullScale;
}

bool SoftwareDevice::BinLevelOf(BufferHandle handle, uint32_t bin, int32_t* level) {
    std::lock_guard<std::mutex> guard(m_state->lock);
    const VoiceBuffer* buffer = Find(*m_state, handle);
    // On false, the caller's level is left untouched.
    if (buffer == nullptr || !ValidBin(bin) || level == nullptr) return false;
    *level = buffer->levels[BinSlot(bin)];
    return true;
}

bool SoftwareDevice::EnvelopeOf(BufferHandle handle, Envelope* envelope) {
    std::lock_guard<std::mutex> guard(m_state->lock);
    const VoiceBuffer* buffer = Find(*m_state, handle);
    if (buffer == nullptr || envelope == nullptr) return false;
    *envelope = buffer->envelope;
    return true;
}

uint32_t SoftwareDevice::LiveVoiceBuffers() {
    std::lock_guard<std::mutex> guard(m_state->lock);
    // A running count kept by CreateBuffer and ReleaseBuffer, so any new way to end a voice must
    // lower it too.
    return m_state->liveVoices;
}

}  // namespace platform::sound
