/*
 * Turns each device call into a line of text and a scripted answer. The overrides format their
 * arguments and pass them to Log, which appends the line and takes the next result queued under
 * that name; those with outputs fill them only when the result is kOk. FailCall writes into the
 * same queues ahead of time, and Count reads the lines back. Nested devices must end in reverse
 * order, as each restores the one it replaced.
 */
#include "tests/support/recordingsounddevice.h"

#include <cstdio>

namespace test {

using platform::sound::BinLevel;
using platform::sound::EffectLocations;
using platform::sound::Envelope;
using platform::sound::ListenerParameters;
using platform::sound::VoiceClass;

namespace {

// Joins the values with a comma and a space: {3, 128} becomes "3, 128". Each value widens to
// uint64_t, which is why a bool prints as 0 or 1.
std::string Args(std::initializer_list<uint64_t> values) {
    std::string text;
    for (uint64_t value : values) {
        if (!text.empty()) text += ", ";
        text += std::to_string(value);
    }
    return text;
}

const char* Pointer(const void* p) { return p ? "data" : "null"; }

}  // namespace

// m_previous is declared last, so the logs and queues exist before Install makes this device
// reachable.
RecordingSoundDevice::RecordingSoundDevice() : m_previous(platform::sound::Install(this)) {}
RecordingSoundDevice::~RecordingSoundDevice() { platform::sound::Install(m_previous); }

void RecordingSoundDevice::FailCall(const std::string& name, Result result, size_t nth) {
    std::deque<Result>& queue = results[name];
    // Pads with kOk up to the wanted place: on an empty queue, nth = 3 leaves kOk, kOk, result.
    // nth counts from 1, and a result already queued at that place is overwritten.
    if (queue.size() < nth) queue.resize(nth, Result::kOk);
    queue[nth - 1] = result;
}

// Compares the name together with its opening parenthesis, so counting "Set" does not pick up
// "SetLoop(...)".
size_t RecordingSoundDevice::Count(const std::string& name) const {
    size_t count = 0;
    for (const std::string& call : calls)
        if (call.compare(0, name.size() + 1, name + "(") == 0) ++count;
    return count;
}

// The call is logged before its result is looked up, so failing calls are counted too. Queues are
// kept per name: a Start does not use up a result meant for Stop.
RecordingSoundDevice::Result RecordingSoundDevice::Log(const std::string& name, const std::string& arguments) {
    calls.push_back(name + "(" + arguments + ")");
    std::deque<Result>& queue = results[name];
    if (queue.empty()) return Result::kOk;
    Result result = queue.front();
    queue.pop_front();
    return result;
}

RecordingSoundDevice::Result RecordingSoundDevice::Open() { return Log("Open", ""); }
RecordingSoundDevice::Result RecordingSoundDevice::Release() { return Log("Release", ""); }

RecordingSoundDevice::Result RecordingSoundDevice::SetMixBinHeadroom(uint32_t bin, uint32_t headroom) {
    return Log("SetMixBinHeadroom", Args({bin, headroom}));
}

RecordingSoundDevice::Result RecordingSoundDevice::LoadEffectsProgram(const void* blob, size_t size,
                                                                      EffectLocations* out) {
    Result result = Log("LoadEffectsProgram", std::string(Pointer(blob)) + ", " + std::to_string(size));
    if (result == Result::kOk && out != nullptr) *out = locations;
    return result;
}

RecordingSoundDevice::Result RecordingSoundDevice::SetReverbParameters(const ListenerParameters& p) {
    char text[256];
    // %g keeps six significant digits and drops trailing zeros, so 0.50 is logged as 0.5 and
    // 5000.0 as 5000.
    std::snprintf(text, sizeof text, "%d, %d, %g, %g, %g, %d, %g, %d, %g, %g, %g, %g", p.room, p.roomHF,
                  p.roomRolloffFactor, p.decayTime, p.decayHFRatio, p.reflections, p.reflectionsDelay, p.reverb,
                  p.reverbDelay, p.diffusion, p.density, p.hfReference);
    return Log("SetReverbParameters", text);
}

RecordingSoundDevice::Result RecordingSoundDevice::WriteEffectParameter(uint32_t effect, uint32_t offset,
                                                                        uint32_t value) {
    return Log("WriteEffectParameter", Args({effect, offset, value}));
}

RecordingSoundDevice::Result RecordingSoundDevice::CreateBuffer(VoiceClass voiceClass, BufferHandle* buffer) {
    Result result = Log("CreateBuffer", Args({static_cast<uint64_t>(voiceClass)}));
    // The counter, shared with CreateRing, moves only when a handle is handed out, so a failed
    // create leaves no gap in 1, 2, 3. Released handles are not used again.
    if (result == Result::kOk && buffer != nullptr) *buffer = m_nextHandle++;
    return result;
}

RecordingSoundDevice::Result RecordingSoundDevice::CreateRing(uint32_t rate, BufferHandle* buffer) {
    Result result = Log("CreateRing", Args({rate}));
    if (result == Result::kOk && buffer != nullptr) *buffer = m_nextHandle++;
    return result;
}

RecordingSoundDevice::Result RecordingSoundDevice::ReleaseBuffer(BufferHandle buffer) {
    return Log("ReleaseBuffer", Args({buffer}));
}

RecordingSoundDevice::Result RecordingSoundDevice::AttachSamples(BufferHandle buffer, const void* data,
                                                                 uint32_t bytes) {
    Result result =
        Log("AttachSamples", std::to_string(buffer) + ", " + Pointer(data) + ", " + std::to_string(bytes));
    // Keeps the pointer and not the bytes, so the memory must still exist when a test reads
    // through attached.
    if (result == Result::kOk) attached.push_back({buffer, data, bytes});
    return result;
}

RecordingSoundDevice::Result RecordingSoundDevice::SetLoop(BufferHandle buffer, uint32_t offset, uint32_t length) {
    return Log("SetLoop", Args({buffer, offset, length}));
}

RecordingSoundDevice::Result RecordingSoundDevice::SetPlayCursor(BufferHandle buffer, uint32_t bytes) {
    return Log("SetPlayCursor", Args({buffer, bytes}));
}

RecordingSoundDevice::Result RecordingSoundDevice::GetPlayCursor(BufferHandle buffer, uint32_t* bytes) {
    Result result = Log("GetPlayCursor", Args({buffer}));
    // A failed read takes nothing from cursors, so the scripted values stay lined up with the
    // successful reads. With cursors {100, 200}, three of those give 100, 200 and then
    // defaultCursor.
    if (result != Result::kOk || bytes == nullptr) return result;
    *bytes = defaultCursor;
    if (!cursors.empty()) {
        *bytes = cursors.front();
        cursors.pop_front();
    }
    return result;
}

RecordingSoundDevice::Result RecordingSoundDevice::Start(BufferHandle buffer, bool loop) {
    return Log("Start", Args({buffer, loop}));
}
RecordingSoundDevice::Result RecordingSoundDevice::Stop(BufferHandle buffer) { return Log("Stop", Args({buffer})); }
RecordingSoundDevice::Result RecordingSoundDevice::Pause(BufferHandle buffer) { return Log("Pause", Args({buffer})); }
RecordingSoundDevice::Result RecordingSoundDevice::Resume(BufferHandle buffer) {
    return Log("Resume", Args({buffer}));
}

RecordingSoundDevice::Result RecordingSoundDevice::IsPlaying(BufferHandle buffer, bool* out) {
    Result result = Log("IsPlaying", Args({buffer}));
    // As with the cursors, a failed or null query leaves the scripted states for the next one.
    if (result != Result::kOk || out == nullptr) return result;
    *out = defaultPlaying;
    if (!playing.empty()) {
        *out = playing.front();
        playing.pop_front();
    }
    return result;
}

RecordingSoundDevice::Result RecordingSoundDevice::SetRate(BufferHandle buffer, uint32_t hz) {
    return Log("SetRate", Args({buffer, hz}));
}

RecordingSoundDevice::Result RecordingSoundDevice::SetBinLevels(BufferHandle buffer, const BinLevel* levels,
                                                                size_t count) {
    std::string text = std::to_string(buffer);
    // Null levels log the buffer alone, whatever count says. Two levels on buffer 3 could read "3,
    // 0:5, 1:7".
    for (size_t i = 0; levels != nullptr && i < count; ++i)
        text += ", " + std::to_string(levels[i].bin) + ":" + std::to_string(levels[i].level);
    return Log("SetBinLevels", text);
}

RecordingSoundDevice::Result RecordingSoundDevice::SetEnvelope(BufferHandle buffer, const Envelope& e) {
    return Log("SetEnvelope",
               Args({buffer, e.envelope, e.mode, e.delay, e.attack, e.hold, e.decay, e.release, e.sustain}));
}

RecordingSoundDevice::Result RecordingSoundDevice::SetLowPass(BufferHandle buffer, uint32_t mode,
                                                              uint32_t coefficient, uint32_t word) {
    return Log("SetLowPass", Args({buffer, mode, coefficient, word}));
}

}  // namespace test
