// MPGadgetManager: the program-wide gadget list.
#include "modules/multiplayer/mpgadgetmanager.h"

#include "modules/utils/guidcommand.h"

// Collects gadget GUIDs from attribute commands into one static list, which IsGadget searches from
// the front. The constructor empties it before any command of the new manager can append.
const ClassID MPGadgetManager::s_classId = "MPGadgetManager";

StaticArray<Guid, MPGadgetManager::MAX_GADGETS> MPGadgetManager::s_gadgets;

MPGadgetManager::MPGadgetManager(const AttributePacket* pPacket) : Base(pPacket) {
    s_gadgets = StaticArray<Guid, MAX_GADGETS>();
}

MPGadgetManager::~MPGadgetManager() { s_gadgets = StaticArray<Guid, MAX_GADGETS>(); }

void MPGadgetManager::HandleAttributes(const AttributePacket* pPacket) {
    for (AttributeCommandIterator it(pPacket, s_classId); !it.IsFinished(); ++it) {
        Guid guid;
        // The command number is only a filter and picks no slot: GUIDs are stored in packet order,
        // and repeating a command adds a second entry instead of replacing the first.
        if (it->GetCommandId() < MAX_GADGETS && ReadGuidCommand(*it, guid, "pGuid")) s_gadgets.PushBack(guid);
    }
}

bool MPGadgetManager::QueryInterface(ClassID classId, void** ppInterface) {
    if (classId == s_classId) {
        *ppInterface = this;
        return true;
    }
    return Base::QueryInterface(classId, ppInterface);
}

bool MPGadgetManager::IsGadget(const Guid& guid) {
    for (uint32_t i = 0; i < s_gadgets.Size(); ++i)
        if (s_gadgets[i] == guid) return true;
    return false;
}
