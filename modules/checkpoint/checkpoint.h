#pragma once

// Checkpoints: places where a single-player level starts or restarts. Each
// is a plain behaviour made from a packet: its "CSystemCommands" command 1
// places it (ortho-normalised), its own command 0 names the stream set to
// load when the level starts here and command 1 (non-zero) makes it a
// default checkpoint. While it lives it is listed, in construction order,
// in a program-wide list of at most 16; a 17th is never listed. The start
// index (0 by default, 1-based otherwise) picked in the debug front end
// keeps its value across levels.
//
// A command too short for its data is reported and skipped. Main thread
// only.

#include <cstdint>

#include "common/guid.h"
#include "framework/core/entity/base.h"
#include "vandre/src/qvmatrix.h"

class Checkpoint : public Base {
public:
    static const ClassID s_classId;  // "Checkpoint"
    enum : uint32_t {
        MAX_CHECKPOINTS = 16,
        CMD_StreamSet = 0,
        CMD_Flags = 1,
        FLAG_DEFAULT = 1,
        CHECKPOINT_REPORT = 1,  // Sim, information
    };

    explicit Checkpoint(const AttributePacket* pPacket);
    ~Checkpoint() override;
    void HandleAttributes(const AttributePacket* pPacket) override;

    static void SetStartIndex(uint32_t index);
    static uint32_t GetStartIndex();
    // The number of listed checkpoints.
    static uint32_t GetCount();
    // The checkpoint at the start index when it is set and in range; else,
    // after "Checkpoint index %u out of range\n" when an index was set, the
    // last listed default checkpoint. Null when there is none.
    static Checkpoint* FindStartCheckpoint();

    const Guid& GetStreamSetGuid() const { return m_streamSetGuid; }
    // Where the player is placed when it starts here.
    void GetMatrix(QvMatrix& out) const { out = m_matrix; }
    bool IsDefault() const { return (m_flags & FLAG_DEFAULT) != 0; }

private:
    QvMatrix m_matrix{};
    Guid m_streamSetGuid{0, 0, 0, 0};
    uint32_t m_flags = 0;
};

// Takes the first entry equal to `item` out of a list, keeping the order of
// the rest; nothing when it is not listed.
template <class List, class T>
void RemoveListed(List& list, const T& item) {
    for (uint32_t i = 0; i < list.Size(); ++i)
        if (list[i] == item) return list.RemoveAt(i);
}

// The placement matrix of a packet's "CSystemCommands" command 1, copied and
// ortho-normalised into `out`; `out` is left alone when there is none.
void ReadPlacementMatrix(const AttributePacket* pPacket, QvMatrix& out);
