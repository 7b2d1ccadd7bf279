// Sample memory from banks and streams as a hardware voice plays it: any
// bytes as 0x69 ADPCM or PCM, with a loop region, cursor and rate taken from
// the input, rendered through the software device. Seeds: blocks written by
// EncodeAdpcmBlock behind a 16-byte control header.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/kernel/clock.h"
#include "platform/sound/softwaredevice.h"
#include "tests/fuzz/fuzzsupport.h"

namespace {

using namespace platform::sound;

uint32_t Word(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

SoftwareDevice& FuzzDevice() {
    static SoftwareDevice* device = [] {
        platform::kernel::SetClockMode(platform::kernel::ClockMode::Manual);
        auto* d = new SoftwareDevice({RenderMode::kOnDemand, 0});
        d->Open();
        return d;
    }();
    return *device;
}

}  // namespace

HALDEN_FUZZ_QUIET_START()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t kControl = 16;
    if (size < kControl) return 0;
    SoftwareDevice& device = FuzzDevice();
    const uint32_t control = Word(data);
    const VoiceClass voiceClass = control & 1 ? VoiceClass::kAdpcm : VoiceClass::kPcm16;
    const uint32_t rate = kMinVoiceRate + Word(data + 4) % (kMaxVoiceRate - kMinVoiceRate + 1);
    const uint32_t loopOffset = Word(data + 8) & 0xFFFF;
    const uint32_t loopLength = Word(data + 8) >> 16;
    const uint32_t cursor = Word(data + 12);
    BufferHandle h = kNoBuffer;
    if (device.CreateBuffer(voiceClass, &h) != Result::kOk) return 0;
    // The bytes as they come first: the device must refuse what is not whole
    // frames. Then the whole frames they hold, so that most inputs play.
    const uint32_t bytes = static_cast<uint32_t>(size - kControl);
    const uint32_t unit = voiceClass == VoiceClass::kAdpcm ? 36 : 2;
    if (device.AttachSamples(h, data + kControl, bytes) != Result::kOk && bytes >= unit)
        device.AttachSamples(h, data + kControl, bytes - bytes % unit);
    device.SetLoop(h, loopOffset, loopLength);
    device.SetPlayCursor(h, cursor);
    device.SetRate(h, rate);
    device.SetLowPass(h, (control >> 1) & 3, control >> 16, 0);
    const BinLevel level{(control >> 3) & 7, -static_cast<int32_t>((control >> 6) & 0x3FF)};
    device.SetBinLevels(h, &level, 1);
    device.Start(h, (control & 0x8000) != 0);
    platform::kernel::AdvanceClock(20 * platform::kernel::kClockUnitsPerMillisecond);
    device.RenderToClock();
    device.ReleaseBuffer(h);
    return 0;
}
