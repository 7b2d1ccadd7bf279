// Camera animations from outside: the input is loaded as a "CAM" resource
// and, when accepted, every channel of every animation is evaluated over
// its keys and beyond, then the image is unloaded.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "modules/camera/animcamera.h"
#include "tests/fuzz/fuzzsupport.h"
#include "tests/fuzz/streammodules.h"
#include "vandre/src/qvstream.h"

namespace {
Zu::Allocator::DefaultIAllocator g_allocator;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallQuietHandlers();
    // No pointer is kept here: each input finds the handler through its singleton. If the modules
    // do not open, that stays null and every input returns at once.
    if (fuzz::OpenStreamModules()) new AnimCameraResourceHandler(&g_allocator);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    AnimCameraResourceHandler* handler = AnimCameraResourceHandler::GetSingletonPtr();
    if (handler == nullptr || size > 0xFFFFFFFFu) return 0;
    std::vector<uint8_t> bytes(data, data + size);
    // The block only points into the vector, which therefore has to outlive the stream.
    QvMemoryBlock block = {bytes.data(), static_cast<uint32_t>(bytes.size())};
    QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
    if (stream == nullptr) return 0;
    uint32_t handlerData = 0;
    void* object = handler->Load("fuzz.cam", "CAM", "", stream, static_cast<uint32_t>(size), &handlerData);
    // Closed before the result is checked, so a refused input does not leave the stream open.
    QvStreamClose(stream, nullptr);
    if (object == nullptr) return 0;
    const auto* image = static_cast<const CamImage*>(object);
    // Volatile, so the compiler cannot drop evaluations whose results are otherwise unused.
    volatile float sink = 0.0f;
    for (uint32_t a = 0; a < image->GetAnimationCount(); ++a) {
        const CamAnimation move = image->GetAnimation(a);
        for (const CamChannel& channel : move.channels) {
            // A channel claiming 200 keys is evaluated just after each of its first 64, which
            // bounds the time one input can take.
            for (uint32_t k = 0; k < channel.keyCount && k < 64; ++k)
                sink = sink + AnimCamera::EvaluateChannelAtTime(channel, channel.KeyTime(k) + 0.01f);
            // A time far past ordinary keys, also tried on a channel with no keys.
            sink = sink + AnimCamera::EvaluateChannelAtTime(channel, 1e9f);
        }
    }
    handler->Unload("CAM", object);
    return 0;
}
