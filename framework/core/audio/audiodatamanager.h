#pragma once

// The audio data manager: the resource handler of the eight audio asset
// types that stream files carry ("EMX", "MIX", "STX", "SBK", "MSX", "AMX",
// "GIN", "AUC", registered in this order). Type names match exactly (the
// resource manager's own lookup ignores case; this handler does not).
//
// Load reads the resource into a block of the manager's allocator (sound
// bank bytes on 64 bytes, music projects, event modules and generic objects
// on 16), checks the image against its size and builds the asset object in
// a block of its own beside the unchanged image; the recorded size covers
// both. A size of 0 records 0 and yields null; an unknown type, a stream
// that cannot give the size, no memory or an image that fails its checks
// (reported naming the resource and field) yields null with nothing kept.
// Unload destroys the object (after unloading an event module or a sound
// bank from the sound library, even when the library refuses) and returns
// its blocks.
//
// One instance, made by the game services after the audio system. Main
// thread only.

#include <cstdint>

#include "common/allocator.h"
#include "common/guid.h"
#include "common/singleton.h"
#include "framework/core/resourcemanager/resourcehandler.h"

class AudioDataManager : public CResourceHandler, public Singleton<AudioDataManager> {
public:
    enum : uint32_t { NUM_TYPES = 8, IMAGE_ALIGNMENT = 16 };
    // The type names in registration order.
    static const char* const s_typeNames[NUM_TYPES];

    explicit AudioDataManager(IAllocator* pAllocator);
    ~AudioDataManager() override;

    void* Load(const char* pName, const char* pTypeName, const char* pResourcePath, QvStream* pStream,
               uint32_t size, uint32_t* pHandlerData) override;
    bool Unload(const char* pTypeName, void* pObject) override;

    IAllocator* GetAllocator() const { return m_pAllocator; }

private:
    void* LoadSoundBank(const char* pName, QvStream* pStream, uint32_t size, uint32_t* pHandlerData);
    void* LoadImageAsset(uint32_t type, const char* pName, QvStream* pStream, uint32_t size,
                         uint32_t* pHandlerData);

    IAllocator* m_pAllocator;
};

// The asset recorded under `id` when its resource is of type `type`; null
// otherwise, so an id that names another kind of resource is never taken
// for an audio asset.
void* FindAudioAsset(const Guid& id, const char* type);
template <class T>
T* FindAudioAsset(const Guid& id) {
    return static_cast<T*>(FindAudioAsset(id, T::s_typeName));
}
