// Checkpoints: the list, the start index and the start-checkpoint search.
#include "modules/checkpoint/checkpoint.h"

#include "common/report.h"
#include "framework/core/attributehandler/systemcommands.h"
#include "common/array.h"
#include "modules/utils/guidcommand.h"
#include "vandre/src/qvmatrixinv.h"

// Keeps the living checkpoints in a file-wide list that construction fills and destruction
// empties, and picks the one a level starts at. The start index is a position in that list, so it
// depends on construction order and on which checkpoints are still alive.
const ClassID Checkpoint::s_classId = "Checkpoint";

namespace {

StaticArray<Checkpoint*, Checkpoint::MAX_CHECKPOINTS> s_checkpoints;
uint32_t s_startIndex = 0;

}  // namespace

// Goes through the whole packet, so the last readable matrix wins; an unreadable one leaves the
// earlier result in place.
void ReadPlacementMatrix(const AttributePacket* pPacket, QvMatrix& out) {
    for (AttributeCommandIterator it(pPacket, CSystemCommands::ClassName); !it.IsFinished(); ++it) {
        if (it->GetCommandId() != CSystemCommands::CMD_LoadMatrix) continue;
        alignas(16) QvMatrix matrix;
        if (it->GetAs_QvMatrix(&matrix)) QvMatrixOrthoNormalize(&out, &matrix);
    }
}

Checkpoint::Checkpoint(const AttributePacket* pPacket) : Base(pPacket) { s_checkpoints.PushBack(this); }

// Later entries move down one place: once the first of three is gone, index 1 means the former
// second.
Checkpoint::~Checkpoint() { RemoveListed(s_checkpoints, this); }

void Checkpoint::HandleAttributes(const AttributePacket* pPacket) {
    ReadPlacementMatrix(pPacket, m_matrix);
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        switch (it->GetCommandId()) {
            case CMD_StreamSet: ReadGuidCommand(*it, m_streamSetGuid, "pGuid"); break;
            case CMD_Flags:
                // Only sets the bit: a zero value does not clear a default set earlier.
                if (it->GetAs_QvUInt32() != 0) m_flags |= FLAG_DEFAULT;
                break;
            default: break;
        }
    }
}

void Checkpoint::SetStartIndex(uint32_t index) { s_startIndex = index; }

uint32_t Checkpoint::GetStartIndex() { return s_startIndex; }

uint32_t Checkpoint::GetCount() { return s_checkpoints.Size(); }

Checkpoint* Checkpoint::FindStartCheckpoint() {
    if (s_startIndex != 0) {
        // The index counts from 1, so 1 means entry 0. With two checkpoints, index 3 is reported
        // and the default search below runs.
        if (s_startIndex <= s_checkpoints.Size()) return s_checkpoints[s_startIndex - 1];
        ReportPrintf(CHECKPOINT_REPORT, "Checkpoint index %u out of range\n", s_startIndex);
    }
    Checkpoint* pFound = nullptr;
    for (uint32_t i = 0; i < s_checkpoints.Size(); ++i)
        if (s_checkpoints[i]->IsDefault()) pFound = s_checkpoints[i];
    return pFound;
}
