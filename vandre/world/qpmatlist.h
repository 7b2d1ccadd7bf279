#pragma once

// Material lists: the counted, growable array of material references that a
// geometry or a world owns; triangles and meshes name their materials by
// index into it. Each entry in use holds one reference to its material; one
// material may stand in several entries.
//
// The MATLIST chunk carries each distinct material once: its STRUCT holds
// the count and, per entry, -1 for a material written in full after it or
// the index of the nearest earlier entry holding the same material.

#include <cstdint>

#include "vandre/src/qvstream.h"
#include "vandre/world/qpmaterial.h"

struct QpMaterialList {
    QpMaterial** materials;  // null while the list has no storage
    int32_t numMaterials;    // entries in use
    int32_t space;           // entries allocated
};

// Entries added at a time when an append finds the list full.
constexpr int32_t qpMATERIALLISTGROWTH = 20;

QpMaterialList* _qpMaterialListInitialize(QpMaterialList* matList);
// Releases every entry's reference and the storage.
QpMaterialList* _qpMaterialListDeinitialize(QpMaterialList* matList);
QpMaterial** _qpMaterialListAlloc(int32_t count);
// The destination gets its own storage and one more reference per entry;
// null (E_QV_NOMEM) when the storage cannot be had.
QpMaterialList* _qpMaterialListCopy(QpMaterialList* matListOut, const QpMaterialList* matListIn);
// Null for an index outside the entries in use.
QpMaterial* _qpMaterialListGetMaterial(const QpMaterialList* matList, int32_t matIndex);
// Grows the storage to exactly size entries; never shrinks.
QpMaterialList* _qpMaterialListSetSize(QpMaterialList* matList, int32_t size);
// The new entry's index, or -1 (E_QV_NOMEM).
int32_t _qpMaterialListAppendMaterial(QpMaterialList* matList, QpMaterial* material);
// The highest index holding the material, or -1.
int32_t _qpMaterialListFindMaterialIndex(const QpMaterialList* matList,
                                         const QpMaterial* material);

uint32_t _qpMaterialListStreamGetSize(const QpMaterialList* matList);
// The whole chunk, header included.
const QpMaterialList* _qpMaterialListStreamWrite(const QpMaterialList* matList, QvStream* stream);
// Just behind the chunk's header: the list is initialised and filled. Null
// on failure, with the list released.
QpMaterialList* _qpMaterialListStreamRead(QvStream* stream, QpMaterialList* matList);
