#pragma once

// "CSystemCommands": the class section every placed object's packet carries
// beside its own, naming the resource the object is made from (command 0, a
// GUID), its placement (1, a 64-byte matrix) and switches for engine atomics
// (2 the system flag, 3 the collision-test flag, 4 hidden; 4-byte words,
// nonzero = true). The system flag is bit 0 of a 4-byte atomic extension
// (id 2046) that a new atomic starts with set and a copy copies.
//
// A command whose data is shorter than its kind needs is reported and
// skipped. Flag calls before the extension is attached assert
// "iPlugin_Offset" and do nothing (reads answer false). Main thread only.

#include <cstdint>

#include "common/guid.h"
#include "framework/core/attributehandler/attributepacket.h"

struct QpAtomic;
struct QpClump;
struct QvFrame;

class CSystemCommands {
public:
    enum : uint32_t {
        CMD_ResourceId = 0,
        CMD_LoadMatrix = 1,
        CMD_SystemFlag = 2,
        CMD_CollisionFlag = 3,
        CMD_Hidden = 4,
        ATOMIC_PLUGIN_ID = 2046,
        ATOMIC_PLUGIN_SIZE = 4,
        SYSTEM_FLAG_BIT = 0x1,
        GUID_SIZE = 16,
        MATRIX_SIZE = 64,
        FLAG_SIZE = 4,
    };

    static const char* const ClassName;

    // The first command 0's GUID, copied out; false when there is none.
    static bool FindResourceId(const AttributePacket* pPacket, Guid* pOut);
    // A command 0's GUID; false (reported) when the command is too short.
    static bool ReadResourceId(const AttributeCommand& command, Guid* pOut);
    // Calls visit(id) with the GUID of each command 0 in order, a short one
    // reported and skipped, until visit answers true; true when it did.
    template <typename Visit>
    static bool ForEachResourceId(const AttributePacket* pPacket, Visit visit) {
        if (pPacket == nullptr) return false;
        for (AttributeCommandIterator it(pPacket, ClassName); !it.IsFinished(); ++it) {
            Guid id;
            if (it->GetCommandId() == CMD_ResourceId && ReadResourceId(*it, &id) && visit(id)) return true;
        }
        return false;
    }
    // The first command 0 whose resource is loaded with the type name (byte-wise).
    static void* FindResourceObject(const AttributePacket* pPacket, const char* pType);
    // Asserts the command is a CMD_LoadMatrix; a short one leaves the frame.
    static void LoadMatrix(QvFrame* pFrame, const AttributeCommand& rAttrCmd);
    // Overwrites the frame's matrix with the 16 words, measures its
    // properties and updates the frame's objects.
    static void ApplyMatrix(QvFrame* pFrame, const uint8_t (&words)[MATRIX_SIZE]);

    static bool PluginAttach();
    static void SetAtomicFlag(QpAtomic* pAtomic, bool bFlag);
    static bool GetAtomicFlag(const QpAtomic* pAtomic);
    static void SetClumpFlag(QpClump* pClump, bool bFlag);
    static bool AnyAtomicFlag(QpClump* pClump);

    static int32_t iPlugin_Offset;
};

namespace QVS {

// Apply a packet's "CSystemCommands" section, command by command in packet
// order: 1 places the object's frame (when it has one), 2 the system flag, 3
// the collision-test flag (set when nonzero), 4 the render flag (set when 0).
// A clump applies 2-4 to every atomic. Other ids are ignored.
namespace AtomicHelper {
void HandleSystemCommands(QpAtomic* pAtomic, const AttributePacket* pPacket);
}
namespace ClumpHelper {
void HandleSystemCommands(QpClump* pClump, const AttributePacket* pPacket);
}

}  // namespace QVS
