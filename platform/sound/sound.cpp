// The installed sound device.
#include "platform/sound/sound.h"

#include "platform/sound/softwaredevice.h"

namespace platform::sound {

namespace {

// Never destroyed: a program's last sound calls may come from exit handlers.
SoftwareDevice& DefaultDevice() {
    SoftwareDeviceConfig config;
    config.hostOutput = true;
    static SoftwareDevice* device = new SoftwareDevice(config);
    return *device;
}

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

Device& Get() { return g_device ? *g_device : DefaultDevice(); }

Device* Install(Device* device) {
    Device* previous = &Get();
    g_device = device;
    return previous;
}

}  // namespace platform::sound
