#pragma once

// The spawn entity: each time its trigger message arrives it asks the sim
// manager for a new entity from a stored creation packet (under its own
// spawn stream) and places that entity at its own position, with its own
// orientation made orthonormal. There is no limit and no record of earlier
// spawns. Main thread only.

#include <cstdint>

#include "common/guid.h"
#include "framework/core/entity/base.h"
#include "framework/core/eventhandler/eventhandler.h"
#include "vandre/src/qvmatrix.h"
#include "vandre/src/qvvector.h"

class FuncSpawn : public Base {
public:
    static const ClassID s_classId;  // "FuncSpawn" (its commands' chunk; no interface of its own)

    enum : uint32_t { CMD_TriggerMsg = 0, CMD_SpawnGuid = 1 };

    explicit FuncSpawn(const AttributePacket* pPacket);
    ~FuncSpawn() override;

    void HandleAttributes(const AttributePacket* pPacket) override;
    void HandleEvents(const CMsg& msg) override;

    const Guid& GetSpawnGuid() const { return m_spawnGuid; }
    const QvMatrix& GetSpawnMatrix() const { return m_spawnMatrix; }
    const QvV3d& GetSpawnPosition() const { return m_spawnPosition; }

private:
    Guid m_spawnGuid;
    CEventId m_triggerMsg;
    QvMatrix m_spawnMatrix;
    QvV3d m_spawnPosition{0.0f, 0.0f, 0.0f};
};
