#pragma once

// The character toolkit data manager: the resource handler of character
// definitions ("RCB") and motion banks ("BNK"). It keeps the loaded
// characters (at most the capacity given at construction), binds each bank
// to its character when it arrives and hands the bank's node-value count to
// the live instances of that character and to those added later, which the
// animated entities list here grouped by character. Main thread only (loads
// are dispatched from the stream manager's tick).
//
// Both types are relocatable images used in place: the loaded bytes are never
// written; the toolkit's view of them lives beside them. A file of the wrong
// version, too short for its header words, refused by the toolkit's checks,
// or a character past the capacity, is reported naming the file and the
// fault, its memory returned and null answered; nothing is bound or listed.

#include <cstdint>
#include <list>
#include <vector>

#include "common/allocator.h"
#include "common/guid.h"
#include "common/singleton.h"
#include "framework/core/resourcemanager/resourcehandler.h"

struct AnimViewInfo;
struct ChrCntl_Character;

class CCTDataManager : public CResourceHandler, public Singleton<CCTDataManager> {
public:
    // Header words read by the manager, little-endian.
    enum : uint32_t {
        kVersionOffset = 4,
        kCharacterIdOffset = 8,
        kBankNodeValuesOffset = 28,
        kCharacterVersion = 20,
        kMotionBankVersion = 7,
        kDataAlignment = 16,
        // Node values are addressed by 16-bit indexes: a larger count can
        // only come from a damaged bank.
        kMaxNodeValues = 0x8000,
    };

    CCTDataManager(IAllocator* pAllocator, uint32_t capacity);
    ~CCTDataManager() override;

    // The memory size reported is the stream size.
    void* Load(const char* pName, const char* pTypeName, const char* pResourcePath, QvStream* pStream,
               uint32_t size, uint32_t* pHandlerData) override;
    // Always true; the data memory goes back to the allocator.
    bool Unload(const char* pTypeName, void* pObject) override;

    // The first loaded character whose id is *pID, or null.
    ChrCntl_Character* FindCharacter(const uint32_t* pID) const;
    // Placed before the first listed instance of its character, else last;
    // it makes room for the node values of its character's loaded banks.
    void AddInstance(AnimViewInfo* pInstance);
    // Removes every entry that is this instance.
    void RemoveInstance(AnimViewInfo* pInstance);
    bool HasInstance(const AnimViewInfo* pInstance) const;
    // The resource under the id, null when none is loaded.
    void* FindResource(const Guid& resourceId) const;

    uint32_t GetCapacity() const { return m_capacity; }
    uint32_t GetCharacterCount() const { return static_cast<uint32_t>(m_characterArray.size()); }
    const std::list<AnimViewInfo*>& GetInstances() const { return m_instances; }

private:
    struct LoadedImage;

    void* LoadBank(const char* pName, LoadedImage* pLoaded);
    void* LoadCharacter(const char* pName, LoadedImage* pLoaded);
    void DropInstancesOf(uint32_t characterId);
    LoadedImage* TakeLoaded(const void* pObject);
    void FreeLoaded(LoadedImage* pLoaded);

    IAllocator* m_pAllocator;
    uint32_t m_capacity;
    std::vector<ChrCntl_Character*> m_characterArray;
    std::list<AnimViewInfo*> m_instances;
    // Every loaded image, the view beside its bytes.
    std::vector<LoadedImage*> m_loaded;
};
