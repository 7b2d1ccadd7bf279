#pragma once

// The sound device: the console's audio hardware as a layer of our own. It
// offers hardware voice buffers that play sample memory in place (two
// classes: 0x69 ADPCM mono and 16-bit PCM mono, 48,000 Hz nominal), one
// six-channel 16-bit output ring that the software mixer writes into, the
// speaker and effect mix bins, and the stored state of the effects program
// (listener parameters and effect parameter words).
//
// Callers reach the installed device through Get(); the software device
// (softwaredevice.h) is installed until a test installs another (a recording
// double, say). Every operation of a device may be called from any thread.
//
// Results: kOk, or a failure that changed nothing. Buffers are named by
// pointer-sized handles; 0 never names a buffer. Sizes, cursors and loop
// regions are in bytes and must be whole frames of the buffer's format (2
// bytes for PCM, 36-byte blocks of 64 frames for ADPCM, 12 bytes for the
// ring) lying inside the attached data. Sample and ring memory stays the
// caller's: it is read in place through the attached pointer and size while
// attached, never written and never read outside those bytes.

#include <cstddef>
#include <cstdint>

namespace platform::sound {

enum class Result : int32_t {
    kOk = 0,
    kNotOpen,        // the device is not open (or, for Open, already open)
    kBadHandle,      // no live buffer has this handle
    kBadArgument,    // a null pointer, or a size, cursor, region, rate, level or bin out of range
    kOutOfBuffers,   // all 176 voice buffers (or the one output ring) are live
    kNotApplicable,  // the call does not apply to this buffer or to its present state
    kFailed,         // the host refused (memory, a thread)
};
// "kOk", "kBadHandle", ... for logs and test messages.
const char* ResultName(Result result);

using BufferHandle = uintptr_t;
inline constexpr BufferHandle kNoBuffer = 0;

enum class VoiceClass : uint8_t {
    kAdpcm = 0,  // 0x69 ADPCM mono (adpcm69.h)
    kPcm16 = 1,  // 16-bit PCM mono, little-endian
};

inline constexpr uint32_t kMaxVoiceBuffers = 176;
inline constexpr uint32_t kOutputRate = 48'000;
inline constexpr uint32_t kMinVoiceRate = 188;
inline constexpr uint32_t kMaxVoiceRate = 191'983;
inline constexpr uint32_t kPcmFrameBytes = 2;
inline constexpr uint32_t kRingChannels = 6;
inline constexpr uint32_t kRingFrameBytes = kRingChannels * 2;

// Mix bins. The six speaker bins are the output's channels; the ring's
// channel k feeds bin k.
enum MixBin : uint32_t {
    kBinFrontLeft = 0,
    kBinFrontRight = 1,
    kBinCenter = 2,
    kBinLowFrequency = 3,
    kBinBackLeft = 4,
    kBinBackRight = 5,
    kBinEffectSend0 = 11,
    kBinEffectSend1 = 12,
};
inline constexpr uint32_t kSpeakerBins = 6;
inline constexpr size_t kMaxBinsPerBuffer = 8;

// Bin levels in hundredths of a decibel: gain 10^(level / 2000); kLevelSilent
// is silence, kLevelUnity a gain of exactly 1.
inline constexpr int32_t kLevelSilent = -10'000;
inline constexpr int32_t kLevelUnity = 0;

struct BinLevel {
    uint32_t bin;
    int32_t level;
};

// An amplitude envelope. Envelope 1 in mode 2 with sustain 255 plays at unity
// gain; other shapes are stored and played at unity as well.
struct Envelope {
    uint32_t envelope = 1;
    uint32_t mode = 2;
    uint32_t delay = 0;
    uint32_t attack = 0;
    uint32_t hold = 0;
    uint32_t decay = 0;
    uint32_t release = 0;
    uint32_t sustain = 255;
};

// Low-pass: mode 1 with a coefficient above 0 filters at
// f = 32 x 2^((coefficient - 33,181) / 4,096) Hz; coefficient 0 (or another
// mode) leaves the voice unfiltered.
inline constexpr uint32_t kLowPassMode = 1;
inline constexpr uint32_t kLowPassCoefficientMax = 0xFFFF;

// The reverb's listener parameters, in this order.
struct ListenerParameters {
    int32_t room = 0;           // hundredths of a dB
    int32_t roomHF = 0;         // hundredths of a dB
    float roomRolloffFactor = 0;
    float decayTime = 0;        // s
    float decayHFRatio = 0;
    int32_t reflections = 0;    // hundredths of a dB
    float reflectionsDelay = 0; // s
    int32_t reverb = 0;         // hundredths of a dB
    float reverbDelay = 0;      // s
    float diffusion = 0;        // percent
    float density = 0;          // percent
    float hfReference = 0;      // Hz
};

// Where the loaded effects program put its effects: the reverb is effect
// `first`.
struct EffectLocations {
    uint32_t first = 0;
    uint32_t second = 0;
};

// Effect parameter words: each of kEffectCount effects has kEffectParameterBytes
// of 32-bit words. At kEffectLevelOffset, effects 2-5 hold the reverb return
// level and effect 7 the voice-chat level, as level x kEffectLevelFullScale.
inline constexpr uint32_t kEffectCount = 8;
inline constexpr uint32_t kEffectParameterBytes = 64;
inline constexpr uint32_t kEffectLevelOffset = 32;
inline constexpr uint32_t kFirstReturnEffect = 2;
inline constexpr uint32_t kLastReturnEffect = 5;
inline constexpr uint32_t kVoiceChatEffect = 7;
inline constexpr uint32_t kEffectLevelFullScale = 8'388'607;

class Device {
public:
    virtual ~Device() = default;

    // Opens the device: its time starts now (kernel clock). kNotOpen when it
    // is open already; kFailed when the host refuses memory or the thread.
    virtual Result Open() = 0;
    // Stops the device's thread, releases every buffer and closes. kNotOpen
    // when it is not open.
    virtual Result Release() = 0;

    // Stores the headroom of a mix bin (bins 0-5, 11, 12; any value).
    virtual Result SetMixBinHeadroom(uint32_t bin, uint32_t headroom) = 0;
    // Accepts any non-empty program and answers its locations {0, 6}.
    // kBadArgument for a null blob, size 0 or null `locations`.
    virtual Result LoadEffectsProgram(const void* blob, size_t size, EffectLocations* locations) = 0;
    // Stores the reverb's listener parameters as given.
    virtual Result SetReverbParameters(const ListenerParameters& parameters) = 0;
    // Stores one parameter word. kBadArgument for an effect at or past
    // kEffectCount or an offset that is not a word inside its parameters.
    virtual Result WriteEffectParameter(uint32_t effect, uint32_t offset, uint32_t value) = 0;

    // A new voice buffer of the class: stopped, no data, rate 48,000, every
    // bin silent, unity envelope, no low-pass. kOutOfBuffers for a 177th.
    virtual Result CreateBuffer(VoiceClass voiceClass, BufferHandle* buffer) = 0;
    // The output ring, stepped at `rate` Hz (kMinVoiceRate..kMaxVoiceRate)
    // against the output's 48,000; stopped, no data, bins 0-5 at unity.
    // kOutOfBuffers when a ring is live.
    virtual Result CreateRing(uint32_t rate, BufferHandle* buffer) = 0;
    // Stops and forgets a buffer; its handle names nothing afterwards.
    virtual Result ReleaseBuffer(BufferHandle buffer) = 0;

    // Points a stopped buffer at `bytes` of caller memory (whole frames, not
    // 0); the cursor goes to 0 and the loop region is cleared.
    // kNotApplicable while the buffer plays or is paused.
    virtual Result AttachSamples(BufferHandle buffer, const void* data, uint32_t bytes) = 0;
    // The region a looping voice repeats: [offset, offset + length) inside
    // the data; (0, 0) clears it (the whole buffer repeats). Not for the ring.
    virtual Result SetLoop(BufferHandle buffer, uint32_t offset, uint32_t length) = 0;
    // Moves the cursor; it must lie below the data's size.
    virtual Result SetPlayCursor(BufferHandle buffer, uint32_t bytes) = 0;
    // The cursor: always below the size (ADPCM: the start of the block that
    // plays; the ring: the next frame to be consumed).
    virtual Result GetPlayCursor(BufferHandle buffer, uint32_t* bytes) = 0;
    // Plays from the cursor. Looping repeats the loop region (or the whole
    // data); a one-shot stops at the end of the data, its cursor back at 0.
    // Starting a playing buffer only changes its looping. kNotApplicable
    // without data, and for a one-shot ring.
    virtual Result Start(BufferHandle buffer, bool loop) = 0;
    // Stops playing; the cursor stays where it was.
    virtual Result Stop(BufferHandle buffer) = 0;
    // Pause holds a playing voice at its cursor (it then reads not playing);
    // Resume plays a paused one on. Each is a no-op in other states. Not for
    // the ring.
    virtual Result Pause(BufferHandle buffer) = 0;
    virtual Result Resume(BufferHandle buffer) = 0;
    virtual Result IsPlaying(BufferHandle buffer, bool* playing) = 0;
    // The voice's rate, kMinVoiceRate..kMaxVoiceRate Hz: it then advances
    // exactly rate x frames / 48,000 source frames per output frames,
    // linearly interpolated. Not for the ring.
    virtual Result SetRate(BufferHandle buffer, uint32_t hz) = 0;
    // Sets up to kMaxBinsPerBuffer bin levels (others keep theirs): bins 0-5,
    // 11 and 12 for a voice (11 and 12 are accepted and not rendered), 0-5
    // for the ring; levels kLevelSilent..kLevelUnity.
    virtual Result SetBinLevels(BufferHandle buffer, const BinLevel* levels, size_t count) = 0;
    // Stores the voice's envelope. Not for the ring.
    virtual Result SetEnvelope(BufferHandle buffer, const Envelope& envelope) = 0;
    // Stores the voice's filter (mode, coefficient 0..kLowPassCoefficientMax,
    // and a second word). Not for the ring.
    virtual Result SetLowPass(BufferHandle buffer, uint32_t mode, uint32_t coefficient, uint32_t word) = 0;
};

// The installed device (the software device until another is installed).
Device& Get();
// Installs a device (null restores the software device); returns the
// previous one. Install while no other thread uses the device.
Device* Install(Device* device);
// Whether the software device plays its mix on the host's audio output
// from its next open. Off until the program asks (tests never hear it).
void SetHostOutput(bool on);

}  // namespace platform::sound
