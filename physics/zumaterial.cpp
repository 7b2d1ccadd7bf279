// Surface materials of terrain triangles.

#include "physics/zumaterial.h"

// Copies the record's five values as they are; nothing is checked, clamped or converted here.
ZuMaterial::ZuMaterial(const Record& record)
    : materialType(record.materialType),
      materialFlags(record.materialFlags),
      collisionFilterInfo(record.collisionFilterInfo),
      friction(record.friction),
      restitution(record.restitution) {}
