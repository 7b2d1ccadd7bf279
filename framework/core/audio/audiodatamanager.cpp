// The audio data manager: the eight audio resource types, loaded and unloaded.
#include "framework/core/audio/audiodatamanager.h"

#include <cstring>
#include <new>

#include "audio/game/sys/adebug.h"
#include "audio/game/sys/amusicmanager.h"
#include "common/assert.h"
#include "common/report.h"
#include "framework/core/audio/audioassets.h"
#include "framework/core/resourcemanager/resourcemanager.h"
#include "vandre/src/qvstream.h"

namespace {

// The values double as indexes into s_typeNames: TypeOf casts an array index straight to this
// type, so both lists must keep the same order. UNKNOWN follows the eight real types, equals
// NUM_TYPES and must not be used as an index.
enum AudioType : uint32_t { EMX, MIX, STX, SBK, MSX, AMX, GIN, AUC, UNKNOWN };

// The match is exact: "GIN" is found at i = 6 and returned as GIN, while "gin" falls through to
// UNKNOWN. Null is turned away first because strcmp cannot take it.
AudioType TypeOf(const char* pTypeName) {
    if (pTypeName == nullptr) return UNKNOWN;
    for (uint32_t i = 0; i < AudioDataManager::NUM_TYPES; ++i)
        if (std::strcmp(pTypeName, AudioDataManager::s_typeNames[i]) == 0) return static_cast<AudioType>(i);
    return UNKNOWN;
}

// For a power of two, alignment - 1 masks the low bits that must be zero. With 16 the mask is 15,
// so an address ending in 0x20 passes and one ending in 0x28 leaves 8 and fails.
bool Aligned(const void* p, uintptr_t alignment) {
    ZU_ASSERT_MSG((alignment & (alignment - 1)) == 0 && alignment != 0, "IsValidAlignment(align): Bad alignment");
    return (reinterpret_cast<uintptr_t>(p) & (alignment - 1)) == 0;
}

// Checks the image, then builds T in a block of its own; null (the image
// untouched) when the check refuses it or no block comes.
template <class T, class... Extra>
T* MakeAsset(IAllocator* pAllocator, const uint8_t* pImage, uint32_t size, const char* pName, Extra... extra) {
    // Parse fills the layout before any object exists, so a refused image costs no allocation and
    // the constructor receives a layout that has already passed.
    typename T::Layout layout;
    if (!T::Parse(pImage, size, pName, &layout)) return nullptr;
    void* block = pAllocator->Alloc(sizeof(T), nullptr);
    if (block == nullptr) {
        ReportPrintf(AUDIO_REPORT_CODE, "AudioDataManager: no room for the object of \"%s\"\n", pName);
        return nullptr;
    }
    // Placement new into an allocator block: the object must never be deleted. DestroyAsset is the
    // counterpart, with an explicit destructor call and a Free of the same sizeof(T).
    return new (block) T(pImage, size, layout, extra...);
}

// T must be the type the object was built as, since the void pointer carries no type: both the
// destructor and the size given to Free come from T.
template <class T>
void DestroyAsset(IAllocator* pAllocator, void* pObject) {
    T* asset = static_cast<T*>(pObject);
    // The image pointer is fetched while the object is still alive, because it cannot be asked
    // after its destructor. The image itself goes last, so the destructor may still read it.
    const uint8_t* image = asset->GetImage();
    asset->~T();
    pAllocator->Free(pObject, sizeof(T));
    FreeStreamData(const_cast<uint8_t*>(image), pAllocator);
}

}  // namespace

const char* const AudioDataManager::s_typeNames[NUM_TYPES] = {"EMX", "MIX", "STX", "SBK", "MSX", "AMX", "GIN", "AUC"};

AudioDataManager::AudioDataManager(IAllocator* pAllocator) : m_pAllocator(pAllocator) {
    ZU_ASSERT_MSG(m_pAllocator, "m_pAllocator");
    // This reference is held until the destructor, which unregisters the type names before
    // releasing it. With a null allocator the names are still registered, but Load yields null and
    // Unload frees nothing.
    if (m_pAllocator != nullptr) m_pAllocator->AddRef();
    for (const char* name : s_typeNames) Register(name);
}

AudioDataManager::~AudioDataManager() {
    for (const char* name : s_typeNames) Unregister(name);
    if (m_pAllocator != nullptr) m_pAllocator->Release();
}

void* AudioDataManager::Load(const char* pName, const char* pTypeName, const char*, QvStream* pStream,
                             uint32_t size, uint32_t* pHandlerData) {
    uint32_t recorded = 0;
    // A caller may pass no place for the recorded size. Pointing at a local lets the later steps
    // write without a check, and the zero stored next is what each failing path leaves behind.
    if (pHandlerData == nullptr) pHandlerData = &recorded;
    *pHandlerData = 0;
    ZU_CHECK_MSG(pStream, nullptr, "pStream");
    const AudioType type = TypeOf(pTypeName);
    if (type == UNKNOWN || size == 0 || m_pAllocator == nullptr) return nullptr;
    const char* name = pName != nullptr ? pName : "<unnamed>";
    // The stream is asked before a block is allocated, so a size it cannot give ends here.
    if (!_qvStreamCanGive(pStream, size, name)) return nullptr;
    if (type == SBK) return LoadSoundBank(name, pStream, size, pHandlerData);
    return LoadImageAsset(type, name, pStream, size, pHandlerData);
}

void* AudioDataManager::LoadSoundBank(const char* pName, QvStream* pStream, uint32_t size, uint32_t* pHandlerData) {
    // Banks need their own alignment, so the bytes and the object come from two separate requests,
    // and only the first carries the parameter.
    Zu::Allocator::AllocParam alignment(Zu::Allocator::ALLOC_PARAM_ALIGNMENT, Audio::SoundBank::SOUND_BANK_ALIGNMENT);
    void* pResourceMem = m_pAllocator->Alloc(size, &alignment);
    void* pSoundBankObj = m_pAllocator->Alloc(sizeof(Audio::SoundBank), nullptr);
    ZU_ASSERT_MSG(pResourceMem && pSoundBankObj, "pResourceMem && pSoundBankObj");
    // The && chain reads the stream only when both blocks exist. A short read counts as a failure
    // just like a missing block.
    const bool read = pResourceMem != nullptr && pSoundBankObj != nullptr &&
                      QvStreamRead(pStream, pResourceMem, size) == size;
    if (!read) {
        // With both blocks present, the short read is the only cause left, so only then is it
        // reported. The blocks are tested one by one below because one may have come without the
        // other.
        if (pResourceMem != nullptr && pSoundBankObj != nullptr)
            ReportPrintf(AUDIO_REPORT_CODE, "AudioDataManager: SBK asset \"%s\" ends before its %u bytes\n", pName, size);
        if (pResourceMem != nullptr) m_pAllocator->Free(pResourceMem, size);
        if (pSoundBankObj != nullptr) m_pAllocator->Free(pSoundBankObj, sizeof(Audio::SoundBank));
        return nullptr;
    }
    // The bank is handed the allocator and the byte block along with the size. Unload in this
    // class frees just the object's own block.
    auto* bank = new (pSoundBankObj) Audio::SoundBank(m_pAllocator, pResourceMem, size);
    // A refused bank keeps its bytes until it unloads; the resource stays.
    bank->Load();
    *pHandlerData = static_cast<uint32_t>(sizeof(Audio::SoundBank) + uint64_t{size});
    return bank;
}

void* AudioDataManager::LoadImageAsset(uint32_t type, const char* pName, QvStream* pStream, uint32_t size,
                                       uint32_t* pHandlerData) {
    // Only these three types ask for IMAGE_ALIGNMENT; the others use the default parameter. The
    // alignment asserts after the read cover the same three.
    const bool aligned16 = type == MSX || type == AMX || type == GIN;
    const Zu::Allocator::AllocParam param =
        aligned16 ? Zu::Allocator::AllocParam(Zu::Allocator::ALLOC_PARAM_ALIGNMENT, IMAGE_ALIGNMENT)
                  : Zu::Allocator::AllocParam();
    LoadInfo loadInfo(pStream, size, m_pAllocator, param);
    const uint32_t result = GetDataFromStream(loadInfo);
    ZU_ASSERT_MSG(result == RET_SUCCESS, "GetDataFromStream(loadInfo) == RET_SUCCESS");
    auto* image = static_cast<const uint8_t*>(loadInfo.m_pData);
    if (result != RET_SUCCESS) {
        // A block that came back with a failed result means the data ended early: it is reported
        // and freed. Without a block there is nothing to free.
        if (image != nullptr) {
            ReportPrintf(AUDIO_REPORT_CODE, "AudioDataManager: %s asset \"%s\" ends before its %u bytes\n",
                         s_typeNames[type], pName, size);
            FreeStreamData(loadInfo.m_pData, m_pAllocator);
        }
        return nullptr;
    }
    if (type == MSX)
        ZU_ASSERT_MSG(Aligned(image, MusicProject::MUSIC_PROJECT_ALIGNMENT),
                      "Address::IsAddressAligned(loadInfo.pData, MusicProject::MUSIC_PROJECT_ALIGNMENT)");
    else if (type == AMX)
        ZU_ASSERT_MSG(Aligned(image, VelmModule::VELM_INTERNAL_ALIGNMENT),
                      "Address::IsAddressAligned(loadInfo.pData, VelmModule::VELM_INTERNAL_ALIGNMENT)");
    else if (type == GIN)
        ZU_ASSERT_MSG(Aligned(image, TarvoObject::TARVO_OBJECT_ALIGNMENT),
                      "Address::IsAddressAligned(loadInfo.pData, TarvoObject::TARVO_OBJECT_ALIGNMENT)");
    void* object = nullptr;
    // Added to the image size only once the object exists: an object of 64 bytes beside an image
    // of 1000 records 1064. The sum is made in 64 bits, then narrowed.
    uint32_t objectSize = 0;
    switch (type) {
        case EMX: object = MakeAsset<AudioScriptAsset>(m_pAllocator, image, size, pName); objectSize = sizeof(AudioScriptAsset); break;
        // The trailing allocator is passed on to the constructor through MakeAsset's extra
        // arguments; VelmModule below takes one too.
        case MIX: object = MakeAsset<AudioMix>(m_pAllocator, image, size, pName, m_pAllocator); objectSize = sizeof(AudioMix); break;
        case STX: object = MakeAsset<AudioStreamRes>(m_pAllocator, image, size, pName); objectSize = sizeof(AudioStreamRes); break;
        case MSX: object = MakeAsset<MusicProject>(m_pAllocator, image, size, pName); objectSize = sizeof(MusicProject); break;
        case AMX: object = MakeAsset<VelmModule>(m_pAllocator, image, size, pName, m_pAllocator); objectSize = sizeof(VelmModule); break;
        case GIN: object = MakeAsset<TarvoObject>(m_pAllocator, image, size, pName); objectSize = sizeof(TarvoObject); break;
        case AUC: object = MakeAsset<AudioConfig>(m_pAllocator, image, size, pName); objectSize = sizeof(AudioConfig); break;
        default: break;
    }
    // MakeAsset leaves the image alone when it fails, so it is still owned here and must be freed
    // before returning.
    if (object == nullptr) {
        FreeStreamData(loadInfo.m_pData, m_pAllocator);
        return nullptr;
    }
    *pHandlerData = static_cast<uint32_t>(uint64_t{objectSize} + size);
    return object;
}

// The answer is true on every path, also for a null object or an unknown type, so it does not tell
// whether anything was freed.
bool AudioDataManager::Unload(const char* pTypeName, void* pObject) {
    ZU_CHECK_MSG(pObject, true, "pResource");
    ZU_CHECK_MSG(m_pAllocator, true, "m_pAllocator");
    switch (TypeOf(pTypeName)) {
        case AMX: {
            auto* pVelmModule = static_cast<VelmModule*>(pObject);
            ZU_ASSERT_MSG(!pVelmModule->GetRefCount(), "!pVelmModule->GetRefCount()");
            // The module is unloaded while its object and image both still exist; DestroyAsset
            // then frees the two.
            pVelmModule->Unload();
            DestroyAsset<VelmModule>(m_pAllocator, pObject);
            break;
        }
        case SBK: {
            // The object goes even when the sound manager refuses the unload:
            // its block is returned, so safe pointers to it must go null now.
            auto* bank = static_cast<Audio::SoundBank*>(pObject);
            bank->Unload();
            // Placement new in LoadSoundBank calls for this explicit destructor. DestroyAsset is
            // not used, as it would also free an image through FreeStreamData.
            bank->~SoundBank();
            m_pAllocator->Free(pObject, sizeof(Audio::SoundBank));
            break;
        }
        case EMX: DestroyAsset<AudioScriptAsset>(m_pAllocator, pObject); break;
        case MIX: DestroyAsset<AudioMix>(m_pAllocator, pObject); break;
        case STX: DestroyAsset<AudioStreamRes>(m_pAllocator, pObject); break;
        case MSX: {
            // A music stream still playing the project would read its map
            // and names after they are freed: it ends first.
            AMusicManager* music = AMusicManager::GetSingletonPtr();
            // The stream is looked up by the project's map, so this must come before the project
            // is destroyed. Without a music manager the result is -1, which also keeps the next
            // line from using a null pointer.
            const int32_t stream =
                music != nullptr ? music->FindStream(static_cast<MusicProject*>(pObject)->GetMapfile()) : -1;
            if (stream >= 0) music->DestroyStream(stream);
            DestroyAsset<MusicProject>(m_pAllocator, pObject);
            break;
        }
        case GIN: DestroyAsset<TarvoObject>(m_pAllocator, pObject); break;
        case AUC: DestroyAsset<AudioConfig>(m_pAllocator, pObject); break;
        default:
            // Not one of ours: nothing is known of its layout, so nothing is freed.
            ZU_ASSERT_MSG(false, "Unknown data type '%s'", pTypeName != nullptr ? pTypeName : "<null>");
            break;
    }
    return true;
}

void* FindAudioAsset(const Guid& id, const char* type) {
    const char* found = nullptr;
    // The lookup gives the object and its type name together, and both must be present. An id
    // recorded as "STX" but asked for as "MIX" gives null, which is what makes the cast in the
    // typed FindAudioAsset template valid.
    void* object = CResourceManager::Find(&id, &found, nullptr, nullptr);
    return object != nullptr && found != nullptr && std::strcmp(found, type) == 0 ? object : nullptr;
}
