#pragma once

// A recording sound device: logs every call with its arguments, answers the
// results a test scripts for each call (so every failure path of a caller is
// reachable) and scripts the cursors and playing states it reads back. It
// renders nothing. Installs itself on construction and restores the previous
// device on destruction.

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/sound/sound.h"

namespace test {

class RecordingSoundDevice : public platform::sound::Device {
public:
    using Result = platform::sound::Result;
    using BufferHandle = platform::sound::BufferHandle;

    RecordingSoundDevice();
    ~RecordingSoundDevice() override;
    RecordingSoundDevice(const RecordingSoundDevice&) = delete;
    RecordingSoundDevice& operator=(const RecordingSoundDevice&) = delete;

    // Makes the `nth` coming call of `name` ("SetLoop", "Start", ...) answer
    // `result` (the calls before it answer as scripted before, or kOk).
    void FailCall(const std::string& name, Result result = Result::kFailed, size_t nth = 1);
    // Calls of `name` logged so far.
    size_t Count(const std::string& name) const;

    // "Name(arg, ...)" per call in order: handles and numbers in decimal,
    // bools as 0/1, pointers as "data" or "null", levels as "bin:level".
    std::vector<std::string> calls;
    // Per call name, the results handed out in order; kOk once they run out.
    std::map<std::string, std::deque<Result>> results;
    // What GetPlayCursor and IsPlaying answer, in order; the defaults after.
    std::deque<uint32_t> cursors;
    uint32_t defaultCursor = 0;
    std::deque<bool> playing;
    bool defaultPlaying = false;
    platform::sound::EffectLocations locations{0, 6};
    // The memory each successful AttachSamples named.
    struct Attached {
        BufferHandle buffer;
        const void* data;
        uint32_t bytes;
    };
    std::vector<Attached> attached;

    Result Open() override;
    Result Release() override;
    Result SetMixBinHeadroom(uint32_t bin, uint32_t headroom) override;
    Result LoadEffectsProgram(const void* blob, size_t size, platform::sound::EffectLocations* locations) override;
    Result SetReverbParameters(const platform::sound::ListenerParameters& parameters) override;
    Result WriteEffectParameter(uint32_t effect, uint32_t offset, uint32_t value) override;
    Result CreateBuffer(platform::sound::VoiceClass voiceClass, BufferHandle* buffer) override;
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
    Result SetBinLevels(BufferHandle buffer, const platform::sound::BinLevel* levels, size_t count) override;
    Result SetEnvelope(BufferHandle buffer, const platform::sound::Envelope& envelope) override;
    Result SetLowPass(BufferHandle buffer, uint32_t mode, uint32_t coefficient, uint32_t word) override;

private:
    // Logs the call and answers its scripted result.
    Result Log(const std::string& name, const std::string& arguments);
    BufferHandle m_nextHandle = 1;
    platform::sound::Device* m_previous;
};

}  // namespace test
