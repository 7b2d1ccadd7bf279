// Audio asset images from outside through the audio data manager: the first
// byte picks one of the eight types, the rest is the resource. What loads is
// read through every accessor and unloaded again; no audio system runs, so
// the assets that would reach it find nothing to act on.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/allocator.h"
#include "common/string.h"
#include "framework/core/audio/audioassets.h"
#include "framework/core/audio/audiodatamanager.h"
#include "tests/fuzz/fuzzsupport.h"
#include "tests/fuzz/streammodules.h"
#include "vandre/src/qvstream.h"

namespace {

Zu::Allocator::DefaultIAllocator g_allocator;
volatile uint32_t g_sink;

// Reads every byte of a text or block, so a view past the image is caught.
void Touch(const void* p, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < size; ++i) g_sink = g_sink + bytes[i];
}
void TouchText(const char* text) {
    if (text != nullptr) Touch(text, std::strlen(text) + 1);
}

void Exercise(uint32_t type, void* object) {
    switch (type) {
        case 0: TouchText(static_cast<AudioScriptAsset*>(object)->GetData()); break;
        case 1: static_cast<AudioMix*>(object)->Apply(); break;
        case 2: {
            auto* stream = static_cast<AudioStreamRes*>(object);
            StreamOpts opts;
            if (stream->GetStreamOpts(opts)) TouchText(opts.typeName);
            String path;
            if (stream->GetFilename(path)) TouchText(path.c_str());
            break;
        }
        case 4: {
            auto* project = static_cast<MusicProject*>(object);
            if (project->GetMapfile() != nullptr) Touch(project->GetMapfile(), project->GetMapfileSize());
            if (project->GetNamefile() != nullptr) Touch(project->GetNamefile(), project->GetNamefileSize());
            TouchText(project->GetMusicStreamName());
            break;
        }
        case 5: static_cast<VelmModule*>(object)->Load(); break;
        default: break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::InstallQuietHandlers();
    if (!fuzz::OpenStreamModules()) return 0;
    new AudioDataManager(&g_allocator);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    AudioDataManager* manager = AudioDataManager::GetSingletonPtr();
    if (manager == nullptr || size == 0 || size > 0xFFFFFFFFu) return 0;
    const uint32_t type = data[0] % AudioDataManager::NUM_TYPES;
    const char* name = AudioDataManager::s_typeNames[type];
    // An exact-size copy, so a read past the resource is caught.
    std::vector<uint8_t> bytes(data + 1, data + size);
    QvMemoryBlock block = {bytes.data(), static_cast<uint32_t>(bytes.size())};
    QvStream* stream = QvStreamOpen(qvSTREAMMEMORY, qvSTREAMREAD, &block);
    if (stream == nullptr) return 0;
    uint32_t recorded = 0;
    void* object = manager->Load("fuzz", name, "", stream, static_cast<uint32_t>(bytes.size()), &recorded);
    QvStreamClose(stream, nullptr);
    if (object == nullptr) {
        if (recorded != 0) fuzz::Fail("a refused resource recorded a size");
        return 0;
    }
    Exercise(type, object);
    manager->Unload(name, object);
    return 0;
}
