#pragma once

// Checkpoints: where the player starts a level. No checkpoint entity exists
// yet, so a level holds none (a checkpoint's matrix is all zero until one
// places it); the start index picked in the debug front end
// is kept for the whole run. Main thread only.

#include <cstdint>

#include "common/guid.h"
#include "vandre/src/qvmatrix.h"

class Checkpoint {
public:
    enum : uint32_t { MAX_CHECKPOINTS = 16 };

    // 0: the level's default checkpoint; 1-based otherwise.
    static void SetStartIndex(uint32_t index);
    static uint32_t GetStartIndex();
    static uint32_t GetCount();
    // The checkpoint at the start index when it is set and in range; else,
    // after "Checkpoint index %u out of range\n" when an index was set, the
    // last default checkpoint (with no id) or the one of that id. Null when
    // none.
    static Checkpoint* FindStartCheckpoint(const Guid* pId = nullptr);

    const Guid& GetStreamSetId() const { return m_streamSetId; }
    // Where the player is placed when it starts here.
    void GetMatrix(QvMatrix& out) const { out = m_matrix; }

private:
    Guid m_streamSetId;
    QvMatrix m_matrix{};
};
