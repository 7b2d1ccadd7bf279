#pragma once

// Multiplayer spawn points: where a player comes back into a match. No
// spawn-point entity exists yet, so a level holds none and the search
// finds nothing. Main thread only.

#include "vandre/src/qvmatrix.h"

class Entity;

class MPSpawnpoint {
public:
    // The spawn point farthest from the other players for this one; null
    // when the level has none.
    static MPSpawnpoint* FindFarthestSpawnpoint(Entity* /*pPlayer*/) { return nullptr; }
    void GetMatrix(QvMatrix& out) const { out = m_matrix; }

private:
    QvMatrix m_matrix{};
};
