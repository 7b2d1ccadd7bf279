// The installed sound device.
#include "platform/sound/sound.h"

#include "platform/sound/softwaredevice.h"

namespace platform::sound {

namespace {

// Never destroyed: a program's last sound calls may come from exit handlers.
SoftwareDevice& DefaultDevice() {
    static SoftwareDevice* device = new SoftwareDevice(SoftwareDeviceConfig{});
    return *device;
}

// Null stands for the software device, which Get() looks up on demand. The pointer has no lock of
// its own.
Device* g_device = nullptr;

}  // namespace

const char* ResultName(Result result) {
    switch (result) {
        case Result::kOk: return "kOk";
        case Result::kNotOpen: return "kNotOpen";
        case Result::kBadHandle: return "kBadHandle";
        case Result::kBadArgument: return "kBadArgument";
        case Result::kOutOfBuffers: return "kOutOfBuffers";
        case Result::kNotApplicable: return "kNotApplicable";
        case Result::kFailed: return "kFailed";
    }
    return "unknown";
}

void SetHostOutput(bool on) {
    // The other settings go in at their defaults, not at values from an earlier call.
    SoftwareDeviceConfig config;
    config.hostOutput = on;
    DefaultDevice().Configure(config);
}

Device& Get() { return g_device ? *g_device : DefaultDevice(); }

Device* Install(Device* device) {
    // Read through Get(), so the result is never null: the first install returns the software
    // device, constructing it if nothing has used it yet.
    Device* previous = &Get();
    g_device = device;
    return previous;
}

}  // namespace platform::sound
