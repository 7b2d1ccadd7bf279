// The audio assets: layout checks of their images and the objects beside them.
#include "framework/core/audio/audioassets.h"

#include <cstring>
#include <new>

#include "audio/game/cmn/soundprovider.h"
#include "audio/game/sys/adebug.h"
#include "audio/game/sys/audiosys.h"
#include "common/assert.h"
#include "common/byteorder.h"
#include "common/hash.h"
#include "common/report.h"
#include "framework/core/filesystem/basaltfilesystem.h"
#include "framework/core/filesystem/hostfilesystem.h"
#include "kori/korisystem.h"

namespace {

// Verbosity 2 information of the audio report subsystem.
constexpr uint32_t kAudioInfo = REPORT_INFO | REPORT_VERBOSITY_2 | 3;
// Same subsystem as above, with no verbosity given. AudioMix passes it to ReportOnce for entries
// it cannot insert and for channels the mixer refuses.
constexpr uint32_t kAudioOnce = REPORT_INFO | 3;

// A loaded image read through offsets that are checked before use.
struct ImageView {
    // The view only borrows the image. The pointers it hands out point into the image, so they are
    // valid only as long as the image stays in memory.
    const uint8_t* p;
    uint32_t size;
    const char* resource;
    const char* type;

    // Subtracting from size, after offset is known to fit, means no sum can wrap. With size 100,
    // offset 96 and length 8 the test is 8 <= 4, so it fails. Offset 100 with length 0 passes.
    bool Has(uint64_t offset, uint64_t length) const { return offset <= size && length <= size - offset; }
    // Does no check of its own: the four bytes must already be covered by a Has call, or by the
    // reserved or header size given to ReservedAndHeader.
    uint32_t U32(uint32_t offset) const { return LoadLE32(p + offset); }
    // Reports the refusal; always false.
    bool Refuse(const char* field) const {
        // Returning false from here lets a parser report and give up in one statement, "return
        // v.Refuse(...)".
        ReportPrintf(AUDIO_REPORT_CODE, "AudioDataManager: %s asset \"%s\" refused: bad %s (%u bytes)\n", type,
                     resource != nullptr ? resource : "<unnamed>", field, size);
        return false;
    }
    // The text at `offset` when it ends inside the next `limit` bytes and the image.
    const char* Text(uint64_t offset, uint64_t limit) const {
        // An offset equal to size is refused too, because even an empty text needs one byte for
        // its terminator.
        if (offset >= size) return nullptr;
        // The search stops at the nearer of the two ends. In a 100-byte image with limit 32,
        // offset 60 searches 32 bytes, but offset 80 searches only 20.
        const uint64_t room = size - offset < limit ? size - offset : limit;
        const void* end = std::memchr(p + offset, 0, static_cast<size_t>(room));
        return end != nullptr ? reinterpret_cast<const char*>(p + offset) : nullptr;
    }
    // A self-relative text: the signed offset stored at `field` counts from
    // the field itself; 0 is none (answered as true with a null text).
    bool SelfRelativeText(uint32_t field, const char** pOut) const {
        *pOut = nullptr;
        // The field itself must lie inside the image before this call. A stored 8 in the field at
        // 12 means the text starts at 20, and a stored -4 means it starts at 8.
        const int32_t relative = static_cast<int32_t>(U32(field));
        if (relative == 0) return true;
        // Summed in 64 bits so that a large positive offset cannot wrap. A negative result would
        // lie before the image and is refused below, and one past the end is caught by Text.
        const int64_t at = int64_t{field} + relative;
        if (at < 0) return false;
        *pOut = Text(static_cast<uint64_t>(at), size);
        return *pOut != nullptr;
    }
    // The reserved block's `reserved` bytes, then the asset header offset
    // in it at 8, which must leave `headerSize` bytes (0 is no header); a bad
    // one is refused.
    bool ReservedAndHeader(uint32_t reserved, uint32_t headerSize, const uint8_t** pOut) const {
        *pOut = nullptr;
        // Callers pass at least 12, so the header offset word at 8 can be read after this check.
        if (!Has(0, reserved)) return Refuse("reserved block");
        const uint32_t offset = U32(8);
        // A missing header is not an error here: the result is true with a null pointer. Each
        // parser that goes on to read header fields has to test for null first.
        if (offset == 0) return true;
        // Covers only the fixed header. Whatever follows it with a variable length is checked by
        // the parser that knows its size.
        if (!Has(offset, headerSize)) return Refuse("asset header offset");
        *pOut = p + offset;
        return true;
    }
};

}  // namespace

// ---- Audio::SoundBank ----

namespace Audio {
namespace {
// Live banks, so that a load report names a bank only while it exists.
SoundBank* s_pLiveBanks = nullptr;
// Each bank's own key for its load report, never given twice: a bank made
// where a freed one lived (the allocator hands the address out again) is
// not taken for it.
uintptr_t s_lastLoadKey = 0;
}  // namespace

// The bank takes over pBuffer and later frees it through pAllocator with this size. The key is
// incremented before use, so the first bank gets 1, and 0 stays free to mean no bank in
// OnBankEvent.
SoundBank::SoundBank(IAllocator* pAllocator, void* pBuffer, uint32_t size)
    : m_pBuffer(pBuffer), m_size(size), m_pAllocator(pAllocator), m_loadKey(++s_lastLoadKey) {
    ZU_ASSERT_MSG(m_pBuffer, "pBuffer");
    if (m_pAllocator != nullptr) m_pAllocator->AddRef();
    // Pushed at the front of the live list, which is what OnBankEvent searches. The destructor
    // must take the bank out again, or the list would hold a dangling pointer.
    m_pNextLive = s_pLiveBanks;
    s_pLiveBanks = this;
}

SoundBank::~SoundBank() {
    // Walks the links rather than the banks, so removing the first bank updates s_pLiveBanks by
    // the same assignment as removing one further down.
    for (SoundBank** link = &s_pLiveBanks; *link != nullptr; link = &(*link)->m_pNextLive) {
        if (*link == this) {
            *link = m_pNextLive;
            break;
        }
    }
    // The bytes go back before the allocator reference is dropped, since freeing them needs the
    // allocator.
    FreeBuffer();
    if (m_pAllocator != nullptr) m_pAllocator->Release();
}

// May be called more than once. The pointer is cleared, so Unload, OnBankEvent and the destructor
// can each call it without knowing whether another has already freed the bytes.
void SoundBank::FreeBuffer() {
    if (m_pBuffer == nullptr) return;
    ZU_ASSERT_MSG(m_pAllocator, "m_pAllocator");
    if (m_pAllocator != nullptr) m_pAllocator->Free(m_pBuffer, m_size);
    m_pBuffer = nullptr;
}

bool SoundBank::Load() {
    // Also the answer once the bytes have been released after an earlier load: a bank cannot be
    // loaded again from this object.
    if (m_pBuffer == nullptr) return false;
    SoundBankLoadDone done;
    done.callback = OnBankEvent;
    // The key travels with the load instead of the object's address, so a late report is looked up
    // in the live list and never dereferences a bank that is gone.
    done.context = m_loadKey;
    m_handle = Audio_LoadSoundBank(m_pBuffer, m_size, &done);
    // Handle 0 means refused. The bytes stay with the bank until Unload or the destructor returns
    // them.
    if (m_handle == 0) {
        ZU_WARNING(false, "SoundManager::LoadBank FAILED!\n");
        return false;
    }
    return true;
}

bool SoundBank::Unload() {
    // Bytes still held here are no fault: the load is still in flight (the
    // level goes before the sound manager's next update reported it, as a
    // stop during a load does) or the sound manager refused the bank, which
    // Load has reported. Unloading the bank cancels a load in flight, whose
    // report then never comes, and the bytes go back below.
    const bool result = m_handle != 0 && Audio_UnloadSoundBank(m_handle);
    // Cleared only on success, so a second Unload does not pass the same handle again and answers
    // false.
    if (result) m_handle = 0;
    FreeBuffer();
    return result;
}

void SoundBank::OnBankEvent(uint32_t handle, uint32_t event, uintptr_t user) {
    // Both accepted events, loaded and failed, end the need for the bytes, so they are treated
    // alike below.
    if (event > 1 || user == 0) return;
    for (SoundBank* bank = s_pLiveBanks; bank != nullptr; bank = bank->m_pNextLive) {
        if (bank->m_loadKey != user) continue;
        // Keys are unique, so no other bank can match once this one has, and the search ends here
        // even when the handle differs.
        if (bank->m_handle != handle) return;
        ZU_ASSERT_MSG(bank->m_pAllocator, "m_pAllocator");
        ZU_ASSERT_MSG(bank->m_pBuffer, "m_pBuffer");
        bank->FreeBuffer();
        return;
    }
}

}  // namespace Audio

// ---- AudioScriptAsset ----

bool AudioScriptAsset::Parse(const uint8_t* pImage, uint32_t size, const char* pResource, Layout* pOut) {
    const ImageView v{pImage, size, pResource, "EMX"};
    // 16 bytes reach just past the name offset word at 12, which is read next. This asset has no
    // separate header.
    if (!v.Has(0, 16)) return v.Refuse("reserved block");
    if (!v.SelfRelativeText(12, &pOut->pName)) return v.Refuse("sound name offset");
    return true;
}

// The layout is copied, but its pointers still point into the image, which the object neither
// copies nor frees. The same holds for the other image assets here.
AudioScriptAsset::AudioScriptAsset(const uint8_t* pImage, uint32_t size, const Layout& layout)
    : AudioImageAsset(pImage, size), m_layout(layout) {}

// ---- MusicProject ----

bool MusicProject::Parse(const uint8_t* pImage, uint32_t size, const char* pResource, Layout* pOut) {
    // The image is a 24-byte reserved block, a 48-byte header at the stored offset, the map file
    // directly behind it, and the name file in the rest.
    const ImageView v{pImage, size, pResource, "MSX"};
    if (!v.ReservedAndHeader(24, HEADER_SIZE, &pOut->pAssetHeader)) return false;
    // Reads the words at 12, 16 and 20, the last of the reserved block. They are only recorded
    // here, and the constructor asserts that they are 0.
    for (uint32_t i = 0; i < 3; ++i) pOut->zeroWords[i] = v.U32(12 + 4 * i);
    if (pOut->pAssetHeader == nullptr) return true;
    const uint32_t header = v.U32(8);
    pOut->version = v.U32(header);
    pOut->mapSize = v.U32(header + 4);
    pOut->settings = v.U32(header + 12);
    // The name fills bytes 16 to 47 of the header. Requiring its terminator inside those 32 bytes
    // is what lets GetMusicStreamName return it as a plain C string.
    if (v.Text(header + 16, 32) == nullptr) return v.Refuse("music stream name");
    // Widened to 64 bits so that the later sum with the map size cannot wrap.
    const uint64_t map = uint64_t{header} + HEADER_SIZE;
    if (!v.Has(map, pOut->mapSize)) return v.Refuse("map file size");
    pOut->pMapfile = pImage + map;
    // The name file has no stored size and takes what is left. With the header at 24, a map of 100
    // bytes and an image of 200, the map starts at 72, the name file at 172, and its size is 28.
    // It may be 0.
    const uint64_t name = map + pOut->mapSize;
    pOut->pNamefile = reinterpret_cast<const char*>(pImage + name);
    pOut->nameSize = static_cast<uint32_t>(size - name);
    return true;
}

MusicProject::MusicProject(const uint8_t* pImage, uint32_t size, const Layout& layout)
    : AudioImageAsset(pImage, size), m_layout(layout) {
    // An image without a header still becomes an object, with null files and zero sizes from the
    // Layout defaults.
    ZU_ASSERT_MSG(m_layout.pAssetHeader, "m_pAssetHeader");
    ZU_ASSERT_MSG(m_layout.zeroWords[0] == 0, "0 == m_pMapfile");
    ZU_ASSERT_MSG(m_layout.zeroWords[1] == 0, "0 == m_pNamefile");
    ZU_ASSERT_MSG(m_layout.zeroWords[2] == 0, "0 == m_pMusicStreamName");
    if (m_layout.pAssetHeader != nullptr)
        ZU_ASSERT_MSG(m_layout.version == VERSION, "m_pAssetHeader->assetVersion == 5");
}

const char* MusicProject::GetMusicStreamName() const {
    return m_layout.pAssetHeader != nullptr ? reinterpret_cast<const char*>(m_layout.pAssetHeader + 16) : nullptr;
}

// ---- AudioStreamRes ----

bool AudioStreamRes::Parse(const uint8_t* pImage, uint32_t size, const char* pResource, Layout* pOut) {
    // The 16 reserved bytes include the localisation folder offset at 12, so SelfRelativeText may
    // read it below.
    const ImageView v{pImage, size, pResource, "STX"};
    if (!v.ReservedAndHeader(16, HEADER_SIZE, &pOut->pAssetHeader)) return false;
    if (pOut->pAssetHeader == nullptr) return true;
    const uint32_t header = v.U32(8);
    pOut->version = v.U32(header);
    // Type name bytes 36 to 67 end exactly at HEADER_SIZE, so the file name starts right behind
    // them. For a header at 16 that puts the type name at 52 and the file name at 84.
    pOut->pTypeName = v.Text(header + 36, TYPE_NAME_SIZE);
    if (pOut->pTypeName == nullptr) return v.Refuse("stream type name");
    // The file name has no length limit of its own and only has to end before the image does.
    pOut->pFileName = v.Text(uint64_t{header} + HEADER_SIZE, size);
    if (pOut->pFileName == nullptr) return v.Refuse("stream file name");
    // The folder offset means something only for a localised stream.
    if (pImage[header + 4] != 0 && (!v.SelfRelativeText(12, &pOut->pLocFolder) || pOut->pLocFolder == nullptr))
        return v.Refuse("localisation folder offset");
    return true;
}

AudioStreamRes::AudioStreamRes(const uint8_t* pImage, uint32_t size, const Layout& layout)
    : AudioImageAsset(pImage, size), m_layout(layout) {
    if (m_layout.pAssetHeader != nullptr)
        ZU_ASSERT_MSG(m_layout.version == VERSION, "m_pAssetHeader->assetVersion == 7");
}

bool AudioStreamRes::GetStreamOpts(StreamOpts& opts) const {
    // Reset comes before the header test, so the caller holds defaults even when the answer is
    // false.
    opts = StreamOpts{};
    const uint8_t* h = m_layout.pAssetHeader;
    if (h == nullptr) return false;
    opts.loop = h[5] != 0;
    opts.priority = static_cast<int32_t>(LoadLE32(h + 28));
    opts.exclusive = h[6] != 0;
    opts.flag = h[7] != 0;
    opts.value0 = LoadLEF32(h + 12);
    opts.value1 = LoadLEF32(h + 16);
    opts.fade.seconds = LoadLEF32(h + 20);
    opts.mixChannel = LoadLE32(h + 32);
    // This text points into the image, so the options must not be used after the image is gone.
    opts.typeName = m_layout.pTypeName;
    return true;
}

bool AudioStreamRes::GetFilename(String& out) const {
    // The output string is left as it was when there is no header.
    if (m_layout.pAssetHeader == nullptr) return false;
    const char* separator = HostFileSystemInfo::GetPathSeparator();
    // Inside big files the path is relative and starts with a fixed backslash form. On the host it
    // starts at the root path and uses the host's separator.
    if (BasaltFileSystem::GetBigVFS()) {
        out = "audiostreams\\";
    } else {
        out = HostFileSystemInfo::GetRootPath();
        out += "audiostreams";
        out += separator;
    }
    // Parse fills pLocFolder only when header byte 4 is nonzero. A localised stream with folder
    // "x" and file "y" ends in x, separator, y, and any other stream in y alone.
    if (m_layout.pAssetHeader[4] != 0 && m_layout.pLocFolder != nullptr) {
        out += m_layout.pLocFolder;
        out += separator;
    }
    out += m_layout.pFileName;
    return true;
}

// ---- TarvoObject ----

bool TarvoObject::Parse(const uint8_t* pImage, uint32_t size, const char* pResource, Layout* pOut) {
    const ImageView v{pImage, size, pResource, "GIN"};
    // Nothing of the header is read: it only has to start inside the image.
    return v.ReservedAndHeader(12, 1, &pOut->pAssetHeader);
}

TarvoObject::TarvoObject(const uint8_t* pImage, uint32_t size, const Layout& layout)
    : AudioImageAsset(pImage, size), m_layout(layout) {}

// ---- AudioConfig ----

bool AudioConfig::Parse(const uint8_t* pImage, uint32_t size, const char* pResource, Layout* pOut) {
    // The header is a version word and a count word, followed by count names of 32 bytes each.
    const ImageView v{pImage, size, pResource, "AUC"};
    if (!v.ReservedAndHeader(12, 8, &pOut->pAssetHeader)) return false;
    if (pOut->pAssetHeader == nullptr) return true;
    const uint32_t header = v.U32(8);
    pOut->version = v.U32(header);
    // An unknown version is accepted with count left at 0, since its layout cannot be relied on.
    // The constructor then asserts the version and adds no channels.
    if (pOut->version != VERSION) return true;
    const uint32_t count = v.U32(header + 4);
    // The product is taken in 64 bits, so a huge count cannot wrap to a small size. A count of 3
    // needs 96 bytes from header + 8.
    if (!v.Has(uint64_t{header} + 8, uint64_t{count} * NAME_SIZE)) return v.Refuse("channel count");
    // Each slot must hold its own terminator, because the constructor compares and hashes the
    // names as C strings.
    for (uint32_t i = 0; i < count; ++i)
        if (v.Text(uint64_t{header} + 8 + uint64_t{i} * NAME_SIZE, NAME_SIZE) == nullptr)
            return v.Refuse("mix channel name");
    pOut->count = count;
    return true;
}

AudioConfig::AudioConfig(const uint8_t* pImage, uint32_t size, const Layout& layout)
    : AudioImageAsset(pImage, size), m_layout(layout) {
    if (m_layout.pAssetHeader == nullptr) return;
    ZU_ASSERT_MSG(m_layout.version == VERSION, "m_pAssetHeader->assetVersion == 5");
    if (m_layout.version != VERSION || m_layout.count == 0) return;
    // The mixer is part of the audio system; without one nothing is added.
    const AMixer* pMixer = AMixer::GetSingletonPtr();
    if (pMixer == nullptr) return;
    // Names start 8 bytes into the header, so name(2) is at header + 72.
    const auto name = [&](uint32_t i) {
        return reinterpret_cast<const char*>(m_layout.pAssetHeader + 8 + i * NAME_SIZE);
    };
    for (uint32_t i = 0; i < m_layout.count; ++i) {
        const char* pMixChannelName = name(i);
        // Unloading leaves the channels, so a configuration loaded again
        // (the level played again) finds its own there: those stand. A name
        // given twice in this one is still refused and reported.
        bool earlier = false;
        for (uint32_t j = 0; j < i && !earlier; ++j) earlier = std::strcmp(name(j), pMixChannelName) == 0;
        if (!earlier && pMixer->FindChannel(CommonHash(pMixChannelName)) != nullptr) continue;
        // A refused channel is only warned about, and the loop goes on to the remaining names.
        if (!Audio_AddMixChannel(pMixChannelName))
            ZU_WARNING(false, "ERROR: Could not add MixChannel: %s\n", pMixChannelName);
    }
}

// ---- AudioMix ----

bool AudioMix::Parse(const uint8_t* pImage, uint32_t size, const char* pResource, Layout* pOut) {
    const ImageView v{pImage, size, pResource, "MIX"};
    if (!v.ReservedAndHeader(20, 8, &pOut->pAssetHeader)) return false;
    // The last word of the 20-byte reserved block, kept for the constructor's assertion and read
    // even when there is no header.
    pOut->mapWord = v.U32(16);
    if (pOut->pAssetHeader == nullptr) return true;
    const uint32_t header = v.U32(8);
    pOut->version = v.U32(header);
    if (pOut->version != VERSION) return true;
    const uint32_t count = v.U32(header + 4);
    // Entries are 28 bytes each behind the 8-byte header, so a count of 10 needs 280 bytes there.
    // The constructor then reads them without further checks.
    if (!v.Has(uint64_t{header} + 8, uint64_t{count} * ENTRY_SIZE)) return v.Refuse("entry count");
    pOut->count = count;
    return true;
}

AudioMix::AudioMix(const uint8_t* pImage, uint32_t size, const Layout& layout, IAllocator* pAllocator)
    : AudioImageAsset(pImage, size), m_layout(layout), m_pAllocator(pAllocator) {
    ZU_ASSERT_MSG(m_layout.mapWord == 0, "0 == m_pMixOptsMap");
    if (m_layout.pAssetHeader == nullptr) return;
    ZU_ASSERT_MSG(m_layout.version == VERSION, "m_pAssetHeader->assetVersion == 5");
    if (m_pAllocator == nullptr || m_layout.version != VERSION) return;
    // From here the object holds a reference even if the map allocation fails. The destructor
    // repeats the conditions above to know whether it must release, so the two have to change
    // together.
    m_pAllocator->AddRef();
    void* block = m_pAllocator->Alloc(sizeof(MixOptsMap), nullptr);
    if (block != nullptr) m_pMixOptsMap = new (block) MixOptsMap(MixOptsMap::allocator_type(m_pAllocator));
    ZU_ASSERT_MSG(m_pMixOptsMap, "m_pMixOptsMap");
    if (m_pMixOptsMap == nullptr) return;
    for (uint32_t i = 0; i < m_layout.count; ++i) {
        // An entry is the channel id at 0 and six floats at 4 to 24, which makes 28 bytes. Entry 2
        // starts at header + 64.
        const uint8_t* e = m_layout.pAssetHeader + 8 + i * ENTRY_SIZE;
        void* record = m_pAllocator->Alloc(sizeof(MixOpts), nullptr);
        // An entry without memory is dropped and the others are still tried.
        if (record == nullptr) continue;
        MixOpts* opts = new (record) MixOpts;
        opts->baseVolume = LoadLEF32(e + 4);
        opts->targetPitch = LoadLEF32(e + 8);
        opts->volumeScale = LoadLEF32(e + 12);
        opts->volumeOffset = LoadLEF32(e + 16);
        opts->targetVolume = LoadLEF32(e + 20);
        opts->duration = LoadLEF32(e + 24);
        bool inserted = false;
        // The map takes its nodes from the same allocator, so emplace can throw. Catching it here
        // leaves inserted false, and the record is freed below like that of a duplicate channel
        // id.
        try {
            inserted = m_pMixOptsMap->emplace(LoadLE32(e), opts).second;
        } catch (const std::bad_alloc&) {
        }
        if (!inserted) {
            ReportOnce(kAudioOnce, "Could not insert MixOpts into map.\n");
            opts->~MixOpts();
            m_pAllocator->Free(opts, sizeof(MixOpts));
        }
    }
}

AudioMix::~AudioMix() {
    if (m_pMixOptsMap != nullptr) {
        // The map holds plain pointers, so its own destructor would not free the records. They go
        // first, then the map, then its block, and the allocator reference last because each of
        // those steps needs it.
        for (auto& [id, opts] : *m_pMixOptsMap) {
            if (opts == nullptr) continue;
            opts->~MixOpts();
            m_pAllocator->Free(opts, sizeof(MixOpts));
        }
        m_pMixOptsMap->~MixOptsMap();
        m_pAllocator->Free(m_pMixOptsMap, sizeof(MixOptsMap));
        m_pMixOptsMap = nullptr;
        m_pAllocator->Release();
    } else if (m_pAllocator != nullptr && m_layout.pAssetHeader != nullptr && m_layout.version == VERSION) {
        // The reference was taken even though the map could not be made.
        m_pAllocator->Release();
    }
}

bool AudioMix::Apply() {
    // No map answers false, but a map without entries answers true, as nothing was refused.
    if (m_pMixOptsMap == nullptr) return false;
    bool ok = true;
    for (const auto& [id, opts] : *m_pMixOptsMap) {
        if (opts == nullptr) {
            ok = false;
            continue;
        }
        // Without a mixer each record counts as a failure, so the result is false for any map with
        // entries.
        if (AMixer::GetSingletonPtr() == nullptr || !Audio_SetMixChannel(id, opts)) {
            ReportOnce(kAudioOnce, "Audio::Mixer::SetChannelOpts failed for mix channel\n");
            ok = false;
        }
    }
    return ok;
}

// ---- VelmModule ----

bool VelmModule::Parse(const uint8_t* pImage, uint32_t size, const char* pResource, Layout* pOut) {
    const ImageView v{pImage, size, pResource, "AMX"};
    if (!v.ReservedAndHeader(28, HEADER_SIZE, &pOut->pAssetHeader)) return false;
    // Reads the words at 12, 16, 20 and 24, which fill the 28-byte reserved block to its end.
    for (uint32_t i = 0; i < 4; ++i) pOut->zeroWords[i] = v.U32(12 + 4 * i);
    if (pOut->pAssetHeader == nullptr) return true;
    const uint32_t header = v.U32(8);
    pOut->version = v.U32(header);
    pOut->bankSize = v.U32(header + 4);
    const uint64_t bank = uint64_t{header} + HEADER_SIZE;
    if (!v.Has(bank, pOut->bankSize)) return v.Refuse("module bank size");
    pOut->pAbkFile = pImage + bank;
    pOut->pKoriFile = pOut->pAbkFile + pOut->bankSize;
    // Cannot go below 0, because the check above proved that the bank ends inside the image. With
    // the header at 32, a bank of 1000 bytes and an image of 1500, the bank starts at 64, the
    // interface file at 1064, and 436 bytes are left for it.
    pOut->koriSize = static_cast<uint32_t>(size - bank - pOut->bankSize);
    return true;
}

VelmModule::VelmModule(const uint8_t* pImage, uint32_t size, const Layout& layout, IAllocator* pAllocator)
    : AudioImageAsset(pImage, size), m_layout(layout), m_pAllocator(pAllocator), m_pAbkFile(nullptr) {
    ZU_ASSERT_MSG(m_layout.pAssetHeader, "m_pAssetHeader");
    ZU_ASSERT_MSG(m_layout.zeroWords[0] == 0, "0 == m_pAbkFile");
    ZU_ASSERT_MSG(m_layout.zeroWords[1] == 0, "0 == m_pKoriFile");
    ZU_ASSERT_MSG(m_layout.zeroWords[3] == 0, "0 == m_refCount");
    ZU_ASSERT_MSG(m_layout.zeroWords[2] == 0, "0 == m_moduleBank");
    if (m_layout.pAssetHeader == nullptr) return;
    ZU_ASSERT_MSG(m_layout.version == VERSION, "m_pAssetHeader->assetVersion == 3");
    // An empty bank gets no copy either, so m_pAbkFile stays null and Load answers false.
    if (m_pAllocator == nullptr || m_layout.bankSize == 0) return;
    // The sound library runs the bank in place and writes into it, so it runs
    // from a copy only: without one the module cannot load.
    Zu::Allocator::AllocParam alignment(Zu::Allocator::ALLOC_PARAM_ALIGNMENT, BANK_ALIGNMENT);
    m_pBankCopy = static_cast<uint8_t*>(m_pAllocator->Alloc(m_layout.bankSize, &alignment));
    ZU_ASSERT_MSG(m_pBankCopy, "pBank");
    if (m_pBankCopy == nullptr) return;
    // The reference is taken only once a copy exists, which is why the destructor can decide by
    // m_pBankCopy alone whether to free and release.
    m_pAllocator->AddRef();
    std::memcpy(m_pBankCopy, m_layout.pAbkFile, m_layout.bankSize);
    m_pAbkFile = m_pBankCopy;
}

VelmModule::~VelmModule() {
    if (m_pBankCopy == nullptr) return;
    m_pAllocator->Free(m_pBankCopy, m_layout.bankSize);
    m_pAllocator->Release();
}

bool VelmModule::Load() {
    // A module that is already loaded answers false, so the interface file is not subscribed
    // twice. Callers that only need it loaded should ask IsLoaded first.
    if (m_layout.pKoriFile == nullptr || m_pAbkFile == nullptr || IsLoaded()) return false;
    auto* provider = static_cast<SoundProviderSND9*>(SoundProvider::GetSingletonPtr());
    if (provider == nullptr) return false;
    // The registry only reads the file; it keeps its address while subscribed.
    void* kori = const_cast<uint8_t*>(m_layout.pKoriFile);
    // Subscribe answers 0 for success. It comes before the bank is added, so a failure here leaves
    // nothing to undo.
    if (Kori::System::Subscribe(kori, m_layout.koriSize) != 0) return false;
    m_moduleBank = provider->AddModuleBank(const_cast<uint8_t*>(m_pAbkFile), m_layout.bankSize, nullptr, 0);
    // Only positive bank numbers count as loaded, matching IsLoaded, so a refusal is stored as 0
    // and not as the returned value.
    if (m_moduleBank <= 0) {
        // Nothing of the module stays behind when its bank is refused.
        m_moduleBank = 0;
        Kori::System::Unsubscribe(kori);
        return false;
    }
    ReportPrintf(kAudioInfo, "VelmModule::Load 0x%llx\n", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(this)));
    return true;
}

bool VelmModule::Unload() {
    // Without an interface file the module can never have been loaded, and this answers false,
    // unlike the not-loaded case below.
    if (m_layout.pKoriFile == nullptr) return false;
    if (!IsLoaded()) return true;
    auto* provider = static_cast<SoundProviderSND9*>(SoundProvider::GetSingletonPtr());
    if (Kori::System::Unsubscribe(const_cast<uint8_t*>(m_layout.pKoriFile)) != 0 || provider == nullptr ||
        !provider->RemoveModuleBank(m_moduleBank))
        return false;
    ReportPrintf(kAudioInfo, "VelmModule::Unload 0x%llx\n", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(this)));
    // Makes IsLoaded false, so Load can be called again with the same copy and image.
    m_moduleBank = 0;
    return true;
}

int32_t VelmModule::Release() {
    ZU_ASSERT_MSG(m_refCount >= 1, "m_refCount >= 1");
    return --m_refCount;
}
