// The "CSystemCommands" section: lookups, placement and the atomic switches.
#include "framework/core/attributehandler/systemcommands.h"

#include <cstring>

#include "common/assert.h"
#include "common/report.h"
#include "framework/core/attributehandler/attributepacket.h"
#include "framework/core/resourcemanager/resourcemanager.h"
#include "vandre/src/plcore/qvbytes.h"
#include "vandre/src/qvframe.h"
#include "vandre/src/qvmatrix.h"
#include "vandre/world/qpclump.h"

// AttributeCommandIterator compares this text with the section names in a packet, so changing it
// stops existing sections from matching.
const char* const CSystemCommands::ClassName = "CSystemCommands";
// Byte offset of this module's word inside each atomic; 0 means not attached. PluginAttach sets
// it, and the flag accessors depend on it.
int32_t CSystemCommands::iPlugin_Offset = 0;

namespace {

// The command's data when it holds `bytes`; else reported and null.
const uint8_t* CommandData(const AttributeCommand& command, uint32_t bytes) {
    // The size is tested first because GetDataSize would wrap for a chunk smaller than its header.
    if (command.GetSize() >= ATTRIBUTE_CHUNK_HEADER_SIZE && command.GetDataSize() >= bytes)
        return command.Bytes() + ATTRIBUTE_CHUNK_HEADER_SIZE;
    ReportPrintf(SIM_REPORT_ERROR, "CSystemCommands: command %u holds %u bytes, it needs %u; skipped\n",
                 command.GetCommandId(), command.GetSize() >= ATTRIBUTE_CHUNK_HEADER_SIZE ? command.GetDataSize() : 0,
                 bytes);
    return nullptr;
}

bool Attached() {
    ZU_ASSERT_MSG(CSystemCommands::iPlugin_Offset, "iPlugin_Offset");
    // Guards ReadWord and WriteWord: with an offset of 0 they would reach the start of the atomic
    // itself rather than the plugin's word.
    return CSystemCommands::iPlugin_Offset > 0;
}

uint32_t ReadWord(const void* pAtomic) {
    uint32_t word;
    // memcpy through a byte pointer reads the word without assuming anything about its alignment
    // or declared type.
    std::memcpy(&word, static_cast<const char*>(pAtomic) + CSystemCommands::iPlugin_Offset, sizeof word);
    return word;
}

void WriteWord(void* pAtomic, uint32_t word) {
    std::memcpy(static_cast<char*>(pAtomic) + CSystemCommands::iPlugin_Offset, &word, sizeof word);
}

// The engine's callbacks write at the offset it gives them, which stays right
// even when a later, refused attach cleared the recorded one.
void* AtomicConstructor(void* pObject, int32_t offset, int32_t /*size*/) {
    ZU_ASSERT_MSG(pObject, "pAtomic");
    // A new atomic starts with the system flag set, so GetAtomicFlag answers true until something
    // clears it.
    const uint32_t word = CSystemCommands::SYSTEM_FLAG_BIT;
    if (pObject != nullptr) std::memcpy(static_cast<char*>(pObject) + offset, &word, sizeof word);
    return pObject;
}

void* AtomicCopy(void* pDstObject, const void* pSrcObject, int32_t offset, int32_t /*size*/) {
    ZU_ASSERT_MSG(pDstObject && pSrcObject, "pAtomic");
    // The copy takes over the source's whole word, replacing the set flag a constructor would give
    // it.
    if (pDstObject != nullptr && pSrcObject != nullptr)
        std::memcpy(static_cast<char*>(pDstObject) + offset, static_cast<const char*>(pSrcObject) + offset,
                    sizeof(uint32_t));
    return pDstObject;
}

QpAtomic* SetFlagCB(QpAtomic* pAtomic, void* pData) {
    CSystemCommands::SetAtomicFlag(pAtomic, *static_cast<const bool*>(pData));
    return pAtomic;
}

QpAtomic* AnyFlagCB(QpAtomic* pAtomic, void* pData) {
    // Only ever writes true, so the result is an OR over the atomics visited and the caller must
    // start it at false.
    if (CSystemCommands::GetAtomicFlag(pAtomic)) *static_cast<bool*>(pData) = true;
    return pAtomic;
}

// An engine atomic flag set or cleared, read-modify-write.
struct EngineFlag {
    uint8_t bit;
    bool bSet;
};

QpAtomic* EngineFlagCB(QpAtomic* pAtomic, void* pData) {
    const EngineFlag& flag = *static_cast<const EngineFlag*>(pData);
    const uint8_t flags = QpAtomicGetFlags(pAtomic);
    // Changes one bit and keeps the others: flags 0x05 with bit 0x04 become 0x01 when cleared and
    // stay 0x05 when set.
    QpAtomicSetFlags(pAtomic, flag.bSet ? (flags | flag.bit) : (flags & ~flag.bit));
    return pAtomic;
}

// What one command does to an atomic, or to every atomic of a clump.
template <typename Apply>
void HandleSection(const AttributePacket* pPacket, QvFrame* pFrame, Apply apply) {
    if (pPacket == nullptr) return;
    // Commands take effect in packet order, so when one is repeated the last value stands. The
    // apply argument decides whether a callback reaches one atomic or a whole clump.
    for (AttributeCommandIterator it(pPacket, CSystemCommands::ClassName); !it.IsFinished(); ++it) {
        const AttributeCommand& command = *it;
        switch (command.GetCommandId()) {
            case CSystemCommands::CMD_LoadMatrix:
                // A missing frame skips just the matrix; the flag commands still apply.
                if (pFrame != nullptr) CSystemCommands::LoadMatrix(pFrame, command);
                break;
            case CSystemCommands::CMD_SystemFlag:
            case CSystemCommands::CMD_CollisionFlag:
            case CSystemCommands::CMD_Hidden: {
                const uint8_t* pData = CommandData(command, CSystemCommands::FLAG_SIZE);
                // Leaves the switch and not the loop, so a short command is skipped and the ones
                // after it still run.
                if (pData == nullptr) break;
                // The whole 32-bit word counts, so any nonzero value is true.
                const bool bValue = LoadLE32(pData) != 0;
                if (command.GetCommandId() == CSystemCommands::CMD_SystemFlag) {
                    apply(SetFlagCB, bValue);
                } else {
                    // Hidden is stored the other way round from the engine's flag: a value of 1
                    // clears qpATOMICRENDER and 0 sets it. The collision flag is passed on
                    // unchanged.
                    EngineFlag flag = command.GetCommandId() == CSystemCommands::CMD_CollisionFlag
                                          ? EngineFlag{qpATOMICCOLLISIONTEST, bValue}
                                          : EngineFlag{qpATOMICRENDER, !bValue};
                    apply(EngineFlagCB, flag);
                }
                break;
            }
            // Other commands of the section, such as ids that the lookup functions read, are
            // passed over here.
            default: break;
        }
    }
}

}  // namespace

bool CSystemCommands::FindResourceId(const AttributePacket* pPacket, Guid* pOut) {
    if (pOut == nullptr) return false;
    return ForEachResourceId(pPacket, [&](const Guid& id) {
        *pOut = id;
        return true;
    });
}

bool CSystemCommands::ReadResourceId(const AttributeCommand& command, Guid* pOut) {
    const uint8_t* pData = CommandData(command, GUID_SIZE);
    // The output is written only once the data is known to hold all 16 bytes, so it keeps its old
    // value on failure.
    if (pData == nullptr || pOut == nullptr) return false;
    *pOut = Guid(LoadLE32(pData), LoadLE32(pData + 4), LoadLE32(pData + 8), LoadLE32(pData + 12));
    return true;
}

void* CSystemCommands::FindResourceObject(const AttributePacket* pPacket, const char* pType) {
    ZU_ASSERT_MSG(pType, "pType");
    if (pType == nullptr) return nullptr;
    void* pFound = nullptr;
    ForEachResourceId(pPacket, [&](const Guid& id) {
        const char* pObjectType = nullptr;
        void* pObject = CResourceManager::Find(&id, &pObjectType, nullptr, nullptr);
        // Answering false passes over an id that is unknown, has no type or has another type; true
        // marks the match. pFound is set only on a match, so the result is null when none fits.
        if (pObject == nullptr) return false;
        if (pObjectType == nullptr) {
            guidstr_t text;
            ZU_ASSERT_MSG(pObjectType, "Object type of found resource (id %s) is invalid", id.ToString(text).c_str());
            return false;
        }
        // Type names are compared by text, so the caller's string need not be the one the resource
        // was registered with.
        if (std::strcmp(pObjectType, pType) != 0) return false;
        pFound = pObject;
        return true;
    });
    return pFound;
}

void CSystemCommands::LoadMatrix(QvFrame* pFrame, const AttributeCommand& rAttrCmd) {
    ZU_ASSERT_MSG(CMD_LoadMatrix == rAttrCmd.GetCommandId(), "CMD_LoadMatrix == rAttrCmd.GetCommandId()");
    const uint8_t* pData = CommandData(rAttrCmd, MATRIX_SIZE);
    if (pData == nullptr) return;
    // ApplyMatrix takes a reference to an array of exactly this size, so its reads need no length
    // check; the check was made by CommandData above.
    uint8_t words[MATRIX_SIZE];
    std::memcpy(words, pData, sizeof words);
    ApplyMatrix(pFrame, words);
}

void CSystemCommands::ApplyMatrix(QvFrame* pFrame, const uint8_t (&words)[MATRIX_SIZE]) {
    ZU_CHECK_MSG(pFrame, , "pFrame");
    // Writes straight into the frame's own matrix. Each row is three floats and a raw word: row 3
    // fills pos from bytes 48 to 59 and pad3 from byte 60.
    QvMatrix* pMatrix = QvFrameGetMatrix(pFrame);
    QvV3d* rows[4] = {&pMatrix->right, &pMatrix->up, &pMatrix->at, &pMatrix->pos};
    uint32_t* fourth[4] = {&pMatrix->flags, &pMatrix->pad1, &pMatrix->pad2, &pMatrix->pad3};
    for (int row = 0; row < 4; ++row) {
        const uint8_t* p = words + 16 * row;
        rows[row]->x = LoadReal(p);
        rows[row]->y = LoadReal(p + 4);
        rows[row]->z = LoadReal(p + 8);
        *fourth[row] = LoadLE32(p + 12);
    }
    // Comes after all four rows, as it works on the complete matrix; the frame's objects are
    // updated last so that they see the final values.
    QvMatrixOptimize(pMatrix, nullptr);
    QvFrameUpdateObjects(pFrame);
}

bool CSystemCommands::PluginAttach() {
    const int32_t offset = QpAtomicRegisterPlugin(ATOMIC_PLUGIN_SIZE, ATOMIC_PLUGIN_ID, AtomicConstructor, nullptr,
                                                  AtomicCopy);
    // A refusal such as -1 is recorded as 0, so there is one value for "not attached". This also
    // replaces an offset recorded by an earlier attach.
    iPlugin_Offset = offset > 0 ? offset : 0;
    ZU_ASSERT_MSG(iPlugin_Offset, "iPlugin_Offset");
    return iPlugin_Offset != 0;
}

void CSystemCommands::SetAtomicFlag(QpAtomic* pAtomic, bool bFlag) {
    ZU_ASSERT_MSG(pAtomic, "pAtomic");
    // Attached is tested before the word is touched, so without the plugin this changes nothing.
    if (!Attached() || pAtomic == nullptr) return;
    const uint32_t word = ReadWord(pAtomic);
    // Read-modify-write, so the other 31 bits of the word survive.
    WriteWord(pAtomic, bFlag ? (word | SYSTEM_FLAG_BIT) : (word & ~uint32_t{SYSTEM_FLAG_BIT}));
}

bool CSystemCommands::GetAtomicFlag(const QpAtomic* pAtomic) {
    ZU_ASSERT_MSG(pAtomic, "pAtomic");
    // Without the plugin the answer is false, the same as for a cleared flag.
    if (!Attached() || pAtomic == nullptr) return false;
    return (ReadWord(pAtomic) & SYSTEM_FLAG_BIT) != 0;
}

void CSystemCommands::SetClumpFlag(QpClump* pClump, bool bFlag) {
    // Passes the address of the parameter, which SetFlagCB reads as a bool; it is valid only
    // during this call.
    if (pClump != nullptr) QpClumpForAllAtomics(pClump, SetFlagCB, &bFlag);
}

bool CSystemCommands::AnyAtomicFlag(QpClump* pClump) {
    // A null clump, or one without atomics, leaves this false.
    bool bAny = false;
    if (pClump != nullptr) QpClumpForAllAtomics(pClump, AnyFlagCB, &bAny);
    return bAny;
}

void QVS::AtomicHelper::HandleSystemCommands(QpAtomic* pAtomic, const AttributePacket* pPacket) {
    if (pAtomic == nullptr) return;
    // The value arrives by copy with its own type, bool or EngineFlag, so its address matches the
    // cast in the callback it comes with.
    HandleSection(pPacket, QpAtomicGetFrame(pAtomic), [pAtomic](QpAtomicCallBack callback, auto value) {
        callback(pAtomic, &value);
    });
}

void QVS::ClumpHelper::HandleSystemCommands(QpClump* pClump, const AttributePacket* pPacket) {
    if (pClump == nullptr) return;
    // A matrix command moves the clump's own frame once, while each flag command goes to the
    // clump's atomics through the engine's loop.
    HandleSection(pPacket, QpClumpGetFrame(pClump), [pClump](QpAtomicCallBack callback, auto value) {
        QpClumpForAllAtomics(pClump, callback, &value);
    });
}
