#pragma once

// The impact-surface matrix: which effect an impact type makes on a surface
// type, from "ISM" impact tables that the level's streams deliver. A table
// is a matrix of impact types by surface types whose cells index effect
// records; lookups take the types as name hashes and answer the effect
// identifier to spawn, empty when nothing plays. Main thread only.
//
// Table image (little-endian; offsets from the block's start, 0 for none):
//   0 u32 magic 0x5BA08CAA   4 i16 version 2   6 u16 impact types (rows)
//   8 u16 surface types (columns)   10 u16 effect records
//  12 u32 cell matrix (u16 cells, row after row; 0xFFFF no effect)
//  16 u32 effect records (32 bytes: the effect's GUID, 16 bytes unused)
//  20 u32 impact key table   24 u32 surface key table
//      (8 bytes each: u32 key ascending, u16 row or column, u16 reserved)
// The block stays as loaded: offsets are resolved on every read, and the
// identifiers found for the effect GUIDs live beside the table.

#include <cstdint>
#include <vector>

#include "common/allocator.h"
#include "common/singleton.h"
#include "framework/core/resourcemanager/resourcehandler.h"
#include "pyra/shared/vfxguid.h"

namespace ImpactTable {
constexpr uint32_t kMagic = 0x5BA08CAAu;
constexpr int16_t kVersion = 2;
constexpr uint32_t kHeaderSize = 28;
constexpr uint32_t kEffectRecordSize = 32;
constexpr uint32_t kKeySize = 8;
constexpr uint16_t kNoEffect = 0xFFFF;
}  // namespace ImpactTable

class ImpactSurfaceMatrix : public CResourceHandler, public Singleton<ImpactSurfaceMatrix> {
public:
    // Registers as the handler of "ISM"; asserts "pAllocator".
    explicit ImpactSurfaceMatrix(IAllocator* pAllocator);
    // Unregisters "ISM"; tables still loaded are freed with their entries.
    ~ImpactSurfaceMatrix() override;

    IAllocator* GetAllocator() const { return m_pAllocator; }

    // A duplicate name or size 0 gives null with nothing registered; a
    // wrong magic or version, or an image whose fields do not fit, is
    // reported and freed.
    void* Load(const char* pName, const char* pTypeName, const char* pResourcePath, QvStream* pStream,
               uint32_t size, uint32_t* pHandlerData) override;
    // Frees a loaded table; an unknown block is reported and kept. True.
    bool Unload(const char* pTypeName, void* pResource) override;

    // The effect for the two keys in the table of that name hash (0: the
    // table of the smallest name hash); the empty identifier otherwise.
    const VFXGuid* GetVFX(uint32_t impactKey, uint32_t surfaceKey, uint32_t tableNameHash);
    const VFXGuid* GetVFXForImpactName(const char* pImpactName, uint32_t surfaceKey, uint32_t tableNameHash);
    // The name's hash when a table of that name is loaded, else 0.
    uint32_t IsTableLoaded(const char* pTableName) const;

private:
    struct Table {
        uint32_t nameHash;
        const uint8_t* pBlock;
        uint32_t size;
        std::vector<VFXGuid> effects;  // one per effect record
    };

    const Table* FindTable(uint32_t nameHash) const;
    void Remove(const uint8_t* pBlock);

    IAllocator* m_pAllocator;
    VFXGuid m_emptyVFX;
    std::vector<Table> m_tables;  // sorted by name hash
    bool m_reportedNoTable = false;
};
