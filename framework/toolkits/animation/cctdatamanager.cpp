// Loading and unloading character definitions and motion banks, and the
// list of live character instances.
#include "framework/toolkits/animation/cctdatamanager.h"

#include <cstring>
#include <new>

#include "common/assert.h"
#include "common/byteorder.h"
#include "common/report.h"
#include "framework/core/resourcemanager/resourcemanager.h"
#include "rt_cct/highlevel/cctimage.h"
#include "rt_cct/highlevel/chrcntl.h"
#include "vandre/src/qvstream.h"

namespace {

// Turns character and motion-bank files into toolkit objects that live inside the loaded bytes,
// and keeps characters, banks and live instances linked. Load reads the block and checks its size,
// LoadBank or LoadCharacter does the work special to the type, and a success is recorded in
// m_loaded, where Unload finds the block again by its object. The character id in each header ties
// these together, so a character has to be loaded before its banks. Instances and banks may come
// in either order: a new bank reserves room in the listed instances, and AddInstance reserves it
// for the banks already loaded.
const char* const kBankType = "BNK";
const char* const kCharacterType = "RCB";

// The header words each type reads: up to the character id, or up to the
// bank's node-value count.
constexpr uint32_t kCharacterHeaderBytes = CCTDataManager::kCharacterIdOffset + 4;
// The offsets give 8 + 4 = 12 bytes for a character and 28 + 4 = 32 for a bank. Load refuses
// anything shorter, so the header reads that follow stay inside the block.
constexpr uint32_t kBankHeaderBytes = CCTDataManager::kBankNodeValuesOffset + 4;

void Refuse(const char* pName, const char* pType, const char* what) {
    ReportError("CCTDataManager::Load %s \"%s\": %s\n", pType, pName, what);
}

// The id is read from the file's bytes each time, so the character's image must still be in
// memory.
uint32_t CharacterIdOf(const ChrCntl_Character* pCharacter) {
    return LoadLE32(pCharacter->image->base + CCTDataManager::kCharacterIdOffset);
}

// An instance without a character counts as id 0, which gives AddInstance a group to put it in.
uint32_t InstanceCharacterId(const AnimViewInfo* pInstance) {
    return pInstance->character != nullptr ? CharacterIdOf(pInstance->character) : 0;
}

// Unlike InstanceCharacterId, this matches an instance without a character to no id at all, not
// even 0.
bool IsInstanceOf(const AnimViewInfo* pInstance, uint32_t characterId) {
    return pInstance->character != nullptr && CharacterIdOf(pInstance->character) == characterId;
}

}  // namespace

// The toolkit's view of one loaded file, beside the file's bytes.
struct CCTDataManager::LoadedImage {
    CctImage image;
    // The same memory as image.base, kept without const so that it can be given back to
    // FreeStreamData.
    void* pBlock = nullptr;
    void* pObject = nullptr;  // what Load answered
    // For a bank: its character and the node values its instances make room for.
    bool isBank = false;
    uint32_t characterId = 0;
    uint32_t nodeValues = 0;
};

CCTDataManager::CCTDataManager(IAllocator* pAllocator, uint32_t capacity)
    : m_pAllocator(pAllocator), m_capacity(capacity) {
    ZU_ASSERT(m_pAllocator);
    // The manager holds its own reference, because the allocator is needed for as long as blocks
    // can be loaded or freed; the destructor gives it back.
    if (m_pAllocator != nullptr) m_pAllocator->AddRef();
    Register(kBankType);
    Register(kCharacterType);
    // LoadCharacter stops at the capacity, so with this room reserved the array does not have to
    // grow later.
    m_characterArray.reserve(capacity);
}

CCTDataManager::~CCTDataManager() {
    Unregister(kBankType);
    Unregister(kCharacterType);
    if (m_pAllocator != nullptr) m_pAllocator->Release();
    // The streams release what they loaded; anything still here has lost its
    // owner, and the view records go with the manager.
    for (LoadedImage* pLoaded : m_loaded) delete pLoaded;
}

// --- Load and unload ---------------------------------------------------------

void* CCTDataManager::Load(const char* pName, const char* pTypeName, const char* /*pResourcePath*/,
                           QvStream* pStream, uint32_t size, uint32_t* pHandlerData) {
    const char* name = pName != nullptr ? pName : "<unnamed>";
    const bool isBank = pTypeName != nullptr && std::strcmp(pTypeName, kBankType) == 0;
    const bool isCharacter = pTypeName != nullptr && std::strcmp(pTypeName, kCharacterType) == 0;
    ZU_CHECK_MSG(isBank || isCharacter, nullptr, "0");
    if (pStream == nullptr || m_pAllocator == nullptr) return nullptr;
    // Written before the data is looked at, so a load refused further down has stored the size as
    // well.
    if (pHandlerData != nullptr) *pHandlerData = size;

    // Checked before any data is read, so a damaged size is refused without trying to fetch that
    // much.
    if (uint64_t{size} > _qvStreamBytesLeft(pStream)) {
        Refuse(name, pTypeName, "the resource is larger than its stream");
        return nullptr;
    }
    if (size < (isBank ? kBankHeaderBytes : kCharacterHeaderBytes)) {
        Refuse(name, pTypeName, "the data is shorter than its header");
        return nullptr;
    }
    // The objects are used where they were loaded, so the block itself has to carry the alignment.
    Zu::Allocator::AllocParam alignment(Zu::Allocator::ALLOC_PARAM_ALIGNMENT, uint32_t(kDataAlignment));
    LoadInfo loadInfo(pStream, size, m_pAllocator, alignment);
    const uint32_t result = GetDataFromStream(loadInfo);
    ZU_ASSERT_MSG(result == RET_SUCCESS, "GetDataFromStream(loadInfo) == RET_SUCCESS");
    if (result != RET_SUCCESS) {
        // A read that failed part of the way may still have left a block to give back.
        if (loadInfo.m_pData != nullptr) FreeStreamData(loadInfo.m_pData, m_pAllocator);
        Refuse(name, pTypeName, "the data could not be read");
        return nullptr;
    }
    // Allocated without exceptions so that the block can be freed on failure. From here on the
    // record owns the block, and FreeLoaded releases both.
    LoadedImage* pLoaded = new (std::nothrow) LoadedImage;
    if (pLoaded == nullptr) {
        FreeStreamData(loadInfo.m_pData, m_pAllocator);
        return nullptr;
    }
    pLoaded->pBlock = loadInfo.m_pData;
    pLoaded->image.base = static_cast<const uint8_t*>(loadInfo.m_pData);
    pLoaded->image.size = size;
    pLoaded->image.name = name;
    void* pObject = isBank ? LoadBank(name, pLoaded) : LoadCharacter(name, pLoaded);
    // Both helpers make their refusals before they bind or list anything, so freeing the record is
    // all the undoing needed.
    if (pObject == nullptr) {
        FreeLoaded(pLoaded);
        return nullptr;
    }
    pLoaded->pObject = pObject;
    m_loaded.push_back(pLoaded);
    return pObject;
}

void* CCTDataManager::LoadBank(const char* pName, LoadedImage* pLoaded) {
    const uint8_t* base = pLoaded->image.base;
    const uint32_t version = LoadLE32(base + kVersionOffset);
    ZU_ASSERT_MSG(version == kMotionBankVersion, "CCTDataManager::Load motion bank version mismatch, expected %d, got %d",
                  int(kMotionBankVersion), int(version));
    if (version != kMotionBankVersion) {
        Refuse(pName, kBankType, "the version is not 7");
        return nullptr;
    }
    const uint32_t characterId = LoadLE32(base + kCharacterIdOffset);
    ChrCntl_Character* pCharacter = FindCharacter(&characterId);
    // A bank that comes before its character is refused, not kept waiting; it has to be loaded
    // again once the character is there.
    if (pCharacter == nullptr) {
        ReportDefaultPrintf("CCTDataManager::Load trying to load bank without character.\n");
        return nullptr;
    }
    const uint32_t nodeValues = LoadLE32(base + kBankNodeValuesOffset);
    // The limit itself is accepted: 32768 passes and 32769 is refused. This also keeps the casts
    // to int32_t in range.
    if (nodeValues > kMaxNodeValues) {
        Refuse(pName, kBankType, "the node-value count is above 32768");
        return nullptr;
    }
    // The fix-up has to succeed before the image is asked for its bank.
    if (ChrCntl_FixupPointers(&pLoaded->image) != 1) {
        Refuse(pName, kBankType, pLoaded->image.error.c_str());
        return nullptr;
    }
    ChrCntl_MotionBank* pBank = CctImageMotionBank(&pLoaded->image);
    // The bank is bound once, on the definition every instance shares; each
    // instance only makes room for the bank's node values.
    ChrCntl_BindMotionBank(pBank, pCharacter);
    pLoaded->isBank = true;
    // Remembered so that AddInstance can reserve the same room for instances that come later; the
    // loop below serves those already listed.
    pLoaded->characterId = characterId;
    pLoaded->nodeValues = nodeValues;
    for (AnimViewInfo* pInstance : m_instances)
        if (IsInstanceOf(pInstance, characterId)) ChrCntl_ReserveNodeValues(pInstance, int32_t(nodeValues));
    return pBank;
}

void* CCTDataManager::LoadCharacter(const char* pName, LoadedImage* pLoaded) {
    const uint32_t version = LoadLE32(pLoaded->image.base + kVersionOffset);
    ZU_ASSERT_MSG(version == kCharacterVersion, "CCTDataManager::Load character file version mismatch, expected %d, got %d",
                  int(kCharacterVersion), int(version));
    if (version != kCharacterVersion) {
        Refuse(pName, kCharacterType, "the version is not 20");
        return nullptr;
    }
    ZU_ASSERT_MSG(m_capacity != 0, "capacity");
    // Tested before the fix-up, so a full manager does no further work on the file. A capacity of
    // 0 refuses every character.
    const bool full = m_characterArray.size() >= m_capacity;
    ZU_ASSERT_MSG(!full, "m_characterArray.capacity() == capacity");
    if (full) {
        Refuse(pName, kCharacterType, "every character slot is in use");
        return nullptr;
    }
    if (ChrCntl_FixupPointers(&pLoaded->image) != 1) {
        Refuse(pName, kCharacterType, pLoaded->image.error.c_str());
        return nullptr;
    }
    ChrCntl_Character* pCharacter = CctImageCharacter(&pLoaded->image);
    // The name maps are separate from the file's block: Unload has to destroy them, with the same
    // allocator, before the block goes.
    ChrCntl_CreateNameMaps(pCharacter, m_pAllocator);
    // Ids are not compared here. If two loaded files share an id, FindCharacter answers the one
    // loaded first.
    m_characterArray.push_back(pCharacter);
    return pCharacter;
}

bool CCTDataManager::Unload(const char* pTypeName, void* pObject) {
    ZU_CHECK_MSG(pObject, true, "pResource");
    const bool isBank = pTypeName != nullptr && std::strcmp(pTypeName, kBankType) == 0;
    const bool isCharacter = pTypeName != nullptr && std::strcmp(pTypeName, kCharacterType) == 0;
    ZU_ASSERT_MSG(isBank || isCharacter, "0");
    // Looked up by address and taken off the list at once, so a second Unload of the same object
    // finds nothing.
    LoadedImage* pLoaded = TakeLoaded(pObject);
    if (pLoaded == nullptr) return true;  // not ours: nothing to free
    // Read now, while the bytes are still there; FreeLoaded takes them away at the end.
    const uint32_t characterId = LoadLE32(pLoaded->image.base + kCharacterIdOffset);
    if (isBank) {
        // The character may have been unloaded before its bank, and then there is nothing to
        // unbind from.
        if (ChrCntl_Character* pCharacter = FindCharacter(&characterId))
            ChrCntl_UnbindMotionBank(static_cast<ChrCntl_MotionBank*>(pObject), pCharacter);
    } else if (isCharacter) {
        auto* pCharacter = static_cast<ChrCntl_Character*>(pObject);
        for (auto it = m_characterArray.begin(); it != m_characterArray.end(); ++it) {
            if (*it != pCharacter) continue;
            m_characterArray.erase(it);
            ChrCntl_DestroyNameMaps(pCharacter, m_pAllocator);
            // This has to come before FreeLoaded, because matching an instance reads the id
            // through its character's image. The instances are only taken off the list, not
            // destroyed.
            DropInstancesOf(characterId);
            break;
        }
    }
    FreeLoaded(pLoaded);
    return true;
}

// --- Characters and instances ------------------------------------------------

ChrCntl_Character* CCTDataManager::FindCharacter(const uint32_t* pID) const {
    ZU_CHECK_MSG(pID, nullptr, "pID");
    for (ChrCntl_Character* pChr : m_characterArray) {
        ZU_ASSERT_MSG(pChr, "pChr");
        if (pChr != nullptr && CharacterIdOf(pChr) == *pID) return pChr;
    }
    return nullptr;
}

void CCTDataManager::AddInstance(AnimViewInfo* pInstance) {
    if (pInstance == nullptr) return;
    const uint32_t characterId = InstanceCharacterId(pInstance);
    // An instance made after its character's banks arrived gets their room
    // now, not piece by piece in its first state changes.
    for (const LoadedImage* pLoaded : m_loaded)
        if (pLoaded->isBank && pLoaded->characterId == characterId)
            ChrCntl_ReserveNodeValues(pInstance, int32_t(pLoaded->nodeValues));
    // Keeps instances of one character side by side, which DropInstancesOf relies on. With ids 5,
    // 5, 7 listed, a new 7 goes in before the old 7, a new 5 goes to the front and a 9 goes last.
    // The grouping holds only if an instance keeps its character while it is listed.
    auto it = m_instances.begin();
    while (it != m_instances.end() && InstanceCharacterId(*it) != characterId) ++it;
    m_instances.insert(it, pInstance);
}

// Only addresses are compared, so removing an instance that was already dropped with its character
// does nothing.
void CCTDataManager::RemoveInstance(AnimViewInfo* pInstance) { m_instances.remove(pInstance); }

bool CCTDataManager::HasInstance(const AnimViewInfo* pInstance) const {
    for (const AnimViewInfo* p : m_instances)
        if (p == pInstance) return true;
    return false;
}

// Asks the resource manager, not m_loaded, so the object found can be of any type and the caller
// has to know which it expects.
void* CCTDataManager::FindResource(const Guid& resourceId) const {
    return CResourceManager::Find(&resourceId, nullptr, nullptr, nullptr);
}

// The instances of one character stand together: the first run is all of them.
void CCTDataManager::DropInstancesOf(uint32_t characterId) {
    auto first = m_instances.begin();
    while (first != m_instances.end() && !IsInstanceOf(*first, characterId)) ++first;
    // When no instance matches, both ends stand at the end of the list and the erase removes
    // nothing.
    auto last = first;
    while (last != m_instances.end() && IsInstanceOf(*last, characterId)) ++last;
    m_instances.erase(first, last);
}

// Takes the record off the list without freeing it; the caller then owns it and has to pass it to
// FreeLoaded.
CCTDataManager::LoadedImage* CCTDataManager::TakeLoaded(const void* pObject) {
    for (auto it = m_loaded.begin(); it != m_loaded.end(); ++it) {
        if ((*it)->pObject != pObject) continue;
        LoadedImage* pLoaded = *it;
        m_loaded.erase(it);
        return pLoaded;
    }
    return nullptr;
}

void CCTDataManager::FreeLoaded(LoadedImage* pLoaded) {
    FreeStreamData(pLoaded->pBlock, m_pAllocator);
    delete pLoaded;
}
