#pragma once

// The audio assets that level streams carry, each a live object built by the
// audio data manager from one resource:
//   "SBK" Audio::SoundBank   a sound bank handed to the sound manager
//   "EMX" AudioScriptAsset   a sound-script asset: the name of a sound
//   "MSX" MusicProject       a music project: map file, name file, stream
//   "STX" AudioStreamRes     an audio stream description
//   "GIN" TarvoObject        a generic asset object, kept and not read
//   "AUC" AudioConfig        declares mix channels when it loads
//   "MIX" AudioMix           a mixer state that can be applied
//   "AMX" VelmModule         an audio event module (module bank + interface file)
//
// Every image but the sound bank's begins with a reserved block (8 bytes the
// file fills with anything, then offsets and words that must be 0), then an
// asset header found through an offset from the image start. Integers are
// 32-bit little-endian, texts zero-terminated. The image stays exactly as
// read: each object lives in a block of its own beside it and reads it
// through offsets checked at load. `Parse` checks an image against its size
// and answers the resolved layout; a refusal is reported under the audio
// report code naming the resource and the field, and no object is made.
// Constructors then assert what the format asserts (versions, "must be 0"
// words) and go on within the checked sizes.
//
// Every object is a SafePtrTarget, so game code holding one through a
// SafePtr sees null once its stream unloads. Main thread only.

#include <cstdint>
#include <functional>
#include <map>

#include "audio/game/sys/amixer.h"
#include "audio/game/sys/streamopts.h"
#include "common/allocator.h"
#include "common/safeptr.h"
#include "common/stdallocator.h"
#include "common/string.h"

namespace Audio {

// A sound bank: the bytes of an "SBK" resource (the sound manager's bank
// asset, never read here), held in a 64-aligned block of the allocator
// until the sound manager reports the end of their load.
class SoundBank : public SafePtrTarget {
public:
    static constexpr const char* s_typeName = "SBK";
    enum : uint32_t { SOUND_BANK_ALIGNMENT = 64 };

    // Takes a reference on the allocator when one is given.
    SoundBank(IAllocator* pAllocator, void* pBuffer, uint32_t size);
    // Drops the allocator reference; a load report that arrives later finds
    // no bank and is ignored.
    ~SoundBank() override;

    // Hands the bytes to the sound manager; false (with a warning) when it
    // refuses them, or without bytes.
    bool Load();
    // Unloads the bank from the sound manager (false when it was never
    // loaded or the manager refuses) and returns bytes still held. A bank
    // whose load is still in flight is unloaded as well: its load is
    // cancelled and no report of it follows.
    bool Unload();
    // The sound manager's report: event 0 loaded, 1 failed; the bank whose
    // load key `user` is (given to the sound manager by Load) releases its
    // bytes when `handle` is its own. Reports for a bank that no longer
    // lives are ignored.
    static void OnBankEvent(uint32_t handle, uint32_t event, uintptr_t user);

    const void* GetBuffer() const { return m_pBuffer; }
    uint32_t GetSize() const { return m_size; }
    uint32_t GetHandle() const { return m_handle; }

private:
    void FreeBuffer();

    void* m_pBuffer;
    uint32_t m_size;
    uint32_t m_handle = 0;
    IAllocator* m_pAllocator;
    SoundBank* m_pNextLive = nullptr;
    // What the bank's load report carries to name it.
    const uintptr_t m_loadKey;
};

}  // namespace Audio

// What every in-place asset holds: its image and the image's size.
class AudioImageAsset : public SafePtrTarget {
public:
    const uint8_t* GetImage() const { return m_pImage; }
    uint32_t GetImageSize() const { return m_imageSize; }

protected:
    AudioImageAsset(const uint8_t* pImage, uint32_t size) : m_pImage(pImage), m_imageSize(size) {}

    const uint8_t* m_pImage;
    uint32_t m_imageSize;
};

class AudioScriptAsset : public AudioImageAsset {
public:
    static constexpr const char* s_typeName = "EMX";
    struct Layout {
        const char* pName = nullptr;
    };
    static bool Parse(const uint8_t* pImage, uint32_t size, const char* pResource, Layout* pOut);
    AudioScriptAsset(const uint8_t* pImage, uint32_t size, const Layout& layout);

    // The sound name, null when the asset has none.
    const char* GetData() const { return m_layout.pName; }

private:
    Layout m_layout;
};

class MusicProject : public AudioImageAsset {
public:
    static constexpr const char* s_typeName = "MSX";
    enum : uint32_t { MUSIC_PROJECT_ALIGNMENT = 16, HEADER_SIZE = 48, VERSION = 5 };
    struct Layout {
        const uint8_t* pAssetHeader = nullptr;
        uint32_t version = 0;
        uint32_t zeroWords[3] = {};  // the map file, name file and stream name words
        const uint8_t* pMapfile = nullptr;
        uint32_t mapSize = 0;
        const char* pNamefile = nullptr;
        uint32_t nameSize = 0;
        uint32_t settings = 0;
    };
    static bool Parse(const uint8_t* pImage, uint32_t size, const char* pResource, Layout* pOut);
    MusicProject(const uint8_t* pImage, uint32_t size, const Layout& layout);

    const void* GetMapfile() const { return m_layout.pMapfile; }
    uint32_t GetMapfileSize() const { return m_layout.mapSize; }
    const char* GetNamefile() const { return m_layout.pNamefile; }
    uint32_t GetNamefileSize() const { return m_layout.nameSize; }
    // The header's 32-byte stream file name; null without a header.
    const char* GetMusicStreamName() const;
    // The header's settings word; 0 without a header.
    uint32_t GetStreamSettings() const { return m_layout.settings; }

private:
    Layout m_layout;
};

class AudioStreamRes : public AudioImageAsset {
public:
    static constexpr const char* s_typeName = "STX";
    enum : uint32_t { HEADER_SIZE = 68, VERSION = 7, TYPE_NAME_SIZE = 32 };
    struct Layout {
        const uint8_t* pAssetHeader = nullptr;
        uint32_t version = 0;
        const char* pLocFolder = nullptr;  // checked only when the stream is localised
        const char* pTypeName = nullptr;
        const char* pFileName = nullptr;
    };
    static bool Parse(const uint8_t* pImage, uint32_t size, const char* pResource, Layout* pOut);
    AudioStreamRes(const uint8_t* pImage, uint32_t size, const Layout& layout);

    // Resets the options to the stream manager's defaults, then copies the
    // header's options in; false without a header.
    bool GetStreamOpts(StreamOpts& opts) const;
    // "audiostreams\" (big files) or the host root, "audiostreams" and a
    // separator; then the localisation folder when localised; then the file.
    bool GetFilename(String& out) const;

private:
    Layout m_layout;
};

class TarvoObject : public AudioImageAsset {
public:
    static constexpr const char* s_typeName = "GIN";
    enum : uint32_t { TARVO_OBJECT_ALIGNMENT = 16 };
    struct Layout {
        const uint8_t* pAssetHeader = nullptr;
    };
    static bool Parse(const uint8_t* pImage, uint32_t size, const char* pResource, Layout* pOut);
    TarvoObject(const uint8_t* pImage, uint32_t size, const Layout& layout);

    const uint8_t* GetAssetHeader() const { return m_layout.pAssetHeader; }

private:
    Layout m_layout;
};

// Adds its mix channels to the mixer when it is constructed; nothing else.
class AudioConfig : public AudioImageAsset {
public:
    static constexpr const char* s_typeName = "AUC";
    enum : uint32_t { VERSION = 5, NAME_SIZE = 32 };
    struct Layout {
        const uint8_t* pAssetHeader = nullptr;
        uint32_t version = 0;
        uint32_t count = 0;  // 0 unless the version is known
    };
    static bool Parse(const uint8_t* pImage, uint32_t size, const char* pResource, Layout* pOut);
    AudioConfig(const uint8_t* pImage, uint32_t size, const Layout& layout);

private:
    Layout m_layout;
};

// A mixer state: per channel id (ascending) the options to fade it to.
class AudioMix : public AudioImageAsset {
public:
    static constexpr const char* s_typeName = "MIX";
    enum : uint32_t { VERSION = 5, ENTRY_SIZE = 28 };
    using MixOpts = AMixChannelParams;
    using MixOptsMap = std::map<uint32_t, MixOpts*, std::less<uint32_t>,
                                StlIAllocatorAdapter<std::pair<const uint32_t, MixOpts*>>>;
    struct Layout {
        const uint8_t* pAssetHeader = nullptr;
        uint32_t version = 0;
        uint32_t mapWord = 0;  // must be 0
        uint32_t count = 0;    // 0 unless the version is known
    };
    static bool Parse(const uint8_t* pImage, uint32_t size, const char* pResource, Layout* pOut);
    // Builds the map from the allocator (none without one or for another
    // version); the first entry of a channel wins.
    AudioMix(const uint8_t* pImage, uint32_t size, const Layout& layout, IAllocator* pAllocator);
    ~AudioMix() override;

    // Sends every record to the mixer in ascending channel id, going on
    // after a refusal; true when every record was accepted.
    bool Apply();
    const MixOptsMap* GetMap() const { return m_pMixOptsMap; }

private:
    Layout m_layout;
    IAllocator* m_pAllocator;
    MixOptsMap* m_pMixOptsMap = nullptr;
};

// An audio event module: the module bank (copied into a 64-aligned block
// of the manager's allocator, where the sound library runs it; a module
// whose copy could not be made does not load) and the interface definition
// file (read in the image). Users load it, count themselves and release; nothing unloads
// it when the count reaches 0.
class VelmModule : public AudioImageAsset {
public:
    static constexpr const char* s_typeName = "AMX";
    enum : uint32_t { VELM_INTERNAL_ALIGNMENT = 16, BANK_ALIGNMENT = 64, HEADER_SIZE = 32, VERSION = 3 };
    struct Layout {
        const uint8_t* pAssetHeader = nullptr;
        uint32_t version = 0;
        uint32_t zeroWords[4] = {};  // the bank, interface file, handle and count words
        const uint8_t* pAbkFile = nullptr;
        uint32_t bankSize = 0;
        const uint8_t* pKoriFile = nullptr;
        uint32_t koriSize = 0;
    };
    static bool Parse(const uint8_t* pImage, uint32_t size, const char* pResource, Layout* pOut);
    VelmModule(const uint8_t* pImage, uint32_t size, const Layout& layout, IAllocator* pAllocator);
    ~VelmModule() override;

    // True when this call subscribed the interface file and added the bank;
    // a refused add leaves the interface file unsubscribed again.
    bool Load();
    // True when this call unloaded the module or it was not loaded.
    bool Unload();
    bool IsLoaded() const { return m_moduleBank > 0; }
    int32_t AddRef() { return ++m_refCount; }
    // Asserts "m_refCount >= 1"; never unloads.
    int32_t Release();
    int32_t GetRefCount() const { return m_refCount; }
    const void* GetModuleBank() const { return m_pAbkFile; }

private:
    Layout m_layout;
    IAllocator* m_pAllocator;
    const uint8_t* m_pAbkFile;  // the copy, null when none could be made
    uint8_t* m_pBankCopy = nullptr;
    int32_t m_moduleBank = 0;
    int32_t m_refCount = 0;
};
